/*
 * Plays blocks on the virtual card and checks its clock, the order in which blocks return, the
 * volumes and the refusals. Where a test is not about timing it sets the clock rate to 0, so that
 * long blocks need not be waited for. Finished blocks are seen in up to three ways: by the flag in
 * the buffer, through a hook, and as a message in a mailbox. The card is shared by the whole
 * process, so the fixture resets it on both sides of every test, and tests set the rate after that
 * reset. Sound that reached the card is read back through its recording, which has to be started
 * before the first write.
 */
#include "WaveTestSupport.h"

#include "platform/base/Environment.h"
#include "platform/mixer/Mixer.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/VirtualCard.h"
#include "platform/wave/VirtualWaveOut.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

using namespace platform::wave;
using wavetest::Block;
using wavetest::Blocks;
using wavetest::allDone;
namespace card = platform::wave::virtualcard;

namespace {

const WaveFormat CdFormat{44100, 2, 16};
// At 2 bytes per frame and 8 frames per millisecond, expected positions are easy to work out by
// hand.
const WaveFormat SmallFormat{8000, 1, 16};

class VirtualWaveOutTest : public ::testing::Test {
protected:
    void SetUp() override { card::resetCard(); }
    void TearDown() override { card::resetCard(); }
};

} // namespace

TEST_F(VirtualWaveOutTest, CreatePicksTheVirtualCardWhenTheEnvironmentSaysSo)
{
    // The test environment sets TUNEMILL_AUDIO=virtual.
    EXPECT_STREQ(WaveOut::create()->backendName(), "virtual");
}

TEST_F(VirtualWaveOutTest, PositionFollowsTheClockNotWhatWasWritten)
{
    VirtualWaveOut out;
    ASSERT_EQ(out.open(SmallFormat), WaveResult::Ok);
    const int total = 30 * SmallFormat.sampleRate; // far more than the test waits
    Block block(wavetest::tone(SmallFormat, total));
    ASSERT_EQ(out.write(block.buffer), WaveResult::Ok);
    EXPECT_TRUE(block.buffer.inQueue());
    EXPECT_LT(out.playedFrames(), std::uint64_t(total));

    // 800 frames are a tenth of a second at this rate, well short of the 240000 frames in the
    // block, so the pause below falls in the middle of it.
    ASSERT_TRUE(testsupport::pollUntil([&] { return out.playedFrames() >= 800; }));
    ASSERT_EQ(out.pause(), WaveResult::Ok);
    // Read after the pause, because before it the position could still move between this line and
    // the checks.
    const std::uint64_t held = out.playedFrames();
    EXPECT_LT(held, std::uint64_t(total));
    EXPECT_FALSE(block.buffer.done());
    EXPECT_EQ(out.playedBytes(), held * 2);
    // Whole milliseconds, rounded down: a position of 804 frames is 1608 bytes and 100 ms.
    EXPECT_EQ(out.playedMs(), held / 8);
    // While paused the clock runs on but the device does not.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(out.playedFrames(), held);
    EXPECT_TRUE(out.isPaused());

    // The rate changes while the device is still paused, so the remaining near thirty seconds of
    // sound need not be waited for once it restarts.
    card::setClockRate(0);
    ASSERT_EQ(out.restart(), WaveResult::Ok);
    ASSERT_TRUE(testsupport::pollUntil([&] { return block.buffer.done(); }));
    EXPECT_EQ(out.playedFrames(), std::uint64_t(total));
    EXPECT_FALSE(block.buffer.inQueue());
}

