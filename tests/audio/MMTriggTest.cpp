#include "audio/CopyChain.h"
#include "audio/MMRingBf.h"
#include "audio/MMTrigg.h"
#include "audio/MMWave.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

using namespace audio;
using namespace audiotest;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

class SmallDiskWaveFile : public TMMWaveFile {
public:
    // A fixed answer, or a volume of diskBytes that holds only the file.
    std::int64_t freeBytes = -1;
    std::int64_t diskBytes = -1;

protected:
    std::int64_t FreeSpaceAt(const std::string &path) override
    {
        if (diskBytes >= 0) {
            std::error_code error;
            const auto used = std::filesystem::file_size(path, error);
            return diskBytes - (error ? 0 : std::int64_t(used));
        }
        return freeBytes < 0 ? TMMWaveFile::FreeSpaceAt(path) : freeBytes;
    }
};

// The digital copy chain with a synthetic source in place of the CD reader,
// wired as the main window wires it. The trigger is declared last so it is
// destroyed first.
struct Chain {
    Chain(std::int64_t size, const std::string &path) : source(size)
    {
        WireCopyChain(source, trigger, ring, wave);
        wave.Wave().SetFileName(path);
        trigger.OnStop = [this](TMMDSPComponent *) {
            ++stops;
            eventsOnUiThread = eventsOnUiThread && std::this_thread::get_id() == uiThread;
        };
        trigger.OnError = [this](TMMDSPComponent *) {
            ++errors;
            eventsOnUiThread = eventsOnUiThread && std::this_thread::get_id() == uiThread;
        };
    }
    bool runToClosed() { return runUntil([this] { return !trigger.Opened(); }); }

    PatternSource source;
    TMMRingBuffer ring;
    SmallDiskWaveFile wave;
    TMMTrigger trigger;
    int stops = 0;
    int errors = 0;
    bool eventsOnUiThread = true;
    std::thread::id uiThread = std::this_thread::get_id();
};

// The samples of a WAV file written by the chain, after checking its frame.
std::string samplesOf(const std::string &path)
{
    const std::string bytes = readFile(path);
    EXPECT_GE(bytes.size(), 58u);
    if (bytes.size() < 58)
        return {};
    const std::uint32_t n = le32(bytes, 42);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 18u);
    EXPECT_EQ(le16(bytes, 22), 2);
    EXPECT_EQ(le32(bytes, 24), 44100u);
    EXPECT_EQ(bytes.substr(38, 4), "data");
    EXPECT_EQ(bytes.size(), 46 + n + 12);
    EXPECT_EQ(bytes.substr(46 + n, 4), "fact");
    EXPECT_EQ(le32(bytes, 46 + n + 8), n / 4);
    return bytes.substr(46, n);
}

} // namespace

// Each run copies the whole source and ends with exactly one stop, which
// reaches the UI thread only through its event loop.
TEST(MMTrigg, CopiesTheSourceIntoAWavFile)
{
    TempDir dir;
    for (std::int64_t size : {std::int64_t(1000), std::int64_t(3 * 35280), std::int64_t(40 * 35280 + 1236)}) {
        SCOPED_TRACE(size);
        const std::string path = (dir / "copy.wav").string();
        Chain chain(size, path);
        chain.trigger.Start();
        EXPECT_TRUE(chain.trigger.Opened());
        EXPECT_EQ(chain.stops, 0);
        ASSERT_TRUE(runUntil([&] { return chain.stops > 0; }));
        EXPECT_FALSE(chain.trigger.Started());
        chain.trigger.Close();
        runUntil([] { return false; }, 50);  // a second stop message would land now
        EXPECT_EQ(chain.stops, 1);
        EXPECT_EQ(chain.errors, 0);
        EXPECT_TRUE(chain.eventsOnUiThread);
        EXPECT_FALSE(chain.trigger.Failed());
        EXPECT_FALSE(chain.ring.Opened());
        EXPECT_FALSE(chain.wave.Opened());
        EXPECT_EQ(samplesOf(path), pattern(0, size));
    }
}

