// Tunemill's main window on a program folder, exporting one playlist from
// its playlist list into a folder as a user does: "&Proceed" in the export
// dialog, the folder in the picker. A program of its own, since Tunemill
// and Jukecrate each have a window class of the same name.
//
//   tunemill_export_driver <program folder> <playlist id> <export folder>
//
// Prints the text of every message box shown, CR LF written as "|", one a
// line. Exits 0 when the dialogs ran to the end, 1 otherwise.

#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/mainwindow/ExportScript.h"
#include "tests/support/QtWait.h"

#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <program folder> <playlist id> <export folder>\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::GuardedApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString list = QString::fromLocal8Bit(argv[2]);

    vcl::ScriptedMessagePresenter boxes;
    bool ran = false;
    {
        TPlatewiseFrm7 form(std::string(argv[1]) + "/");
        form.show();
        if (testsupport::processEventsUntil([&] { return form.isVisible(); })) {
            boxes.requests.clear();
            form.ShowPlaylistList();
            for (int i = 0; i < form.LVPL->topLevelItemCount() && form.SelectedPlaylistId() != list; ++i) {
                form.LVPL->clearSelection();
                form.LVPL->topLevelItem(i)->setSelected(true);
            }
            if (form.SelectedPlaylistId() == list) {
                exportscript::FormScript script({exportscript::proceed(), exportscript::pick(argv[3])});
                form.LVPLExport->trigger();
                ran = script.done();
            }
        }
        form.close();
    }
    for (QString text : boxes.texts())
        std::printf("%s\n", qPrintable(text.replace(QStringLiteral("\r\n"), QStringLiteral("|"))));
    return ran ? 0 : 1;
}
