/*
 * Records from the virtual card, whose CD line carries a known value in every frame, so a
 * recording can be matched against the line sample by sample. The fixture opens a device with
 * numbered blocks queued, and its hook notes the numbers in the order the blocks return.
 * recorded() then uses those numbers to join the filled parts of the blocks into one run of bytes.
 * The tests search for the line frame where the recording began and expect everything after it to
 * follow on. The last test checks which blocks stop, reset and close hand back.
 */
#include "platform/wave/VirtualCard.h"
#include "platform/wave/WaveIn.h"
#include "tests/support/CountingCd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace platform::wave;
namespace card = platform::wave::virtualcard;
using testsupport::CountingCd;

namespace {

// The buffer points into the block's own bytes, so the vector must not be resized afterwards, and
// a copy would still point at the original's storage. The tests therefore keep blocks in place for
// as long as a device may hold them.
struct InBlock {
    std::vector<std::uint8_t> bytes;
    WaveInBuffer buffer;
    explicit InBlock(std::size_t size, std::intptr_t user) : bytes(size)
    {
        buffer.data = bytes.data();
        buffer.length = std::uint32_t(size);
        buffer.user = user;
    }
};

class VirtualWaveInTest : public testsupport::CountingCdCardTest {
protected:
    // Opens a device with `count` blocks of `size` bytes queued; the hook
    // notes the order blocks come back in.
    std::unique_ptr<WaveIn> openWith(const WaveFormat &format, int count, std::size_t size)
    {
        // Failures are noted with EXPECT here because the fatal ASSERT forms only work in
        // functions that return void.
        std::unique_ptr<WaveIn> in = WaveIn::create();
        EXPECT_STREQ(in->backendName(), "virtual");
        EXPECT_EQ(in->open(format, nullptr,
                           [this](WaveInBuffer &b) {
                               std::lock_guard guard(m_lock);
                               m_returned.push_back(b.user);
                           }),
                  WaveResult::Ok);
        for (int i = 0; i < count; ++i) {
            // The number given to a block is also its index in m_blocks, which recorded() relies
            // on. That holds only if m_blocks is empty on entry, so a test that opens a second
            // device has to clear it first.
            m_blocks.push_back(std::make_unique<InBlock>(size, i));
            EXPECT_EQ(in->addBuffer(m_blocks.back()->buffer), WaveResult::Ok);
        }
        return in;
    }
    std::vector<std::intptr_t> returned()
    {
        // The hook may run on another thread while a test polls, so the list is copied under the
        // lock and the caller works on the copy.
        std::lock_guard guard(m_lock);
        return m_returned;
    }
    // The recorded bytes of the blocks that came back, in their order.
    std::vector<std::uint8_t> recorded()
    {
        std::vector<std::uint8_t> all;
        // Only bytesRecorded bytes of each block count, since a block returned by stop or close
        // may be partly filled or empty. Call this once recording has ended, so that the set of
        // returned blocks no longer changes.
        for (std::intptr_t user : returned()) {
            const InBlock &b = *m_blocks[std::size_t(user)];
            all.insert(all.end(), b.bytes.begin(), b.bytes.begin() + b.buffer.bytesRecorded);
        }
        return all;
    }

    // A member of the fixture, so the blocks outlive the device, which is a local variable of the
    // test.
    std::vector<std::unique_ptr<InBlock>> m_blocks;
    std::mutex m_lock;
    std::vector<std::intptr_t> m_returned;
};

// The index counts samples, not frames: in stereo, channel c of frame f is at 2 * f + c. Low byte
// first, so 34 12 reads as 0x1234.
std::int16_t sampleAt(const std::vector<std::uint8_t> &bytes, std::size_t index)
{
    return std::int16_t(std::uint16_t(bytes[2 * index] | bytes[2 * index + 1] << 8));
}

} // namespace

