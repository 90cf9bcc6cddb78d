// Burst copy: a reader thread of the handle reads the next block while the
// caller takes the previous one.

#include "cdda/CddaContext.h"

#include <algorithm>
#include <cstring>

namespace cdda {

int32_t CddaContext::initBurstCopy(int32_t blockCount, int32_t first, int32_t count)
{
    if (!m_open || blockCount < 1)
        return CDDA_ERR_INIT;
    doneBurstCopy();
    {
        std::lock_guard lock(m_lock);
        m_burstStop = false;
        m_blockCount = blockCount;
        m_nextFrame = first;
        m_framesLeft = std::max(count, 0);
        m_deliverIndex = 0;
        m_requests.clear();
        for (auto &b : m_burst) {
            b.data.assign(size_t(blockCount) * RawFrameBytes, 0);
            b.framesHeld = -1;
            b.pending = false;
        }
    }
    m_burstThread = std::thread([this] { burstReader(); });
    m_copyActive = true;
    return CDDA_OK;
}

// Called with the lock held: asks the thread to fill buffer `index`.
void CddaContext::requestBufferLocked(int index)
{
    m_burst[index].pending = true;
    m_requests.push_back(index);
    m_burstWake.notify_all();
}

void CddaContext::burstReader()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_burstWake.wait(lock, [this] { return m_burstStop || !m_requests.empty(); });
        if (m_burstStop)
            break;
        // The thread fills the buffer that was asked for, so a request is
        // always answered, also after a failed block.
        const int index = m_requests.front();
        m_requests.pop_front();
        BurstBuffer &buffer = m_burst[index];
        const int32_t n = std::min(m_blockCount, m_framesLeft);
        const int32_t frame = m_nextFrame;
        int32_t result = CDDA_OK;
        if (n > 0) {
            lock.unlock();
            result = readAudio(buffer.data.data(), frame, n);
            lock.lock();
        }
        if (n <= 0) {
            buffer.framesHeld = 0;
        } else if (result == CDDA_OK) {
            buffer.framesHeld = n;
            m_nextFrame += n;
            m_framesLeft -= n;
        } else {
            buffer.framesHeld = -2;
        }
        buffer.pending = false;
        m_burstWake.notify_all();
    }
}

int32_t CddaContext::readAudioBurst(void *out)
{
    if (!m_open || !m_burstThread.joinable() || !m_copyActive || !out)
        return CDDA_ERR_READ;
    std::unique_lock lock(m_lock);
    if (m_burstStop)
        return CDDA_ERR_READ;
    BurstBuffer *buffer = &m_burst[m_deliverIndex];
    if (buffer->framesHeld < 0 && m_framesLeft > 0) {
        if (!buffer->pending)
            requestBufferLocked(m_deliverIndex);
        // Woken by the thread; a close on another thread is seen within 10 ms.
        while (buffer->pending && m_open && m_copyActive && !m_burstStop)
            m_burstWake.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (buffer->framesHeld < 0 || !m_open || !m_copyActive)
        return CDDA_ERR_READ;
    std::memcpy(out, buffer->data.data(), size_t(buffer->framesHeld) * FrameBytes);
    buffer->framesHeld = -1;
    m_deliverIndex ^= 1;
    BurstBuffer &next = m_burst[m_deliverIndex];
    if (!m_burstStop && m_open && next.framesHeld == -1 && !next.pending && m_framesLeft > 0)
        requestBufferLocked(m_deliverIndex);
    return CDDA_OK;
}

int32_t CddaContext::doneBurstCopy()
{
    if (!m_burstThread.joinable())
        return CDDA_OK;
    {
        std::lock_guard lock(m_lock);
        m_burstStop = true;
    }
    m_burstWake.notify_all();
    // The thread ends after the read it may be in; a drive read is bounded
    // by the ASPI time-out, so it is joined rather than killed.
    m_burstThread.join();
    m_copyActive = false;
    while (m_readsInProgress > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_lock);
    m_requests.clear();
    for (auto &b : m_burst) {
        b.data.clear();
        b.data.shrink_to_fit();
        b.framesHeld = -1;
        b.pending = false;
    }
    return CDDA_OK;
}

} // namespace cdda
