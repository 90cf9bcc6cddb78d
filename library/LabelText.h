#pragma once

// Texts for the player panel's labels, measured by the caller's font.

#include <QString>

#include <functional>

namespace library {

// Every "&" doubled, so a label shows it instead of marking an accelerator.
QString EscapeAmpersand(const QString &text);

// The caption that fits `text` into `labelWidth` pixels: the text when its
// width is at most the label's; otherwise the shortest prefix that, with
// six dots behind it, is wider than the label, followed by "...". An empty
// prefix never happens: at least one character is kept.
QString FitLabelText(const QString &text, int labelWidth, const std::function<int(const QString &)> &width);

} // namespace library
