#include "audio/MMRingBf.h"

#include "platform/threads/Spin.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace audio {

namespace {
const char ChangeWhileOpen[] = "Change to property while device was open";
const int MaxBlock = 65536;
const int WorkerStartTimeoutMs = 5000;
// A producer that waits on a full ring re-checks stopping this often.
const int FullWaitSliceMs = 20;
// How long producer and worker wait for each other before they sleep:
// several blocks' time at disk-cache speed, nothing next to a CD drive's.
const std::chrono::microseconds PeerSpin{50};
} // namespace

class TMMQueueThread : public TMMDSPThread {
public:
    explicit TMMQueueThread(TMMRingBuffer *owner) : TMMDSPThread(owner), m_ring(owner) {}
    ~TMMQueueThread() override { Join(); }

protected:
    void Execute() override { m_ring->RunWorker(); }

private:
    TMMRingBuffer *m_ring;
};

TMMRingBuffer::TMMRingBuffer() = default;

TMMRingBuffer::~TMMRingBuffer()
{
    CloseQueue();
    StopThread();
}

void TMMRingBuffer::RaiseIfOpen() const
{
    if (m_opened)
        throw EMMBufferError(ChangeWhileOpen);
}

void TMMRingBuffer::SetBufferSize(int size)
{
    size = std::max(size, 32);
    if (size == GetBufferSize())
        return;
    RaiseIfOpen();
    TMMDSPComponent::SetBufferSize(size);
}

void TMMRingBuffer::SetNumBuffers(int count)
{
    if (count <= 1 || count == m_numBuffers)
        return;
    RaiseIfOpen();
    m_numBuffers = count;
}

void TMMRingBuffer::SetQueueMode(TMMQueueMode mode)
{
    if (mode == m_queueMode)
        return;
    RaiseIfOpen();
    m_queueMode = mode;
}

void TMMRingBuffer::DoOverflow()
{
    if (OnOverlow)
        OnOverlow(this);
}
void TMMRingBuffer::DoEmpty()
{
    if (OnEmpty)
        OnEmpty(this);
}
void TMMRingBuffer::DoFillQueue()
{
    if (OnFillQueue)
        OnFillQueue(this);
}
void TMMRingBuffer::DoFillQueueEnd()
{
    if (OnFillQueueEnd)
        OnFillQueueEnd(this);
}
void TMMRingBuffer::DoFlushQueue()
{
    if (OnFlushQueue)
        OnFlushQueue(this);
}
void TMMRingBuffer::DoFlushQueueEnd()
{
    if (OnFlushQueueEnd)
        OnFlushQueueEnd(this);
}

bool TMMRingBuffer::QueueEmpty() const
{
    return m_queuedCount == 0;
}

bool TMMRingBuffer::QueueFull() const
{
    return m_queuedCount == m_numBuffers;
}

int TMMRingBuffer::QueueCount() const
{
    return m_queuedCount;
}

int TMMRingBuffer::QueuedBytes() const
{
    return m_queuedBytes;
}

int TMMRingBuffer::FreeSpace() const
{
    return GetBufferSize() * (m_numBuffers - m_queuedCount);
}

std::string TMMRingBuffer::ChainFailure() const
{
    // Asked after every push: only a worker that has ended can have failed,
    // and it records the failure before it says so.
    if (m_workerEnded) {
        platform::LockHolder lock(m_lock);
        if (!m_failure.empty())
            return m_failure;
    }
    return TMMDSPComponent::ChainFailure();
}

// Open and close.

void TMMRingBuffer::ChainOpen()
{
    TMMDSPComponent::ChainOpen();
    OpenQueue();
}

void TMMRingBuffer::OpenQueue()
{
    if (m_opened)
        return;
    const int size = GetBufferSize();
    const int block = std::max(size, MaxBlock / size * size);
    m_readBlock = block;
    m_writeBlock = block;
    {
        platform::LockHolder lock(m_lock);
        m_entries.assign(size_t(m_numBuffers), Entry{});
        for (Entry &entry : m_entries)
            entry.data.assign(size_t(size), 0);
        if (m_queueMode != qmNone)
            m_transfer = std::make_unique<OwnedChainBuffer>(std::uint32_t(block));
        m_failure.clear();
    }
    ResetQueue();
    m_loopRequest = 0;
    m_opened = true;
    m_stopping = false;
    if (Threaded() && m_worker && !m_workerEnded) {
        // The worker of an earlier run waits, idle, for work or stop.
        m_work.reset();
        m_done.reset();
    } else if (Threaded()) {
        try {
            StartThread();
        } catch (...) {
            m_opened = false;
            throw;
        }
    }
}

