/*
 * Walks the program's windows and runs the same two checks on what each one shows: controls have
 * names, and Tab stops fall on named controls. The main window comes first, page by page; it then
 * stays open while the other windows are made from a list of factories and checked in turn.
 */
#include "dialogs/SaveCode.h"
#include "dialogs/TEdTitleFrm.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/finalMain.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/mainwindow/ProgramWindows.h"
#include "tests/support/PlayerPageChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <functional>
#include <memory>

// A screen reader says a control by its accessible name: every control a
// user can operate in every window has one, and Tab stops only at such
// controls.

namespace {

// Members go in reverse order of declaration, after the test's own windows, so the isolated
// environment outlasts the folder and the message script.
class AccessibleNamesTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;
};

} // namespace

TEST_F(AccessibleNamesTest, EveryControlAUserOperatesHasANameInEveryWindow)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    form.show();
    form.tmrScreen1.setEnabled(false); // no welcome box switching pages
    QApplication::processEvents();
    for (int page = 0; page < form.EP1->count(); ++page) {
        SCOPED_TRACE(form.EP1->tabText(page).toStdString());
        form.EP1->setCurrentIndex(page);
        QApplication::processEvents();
        // Without this, a page that switched itself away would leave the checks running on another
        // page under the wrong trace.
        ASSERT_EQ(form.EP1->currentIndex(), page);
        testsupport::expectControlsNamed(&form, {});
        testsupport::expectTabStopsNamed(&form);
    }

    CddbSettings cddb;
    auto windows = testsupport::programWindows(form, program.path().string() + "/", cddb);
    // The entries make their window only when called, and they hold the form by reference, so the
    // list must not outlive it.
    windows.insert(windows.end(), {
        {"setup", [&form]() -> QWidget * { return new TSetupFrm(&form); }},
        {"title editor", [&form]() -> QWidget * { return new TEdTitleFrm(&form); }},
        {"file dialog", [&form]() -> QWidget * { return new TSaveFrm(&form); }},
        {"sound control", [&form]() -> QWidget * { return new TMixerFrmF(&form); }},
    });
    testsupport::checkEachShown(windows, [](QWidget &window) {
        testsupport::expectControlsNamed(&window, {});
        testsupport::expectTabStopsNamed(&window);
    });
}