TEST_F(VirtualWaveOutTest, BlocksComeBackDoneInOrderThroughHookAndMailbox)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    // The mailbox delivers through Qt's event loop, which needs an application object. Qt keeps
    // references to argc and argv, so both are declared ahead of it and outlive it.
    QCoreApplication app(argc, argv);
    card::setClockRate(0);

    // Guards only the hook's list, as the hook may run on another thread. The two lists filled by
    // the mailbox need no lock, since its callback is expected on the application's own thread.
    std::mutex lock;
    std::vector<std::intptr_t> hooked;
    std::vector<std::intptr_t> mailed;
    std::vector<unsigned> messages;
    Blocks blocks;
    VirtualWaveOut out;
    platform::Mailbox box([&](unsigned message, std::intptr_t device, std::intptr_t buffer) {
        EXPECT_EQ(QThread::currentThread(), app.thread());
        EXPECT_EQ(device, reinterpret_cast<std::intptr_t>(&out));
        messages.push_back(message);
        // For this message the last argument is the address of the buffer, so the block must still
        // exist when the message is read, which may be later than the moment it finished.
        if (message == WomDone) {
            // Marked done before the message was posted.
            EXPECT_TRUE(reinterpret_cast<WaveBuffer *>(buffer)->done());
            mailed.push_back(reinterpret_cast<WaveBuffer *>(buffer)->user);
        }
    });
    ASSERT_EQ(out.open(CdFormat, &box,
                       [&](WaveBuffer &buffer) {
                           std::lock_guard guard(lock);
                           hooked.push_back(buffer.user);
                       }),
              WaveResult::Ok);
    // Sizes include a block shorter than a frame and one with a partial
    // last frame.
    const std::vector<int> bytes = {4 * 4410, 3, 4 * 100 + 3, 4 * 44100, 4};
    // Blocks are numbered from 1 in the order they are written, and both the hook and the mailbox
    // must report exactly this order.
    std::vector<std::intptr_t> order;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        blocks.push_back(std::make_unique<Block>(std::vector<std::uint8_t>(std::size_t(bytes[i]), 7),
                                                 std::intptr_t(i + 1)));
        order.push_back(std::intptr_t(i + 1));
        ASSERT_EQ(out.write(blocks.back()->buffer), WaveResult::Ok);
    }
    // Has to keep processing events while it waits, because no mail would arrive if the thread
    // only slept.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return mailed.size() == bytes.size(); }));
    EXPECT_EQ(mailed, order);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(hooked, order);
    }
    EXPECT_TRUE(allDone(blocks));
    // Only whole frames of 4 bytes count: the block of 3 bytes adds none, and the one of 403 bytes
    // adds 100. The total is 48611.
    EXPECT_EQ(out.playedFrames(), std::uint64_t(4410 + 0 + 100 + 44100 + 1));

    ASSERT_EQ(out.close(), WaveResult::Ok);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return messages.back() == WomClose; }));
    EXPECT_EQ(messages.front(), unsigned(WomOpen));
    // One message for each of the five blocks, plus one for opening and one for closing.
    EXPECT_EQ(messages.size(), bytes.size() + 2);
}

TEST_F(VirtualWaveOutTest, ResetCloseAndDestructionHandBackEveryBlockBeforeReturning)
{
    enum class Ending { Reset, Close, Destroy };
    for (Ending ending : {Ending::Reset, Ending::Close, Ending::Destroy}) {
        SCOPED_TRACE(int(ending));
        std::vector<std::intptr_t> hooked;
        Blocks blocks;
        // Held by pointer so that the third ending can destroy it at a chosen point, while the
        // blocks and the hook's list, declared before it, are still there to be checked.
        auto out = std::make_unique<VirtualWaveOut>();
        ASSERT_EQ(out->open(SmallFormat, nullptr, [&](WaveBuffer &b) { hooked.push_back(b.user); }),
                  WaveResult::Ok);
        for (int i = 1; i <= 3; ++i) {
            // Ten seconds each, so none of the three can finish by itself before the ending is
            // reached.
            blocks.push_back(std::make_unique<Block>(wavetest::tone(SmallFormat, 10 * 8000), i));
            ASSERT_EQ(out->write(blocks.back()->buffer), WaveResult::Ok);
        }
        // Makes sure the first block is partly played, so the endings have to hand back a block in
        // progress as well as two that are waiting.
        ASSERT_TRUE(testsupport::pollUntil([&] { return out->playedFrames() > 0; }));
        if (ending == Ending::Reset) {
            ASSERT_EQ(out->reset(), WaveResult::Ok);
            EXPECT_EQ(out->playedFrames(), 0u);
            EXPECT_TRUE(out->isOpen());
        } else if (ending == Ending::Close) {
            ASSERT_EQ(out->close(), WaveResult::Ok);
            EXPECT_FALSE(out->isOpen());
        } else {
            out.reset();
        }
        // No waiting: all three are back the moment the call returns.
        EXPECT_TRUE(allDone(blocks));
        // Read without a lock, as every block has been handed back by now and the hook has nothing
        // left to report.
        EXPECT_EQ(hooked, (std::vector<std::intptr_t>{1, 2, 3}));
    }
}

TEST_F(VirtualWaveOutTest, AfterResetTheDevicePlaysOnFromZeroAndAPausedDeviceStaysPaused)
{
    VirtualWaveOut out;
    ASSERT_EQ(out.open(SmallFormat), WaveResult::Ok);
    Block first(wavetest::tone(SmallFormat, 10 * 8000));
    ASSERT_EQ(out.write(first.buffer), WaveResult::Ok);
    ASSERT_EQ(out.pause(), WaveResult::Ok);
    ASSERT_EQ(out.reset(), WaveResult::Ok);
    EXPECT_TRUE(first.buffer.done());
    EXPECT_TRUE(out.isPaused());

    // With the clock no longer holding anything up, the pause carried over the reset is the one
    // thing that can keep the second block from finishing.
    card::setClockRate(0);
    Block second(wavetest::tone(SmallFormat, 400));
    ASSERT_EQ(out.write(second.buffer), WaveResult::Ok);
    // Gives a device that wrongly went on playing time to show it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second.buffer.done());
    ASSERT_EQ(out.restart(), WaveResult::Ok);
    ASSERT_TRUE(testsupport::pollUntil([&] { return second.buffer.done(); }));
    EXPECT_EQ(out.playedFrames(), 400u);
    // The block may go again once it is back.
    ASSERT_EQ(out.write(second.buffer), WaveResult::Ok);
    ASSERT_TRUE(testsupport::pollUntil([&] { return second.buffer.done(); }));
    // The position adds up over writes until the next reset: 400 frames from each of the two
    // passes.
    EXPECT_EQ(out.playedFrames(), 800u);
}