void TMMRingBuffer::StartThread()
{
    m_worker.reset();
    m_workerEnded = false;
    m_started.reset();
    m_work.reset();
    m_done.reset();
    m_stop.reset();
    m_worker = std::make_unique<TMMQueueThread>(this);
    if (!m_worker->Start() || !m_started.wait(WorkerStartTimeoutMs)) {
        m_stop.set();
        m_worker.reset();
        throw EMMBufferError("RingBuffer:\n\rCould not create thread");
    }
}

void TMMRingBuffer::ChainClose()
{
    CloseQueue();
    TMMDSPComponent::ChainClose();
}

void TMMRingBuffer::CloseQueue()
{
    if (!m_opened)
        return;
    m_stopping = true;
    DrainQueue();
    m_opened = false;
    // The worker stays for the next run, idle before anything it uses goes;
    // the destructor ends it.
    if (m_worker && !m_workerEnded)
        WaitForWorker(false);
    platform::LockHolder lock(m_lock);
    m_entries.clear();
    m_transfer.reset();
    m_queuedCount = 0;
    m_queuedBytes = 0;
    m_writeIndex = m_readIndex = m_lastTaken = 0;
    m_primed = false;
    m_space.set();
}

void TMMRingBuffer::StopThread()
{
    if (!m_worker)
        return;
    if (!m_workerEnded)
        WaitForWorker(false);
    m_stop.set();
    // The worker is joined, not abandoned after a time-out: nothing it uses
    // is freed while it runs.
    m_worker.reset();
}

void TMMRingBuffer::ResetQueue()
{
    platform::LockHolder lock(m_lock);
    m_queuedCount = 0;
    m_queuedBytes = 0;
    m_writeIndex = m_readIndex = m_lastTaken = 0;
    m_primed = false;
    m_space.set();
}

void TMMRingBuffer::WaitForWorker(bool force)
{
    if (!Threaded() || !m_worker || m_workerEnded)
        return;
    if (force || m_work.isSet()) {
        while (!m_workerEnded && !m_done.wait(FullWaitSliceMs)) {
        }
    }
    m_done.reset();
}

void TMMRingBuffer::DrainQueue()
{
    if (!m_opened)
        return;
    if (Threaded()) {
        WaitForWorker(false);
        if (m_queueMode == qmWrite) {
            FlushQueue();
            WaitForWorker(true);
        }
    }
    ResetQueue();
}

// Start, stop, reset.

void TMMRingBuffer::ChainStart()
{
    m_stopping = false;
    TMMDSPComponent::ChainStart();
}

void TMMRingBuffer::ChainStop()
{
    {
        platform::LockHolder lock(m_lock);
        m_primed = false;
    }
    m_stopping = true;
    m_loopRequest = 0;
    DrainQueue();
    TMMDSPComponent::ChainStop();
}

void TMMRingBuffer::ChainReset()
{
    ChainStop();
    ResetQueue();
    m_stopping = false;
    TMMDSPComponent::ChainReset();
}

// Producer side.

void TMMRingBuffer::BufferReady(TMMChainBuffer *buffer)
{
    if (m_queueMode == qmWrite || m_queueMode == qmDuplex) {
        Put(buffer->lpData, int(buffer->dwBytesRecorded), buffer->dwUser, 0, OwnedChainBuffer::exchangeable(buffer));
        return;
    }
    TMMDSPComponent::BufferReady(buffer);
}

void TMMRingBuffer::PutBuffer(const char *data, int count, std::uintptr_t user, std::uint32_t status)
{
    Put(data, count, user, status, nullptr);
}

void TMMRingBuffer::Put(const char *data, int count, std::uintptr_t user, std::uint32_t status,
                        OwnedChainBuffer *exchange)
{
    if (!m_opened || !m_enabled)
        return;
    std::unique_lock lock(m_lock);
    // Only a write-mode ring with a live worker can wait for room; a duplex
    // ring never overwrites data that was not read yet.
    const bool canWait = m_waitIfFull && m_queueMode == qmWrite && !m_workerEnded;
    if (m_queuedCount >= m_numBuffers && !canWait) {
        lock.unlock();
        DoOverflow();
        return;
    }
    if (!data || count <= 0)
        return;
    count = std::min(count, GetBufferSize());
    if (m_queueMode == qmWrite) {
        if (m_queuedCount + 1 >= m_numBuffers / 2 && !m_work.isSet()) {
            m_done.reset();
            m_work.set();
        }
        while (m_queuedCount >= m_numBuffers) {
            if (!m_opened || m_stopping || m_workerEnded) {
                lock.unlock();
                DoOverflow();
                return;
            }
            lock.unlock();
            // The worker frees an entry every few microseconds while it
            // writes: wait for that before sleeping until half is free.
            if (!platform::spinUntil([this] { return m_queuedCount < m_numBuffers || m_stopping; }, PeerSpin))
                m_space.wait(FullWaitSliceMs);
            lock.lock();
        }
    }
    Entry &entry = m_entries[size_t(m_writeIndex)];
    // An exchangeable block of the entry's size changes places with the
    // entry's own: no copy, and the producer fills the old one next.
    if (!exchange || !exchange->exchangeData(entry.data))
        std::memcpy(entry.data.data(), data, size_t(count));
    entry.bytes = count;
    entry.user = user;
    entry.status = status;
    m_writeIndex = (m_writeIndex + 1) % m_numBuffers;
    ++m_queuedCount;
    m_queuedBytes += count;
}

