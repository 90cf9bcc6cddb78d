/*
 * Picks the recording back end and checks calls before handing them on. Opening, closing,
 * queueing, starting, stopping and resetting hold the call lock throughout, so the started flag
 * changes in step with the back end. That flag lets a repeated start() or stop() succeed without
 * touching the device.
 */
#include "platform/wave/WaveIn.h"

#include "platform/base/Environment.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/AlsaWaveIn.h"
#include "platform/wave/VirtualWaveIn.h"

#include <algorithm>

namespace platform::wave {

namespace {

bool useAlsa()
{
    // The virtual setting is tested first, so no ALSA device is tried when it is on.
    return !env::virtualAudio() && alsaCaptureOpens();
}

} // namespace

std::unique_ptr<WaveIn> WaveIn::create()
{
    if (useAlsa())
        return std::make_unique<AlsaWaveIn>(env::alsaCaptureDevice());
    return std::make_unique<VirtualWaveIn>();
}

int WaveIn::deviceCount()
{
    return 1;
}

std::string WaveIn::productName()
{
    return useAlsa() ? "ALSA capture (" + env::alsaCaptureDevice() + ")" : std::string("Virtual sound card");
}

WaveIn::WaveIn() : WaveDevice(WimOpen, WimClose, WimData) {}

WaveIn::~WaveIn() = default;

bool WaveIn::supports(const WaveFormat &format) const
{
    return format.isValid();
}

std::optional<std::uint32_t> WaveIn::formatBits() const
{
    std::uint32_t bits = 0;
    for (int bit = 0; bit < StandardFormats; ++bit)
        if (supports(standardFormat(bit)))
            bits |= 1u << bit;
    return bits;
}

WaveFormat WaveIn::standardFormat(int bit)
{
    static constexpr int Rates[] = {11025, 22050, 44100};
    // Bit 6 gives 6 / 4 = 1 for 22050 Hz, 6 % 2 = 0 for mono and 6 % 4 = 2 for 16 bits. Bits from
    // 12 up keep 44100 Hz.
    return {Rates[std::clamp(bit / 4, 0, 2)], 1 + bit % 2, bit % 4 < 2 ? 8 : 16};
}

WaveResult WaveIn::open(const WaveFormat &format, Mailbox *mailbox, DoneHook hook)
{
    std::lock_guard lock(callLock());
    const WaveResult result = openLocked(format, mailbox, std::move(hook));
    // A refused open, such as AlreadyOpen on a recording device, must leave the flag as it is.
    if (result == WaveResult::Ok)
        m_started = false;
    return result;
}

WaveResult WaveIn::close()
{
    std::lock_guard lock(callLock());
    const WaveResult result = closeLocked();
    if (result == WaveResult::Ok)
        m_started = false;
    return result;
}

WaveResult WaveIn::addBuffer(WaveInBuffer &buffer)
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    // The block must have room for at least one frame, which is 4 bytes for 16-bit stereo.
    if (!buffer.data || buffer.inQueue() || buffer.length < std::uint32_t(deviceFormat().bytesPerFrame()))
        return WaveResult::BadBuffer;
    buffer.bytesRecorded = 0;
    // Marked first: a device thread may finish the block before doAddBuffer() returns, and a later
    // mark would wipe its done.
    markQueued(buffer);
    doAddBuffer(buffer);
    return WaveResult::Ok;
}

WaveResult WaveIn::start()
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    if (m_started)
        return WaveResult::Ok;
    const WaveResult result = doStart();
    // After a failed start the flag stays false, so the next start() tries the device again.
    if (result == WaveResult::Ok)
        m_started = true;
    return result;
}

WaveResult WaveIn::stop()
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    if (m_started)
        doStop();
    m_started = false;
    return WaveResult::Ok;
}

WaveResult WaveIn::reset()
{
    std::lock_guard lock(callLock());
    if (!opened())
        return WaveResult::NotOpen;
    // Called even when stopped, because blocks may still be queued then.
    doReset();
    m_started = false;
    return WaveResult::Ok;
}

bool WaveIn::isStarted() const
{
    std::lock_guard lock(callLock());
    return m_started;
}

std::uint64_t WaveIn::recordedFrames() const
{
    std::lock_guard lock(callLock());
    return opened() ? doRecordedFrames() : 0;
}

} // namespace platform::wave
