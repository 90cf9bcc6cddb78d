/*
 * Plays 16-bit samples by copying them into a ring of blocks and queueing these on a WaveOut
 * device in turn. write() waits until the next block is free, fills it and hands it over; the done
 * hook, on the device's thread, clears the block's busy flag and wakes the waiters. drain() waits
 * until no block is busy. interrupt() ends both waits, and they keep returning Interrupted until
 * reset(). open() leaves the device paused, so resume() has to follow.
 */
#include "platform/engines/playback/WaveOutSink.h"

#include "platform/wave/WaveOut.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pnen {

using platform::wave::WaveBuffer;
using platform::wave::WaveFormat;
using platform::wave::WaveOut;
using platform::wave::WaveResult;

struct WaveOutSink::Block {
    std::vector<uint8_t> bytes;
    WaveBuffer buffer;
    bool busy = false; // written and not yet handed back (under m_lock)
};

WaveOutSink::WaveOutSink() = default;

WaveOutSink::~WaveOutSink()
{
    // The hook uses m_lock, m_wake and the blocks, so the device is closed before these members
    // are destroyed.
    close();
}

// Call with m_lock held, which guards busy.
bool WaveOutSink::blockFree(size_t index) const
{
    // The device runs the done hook just before it marks the block; the
    // block is reusable only once both happened.
    const Block &block = *m_blocks[index];
    return !block.busy && !block.buffer.inQueue();
}

bool WaveOutSink::open(int rate, int channels)
{
    m_out = WaveOut::create();
    m_channels = channels;
    for (size_t i = 0; i < kBlocks; ++i) {
        m_blocks[i] = std::make_unique<Block>();
        m_blocks[i]->bytes.resize(kBlockFrames * size_t(channels) * sizeof(int16_t));
        m_blocks[i]->buffer.data = m_blocks[i]->bytes.data();
        m_blocks[i]->buffer.user = std::intptr_t(i);
    }
    WaveFormat format;
    format.sampleRate = rate;
    format.channels = channels;
    format.bitsPerSample = 16;
    // Runs on the device's thread: only marks the block and wakes the writer.
    auto done = [this](WaveBuffer &buffer) {
        std::lock_guard lock(m_lock);
        m_blocks[size_t(buffer.user)]->busy = false;
        m_wake.notify_all();
    };
    if (m_out->open(format, nullptr, done) != WaveResult::Ok) {
        m_out.reset();
        return false;
    }
    m_out->pause();
    return true;
}

SoundSink::Outcome WaveOutSink::write(const int16_t *samples, size_t frames)
{
    while (frames > 0) {
        const size_t index = m_next;
        Block &block = *m_blocks[index];
        {
            std::unique_lock lock(m_lock);
            while (!m_interrupted && !blockFree(index)) {
                // The hook's wake-up comes before the device's mark, so a plain wait could sleep
                // past the mark; hence the 1 ms poll.
                if (block.busy)
                    m_wake.wait(lock);
                else // handed back, the device is marking it this instant
                    m_wake.wait_for(lock, std::chrono::milliseconds(1));
            }
            if (m_interrupted)
                return Outcome::Interrupted;
            // Claimed before the device gets the block: set after the write, the flag could undo a
            // hook that had already run and leave the block busy.
            block.busy = true;
        }
        // One block at most per pass: 6000 stereo frames go out as 2400, 2400 and 1200, or 9600,
        // 9600 and 4800 bytes.
        const size_t chunk = std::min(frames, kBlockFrames);
        const size_t bytes = chunk * size_t(m_channels) * sizeof(int16_t);
        std::memcpy(block.bytes.data(), samples, bytes);
        block.buffer.length = uint32_t(bytes);
        m_next = (m_next + 1) % kBlocks;
        if (m_out->write(block.buffer) != WaveResult::Ok) {
            std::lock_guard lock(m_lock);
            // Undoes the claim made above; left set, it would keep drain() waiting.
            block.busy = false;
            return Outcome::Failed;
        }
        samples += chunk * size_t(m_channels);
        frames -= chunk;
    }
    return Outcome::Done;
}

SoundSink::Outcome WaveOutSink::drain()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_interrupted)
            return Outcome::Interrupted;
        bool busy = false;
        for (const auto &block : m_blocks)
            busy = busy || block->busy;
        if (!busy)
            return Outcome::Done;
        m_wake.wait(lock);
    }
}

void WaveOutSink::pause()
{
    if (m_out)
        m_out->pause();
}

void WaveOutSink::resume()
{
    if (m_out)
        m_out->restart();
}

void WaveOutSink::interrupt()
{
    std::lock_guard lock(m_lock);
    m_interrupted = true;
    m_wake.notify_all();
}

void WaveOutSink::reset()
{
    // Every block comes back before reset() returns, each through the hook.
    if (m_out)
        m_out->reset();
    // Taken only after the device's reset, because the hook run during it needs this lock too.
    std::lock_guard lock(m_lock);
    m_interrupted = false;
    m_next = 0;
}

uint64_t WaveOutSink::playedFrames()
{
    return m_out ? m_out->playedFrames() : 0;
}

void WaveOutSink::close()
{
    if (m_out) {
        m_out->close();
        m_out.reset();
    }
}

} // namespace pnen
