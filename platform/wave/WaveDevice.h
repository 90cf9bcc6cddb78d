#pragma once

// What wave-out and wave-in have in common: the sample format, the results,
// the queued and done marks of a block, and the device front that checks
// each call under one lock, keeps the mailbox and the done hook, and hands
// blocks back. WaveOut and WaveIn are this front for their own kind of
// block and their own messages.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {
class Mailbox;
}

namespace platform::wave {

// Linear PCM, interleaved: 8-bit unsigned or 16-bit signed little-endian,
// 1 or 2 channels, 8000 to 192000 frames per second.
struct WaveFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;

    int bytesPerFrame() const { return channels * bitsPerSample / 8; }
    bool isValid() const;
};

enum class WaveResult {
    Ok,
    NoDevice,   // the back end has no device (or it failed to open)
    BadFormat,  // the format is not one WaveFormat allows, or the device refuses it
    NotOpen,    // the call needs an open device
    AlreadyOpen,
    BadBuffer,  // null data, or the buffer is queued already
    DeviceError // the device failed while playing
};

// Says a result in words, for logs and test messages.
const char *describe(WaveResult result);

template <class Block>
class WaveDevice;

// The marks a device sets on a block handed to it, read by anyone: queued
// (handed over, not yet done) and done (back with the caller).
class DeviceBlock {
public:
    bool inQueue() const { return m_inQueue.load(std::memory_order_acquire); }
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    template <class Block>
    friend class WaveDevice;
    std::atomic<bool> m_inQueue{false};
    std::atomic<bool> m_done{false};
};

// The device front for blocks of type `Block` (a DeviceBlock). The public
// calls of WaveOut and WaveIn take callLock(), check, and call the back
// end's doX() under it, never two at once.
template <class Block>
class WaveDevice {
public:
    // Runs on the device's thread (or in reset/close, on the caller's) as
    // each block comes back, in order, just before it is marked done; for
    // workers that have no event loop. It must not touch widgets nor call
    // back into the device.
    using DoneHook = std::function<void(Block &block)>;

    virtual ~WaveDevice();
    WaveDevice(const WaveDevice &) = delete;
    WaveDevice &operator=(const WaveDevice &) = delete;

    bool isOpen() const;

protected:
    // The messages posted to the mailbox: wParam is the device's address,
    // lParam the block's (`doneMessage` only).
    WaveDevice(unsigned openMessage, unsigned closeMessage, unsigned doneMessage);

    // The back end's work, under the call lock; doOpen only when closed,
    // the others only when open. doReset hands every queued block to
    // finishBuffer() in order before returning.
    virtual WaveResult doOpen(const WaveFormat &format) = 0;
    virtual void doClose() = 0;
    virtual void doReset() = 0;

    std::mutex &callLock() const { return m_callLock; }
    // Under the call lock: whether the device is open.
    bool opened() const { return m_open; }
    // The format of the last open. Written only while closed, so the back
    // end's threads read it without a lock.
    const WaveFormat &deviceFormat() const { return m_format; }

    // Under the call lock: checks the format, keeps mailbox and hook, opens
    // the back end and posts the open message.
    WaveResult openLocked(const WaveFormat &format, Mailbox *mailbox, DoneHook hook);
    // Under the call lock: every queued block back, the back end closed,
    // the close message posted.
    WaveResult closeLocked();
    // Marks a block queued and not done, as it is handed to the back end.
    static void markQueued(Block &block);
    // Takes the queued mark off a block the back end refused.
    static void unmarkQueued(Block &block);
    // For back ends, from any of their threads: marks a block done, runs
    // the hook and posts the done message. Blocks finish in queue order.
    void finishBuffer(Block &block);

private:
    mutable std::mutex m_callLock;
    const unsigned m_openMessage;
    const unsigned m_closeMessage;
    const unsigned m_doneMessage;
    bool m_open = false;
    WaveFormat m_format;
    Mailbox *m_mailbox = nullptr;
    DoneHook m_hook;
};

} // namespace platform::wave
