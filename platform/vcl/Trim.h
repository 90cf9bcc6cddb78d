#pragma once

#include <QString>

namespace vcl {

// The text without its leading and trailing blanks and control characters
// (every character up to the blank), as the class library trims; QString's
// own trimmed() knows other white space and leaves control characters.
QString trim(const QString &text);

} // namespace vcl
