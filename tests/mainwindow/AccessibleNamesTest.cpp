#include "dialogs/CopyProgressCode.h"
#include "dialogs/NewDirCode.h"
#include "dialogs/SaveCode.h"
#include "dialogs/SelDirCode.h"
#include "dialogs/TEdTitleFrm.h"
#include "internet/CDDBCode.h"
#include "internet/CDDBSUCode.h"
#include "internet/EMailDestCode.h"
#include "internet/EMailSendCode.h"
#include "internet/MailSetupCode.h"
#include "mainwindow/ExportJKXCode.h"
#include "mainwindow/JKXChoiceCode.h"
#include "mainwindow/PLEnterCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/RecordCode.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/finalMain.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/PlayerPageChecks.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include <functional>
#include <memory>

// A screen reader says a control by its accessible name: every control a
// user can operate in every window has one.

namespace {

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
    QApplication::processEvents();
    for (int page = 0; page < form.EP1->count(); ++page) {
        SCOPED_TRACE(form.EP1->tabText(page).toStdString());
        form.EP1->setCurrentIndex(page);
        QApplication::processEvents();
        testsupport::expectControlsNamed(&form, {});
    }

    CddbSettings cddb;
    const std::pair<const char *, std::function<QWidget *()>> windows[] = {
        {"setup", [&]() -> QWidget * { return new TSetupFrm(&form); }},
        {"title editor", [&]() -> QWidget * { return new TEdTitleFrm(&form); }},
        {"file dialog", [&]() -> QWidget * { return new TSaveFrm(&form); }},
        {"folder picker", [&]() -> QWidget * { return new TSelDirFrm(&form); }},
        {"new folder", [&]() -> QWidget * { return new TNewDirFrm(&form); }},
        {"playlist name", [&]() -> QWidget * { return new TPlayListFrm(&form); }},
        {"export", [&]() -> QWidget * { return new TExportJKXFrm(&form); }},
        {"export choice", [&]() -> QWidget * { return new TJKXChoiceFrm(&form); }},
        {"copy progress", [&]() -> QWidget * { return new TCopyProgressFrm(&form); }},
        {"CDDB lookup",
         [&]() -> QWidget * { return new TCDDBFrm(&form, cddb, CddbDiscRecord{}, program.path().string() + "/"); }},
        {"CDDB setup", [&]() -> QWidget * { return new TCDDBSUFrm(&form); }},
        {"e-mail", [&]() -> QWidget * { return new TEMailSendFrm(&form); }},
        {"recipients", [&]() -> QWidget * { return new TEMDestFrm(&form); }},
        {"mail setup", [&]() -> QWidget * { return new TSetupDlg(&form); }},
        {"sound control", [&]() -> QWidget * { return new TMixerFrmF(&form); }},
        {"recording monitor", []() -> QWidget * { return new TRecordFrm; }},
    };
    for (const auto &[what, make] : windows) {
        SCOPED_TRACE(what);
        std::unique_ptr<QWidget> window(make());
        window->show();
        QApplication::processEvents();
        testsupport::expectControlsNamed(window.get(), {});
        window->hide();
    }
}