TEST_F(VirtualWaveInTest, RecordsTheCdLineFrameForFrameOnTheCardsClock)
{
    // Taken before the device is opened, so the recording cannot have begun at an earlier frame
    // and the search below can start here.
    const std::uint64_t before = card::clockFrames();
    std::unique_ptr<WaveIn> in = openWith({44100, 2, 16}, 8, 4096);
    ASSERT_EQ(in->start(), WaveResult::Ok);
    ASSERT_TRUE(testsupport::pollUntil([&] { return returned().size() >= 4; }));
    ASSERT_EQ(in->stop(), WaveResult::Ok);
    const std::vector<std::uint8_t> bytes = recorded();
    ASSERT_GE(bytes.size(), 4u * 4096);
    // Four bytes make one stereo 16-bit frame. The two figures agree only if the partly filled
    // block handed back by stop is counted in both.
    EXPECT_EQ(in->recordedFrames(), bytes.size() / 4);

    // Find the card frame of the first recorded sample, then every later
    // frame must follow on from it with no gap and no repeat.
    std::uint64_t first = before;
    // Both channels have to match, which tells apart frames that share a value in one of them. The
    // search gives up after a minute of line time, 2646000 frames, and the loop below then judges
    // whatever frame it stopped at.
    while (first < before + 44100 * 60 && !(CountingCd::left(first) == sampleAt(bytes, 0)
                                            && CountingCd::right(first) == sampleAt(bytes, 1)))
        ++first;
    for (std::size_t f = 0; f < bytes.size() / 4; ++f) {
        ASSERT_EQ(sampleAt(bytes, 2 * f), CountingCd::left(first + f)) << f;
        ASSERT_EQ(sampleAt(bytes, 2 * f + 1), CountingCd::right(first + f)) << f;
    }
    EXPECT_EQ(in->close(), WaveResult::Ok);
}

TEST_F(VirtualWaveInTest, ConvertsToTheOpenFormatAndRecordsOnlyTheChosenSource)
{
    struct Case {
        const char *name;
        WaveFormat format;
        card::Line source;
        bool muted;
    };
    const Case cases[] = {
        {"mono 16-bit at 22050 Hz: every other frame, channels averaged", {22050, 1, 16}, card::Line::CdAudio, false},
        {"stereo 8-bit: the high bytes around 128", {44100, 2, 8}, card::Line::CdAudio, false},
        {"line in is silent while the CD plays", {44100, 2, 16}, card::Line::LineIn, false},
        {"a muted CD line records silence", {44100, 2, 16}, card::Line::CdAudio, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        card::resetCard();
        // Set after resetCard, which puts the rate back to the one the environment gives. At
        // twenty times real time the blocks fill quickly.
        card::setClockRate(20);
        card::setRecordingSource(c.source);
        card::setLineMute(card::Line::CdAudio, c.muted);
        // Both lists are emptied together, because the block numbers of the next openWith start
        // from 0 again and serve as indexes into m_blocks.
        m_blocks.clear();
        m_returned.clear();
        const std::uint64_t before = card::clockFrames();
        std::unique_ptr<WaveIn> in = openWith(c.format, 4, 2048);
        ASSERT_EQ(in->start(), WaveResult::Ok);
        ASSERT_TRUE(testsupport::pollUntil([&] { return returned().size() >= 2; }));
        ASSERT_EQ(in->close(), WaveResult::Ok);
        const std::vector<std::uint8_t> bytes = recorded();
        const int frames = int(bytes.size()) / c.format.bytesPerFrame();
        // Also guards the start search below, which reads the first 64 frames without checking the
        // length.
        ASSERT_GT(frames, 100);
        const auto value = [&](int frame, int channel) {
            // Samples are interleaved, so a frame takes as many places as there are channels.
            // 8-bit samples are stored around 128, and taking that off puts both widths on a scale
            // where silence is 0.
            const std::size_t at = std::size_t(frame * c.format.channels + channel);
            return c.format.bitsPerSample == 16 ? int(sampleAt(bytes, at)) : int(bytes[at]) - 128;
        };
        if (c.source != card::Line::CdAudio || c.muted) {
            for (int f = 0; f < frames; ++f)
                ASSERT_EQ(value(f, 0), 0) << f;
            continue;
        }
        // Find the line frame of the first recorded frame, then check each.
        const int step = 44100 / c.format.sampleRate;
        // For mono the two channels are averaged before any narrowing. For 8 bits the shift keeps
        // the high byte: a line value of 1000 gives 3, which the recording holds as 131 and
        // value() turns back into 3.
        const auto expected = [&](std::uint64_t line, int channel) {
            const int l = CountingCd::left(line), r = CountingCd::right(line);
            const int v = c.format.channels == 1 ? (l + r) / 2 : (channel == 0 ? l : r);
            return c.format.bitsPerSample == 16 ? v : (v >> 8);
        };
        // 8-bit samples step only every 20 to 40 frames: 64 frames hold a
        // step of each channel, so only the true start matches.
        const auto matchesFrom = [&](std::uint64_t line) {
            for (int f = 0; f < 64; ++f)
                for (int ch = 0; ch < c.format.channels; ++ch)
                    if (value(f, ch) != expected(line + std::uint64_t(f * step), ch))
                        return false;
            return true;
        };
        // Moves by one line frame at a time even when step is 2, because a 22050 Hz recording may
        // begin on an odd frame of the line.
        std::uint64_t first = before;
        while (first < before + 44100 * 60 && !matchesFrom(first))
            ++first;
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < c.format.channels; ++ch)
                ASSERT_EQ(value(f, ch), expected(first + std::uint64_t(f * step), ch)) << f << " " << ch;
    }
}

