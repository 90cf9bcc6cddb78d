// The folder picker, its new-folder dialog and the copy-progress window, on
// real folders and, for the free-space test, on small real volumes.

#include "catalog/CDInfoManager.h"
#include "dialogs/CopyProgressCode.h"
#include "dialogs/NewDirCode.h"
#include "dialogs/SelDirCode.h"
#include "platform/drives/DriveTable.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/ModalScript.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

QString qs(const fs::path &p) { return QString::fromStdString(p.string()); }

// Answers the new-folder dialog once it shows: notes what its edit held,
// puts `text` there and presses OK or Cancel.
class NewDirScript {
public:
    // `text` receives what the edit held, so a caller can extend the path or ignore it. The
    // script's lambda keeps `this`, so the object has to stay in place while a dialog may open.
    NewDirScript(std::function<QString(const QString &shown)> text, bool ok = true)
        : m_script([this, text, ok](TNewDirFrm &form) {
              shown = form.Edit1->text();
              // The caret has to be at the end with nothing selected, so that typing extends the
              // path instead of replacing it.
              caretAtEnd = form.Edit1->cursorPosition() == shown.size() && !form.Edit1->hasSelectedText();
              form.Edit1->setText(text(shown));
              (ok ? form.Button1 : form.Button2)->click();
          })
    {
    }
    QString shown;
    bool caretAtEnd = false;

private:
    // Declared last, so it is built after and destroyed before the two fields that its lambda
    // writes to.
    testsupport::ModalScript<TNewDirFrm> m_script;
};

// Presses OK in a picker at `folder` and says whether it closed with OK.
bool pressOk(TSelDirFrm &picker)
{
    // The picker is not run with exec(), so the result is cleared first. A refused OK then leaves
    // 0, which is QDialog::Rejected, and nothing from an earlier click is taken for success.
    picker.setResult(0);
    picker.BitBtn2->click();
    return picker.result() == QDialog::Accepted;
}

} // namespace

TEST(SelDirFrm, RefusesTheExcludedFolderAndWhatIsBelowItByTheirRealPaths)
{
    TempDir dir;
    fs::create_directories(dir / "TUNE/Sub");
    fs::create_directories(dir / "TUNE2");
    fs::create_directories(dir / "other");
    // Makes other/into-tune a second way to reach TUNE, so other/into-tune/Sub is really TUNE/Sub
    // although its text has no TUNE folder in it.
    fs::create_directory_symlink(dir / "TUNE", dir / "other/into-tune");
    // Ends in a slash, while the exclusion given through the link does not, so both forms have to
    // work.
    const std::string excluded = (dir / "TUNE").string() + "/";
    struct Case { const char *shows; fs::path folder; std::string excluded; bool accepted; };
    // Comparing plain text would get several rows wrong. TUNE2 begins with the letters of TUNE but
    // is a sibling, and TUNE/../TUNE2 starts inside the excluded folder yet resolves to that
    // sibling. Links have to be resolved on both sides, since a row may use one in the chosen
    // folder or in the exclusion.
    const Case cases[] = {
        {"the folder itself", dir / "TUNE", excluded, false},
        {"a folder below it", dir / "TUNE/Sub", excluded, false},
        {"a name that only starts like it", dir / "TUNE2", excluded, true},
        {"a link into it", dir / "other/into-tune/Sub", excluded, false},
        {"a way out of it through ..", dir / "TUNE/../TUNE2", excluded, true},
        {"an exclusion named through a link", dir / "TUNE/Sub", (dir / "other/into-tune").string(), false},
        {"no exclusion takes the program folder too", dir / "TUNE", "", true},
    };
    for (const Case &c : cases) {
        // A new presenter for each row, so texts() holds that row's messages alone and the
        // comparison below also demands exactly one message.
        vcl::ScriptedMessagePresenter presenter;
        TSelDirFrm picker(nullptr, qs(c.folder));
        picker.ExcludedDir = c.excluded;
        EXPECT_EQ(pressOk(picker), c.accepted) << c.shows;
        if (!c.accepted) {
            EXPECT_EQ(presenter.texts(), std::vector<QString>{
                "You may not choose Tunemill directories as a destination.\r\n\r\nPlease select another directory."})
                << c.shows;
        }
    }
}

