// The player panel driven through the window: titles made by the real
// encoder, filed in a real catalogue, played by the real playback engine on
// the virtual sound card, its clock sped up.

#include "catalog/CDInfoManager.h"
#include "encoder/library/QuillonEnc.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/engines/playback/PlaybackEngine.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/encoder/EncodedTitle.h"
#include "tests/support/PlayerPageChecks.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Written as an escape, so the expected texts do not depend on how the compiler reads this file's
// encoding.
const QString kRegMark = QStringLiteral("\u00AE");

// What start() encodes and files. The audio is made `seconds` long as given, but the catalogue
// gets whole seconds, cut off: 0.5 is filed as 0 and 2.0 as 2.
struct Title {
    std::string author, title;
    double seconds;
};

// Members are destroyed in reverse order, so the window, declared after the environment, the
// folder and the presenter, never outlives what it works on.
class PlayerPanelTest : public ::testing::Test {
protected:
    IsolatedEnvironment env;
    TempDir program;
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<TPlatewiseFrm7> form;
    // `ids` and `files` run parallel to the titles given to start(): index 1 is the second title
    // in both. Tests compare the play order with `ids` and reach a title's file through `files`.
    std::vector<std::string> ids;
    std::vector<fs::path> files;

    // Runs before any window exists, so the audio setting and the codec files are in place both
    // for start() and for a test that constructs a window itself.
    void SetUp() override
    {
        setenv("TUNEMILL_AUDIO", "virtual:4", 1);
        fs::create_directories(env.systemFolder());
        for (const char *name : kRaCodecFiles)
            fs::copy_file(stagedProgramFolder() / "Jukecrate" / name, env.systemFolder() / name);
    }
    void TearDown() override
    {
        // The window is null when a test never got as far as making one. Closing can still raise a
        // box, such as the engine's shut-down error, so it happens while the presenter is there to
        // take it.
        if (form)
            form->close();
        form.reset();
        // The environment belongs to the whole process: a failure forced by one test would carry
        // over into the next. It goes after the window, so that it still holds while the window
        // closes.
        unsetenv("TUNEMILL_RA_FAIL");
    }

    // Files the titles (authors sort them into this order) and shows the
    // window on the player page.
    void start(const std::vector<Title> &titles)
    {
        const fs::path folder = program.path() / "RealAudio files";
        fs::create_directories(folder);
        TRAInfoManager store;
        store.SetIniFileName((folder / "TMXRAFDB.ini").string());
        for (const Title &t : titles) {
            // The number is taken before the push, so the file name carries the title's index:
            // t0.ra, t1.ra and so on.
            const fs::path ra = encodeTitle(folder / ("t" + std::to_string(files.size()) + ".ra"), t.seconds);
            files.push_back(ra);
            // The id is kept because the window names what it plays by that id, in PlayingTitleId.
            ids.push_back(store.AddTitle(t.author, t.title, "0:01", "16 Kbps Music", "(C)", ra.string(),
                                         int32_t(fs::file_size(ra)), int32_t(t.seconds)));
        }
        // The window is told nothing but the program folder, so the titles have to be on disk by
        // now.
        form = std::make_unique<TPlatewiseFrm7>(program.path().string() + "/");
        form->show();
        ASSERT_TRUE(processEventsUntil([&] { return form->isVisible(); }));
        // Tests address rows by their index in `titles`. That works while the authors are given in
        // sorted order.
        ASSERT_EQ(form->RADBLV->topLevelItemCount(), int(titles.size()));
        // Boxes raised while the window opened are dropped, so a test counts its own from zero.
        presenter.requests.clear();
    }

