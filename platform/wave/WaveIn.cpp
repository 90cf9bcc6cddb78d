#include "platform/wave/WaveIn.h"

#include "platform/base/Environment.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/AlsaWaveIn.h"
#include "platform/wave/VirtualWaveIn.h"

namespace platform::wave {

namespace {

bool useAlsa()
{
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

WaveIn::WaveIn() = default;

WaveIn::~WaveIn() = default;

bool WaveIn::supports(const WaveFormat &format) const
{
    return format.isValid();
}

WaveResult WaveIn::open(const WaveFormat &format, Mailbox *mailbox, DoneHook hook)
{
    std::lock_guard lock(m_callLock);
    if (m_open)
        return WaveResult::AlreadyOpen;
    if (!format.isValid())
        return WaveResult::BadFormat;
    m_mailbox = mailbox;
    m_hook = std::move(hook);
    m_format = format;
    const WaveResult result = doOpen(format);
    if (result != WaveResult::Ok) {
        m_mailbox = nullptr;
        m_hook = {};
        return result;
    }
    m_open = true;
    m_started = false;
    if (m_mailbox)
        m_mailbox->post(WimOpen, reinterpret_cast<std::intptr_t>(this));
    return WaveResult::Ok;
}

WaveResult WaveIn::close()
{
    std::lock_guard lock(m_callLock);
    if (!m_open)
        return WaveResult::NotOpen;
    doReset();
    doClose();
    m_open = false;
    m_started = false;
    if (m_mailbox)
        m_mailbox->post(WimClose, reinterpret_cast<std::intptr_t>(this));
    m_mailbox = nullptr;
    m_hook = {};
    return WaveResult::Ok;
}

bool WaveIn::isOpen() const
{
    std::lock_guard lock(m_callLock);
    return m_open;
}

WaveResult WaveIn::addBuffer(WaveInBuffer &buffer)
{
    std::lock_guard lock(m_callLock);
    if (!m_open)
        return WaveResult::NotOpen;
    if (!buffer.data || buffer.inQueue() || buffer.length < std::uint32_t(m_format.bytesPerFrame()))
        return WaveResult::BadBuffer;
    buffer.bytesRecorded = 0;
    buffer.m_done.store(false, std::memory_order_release);
    buffer.m_inQueue.store(true, std::memory_order_release);
    doAddBuffer(buffer);
    return WaveResult::Ok;
}

WaveResult WaveIn::start()
{
    std::lock_guard lock(m_callLock);
    if (!m_open)
        return WaveResult::NotOpen;
    if (m_started)
        return WaveResult::Ok;
    const WaveResult result = doStart();
    if (result == WaveResult::Ok)
        m_started = true;
    return result;
}

WaveResult WaveIn::stop()
{
    std::lock_guard lock(m_callLock);
    if (!m_open)
        return WaveResult::NotOpen;
    if (m_started)
        doStop();
    m_started = false;
    return WaveResult::Ok;
}

WaveResult WaveIn::reset()
{
    std::lock_guard lock(m_callLock);
    if (!m_open)
        return WaveResult::NotOpen;
    doReset();
    m_started = false;
    return WaveResult::Ok;
}

bool WaveIn::isStarted() const
{
    std::lock_guard lock(m_callLock);
    return m_started;
}

std::uint64_t WaveIn::recordedFrames() const
{
    std::lock_guard lock(m_callLock);
    return m_open ? doRecordedFrames() : 0;
}

void WaveIn::finishBuffer(WaveInBuffer &buffer)
{
    // The address goes into the post before the block is marked done: from
    // then on its owner may reuse or free it.
    const auto address = reinterpret_cast<std::intptr_t>(&buffer);
    if (m_hook)
        m_hook(buffer);
    buffer.m_inQueue.store(false, std::memory_order_release);
    buffer.m_done.store(true, std::memory_order_release);
    if (m_mailbox)
        m_mailbox->post(WimData, reinterpret_cast<std::intptr_t>(this), address);
}

} // namespace platform::wave
