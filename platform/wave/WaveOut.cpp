/*
 * Picks the playback back end, guards its calls and scales the samples. Calls that control the
 * device or read its position take the call lock, check that it is open and go on to the doX()
 * methods. Volume and peaks are atomics outside that lock, so a device thread can run
 * scaleAndMeasure() while another sets the volume or takes the peaks. Each pass reads the volume
 * once, scales and measures its frames, then raises the stored peaks.
 */
#include "platform/wave/WaveOut.h"

#include "platform/base/Environment.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/AlsaWaveOut.h"
#include "platform/wave/OutputPeaks.h"
#include "platform/wave/VirtualWaveOut.h"

#include <algorithm>
#include <cstdlib>

namespace platform::wave {

namespace {

// Raises the peak without a lock. A failed exchange reloads `seen`, so the loop ends once the
// value is stored or another thread has stored one at least as high.
void raise(std::atomic<int> &peak, int value)
{
    int seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// 0xFFFF means "unchanged", so it maps to exactly 1.0 in 16.16 fixed point.
std::uint32_t gainOf(std::uint16_t volume)
{
    return volume == 0xFFFF ? 0x10000u : volume;
}

int clampMagnitude(int value)
{
    // -32768 has no positive 16-bit counterpart, so its magnitude is held at 32767.
    return std::min(value < 0 ? -value : value, 32767);
}

} // namespace

std::unique_ptr<WaveOut> WaveOut::create()
{
    if (!env::virtualAudio() && alsaOutputOpens())
        return std::make_unique<AlsaWaveOut>(env::alsaDevice());
    return std::make_unique<VirtualWaveOut>();
}

WaveOut::WaveOut() : WaveDevice(WomOpen, WomClose, WomDone) {}

WaveOut::~WaveOut() = default;

WaveResult WaveOut::open(const WaveFormat &format, Mailbox *mailbox, DoneHook hook)
{
    std::lock_guard lock(callLock());
    const WaveResult result = openLocked(format, mailbox, std::move(hook));
    // AlreadyOpen must not clear the flag of a device that is paused, or restart() would skip
    // doRestart().
    if (result == WaveResult::Ok)
        m_paused = false;
    return result;
}

WaveResult WaveOut::close()
{
    std::lock_guard lock(callLock());
    const WaveResult result = closeLocked();
    if (result == WaveResult::Ok)
        m_paused = false;
    return result;
}

WaveFormat WaveOut::format() const
{
    std::lock_guard lock(callLock());
    return deviceFormat();
}

WaveResult WaveOut::write(WaveBuffer &buffer)
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    if (!buffer.data || buffer.inQueue())
        return WaveResult::BadBuffer;
    // Marked before doWrite(), since a device thread may finish the block before that returns;
    // marking it afterwards would wipe its done.
    markQueued(buffer);
    const WaveResult result = doWrite(buffer);
    if (result != WaveResult::Ok)
        unmarkQueued(buffer);
    return result;
}

WaveResult WaveOut::pause()
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    if (!m_paused) {
        doPause();
        m_paused = true;
    }
    return WaveResult::Ok;
}

WaveResult WaveOut::restart()
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    if (m_paused) {
        doRestart();
        m_paused = false;
    }
    return WaveResult::Ok;
}

WaveResult WaveOut::reset()
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    doReset();
    return WaveResult::Ok;
}

bool WaveOut::isPaused() const
{
    std::lock_guard lock(callLock());
    return m_paused;
}

std::uint64_t WaveOut::playedFrames() const
{
    std::lock_guard lock(callLock());
    return opened() ? doPlayedFrames() : 0;
}

std::uint64_t WaveOut::playedBytes() const
{
    std::lock_guard lock(callLock());
    // Asks doPlayedFrames() directly: playedFrames() would take the call lock again, and a
    // std::mutex cannot be locked twice by one thread.
    return opened() ? doPlayedFrames() * std::uint64_t(deviceFormat().bytesPerFrame()) : 0;
}

