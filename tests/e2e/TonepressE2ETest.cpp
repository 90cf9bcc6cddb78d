// The real Tonepress.exe, started from a temporary program folder, talking
// to a stand-in for Tunemill's window over the message layer.

#include "encoder/protocol/FlavorTransfer.h"
#include "encoder/protocol/JobFile.h"
#include "encoder/protocol/MessageNames.h"
#include "platform/base/Environment.h"
#include "tests/e2e/TunemillWindowDouble.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testsupport;
using namespace encoder;

namespace {

class TonepressE2ETest : public ::testing::Test {
protected:
    IsolatedEnvironment env;
    TempDir dir;
    fs::path program = dir / "Tunemill";
    int argc = 1;
    char arg0[16] = "e2e";
    char *argv[2] = {arg0, nullptr};
    QCoreApplication app{argc, argv};
    QProcess tonepress;

    void SetUp() override { copyProgramFolder(program); }
    void TearDown() override
    {
        if (tonepress.state() != QProcess::NotRunning) {
            tonepress.kill();
            tonepress.waitForFinished(5000);
        }
    }

    void startTonepress()
    {
        tonepress.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tonepress.start(QString::fromStdString((program / "Tonepress.exe").string()), {});
        ASSERT_TRUE(tonepress.waitForStarted(10000));
    }

    // Runs the event loop until `done` holds or `ms` pass.
    bool waitFor(const std::function<bool()> &done, int ms = 60000) { return testsupport::processEventsUntil(done, ms); }

    bool tonepressEnded(int ms)
    {
        return waitFor([&] { return tonepress.state() == QProcess::NotRunning; }, ms);
    }

    static int defaultFlavor(const std::vector<std::string> &names)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].find("Dual ISDN") != std::string::npos && names[i].find("Stereo") != std::string::npos)
                return int(i);
        return -1;
    }

    EncodeJob jobFor(const fs::path &wav, const fs::path &ra, int flavor)
    {
        EncodeJob job;
        job.flavorIndex = flavor;
        job.title = "Track 1";
        job.author = "The Artist";
        job.copyright = "(C) 1999 Tunemill";
        job.wavPath = wav.string();
        job.raPath = ra.string();
        return job;
    }

    void sendJob(TunemillWindowDouble &tunemill, const EncodeJob &job)
    {
        ASSERT_TRUE(writeJobFile(program, job));
        tunemill.sendToTonepress(kMsgDoEncode, 1, 1);
    }
};

TEST_F(TonepressE2ETest, FlavorsArriveInChunksAndAJobEncodesToOggOpusWithProgressAndDone)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    const auto &flavors = *tunemill.flavors;
    ASSERT_GE(flavors.size(), 4u);
    ASSERT_GE(tunemill.flavorChunks.size(), 2u) << "the list is longer than 200 characters";
    for (size_t i = 0; i + 1 < tunemill.flavorChunks.size(); ++i)
        EXPECT_EQ(tunemill.flavorChunks[i].size(), 200u);
    const int flavor = defaultFlavor(flavors);
    ASSERT_GE(flavor, 0);

    WavSpec spec;
    spec.seconds = 3.0;
    spec.fmtSize = 18;
    writeWav(dir / "track.wav", spec);
    sendJob(tunemill, jobFor(dir / "track.wav", dir / "Artist_Track 1.ra", flavor));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));

    EXPECT_EQ(tunemill.raxErr, 0);
    ASSERT_FALSE(tunemill.progress.empty());
    EXPECT_TRUE(std::is_sorted(tunemill.progress.begin(), tunemill.progress.end()));
    EXPECT_EQ(std::adjacent_find(tunemill.progress.begin(), tunemill.progress.end()), tunemill.progress.end())
        << "each value is sent once";
    EXPECT_EQ(tunemill.progress.back(), 500);
    EXPECT_FALSE(findJobFile(program)) << "the job file is gone";

    OggOpusInfo info = readOggOpus(dir / "Artist_Track 1.ra");
    ASSERT_TRUE(info.opened);
    EXPECT_TRUE(info.decodedToEnd);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(info.seconds(), 3.0, kOpusFrameSeconds);
    EXPECT_EQ(info.tags["TITLE"], "Track 1");
    EXPECT_EQ(info.tags["ARTIST"], "The Artist");
    EXPECT_EQ(info.tags["COPYRIGHT"], "(C) 1999 Tunemill");
    if (haveProgram("opusinfo")) {
        std::string out;
        EXPECT_EQ(runCommand("opusinfo '" + (dir / "Artist_Track 1.ra").string() + "' 2>&1", &out), 0) << out;
        EXPECT_NE(out.find("Playback length: 0m:03.0"), std::string::npos) << out;
    }

    tunemill.sendToTonepress(kMsgClose, 0, 0);
    EXPECT_TRUE(tonepressEnded(3000)) << "ends half a second after TonepressClose";
    EXPECT_EQ(tonepress.exitCode(), 0);
}