TEST(SelDirFrm, FreeSpaceIsComparedInSixtyFourBits)
{
    // The expected texts contain formatted figures, so the locale must not depend on the machine.
    // The setting is process-wide and stays in force after the test.
    QLocale::setDefault(QLocale::c());
    // 4,000,000 bytes make 977 pages of tmpfs: 4.0 MB free.
    testsupport::SmallVolume small(4'000'000);
    // Where no volume can be mounted the test is skipped. Once the small one has worked, a failure
    // to mount the large one counts as an error.
    if (!small.mounted())
        GTEST_SKIP() << small.reason();
    testsupport::SmallVolume large(8ull << 30);
    ASSERT_TRUE(large.mounted()) << large.reason();
    // The real figure is read instead of assuming the full 8 GiB, because the last case needs to
    // ask for exactly one byte more than is free.
    const uint64_t largeFree = platform::drives::spaceOf(large.path())->freeBytes;
    // Keeps the test meaningful: the large volume must have more free bytes than 32 bits can
    // count, that is more than 4,294,967,296.
    ASSERT_GT(largeFree, 1ull << 32);

    struct Case { const char *shows; fs::path folder; int64_t needed; QString message; };
    // In 32 bits, 5,000,000,000 would shrink to 705,032,704 and a free 8,589,934,592 to 0, so a
    // cut-off comparison goes wrong. In the last row one byte decides, though both figures can
    // read alike: with 8,589,934,592 free, the message says 8,589.9 MB on either side.
    const Case cases[] = {
        {"nothing needed", small.path(), 0, {}},
        {"too little room",
         small.path(), 5'000'000,
         "Insufficient free disk space:\r\n\r\n4.0 MB available vs. 5.0 MB needed\r\n\r\nPlease try another drive !"},
        {"more than 32 bits hold, and room for it", large.path(), 5'000'000'000, {}},
        {"one byte more than the large volume has", large.path(), int64_t(largeFree) + 1,
         "Insufficient free disk space:\r\n\r\n" + MegabyteText(largeFree) + " MB available vs. " +
             MegabyteText(largeFree + 1) + " MB needed\r\n\r\nPlease try another drive !"},
    };
    for (const Case &c : cases) {
        vcl::ScriptedMessagePresenter presenter;
        TSelDirFrm picker(nullptr, qs(c.folder));
        picker.NeededBytes = c.needed;
        EXPECT_EQ(pressOk(picker), c.message.isEmpty()) << c.shows;
        EXPECT_EQ(presenter.texts(), c.message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.message})
            << c.shows;
        // Rows with room to spare ask nothing, so there is no first request to look at.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(presenter.requests.at(0).type, vcl::MsgDlgType::Error);
        }
    }
}

