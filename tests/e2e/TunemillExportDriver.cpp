// Tunemill's main window on a program folder, exporting one playlist from
// its playlist list into a folder as a user does: "&Proceed" in the export
// dialog, the folder in the picker. A program of its own, since Tunemill
// and Jukecrate each have a window class of the same name.
//
//   tunemill_export_driver <program folder> <playlist id> <export folder> [choice]
//
// With a choice (1 merge, 2 replace, 3 leave), the question about an export
// already in the folder is answered with it.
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
    const int choice = argc == 5 ? std::atoi(argv[4]) : 0;
    if ((argc != 4 && argc != 5) || (argc == 5 && (choice < 1 || choice > 3))) {
        std::fprintf(stderr, "usage: %s <program folder> <playlist id> <export folder> [1|2|3]\n", argv[0]);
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
                std::vector<exportscript::FormScript::Step> steps{exportscript::proceed(),
                                                                  exportscript::pick(argv[3])};
                if (choice)
                    steps.push_back(exportscript::choose(choice));
                exportscript::FormScript script(std::move(steps));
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
