// The CD page on emulated drives made from mkdisc images: polling, the table
// of contents, the no-disc state and the titles in cdplayer.ini.

#include "tests/mainwindow/CDPageFixture.h"

#include "platform/cdrom/DiscImage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

using namespace cdpage;

TEST_F(CDPageTest, NewDiscFillsTheTrackListAndGetsPlaceholderTitles)
{
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));

    EXPECT_EQ(form->DriveText(), "<Default CD drive>");
    const QStringList first = {"01", "Track 1", "0:10", "1.7 MB", "Unknown"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(cell(*form, 0, c), first[c]) << "column " << c;
    EXPECT_EQ(cell(*form, 2, 0), "03");
    EXPECT_EQ(cell(*form, 2, 2), "0:30");
    // The list shows the page's record of the disc.
    ASSERT_EQ(form->Disc.TrackCount(), 3);
    EXPECT_EQ(form->Disc.Track(2)->LengthText, "0:30");
    EXPECT_EQ(form->Disc.TrackTitle(0), "Track 1");
    EXPECT_EQ(form->Disc.Artist, "New artist");
    EXPECT_EQ(form->CDArtist->text(), "New artist");
    EXPECT_EQ(form->CDTitle->text(), "New title");
    EXPECT_EQ(form->CDStatus->text(), "Total = 1:00");
    EXPECT_FALSE(form->CDStatus->font().bold());
    EXPECT_TRUE(form->sbtnCDDB->isEnabled());

    // Starts 0:02, 0:12, 0:32: digit sums 2 + 3 + 5 = 10; total 1:00:01 = 60 s.
    EXPECT_EQ(CddbDiscIdText, "0A003C03");
    EXPECT_EQ(TrackOffsets, QStringList({"150", "900", "2400"}));
    EXPECT_EQ(DiscSeconds, 60);
    ASSERT_GT(form->DiscId, 0);
    EXPECT_EQ(form->CopyrightInfo->text(), QString::asprintf("New title (CD %07X)", unsigned(form->DiscId)));

    // The entry is stored at once, in the CD player's layout.
    const std::string section = sectionOf(*form);
    const platform::IniFile ini = cdplayer();
    EXPECT_EQ(ini.readInteger(section, "EntryType", -1), 1);
    EXPECT_EQ(ini.readInteger(section, "numtracks", -1), 3);
    EXPECT_EQ(ini.readString(section, "2", ""), "Track 3");
    EXPECT_EQ(ini.readString(section, "order", ""), "0 1 2");

    // One track is chosen by default; the selection follows the list.
    EXPECT_EQ(form->SelectedTracks, QStringList({"0"}));
    form->CDLV->topLevelItem(2)->setSelected(true);
    EXPECT_EQ(form->SelectedTracks, QStringList({"0", "2"}));
    EXPECT_EQ(form->CurrentProgress->text(), " Processing track 0 of 2 selected ");
}

namespace {

// Whether the splash had shown when each disc image of the drive list was
// read; the images are read on other threads.
std::atomic<bool> g_splashShown{false};
std::atomic<int> g_loads{0}, g_loadsBeforeSplash{0};

class SplashShowWatch : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("SplashFrm"))
            g_splashShown = true;
        return false;
    }
};

} // namespace

// Thirty drive lines, as many as a share that answers slowly makes long to
// read: the splash is up before the first of their disc images is read,
// so the start shows a sign of life however long the list takes.
TEST_F(CDPageTest, TheSplashShowsBeforeTheDriveListsImagesAreRead)
{
    withPitreel();
    useDrives(std::vector<std::string>(30, disc("a", "--tracks 2 --lengths 10,20")));
    SplashShowWatch watch;
    qApp->installEventFilter(&watch);
    platform::cdrom::DiscImage::setLoadObserver([](const std::filesystem::path &) {
        ++g_loads;
        if (!g_splashShown)
            ++g_loadsBeforeSplash;
    });
    auto form = start();
    platform::cdrom::DiscImage::setLoadObserver(nullptr);
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(g_loadsBeforeSplash, 0) << "disc images read before the splash showed";
    EXPECT_GE(g_loads, platform::cdrom::DriveList::MaxDrives);
    EXPECT_EQ(rows(*form), 2) << "the first drive's disc is shown all the same";
}

