#include "audio/MMTrigg.h"

#include "platform/base/Errors.h"

#include <algorithm>
#include <exception>

namespace audio {

namespace {
const int WorkerTimeoutMs = 5000;
} // namespace

class TMMTriggerThread : public TMMDSPThread {
public:
    explicit TMMTriggerThread(TMMTrigger *owner) : TMMDSPThread(owner), m_trigger(owner) {}
    ~TMMTriggerThread() override { Join(); }

protected:
    void Execute() override { m_trigger->RunWorker(); }

private:
    TMMTrigger *m_trigger;
};

TMMTrigger::TMMTrigger()
{
    // The hidden window: the worker's stop message lands here.
    mailbox().setHandler([this](unsigned message, std::intptr_t, std::intptr_t) { WndProc(message); });
}

TMMTrigger::~TMMTrigger()
{
    Close();
    // A close that waits for a pending stop cannot wait here: end the
    // worker for good before anything it uses goes away.
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_paused = false;
    }
    m_stepEnded.notify_all();
    StopWorker();
}

void TMMTrigger::SetInterval(int ms)
{
    if (ms != m_interval)
        m_interval = std::max(ms, 1);
}

std::string TMMTrigger::ErrorText() const
{
    std::lock_guard lock(m_lock);
    return m_error;
}

bool TMMTrigger::Failed() const
{
    return !ErrorText().empty();
}

void TMMTrigger::SetError(const std::string &text)
{
    std::lock_guard lock(m_lock);
    m_error = text;
}

// A sink that could not write the last buffers (flushed by the stop, or
// finished by the close) fails the run too, though every step succeeded.
void TMMTrigger::NoteChainFailure()
{
    TMMDSPComponent *output = Output();
    const std::string failure = output ? output->ChainFailure() : std::string();
    if (failure.empty())
        return;
    std::lock_guard lock(m_lock);
    if (m_error.empty())
        m_error = failure;
}

void TMMTrigger::Fire(const TNotifyEvent &event)
{
    if (event)
        event(this);
}

void TMMTrigger::Error(const std::string &text)
{
    throw EMMTriggerError(text);
}

// Records a failure of an operation on the UI thread, tells OnError, closes.
void TMMTrigger::FailAndClose(const std::exception_ptr &error)
{
    SetError(platform::exceptionText(error));
    Fire(OnError);
    Close();
}

void TMMTrigger::SetBufferSize(int size)
{
    if (size == GetBufferSize())
        return;
    if (Opened()) {
        SetError("Change to property while device was open");
        Fire(OnError);
        Error("Change to property while device was open");
    }
    TMMDSPComponent::SetBufferSize(std::max(size, 32));
}

void TMMTrigger::SetWaveFormat(const TWaveFormatEx *format)
{
    Close();
    TMMDSPComponent::SetWaveFormat(format);
}

void TMMTrigger::BufferLoad(TMMChainBuffer *buffer, bool &moreData)
{
    buffer->dwBufferLength = std::uint32_t(GetBufferSize());
    buffer->dwBytesRecorded = 0;
    buffer->loopRequest = 0;
    TMMDSPComponent::BufferLoad(buffer, moreData);
    buffer->dwBufferLength = buffer->dwBytesRecorded;
}

void TMMTrigger::Load()
{
    bool more = false;
    BufferLoad(m_pumpBuffer->get(), more);
    if (int(m_pumpBuffer->get()->dwBytesRecorded) <= 0)
        more = false;
    m_moreData = more;
}

void TMMTrigger::Push()
{
    TMMDSPComponent::BufferReady(m_pumpBuffer->get());
    // A sink behind the queue that cannot write ends the run.
    if (TMMDSPComponent *output = Output()) {
        const std::string failure = output->ChainFailure();
        if (!failure.empty())
            Error(failure);
    }
}

// Open and close.

