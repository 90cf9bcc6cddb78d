/*
 * Drives the wave recorder TMMWaveIn on the virtual card, first alone and then in a RecordingChain
 * that writes what it captures to a WAV file. Alone, it is checked for how setters clamp or refuse
 * values and for the state a failed open leaves. The recording tests start the chain, let runUntil
 * work until a condition holds, and compare the file with the byte count in shown and with
 * CountingCd, whose samples can be computed from a frame number.
 */
#include "AudioTestSupport.h"

#include "audio/MMRingBf.h"
#include "audio/MMWavIn.h"
#include "audio/MMWave.h"
#include "platform/wave/VirtualCard.h"
#include "tests/support/CountingCd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace audio;
namespace card = platform::wave::virtualcard;
using testsupport::CountingCd;
using audiotest::RecordingChain;

namespace {

class MMWavInTest : public testsupport::CountingCdCardTest {};

} // namespace

TEST_F(MMWavInTest, PropertiesKeepTheirRules)
{
    TMMWaveIn in;
    // The two ends differ: 600 is cut to 500, while 1 is ignored and leaves the 500 from the call
    // before.
    in.SetNumBuffers(600);
    EXPECT_EQ(in.NumBuffers(), 500);
    in.SetNumBuffers(1);
    EXPECT_EQ(in.NumBuffers(), 500);
    in.SetSampleRate(5000);
    EXPECT_EQ(in.SampleRate(), 8000);
    in.SetSampleRate(200000);
    EXPECT_EQ(in.SampleRate(), 100000);
    in.SetMode(mQuadro);
    EXPECT_EQ(in.Mode(), 0);
    in.SetBufferSize(10);
    EXPECT_EQ(in.BufferSize(), 32);
    // An unknown device number is not refused by the setter: the ID turns into badDeviceId, and
    // the exception comes later, from Open.
    in.SetDeviceID(7);
    EXPECT_EQ(in.DeviceID(), badDeviceId);
    EXPECT_EQ(in.ProductName(), "No wave audio recording device found");
    try {
        in.Open();
        FAIL() << "opened a bad device";
    } catch (const EMMWaveInError &e) {
        EXPECT_STREQ(e.what(), "Invalid DeviceID");
    }
    EXPECT_EQ(in.State(), TMMWaveIn::wsClosed);
    EXPECT_EQ(in.GetPosition(), 0);
    in.SetDeviceID(MapperId);
    EXPECT_NE(in.ProductName(), "No wave audio recording device found");

    // A change while open is refused, and says so.
    in.Open();
    int errors = 0;
    in.OnError = [&](TMMDSPComponent *) { ++errors; };
    EXPECT_THROW(in.SetNumBuffers(20), EMMWaveInError);
    EXPECT_EQ(errors, 1);
    EXPECT_NO_THROW(in.SetBufferSize(in.BufferSize())) << "the current value changes nothing";
    EXPECT_THROW(in.SetSampleRate(22050), EMMWaveInError);
    in.Close();
    EXPECT_EQ(in.State(), TMMWaveIn::wsClosed);
}

// Interrupt-time callbacks exist on the Windows 95 family alone: elsewhere
// the recorder's own box says so and the mode stays.
TEST_F(MMWavInTest, CallbackModeIsTakenOnWindows95AloneAndRefusedWithItsBox)
{
    struct Case {
        const char *winver;
        TMMCBMode mode;
        TMMCBMode kept;
        bool box;
    };
    const Case cases[] = {
        {"nt4", cmCallback, cmWindow, true},
        {"95", cmCallback, cmCallback, false},
        {"nt4", cmThread, cmThread, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.winver) + " mode " + std::to_string(c.mode));
        ::setenv("TUNEMILL_WINVER", c.winver, 1);
        TMMWaveIn in;
        std::vector<std::pair<std::string, std::string>> boxes;
        in.SetMessageBoxHandler(
            [&](const std::string &caption, const std::string &text) { boxes.emplace_back(caption, text); });
        in.SetCallBackMode(c.mode);
        EXPECT_EQ(in.CallBackMode(), c.kept);
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, "TMMWaveIn");
            EXPECT_EQ(boxes[0].second, "\"CallBacks\" are called at interrupt time !\n\r"
                                       "This is currently only supported under Windows 95");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    ::unsetenv("TUNEMILL_WINVER");
}