TEST(SelDirFrm, MegabyteFiguresHaveOneDecimalAndThousandsSeparators)
{
    QLocale::setDefault(QLocale::c());
    struct Case { uint64_t bytes; const char *text; };
    // A megabyte is 1,000,000 bytes here, and halves round up: 5,049,999 gives 5.0 and 5,050,000
    // gives 5.1. The second is delicate, since the double nearest to 5.05 lies just below it and
    // printing that value to one decimal would give 5.0.
    const Case cases[] = {
        {0, "0.0"}, {4'000'000, "4.0"}, {5'049'999, "5.0"}, {5'050'000, "5.1"},
        {999'949'999, "999.9"}, {1'000'000'000, "1,000.0"}, {8'589'934'592, "8,589.9"},
        {5'000'000'000'000, "5,000,000.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MegabyteText(c.bytes), c.text) << c.bytes;
}

TEST(SelDirFrm, NewFolderIsMadeOnceAndOnlyBelowAFolderThatExists)
{
    TempDir dir;
    vcl::ScriptedMessagePresenter presenter;
    TSelDirFrm picker(nullptr, qs(dir.path()));
    {
        // Blanks around the typed path must not end up in the folder's name. Each script lives in
        // its own block, so it is gone before the next one is set up.
        NewDirScript script([](const QString &shown) { return "  " + shown + "/fresh  "; });
        // The click returns only after the new-folder dialog has closed, so the script's fields
        // and the disk can be checked right away.
        picker.BitBtn1->click();
        EXPECT_EQ(script.shown, qs(dir.path()));
        EXPECT_TRUE(script.caretAtEnd);
    }
    EXPECT_TRUE(fs::is_directory(dir / "fresh"));
    EXPECT_EQ(picker.Directory(), qs(dir / "fresh")) << "the list moves to the new folder";
    // The label may hold a shortened path, so it is compared with the output of FitDirText and not
    // with the full path.
    EXPECT_EQ(picker.Label1->text(), picker.FitDirText(qs(dir / "fresh")));
    EXPECT_TRUE(presenter.texts().empty());

    const QString again = qs(dir / "fresh");
    {
        NewDirScript script([&](const QString &) { return again; });
        picker.BitBtn1->click();
    }
    // The parent "missing" does not exist. Only one level may be made at a time, so this has to
    // fail without leaving "missing" behind.
    const QString deeper = qs(dir / "missing/deeper");
    {
        NewDirScript script([&](const QString &) { return deeper; });
        picker.BitBtn1->click();
    }
    {
        NewDirScript script([&](const QString &) { return qs(dir / "cancelled"); }, false);
        picker.BitBtn1->click();
    }
    // Three attempts but two messages: the cancelled one says nothing.
    EXPECT_EQ(presenter.texts(), (std::vector<QString>{"Directory " + again + " already exists!",
                                                       "Unable to create directory:\r\n\r\n" + deeper}));
    EXPECT_EQ(presenter.requests.at(1).buttons, std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::Cancel});
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(fs::exists(dir / "cancelled"));
    // None of the three attempts since the first folder was made may move the picker.
    EXPECT_EQ(picker.Directory(), qs(dir / "fresh"));

    // A folder chosen in the list by a double click becomes the result.
    fs::create_directory(dir / "fresh/inner");
    // The folder was made directly on disk, so the list has to read the directory again before the
    // entry can be found.
    picker.DirectoryListBox1->Update();
    const auto found = picker.DirectoryListBox1->findItems(QStringLiteral("inner"), Qt::MatchEndsWith);
    ASSERT_EQ(found.size(), 1);
    // Emitting the signal stands in for the double click and runs the handler at once.
    emit picker.DirectoryListBox1->itemActivated(found.first());
    EXPECT_EQ(picker.Directory(), qs(dir / "fresh/inner"));
}

TEST(SelDirFrm, ADriveThatIsNotReadyIsAskedForOnceMoreOrLeft)
{
    EXPECT_TRUE(IsDriveReady('c'));
    EXPECT_THROW(IsDriveReady('1'), EConvertError);

    TempDir dir;
    struct Case { const char *shows; int answer; bool readyOnSecondTest; bool switched; int tests; };
    // 1 answers OK and 2 Cancel. The drive is tested, the question asked once, and after OK the
    // drive is tested one more time. The Cancel row would find the drive ready on a second test,
    // so its count of 1 shows that none is made.
    const Case cases[] = {
        {"OK and the disk is in", 1, true, true, 2},
        {"OK and still no disk", 1, false, false, 2},
        {"Cancel", 2, true, false, 1},
    };
    for (const Case &c : cases) {
        vcl::ScriptedMessagePresenter presenter;
        presenter.answer(c.answer);
        TSelDirFrm picker(nullptr, qs(dir.path()));
        int tests = 0;
        // The first call always says not ready and the second gives the row's answer. The
        // increment has to stand on the left of &&, or calls in rows where the flag is false would
        // not be counted.
        picker.DriveReady = [&](char) { return ++tests > 1 && c.readyOnSecondTest; };
        const int before = picker.DriveComboBox1->currentIndex();
        // Called directly because choosing the entry that is already current would not emit a
        // change signal.
        picker.DriveComboBox1Change();
        EXPECT_EQ(tests, c.tests) << c.shows;
        EXPECT_EQ(presenter.texts(), std::vector<QString>{"C: is not ready.  Insert disk!"}) << c.shows;
        EXPECT_EQ(presenter.requests.at(0).type, vcl::MsgDlgType::Warning);
        EXPECT_EQ(picker.DriveComboBox1->currentIndex(), before) << c.shows;
        // A successful switch lands in the root of the drive; otherwise the folder stays where it
        // was.
        EXPECT_EQ(picker.Directory(), c.switched ? QStringLiteral("/") : qs(dir.path())) << c.shows;
    }
}

TEST(SelDirFrm, EnterInTheFolderListOpensTheFolderAndAcceptsNothing)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    TSelDirFrm picker(nullptr, qs(dir.path()));
    QString root, afterEnter, afterSubfolderEnter;
    bool openAfterEnter = false;
    testsupport::ModalScript<TSelDirFrm> script([&](TSelDirFrm &d) {
        QListWidget *list = d.DirectoryListBox1;
        list->setFocus();
        // The volume's root, first in the list, highlighted and Enter pressed.
        list->setCurrentRow(0);
        // Read before Enter is pressed, since opening the folder can rebuild the list.
        root = list->currentItem()->text();
        QTest::keyClick(list, Qt::Key_Return);
        // Enter could also have reached the dialog's OK button, so the picker has to be still
        // visible and without a result.
        openAfterEnter = d.isVisible() && d.result() == 0;
        afterEnter = d.Directory();
        // With no current entry there is no folder to open, a case the key handling must cope
        // with.
        list->setCurrentItem(nullptr);
        // Key_Enter is the keypad key and Key_Return the main one; Qt reports them separately, so
        // the list has to handle both.
        QTest::keyClick(list, Qt::Key_Enter);
        // The first Enter moved the picker to the root, so it is brought back to where "sub" is
        // listed.
        d.DirectoryListBox1->SetDirectory(qs(dir.path()));
        list->setCurrentItem(list->findItems(QStringLiteral("sub"), Qt::MatchEndsWith).value(0));
        QTest::keyClick(list, Qt::Key_Enter);
        afterSubfolderEnter = d.Directory();
        // Enter anywhere else presses OK.
        d.DriveComboBox1->setFocus();
        // This also ends exec(): the key has to reach the OK button from the combo box, or the
        // dialog would stay open.
        QTest::keyClick(d.DriveComboBox1, Qt::Key_Return);
    });
    EXPECT_EQ(picker.exec(), QDialog::Accepted);
    EXPECT_TRUE(script.shown);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_FALSE(root.isEmpty());
    EXPECT_EQ(afterEnter, root);
    EXPECT_EQ(afterSubfolderEnter, qs(dir / "sub"));
    EXPECT_EQ(picker.Directory(), qs(dir / "sub"));
}