void TMMTrigger::Open()
{
    if (!GetWaveFormat()) {
        SetError("TriggerOpen:\n\rInvalid wave format");
        Fire(OnError);
        Error("TriggerOpen:\n\rInvalid wave format");
    }
    if (Opened())
        Close();
    if (Opened() || m_closing)
        return;
    m_closing = false;
    m_closePending = false;
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
        m_stopPending = false;
        m_paused = false;
    }
    try {
        SoundChainOpen();
        StartWorker();
        // A queue behind the pump takes the filled block instead of copying it.
        m_pumpBuffer = std::make_unique<OwnedChainBuffer>(std::uint32_t(GetBufferSize()), true);
        m_state = tsOpened;
        Fire(OnOpen);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        SetError(platform::exceptionText(error));
        Fire(OnError);
        m_state = tsOpened;
        Close();
        m_state = tsClosed;
        std::rethrow_exception(error);
    }
}

void TMMTrigger::StartWorker()
{
    // A worker from an earlier run that did not fail waits for go or stop:
    // it serves this run too (a thread start costs a scheduler tick on a
    // busy machine, every track).
    if (m_worker && !m_threadFailed) {
        m_go.reset();
        return;
    }
    m_worker.reset();
    m_threadFailed = false;
    m_ack.reset();
    m_go.reset();
    m_stop.reset();
    m_worker = std::make_unique<TMMTriggerThread>(this);
    if (!m_worker->Start() || !m_ack.wait(WorkerTimeoutMs)) {
        m_stop.set();
        m_worker.reset();
        Error("Trigger:\n\rCould not create thread");
    }
}

void TMMTrigger::StopWorker()
{
    if (!m_worker)
        return;
    m_stop.set();
    // Joined, never abandoned after a time-out.
    m_worker.reset();
}

void TMMTrigger::Close()
{
    if (!Has(tsOpened | tsStarted | tsPaused) && !Opened())
        return;
    if (m_closing && !m_closePending)
        return;
    // The stop completes before the close is under way, so that OnStop's
    // handler may close the trigger itself and wait until it is closed.
    if (!m_closing && Has(tsStarted | tsPaused)) {
        try {
            Stop();
        } catch (...) {
        }
        if (!Has(tsOpened | tsStarted | tsPaused) && !Opened())
            return;
    }
    m_closing = true;
    try {
        bool pending;
        {
            std::lock_guard lock(m_lock);
            pending = m_stopPending;
        }
        if (pending) {
            m_closePending = true;
            return;
        }
        m_closePending = false;
        m_state = tsClosed;
        SoundChainClose();
        NoteChainFailure();
        Fire(OnClose);
        m_closing = false;
        // The worker stays, idle, for the next run; the destructor ends it.
        m_pumpBuffer.reset();
    } catch (...) {
        m_state = tsClosed;
        StopWorker();
        m_pumpBuffer.reset();
    }
    m_closing = false;
}

// Start, pause, restart, stop.