// A recorder whose device cannot make its recording thread says so and
// stays closed. The process may start no thread at all: it runs apart, as
// an unprivileged user held to no more processes than it has.
TEST_F(MMWavInTest, NoThreadForTheDeviceIsReportedAndLeavesTheRecorderClosed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become a user held to its processes";
    // The threadsafe style starts the test program afresh for the child instead of relying on a
    // bare fork, so threads of earlier tests cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto openWithoutThreads = [] {
        TMMWaveIn in;
        int errors = 0;
        in.OnError = [&](TMMDSPComponent *) { ++errors; };
        const rlimit none{0, 0};
        // The order matters: the group has to change while the process is still root, and the
        // process limit binds only once root is given up, because Linux does not hold root to
        // RLIMIT_NPROC. Status 3 keeps a failed setup apart from 1, a failed check.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0)
            std::_Exit(3);
        std::string what;
        try {
            in.Open();
        } catch (const EMMWaveInError &e) {
            what = e.what();
        }
        const bool reported = what == "WaveIn:\n\rCould not create thread" && errors >= 1;
        std::_Exit(reported && in.State() == TMMWaveIn::wsClosed ? 0 : 1);
    };
    EXPECT_EXIT(openWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MMWavInTest, ALimitedRecordingLandsInTheFileAndStopsItself)
{
    testsupport::TempDir dir;
    const std::string path = (dir / "rec.wav").string();
    RecordingChain chain(path);
    chain.In.SetMaxRecordTime(1000);
    // Read before Start, so the first recorded frame cannot lie earlier and the search further
    // down can begin here.
    const std::uint64_t before = card::clockFrames();
    chain.In.Start();
    ASSERT_TRUE(chain.In.State() & TMMWaveIn::wsStarted);
    ASSERT_TRUE(audiotest::runUntil([&] { return chain.In.State() == TMMWaveIn::wsClosed; }));
    EXPECT_EQ(chain.events, (std::vector<std::string>{"start", "stop", "close"}));
    EXPECT_EQ(chain.shown, 4 * 44100);

    // Exactly a second, the last buffer cut, every frame in its order.
    const std::string data = audiotest::dataOf(testsupport::readFile(path));
    ASSERT_EQ(data.size(), 4u * 44100);
    // Joins the low and high byte of a 16-bit sample; even i are left, odd i right. The casts to
    // uint8_t stop a negative char from spreading its sign into the upper bits: bytes 0x80 0x01
    // give 0x0180, not 0xFF80.
    const auto sample = [&](size_t i) {
        return std::int16_t(std::uint16_t(std::uint8_t(data[2 * i]) | std::uint8_t(data[2 * i + 1]) << 8));
    };
    std::uint64_t first = before;
    // Where the recording began is not known exactly, so its place is found by matching the first
    // left, right and next left sample within a minute of frames. Without a match the loop ends at
    // that bound, and the comparison below decides.
    while (first < before + 44100 * 60 && !(CountingCd::left(first) == sample(0) && CountingCd::right(first) == sample(1)
                                            && CountingCd::left(first + 1) == sample(2)))
        ++first;
    for (size_t f = 0; f < 44100; ++f) {
        ASSERT_EQ(sample(2 * f), CountingCd::left(first + f)) << f;
        ASSERT_EQ(sample(2 * f + 1), CountingCd::right(first + f)) << f;
    }
}

TEST_F(MMWavInTest, StopAndCloseWhileRecordingHandEveryBufferBack)
{
    testsupport::TempDir dir;
    // Over and over, at a fast clock: the device must never write into a
    // buffer the recorder has freed (the sanitizer watches).
    for (int round = 0; round < 5; ++round) {
        RecordingChain chain((dir / ("r" + std::to_string(round) + ".wav")).string());
        chain.In.Start();
        ASSERT_TRUE(audiotest::runUntil([&] { return chain.shown > 8192 * 3; }));
        // Rounds 1 and 3 end through Stop, rounds 0, 2 and 4 through Close straight from
        // recording; either way the state must be wsClosed on return.
        if (round % 2)
            chain.In.Stop(); // its handler closes
        else
            chain.In.Close();
        EXPECT_EQ(chain.In.State(), TMMWaveIn::wsClosed);
        EXPECT_EQ(chain.events.back(), "close");
        // Taken after the close. With a condition that is never true, runUntil goes on to its
        // limit, which gives late buffers time to arrive.
        const std::int64_t shown = chain.shown;
        // Buffers the device handed back at the stop are not passed on.
        audiotest::runUntil([] { return false; }, 50);
        EXPECT_EQ(chain.shown, shown);
        const std::string bytes = testsupport::readFile(dir / ("r" + std::to_string(round) + ".wav"));
        EXPECT_EQ(std::int64_t(audiotest::dataOf(bytes).size()), shown);
    }
}