    // Qt ignores click() on a disabled button, so without the check a test would go on as if the
    // press had worked. The ASSERT leaves just this helper; the calling test continues with the
    // failure recorded.
    void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    }
    // Clears first, because setSelected() on its own can add to the rows already selected.
    void selectRow(int row)
    {
        form->RADBLV->clearSelection();
        form->RADBLV->topLevelItem(row)->setSelected(true);
    }
    // Both halves are needed. PlayingListId is "-2" when no list is being played and "-1" for the
    // catalogue, where it stays while the queue waits at a title that cannot be opened, so
    // RAPlaying alone could take a gap in the queue for its end.
    bool idle() const { return !RAPlaying && form->PlayingListId == QStringLiteral("-2"); }
    QString status() const { return form->StatusLabel->text(); }

    // Runs until `done`, noting every title started (by id) and the queue
    // label each one showed.
    struct Seen {
        std::vector<std::string> titles;
        std::vector<QString> labels;
    };
    // Polls the window's state rather than listening for starts: a title is noted when
    // PlayingTitleId differs from the last one noted, so it counts once however many turns it
    // lasts. The same title started twice in a row is one entry too.
    Seen runUntil(const std::function<bool()> &done, Seen seen = {})
    {
        // A run continued from an earlier Seen begins with that run's last title, so a title still
        // playing is not noted a second time.
        QString last = seen.titles.empty() ? QString() : QString::fromStdString(seen.titles.back());
        auto note = [&] {
            if (RAPlaying && form->PlayingTitleId != last) {
                last = form->PlayingTitleId;
                seen.titles.push_back(last.toStdString());
                seen.labels.push_back(form->PlayListLabel->text());
            }
        };
        // Catches a title that is already playing before any event is processed, since a short one
        // could end within the first turn.
        note();
        EXPECT_TRUE(processEventsUntil([&] {
            // Noting comes before the exit test, so a title started in the very turn that
            // satisfies `done` is still recorded. A timeout fails the test but returns what was
            // seen, which shows how far the queue got.
            note();
            return done();
        }, 60000));
        return seen;
    }

    std::vector<QString> messages() const
    {
        return presenter.texts();
    }
    // Asks the engine itself, not the label or the slider. Positions are in tenths of a second:
    // the seek test below moves to 40 and reads 0:04.0. A title must be open, or the status call
    // fails.
    int32_t enginePosition() const
    {
        int32_t position = -1, length = -1;
        EXPECT_EQ(RaGetStatus(RAHandle, &position, &length), 0);
        return position;
    }
};

} // namespace

TEST_F(PlayerPanelTest, OneTitlePlaysToItsEndWhileItsTextsMoveAndThePanelResets)
{
    // A single and a doubled ampersand, because '&' can be taken for a shortcut mark in a
    // control's text. Both have to come out unchanged.
    start({{"Ann & Andy", "Song && Dance", 2.0}});
    selectRow(0);
    click(form->sbtnOnePlay);
    EXPECT_TRUE(RAPlaying);
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Single"));
    EXPECT_EQ(form->AuthorLabel->text(), QStringLiteral("Ann & Andy")) << "plain text: shown as typed";
    EXPECT_EQ(form->TitleLabel->text(), QStringLiteral("Song && Dance"));
    EXPECT_EQ(vcl::hintOf(form->TitleLabel), QStringLiteral("Title = 'Song && Dance'"));
    EXPECT_EQ(form->StreamModeLabel->text(), QStringLiteral("RealAudio") + kRegMark + QStringLiteral(" 16 Kbps Music"));
    EXPECT_EQ(vcl::hintOf(form->sbtnOnePlay), QStringLiteral("Pause|Pause play"));
    EXPECT_TRUE(form->sbtnStop->isEnabled());
    EXPECT_FALSE(form->sbtnPlayMany->isEnabled());
    EXPECT_FALSE(form->sbtnPlayRandom->isEnabled());

    // Sets keep distinct values, so their sizes tell how many different texts and slider places
    // were seen, not how often the loop looked.
    std::set<QString> times;
    std::set<int> positions;
    bool sawPlaying = false;
    ASSERT_TRUE(processEventsUntil([&] {
        // Sampled during play alone: at the end the panel shows "0:00 / 0:00", which would fail
        // the length check below.
        if (RAPlaying) {
            times.insert(form->PosLenLabel->text());
            positions.insert(static_cast<QSlider *>(form->PositionSlider)->value());
            sawPlaying = sawPlaying || status() == QStringLiteral("Playing");
        }
        return !RAPlaying;
    }, 60000));
    EXPECT_TRUE(sawPlaying);
    EXPECT_GE(times.size(), 3u) << "the time text moves";
    EXPECT_GE(positions.size(), 3u) << "the slider moves";
    // Every position shown comes with the length, however late a busy
    // machine lets this loop look first; only the panel's resting text
    // stands before the first one.
    for (const QString &time : times) {
        if (time != QStringLiteral("0:00.0 / 0:00.0")) {
            EXPECT_TRUE(time.endsWith(QStringLiteral(" / 0:02.0"))) << time.toStdString();
        }
    }

    // The reset text has no tenths, unlike the texts shown during play.
    EXPECT_EQ(form->PosLenLabel->text(), QStringLiteral("0:00 / 0:00"));
    EXPECT_EQ(status(), QStringLiteral("Idle"));
    EXPECT_EQ(form->AuthorLabel->text(), QStringLiteral("Author"));
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Playlist"));
    EXPECT_EQ(vcl::hintOf(form->sbtnOnePlay), QStringLiteral("Play single|Play single title"));
    // The reverse of the state right after the click: Stop goes off and the two queue buttons come
    // back on.
    EXPECT_FALSE(form->sbtnStop->isEnabled());
    EXPECT_FALSE(form->PositionSlider->isEnabled());
    EXPECT_TRUE(form->sbtnPlayMany->isEnabled());
    EXPECT_TRUE(form->sbtnPlayRandom->isEnabled());
    EXPECT_TRUE(messages().empty());
}