TEST_F(VirtualWaveOutTest, TheCardReceivesTheBytesScaledByEveryVolume)
{
    struct Case {
        const char *what;
        WaveFormat format;
        std::vector<int> samples;
        std::uint16_t left, right;   // wave-out's own volume
        std::uint16_t waveLine;      // the mixer's wave line
        bool mute;
        std::vector<int> expected;
        PeakLevels peaks;
    };
    // Volumes multiply, with 0xFFFF leaving samples alone and 0x8000 halving them. In the fourth
    // case the left sample is halved twice, 10000 to 2500, and the right one once, -20000 to
    // -10000. Peaks are magnitudes after scaling and stop at 32767, so -32768 reads as 32767. The
    // mono case follows the left volume only and reports the same peak on both sides.
    const std::vector<Case> cases = {
        {"full volume leaves the bytes alone", CdFormat, {10000, -20000}, 0xFFFF, 0xFFFF, 0xFFFF, false,
         {10000, -20000}, {10000, 20000}},
        {"the lowest sample keeps its magnitude", CdFormat, {-32768, 32767}, 0xFFFF, 0xFFFF, 0xFFFF, false,
         {-32768, 32767}, {32767, 32767}},
        {"each channel has its own volume", CdFormat, {10000, -20000}, 0x8000, 0x4000, 0xFFFF, false,
         {5000, -5000}, {5000, 5000}},
        {"the wave line scales on top", CdFormat, {10000, -20000}, 0x8000, 0xFFFF, 0x8000, false,
         {2500, -10000}, {2500, 10000}},
        {"a muted line is silent", CdFormat, {10000, -20000}, 0xFFFF, 0xFFFF, 0xFFFF, true, {0, 0}, {0, 0}},
        {"8-bit mono scales around 128, peaks on the 16-bit scale", WaveFormat{22050, 1, 8}, {100}, 0x8000,
         0x1000, 0xFFFF, false, {50}, {50 * 256, 50 * 256}},
    };
    auto mixer = platform::mixer::Mixer::create();
    ASSERT_STREQ(mixer->backendName(), "virtual");
    card::setClockRate(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        card::resetCard();
        // Needed again in each pass, because resetCard brings back the rate from the environment.
        card::setClockRate(0);
        ASSERT_EQ(mixer->setValue(platform::mixer::Line::Wave, platform::mixer::Control::Volume, c.waveLine),
                  platform::mixer::MixerResult::Ok);
        ASSERT_EQ(mixer->setValue(platform::mixer::Line::Speakers, platform::mixer::Control::Mute, c.mute),
                  platform::mixer::MixerResult::Ok);
        // Starts before the device is opened, so the recording holds the block from its first
        // byte.
        card::startRecording();
        VirtualWaveOut out;
        // Set while the device is still closed, so the volume also has to survive the opening.
        out.setVolume(c.left, c.right);
        ASSERT_EQ(out.open(c.format), WaveResult::Ok);
        Block block(wavetest::constant(c.format, 1000, c.samples));
        const std::vector<std::uint8_t> original = block.bytes;
        ASSERT_EQ(out.write(block.buffer), WaveResult::Ok);
        ASSERT_TRUE(testsupport::pollUntil([&] { return block.buffer.done(); }));

        EXPECT_EQ(card::takeRecording(), wavetest::constant(c.format, 1000, c.expected));
        EXPECT_EQ(block.bytes, original) << "the caller's block is never changed";
        // Taking the device's peaks empties them, but must leave the mixer's meter alone, which is
        // read afterwards and expected to show the same values.
        const PeakLevels device = out.takePeaks();
        EXPECT_EQ(device.left, c.peaks.left);
        EXPECT_EQ(device.right, c.peaks.right);
        PeakLevels meter;
        ASSERT_EQ(mixer->peaks(platform::mixer::Line::Wave, meter), platform::mixer::MixerResult::Ok);
        EXPECT_EQ(meter.left, c.peaks.left);
        EXPECT_EQ(meter.right, c.peaks.right);
        // Taken peaks start again from nothing.
        EXPECT_EQ(out.takePeaks().left, 0);
    }
}

