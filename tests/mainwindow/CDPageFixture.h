#pragma once

// A CD page on emulated drives made from mkdisc images, with titles kept in
// a private Windows folder and message boxes answered by script.

#include "mainwindow/PWXMainCode.h"
#include "platform/cdrom/DriveList.h"
#include "platform/ini/IniFile.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/Discs.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cdpage {

// Waits for the page, never times it.
inline bool waitFor(const std::function<bool()> &done) { return testsupport::processEventsUntil(done); }

inline int rows(const TPlatewiseFrm7 &form) { return form.CDLV->topLevelItemCount(); }
inline std::string sectionOf(const TPlatewiseFrm7 &form)
{
    return QString::asprintf("%04X", unsigned(form.DiscId)).toStdString();
}
inline QString cell(const TPlatewiseFrm7 &form, int row, int column)
{
    return form.CDLV->topLevelItem(row)->text(column);
}
inline QStringList titles(const TPlatewiseFrm7 &form)
{
    QStringList out;
    for (int i = 0; i < rows(form); ++i)
        out << cell(form, i, 1);
    return out;
}
inline QPoint rowCentre(const TPlatewiseFrm7 &form, int row)
{
    return form.CDLV->visualItemRect(form.CDLV->topLevelItem(row)).center();
}
inline void doubleClickRow(TPlatewiseFrm7 &form, int row)
{
    QTest::mouseClick(form.CDLV->viewport(), Qt::LeftButton, {}, rowCentre(form, row));
    QTest::mouseDClick(form.CDLV->viewport(), Qt::LeftButton, {}, rowCentre(form, row));
}
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}


class CDPageTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    testsupport::TempDir images;
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<testsupport::DriveListFile> drives;

    // The folder the window runs from: empty (no PITREEL.DLL), or a copy of
    // the staged program folder. Its Tonepress is a stand-in that ends at
    // once: the real one outlives the window by seconds and would make the
    // removed desktop folder anew.
    std::string exeDir() const { return program.path().string() + "/"; }
    void withPitreel()
    {
        testsupport::copyProgramFolder(program.path());
        testsupport::writeFile(program / "Tonepress.exe", "#!/bin/sh\nexit 0\n");
    }

    void SetUp() override { platform::cdrom::DriveList::instance().reset(); }
    void TearDown() override { platform::cdrom::DriveList::instance().reset(); }

    std::string disc(const std::string &name, const std::string &args)
    {
        return testsupport::makeDisc(images / name, args).string();
    }
    // One drive per entry: a disc image's path, or "-" for an empty drive.
    void useDrives(const std::vector<std::string> &discs)
    {
        std::vector<std::string> lines;
        for (const std::string &d : discs)
            lines.push_back(d == "-" ? d : testsupport::driveLine(d));
        if (drives)
            drives->rewrite(lines);
        else
            drives = std::make_unique<testsupport::DriveListFile>(lines);
    }
    // Starts the window on the CD page, active, so the page polls.
    template <class Form = TPlatewiseFrm7> std::unique_ptr<Form> start()
    {
        auto form = std::make_unique<Form>(exeDir());
        form->show();
        form->EP1->setCurrentWidget(form->TabSheet1);
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }
    platform::IniFile cdplayer() const { return platform::IniFile((env.windowsFolder() / "cdplayer.ini").string()); }
    // Puts discs in, swaps and takes them out while the page polls; the
    // same in both modes.
    void insertEjectAndSwap()
    {
        const std::string a = disc("a", "--tracks 3 --lengths 10,20,30");
        const std::string b = disc("b", "--tracks 2 --lengths 40,50");
        useDrives({"-"});
        auto form = start();
        // MCI mode shows the no-disc texts at every poll; reader mode only
        // when a disc goes.
        if (form->Settings.MPMode) {
            ASSERT_TRUE(waitFor([&] { return form->CDArtist->text() == "<No CD inserted>"; }));
            EXPECT_EQ(form->CopyrightInfo->text(), "No CD information available");
        }
        EXPECT_EQ(form->CDStatus->text(), "No CD");
        EXPECT_TRUE(form->CDStatus->font().bold());
        EXPECT_EQ(rows(*form), 0);
        EXPECT_FALSE(form->sbtnCDDB->isEnabled());
        EXPECT_FALSE(form->DoCopyBtn->isEnabled()) << "nothing to stream from an empty drive";

        useDrives({a});
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; })) << "a disc put in shows within a poll";
        // Stream needs a selected track: the first is selected with the disc.
        EXPECT_TRUE(form->DoCopyBtn->isEnabled());
        form->CDLV->clearSelection();
        EXPECT_FALSE(form->DoCopyBtn->isEnabled()) << "no track selected";
        form->CDLV->topLevelItem(1)->setSelected(true);
        EXPECT_TRUE(form->DoCopyBtn->isEnabled());
        if (form->Settings.MPMode) {
            EXPECT_EQ(form->DriveText(), "<Default CD drive>");
        }
        const int idA = form->DiscId;
        form->Disc.SetTrackTitle(0, "Alpha");
        form->SaveTrackTitles();

        useDrives({b});
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
        EXPECT_EQ(titles(*form), QStringList({"Track 1", "Track 2"}));
        EXPECT_EQ(form->CDStatus->text(), "Total = 1:30");
        EXPECT_NE(form->DiscId, idA);

        useDrives({a});
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
        EXPECT_EQ(titles(*form), QStringList({"Alpha", "Track 2", "Track 3"}));

        useDrives({"-"});
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 0; }));
        EXPECT_EQ(form->DiscId, -1);
        EXPECT_EQ(form->Disc.TrackCount(), 0);
        EXPECT_EQ(form->CDTitle->text(), "<No CD inserted>");
        EXPECT_EQ(form->CopyrightInfo->text(), "No CD information available");
        EXPECT_FALSE(form->sbtnCDDB->isEnabled());
        EXPECT_FALSE(form->DoCopyBtn->isEnabled());
        EXPECT_EQ(form->CDStatus->text(), "No CD");
        // The last disc's record stays for the lookup.
        EXPECT_EQ(DiscSeconds, 60);
}

    std::vector<QString> texts() const
    {
        return presenter.texts();
    }
};

} // namespace cdpage