TEST_F(TonepressE2ETest, FlavorListWaitsForTunemillsWindow)
{
    startTonepress();
    // Tunemill's window comes after Tonepress has made its window and
    // found no one to send the list to.
    ASSERT_TRUE(waitFor([] { return bool(winmsg::findWindow(kTonepressWindowClass)); }));
    waitFor([] { return false; }, 300);
    TunemillWindowDouble tunemill;
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }, 4000));
    EXPECT_GE(tunemill.flavors->size(), 4u);
    waitFor([] { return false; }, 500);
    EXPECT_EQ(tunemill.flavorLists, 1) << "the list arrives once";
}

TEST_F(TonepressE2ETest, CancelWhileProgressFlowsEndsWithDoneAndAPlayableFile)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    writeWav(dir / "long.wav", lasting(60));
    // Cancel from inside the handler of a progress message, while Tonepress
    // waits for that send to return: the two sends cross.
    tunemill.onProgress = [&](int value) {
        if (value >= 10)
            tunemill.sendToTonepress(kMsgCancel, 0, 0);
    };
    sendJob(tunemill, jobFor(dir / "long.wav", dir / "long.ra", defaultFlavor(*tunemill.flavors)));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));
    EXPECT_LT(tunemill.progress.back(), 500);
    OggOpusInfo info = readOggOpus(dir / "long.ra");
    ASSERT_TRUE(info.opened);
    EXPECT_TRUE(info.decodedToEnd);
    EXPECT_LT(info.seconds(), 59.0);

    // The cancel does not stick: the next job runs to its end.
    tunemill.onProgress = nullptr;
    tunemill.progress.clear();
    writeWav(dir / "short.wav", lasting(1));
    sendJob(tunemill, jobFor(dir / "short.wav", dir / "short.ra", 0));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 2; }));
    EXPECT_EQ(tunemill.progress.back(), 500);
}

TEST_F(TonepressE2ETest, CancelBeforeTheEncodeStartsIsNotLost)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    writeWav(dir / "track.wav", lasting(5));
    sendJob(tunemill, jobFor(dir / "track.wav", dir / "track.ra", 0));
    tunemill.sendToTonepress(kMsgCancel, 0, 0);  // within the 250 ms before the job is read
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));
    EXPECT_TRUE(tunemill.progress.empty());
    EXPECT_FALSE(fs::exists(dir / "track.ra"));
    EXPECT_FALSE(findJobFile(program));
}

TEST_F(TonepressE2ETest, ASecondJobDuringAnEncodeWaitsForItsTurn)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    writeWav(dir / "a.wav", lasting(8));
    writeWav(dir / "b.wav", lasting(2));
    bool sent = false;
    tunemill.onProgress = [&](int) {
        if (sent)
            return;
        sent = true;
        sendJob(tunemill, jobFor(dir / "b.wav", dir / "b.ra", 0));
    };
    sendJob(tunemill, jobFor(dir / "a.wav", dir / "a.ra", 0));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 2; }));
    waitFor([] { return false; }, 500);
    EXPECT_EQ(tunemill.done, 2);
    EXPECT_EQ(tunemill.raxErr, 0);
    EXPECT_NEAR(readOggOpus(dir / "a.ra").seconds(), 8.0, kOpusFrameSeconds) << "not cut short by the second job";
    EXPECT_NEAR(readOggOpus(dir / "b.ra").seconds(), 2.0, kOpusFrameSeconds);
}

