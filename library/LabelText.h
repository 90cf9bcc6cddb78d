#pragma once

// Texts for the player panel's labels, measured by the caller's font. The
// labels show plain text, so an "&" needs no escaping to be seen.

#include <QString>

#include <functional>

namespace library {

// The caption that fits `text` into `labelWidth` pixels: the text when its
// width is at most the label's; otherwise the shortest prefix that, with
// six dots behind it, is wider than the label, followed by "...". An empty
// prefix never happens: at least one character is kept.
QString FitLabelText(const QString &text, int labelWidth, const std::function<int(const QString &)> &width);

} // namespace library