TEST_F(CDPageTest, InsertEjectAndSwapDiscsWhileThePageIsShown)
{
    // Stream is off without an encoder to take its copies; one that can be
    // started keeps it on until a run is tried.
    testsupport::writeFile(program / "Tonepress.exe", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(program / "Tonepress.exe", std::filesystem::perms::owner_all);
    insertEjectAndSwap();
}

TEST_F(CDPageTest, TrackTitlesEditedInPlaceWithKeysAndMouse)
{
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30")});
    {
        auto form = start();
        ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
        const std::string section = sectionOf(*form);

        // Enter stores the title without its surrounding blanks.
        doubleClickRow(*form, 1);
        ASSERT_TRUE(form->Roving->isVisible());
        EXPECT_EQ(form->Roving->text(), "Track 2");
        typeInto(form->Roving, "  Blue Moon  ");
        QTest::keyClick(form->Roving, Qt::Key_Return);
        EXPECT_FALSE(form->Roving->isVisible());
        EXPECT_EQ(cell(*form, 1, 1), "Blue Moon");
        EXPECT_EQ(form->Disc.TrackTitle(1), "Blue Moon");
        EXPECT_EQ(cdplayer().readString(section, "1", ""), "Blue Moon");
        EXPECT_TRUE(form->CDLV->hasFocus());

        // Esc gives the old title back and stores nothing.
        doubleClickRow(*form, 0);
        typeInto(form->Roving, "Nope");
        QTest::keyClick(form->Roving, Qt::Key_Escape);
        EXPECT_FALSE(form->Roving->isVisible());
        EXPECT_EQ(cell(*form, 0, 1), "Track 1");
        EXPECT_EQ(form->Disc.TrackTitle(0), "Track 1");
        EXPECT_EQ(cdplayer().readString(section, "0", ""), "Track 1");

        // A press on another row commits the edit and leaves that row chosen.
        doubleClickRow(*form, 0);
        typeInto(form->Roving, "Red");
        QTest::mouseClick(form->CDLV->viewport(), Qt::LeftButton, {}, rowCentre(*form, 2));
        EXPECT_FALSE(form->Roving->isVisible());
        EXPECT_EQ(cell(*form, 0, 1), "Red");
        EXPECT_EQ(cdplayer().readString(section, "0", ""), "Red");
        EXPECT_EQ(form->SelectedTracks, QStringList({"2"}));

        // A press on the row being edited keeps the editor open.
        doubleClickRow(*form, 2);
        typeInto(form->Roving, "Gre");
        QTest::mouseClick(form->CDLV->viewport(), Qt::LeftButton, {}, rowCentre(*form, 2));
        ASSERT_TRUE(form->Roving->isVisible());
        EXPECT_TRUE(form->Roving->hasFocus());
        QTest::keyClicks(form->Roving, "en");
        // Leaving for another control drops the edit.
        QTest::mouseClick(form->CDArtist, Qt::LeftButton);
        EXPECT_FALSE(form->Roving->isVisible());
        EXPECT_EQ(cell(*form, 2, 1), "Track 3");
        EXPECT_EQ(form->Disc.TrackTitle(2), "Track 3");
        EXPECT_EQ(cdplayer().readString(section, "2", ""), "Track 3");

        // The right button opens the editor too.
        QTest::mouseClick(form->CDLV->viewport(), Qt::RightButton, {}, rowCentre(*form, 1));
        ASSERT_TRUE(form->Roving->isVisible());
        EXPECT_EQ(form->Roving->text(), "Blue Moon");
        QTest::keyClick(form->Roving, Qt::Key_Escape);
        form->close();
    }
    // The next start shows what was stored.
    auto again = start();
    ASSERT_TRUE(waitFor([&] { return rows(*again) == 3; }));
    EXPECT_EQ(titles(*again), QStringList({"Red", "Blue Moon", "Track 3"}));
    const auto shown = texts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(),
                         "Check to make sure a CD is inserted or that a CD is not playing!"), 0);
}