TEST(SelDirFrm, ALongFolderShowsTheRootAndItsLastPart)
{
    TempDir dir;
    TSelDirFrm picker(nullptr, qs(dir.path()));
    // Fixing the width makes the fitting independent of layout. At 200 pixels a path with an
    // 80-letter part is too long and /tmp/a is not.
    picker.DirectoryListBox1->setFixedWidth(200);
    const QString deep = "/music/" + QString(80, 'l') + "/1998";
    const QString high = "/" + QString(80, 'h');
    // The middle is replaced by dots between the root and the last part. The next path is too wide
    // as well, but has no middle part to drop, so it stays whole.
    EXPECT_EQ(picker.FitDirText(deep), "/ .../1998");
    EXPECT_EQ(picker.FitDirText(high), high) << "a folder right below the root keeps its form";
    EXPECT_EQ(picker.FitDirText("/tmp/a"), "/tmp/a");
    EXPECT_EQ(LastPathPart(deep).last, "1998");
    // position is the index at which the last part begins: 1 after the leading slash, and 0 when
    // there is no slash at all.
    EXPECT_EQ(LastPathPart("/abc").position, 1);
    EXPECT_EQ(LastPathPart("abc").position, 0);
}

// A widget that shows nothing gives a single colour, so a count above 1 means that something is
// drawn there. Converting to RGB32 first lets pixels of different image formats be compared.
size_t distinctColours(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            colours.insert(rgb.pixel(x, y));
    return colours.size();
}

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
    // Not owned: it points to a counter in the test, which has to outlive the filter.
    int *count;
    explicit PaintCounter(int *c) : count(c) {}
    // Adds 1 for a paint event and 0 for others. Returning false passes the event on, so the
    // watched widget still paints.
    bool eventFilter(QObject *, QEvent *event) override
    {
        *count += event->type() == QEvent::Paint;
        return false;
    }
};