TEST_F(VirtualWaveInTest, EveryBlockComesBackDoneBeforeStopResetAndCloseReturn)
{
    std::unique_ptr<WaveIn> in = openWith({44100, 2, 16}, 6, 1 << 20); // far more than will fill
    // Kept away from the device until it has been closed, to show that a valid block is then
    // refused for that reason alone.
    InBlock stray(64, 99);
    EXPECT_EQ(in->addBuffer(m_blocks[0]->buffer), WaveResult::BadBuffer) << "a queued block again";

    ASSERT_EQ(in->start(), WaveResult::Ok);
    // Waits until something has been recorded, so that stop finds the first block partly filled
    // and not empty.
    ASSERT_TRUE(testsupport::pollUntil([&] { return in->recordedFrames() > 0; }));
    // Stop hands back the block being filled, with what it holds; the
    // empty ones stay with the device.
    ASSERT_EQ(in->stop(), WaveResult::Ok);
    ASSERT_EQ(returned(), std::vector<std::intptr_t>{0});
    EXPECT_TRUE(m_blocks[0]->buffer.done());
    EXPECT_GT(m_blocks[0]->buffer.bytesRecorded, 0u);
    // A block is cut off between frames, never inside one: a stereo 16-bit frame is 4 bytes.
    EXPECT_EQ(m_blocks[0]->buffer.bytesRecorded % 4, 0u);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_TRUE(m_blocks[i]->buffer.inQueue()) << i;

    // Reset returns the rest, in order, empty, and the count starts again.
    ASSERT_EQ(in->reset(), WaveResult::Ok);
    EXPECT_EQ(returned(), (std::vector<std::intptr_t>{0, 1, 2, 3, 4, 5}));
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_TRUE(m_blocks[i]->buffer.done());
        EXPECT_FALSE(m_blocks[i]->buffer.inQueue());
        EXPECT_EQ(m_blocks[i]->buffer.bytesRecorded, 0u);
    }
    EXPECT_EQ(in->recordedFrames(), 0u);

    // Close while recording: what is queued is back before close returns.
    ASSERT_EQ(in->addBuffer(m_blocks[2]->buffer), WaveResult::Ok);
    ASSERT_EQ(in->addBuffer(m_blocks[3]->buffer), WaveResult::Ok);
    ASSERT_EQ(in->start(), WaveResult::Ok);
    ASSERT_EQ(in->close(), WaveResult::Ok);
    EXPECT_TRUE(m_blocks[2]->buffer.done() && m_blocks[3]->buffer.done());
    EXPECT_EQ(in->addBuffer(stray.buffer), WaveResult::NotOpen);
    EXPECT_EQ(in->start(), WaveResult::NotOpen);
    EXPECT_EQ(in->recordedFrames(), 0u);
}