TEST_F(CDPageTest, TitleBeingTypedWhenTheDiscChangesIsDropped)
{
    const std::string a = disc("a", "--tracks 3 --lengths 10,20,30");
    const std::string b = disc("b", "--tracks 2 --lengths 40,50");
    useDrives({a});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    const std::string sectionA = sectionOf(*form);
    doubleClickRow(*form, 1);
    ASSERT_TRUE(form->Roving->isVisible());
    typeInto(form->Roving, "Meant for disc A");

    useDrives({b});
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    const std::string sectionB = sectionOf(*form);
    EXPECT_FALSE(form->Roving->isVisible()) << "the editor stays open over the other disc";
    if (QWidget *focus = QApplication::focusWidget())
        QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(titles(*form), QStringList({"Track 1", "Track 2"}));
    EXPECT_EQ(cdplayer().readString(sectionB, "1", ""), "Track 2");
    EXPECT_EQ(cdplayer().readString(sectionA, "1", ""), "Track 2");
}

TEST_F(CDPageTest, ArtistAndDiscTitleFollowEnterAndEsc)
{
    useDrives({disc("a", "--tracks 2 --lengths 10,20")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    const std::string section = sectionOf(*form);

    QTest::mouseClick(form->CDArtist, Qt::LeftButton);
    ASSERT_TRUE(form->CDArtist->hasFocus());
    EXPECT_FALSE(form->CDArtist->isReadOnly());
    EXPECT_EQ(form->CDArtist->palette().color(QPalette::Base), QColor(Qt::yellow));
    typeInto(form->CDArtist, "Someone");
    QTest::keyClick(form->CDArtist, Qt::Key_Return);
    EXPECT_EQ(cdplayer().readString(section, "artist", ""), "Someone");
    EXPECT_EQ(form->Disc.Artist, "Someone");
    EXPECT_TRUE(form->CDTitle->hasFocus()) << "Enter moves on to the disc title";
    EXPECT_FALSE(form->CDTitle->isReadOnly());
    EXPECT_TRUE(form->CDArtist->isReadOnly());

    typeInto(form->CDTitle, "Album");
    QTest::keyClick(form->CDTitle, Qt::Key_Return);
    EXPECT_EQ(cdplayer().readString(section, "title", ""), "Album");
    EXPECT_TRUE(form->CDTitle->isReadOnly());
    EXPECT_EQ(form->CDTitle->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_TRUE(form->CDLV->hasFocus());
    EXPECT_EQ(form->CopyrightInfo->text(), QString::asprintf("Album (CD %07X)", unsigned(form->DiscId)));

    // Esc brings back the text from before and stores nothing.
    QTest::mouseClick(form->CDArtist, Qt::LeftButton);
    typeInto(form->CDArtist, "Nobody");
    QTest::keyClick(form->CDArtist, Qt::Key_Escape);
    EXPECT_EQ(form->CDArtist->text(), "Someone");
    EXPECT_EQ(form->Disc.Artist, "Someone");
    EXPECT_TRUE(form->CDArtist->isReadOnly());
    form->CDLV->setFocus();
    EXPECT_EQ(cdplayer().readString(section, "artist", ""), "Someone");

    // Leaving a changed title stores it; the custom copyright is left alone.
    form->Settings.ShowCoTip = false;
    form->RBCustom->setChecked(true);
    form->CopyrightInfo->setText("Mine");
    QTest::mouseClick(form->CDTitle, Qt::LeftButton);
    typeInto(form->CDTitle, "Second");
    form->CDLV->setFocus();
    EXPECT_EQ(cdplayer().readString(section, "title", ""), "Second");
    EXPECT_EQ(form->Disc.Title, "Second");
    EXPECT_EQ(form->CopyrightInfo->text(), "Mine");
}

TEST_F(CDPageTest, LookupResultIsStoredOnOneLinePerTitle)
{
    useDrives({disc("a", "--tracks 2 --lengths 10,20")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    const std::string section = sectionOf(*form);

    form->StoreCDDBResult({"Two\r\nLines", "Disc", {"First\nTrack", "Second"}});
    const platform::IniFile ini = cdplayer();
    EXPECT_EQ(ini.readString(section, "artist", ""), "Two  Lines");
    EXPECT_EQ(form->CDArtist->text(), "Two  Lines") << "the field shows what was stored";
    EXPECT_EQ(ini.readString(section, "title", ""), "Disc");
    EXPECT_EQ(ini.readString(section, "0", ""), "First Track");
    EXPECT_EQ(ini.readString(section, "1", ""), "Second");
    EXPECT_EQ(form->Disc.Artist, "Two  Lines");
    EXPECT_EQ(form->Disc.TrackTitles(), (std::vector<std::string>{"First Track", "Second"}));
    EXPECT_EQ(form->CopyrightInfo->text(), QString::asprintf("Disc (CD %07X)", unsigned(form->DiscId)));

    // A lookup with another track count keeps the track titles.
    form->StoreCDDBResult({"A", "B", {"Only one"}});
    EXPECT_EQ(titles(*form), QStringList({"First Track", "Second"}));
    EXPECT_EQ(cdplayer().readString(section, "artist", ""), "A");
}

// A disc whose table of contents fails once.
class FlakyTocWindow : public TPlatewiseFrm7 {
public:
    using TPlatewiseFrm7::TPlatewiseFrm7;
    int failures = 1;
    int reads = 0;
    void ReadTOCByMCI() override
    {
        ++reads;
        if (failures > 0) {
            --failures;
            throw std::runtime_error("Unable to read CD directory");
        }
        TPlatewiseFrm7::ReadTOCByMCI();
    }
};

TEST_F(CDPageTest, FailedTableOfContentsIsReadAgainAtTheNextPoll)
{
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30")});
    auto form = start<FlakyTocWindow>();
    ASSERT_TRUE(waitFor([&] { return form->failures == 0; }));
    // After the failure the page shows no disc and offers nothing to stream.
    EXPECT_EQ(form->DiscId, -1);
    EXPECT_FALSE(form->sbtnCDDB->isEnabled());
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    EXPECT_TRUE(form->sbtnCDDB->isEnabled());
    EXPECT_EQ(form->CDArtist->text(), "New artist");
    // Further polls of the same disc leave its table alone.
    const int reads = form->reads;
    for (int i = 0; i < 3; ++i)
        form->Timer1Timer();
    EXPECT_EQ(form->reads, reads);
}

TEST_F(CDPageTest, EditsWithNoDiscStoreNothing)
{
    const std::string a = disc("a", "--tracks 3 --lengths 10,20,30");
    useDrives({a});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    const std::string section = sectionOf(*form);
    useDrives({"-"});
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 0; }));
    // Enter in the artist field would store "<No CD inserted>" as the
    // artist of the disc taken out.
    QTest::mouseClick(form->CDArtist, Qt::LeftButton);
    QTest::keyClick(form->CDArtist, Qt::Key_Return);
    QTest::keyClick(form->CDTitle, Qt::Key_Return);
    EXPECT_EQ(cdplayer().readString(section, "artist", ""), "New artist");
    EXPECT_EQ(cdplayer().readString(section, "title", ""), "New title");

    // A track title being edited while the disc goes: a warning, nothing stored.
    useDrives({a});
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    doubleClickRow(*form, 0);
    typeInto(form->Roving, "Lost");
    useDrives({"-"});
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 0; }));
    QTest::keyClick(form->Roving, Qt::Key_Return);
    QTest::keyClick(form->Roving, Qt::Key_Escape);
    ASSERT_FALSE(presenter.requests.empty());
    const vcl::MessageBoxRequest &last = presenter.requests.back();
    EXPECT_EQ(last.text, "Check to make sure a CD is inserted or that a CD is not playing!");
    EXPECT_EQ(last.type, vcl::MsgDlgType::Error);
    EXPECT_EQ(cdplayer().readString(section, "0", ""), "Track 1");
}

} // namespace
