#pragma once

// Wave-in: records PCM samples from a sound device into blocks the caller
// queues, handing each back, marked done, once it is full (or when the
// recording stops or is reset). Two back ends: ALSA's capture PCM ("default",
// or the one TUNEMILL_ALSA_CAPTURE names) and the virtual card, which
// records its chosen recording source on its clock. create() is the only
// place that picks one, the same way wave-out's does.

#include "platform/wave/WaveOut.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class Mailbox;
}

namespace platform::wave {

// One recording block. The caller owns memory and record; the device holds
// both from addBuffer() until it marks the block done, and the caller must
// neither free nor reuse them before. `length` is the room in bytes;
// `bytesRecorded` says how much the device filled (whole frames).
struct WaveInBuffer {
    std::uint8_t *data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t bytesRecorded = 0;
    std::intptr_t user = 0; // the caller's own value, untouched

    bool inQueue() const { return m_inQueue.load(std::memory_order_acquire); }
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    friend class WaveIn;
    std::atomic<bool> m_inQueue{false};
    std::atomic<bool> m_done{false};
};

// Posted to the mailbox given to open(), numbered as the system's messages
// were; wParam is the WaveIn's address, lParam the buffer's (WimData).
enum WaveInMessage : unsigned {
    WimOpen = 0x3BE,
    WimClose = 0x3BF,
    WimData = 0x3C0,
};

class WaveIn {
public:
    // Runs on the device's thread (or in stop/reset/close, on the caller's)
    // as each block comes back, just before it is marked done. It must not
    // call back into this WaveIn.
    using DoneHook = std::function<void(WaveInBuffer &buffer)>;

    // The back end the environment asks for: the virtual card when
    // TUNEMILL_AUDIO says "virtual" or no ALSA capture device opens. Never null.
    static std::unique_ptr<WaveIn> create();
    // How many recording devices there are (the back end's one) and its name.
    static int deviceCount();
    static std::string productName();
    virtual const char *backendName() const = 0;

    virtual ~WaveIn();
    WaveIn(const WaveIn &) = delete;
    WaveIn &operator=(const WaveIn &) = delete;

    // Whether the device records `format` (queried without opening for good).
    virtual bool supports(const WaveFormat &format) const;

    // Opens the device for `format`, stopped. `mailbox` (may be null) gets
    // WimOpen, WimData and WimClose on its thread; `hook` (may be empty)
    // runs per done block. Any thread that owns this object, one at a time.
    [[nodiscard]] WaveResult open(const WaveFormat &format, Mailbox *mailbox = nullptr, DoneHook hook = {});
    // Resets (every block back, marked done) and closes; posts WimClose.
    WaveResult close();
    bool isOpen() const;

    // Queues an empty block behind those queued.
    [[nodiscard]] WaveResult addBuffer(WaveInBuffer &buffer);
    // Starts recording into the queued blocks; without one the sound is lost.
    [[nodiscard]] WaveResult start();
    // Stops recording: the block being filled comes back done with what it
    // holds; the empty ones stay queued. The position holds.
    [[nodiscard]] WaveResult stop();
    // Stops and hands every queued block back done, in order, before it
    // returns; the position goes back to 0.
    [[nodiscard]] WaveResult reset();
    bool isStarted() const;

    // Frames recorded since open or the last reset.
    std::uint64_t recordedFrames() const;

protected:
    WaveIn();
    // The back end's work, under the base's call lock; doOpen only when
    // closed, the others only when open.
    virtual WaveResult doOpen(const WaveFormat &format) = 0;
    virtual void doClose() = 0;
    virtual void doAddBuffer(WaveInBuffer &buffer) = 0;
    virtual WaveResult doStart() = 0;
    // Finishes the partly filled head block (a block with nothing in it
    // stays queued).
    virtual void doStop() = 0;
    // Finishes every queued block in order; the count goes back to 0.
    virtual void doReset() = 0;
    virtual std::uint64_t doRecordedFrames() const = 0;

    // For back ends, from any of their threads: marks a block done, runs
    // the hook and posts WimData. Blocks finish in queue order.
    void finishBuffer(WaveInBuffer &buffer);
    WaveFormat format() const { return m_format; }

private:
    mutable std::mutex m_callLock;
    bool m_open = false;
    bool m_started = false;
    WaveFormat m_format;
    Mailbox *m_mailbox = nullptr;
    DoneHook m_hook;
};

} // namespace platform::wave