TEST_F(TonepressE2ETest, RefusedJobFilesAnswerRaxErrAndStay)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    struct Case {
        const char *what;
        const char *text;  // null: no job file
    } cases[] = {
        {"no job file", nullptr},
        {"seven lines", "0\r\nt\r\na\r\nc\r\n/w.wav\r\n/r.ra\r\n0\r\n"},
        {"line 1 no integer", "zero\r\nt\r\na\r\nc\r\n/w.wav\r\n/r.ra\r\n0\r\n0\r\n"},
    };
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(deleteJobFile(program));
        if (c.text)
            writeFile(program / "RAXDAT.txt", c.text);
        tunemill.sendToTonepress(kMsgDoEncode, 1, 1);
        ++expected;
        ASSERT_TRUE(waitFor([&] { return tunemill.raxErr == expected; }));
        if (c.text) {
            EXPECT_EQ(readFile(program / "RAXDAT.txt"), c.text);
        }
    }
    EXPECT_EQ(tunemill.done, 0);

    // A job whose WAV file is missing is accepted and ends with Done.
    sendJob(tunemill, jobFor(dir / "missing.wav", dir / "missing.ra", 0));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));
    EXPECT_FALSE(fs::exists(dir / "missing.ra"));
}

// A link put at a working title's name the moment it appears (Tunemill
// makes the file, then sends the job): Tonepress writes nothing through it,
// and encodes into the file Tunemill made once that is back.
TEST_F(TonepressE2ETest, ALinkAtAWorkingTitlesNameIsNeverWrittenThrough)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    writeWav(dir / "track.wav", lasting(1));
    const fs::path outside = dir / "outside.txt";
    writeFile(outside, "the user's");
    const fs::path title = dir / ("A_B.ra.tmw-" + std::to_string(::getpid()) + "-0123456789abcdef.unfinished");
    fs::create_symlink(outside, title);
    sendJob(tunemill, jobFor(dir / "track.wav", title, 0));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));
    EXPECT_EQ(readFile(outside), "the user's");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(title)));

    fs::remove(title);
    writeFile(title, "");
    sendJob(tunemill, jobFor(dir / "track.wav", title, 0));
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 2; }));
    EXPECT_TRUE(readOggOpus(title).decodedToEnd);
}

TEST_F(TonepressE2ETest, WithoutQuillonEncEveryJobIsRefused)
{
    fs::remove(program / "QuillonEnc.dll");
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([] { return bool(winmsg::findWindow(kTonepressWindowClass)); }));
    writeWav(dir / "track.wav", lasting(1));
    sendJob(tunemill, jobFor(dir / "track.wav", dir / "track.ra", 0));
    ASSERT_TRUE(waitFor([&] { return tunemill.raxErr == 1; }));
    EXPECT_EQ(tunemill.done, 0);
    EXPECT_FALSE(tunemill.flavors) << "no library, no list";
    EXPECT_TRUE(findJobFile(program));
}

TEST_F(TonepressE2ETest, AtomJobEncodesAndAnUnparsableOneIsDropped)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    writeWav(dir / "a.wav", lasting(1));
    auto sendAtomJob = [&](const std::string &text) {
        winmsg::Atom atom = winmsg::globalAddAtom(text);
        ASSERT_NE(atom, winmsg::kNoAtom) << text;
        (void)winmsg::sendMessage(winmsg::findWindow(kTonepressWindowClass), kAtomJobMessage, 0, atom);
    };
    // An empty WAV path field: dropped without any message.
    sendAtomJob("0\rT\rA\rC\r\r" + (dir / "bad.ra").string());
    waitFor([] { return false; }, 800);
    EXPECT_EQ(tunemill.done, 0);
    EXPECT_FALSE(fs::exists(dir / "bad.ra"));

    sendAtomJob("0\rAtom title\rAtom author\r(C)\r" + (dir / "a.wav").string() + "\r" + (dir / "a.ra").string());
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));
    OggOpusInfo info = readOggOpus(dir / "a.ra");
    EXPECT_TRUE(info.decodedToEnd);
    EXPECT_EQ(info.tags["TITLE"], "Atom title");

    // Without a readable atom there is no job: the one before is not run again.
    fs::remove(dir / "a.ra");
    (void)winmsg::sendMessage(winmsg::findWindow(kTonepressWindowClass), kAtomJobMessage, 0, 0);
    waitFor([] { return false; }, 800);
    EXPECT_EQ(tunemill.done, 1);
    EXPECT_FALSE(fs::exists(dir / "a.ra"));
}

