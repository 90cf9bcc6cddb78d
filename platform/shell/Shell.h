#pragma once

#include <QString>

namespace platform::shell {

// Results of shellExecute as the shell gave them: above 32 is success.
constexpr int ShellFileNotFound = 2;  // nothing to open
constexpr int ShellNoAssociation = 31; // no program takes this kind of address

// Opens a file or web address with the desktop's handler for it (the
// shell's "open" verb; other verbs open nothing and give ShellNoAssociation).
// The handler runs detached; this returns once it has been started, with
// 33 or more on success. The handler is `xdg-open`, or the program named by
// TUNEMILL_URL_OPENER (tests). Any thread; never throws.
[[nodiscard]] int shellExecute(const QString &verb, const QString &address);

} // namespace platform::shell
