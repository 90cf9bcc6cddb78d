#pragma once

// The program's windows and boxes besides the main window, each made
// fresh, for checks that go through all of them.

#include "dialogs/CopyProgressCode.h"
#include "dialogs/NewDirCode.h"
#include "dialogs/SelDirCode.h"
#include "internet/CDDBCode.h"
#include "internet/CDDBSUCode.h"
#include "internet/EMailDestCode.h"
#include "internet/EMailSendCode.h"
#include "internet/MailSetupCode.h"
#include "mainwindow/ExportJKXCode.h"
#include "mainwindow/IntroCode.h"
#include "mainwindow/JKXChoiceCode.h"
#include "mainwindow/PLEnterCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/RecordCode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using WindowMaker = std::pair<const char *, std::function<QWidget *()>>;

// The windows owned by `form`; `cddb` outlives them.
inline std::vector<WindowMaker> programWindows(TPlatewiseFrm7 &form, const std::string &exeDir, CddbSettings &cddb)
{
    return {
        {"folder picker", [&form] { return new TSelDirFrm(&form); }},
        {"new folder", [&form] { return new TNewDirFrm(&form); }},
        {"playlist name", [&form] { return new TPlayListFrm(&form); }},
        {"export", [&form] { return new TExportJKXFrm(&form); }},
        {"export choice", [&form] { return new TJKXChoiceFrm(&form); }},
        {"copy progress", [&form] { return new TCopyProgressFrm(&form); }},
        {"CDDB lookup", [&form, &cddb, exeDir] { return new TCDDBFrm(&form, cddb, CddbDiscRecord{}, exeDir); }},
        {"CDDB setup", [&form] { return new TCDDBSUFrm(&form); }},
        {"e-mail", [&form] { return new TEMailSendFrm(&form); }},
        {"recipients", [&form] { return new TEMDestFrm(&form); }},
        {"mail setup", [&form] { return new TSetupDlg(&form); }},
        {"recording monitor", [] { return new TRecordFrm; }},
        {"welcome", [&form] { return new TIntroFrm(&form); }},
    };
}

// Makes and shows each window in turn and runs `check` on it while it is
// shown, with the window's name in any failure.
inline void checkEachShown(const std::vector<WindowMaker> &windows, const std::function<void(QWidget &)> &check)
{
    for (const auto &[what, make] : windows) {
        SCOPED_TRACE(what);
        std::unique_ptr<QWidget> window(make());
        window->show();
        QApplication::processEvents();
        check(*window);
        window->hide();
    }
}

} // namespace testsupport
