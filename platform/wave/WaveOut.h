#pragma once

// Wave-out: plays blocks of PCM samples on a sound device, one block after
// the other, and hands each block back, marked done, once the device has
// played it. Two back ends stand behind this class: ALSA (the "default"
// PCM, or the one TUNEMILL_ALSA_DEVICE names) and a virtual device that
// plays on a clock of its own (TUNEMILL_AUDIO=virtual, or no ALSA device
// opens). create() is the only place that picks one.

#include "platform/wave/OutputPeaks.h"
#include "platform/wave/PeakLevels.h"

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

// Linear PCM, interleaved: 8-bit unsigned or 16-bit signed little-endian,
// 1 or 2 channels, 8000 to 192000 frames per second.
struct WaveFormat {
    int sampleRate = 44100;
    int channels = 2;
    int bitsPerSample = 16;

    int bytesPerFrame() const { return channels * bitsPerSample / 8; }
    bool isValid() const;
};

// One block of samples. The caller owns the memory and the record; the
// device holds both from write() until it marks the block done, and the
// caller must keep them alive and unchanged until then. `length` is in
// bytes and should hold whole frames (a partial last frame is not played).
struct WaveBuffer {
    std::uint8_t *data = nullptr;
    std::uint32_t length = 0;
    std::intptr_t user = 0; // the caller's own value, untouched

    // Set by the device, read by anyone: queued (handed over, not yet done)
    // and done (played or returned by reset/close; back with the caller).
    bool inQueue() const { return m_inQueue.load(std::memory_order_acquire); }
    bool done() const { return m_done.load(std::memory_order_acquire); }

private:
    friend class WaveOut;
    std::atomic<bool> m_inQueue{false};
    std::atomic<bool> m_done{false};
};

// The messages posted to the mailbox given to open(), numbered as the
// system's multimedia messages were. wParam is the WaveOut's address,
// lParam the buffer's (WomDone only). A WomDone queued before reset() or
// close() returned may arrive after the caller took the buffer back, so a
// handler uses lParam only to recognise a buffer it still owns.
enum WaveMessage : unsigned {
    WomOpen = 0x3BB,
    WomClose = 0x3BC,
    WomDone = 0x3BD,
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

class WaveOut {
public:
    // Called on the device's thread (or in reset/close, on the caller's)
    // as each block comes back, in order, just before it is marked done;
    // for workers that feed the device and have no event loop. It must not
    // touch widgets nor call back into this WaveOut.
    using DoneHook = std::function<void(WaveBuffer &buffer)>;

    // The back end the environment asks for: virtual when TUNEMILL_AUDIO
    // says "virtual" or no ALSA device opens, ALSA otherwise. Never null.
    static std::unique_ptr<WaveOut> create();
    // Name of the back end ("alsa" or "virtual"), for logs and tests.
    virtual const char *backendName() const = 0;

    virtual ~WaveOut();
    WaveOut(const WaveOut &) = delete;
    WaveOut &operator=(const WaveOut &) = delete;

    // Opens the device for `format`. `mailbox` (may be null) receives
    // WomOpen, WomDone and WomClose as queued events on its thread, the UI
    // thread; `hook` (may be empty) runs on the device thread per done
    // block. Position starts at 0, playing (not paused). Any thread that
    // owns this object; one thread at a time.
    [[nodiscard]] WaveResult open(const WaveFormat &format, Mailbox *mailbox = nullptr, DoneHook hook = {});
    // Returns every queued block marked done (as reset() does), then closes
    // the device and posts WomClose. Not open: NotOpen. The destructor
    // closes too.
    WaveResult close();
    bool isOpen() const;
    WaveFormat format() const;

    // Queues a block behind those queued already; it plays unless paused.
    // The block is marked not done and in queue before this returns.
    [[nodiscard]] WaveResult write(WaveBuffer &buffer);
    // Stops the sound where it is; the position holds; blocks stay queued.
    WaveResult pause();
    // Goes on from where pause() stopped.
    WaveResult restart();
    // Stops, marks every queued block done (in queue order, each with its
    // WomDone and hook) before returning, and sets the position to 0. The
    // paused state is left as it was.
    WaveResult reset();
    bool isPaused() const;

    // What the device has played since open or the last reset, in frames
    // (samples per channel): never what was only handed to it. 0 when not
    // open.
    std::uint64_t playedFrames() const;
    // The same in bytes and in milliseconds.
    std::uint64_t playedBytes() const;
    std::uint64_t playedMs() const;

    // Software volume applied to the samples on their way to the device,
    // per channel, 0 (silent) to 0xFFFF (unchanged), as the system's
    // wave-out volume was. Kept across open and close. Any thread.
    void setVolume(std::uint16_t left, std::uint16_t right);
    std::uint16_t leftVolume() const;
    std::uint16_t rightVolume() const;

    // The highest magnitudes among the samples (after volume) that reached
    // the device since the previous call; the meters read this every 25 ms.
    // Zero when nothing played. Any thread.
    PeakLevels takePeaks();

protected:
    WaveOut();

    // The back end's work. Called with the base's state checked and under
    // its call lock (never two at once); doOpen only when closed, the
    // others only when open.
    virtual WaveResult doOpen(const WaveFormat &format) = 0;
    virtual void doClose() = 0;
    virtual WaveResult doWrite(WaveBuffer &buffer) = 0;
    virtual void doPause() = 0;
    virtual void doRestart() = 0;
    // Stops, and hands every queued block to finishBuffer() in order
    // before returning; played frames start again at 0.
    virtual void doReset() = 0;
    virtual std::uint64_t doPlayedFrames() const = 0;

    // For back ends, from any of their threads: marks a block done, runs
    // the hook and posts WomDone. Blocks must be finished in queue order.
    void finishBuffer(WaveBuffer &buffer);
    // Copies `frames` frames from `in` to `out` scaled by the current
    // volume (times `extraGain`, 0 to 0x10000) and adds the scaled
    // magnitudes to the peaks; `out` null: peaks only. The caller's block
    // is never changed. The one per-sample pass.
    // Returns the block's own peaks.
    PeakLevels scaleAndMeasure(const std::uint8_t *in, std::uint8_t *out, std::uint32_t frames,
                               std::uint32_t extraGain = 0x10000);
    // True when the volume leaves the samples unchanged (both at 0xFFFF).
    bool volumeIsUnity() const;

private:
    mutable std::mutex m_callLock;
    bool m_open = false;
    bool m_paused = false;
    WaveFormat m_format;
    Mailbox *m_mailbox = nullptr;
    DoneHook m_hook;
    std::atomic<std::uint32_t> m_volume{0xFFFFFFFFu}; // left in the low half
    std::atomic<int> m_peakLeft{0};
    std::atomic<int> m_peakRight{0};
};

} // namespace platform::wave