int TMMRingBuffer::PutData(const char *data, int count, std::uint32_t status)
{
    const int size = GetBufferSize();
    int done = 0;
    while (done < count && !QueueFull()) {
        const int piece = std::min(size, count - done);
        const bool last = done + piece >= count;
        PutBuffer(data + done, piece, 0, last ? status : 0);
        done += piece;
    }
    return done;
}

// Consumer side.

void TMMRingBuffer::GetBuffer(char *destination, int &count, std::uintptr_t &user, std::uint32_t &status)
{
    if (!m_opened || !destination || count <= 0) {
        count = 0;
        return;
    }
    {
        std::unique_lock lock(m_lock);
        if (m_queueMode == qmRead && m_enabled && m_queuedCount < m_numBuffers / 2 && !m_work.isSet()) {
            m_done.reset();
            m_work.set();
            if (!m_primed) {
                lock.unlock();
                if (!m_done.wait(m_timeOut) || QueueEmpty()) {
                    count = 0;
                    return;
                }
                lock.lock();
                m_primed = true;
            }
        } else if (m_queueMode == qmDuplex && !m_primed) {
            std::memset(destination, 0, size_t(count));
            user = 0;
            status = 0;
            m_primed = m_queuedCount > m_numBuffers / 2;
            return;
        }
    }
    std::unique_lock lock(m_lock);
    if (m_queuedCount == 0) {
        lock.unlock();
        DoEmpty();
        lock.lock();
        if (m_entries.empty()) {
            count = 0;
            return;
        }
        const Entry &last = m_entries[size_t(m_lastTaken)];
        count = std::min(count, last.bytes);
        std::memcpy(destination, last.data.data(), size_t(count));
        user = last.user;
        status = last.status;
        return;
    }
    Entry &entry = m_entries[size_t(m_readIndex)];
    const int n = std::min(entry.bytes, count);
    std::memcpy(destination, entry.data.data(), size_t(n));
    count = n;
    user = entry.user;
    status = entry.status;
    if (entry.bytes > n) {
        std::memmove(entry.data.data(), entry.data.data() + n, size_t(entry.bytes - n));
        entry.bytes -= n;
        m_queuedBytes -= n;
    } else {
        FreeEntry();
    }
}

// With the lock held: the entry at the read index is used up.
void TMMRingBuffer::FreeEntry()
{
    m_queuedBytes -= m_entries[size_t(m_readIndex)].bytes;
    m_lastTaken = m_readIndex;
    m_readIndex = (m_readIndex + 1) % m_numBuffers;
    --m_queuedCount;
    // A producer waiting on a full ring is woken once half of it is free
    // again, not for every entry: far fewer thread switches.
    if (m_queuedCount <= m_numBuffers / 2)
        m_space.set();
}

int TMMRingBuffer::TakeWriteBlock()
{
    {
        platform::LockHolder lock(m_lock);
        const int wanted = std::min(m_queuedBytes.load(), m_writeBlock);
        if (wanted <= 0)
            return 0;
        // A block that is exactly one entry changes places with the
        // transfer block instead of being copied.
        Entry &entry = m_entries[size_t(m_readIndex)];
        if (entry.bytes == wanted && m_transfer->exchangeData(entry.data)) {
            FreeEntry();
            return wanted;
        }
    }
    return GetData(m_transfer->get()->lpData, std::min(QueuedBytes(), m_writeBlock));
}

int TMMRingBuffer::GetData(char *destination, int count)
{
    int taken = 0;
    while (taken < count && !QueueEmpty()) {
        int piece = count - taken;
        std::uintptr_t user = 0;
        std::uint32_t status = 0;
        GetBuffer(destination + taken, piece, user, status);
        if (piece <= 0)
            break;
        taken += piece;
    }
    return taken;
}

