// The wave-out chain element playing a WAV file source on the virtual
// card: what reaches the card, the events, pause, seek and the end.

#include "audio/MMWave.h"
#include "audio/MMWaveOut.h"
#include "platform/wave/VirtualCard.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace audio;
namespace card = platform::wave::virtualcard;

namespace {

// A 16-bit stereo file at 8000 Hz of `frames` frames holding the test pattern.
std::string patternWav(int frames)
{
    // A frame is 4 bytes. The cast comes before the multiplication, so the product is formed in 64
    // bits.
    const std::string data = audiotest::pattern(0, int64_t(frames) * 4);
    return audiotest::riffWave(audiotest::chunk("fmt ", audiotest::fmtPayload(1, 2, 8000, 32000, 4, 16))
                               + audiotest::chunk("data", data));
}

// Plays source through out on the virtual card. The order of the members matters: they are
// destroyed from last to first, so out goes before the source it reads from, and the source before
// the directory that holds its file. The handlers add names to events, which lets a test compare
// the whole order at once.
class MMWaveOutTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    TMMWaveFile source;
    TMMWaveOut out;
    std::vector<std::string> events;
    std::size_t playedBlocks = 0;

    void SetUp() override
    {
        ::setenv("TUNEMILL_AUDIO", "virtual", 1);
        card::resetCard();
        card::setClockRate(0);
        out.SetInput(&source);
        auto note = [this](const char *name) { return [this, name](TMMDSPComponent *) { events.push_back(name); }; };
        out.OnStart = note("start");
        out.OnPause = note("pause");
        out.OnRestart = note("restart");
        out.OnStop = note("stop");
        out.OnClose = note("close");
        out.OnBufferPlayed = [this](TMMDSPComponent *, TMMChainBuffer *) { ++playedBlocks; };
    }
    // Recording is stopped here as well, since a failed ASSERT leaves a test before it reaches
    // takeRecording.
    void TearDown() override
    {
        card::stopRecording();
        card::resetCard();
    }

    // The file has to be written before SetFileName, which reads it. The time format makes
    // positions milliseconds, as SetPosition(3000) in the seek test needs.
    void openFile(int frames)
    {
        const auto path = dir / "pattern.wav";
        testsupport::writeFile(path, patternWav(frames));
        source.Wave().SetTimeFormat(tfMillisecond);
        source.Wave().SetFileName(path.string());
    }
};

} // namespace

TEST_F(MMWaveOutTest, PlaysTheWholeFileInOrderThenStopsAndCloses)
{
    // Not a whole number of blocks: the last one is short.
    const int frames = 8000 * 3 + 123;
    openFile(frames);
    card::startRecording();
    out.Start();
    ASSERT_TRUE(audiotest::runUntil([&] { return !out.IsOpen(); }));
    const std::vector<std::uint8_t> played = card::takeRecording();
    const std::string expected = audiotest::pattern(0, int64_t(frames) * 4);
    // The sizes are settled first, as memcmp would otherwise read past the end of a shorter
    // recording.
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_EQ(std::memcmp(played.data(), expected.data(), expected.size()), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop", "close"}));
    // Hand-backs still on their way when the last block ends are dropped.
    EXPECT_GT(playedBlocks, 0u);
    // Rounded up to whole blocks: 24123 frames are 96492 bytes, 23 blocks of 4096 and one of 2284,
    // so at most 24.
    EXPECT_LE(playedBlocks, (expected.size() + 4095) / 4096);
    EXPECT_FALSE(source.Opened()) << "the source stays open";

    // It plays again from the start.
    events.clear();
    card::startRecording();
    out.Start();
    ASSERT_TRUE(audiotest::runUntil([&] { return !out.IsOpen(); }));
    EXPECT_EQ(card::takeRecording().size(), expected.size());
}

TEST_F(MMWaveOutTest, PauseHoldsAndARepositionPlaysOnFromTheNewPlace)
{
    // At rate 1 the play is still going when Pause comes right after Start. The rate goes back to
    // 0 once the pause has been checked, to play the rest.
    card::setClockRate(1);
    openFile(8000 * 4);
    out.Start();
    out.Pause();
    EXPECT_TRUE(out.Paused());
    const auto held = out.PlayedMs();
    audiotest::runUntil([] { return false; }, 300);
    EXPECT_EQ(out.PlayedMs(), held);

    card::setClockRate(0);
    card::startRecording();
    // 3000 ms at 8000 frames a second is frame 24000, byte 96000, which leaves one second or 32000
    // bytes. SetPosition moves the source; Reposition then makes the output take up the new place,
    // and its played time starts again at 0.
    source.Wave().SetPosition(3000);
    out.Reposition();
    EXPECT_EQ(out.PlayedMs(), 0);
    out.Restart();
    ASSERT_TRUE(audiotest::runUntil([&] { return !out.IsOpen(); }));
    const std::vector<std::uint8_t> played = card::takeRecording();
    const std::string rest = audiotest::pattern(int64_t(8000) * 3 * 4, int64_t(8000) * 4);
    ASSERT_EQ(played.size(), rest.size()) << "old blocks played after the seek";
    EXPECT_EQ(std::memcmp(played.data(), rest.data(), rest.size()), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "pause", "restart", "stop", "close"}));
}

TEST_F(MMWaveOutTest, CloseStopsAtOnceAndAFormatTheDeviceCannotPlayIsAnError)
{
    card::setClockRate(1);
    openFile(8000 * 10);
    out.Start();
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop", "close"}));
    audiotest::runUntil([] { return false; }, 100);
    EXPECT_EQ(events.size(), 3u) << "late hand-backs did something";
    // The next play runs to its end.
    card::setClockRate(8);
    out.Start();
    ASSERT_TRUE(audiotest::runUntil([&] { return !out.IsOpen(); }, 20000)) << "the next play never ends";

    // The header agrees with itself, 2 * 3 = 6 bytes a frame and 48000 a second, so the source
    // accepts the file. The error comes from Start, when the output meets the 24-bit format, and
    // the output must not be left open.
    const auto path = dir / "deep.wav";
    testsupport::writeFile(path, audiotest::riffWave(audiotest::chunk("fmt ", audiotest::fmtPayload(1, 2, 8000, 48000, 6, 24))
                                                      + audiotest::chunk("data", std::string(600, '\0'))));
    source.Wave().SetFileName(path.string());
    EXPECT_THROW(out.Start(), EMMWaveOutError);
    EXPECT_FALSE(out.IsOpen());
}