TEST_F(TonepressE2ETest, CloseDuringAnEncodeStopsItThenEnds)
{
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    writeWav(dir / "long.wav", lasting(60));
    tunemill.onProgress = [&](int value) {
        if (value >= 5)
            tunemill.sendToTonepress(kMsgClose, 0, 0);
    };
    sendJob(tunemill, jobFor(dir / "long.wav", dir / "long.ra", 0));
    ASSERT_TRUE(tonepressEnded(30000));
    EXPECT_EQ(tonepress.exitCode(), 0);
    EXPECT_EQ(tunemill.done, 1);
    EXPECT_TRUE(readOggOpus(dir / "long.ra").decodedToEnd);
}

TEST_F(TonepressE2ETest, EndsWhenTunemillsWindowIsGone)
{
    startTonepress();
    // The check runs every 5 seconds; allow for a slow machine.
    EXPECT_TRUE(tonepressEnded(20000));
    EXPECT_EQ(tonepress.exitCode(), 0);
}

// Another Tunemill's window on the desktop is no reason to stay: once the
// program that started it has gone, Tonepress ends too.
TEST_F(TonepressE2ETest, EndsWhenTheProgramThatStartedItIsGoneThoughAnotherTunemillRuns)
{
    TunemillWindowDouble otherTunemill;
    const fs::path pidFile = dir / "tonepress.pid";
    QProcess starter;
    starter.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" & echo $! > \"$1\"; wait"),
                                              QString::fromStdString((program / "Tonepress.exe").string()),
                                              QString::fromStdString(pidFile.string())});
    ASSERT_TRUE(starter.waitForStarted(10000));
    ASSERT_TRUE(waitFor([&] { return otherTunemill.flavors.has_value(); })) << "Tonepress did not start";
    const pid_t pid = pid_t(std::stol(readFile(pidFile)));

    starter.kill();
    starter.waitForFinished(10000);
    // The check runs every 5 seconds; allow for a slow machine.
    const bool ended = waitFor([] { return !winmsg::findWindow(kTonepressWindowClass); }, 30000);
    if (!ended)
        ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "Tonepress outlived the program that started it";
}

// Session managers and containers run a subreaper: a program whose parent
// ends is handed to it rather than to process 1. Here the starter tells its
// id as Tunemill does and ends before Tonepress can look at its parent, so
// the parent Tonepress first sees is the subreaper; with another Tunemill's
// window on the desktop, only the id it was told makes it end.
TEST_F(TonepressE2ETest, EndsUnderASubreaperThoughItsStarterEndedBeforeItLooked)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L), 0);
    TunemillWindowDouble otherTunemill;
    const fs::path pidFile = dir / "tonepress.pid";
    QProcess starter;
    starter.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QStringLiteral("%1=$$ \"$0\" & echo $! > \"$1\"").arg(platform::env::kStarterVariable),
                   QString::fromStdString((program / "Tonepress.exe").string()),
                   QString::fromStdString(pidFile.string())});
    ASSERT_TRUE(starter.waitForFinished(10000));
    const pid_t pid = pid_t(std::stol(readFile(pidFile)));
    ASSERT_TRUE(waitFor([&] { return otherTunemill.flavors.has_value(); })) << "Tonepress did not start";

    // The check runs every 5 seconds; allow for a slow machine.
    const bool ended = waitFor([] { return !winmsg::findWindow(kTonepressWindowClass); }, 30000);
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid) << "the subreaper took Tonepress over";
    EXPECT_TRUE(ended) << "Tonepress outlived the program that started it";
}

} // namespace