TEST_F(PlayerPanelTest, TheCatalogueInOrderAndAtRandomPlaysEachTitleOnce)
{
    start({{"A", "first", 0.5}, {"B", "second", 0.4}, {"C", "third", 0.6}});
    // In order.
    click(form->sbtnPlayMany);
    EXPECT_FALSE(form->RADBLV->isEnabled()) << "the playing catalogue is locked";
    Seen seen = runUntil([&] { return idle(); });
    // The authors A, B, C keep the rows in filing order, so the play order can be compared with
    // `ids` directly.
    EXPECT_EQ(seen.titles, ids);
    EXPECT_EQ(seen.labels, (std::vector<QString>{QStringLiteral("Database  (1 of 3)"),
                                                 QStringLiteral("Database  (2 of 3)"),
                                                 QStringLiteral("Database  (3 of 3)")}));
    EXPECT_TRUE(form->RADBLV->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Idle"));
    EXPECT_TRUE(form->PlayQueue.isEmpty());

    // At random: each title once, counted behind "Random: ".
    click(form->sbtnPlayRandom);
    seen = runUntil([&] { return idle(); });
    // The order itself cannot be predicted, so the ids played are sorted and compared as a whole;
    // a skipped title would leave the list short. This relies on the three filed ids already being
    // in ascending text order.
    std::vector<std::string> sorted = seen.titles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, ids);
    EXPECT_EQ(seen.labels, (std::vector<QString>{QStringLiteral("Database  (Random: 1 of 3)"),
                                                 QStringLiteral("Database  (Random: 2 of 3)"),
                                                 QStringLiteral("Database  (Random: 3 of 3)")}));
    EXPECT_FALSE(form->PlayRandom) << "the next start is in order again";
    EXPECT_TRUE(messages().empty());
}

