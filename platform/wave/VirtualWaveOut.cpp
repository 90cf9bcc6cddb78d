/*
 * Plays queued blocks against real time scaled by the card's clock rate, without a real device. A
 * thread started by doOpen takes the head block in slices of about 10 ms, waits until a slice
 * would have ended, then passes it to playSlice, which delivers its peaks and, if asked for, its
 * bytes to the card. One lock guards the queue and the position. The other methods change these
 * under it, and those that give the thread something to do wake it.
 */
#include "platform/wave/VirtualWaveOut.h"

#include "platform/wave/VirtualCard.h"

#include <algorithm>

namespace platform::wave {

VirtualWaveOut::VirtualWaveOut() = default;

VirtualWaveOut::~VirtualWaveOut()
{
    (void)close();
}

WaveResult VirtualWaveOut::doOpen(const WaveFormat &format)
{
    std::lock_guard guard(m_lock);
    m_queue.clear();
    m_headFrames = 0;
    m_played = 0;
    m_paused = false;
    m_stop = false;
    m_running = false;
    m_thread = std::thread([this] { run(); });
    return WaveResult::Ok;
}

void VirtualWaveOut::doClose()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Must not hold the lock here, since the thread needs it to see m_stop and end.
    m_thread.join();
    m_scratch = {};
}

WaveResult VirtualWaveOut::doWrite(WaveBuffer &buffer)
{
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back(&buffer);
    }
    m_wake.notify_all();
    return WaveResult::Ok;
}

void VirtualWaveOut::doPause()
{
    std::lock_guard guard(m_lock);
    m_paused = true;
    // The next slice then takes a fresh anchor, so the time spent paused is not made up for.
    // m_headFrames stays, and play goes on within the same block.
    m_running = false;
}

void VirtualWaveOut::doRestart()
{
    {
        std::lock_guard guard(m_lock);
        m_paused = false;
    }
    m_wake.notify_all();
}

void VirtualWaveOut::doReset()
{
    std::lock_guard guard(m_lock);
    while (!m_queue.empty()) {
        WaveBuffer *buffer = m_queue.front();
        m_queue.pop_front();
        finishBuffer(*buffer);
    }
    // The block in play was handed back too, so the next one starts from its own first frame.
    m_headFrames = 0;
    m_played = 0;
    m_running = false;
    m_wake.notify_all();
}

std::uint64_t VirtualWaveOut::doPlayedFrames() const
{
    std::lock_guard guard(m_lock);
    return m_played;
}

void VirtualWaveOut::run()
{
    const auto bytesPerFrame = std::uint32_t(deviceFormat().bytesPerFrame());
    const auto sliceFrames = std::uint32_t(std::max(1, deviceFormat().sampleRate / 100));
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (m_paused || m_queue.empty()) {
            m_running = false;
            // May wake for no reason; the loop tests everything again.
            m_wake.wait(lock);
            continue;
        }
        WaveBuffer &head = *m_queue.front();
        const std::uint32_t total = head.length / bytesPerFrame;
        const std::uint32_t left = total - std::min(total, m_headFrames);
        const double rate = virtualcard::clockRate();
        // A sped-up clock plays longer slices, so the thread wakes about as
        // often as at real time.
        const auto slice = std::uint32_t(std::min(double(sliceFrames) * std::max(1.0, rate), 1e9));
        // At rate 0 the rest of the block is played at once, without a wait.
        std::uint32_t frames = rate > 0 ? std::min(left, slice) : left;
        if (frames > 0 && rate > 0) {
            const Clock::time_point now = Clock::now();
            if (!m_running) {
                m_running = true;
                m_anchor = now;
            }
            const auto length = std::chrono::duration<double>(frames / (deviceFormat().sampleRate * rate));
            const auto due = m_anchor + std::chrono::duration_cast<Clock::duration>(length);
            if (now < due) {
                // A write, pause, reset or stop wakes this early; the loop
                // then looks at everything again.
                m_wake.wait_until(lock, due);
                continue;
            }
            // Moves on by the slice's length, not to the present, so late wakes do not add up: a
            // slice played 3 ms late leaves the next one 7 ms to wait.
            m_anchor = due;
        } else {
            m_running = false;
        }
        if (frames > 0)
            playSlice(head, frames);
        m_headFrames += frames;
        m_played += frames;
        // A block shorter than one frame has a total of 0 and is finished here right away.
        if (m_headFrames >= total) {
            m_queue.pop_front();
            m_headFrames = 0;
            finishBuffer(head);
        }
    }
}

void VirtualWaveOut::playSlice(WaveBuffer &buffer, std::uint32_t frames)
{
    const std::size_t bytes = std::size_t(frames) * std::size_t(deviceFormat().bytesPerFrame());
    // Relies on m_headFrames not yet counting this slice; run() advances it after the call.
    const std::uint8_t *from = buffer.data + std::size_t(m_headFrames) * std::size_t(deviceFormat().bytesPerFrame());
    // Read once per slice, so a volume change takes effect from the next slice on.
    const std::uint32_t gain = virtualcard::waveGain();
    if (virtualcard::recording()) {
        m_scratch.resize(bytes);
        virtualcard::addWavePeaks(scaleAndMeasure(from, m_scratch.data(), frames, gain));
        virtualcard::record(m_scratch.data(), bytes);
    } else {
        virtualcard::addWavePeaks(scaleAndMeasure(from, nullptr, frames, gain));
    }
}

} // namespace platform::wave
