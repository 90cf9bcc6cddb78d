// A sound device without sound: it takes samples at the pace of the wall
// clock, for machines and builds that have no wave-out to play through.

#include "platform/engines/playback/ClockedSink.h"

#include <algorithm>

namespace pnen {

namespace {
using Clock = std::chrono::steady_clock;
}

bool ClockedSink::open(int rate, int channels)
{
    // The rate is a divisor later on, so 0 must not get through.
    if (rate <= 0 || channels < 1 || channels > 2)
        return false;
    std::lock_guard lock(m_lock);
    m_rate = rate;
    m_queued = m_played = 0;
    // Starts paused: queued frames do not play until resume().
    m_running = false;
    m_interrupted = false;
    return true;
}

// Turns the time since m_tick into played frames. The caller holds m_lock.
void ClockedSink::advanceLocked()
{
    const auto now = Clock::now();
    // Moves the mark along while paused or empty, so idle time is not credited to frames queued
    // later.
    if (!m_running || m_queued == 0) {
        m_tick = now;
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_tick).count();
    const uint64_t frames = std::min<uint64_t>(m_queued, uint64_t(elapsed) * uint64_t(m_rate) / 1000000);
    m_queued -= frames;
    m_played += frames;
    // Advances by the time of the whole frames, keeping the remainder: at 44100 Hz, 30 us play 1
    // frame and move the mark 22 us.
    m_tick = m_queued == 0 ? now : m_tick + std::chrono::microseconds(frames * 1000000 / uint64_t(m_rate));
}

SoundSink::Outcome ClockedSink::waitUntilQueuedAtMost(std::unique_lock<std::mutex> &lock, uint64_t limit)
{
    for (;;) {
        advanceLocked();
        if (m_interrupted)
            return Outcome::Interrupted;
        if (m_queued <= limit)
            return Outcome::Done;
        // No deadline exists while paused; resume() or interrupt() must wake this.
        if (!m_running) {
            m_wake.wait(lock);
            continue;
        }
        const uint64_t excess = m_queued - limit;
        // The extra microsecond makes up for the rounding down: 441 frames at 44100 Hz wait 10001
        // us.
        m_wake.wait_for(lock, std::chrono::microseconds(excess * 1000000 / uint64_t(m_rate) + 1));
    }
}

SoundSink::Outcome ClockedSink::write(const int16_t *, size_t frames)
{
    std::unique_lock lock(m_lock);
    // A fifth of a second queued ahead, as a device's buffers would hold.
    const Outcome outcome = waitUntilQueuedAtMost(lock, uint64_t(m_rate) / 5);
    // The limit is tested before adding, so a block of any size is taken whole. At 44100 Hz a
    // write waits until 8820 frames or fewer are queued; an interrupted one adds none.
    if (outcome == Outcome::Done)
        m_queued += frames;
    return outcome;
}

SoundSink::Outcome ClockedSink::drain()
{
    std::unique_lock lock(m_lock);
    // Blocks while paused with frames queued.
    return waitUntilQueuedAtMost(lock, 0);
}

void ClockedSink::pause()
{
    std::lock_guard lock(m_lock);
    // Settles the time played so far before the state changes.
    advanceLocked();
    m_running = false;
    m_wake.notify_all();
}

void ClockedSink::resume()
{
    std::lock_guard lock(m_lock);
    advanceLocked();
    m_running = true;
    m_tick = Clock::now();
    m_wake.notify_all();
}

void ClockedSink::interrupt()
{
    std::lock_guard lock(m_lock);
    // Stays set, failing later writes and drains, until reset() or open().
    m_interrupted = true;
    m_wake.notify_all();
}

void ClockedSink::reset()
{
    std::lock_guard lock(m_lock);
    // Drops the queue and restarts the count; running or paused stays as it was.
    m_queued = m_played = 0;
    m_interrupted = false;
    m_tick = Clock::now();
}

uint64_t ClockedSink::playedFrames()
{
    std::lock_guard lock(m_lock);
    // Brings the count up to the present moment first.
    advanceLocked();
    return m_played;
}

void ClockedSink::close()
{
    interrupt();
}

} // namespace pnen