TEST(MMTrigg, StartAndOpenErrors)
{
    TempDir dir;
    Chain empty(0, (dir / "empty.wav").string());
    try {
        empty.trigger.Start();
        FAIL() << "an empty source must not start";
    } catch (const EMMTriggerError &error) {
        EXPECT_STREQ(error.what(), "TriggerStart:\n\rUnable to start device");
    }
    EXPECT_EQ(empty.errors, 1);
    EXPECT_EQ(empty.trigger.State(), TMMTrigger::tsClosed);
    EXPECT_FALSE(empty.ring.Opened());
    EXPECT_FALSE(empty.wave.Opened());

    TMMTrigger lonely;
    EXPECT_THROW(lonely.Open(), EMMTriggerError);
    lonely.SetBufferSize(20);
    EXPECT_EQ(lonely.GetBufferSize(), 32);
    lonely.SetInterval(5);
    lonely.SetInterval(0);
    EXPECT_EQ(lonely.Interval(), 1);

    // A WAV file that cannot be made fails the open inside Start or Pause:
    // one OnError, and the chain is closed.
    testsupport::writeFile(dir / "plain", "x");
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "pause" : "start");
        Chain unwritable(1000, (dir / "plain" / "x.wav").string());
        EXPECT_ANY_THROW(pause ? unwritable.trigger.Pause() : unwritable.trigger.Start());
        EXPECT_EQ(unwritable.errors, 1);
        EXPECT_EQ(unwritable.trigger.State(), TMMTrigger::tsClosed);
        EXPECT_FALSE(unwritable.ring.Opened());
    }

    Chain open(-1, (dir / "open.wav").string());
    open.trigger.Open();
    EXPECT_THROW(open.trigger.SetBufferSize(4096), EMMTriggerError);
    open.trigger.Close();
}

// A step that fails on the worker is reported and closed on the UI thread.
TEST(MMTrigg, FailingStepEndsTheRunOnTheUiThread)
{
    TempDir dir;
    struct Case {
        const char *what;
        std::int64_t failAt, emptyAt;
        const char *text;
    };
    const Case cases[] = {
        {"read error", 5 * 35280, -1, "Unable to read audio data"},
        {"source claims data but delivers none", -1, 5 * 35280, "Error filling wave buffer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain(-1, (dir / "fail.wav").string());
        chain.source.failAt = c.failAt;
        chain.source.emptyAt = c.emptyAt;
        chain.trigger.Start();
        ASSERT_TRUE(chain.runToClosed());
        EXPECT_EQ(chain.errors, 1);
        EXPECT_EQ(chain.stops, 1);
        EXPECT_TRUE(chain.eventsOnUiThread);
        EXPECT_EQ(chain.trigger.ErrorText(), c.text);
        EXPECT_FALSE(chain.ring.Opened());
        EXPECT_FALSE(chain.wave.Opened());
        EXPECT_EQ(samplesOf((dir / "fail.wav").string()), pattern(0, 5 * 35280));
    }
}

// The main window's handler closes the trigger from OnStop and waits for
// it to report closed; that must end, whether the run ended by its data, by
// a stop, or by a failed step.
TEST(MMTrigg, OnStopMayCloseTheTriggerAndWaitForIt)
{
    TempDir dir;
    struct Case {
        const char *what;
        std::int64_t failAt;
        bool stop;
    };
    const Case cases[] = {
        {"end of data", -1, false},
        {"stopped", -1, true},
        {"read error", 5 * 35280, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir / "closing.wav").string();
        Chain chain(c.failAt >= 0 || c.stop ? -1 : 12 * 35280, path);
        chain.source.failAt = c.failAt;
        if (c.stop)
            chain.source.delayMicroseconds = 200;
        bool closedInHandler = false;
        chain.trigger.OnStop = [&](TMMDSPComponent *) {
            ++chain.stops;
            chain.trigger.Close();
            closedInHandler = runUntil([&] { return !chain.trigger.Opened(); }, 20000);
        };
        chain.trigger.Start();
        if (c.stop) {
            ASSERT_TRUE(runUntil([&] { return chain.source.delivered > 4 * 35280; }));
            chain.trigger.Stop();
        }
        ASSERT_TRUE(chain.runToClosed());
        EXPECT_EQ(chain.stops, 1);
        EXPECT_TRUE(closedInHandler) << "the handler's wait for the close never ended";
        EXPECT_EQ(chain.errors, c.failAt >= 0 ? 1 : 0);
        EXPECT_FALSE(chain.wave.Opened());
        EXPECT_FALSE(samplesOf(path).empty());
    }
}

// Stop, pause and restart, close and destruction in the middle of a run,
// over and over: no hang, and every file holds a clean prefix of the source.
TEST(MMTrigg, StopPauseRestartAndCloseInTheMiddle)
{
    TempDir dir;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const std::string path = (dir / ("mid" + std::to_string(round) + ".wav")).string();
        auto chain = std::make_unique<Chain>(-1, path);
        chain->source.delayMicroseconds = 200;
        chain->trigger.Start();
        ASSERT_TRUE(runUntil([&] { return chain->source.delivered > 20 * 35280; }));

        chain->trigger.Pause();
        EXPECT_TRUE(chain->trigger.State() & TMMTrigger::tsPaused);
        const int loads = chain->source.loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(chain->source.loads, loads);  // no step runs while paused
        chain->trigger.Restart();
        ASSERT_TRUE(runUntil([&] { return chain->source.loads > loads + 3; }));

        switch (round % 3) {
        case 0:
            chain->trigger.Stop();
            ASSERT_TRUE(runUntil([&] { return chain->stops == 1; }));
            chain->trigger.Close();
            break;
        case 1:
            chain->trigger.Close();  // mostly during a step: completes after the pending stop
            ASSERT_TRUE(chain->runToClosed());
            break;
        case 2:
            chain.reset();  // the trigger ends its worker before anything goes away
            break;
        }
        if (chain) {
            EXPECT_EQ(chain->stops, 1);
            EXPECT_EQ(chain->errors, 0);
            EXPECT_FALSE(chain->wave.Opened());
        }
        chain.reset();
        const std::string samples = samplesOf(path);
        EXPECT_GT(samples.size(), 20u * 35280);
        EXPECT_EQ(samples.size() % 35280, 0u);
        EXPECT_TRUE(samples == pattern(0, std::int64_t(samples.size())));
    }
}