TEST_F(VirtualWaveOutTest, SeveralBlocksOfATitleArriveWholeAndInOrder)
{
    card::setClockRate(0);
    card::startRecording();
    VirtualWaveOut out;
    ASSERT_EQ(out.open(CdFormat), WaveResult::Ok);
    Blocks blocks;
    std::vector<std::uint8_t> title;
    for (int i = 0; i < 8; ++i) {
        // The lengths differ, from 3000 to 3119 frames, and each block starts at another point of
        // the tone, so a block that is lost, repeated or swapped changes the recording.
        blocks.push_back(std::make_unique<Block>(wavetest::tone(CdFormat, 3000 + 17 * i, i * 5000)));
        title.insert(title.end(), blocks.back()->bytes.begin(), blocks.back()->bytes.end());
        ASSERT_EQ(out.write(blocks.back()->buffer), WaveResult::Ok);
    }
    // The recording is taken only when the last block is back, since before that it could be cut
    // short.
    ASSERT_TRUE(testsupport::pollUntil([&] { return allDone(blocks); }));
    EXPECT_EQ(card::takeRecording(), title);
}

TEST_F(VirtualWaveOutTest, MisuseIsReportedNotPlayed)
{
    VirtualWaveOut out;
    Block block(wavetest::tone(SmallFormat, 100));
    EXPECT_EQ(out.write(block.buffer), WaveResult::NotOpen);
    // A refused block must not be marked as queued, or its owner would wait for a return that
    // never comes.
    EXPECT_FALSE(block.buffer.inQueue());
    EXPECT_EQ(out.pause(), WaveResult::NotOpen);
    EXPECT_EQ(out.reset(), WaveResult::NotOpen);
    EXPECT_EQ(out.close(), WaveResult::NotOpen);
    EXPECT_EQ(out.playedFrames(), 0u);

    // Each format breaks one limit: too many channels, an unsupported sample width, a rate too
    // low, a rate too high, and no channels. None of them may leave the device half open, because
    // the good open that follows has to succeed.
    for (const WaveFormat &bad : {WaveFormat{44100, 3, 16}, WaveFormat{44100, 2, 24}, WaveFormat{4000, 2, 16},
                                  WaveFormat{200000, 1, 8}, WaveFormat{44100, 0, 16}}) {
        EXPECT_EQ(out.open(bad), WaveResult::BadFormat) << bad.sampleRate << "/" << bad.channels << "/"
                                                        << bad.bitsPerSample;
    }
    ASSERT_EQ(out.open(SmallFormat), WaveResult::Ok);
    EXPECT_EQ(out.open(SmallFormat), WaveResult::AlreadyOpen);
    WaveBuffer empty;
    EXPECT_EQ(out.write(empty), WaveResult::BadBuffer);
    // Paused so that the block is certain to be still queued when it is offered a second time.
    ASSERT_EQ(out.pause(), WaveResult::Ok);
    ASSERT_EQ(out.write(block.buffer), WaveResult::Ok);
    EXPECT_EQ(out.write(block.buffer), WaveResult::BadBuffer) << "a queued block cannot go twice";
    ASSERT_EQ(out.close(), WaveResult::Ok);
    EXPECT_TRUE(block.buffer.done());
}

TEST_F(VirtualWaveOutTest, TheClockFactorComesFromTheEnvironment)
{
    struct Case {
        const char *value;
        bool isVirtual;
        std::optional<double> clock;
    };
    // Anything after the colon that is not a number of 0 or more still selects the virtual card,
    // but gives no clock factor, and the card then runs at 1.0. The name itself is matched with
    // its case, so "Virtual" does not select it.
    const Case cases[] = {
        {"virtual", true, std::nullopt}, {"virtual:8", true, 8.0},    {"virtual:0", true, 0.0},
        {"virtual:0.5", true, 0.5},      {"virtual:x", true, std::nullopt}, {"virtual:-1", true, std::nullopt},
        {"alsa", false, std::nullopt},   {"Virtual", false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("TUNEMILL_AUDIO", c.value, 1);
        EXPECT_EQ(platform::env::virtualAudio(), c.isVirtual);
        EXPECT_EQ(platform::env::virtualAudioClock(), c.clock);
        // The card takes its rate from the environment on a reset, so this has to come after
        // setenv and before the rate is checked.
        card::resetCard();
        EXPECT_EQ(card::clockRate(), c.clock.value_or(1.0));
    }
    // Put back before the fixture's own reset at the end of the test, which would otherwise go by
    // the last value in the table.
    setenv("TUNEMILL_AUDIO", "virtual", 1);
}
