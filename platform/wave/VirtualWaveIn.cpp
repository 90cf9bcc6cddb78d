/*
 * Fills queued blocks from the card's recording source, paced by the card's clock. A thread
 * started by doOpen calls recordDue about every 10 ms while recording is on; doStop and doReset
 * call it as well, to catch up before they hand blocks back. One lock guards the queue and the
 * counters, and recordDue needs it held. Positions are computed from the frame where the last
 * start lay, so a late wake records more at once and loses nothing as long as blocks are queued.
 */
#include "platform/wave/VirtualWaveIn.h"

#include "platform/wave/VirtualCard.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform::wave {

namespace card = virtualcard;

VirtualWaveIn::VirtualWaveIn() = default;

VirtualWaveIn::~VirtualWaveIn()
{
    (void)close();
}

WaveResult VirtualWaveIn::doOpen(const WaveFormat &format)
{
    std::lock_guard guard(m_lock);
    m_queue.clear();
    // A previous close left m_stop set, and the new thread would end at once if it stayed so.
    m_started = m_stop = false;
    m_done = m_recorded = 0;
    m_thread = std::thread([this] { run(); });
    return WaveResult::Ok;
}

void VirtualWaveIn::doClose()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined without the lock, which the thread needs to wake up and see m_stop.
    m_thread.join();
    m_line = {};
}

void VirtualWaveIn::doAddBuffer(WaveInBuffer &buffer)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(&buffer);
}

WaveResult VirtualWaveIn::doStart()
{
    {
        std::lock_guard guard(m_lock);
        // A restart goes on from the card's present: what played while
        // stopped was not heard.
        m_startLine = card::clockFrames();
        // Counts from the new start frame again, while m_recorded goes on across a stop and only a
        // reset clears it.
        m_done = 0;
        m_started = true;
    }
    m_wake.notify_all();
    return WaveResult::Ok;
}

void VirtualWaveIn::doStop()
{
    std::lock_guard guard(m_lock);
    recordDue();
    m_started = false;
    // Only a partly filled block goes back; untouched ones stay queued for the next start.
    if (!m_queue.empty() && m_queue.front()->bytesRecorded > 0) {
        WaveInBuffer *head = m_queue.front();
        m_queue.pop_front();
        finishBuffer(*head);
    }
}

void VirtualWaveIn::doReset()
{
    std::lock_guard guard(m_lock);
    if (m_started)
        recordDue();
    m_started = false;
    while (!m_queue.empty()) {
        WaveInBuffer *buffer = m_queue.front();
        m_queue.pop_front();
        finishBuffer(*buffer);
    }
    m_recorded = 0;
}

std::uint64_t VirtualWaveIn::doRecordedFrames() const
{
    std::lock_guard guard(m_lock);
    return m_recorded;
}

std::uint64_t VirtualWaveIn::lineFrameOf(std::uint64_t frame) const
{
    // Always counted from the start, so rounding does not build up. At 22050 Hz frame 3 lies 6
    // line frames in; at 8000 Hz frame 1 lies 5 in, rounded down from 5.5.
    return m_startLine + frame * std::uint64_t(card::LineRate) / std::uint64_t(deviceFormat().sampleRate);
}

void VirtualWaveIn::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        if (!m_started) {
            m_wake.wait(lock);
            continue;
        }
        recordDue();
        m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void VirtualWaveIn::recordDue()
{
    const std::uint64_t now = card::clockFrames();
    // Also keeps the unsigned subtraction below from wrapping.
    if (now <= m_startLine)
        return;
    // Output frames whose line frame the clock has passed.
    const std::uint64_t due = (now - m_startLine) * std::uint64_t(deviceFormat().sampleRate) / card::LineRate;
    const card::Line source = card::recordingSource();
    const int bytesPerFrame = deviceFormat().bytesPerFrame();
    while (m_done < due) {
        // Limits how much of the line is rendered into m_line at a time after a long delay.
        const std::uint64_t count = std::min<std::uint64_t>(due - m_done, 44100);
        const std::uint64_t lineFirst = lineFrameOf(m_done);
        // For 220 frames due at 22050 Hz the last is frame 219, at line frame 438, so 439 line
        // frames are rendered.
        const std::uint64_t lineLast = lineFrameOf(m_done + count - 1);
        m_line.resize(std::size_t(lineLast - lineFirst + 1) * 2);
        card::renderLine(source, lineFirst, std::uint32_t(lineLast - lineFirst + 1), m_line.data());
        // Wave-in's own recording level, per channel.
        const card::ChannelVolumes level = card::recordingLevel();
        if (level.left != 0xFFFF || level.right != 0xFFFF) {
            const std::int32_t gains[2] = {level.left, level.right};
            // The product fits 32 bits even for -32768 at 0xFFFF. A level of 0x8000 turns 1000
            // into 500.
            for (std::size_t i = 0; i < m_line.size(); ++i)
                m_line[i] = std::int16_t(std::int32_t(m_line[i]) * gains[i % 2] / 0xFFFF);
        }
        std::uint64_t k = 0;
        while (k < count) {
            if (m_queue.empty()) {
                // No block to record into: this sound is lost.
                k = count;
                break;
            }
            WaveInBuffer &head = *m_queue.front();
            // Whole frames only: a 10-byte block takes two 4-byte frames and goes back with 2
            // bytes unused.
            const std::uint32_t room = (head.length - head.bytesRecorded) / std::uint32_t(bytesPerFrame);
            const std::uint64_t take = std::min<std::uint64_t>(room, count - k);
            std::uint8_t *out = head.data + head.bytesRecorded;
            for (std::uint64_t i = 0; i < take; ++i) {
                const std::size_t at = std::size_t(lineFrameOf(m_done + k + i) - lineFirst) * 2;
                const int left = m_line[at], right = m_line[at + 1];
                for (int c = 0; c < deviceFormat().channels; ++c) {
                    // Mono is the mean of both channels: 1000 and 500 give 750.
                    const int value = deviceFormat().channels == 1 ? (left + right) / 2 : (c == 0 ? left : right);
                    // 16-bit samples are written low byte first. 8-bit ones are unsigned around
                    // 128, so silence is 128 and -32768 becomes 0.
                    if (deviceFormat().bitsPerSample == 16) {
                        *out++ = std::uint8_t(value & 0xFF);
                        *out++ = std::uint8_t((value >> 8) & 0xFF);
                    } else {
                        *out++ = std::uint8_t((value >> 8) + 128);
                    }
                }
            }
            head.bytesRecorded += std::uint32_t(take) * std::uint32_t(bytesPerFrame);
            m_recorded += take;
            k += take;
            // A block too small for one frame also ends up here, so the loop cannot stall on it.
            if (head.length - head.bytesRecorded < std::uint32_t(bytesPerFrame)) {
                m_queue.pop_front();
                finishBuffer(head);
            }
        }
        // Lost frames count as done too, but not in m_recorded.
        m_done += count;
    }
}

} // namespace platform::wave
