#pragma once

// Opening a web address from either program's information page.

#include <QString>

// Opens `address` through the shell's "open" under a busy cursor. Returns
// "" when it opened, else the text that tells the user it did not. UI
// thread only.
QString OpenWebAddress(const QString &address);
