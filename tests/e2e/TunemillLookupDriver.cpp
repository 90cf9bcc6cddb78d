// Tunemill through its own program entry, with a script that does what a
// user does once the program is up: answers the boxes of the start, then on
// the CD page presses "&Get from Web" and, in the lookup window, "&Get
// info". Staged into a program folder beside the real files, it is Tunemill
// as the user runs it, for the tests that end the program during a lookup.
//
// With TUNEMILL_LOOKUP_REPORT naming a file the script goes on as a user
// who checks the result: TUNEMILL_LOOKUP_SCRIPT "accept" presses "&Accept"
// once a result is offered, "show" looks up nothing; either way, once the
// CD page shows the disc, what it shows (artist, disc title, each track's
// title, one a line, as UTF-8) goes to the file, a picture of the window
// to TUNEMILL_LOOKUP_SHOT when that is set, and the main window closes.

#include "internet/CDDBCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/ProgramMain.h"
#include "tests/e2e/ShownMainForm.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

QString environment(const char *name) { return qEnvironmentVariable(name); }

QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QString();
}

void reportCDPage(TPlatewiseFrm7 *form)
{
    QString report = QStringLiteral("artist=") + textOf(form->CDArtist) + QStringLiteral("\ntitle=") +
                     textOf(form->CDTitle) + QLatin1Char('\n');
    for (int i = 0; i < form->CDLV->topLevelItemCount(); ++i)
        report += QStringLiteral("track=") + form->CDLV->topLevelItem(i)->text(1) + QLatin1Char('\n');
    QFile out(environment("TUNEMILL_LOOKUP_REPORT"));
    if (out.open(QIODevice::WriteOnly))
        out.write(report.toUtf8());
    if (const QString shot = environment("TUNEMILL_LOOKUP_SHOT"); !shot.isEmpty())
        form->grab().save(shot);
}

void startScript()
{
    const bool reporting = !environment("TUNEMILL_LOOKUP_REPORT").isEmpty();
    const bool lookup = !reporting || environment("TUNEMILL_LOOKUP_SCRIPT") == QLatin1String("accept");
    auto *timer = new QTimer(qApp);
    auto asked = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, reporting, lookup, asked] {
        if (auto *lookupForm = qobject_cast<TCDDBFrm *>(QApplication::activeModalWidget())) {
            if (lookupForm->btnAccept->isEnabled())
                lookupForm->btnAccept->click();
            return;
        }
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            box->accept();
            return;
        }
        TPlatewiseFrm7 *form = shownMainForm();
        if (!form || form->EP1->currentWidget() != form->TabSheet1 || !form->sbtnCDDB->isEnabled())
            return;
        if (lookup && !*asked) {
            *asked = true;
            if (!reporting)
                timer->stop();
            // Outside this handler, so the timer goes on answering inside
            // the lookup window's modal loop.
            QTimer::singleShot(0, form, [form] {
                // Runs inside the lookup window's modal loop.
                QTimer::singleShot(0, form, [form] {
                    if (auto *lookupForm = form->findChild<TCDDBFrm *>())
                        lookupForm->Button3->click();
                });
                form->sbtnCDDB->click();
            });
            return;
        }
        if (!textOf(form->CDStatus).startsWith(QLatin1String("Total = ")))
            return;
        timer->stop();
        reportCDPage(form);
        form->close();
    });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startScript)

int main(int argc, char **argv)
{
    return ProgramMain(argc, argv);
}
