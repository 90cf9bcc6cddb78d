#pragma once

#include <QString>

namespace vcl {

// The text without its leading and trailing blanks and control characters:
// every character up to the blank, as the class library trims, and every
// other Unicode blank (no-break, em, ideographic spaces and the like), so a
// name made only of blanks of any kind is empty. QString's own trimmed()
// leaves control characters.
QString trim(const QString &text);

} // namespace vcl
