#pragma once

#include "audio/MMDSPObj.h"
#include "platform/threads/Event.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace audio {

class EMMTriggerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMMTriggerThread;

// The pump: a worker thread pulls one buffer from Input and pushes it to
// Output, step after step, until the source has no more data. Opening,
// starting, pausing, restarting, stopping and closing travel along the
// chain segment (reader before it, queue and file after it).
//
// Threads: Open, Close, Start, Pause, Restart, Stop and every On... event
// except OnBufferFilled run on the UI thread (the thread that created the
// trigger; it needs a running Qt event loop). The worker never stops or
// closes the chain: at the end of the data, or when a step fails, it posts
// one message (StopMessage) to the trigger's mailbox and the UI thread
// completes the stop (OnStop), and after a failure reports it (OnError,
// ErrorText) and closes the trigger. Pause is cooperative: it waits for a
// step under way to end, and no step runs until Restart.
class TMMTrigger : public TMMCustomSoundComponent {
public:
    enum : std::uint8_t { tsClosed = 1, tsOpened = 2, tsStarted = 4, tsPaused = 8 };
    static constexpr unsigned StopMessage = 0x8001;

    TMMTrigger();
    ~TMMTrigger() override;

    std::uint8_t State() const { return m_state.load(); }
    int Interval() const { return m_interval.load(); }
    void SetInterval(int ms);
    // The text of the last failure (a step, an operation that raised, or a
    // sink that could not write what the stop flushed or the close
    // finished); empty after a clean run. Cleared by Start.
    std::string ErrorText() const;
    // The last run ended by a failure, not by the end of the data or a stop.
    bool Failed() const;

    virtual void Open();
    virtual void Close();
    virtual void Start();
    virtual void Pause();
    virtual void Restart();
    virtual void Stop();

    void ChainOpen() override { Open(); }
    void ChainClose() override { Close(); }
    void ChainStart() override { Start(); }
    void ChainPause() override { Pause(); }
    void ChainRestart() override { Restart(); }
    void ChainStop() override { Stop(); }
    void SetWaveFormat(const TWaveFormatEx *format) override;
    void SetBufferSize(int size) override;
    void BufferReady(TMMChainBuffer *buffer) override {}
    void BufferLoad(TMMChainBuffer *buffer, bool &moreData) override;
    bool HasInputSide() const override { return true; }

    TNotifyEvent OnError, OnOpen, OnStart, OnPause, OnRestart, OnStop, OnClose;
    // Runs on the pump thread after each successful pull.
    TMMBufferEvent OnBufferFilled;

protected:
    [[noreturn]] void Error(const std::string &text);
    void WndProc(unsigned message);

private:
    friend class TMMTriggerThread;
    void Fire(const TNotifyEvent &event);
    void FailAndClose(const std::exception_ptr &error);
    void StartWorker();
    void StopWorker();
    void Load();
    void Push();
    void RunWorker();
    bool PumpStep();
    bool Has(std::uint8_t flag) const { return (m_state.load() & flag) != 0; }
    void SetError(const std::string &text);
    void NoteChainFailure();

    std::atomic<std::uint8_t> m_state{tsClosed};
    std::unique_ptr<OwnedChainBuffer> m_pumpBuffer;
    std::atomic<bool> m_moreData{false};
    std::atomic<bool> m_threadFailed{false};
    bool m_closePending = false;
    bool m_closing = false;
    std::atomic<int> m_interval{0};

    // Guards stopping, the step counter, the pending stop and the pause.
    mutable std::mutex m_lock;
    std::condition_variable m_stepEnded;
    int m_inProcess = 0;
    bool m_stopping = false;
    bool m_stopPending = false;
    bool m_paused = false;
    bool m_stopPosted = false;
    std::string m_error;

    std::unique_ptr<TMMTriggerThread> m_worker;
    platform::Event m_ack{platform::Event::Reset::Auto};
    platform::Event m_go{platform::Event::Reset::Auto};
    platform::Event m_stop{platform::Event::Reset::Auto};
};

} // namespace audio