// A chunk copies in microseconds: stepping the per-file bar runs pending
// events (and so paints) at most every EventGapMs, yet a Cancel is seen.
TEST(CopyProgressFrm, ChunkStepsRunEventsSeldomYetSeeCancel)
{
    TCopyProgressFrm progress(nullptr);
    progress.show();
    int passes = 0, paints = 0;
    QTimer pass;
    // A timer with interval 0 fires whenever events are processed, so `passes` counts how often
    // that happens.
    pass.setInterval(0);
    QObject::connect(&pass, &QTimer::timeout, [&] { ++passes; });
    pass.start();
    PaintCounter counter(&paints);
    progress.pbFile->installEventFilter(&counter);

    // The maximum of 1,073,741,824 steps is far beyond what the loop reaches, so the bar's value
    // can be compared with the number of steps.
    progress.StartFile(1 << 30);
    // Cleared after StartFile, because starting a file runs events itself and would add to the
    // counts.
    passes = paints = 0;
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    while (clock.elapsed() < 6 * TCopyProgressFrm::EventGapMs) {
        progress.StepFile();
        ++steps;
    }
    // One pass per gap, plus one that may come right at the start: 6 full gaps allow 7.
    const qint64 allowed = clock.elapsed() / TCopyProgressFrm::EventGapMs + 1;
    EXPECT_EQ(progress.pbFile->value(), steps) << "the value is always current";
    EXPECT_GE(passes, 2) << "events still run while a file copies";
    EXPECT_LE(passes, allowed) << steps << " steps";
    EXPECT_LE(paints, allowed) << steps << " steps";

    // The click waits in the event queue, so it can arrive only when StepFile runs events. The
    // loop below gives up after 10 seconds if that never happens.
    QTimer::singleShot(0, progress.Button1, [&] { progress.Button1->click(); });
    for (clock.restart(); !progress.Cancelled() && clock.elapsed() < 10000;)
        progress.StepFile();
    EXPECT_TRUE(progress.Cancelled());
}

