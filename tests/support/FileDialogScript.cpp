/*
 * Works the dialog through its own tree, list, edit field and buttons, so the code behind them
 * runs.
 */
#include "tests/support/FileDialogScript.h"

#include "dialogs/DirTree.h"
#include "dialogs/FileListBox.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace testsupport {

void chooseFile(TSaveFrm &dialog, const QString &path)
{
    const QFileInfo file(path);
    // The folder goes first, because the list is searched for the name right after.
    dialog.DirTree1->SetDirectory(file.absolutePath());
    const auto found = dialog.FLB1->findItems(file.fileName(), Qt::MatchExactly);
    if (!found.isEmpty())
        dialog.FLB1->setCurrentItem(found.first());
    else
        dialog.Edit1->setText(file.fileName());
    dialog.Button1->click();
}

void cancelDialog(TSaveFrm &dialog)
{
    dialog.Button2->click();
}

} // namespace testsupport