void TMMRingBuffer::BufferLoad(TMMChainBuffer *buffer, bool &moreData)
{
    if (m_queueMode != qmRead && m_queueMode != qmDuplex) {
        TMMDSPComponent::BufferLoad(buffer, moreData);
        return;
    }
    if (!m_opened)
        return;
    if (!m_enabled && m_queueMode == qmRead && QueueEmpty()) {
        TMMDSPComponent::BufferLoad(buffer, moreData);
        return;
    }
    if ((buffer->loopRequest != 0) != (m_loopRequest != 0)) {
        m_loopRequest = buffer->loopRequest;
        if (m_loopRequest) {
            m_loopCount = buffer->loopCount;
            m_loopsLeft = buffer->loopsLeft;
            m_loopEndMark = 0;
        }
    }
    int count = int(buffer->dwBufferLength);
    std::uintptr_t user = 0;
    std::uint32_t status = 0;
    GetBuffer(buffer->lpData, count, user, status);
    buffer->dwBytesRecorded = std::uint32_t(std::max(count, 0));
    buffer->dwUser = user;
    buffer->loopEndMark = (status & 2) ? -1 : 0;
    moreData = m_queueMode == qmDuplex ? true : (status & 1) == 0;
}

// The queue thread.

void TMMRingBuffer::RunWorker()
{
    m_started.set();
    try {
        for (;;) {
            if (platform::waitAny({&m_stop, &m_work}) == 0)
                break;
            if (m_queueMode == qmRead)
                FillQueue();
            else
                FlushQueue();
        }
    } catch (const std::exception &error) {
        platform::LockHolder lock(m_lock);
        m_failure = std::string("RingBuffer:\n\r") + error.what();
    } catch (...) {
        platform::LockHolder lock(m_lock);
        m_failure = "RingBuffer:\n\rQueue thread failed";
    }
    // A failed worker leaves closing to the thread that owns the chain; it
    // only makes sure nobody waits for it.
    m_workerEnded = true;
    m_done.set();
    m_space.set();
    m_started.set();
}

void TMMRingBuffer::FlushQueue()
{
    struct StepEnd {
        TMMRingBuffer *ring;
        bool ended = false;
        // With the lock held: the producer tests the work flag under it.
        void end()
        {
            ring->m_work.reset();
            ring->m_done.set();
            ended = true;
        }
        ~StepEnd()
        {
            if (!ended) {
                platform::LockHolder lock(ring->m_lock);
                end();
            }
        }
    } stepEnd{this};
    for (;;) {
        if (!m_opened || QueuedBytes() == 0)
            return;
        DoFlushQueue();
        while (m_transfer && QueuedBytes() > 0) {
            const int got = TakeWriteBlock();
            if (got <= 0)
                break;
            m_transfer->get()->dwBytesRecorded = std::uint32_t(got);
            m_transfer->get()->dwBufferLength = std::uint32_t(m_writeBlock);
            TMMDSPComponent::BufferReady(m_transfer->get());
        }
        DoFlushQueueEnd();
        // The producer delivers a block every few microseconds while it
        // runs: wait that long rather than sleep and be woken again.
        platform::spinUntil([this] { return m_queuedBytes > 0 || m_stopping || !m_opened; }, PeerSpin);
        // Data queued while the step ends would otherwise wait for the next
        // wake-up; the producer sees the work flag under this lock.
        platform::LockHolder lock(m_lock);
        if (m_queuedBytes == 0) {
            stepEnd.end();
            return;
        }
    }
}

void TMMRingBuffer::FillQueue()
{
    struct StepEnd {
        TMMRingBuffer *ring;
        ~StepEnd()
        {
            platform::LockHolder lock(ring->m_lock);
            ring->m_work.reset();
            ring->m_done.set();
        }
    } stepEnd{this};
    if (!m_opened || FreeSpace() <= 0)
        return;
    DoFillQueue();
    while (FreeSpace() > 0 && !m_stopping) {
        TMMChainBuffer *transfer = m_transfer->get();
        transfer->dwBufferLength = std::uint32_t(std::min(FreeSpace(), m_readBlock));
        transfer->dwBytesRecorded = 0;
        transfer->loopRequest = m_loopRequest;
        transfer->loopCount = m_loopCount;
        transfer->loopsLeft = m_loopsLeft;
        transfer->loopEndMark = m_loopEndMark;
        bool more = false;
        TMMDSPComponent::BufferLoad(transfer, more);
        if (transfer->dwBytesRecorded == 0) {
            platform::LockHolder lock(m_lock);
            if (!m_entries.empty())
                m_entries[size_t(m_lastTaken)].status |= 1;
            break;
        }
        m_loopRequest = transfer->loopRequest;
        m_loopCount = transfer->loopCount;
        m_loopsLeft = transfer->loopsLeft;
        const std::uint32_t status = (more ? 0 : 1) | (transfer->loopEndMark != 0 ? 2 : 0);
        PutData(transfer->lpData, int(transfer->dwBytesRecorded), status);
        m_loopEndMark = 0;
        if (!more || m_stopping)
            break;
    }
    DoFillQueueEnd();
}

} // namespace audio