TEST_F(PlayerPanelTest, PauseAndResumeFollowThePlayNotTheSelectionAndASeekResumes)
{
    start({{"A", "long", 6.0}});
    selectRow(0);
    click(form->sbtnOnePlay);
    // The status text can come later than the click, so the test waits for it before it pauses.
    ASSERT_TRUE(processEventsUntil([&] { return status() == QStringLiteral("Playing"); }));
    // The list's selection goes; the play button still pauses what plays.
    form->RADBLV->clearSelection();
    click(form->sbtnOnePlay);
    EXPECT_TRUE(RAPaused);
    EXPECT_EQ(status(), QStringLiteral("Paused"));
    EXPECT_EQ(vcl::hintOf(form->sbtnOnePlay), QStringLiteral("Resume|Resume play"));
    // The position is taken right after the pause and compared once the poll has run three times,
    // which gives a play that had not really stopped the chance to move on.
    const int32_t held = enginePosition();
    int polls = 0;
    // Wraps the poll's handler: `poll` copies the old one before the assignment replaces it, so a
    // tick is counted and then handled as usual. `polls` is held by reference, so the play has to
    // be over before the test body returns.
    form->RACTimer.onTimer = [&, poll = form->RACTimer.onTimer] { ++polls; poll(); };
    ASSERT_TRUE(processEventsUntil([&] { return polls >= 3; }));
    EXPECT_EQ(enginePosition(), held) << "paused play stays where it is";
    EXPECT_EQ(status(), QStringLiteral("Paused")) << "the poll leaves the pause shown";

    // Seeking while paused resumes from the new place.
    auto *slider = static_cast<QSlider *>(form->PositionSlider);
    // setSliderDown() sends the slider's pressed and released signals, so the seek takes the same
    // path as a drag with the mouse. Place 40 on the six-second title is 0:04.0.
    slider->setSliderDown(true);
    EXPECT_TRUE(form->PositionDragging);
    slider->setSliderPosition(40);
    EXPECT_EQ(form->PosLenLabel->text(), QStringLiteral("0:04.0 / 0:06.0"));
    slider->setSliderDown(false);
    EXPECT_FALSE(form->PositionDragging);
    EXPECT_FALSE(RAPaused);
    EXPECT_EQ(status(), QStringLiteral("Playing"));
    EXPECT_EQ(vcl::hintOf(form->sbtnOnePlay), QStringLiteral("Pause|Pause play"));
    // At least 40 rather than exactly 40, since play has resumed and may already have moved on.
    EXPECT_GE(enginePosition(), 40);
    ASSERT_TRUE(processEventsUntil([&] { return enginePosition() > 40; })) << "it plays on";

    // Pause again and resume with the button.
    click(form->sbtnOnePlay);
    EXPECT_TRUE(RAPaused);
    click(form->sbtnOnePlay);
    EXPECT_FALSE(RAPaused);
    EXPECT_EQ(status(), QStringLiteral("Playing"));
    // Lets the title run out, so the counting wrapper is not left on a running play.
    ASSERT_TRUE(processEventsUntil([&] { return !RAPlaying; }, 60000));
}