// A disk that fills during the copy ends it with a reported failure and no
// file that could pass for a finished copy.
TEST(MMTrigg, FullDiskFailsTheCopyAndLeavesNoFile)
{
    TempDir dir;
    enum Kind { WriteRefused, TooLittleSpace, DiskFillsUp };
    struct Case {
        Kind kind;
        const char *name, *text;
    };
    for (const Case &c : {Case{WriteRefused, "write refused", "Error writing wave file"},
                          Case{TooLittleSpace, "free space too small", "Not enough disk space"},
                          // The sink does not ask the volume for every buffer:
                          // it must still notice the room running out.
                          Case{DiskFillsUp, "3 MB volume fills up", "Not enough disk space"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "full.wav").string();
        Chain chain(200 * 35280, path);
        int waveErrors = 0;
        chain.wave.OnError = [&](TMMDSPComponent *) { ++waveErrors; };
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (c.kind == WriteRefused) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            small.rlim_cur = 400000;
            setrlimit(RLIMIT_FSIZE, &small);
        } else if (c.kind == TooLittleSpace) {
            chain.wave.freeBytes = 32768 + 35280 + 10240 - 1;
        } else {
            chain.wave.diskBytes = 3 << 20;
        }
        chain.trigger.Start();
        const bool closed = chain.runToClosed();
        setrlimit(RLIMIT_FSIZE, &old);
        ASSERT_TRUE(closed);
        EXPECT_TRUE(chain.trigger.Failed());
        EXPECT_NE(chain.trigger.ErrorText().find(c.text), std::string::npos) << chain.trigger.ErrorText();
        EXPECT_TRUE(chain.wave.WriteFailed());
        EXPECT_EQ(chain.errors, 1);
        // The sink's OnError is posted by the ring's worker once its failure
        // shows, and may arrive after the pump's stop message has closed the run.
        runUntil([&] { return waveErrors > 0; }, 10000);
        EXPECT_EQ(waveErrors, 1);
        EXPECT_EQ(chain.stops, 1);
        EXPECT_LT(chain.source.delivered, 200 * 35280);  // the copy ended early
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Bytes that only the finish of the file writes (all of them fit the file's
// buffer) and that the disk refuses: every step succeeded, yet the run is a
// failed one and no file is left.
TEST(MMTrigg, RefusedFinishFailsTheRun)
{
    TempDir dir;
    const std::string path = (dir / "finish.wav").string();
    Chain chain(8000, path);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    chain.trigger.Start();
    const bool stopped = runUntil([&] { return chain.stops > 0; });
    chain.trigger.Close();
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(chain.wave.WriteFailed());
    EXPECT_TRUE(chain.trigger.Failed()) << "a copy whose file could not be finished counts as complete";
    EXPECT_NE(chain.trigger.ErrorText().find("Error writing wave file"), std::string::npos) << chain.trigger.ErrorText();
    EXPECT_FALSE(std::filesystem::exists(path));
}
