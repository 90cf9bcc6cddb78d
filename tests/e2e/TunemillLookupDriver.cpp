// Tunemill through its own program entry, with a script that does what a
// user does once the program is up: answers the boxes of the start, then on
// the CD page presses "&Get from Web" and, in the lookup window, "&Get
// info". Staged into a program folder beside the real files, it is Tunemill
// as the user runs it, for the tests that end the program during a lookup.

#include "internet/CDDBCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/ProgramMain.h"
#include "tests/e2e/ShownMainForm.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

void startScript()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            box->accept();
            return;
        }
        TPlatewiseFrm7 *form = shownMainForm();
        if (!form || form->EP1->currentWidget() != form->TabSheet1 || !form->sbtnCDDB->isEnabled())
            return;
        timer->stop();
        // Runs inside the lookup window's modal loop.
        QTimer::singleShot(0, form, [form] {
            if (auto *lookup = form->findChild<TCDDBFrm *>())
                lookup->Button3->click();
        });
        form->sbtnCDDB->click();
    });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startScript)

int main(int argc, char **argv)
{
    return ProgramMain(argc, argv);
}