// Small files copy faster than the window paints: each file's start and
// end still run events, so a Cancel is seen there, but the file name and the
// bars paint at most every EventGapMs, and catch up at the next paint.
TEST(CopyProgressFrm, FilesInQuickSuccessionPaintSeldomYetSeeCancel)
{
    TCopyProgressFrm progress(nullptr);
    progress.SetOverallMax(1 << 30);
    progress.show();
    // Done before the counters are installed, so the first paints after showing the window are not
    // counted.
    progress.StartFile(1);
    int passes = 0;
    QTimer pass;
    pass.setInterval(0);
    QObject::connect(&pass, &QTimer::timeout, [&] { ++passes; });
    pass.start();
    int paints[3] = {};
    QWidget *const watched[3] = {progress.Label2, progress.pbFile, progress.pbOverall};
    // The filters are registered by address, so each counter is held by pointer and stays where it
    // is when the vector grows.
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (int i = 0; i < 3; ++i) {
        counters.push_back(std::make_unique<PaintCounter>(&paints[i]));
        watched[i]->installEventFilter(counters.back().get());
    }

    QElapsedTimer clock;
    clock.start();
    int files = 0;
    while (clock.elapsed() < 6 * TCopyProgressFrm::EventGapMs) {
        progress.StepOverall();
        // The name changes on every round, so the label always has something new to paint and a
        // low count comes from the limit alone.
        progress.SetFileName("title " + std::to_string(++files) + ".ra");
        progress.StartFile(1);
        progress.StepFile();
    }
    const qint64 allowed = clock.elapsed() / TCopyProgressFrm::EventGapMs + 1;
    // Unlike the steps inside a long file, the start and end of a file run events without waiting
    // for the gap, so there is at least one pass per file.
    EXPECT_GE(passes, files) << "events run at every file";
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(paints[i], 2) << watched[i]->objectName().toStdString() << ": still painted during the copy";
        EXPECT_LE(paints[i], allowed) << watched[i]->objectName().toStdString() << " over " << files << " files";
    }
    EXPECT_EQ(progress.pbOverall->value(), files) << "the value is always current";

    // Between two paints the window keeps showing the name and both bars,
    // even when all of it is asked to paint again meanwhile.
    QTest::qWait(TCopyProgressFrm::EventGapMs + 10);
    // The gap has passed by now, so this call may paint, and a new gap begins. The repaint asked
    // for next and the StartFile after it then fall inside that gap, where painting is held back.
    progress.ProcessPendingEvents();
    progress.update();
    progress.StartFile(1);
    // The picture is taken from the screen. QWidget::grab() would make the widgets paint again and
    // so hide an area left blank.
    const QImage shown = progress.screen()->grabWindow(progress.winId()).toImage();
    for (QWidget *w : watched)
        EXPECT_GT(distinctColours(shown.copy(w->geometry())), 1u) << w->objectName().toStdString() << " shows nothing";

    QTimer::singleShot(0, progress.Button1, [&] { progress.Button1->click(); });
    // One call has to be enough here, with no loop as in the test for single steps.
    progress.StartFile(1);
    EXPECT_TRUE(progress.Cancelled()) << "seen at the next file's start";
}

TEST(CopyProgressFrm, BarsStopAtTheirMaximumAndCancelStays)
{
    TCopyProgressFrm progress(nullptr);
    EXPECT_EQ(progress.windowTitle(), "Copying files");
    EXPECT_TRUE(progress.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(progress.pbOverall->maximum(), 100);
    progress.show();
    progress.SetOverallMax(3);
    // Five steps against a maximum of 3: the two extra ones must leave the bar at 3.
    for (int i = 0; i < 5; ++i)
        progress.StepOverall();
    EXPECT_EQ(progress.pbOverall->value(), 3);
    progress.StartFile(2);
    for (int i = 0; i < 3; ++i)
        progress.StepFile();
    EXPECT_EQ(progress.pbFile->value(), 2);
    // The previous file left the bar full, so starting another has to set it back to 0.
    progress.StartFile(4);
    EXPECT_EQ(progress.pbFile->value(), 0);
    progress.SetFileName("song.ra");
    EXPECT_EQ(progress.Label2->text(), "song.ra");

    progress.SetAnimate(true);
    EXPECT_TRUE(progress.Animate1->isActive());
    progress.SetAnimate(false);
    EXPECT_EQ(progress.Animate1->frame(), TCopyAnimation::StopFrame);

    EXPECT_FALSE(progress.Cancelled());
    progress.close();
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(progress.Cancelled()) << "the close box only hides it";
    progress.show();
    progress.Button1->click();
    EXPECT_TRUE(progress.Cancelled());
    // Copying may go on for a step after the click, and that step must not clear the flag.
    progress.StepFile();
    EXPECT_TRUE(progress.Cancelled());
}

