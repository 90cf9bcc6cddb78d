// Tunemill through its own program entry, with a script that does what a
// user does once the program is up: answers the boxes, goes to the CD page,
// selects every track of the disc and presses " &Stream !". Staged into a
// program folder beside the real files, it is Tunemill as the user runs it,
// for the tests that end the program in the middle of a run.

#include "mainwindow/PWXMainCode.h"
#include "mainwindow/ProgramMain.h"
#include "tests/e2e/ShownMainForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

void startScript()
{
    auto *boxes = new QTimer(qApp);
    QObject::connect(boxes, &QTimer::timeout, qApp, [] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->accept();
    });
    boxes->start(100);

    auto *stream = new QTimer(qApp);
    QObject::connect(stream, &QTimer::timeout, qApp, [stream] {
        TPlatewiseFrm7 *form = shownMainForm();
        if (!form || QApplication::activeModalWidget())
            return;
        if (form->EP1->currentWidget() != form->TabSheet1) {
            form->EP1->setCurrentWidget(form->TabSheet1);
            return;
        }
        if (form->CDLV->topLevelItemCount() == 0 || form->FlavorCombo->count() == 0)
            return;
        form->CDLV->selectAll();
        if (!form->DoCopyBtn->isEnabled())
            return;
        stream->stop();
        QTimer::singleShot(0, form, [form] { form->DoCopyBtn->click(); });
    });
    stream->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startScript)

int main(int argc, char **argv)
{
    return ProgramMain(argc, argv);
}
