#pragma once

#include "audio/WaveFormat.h"
#include "platform/threads/Mailbox.h"
#include "platform/threads/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// The audio chain: elements linked one after the other (Input upstream,
// Output downstream) that push buffers downstream (BufferReady) and pull
// them from upstream (BufferLoad). Linking, format changes and the chain
// operations run on the UI thread; BufferReady and BufferLoad run on the
// thread that drives the chain (a pump or queue worker, or the UI thread).
namespace audio {

class OwnedChainBuffer;

// One chain buffer. The first eight fields have the layout of a wave
// device header so a buffer can be handed to a wave device unchanged.
struct TMMChainBuffer {
    char *lpData = nullptr;
    std::uint32_t dwBufferLength = 0;   // on a pull: bytes wanted
    std::uint32_t dwBytesRecorded = 0;  // valid bytes at lpData
    std::uintptr_t dwUser = 0;          // passed on unchanged
    std::uint32_t dwFlags = 0;
    std::uint32_t dwLoops = 0;
    TMMChainBuffer *lpNext = nullptr;
    std::uintptr_t reserved = 0;
    TMMChainBuffer *displayLink = nullptr;
    std::int32_t loopRequest = 0;
    std::int32_t loopCount = 0;
    std::int32_t loopsLeft = 0;
    std::int32_t loopEndMark = 0;
    // Set by an owner that lets a receiver of a push take the data block
    // instead of copying it (see OwnedChainBuffer::exchangeData).
    OwnedChainBuffer *exchange = nullptr;
};

// A chain buffer with its own data block of `size` bytes behind it.
class OwnedChainBuffer {
public:
    // An exchangeable buffer lets a receiver of a push swap its data block
    // for another one of the same size: the owner must read lpData anew
    // after each push and keep no pointer into the block across one.
    explicit OwnedChainBuffer(std::uint32_t size, bool exchangeable = false);
    OwnedChainBuffer(const OwnedChainBuffer &) = delete;
    OwnedChainBuffer &operator=(const OwnedChainBuffer &) = delete;
    TMMChainBuffer *get() { return &m_header; }
    TMMChainBuffer *operator->() { return &m_header; }
    std::uint32_t capacity() const { return std::uint32_t(m_data.size()); }

    // Swaps this buffer's data block with `block` when both have the same
    // size; false (nothing changed) otherwise. The header keeps its counts.
    bool exchangeData(std::vector<char> &block);
    // The owned buffer whose block a receiver of `buffer` may take, or null.
    static OwnedChainBuffer *exchangeable(TMMChainBuffer *buffer);

private:
    TMMChainBuffer m_header;
    std::vector<char> m_data;
};

class TMMDSPComponent;
using TMMBufferEvent = std::function<void(TMMDSPComponent *sender, TMMChainBuffer *buffer)>;
using TMMBufferLoadEvent = std::function<void(TMMDSPComponent *sender, TMMChainBuffer *buffer, bool &moreData)>;
using TNotifyEvent = std::function<void(TMMDSPComponent *sender)>;

class TMMDSPComponent {
public:
    TMMDSPComponent();
    virtual ~TMMDSPComponent();
    TMMDSPComponent(const TMMDSPComponent &) = delete;
    TMMDSPComponent &operator=(const TMMDSPComponent &) = delete;

    // Links; a refused link (a cycle, itself, a missing side) is ignored.
    TMMDSPComponent *Input() const { return GetInput(); }
    TMMDSPComponent *Output() const { return GetOutput(); }
    virtual void SetInput(TMMDSPComponent *element);
    virtual TMMDSPComponent *GetInput() const { return m_input; }
    virtual void SetOutput(TMMDSPComponent *element);
    virtual TMMDSPComponent *GetOutput() const { return m_output; }
    const std::string &InputLinkName() const { return m_inputLinkName; }
    const std::string &OutputLinkName() const { return m_outputLinkName; }
    // Which sides the element class has.
    virtual bool HasInputSide() const { return true; }
    virtual bool HasOutputSide() const { return true; }

    // The format this element passes on (owned copy), or null.
    virtual void SyncWaveFormat();
    virtual void ChangeWaveFormat(const TWaveFormatEx *format);
    virtual void SetWaveFormat(const TWaveFormatEx *format);
    virtual const TWaveFormatEx *GetWaveFormat() const { return m_waveFormat.get(); }

    // Requested buffer size in bytes; while Opened, GetBufferSize gives the
    // size fixed at ChainOpen (whole blocks of the format).
    int BufferSize() const { return GetBufferSize(); }
    virtual int GetBufferSize() const;
    virtual void SetBufferSize(int size);

    virtual void ChainOpen();
    virtual void ChainClose();
    virtual void ChainStart();
    virtual void ChainPause() {}
    virtual void ChainRestart() {}
    virtual void ChainStop();
    virtual void ChainReset() {}

