// Burst copy: a reader thread of the handle reads the next block while the
// caller takes the previous one.
//
// The thread fills the two buffers in turn as soon as one is empty, so the
// drive streams while the caller works. A failed block stays marked failed
// (and the thread waits on it) until the caller has been told: that call
// returns -15 and hands the block back for another read, so a later call
// gets it and no call ever waits for a block nobody will read. Blocks are
// read in order whoever reads them: the one being read holds the fill
// index until its read is done.

#include "cdda/CddaContext.h"
#include "platform/base/Spin.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace cdda {

namespace {

// About one block's read from a fast drive; a slow drive's caller sleeps.
constexpr std::chrono::microseconds CallerSpin{200};
// The caller's copy of a block out of its buffer.
constexpr std::chrono::microseconds ReaderSpin{50};
// A running reader thread begins the next block within a microsecond.
constexpr std::chrono::microseconds BeginSpin{10};

} // namespace

int32_t CddaContext::initBurstCopy(int32_t blockCount, int32_t first, int32_t count)
{
    if (!m_open || blockCount < 1)
        return CDDA_ERR_INIT;
    doneBurstCopy();
    {
        std::lock_guard lock(m_copyLock);
        m_burstStop = false;
        m_blockCount = blockCount;
        m_nextFrame = first;
        m_framesLeft = std::max(count, 0);
        m_deliverIndex = 0;
        m_fillIndex = 0;
        m_readerSleeps = m_callerSleeps = false;
        for (auto &b : m_burst) {
            b.data.assign(size_t(blockCount) * RawFrameBytes, 0);
            b.framesHeld = BurstEmpty;
        }
    }
    m_copyActive = true;
    m_burstThread = std::thread([this] { burstReader(); });
    return CDDA_OK;
}

// Reads the next block for the buffer at the fill index, which is empty:
// into that buffer, or straight into `direct` (the caller's buffer; the
// buffer then stays empty and keeps the fill index). Called and returns
// with the copy lock held; the result is the frames read, -1 on failure
// (the buffer is then marked failed).
int32_t CddaContext::burstRead(std::unique_lock<std::mutex> &lock, uint8_t *direct)
{
    BurstBuffer &buffer = m_burst[m_fillIndex];
    buffer.framesHeld = BurstReading;
    const int32_t n = std::min(m_blockCount, m_framesLeft.load());
    const int32_t frame = m_nextFrame;
    lock.unlock();
    const int32_t result = readAudio(direct ? direct : buffer.data.data(), frame, n);
    lock.lock();
    if (result != CDDA_OK) {
        buffer.framesHeld = BurstFailed;
        return -1;
    }
    m_nextFrame += n;
    m_framesLeft -= n;
    if (direct) {
        buffer.framesHeld = BurstEmpty;
    } else {
        buffer.framesHeld = n;
        m_fillIndex = m_fillIndex ^ 1;
    }
    return n;
}

void CddaContext::burstReader()
{
    auto idle = [this] {
        return !m_burstStop && !(m_framesLeft > 0 && m_burst[m_fillIndex].framesHeld == BurstEmpty);
    };
    for (;;) {
        platform::spinUntil([&] { return !idle(); }, ReaderSpin);
        std::unique_lock lock(m_copyLock);
        while (idle()) {
            m_readerSleeps = true;
            m_burstWake.wait(lock);
        }
        m_readerSleeps = false;
        if (m_burstStop)
            break;
        burstRead(lock, nullptr);
        if (m_callerSleeps)
            m_burstWake.notify_all();
    }
}

int32_t CddaContext::readAudioBurst(void *out)
{
    if (!m_open || !m_burstThread.joinable() || !m_copyActive || !out)
        return CDDA_ERR_READ;
    BurstBuffer &buffer = m_burst[m_deliverIndex];
    auto going = [&] { return m_framesLeft > 0 && m_open && m_copyActive && !m_burstStop; };
    // Spin while the thread reads the block, or briefly while it is about
    // to begin it: a thread that is not preempted begins at once.
    const auto start = std::chrono::steady_clock::now();
    platform::spinUntil([&] {
        const int32_t held = buffer.framesHeld;
        if (held == BurstReading)
            return !going();
        return !(held == BurstEmpty && !m_readerSleeps && going()
                 && std::chrono::steady_clock::now() - start < BeginSpin);
    }, CallerSpin);
    std::unique_lock lock(m_copyLock);
    for (;;) {
        const int32_t held = buffer.framesHeld;
        if (held >= 0 || held == BurstFailed || !going())
            break;
        if (held == BurstEmpty && m_fillIndex == m_deliverIndex) {
            // Nobody has begun the block: reading it here beats waiting for
            // the thread to wake. Frames of 2352 bytes go straight into the
            // caller's buffer; larger sectors need the copy buffer's room.
            const bool direct = m_sectorSize == FrameBytes;
            const int32_t n = burstRead(lock, direct ? static_cast<uint8_t *>(out) : nullptr);
            if (m_readerSleeps)
                m_burstWake.notify_all();
            if (direct && n >= 0)
                return CDDA_OK;
            continue;
        }
        // A close on another thread is seen within 10 ms.
        m_callerSleeps = true;
        m_burstWake.wait_for(lock, std::chrono::milliseconds(10));
        m_callerSleeps = false;
    }
    if (buffer.framesHeld == BurstFailed) {
        buffer.framesHeld = BurstEmpty;   // read it again for the next call
        if (m_readerSleeps)
            m_burstWake.notify_all();
        return CDDA_ERR_READ;
    }
    if (buffer.framesHeld < 0 || !m_open || !m_copyActive || m_burstStop)
        return CDDA_ERR_READ;
    // The thread leaves a buffer that holds frames alone.
    lock.unlock();
    std::memcpy(out, buffer.data.data(), size_t(buffer.framesHeld) * FrameBytes);
    lock.lock();
    buffer.framesHeld = BurstEmpty;
    m_deliverIndex ^= 1;
    if (m_readerSleeps)
        m_burstWake.notify_all();
    return CDDA_OK;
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
    for (auto &b : m_burst) {
        b.data.clear();
        b.data.shrink_to_fit();
        b.framesHeld = BurstEmpty;
    }
    return CDDA_OK;
}

} // namespace cdda