TEST_F(PlayerPanelTest, PreviousAndNextAtBothEndsAndStop)
{
    // Four seconds each, so that the queue moves by the clicks: a title running out between two of
    // them would shift the expected index by one.
    start({{"A", "one", 4.0}, {"B", "two", 4.0}, {"C", "three", 4.0}});
    click(form->sbtnPlayMany);
    EXPECT_EQ(form->PlayingTitleId.toStdString(), ids[0]);
    click(form->sbtnPrevious);
    EXPECT_EQ(form->PlayingTitleId.toStdString(), ids[0]) << "previous on the first plays it again";
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Database  (1 of 3)"));
    // Two presses take the queue from the first title to the third, without waiting for the second
    // to be heard.
    click(form->sbtnNext);
    click(form->sbtnNext);
    EXPECT_EQ(form->PlayingTitleId.toStdString(), ids[2]);
    EXPECT_EQ(form->RADBLV->topLevelItem(2)->isSelected(), true) << "the playing row is selected";
    click(form->sbtnPrevious);
    EXPECT_EQ(form->PlayingTitleId.toStdString(), ids[1]);
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Database  (2 of 3)"));
    ASSERT_TRUE(processEventsUntil([&] { return status() == QStringLiteral("Playing"); }));
    // The queue stands at the second title: the first press goes to the third and the second press
    // runs past the end.
    click(form->sbtnNext);
    click(form->sbtnNext);
    EXPECT_TRUE(idle()) << "next on the last ends the queue";
    EXPECT_FALSE(form->sbtnNext->isEnabled());
    EXPECT_FALSE(form->sbtnPrevious->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Idle"));

    // Stop in the middle of a queue.
    click(form->sbtnPlayMany);
    // Stop is pressed with one title behind and one ahead, so a queue that was merely paused or
    // moved on would still hold entries.
    click(form->sbtnNext);
    ASSERT_TRUE(processEventsUntil([&] { return status() == QStringLiteral("Playing"); }));
    click(form->sbtnStop);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(form->PlayQueue.isEmpty());
    EXPECT_FALSE(form->RACTimer.enabled());
    EXPECT_EQ(static_cast<QSlider *>(form->PositionSlider)->value(), 0);
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Playlist"));
    EXPECT_TRUE(form->RADBLV->isEnabled());
    // Asks for the status directly, because enginePosition() expects the call to succeed, and here
    // it has to fail.
    int32_t position = 0, length = 0;
    EXPECT_NE(RaGetStatus(RAHandle, &position, &length), 0) << "the title is closed";
    EXPECT_TRUE(messages().empty());
}

TEST_F(PlayerPanelTest, ALookAtTheListLeavesThePlayingQueueAlone)
{
    // Sorting by title reverses the rows; a command that builds a queue only
    // to read it (as the export does) must not change what plays next.
    start({{"A", "d", 4.0}, {"B", "c", 4.0}, {"C", "b", 4.0}, {"D", "a", 4.0}});
    click(form->sbtnPlayMany);
    // Column 1 is the title. The titles d, c, b, a turn the rows round, so the list now starts
    // with ids[3] while the queue still runs from ids[0] to ids[3].
    form->SortCatalogue(1);
    QString name;
    QStringList looked;
    // The result goes into the caller's own `name` and `looked`. The loop below then proves that
    // the window's queue was left as it was.
    form->BuildPlayQueue(name, looked);
    EXPECT_EQ(looked.first().toStdString(), ids[3]);
    // Starts at 1, as ids[0] is already playing.
    for (size_t next = 1; next < ids.size(); ++next) {
        click(form->sbtnNext);
        EXPECT_EQ(form->PlayingTitleId.toStdString(), ids[next]);
    }
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Database  (4 of 4)"));
    click(form->sbtnStop);
}

TEST_F(PlayerPanelTest, AVanishedTitleIsReportedAndTheQueueWaitsAtIt)
{
    start({{"A", "one", 0.4}, {"B", "gone", 0.4}, {"C", "three", 0.4}});
    // Removed after the window has listed it, so the row and the queue entry exist and the failure
    // comes at the moment of opening.
    fs::remove(files[1]);
    click(form->sbtnPlayMany);
    // Runs through the first title and stops at the first box, which the second title raises.
    Seen seen = runUntil([&] { return !presenter.requests.empty(); });
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], QStringLiteral("Unable to open ") + QString::fromStdString(files[1].string()) +
                                 QStringLiteral(":\r\n\r\n") + QString::fromUtf8(RaGetErrorText(RA_E_NOFILE)));
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);
    EXPECT_EQ(presenter.requests[0].buttons, std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::Cancel});
    // The queue waits at the vanished title with Next, Previous and Stop.
    int polls = 0;
    // Gives the poll three more turns, or fewer if the timer is switched off, since a report
    // repeated by the poll would need those ticks to show. Either outcome will do, so the result
    // of the wait is dropped.
    form->RACTimer.onTimer = [&, poll = form->RACTimer.onTimer] { ++polls; poll(); };
    (void)processEventsUntil([&] { return polls >= 3 || !form->RACTimer.enabled(); }, 2000);
    EXPECT_EQ(form->PlayListLabel->text(), QStringLiteral("Database  (2 of 3)"));
    EXPECT_EQ(form->PlayingListId, QStringLiteral("-1"));
    EXPECT_TRUE(form->sbtnNext->isEnabled());
    EXPECT_TRUE(form->sbtnPrevious->isEnabled());
    EXPECT_TRUE(form->sbtnStop->isEnabled());
    EXPECT_EQ(messages().size(), 1u) << "reported once";
    click(form->sbtnNext);
    // Carries on from the first run's record. The vanished title never counted as playing, so the
    // record goes from ids[0] straight to ids[2].
    seen = runUntil([&] { return idle(); }, seen);
    EXPECT_EQ(seen.titles, (std::vector<std::string>{ids[0], ids[2]}));
}

