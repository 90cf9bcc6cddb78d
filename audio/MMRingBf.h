#pragma once

#include "audio/MMDSPObj.h"
#include "platform/threads/Event.h"
#include "platform/threads/RecursiveLock.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

class EMMBufferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TMMQueueMode { qmNone = 0, qmRead = 1, qmWrite = 2, qmDuplex = 3 };

class TMMQueueThread;

// A fixed ring of NumBuffers entries of BufferSize bytes between a producer
// and a consumer. Write mode: pushes are queued and returned at once; the
// queue thread hands the data on to Output in blocks of up to 64 KB. Read
// mode: the queue thread prefetches from Input and pulls are answered from
// the ring. Duplex: pushes fill, pulls empty, no thread. None: pass-through.
//
// Open, start, stop, reset and close run on the UI thread; pushes and pulls
// on the producer's and consumer's threads. Events (OnOverlow, ...) run on
// the thread that triggers them. Waits are event waits, never sleep loops.
class TMMRingBuffer : public TMMDSPComponent {
public:
    TMMRingBuffer();
    ~TMMRingBuffer() override;

    void SetBufferSize(int size) override;
    int NumBuffers() const { return m_numBuffers; }
    void SetNumBuffers(int count);
    TMMQueueMode QueueMode() const { return m_queueMode; }
    void SetQueueMode(TMMQueueMode mode);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool WaitIfFull() const { return m_waitIfFull; }
    void SetWaitIfFull(bool wait) { m_waitIfFull = wait; }
    int TimeOut() const { return m_timeOut; }
    void SetTimeOut(int ms) { m_timeOut = ms; }
    // Bytes the worker hands on / pulls per block (fixed while open).
    int WriteBlock() const { return m_writeBlock; }
    int ReadBlock() const { return m_readBlock; }

    void ChainOpen() override;
    void ChainClose() override;
    void ChainStart() override;
    void ChainStop() override;
    void ChainReset() override;
    void BufferReady(TMMChainBuffer *buffer) override;
    void BufferLoad(TMMChainBuffer *buffer, bool &moreData) override;
    std::string ChainFailure() const override;

    bool QueueEmpty() const;
    bool QueueFull() const;
    int QueueCount() const;
    int QueuedBytes() const;
    int FreeSpace() const;
    void PutBuffer(const char *data, int count, std::uintptr_t user, std::uint32_t status);
    void GetBuffer(char *destination, int &count, std::uintptr_t &user, std::uint32_t &status);
    int PutData(const char *data, int count, std::uint32_t status);
    int GetData(char *destination, int count);
    void OpenQueue();
    void CloseQueue();
    void ResetQueue();
    void DrainQueue();

    TNotifyEvent OnOverlow, OnEmpty, OnFillQueue, OnFillQueueEnd, OnFlushQueue, OnFlushQueueEnd;

protected:
    virtual void DoOverflow();
    virtual void DoEmpty();
    virtual void DoFillQueue();
    virtual void DoFillQueueEnd();
    virtual void DoFlushQueue();
    virtual void DoFlushQueueEnd();

private:
    friend class TMMQueueThread;
    struct Entry {
        std::vector<char> data;
        int bytes = 0;
        std::uintptr_t user = 0;
        std::uint32_t status = 0;
    };

    bool Threaded() const { return m_queueMode == qmRead || m_queueMode == qmWrite; }
    void StartThread();
    void StopThread();
    void WaitForWorker(bool force);
    void FillQueue();
    void FlushQueue();
    void RunWorker();
    void RaiseIfOpen() const;
    void Put(const char *data, int count, std::uintptr_t user, std::uint32_t status, OwnedChainBuffer *exchange);
    void FreeEntry();
    // Moves the next write block (up to WriteBlock bytes) into the transfer
    // buffer; its size in bytes.
    int TakeWriteBlock();

    int m_numBuffers = 20;
    TMMQueueMode m_queueMode = qmNone;
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_waitIfFull{false};
    int m_timeOut = 10000;
    int m_readBlock = 0;
    int m_writeBlock = 0;

    std::vector<Entry> m_entries;
    std::unique_ptr<OwnedChainBuffer> m_transfer;
    // Changed under the lock; read without it.
    std::atomic<int> m_queuedCount{0};
    std::atomic<int> m_queuedBytes{0};
    int m_writeIndex = 0;
    int m_readIndex = 0;
    int m_lastTaken = 0;
    std::atomic<bool> m_opened{false};
    bool m_primed = false;
    std::atomic<bool> m_stopping{false};
    std::int32_t m_loopRequest = 0, m_loopCount = 0, m_loopsLeft = 0, m_loopEndMark = 0;

    std::atomic<bool> m_workerEnded{false};
    std::unique_ptr<TMMQueueThread> m_worker;
    mutable platform::RecursiveLock m_lock;
    platform::Event m_started{platform::Event::Reset::Auto};
    platform::Event m_work{platform::Event::Reset::Manual};
    platform::Event m_done{platform::Event::Reset::Auto};
    platform::Event m_stop{platform::Event::Reset::Auto};
    // Set whenever an entry is freed, for a producer waiting on a full ring.
    platform::Event m_space{platform::Event::Reset::Auto};
    std::string m_failure;
};

} // namespace audio