std::uint64_t WaveOut::playedMs() const
{
    std::lock_guard lock(callLock());
    // Multiplied before dividing to keep the fraction: 22050 frames at 44100 Hz give 500 ms. An
    // open device has a rate of at least 8000, so the divisor is not 0.
    return opened() ? doPlayedFrames() * 1000 / std::uint64_t(deviceFormat().sampleRate) : 0;
}

void WaveOut::setVolume(std::uint16_t left, std::uint16_t right)
{
    // Both sides share one atomic word, so a reader cannot pair a new left with an old right. Left
    // 0x8000 and right 0xFFFF are stored as 0xFFFF8000.
    m_volume.store(std::uint32_t(left) | std::uint32_t(right) << 16);
}

std::uint16_t WaveOut::leftVolume() const
{
    return std::uint16_t(m_volume.load() & 0xFFFF);
}

std::uint16_t WaveOut::rightVolume() const
{
    return std::uint16_t(m_volume.load() >> 16);
}

PeakLevels WaveOut::takePeaks()
{
    // Reading and clearing are one step per side, so a peak raised meanwhile counts either now or
    // in the next call.
    return {m_peakLeft.exchange(0), m_peakRight.exchange(0)};
}

bool WaveOut::volumeIsUnity() const
{
    return m_volume.load() == 0xFFFFFFFFu;
}

PeakLevels WaveOut::scaleAndMeasure(const std::uint8_t *in, std::uint8_t *out, std::uint32_t frames,
                                    std::uint32_t extraGain)
{
    const std::uint32_t volume = m_volume.load();
    // 16.16 fixed point; the product of two unity gains stays exactly 1.0.
    const std::int64_t gainLeft = std::int64_t(gainOf(std::uint16_t(volume & 0xFFFF))) * extraGain >> 16;
    // A volume of 0x8000 with an extra gain of 0x8000 gives 0x4000, a quarter.
    const std::int64_t gainRight = std::int64_t(gainOf(std::uint16_t(volume >> 16))) * extraGain >> 16;
    const bool stereo = deviceFormat().channels == 2;
    const std::uint32_t samples = frames * std::uint32_t(deviceFormat().channels);
    int peak[2] = {0, 0};
    if (deviceFormat().bitsPerSample == 16) {
        for (std::uint32_t i = 0; i < samples; ++i) {
            // Mono samples all use channel 0, so only the left volume applies to them.
            const int channel = stereo ? int(i & 1) : 0;
            // Built from bytes, low one first, whatever the host's byte order; bytes 0x00 0x80
            // become -32768.
            const auto sample = std::int16_t(std::uint16_t(in[2 * i] | in[2 * i + 1] << 8));
            const int scaled = int(sample * (channel ? gainRight : gainLeft) >> 16);
            peak[channel] = std::max(peak[channel], clampMagnitude(scaled));
            if (out) {
                out[2 * i] = std::uint8_t(scaled & 0xFF);
                out[2 * i + 1] = std::uint8_t((scaled >> 8) & 0xFF);
            }
        }
    } else {
        for (std::uint32_t i = 0; i < samples; ++i) {
            const int channel = stereo ? int(i & 1) : 0;
            // 128 is silence in 8-bit sound. At volume 0x8000 the byte 228 is 100 above it, scales
            // to 50 and is written as 178.
            const int scaled = int((int(in[i]) - 128) * (channel ? gainRight : gainLeft) >> 16);
            // Times 256 puts 8-bit peaks on the 16-bit scale, so 50 counts as 12800.
            peak[channel] = std::max(peak[channel], clampMagnitude(scaled * 256));
            if (out)
                out[i] = std::uint8_t(scaled + 128);
        }
    }
    // Gives both sides the same level for mono sound.
    if (!stereo)
        peak[1] = peak[0];
    raise(m_peakLeft, peak[0]);
    raise(m_peakRight, peak[1]);
    addOutputPeaks({peak[0], peak[1]});
    return {peak[0], peak[1]};
}

} // namespace platform::wave