TEST_F(PlayerPanelTest, EngineFailuresAreReportedWithTheEnginesTexts)
{
    const QString ra = QStringLiteral("RealAudio") + kRegMark;
    const QString handleError = QString::fromUtf8(RaGetErrorText(RA_E_HANDLE));
    // `fail` names an engine function and the error code it is to return; `atStart` lists the
    // boxes this must raise, in order, with the text the engine gives for that code.
    struct Case {
        const char *fail;
        std::vector<QString> atStart;
    } cases[] = {
        // A failed set-up leaves no handle, so every later call fails too.
        {"RaSetup=3", {ra + " setup error:\r\n\r\n" + QString::fromUtf8(RaGetErrorText(3)),
                       ra + " RegisterNotify error:\r\n\r\n" + handleError, ra + " RNC error:\r\n\r\n" + handleError,
                       ra + " SCL error:\r\n\r\n" + handleError, ra + " SetCL error:\r\n\r\n" + handleError}},
        {"RaSetClientLocale=7", {ra + " SCL error:\r\n\r\n" + QString::fromUtf8(RaGetErrorText(7))}},
    };
    for (const Case &c : cases) {
        setenv("TUNEMILL_RA_FAIL", c.fail, 1);
        // A presenter for each case, so its boxes do not mix with those of the case before. The
        // inner scope ends the window first.
        vcl::ScriptedMessagePresenter boxes;
        {
            // Built here and not by start(), which clears the boxes noted while the window opens;
            // these are the ones wanted.
            TPlatewiseFrm7 window(program.path().string() + "/");
            std::vector<QString> engine;
            // Keeps the boxes that begin with the engine's name, so one raised by another part of
            // the start does not upset the comparison.
            for (const auto &r : boxes.requests)
                if (r.text.startsWith(ra))
                    engine.push_back(r.text);
            EXPECT_EQ(engine, c.atStart) << c.fail;
            window.close();
        }
    }
    unsetenv("TUNEMILL_RA_FAIL");

    // A start that fails shows "Error" and the engine's text; shut-down's
    // error is shown at close.
    start({{"A", "one", 1.0}});
    // Set once the window is up, so its start-up calls succeed: the next play fails with code 7
    // and the shut-down with code 8. A comma separates the two.
    setenv("TUNEMILL_RA_FAIL", "RaBegin=7,RaShutdown=8", 1);
    selectRow(0);
    click(form->sbtnOnePlay);
    EXPECT_EQ(status(), QStringLiteral("Error"));
    EXPECT_FALSE(RAPlaying);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], QStringLiteral("Unable to play ") + QString::fromStdString(files[0].string()) +
                                 QStringLiteral(":\r\n\r\n") + QString::fromUtf8(RaGetErrorText(7)));
    // Closed here rather than left to TearDown(), so that the box it raises can still be checked.
    form->close();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1], QStringLiteral("Error shutting down RA client\r\n\r\n") +
                                 QString::fromUtf8(RaGetErrorText(8)));
}

