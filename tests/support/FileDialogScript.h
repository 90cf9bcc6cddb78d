#pragma once

// Drives the file dialog while a window under test shows it modally: the
// action runs once a TSaveFrm is the active modal window. For the tests of
// every window that lets the user choose a file.

#include "dialogs/SaveCode.h"
#include "tests/support/ModalScript.h"

namespace testsupport {

using FileDialogScript = ModalScript<TSaveFrm>;

// As a user does it: opens the file's folder in the tree, selects the file
// in the list when it is listed (else types its name) and presses OK.
void chooseFile(TSaveFrm &dialog, const QString &path);
// Closes the dialog with Cancel.
void cancelDialog(TSaveFrm &dialog);

} // namespace testsupport
