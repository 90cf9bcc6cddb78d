// The CD page in reader mode (PITREEL.DLL in the program folder) and the
// fall-back to MCI CD audio when the library is missing.

#include "tests/mainwindow/CDPageFixture.h"

#include <QComboBox>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace cdpage;

class CDPageReaderTest : public CDPageTest {
protected:
    int shown(const QString &text) const
    {
        const auto all = texts();
        return int(std::count(all.begin(), all.end(), text));
    }
};

TEST_F(CDPageReaderTest, TwoDrivesAreListedAndTheChoiceSwitchesTheDisc)
{
    withPitreel();
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30"), disc("b", "--tracks 2 --lengths 40,50"), "-"});
    auto form = start();
    EXPECT_FALSE(form->Settings.MPMode);
    ASSERT_EQ(form->DevCombo->count(), 3);
    EXPECT_TRUE(form->DevCombo->itemText(0).startsWith("<D:>  ")) << form->DevCombo->itemText(0).toStdString();
    EXPECT_TRUE(form->DevCombo->itemText(1).startsWith("<E:>  "));
    EXPECT_EQ(form->DevCombo->currentIndex(), 0);
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));

    form->DevCombo->setCurrentIndex(1);
    form->DevComboChange();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    EXPECT_EQ(form->CDStatus->text(), "Total = 1:30");
    EXPECT_EQ(titles(*form), QStringList({"Track 1", "Track 2"}));

    form->DevCombo->setCurrentIndex(0);
    form->DevComboChange();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));

    // An empty drive chosen: the last disc's tracks do not stay listed.
    form->DevCombo->setCurrentIndex(2);
    form->DevComboChange();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 0; }));
    EXPECT_EQ(form->CDStatus->text(), "No CD");
    EXPECT_FALSE(form->DoCopyBtn->isEnabled());
}

// A drive line that gives no drive is named in a box; the drives of the
// other lines are listed as if it were not there.
TEST_F(CDPageReaderTest, ABadDriveLineIsNamedAndTheOtherDrivesAreListed)
{
    withPitreel();
    const std::string missing = (images / "missing.cue").string();
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30"), missing, disc("b", "--tracks 2 --lengths 40,50")});
    auto form = start();
    EXPECT_FALSE(form->Settings.MPMode);
    ASSERT_EQ(form->DevCombo->count(), 2);
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    EXPECT_EQ(shown("Cannot find CD-ROM drive."), 0);
    std::vector<QString> boxes;
    for (const QString &text : texts())
        if (text.startsWith("Not every line of the CD drive list gave a drive:"))
            boxes.push_back(text);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("Not every line of the CD drive list gave a drive:\r\n\r\n"
                                    + QString::fromStdString(drives->path().string()) + ":2: "))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QString::fromStdString(missing))) << boxes[0].toStdString();
}

TEST_F(CDPageReaderTest, InsertEjectAndSwapDiscs)
{
    withPitreel();
    insertEjectAndSwap();
    EXPECT_EQ(shown("Unable to load PITREEL.DLL"), 0);
}

TEST_F(CDPageReaderTest, DataTrackAndCopyFlagsAreShownAndDataKeepsItsTitle)
{
    withPitreel();
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30 --data-track --no-copy 2")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    EXPECT_EQ(titles(*form), QStringList({"Track 1", "Track 2", "DATA"}));
    EXPECT_EQ(cell(*form, 0, 4), "No");
    EXPECT_EQ(cell(*form, 1, 4), "Yes");

    doubleClickRow(*form, 0);
    typeInto(form->Roving, "Opening");
    QTest::keyClick(form->Roving, Qt::Key_Return);
    // All three rows are saved, the data track with its "DATA".
    const platform::IniFile ini = cdplayer();
    EXPECT_EQ(ini.readString(sectionOf(*form), "0", ""), "Opening");
    EXPECT_EQ(ini.readString(sectionOf(*form), "2", ""), "DATA");
}

TEST_F(CDPageReaderTest, TrayButtonOpensAndClosesTheTray)
{
    withPitreel();
    useDrives({disc("a", "--tracks 2 --lengths 10,20")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));

    // The first press on Windows NT goes through MCI CD audio once.
    form->CDEject->click();
    EXPECT_TRUE(form->NTEjectReady);
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 0; }));
    EXPECT_EQ(form->CDStatus->text(), "No CD");
    // Then the reader closes the tray, and the disc comes back.
    form->CDEject->click();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    EXPECT_TRUE(form->CDEject->isEnabled());
}

TEST_F(CDPageReaderTest, MissingLibraryIsReportedOnceAndMCIListsTheDisc)
{
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30")});
    {
        auto form = start();
        EXPECT_TRUE(form->Settings.MPMode);
        EXPECT_EQ(form->DriveText(), "<Default CD drive>");
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
        EXPECT_EQ(cell(*form, 0, 4), "Unknown");
        form->close();
    }
    auto again = start();
    ASSERT_TRUE(waitFor([&] { return rows(*again) == 3; }));
    EXPECT_EQ(shown("Unable to load PITREEL.DLL"), 1);
}

TEST_F(CDPageReaderTest, NoDriveAtAll)
{
    withPitreel();
    useDrives({});
    auto form = start();
    EXPECT_EQ(shown("Cannot find CD-ROM drive."), 1);
    EXPECT_EQ(rows(*form), 0);
    // Nothing can be streamed, so nothing may be reported as streamed.
    EXPECT_FALSE(form->DoCopyBtn->isEnabled());
    form->DoCopyBtn->click();
    EXPECT_EQ(shown("Streaming of selected CD track(s) is complete!"), 0);
}

} // namespace