TEST_F(PlayerPanelTest, AnErrorNotificationShowsItsTextCutToTheRecordAndStopsPlay)
{
    start({{"A", "one", 6.0}});
    selectRow(0);
    click(form->sbtnOnePlay);
    ASSERT_TRUE(RAPlaying);

    // Another kind changes nothing.
    auto *other = new RaNotifyRecord{};
    other->kind = RA_NOTIFY_PLAYING;
    RANotifyCallback(other);
    delete other;
    // Two turns of the event loop give a delayed reaction time to arrive before the test claims
    // that nothing changed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(RAPlaying);
    EXPECT_TRUE(messages().empty());

    // The record is copied at once: it may go as soon as the call returns.
    auto *error = new RaNotifyRecord{};
    error->kind = RA_NOTIFY_ERROR;
    // The length claims 5000 and the fill below leaves no terminator in the text, yet the box must
    // show 129 characters: neither value may decide how far the copy reads.
    error->length = 5000;
    std::memset(error->text, 'x', sizeof error->text);
    RANotifyCallback(error);
    delete error;
    // The box may come after the callback has returned, so the test waits for it.
    ASSERT_TRUE(processEventsUntil([&] { return !presenter.requests.empty(); }));
    EXPECT_EQ(messages()[0],
              QStringLiteral("RealAudio") + kRegMark + QStringLiteral(" playback error:\r\n\r\n") +
                  QString(129, QLatin1Char('x')));
    EXPECT_EQ(presenter.requests[0].helpContext, 13);
    EXPECT_TRUE(idle());
    EXPECT_EQ(status(), QStringLiteral("Idle"));
}

TEST_F(PlayerPanelTest, ShrinkingAndExpandingTwiceGivesBackTheSize)
{
    start({});
    form->resize(700, 500);
    // A resize can take effect later, and the size is compared exactly at the end, so the test
    // waits until it holds.
    ASSERT_TRUE(processEventsUntil([&] { return form->size() == QSize(700, 500); }));
    const QSize before = form->size();
    // The second round shows whether the first one left the remembered size intact: a few pixels
    // lost on expanding would come out here.
    for (int round = 0; round < 2; ++round) {
        form->ShrinkFrm->setFocus();
        static_cast<QAbstractButton *>(form->ShrinkFrm)->click();
        EXPECT_TRUE(form->Shrunk);
        EXPECT_TRUE(form->StatusBar1->isHidden());
        EXPECT_EQ(vcl::hintOf(form->ShrinkFrm), QStringLiteral("Expand window|Expand window"));
        EXPECT_LT(form->height(), before.height());
        static_cast<QAbstractButton *>(form->ShrinkFrm)->click();
        EXPECT_FALSE(form->Shrunk);
        EXPECT_FALSE(form->StatusBar1->isHidden());
        EXPECT_EQ(form->size(), before);
    }
}

TEST_F(PlayerPanelTest, TheShrunkWindowShowsThePanelWholeAndNothingOfTheList)
{
    // A title keeps the empty catalogue's welcome from switching pages.
    start({{"A", "one", 1.0}});
    // The button in the meters' corner takes a press on every point.
    EXPECT_EQ(pointsCovered(form->ShrinkFrm), 0);
    static_cast<QAbstractButton *>(form->ShrinkFrm)->click();
    ASSERT_TRUE(form->Shrunk);
    EXPECT_EQ(labelsCut(form->Panel6), QStringList());
    // The panel's lower edge in window coordinates, to be compared with the window's height.
    const int panelBottom = form->Panel5->mapTo(form.get(), QPoint(0, form->Panel5->height())).y();
    EXPECT_LE(panelBottom, form->height());
    EXPECT_FALSE(form->RADBLV->isVisible());
    EXPECT_FALSE(form->TreeView2->isVisible());
    // Under the panel only the page's margin and frame.
    EXPECT_LE(form->height() - panelBottom, 10);
    // The button has to be free in both layouts, as it is also the way back to the full window.
    EXPECT_EQ(pointsCovered(form->ShrinkFrm), 0);

    static_cast<QAbstractButton *>(form->ShrinkFrm)->click();
    EXPECT_TRUE(form->RADBLV->isVisible());
    EXPECT_TRUE(form->TreeView2->isVisible());
}