TEST_F(TonepressE2ETest, AJobFileLeftByAKilledRunIsRemovedAtStartAndNeverEncoded)
{
    WavSpec spec;
    spec.seconds = 1.0;
    writeWav(dir / "old.wav", spec);
    ASSERT_TRUE(writeJobFile(program, jobFor(dir / "old.wav", dir / "old.ra", 0)));
    fs::copy_file(program / kJobFileName, program / "raxdat.TXT");
    TunemillWindowDouble tunemill;
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    EXPECT_FALSE(findJobFile(program)) << "a job file is left";
    // A request with no job of its own finds nothing to encode.
    tunemill.sendToTonepress(kMsgDoEncode, 1, 1);
    ASSERT_TRUE(waitFor([&] { return tunemill.raxErr == 1; }));
    EXPECT_EQ(tunemill.done, 0);
    EXPECT_FALSE(fs::exists(dir / "old.ra")) << "the old job was encoded";
}

// Started by a Tunemill with the pair's key, Tonepress bears the key as its
// window's name and takes its jobs from the pair's own job file in the
// desktop's folder: the shared job file in the program folder, which other
// desktops' programs may be using, is neither removed at its start nor read.
TEST_F(TonepressE2ETest, APairedTonepressTakesOnlyItsPairsJobFile)
{
    const std::string key = newPairingKey();
    const auto channel = pairedJobChannel(key);
    ASSERT_TRUE(channel);
    writeWav(dir / "shared.wav", lasting(1));
    ASSERT_TRUE(writeJobFile(program, jobFor(dir / "shared.wav", dir / "shared.ra", 0)));
    const std::string shared = readFile(program / kJobFileName);

    TunemillWindowDouble tunemill;
    tonepress.setProcessEnvironment([&] {
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        vars.insert(QString::fromLatin1(platform::env::kEncoderKeyVariable), QString::fromStdString(key));
        return vars;
    }());
    startTonepress();
    ASSERT_TRUE(waitFor([&] { return tunemill.flavors.has_value(); }));
    const winmsg::WindowHandle paired = winmsg::findWindow(kTonepressWindowClass, key);
    ASSERT_TRUE(paired) << "the window does not bear the key";
    EXPECT_FALSE(winmsg::findWindow(kTonepressWindowClass, newPairingKey()));

    // A request while only the shared file holds a job: refused.
    const winmsg::Msg doEncode = winmsg::registerWindowMessage(kMsgDoEncode);
    (void)winmsg::sendMessage(paired, doEncode, 1, 1);
    ASSERT_TRUE(waitFor([&] { return tunemill.raxErr == 1; }));
    EXPECT_FALSE(fs::exists(dir / "shared.ra"));

    // The pair's own job is encoded, and only its file goes.
    writeWav(dir / "mine.wav", lasting(1));
    ASSERT_TRUE(writeJobFile(*channel, jobFor(dir / "mine.wav", dir / "mine.ra", 0)));
    (void)winmsg::sendMessage(paired, doEncode, 1, 1);
    ASSERT_TRUE(waitFor([&] { return tunemill.done == 1; }));
    EXPECT_TRUE(readOggOpus(dir / "mine.ra").decodedToEnd);
    EXPECT_FALSE(findJobFile(*channel));
    EXPECT_EQ(readFile(program / kJobFileName), shared) << "the shared job file was touched";
    EXPECT_FALSE(fs::exists(dir / "shared.ra"));

    // A key Tonepress cannot use ends it rather than falling back.
    tunemill.sendToTonepress(kMsgClose, 0, 0);
    ASSERT_TRUE(tonepressEnded(10000));
    tonepress.setProcessEnvironment([&] {
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        vars.insert(QString::fromLatin1(platform::env::kEncoderKeyVariable), QStringLiteral("not a key"));
        return vars;
    }());
    startTonepress();
    ASSERT_TRUE(tonepressEnded(30000));
    EXPECT_NE(tonepress.exitCode(), 0);
    EXPECT_EQ(readFile(program / kJobFileName), shared);
}
