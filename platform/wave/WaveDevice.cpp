/*
 * Holds the half that playing and recording share: the open and close sequences, the queued and
 * done marks of a block, and the way a block goes back to its caller. openLocked() and
 * closeLocked() expect the call lock to be held and drive the back end through doOpen(), doReset()
 * and doClose(). A block is marked queued as it is handed over and comes back through
 * finishBuffer(), which may run on a device thread.
 */
#include "platform/wave/WaveDevice.h"

#include "platform/threads/Mailbox.h"
#include "platform/wave/WaveIn.h"
#include "platform/wave/WaveOut.h"

namespace platform::wave {

bool WaveFormat::isValid() const
{
    return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16)
        && sampleRate >= 8000 && sampleRate <= 192000;
}

const char *describe(WaveResult result)
{
    switch (result) {
    case WaveResult::Ok: return "ok";
    case WaveResult::NoDevice: return "no sound device";
    case WaveResult::BadFormat: return "format not supported";
    case WaveResult::NotOpen: return "device not open";
    case WaveResult::AlreadyOpen: return "device already open";
    case WaveResult::BadBuffer: return "bad buffer";
    case WaveResult::DeviceError: return "device error";
    }
    return "unknown";
}

template <class Block>
WaveDevice<Block>::WaveDevice(unsigned openMessage, unsigned closeMessage, unsigned doneMessage)
    : m_openMessage(openMessage), m_closeMessage(closeMessage), m_doneMessage(doneMessage)
{
}

// A back end's destructor must close first (its threads use its members).
template <class Block>
WaveDevice<Block>::~WaveDevice() = default;

template <class Block>
bool WaveDevice<Block>::isOpen() const
{
    std::lock_guard lock(m_callLock);
    return m_open;
}

template <class Block>
WaveResult WaveDevice<Block>::openLocked(const WaveFormat &format, Mailbox *mailbox, DoneHook hook)
{
    if (m_open)
        return WaveResult::AlreadyOpen;
    if (!format.isValid())
        return WaveResult::BadFormat;
    // Set before doOpen(), since threads started there may read all three; a failed open drops
    // mailbox and hook again.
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
    if (m_mailbox)
        m_mailbox->post(m_openMessage, reinterpret_cast<std::intptr_t>(this));
    return WaveResult::Ok;
}

template <class Block>
WaveResult WaveDevice<Block>::closeLocked()
{
    if (!m_open)
        return WaveResult::NotOpen;
    // Runs while mailbox and hook are still set, so the returned blocks reach both and their done
    // messages are posted ahead of the close message.
    doReset();
    doClose();
    m_open = false;
    if (m_mailbox)
        m_mailbox->post(m_closeMessage, reinterpret_cast<std::intptr_t>(this));
    m_mailbox = nullptr;
    m_hook = {};
    return WaveResult::Ok;
}

template <class Block>
void WaveDevice<Block>::markQueued(Block &block)
{
    block.m_done.store(false, std::memory_order_release);
    block.m_inQueue.store(true, std::memory_order_release);
}

template <class Block>
void WaveDevice<Block>::unmarkQueued(Block &block)
{
    // Done stays false from markQueued(), so a refused block reads as neither queued nor done.
    block.m_inQueue.store(false, std::memory_order_release);
}

template <class Block>
void WaveDevice<Block>::finishBuffer(Block &block)
{
    // The address goes into the post before the block is marked done: from
    // then on its owner may reuse or free it.
    const auto address = reinterpret_cast<std::intptr_t>(&block);
    if (m_hook)
        m_hook(block);
    // Cleared before done is set: whoever sees done may queue the block again at once, and one
    // still marked queued would be refused.
    block.m_inQueue.store(false, std::memory_order_release);
    block.m_done.store(true, std::memory_order_release);
    if (m_mailbox)
        m_mailbox->post(m_doneMessage, reinterpret_cast<std::intptr_t>(this), address);
}

// The member bodies live in this source file, so a new block type needs its own line here or it
// fails to link.
template class WaveDevice<WaveBuffer>;
template class WaveDevice<WaveInBuffer>;

} // namespace platform::wave