TEST_F(PlayerPanelTest, AScreenReaderNamesEveryControlAndPlaysAndStopsThroughThem)
{
    start({{"A", "one", 4.0}});
    // Object names paired with the names a screen reader gets. They are those of an idle window,
    // before play changes any of them.
    const std::vector<std::pair<QString, QString>> names = {
        {"sbtnOnePlay", "Play single title"}, {"sbtnStop", "Stop"}, {"sbtnPlayMany", "Play playlist in order"},
        {"sbtnPlayRandom", "Play random"}, {"sbtnPrevious", "Previous"}, {"sbtnNext", "Next"},
        {"ShrinkFrm", "Shrink window"}, {"PositionSlider", "Position"}, {"mmsVolume", "Volume"},
        {"mmsBass", "Bass"}, {"mmsTreble", "Treble"}};
    expectControlsNamed(form->TabSheet2, names);

    // Play, pause and stop by the names; the play button's name follows
    // what it does next.
    selectRow(0);
    // Finds the button by its accessible name, so a wrong name fails the press as well as the
    // comparison.
    ASSERT_TRUE(pressByName(form->TabSheet2, QStringLiteral("Play single title")));
    EXPECT_TRUE(RAPlaying);
    EXPECT_TRUE(pressByName(form->TabSheet2, QStringLiteral("Pause")));
    EXPECT_TRUE(RAPaused);
    EXPECT_EQ(form->sbtnOnePlay->accessibleName(), QStringLiteral("Resume"));
    EXPECT_TRUE(pressByName(form->TabSheet2, QStringLiteral("Stop")));
    EXPECT_TRUE(idle());
    // After a play the name is "Play single", the part of the button's hint before the bar, while
    // the untouched button was called "Play single title".
    EXPECT_EQ(form->sbtnOnePlay->accessibleName(), QStringLiteral("Play single"));
    EXPECT_TRUE(pressByName(form->TabSheet2, QStringLiteral("Shrink window")));
    EXPECT_TRUE(form->Shrunk);
    EXPECT_EQ(form->ShrinkFrm->accessibleName(), QStringLiteral("Expand window"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(PlayerPanelTest, MetersShowWhatPlaysAndTheSlidersSetTheMixer)
{
    start({{"A", "one", 4.0}});
    selectRow(0);
    click(form->sbtnOnePlay);
    auto *left = static_cast<QProgressBar *>(form->LeftLevel);
    auto *right = static_cast<QProgressBar *>(form->RightLevel);
    // Both meters must rise in the same turn, which shows that the two channels are measured.
    ASSERT_TRUE(processEventsUntil([&] { return left->value() > 0 && right->value() > 0; }));

    // "O&ff" silences the meters; "O&n" brings them back.
    form->VisENoClick();
    EXPECT_FALSE(form->Settings.VisualEffects);
    EXPECT_EQ(left->value(), 0);
    EXPECT_FALSE(form->tmrMeters.enabled());
    // Calls the menu's opening handler directly, which brings the two check marks in line with the
    // setting.
    form->VisEPopupPopup();
    EXPECT_TRUE(form->VisENo->isChecked());
    EXPECT_FALSE(form->VisEYes->isChecked());
    form->VisEYesClick();
    EXPECT_TRUE(form->Settings.VisualEffects);
    EXPECT_TRUE(form->tmrMeters.enabled());

    // The volume slider is the mixer's wave volume, 0 to 32 on 0 to 0xFFFF.
    ASSERT_TRUE(form->mmsVolume->isEnabled());
    static_cast<QSlider *>(form->mmsVolume)->setValue(16);
    // A mixer object of the test's own reads the value back, so it comes from the mixer and not
    // from the window.
    auto mixer = platform::mixer::Mixer::create();
    int volume = -1;
    ASSERT_EQ(mixer->value(platform::mixer::Line::Wave, platform::mixer::Control::Volume, volume),
              platform::mixer::MixerResult::Ok);
    // Place 16 of 32 is half the range, about 0x7FFF. The tolerance of 0x800, or 2048, is one
    // slider step, as 65535 / 32 is just under 2048.
    EXPECT_NEAR(volume, 0x7FFF, 0x800);
    static_cast<QSlider *>(form->mmsVolume)->setValue(32);
    ASSERT_EQ(mixer->value(platform::mixer::Line::Wave, platform::mixer::Control::Volume, volume),
              platform::mixer::MixerResult::Ok);
    // The top place has to give the full volume exactly, with no tolerance for rounding.
    EXPECT_EQ(volume, 0xFFFF);
    click(form->sbtnStop);
}