    // Push downstream / pull from upstream.
    virtual void BufferReady(TMMChainBuffer *buffer);
    virtual void BufferLoad(TMMChainBuffer *buffer, bool &moreData);

    // Why the chain behind this element cannot go on (a sink that failed to
    // write), or empty. Any thread.
    virtual std::string ChainFailure() const;

    bool Opened() const { return m_opened.load(); }
    bool Started() const { return m_started.load(); }

    // Ends the wiring of a form: formats flow down from each element now.
    virtual void Loaded();
    bool Loading() const { return m_loading; }
    void SetLoading(bool loading) { m_loading = loading; }

    TMMBufferEvent OnBufferReady;
    TMMBufferLoadEvent OnBufferLoad;

protected:
    virtual void LinkChanged(TMMDSPComponent *component, bool inputSide, const std::string &linkName);
    virtual void SetInputLink(TMMDSPComponent *element, const std::string &linkName);
    virtual void SetOutputLink(TMMDSPComponent *element, const std::string &linkName);
    virtual bool CanConnectInput(TMMDSPComponent *element);
    virtual bool CanConnectOutput(TMMDSPComponent *element);

    // Runs `call` on the UI thread: directly when called there, posted to
    // this element's mailbox when called on a chain worker thread (the
    // worker does not wait, so it can never deadlock with a UI thread that
    // waits for it). Posts still pending when the element dies are dropped.
    void DSPSynchronize(std::function<void()> call);
    platform::Mailbox &mailbox() { return m_mailbox; }

    void SetStartedFlag(bool started) { m_started = started; }
    void SetOpenedFlag(bool opened) { m_opened = opened; }
    bool Destroying() const { return m_destroying; }
    // Base behaviour, callable past an override in a subclass.
    void BaseChainOpen();

private:
    static void NotifyLinkChange(TMMDSPComponent *component, bool inputSide, const std::string &linkName);
    bool HasSide(const std::string &name) const;
    TMMDSPComponent *SideLink(const std::string &name) const;

    TMMDSPComponent *m_input = nullptr;
    TMMDSPComponent *m_output = nullptr;
    WaveFormatPtr m_waveFormat;
    int m_bufferSize = 2048;
    int m_realBufferSize = 2048;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_started{false};
    std::string m_inputLinkName;
    std::string m_outputLinkName;
    bool m_loading = false;
    bool m_destroying = false;
    platform::Mailbox m_mailbox;
};

// The driving base: opening, starting, pausing, restarting, stopping,
// resetting and closing one travel along the plain elements of its segment.
class TMMCustomSoundComponent : public TMMDSPComponent {
public:
    bool DrivenFromUpstream() const { return m_drivenFromUpstream; }

    void ChainOpen() override;
    void ChainClose() override;
    void ChainStart() override;
    void ChainPause() override;
    void ChainRestart() override;
    void ChainStop() override;
    void ChainReset() override;

protected:
    // The segment walks without the element's own override in between.
    void SoundChainOpen() { TMMCustomSoundComponent::ChainOpen(); }
    void SoundChainClose() { TMMCustomSoundComponent::ChainClose(); }
    void SoundChainStart() { TMMCustomSoundComponent::ChainStart(); }
    void SoundChainPause() { TMMCustomSoundComponent::ChainPause(); }
    void SoundChainRestart() { TMMCustomSoundComponent::ChainRestart(); }
    void SoundChainStop() { TMMCustomSoundComponent::ChainStop(); }

private:
    using Operation = void (TMMDSPComponent::*)();
    TMMDSPComponent *StartPoint(bool &soundUpstream);
    void WalkFromStart(Operation operation, bool passBufferSize);
    void WalkDownAndFromStart(Operation operation);

    bool m_drivenFromUpstream = false;
};

// A chain worker thread. It is owned and joined by its element, never left
// running behind it. While Execute runs, the thread counts as a chain
// thread for DSPSynchronize.
class TMMDSPThread {
public:
    explicit TMMDSPThread(TMMDSPComponent *owner) : m_owner(owner) {}
    virtual ~TMMDSPThread();

    // Starts Execute on a new thread; false when no thread can be made.
    [[nodiscard]] bool Start();
    // Waits for Execute to return.
    void Join() { m_thread.join(); }
    bool Running() const { return m_thread.running(); }
    bool IsCurrent() const { return m_thread.isCurrent(); }

    static bool IsChainThread();

protected:
    virtual void Execute() = 0;
    TMMDSPComponent *Owner() const { return m_owner; }

private:
    TMMDSPComponent *m_owner;
    platform::WorkerThread m_thread;
};

// Ends the explicit load pass of a wired chain: calls Loaded on each element
// in the order given (the order the elements were created in).
void ChainLoaded(std::initializer_list<TMMDSPComponent *> elements);

// Number of chain elements alive (the registry's size).
int ChainElementCount();

} // namespace audio