void TMMTrigger::Start()
{
    // A failed open has told OnError and closed already.
    if (Has(tsClosed))
        Open();
    try {
        if (Has(tsOpened) && !Has(tsStarted)) {
            {
                std::lock_guard lock(m_lock);
                m_inProcess = 0;
                m_stopPending = false;
                m_stopping = false;
                m_stopPosted = false;
                m_error.clear();
            }
            m_pumpBuffer->get()->dwBytesRecorded = 0;
            SoundChainStart();
            m_moreData = true;
            m_state = m_state | tsStarted;
            Load();
            if (m_pumpBuffer->get()->dwBytesRecorded > 0 && OnBufferFilled)
                OnBufferFilled(this, m_pumpBuffer->get());
        }
        if (m_pumpBuffer && m_pumpBuffer->get()->dwBytesRecorded > 0) {
            if (!Has(tsPaused))
                m_go.set();
            Fire(OnStart);
        } else {
            try {
                SoundChainStop();
                Error("TriggerStart:\n\rUnable to start device");
            } catch (...) {
                Close();
                throw;
            }
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        FailAndClose(error);
        m_state = tsClosed;
        std::rethrow_exception(error);
    }
}

void TMMTrigger::Pause()
{
    if (Has(tsClosed))
        Open();
    try {
        if (!Has(tsPaused) && Opened()) {
            if (Has(tsStarted)) {
                std::unique_lock lock(m_lock);
                m_paused = true;
                m_stepEnded.wait(lock, [this] { return m_inProcess == 0; });
            }
            m_state = m_state | tsPaused;
            SoundChainPause();
            Fire(OnPause);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        FailAndClose(error);
        std::rethrow_exception(error);
    }
}

void TMMTrigger::Restart()
{
    if (!Has(tsStarted) || !Has(tsPaused))
        return;
    try {
        {
            std::lock_guard lock(m_lock);
            m_paused = false;
        }
        m_state = m_state & std::uint8_t(~tsPaused);
        m_go.set();
        SoundChainRestart();
        Fire(OnRestart);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        FailAndClose(error);
        std::rethrow_exception(error);
    }
}

void TMMTrigger::Stop()
{
    if (!Has(tsStarted | tsPaused))
        return;
    try {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
            if (m_inProcess > 0) {
                // The worker posts the stop message when its step ends.
                m_stopPending = true;
                return;
            }
            m_stopPending = false;
            m_paused = false;
        }
        m_state = m_state & std::uint8_t(~(tsStarted | tsPaused));
        SoundChainStop();
        NoteChainFailure();
        Fire(OnStop);
        if (m_closePending)
            Close();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        FailAndClose(error);
        std::rethrow_exception(error);
    }
}

void TMMTrigger::WndProc(unsigned message)
{
    if (message != StopMessage)
        return;
    try {
        if (m_threadFailed) {
            // The worker ended by a failure: report it here and close, on
            // the thread that owns the chain.
            Fire(OnError);
            Close();
            return;
        }
        Stop();
    } catch (...) {
        Close();
    }
}

// The worker.

bool TMMTrigger::PumpStep()
{
    {
        std::lock_guard lock(m_lock);
        if (!Has(tsStarted) || m_stopping || m_paused)
            return false;
        ++m_inProcess;
    }
    bool failed = false;
    try {
        Push();
        bool stopPending;
        {
            std::lock_guard lock(m_lock);
            stopPending = m_stopPending;
        }
        if (m_moreData && !stopPending) {
            Load();
            if (m_pumpBuffer->get()->dwBytesRecorded == 0)
                Error("Error filling wave buffer");
            {
                std::lock_guard lock(m_lock);
                stopPending = m_stopPending;
            }
            if (!stopPending) {
                if (OnBufferFilled)
                    OnBufferFilled(this, m_pumpBuffer->get());
                if (!m_moreData)
                    Push();
            }
        }
    } catch (...) {
        SetError(platform::exceptionText(std::current_exception()));
        m_moreData = false;
        m_threadFailed = true;
        failed = true;
    }
    bool post = false;
    {
        std::lock_guard lock(m_lock);
        --m_inProcess;
        if (m_inProcess == 0 && (m_stopPending || !m_moreData)) {
            m_stopping = true;
            post = !m_stopPosted;
            m_stopPosted = true;
        }
    }
    m_stepEnded.notify_all();
    if (post)
        mailbox().post(StopMessage);
    return !failed;
}

void TMMTrigger::RunWorker()
{
    m_ack.set();
    for (;;) {
        if (platform::waitAny({&m_stop, &m_go}) == 0)
            break;
        // Steps follow one another until stopping or a pause; the go event
        // is needed only to start again.
        for (;;) {
            if (!PumpStep())
                break;
            const int interval = m_interval;
            if (interval > 0 && m_stop.wait(interval)) {
                m_ack.set();
                return;
            }
            std::lock_guard lock(m_lock);
            if (m_stopping || m_paused)
                break;
        }
        if (m_threadFailed)
            break;
    }
    m_ack.set();
}

} // namespace audio
