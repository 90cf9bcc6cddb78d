// Burst copy: the blocks of a range, one per call, read on the caller's
// behalf or ahead of it.
//
// A call that comes before its block is begun reads it itself, straight
// into the caller's buffer: no thread hand-over, no second copy. A caller
// that stays away longer than a short grace period (a pump held up by a
// full queue) finds its block read ahead by the reader thread, so the
// drive went on reading meanwhile; that block is copied out of the
// thread's buffer. A failed block is reported once (-15) and then read
// again by the next call, so no call ever waits for a block nobody reads.

#include "cdda/CddaContext.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace cdda {

namespace {

// How long the caller may stay away before the thread reads ahead: far
// longer than a caller that only hands a block on takes, far shorter than
// a drive's read of a block.
constexpr std::chrono::milliseconds Grace{2};

} // namespace

int32_t CddaContext::initBurstCopy(int32_t blockCount, int32_t first, int32_t count)
{
    if (!m_open || blockCount < 1)
        return CDDA_ERR_INIT;
    doneBurstCopy();
    {
        std::lock_guard lock(m_copyLock);
        m_burstStop = false;
        m_callerReading = false;
        m_blockCount = blockCount;
        m_nextFrame = first;
        m_framesLeft = std::max(count, 0);
        m_ahead = Ahead::Empty;
        m_aheadFrames = 0;
        m_aheadData.assign(size_t(blockCount) * RawFrameBytes, 0);
        m_lastCall = std::chrono::steady_clock::now();
    }
    m_copyActive = true;
    m_burstThread = std::thread([this] { burstReader(); });
    return CDDA_OK;
}

void CddaContext::burstReader()
{
    std::unique_lock lock(m_copyLock);
    for (;;) {
        if (m_burstStop)
            return;
        // A range read to its end, or a block the caller has not taken
        // yet: nothing to do until the caller or the stop says so.
        if (m_framesLeft <= 0 || m_ahead != Ahead::Empty) {
            m_burstWake.wait(lock);
            continue;
        }
        // A caller that was here lately, or is reading now, most likely
        // reads the next block itself, sooner than this thread could hand
        // it over. The thread looks again once the grace is over; the
        // caller does not wake it.
        const auto now = std::chrono::steady_clock::now();
        const auto due = (m_callerReading ? now : m_lastCall) + Grace;
        if (now < due) {
            m_burstWake.wait_until(lock, due);
            continue;
        }
        const int32_t frame = m_nextFrame;
        const int32_t n = std::min(m_blockCount, m_framesLeft);
        m_ahead = Ahead::Reading;
        lock.unlock();
        const int32_t result = readAudio(m_aheadData.data(), frame, n);
        lock.lock();
        if (result == CDDA_OK) {
            m_nextFrame += n;
            m_framesLeft -= n;
            m_aheadFrames = n;
            m_ahead = Ahead::Held;
        } else {
            m_ahead = Ahead::Failed;
        }
        m_burstWake.notify_all();
    }
}

int32_t CddaContext::readAudioBurst(void *out)
{
    if (!m_open || !m_burstThread.joinable() || !m_copyActive || !out)
        return CDDA_ERR_READ;
    auto *dest = static_cast<uint8_t *>(out);
    std::unique_lock lock(m_copyLock);
    const auto leave = [&](int32_t result) {
        m_lastCall = std::chrono::steady_clock::now();
        return result;
    };
    // The thread waits for a taken block without a time limit.
    const auto emptyAhead = [&] {
        m_ahead = Ahead::Empty;
        m_burstWake.notify_all();
    };
    // The thread's read of this block ends, well or not, within a drive
    // request's time-out.
    m_burstWake.wait(lock, [&] { return m_ahead != Ahead::Reading || m_burstStop; });
    if (m_burstStop || !m_open || !m_copyActive)
        return leave(CDDA_ERR_READ);
    if (m_ahead == Ahead::Failed) {
        emptyAhead();   // the next call reads it again
        return leave(CDDA_ERR_READ);
    }
    if (m_ahead == Ahead::Held) {
        // A buffer that holds a block belongs to the caller until emptied.
        lock.unlock();
        std::memcpy(dest, m_aheadData.data(), size_t(m_aheadFrames) * FrameBytes);
        lock.lock();
        emptyAhead();
        return leave(CDDA_OK);
    }
    if (m_framesLeft <= 0)
        return leave(CDDA_ERR_READ);
    // Nobody has begun the block: read it here. Frames of 2352 bytes go
    // straight into the caller's buffer; larger sectors need the room of
    // the thread's buffer before they are packed.
    const bool direct = m_sectorSize == FrameBytes;
    const int32_t frame = m_nextFrame;
    const int32_t n = std::min(m_blockCount, m_framesLeft);
    m_callerReading = true;
    lock.unlock();
    const int32_t result = readAudio(direct ? dest : m_aheadData.data(), frame, n);
    if (result == CDDA_OK && !direct)
        std::memcpy(dest, m_aheadData.data(), size_t(n) * FrameBytes);
    lock.lock();
    m_callerReading = false;
    if (result != CDDA_OK || !m_copyActive)
        return leave(CDDA_ERR_READ);
    m_nextFrame += n;
    m_framesLeft -= n;
    return leave(CDDA_OK);
}

void CddaContext::stopBurstReader()
{
    {
        std::lock_guard lock(m_copyLock);
        m_burstStop = true;
    }
    m_burstWake.notify_all();
    // The thread ends after the read it may be in; a drive read is bounded
    // by the ASPI time-out, so it is joined rather than killed.
    m_burstThread.join();
}

int32_t CddaContext::doneBurstCopy()
{
    if (!m_burstThread.joinable())
        return CDDA_OK;
    stopBurstReader();
    m_copyActive = false;
    while (m_readsInProgress > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(m_copyLock);
    m_aheadData.clear();
    m_aheadData.shrink_to_fit();
    m_ahead = Ahead::Empty;
    return CDDA_OK;
}

} // namespace cdda
