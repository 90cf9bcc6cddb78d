#pragma once

// Wave-out: plays blocks of PCM samples on a sound device, one block after
// the other, and hands each block back, marked done, once the device has
// played it. Two back ends stand behind this class: ALSA (the "default"
// PCM, or the one TUNEMILL_ALSA_DEVICE names) and a virtual device that
// plays on a clock of its own (TUNEMILL_AUDIO=virtual, or no ALSA device
// opens). create() is the only place that picks one.

#include "platform/wave/OutputPeaks.h"
#include "platform/wave/PeakLevels.h"
#include "platform/wave/WaveDevice.h"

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

// One block of samples. The caller owns the memory and the record; the
// device holds both from write() until it marks the block done, and the
// caller must keep them alive and unchanged until then. `length` is in
// bytes and should hold whole frames (a partial last frame is not played).
// Done means played or returned by reset/close.
struct WaveBuffer : DeviceBlock {
    std::uint8_t *data = nullptr;
    std::uint32_t length = 0;
    std::intptr_t user = 0; // the caller's own value, untouched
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

class WaveOut : public WaveDevice<WaveBuffer> {
public:
    // DoneHook (WaveDevice): runs per block that comes back; for workers
    // that feed the device and have no event loop.

    // The back end the environment asks for: virtual when TUNEMILL_AUDIO
    // says "virtual" or no ALSA device opens, ALSA otherwise. Never null.
    static std::unique_ptr<WaveOut> create();
    // Name of the back end ("alsa" or "virtual"), for logs and tests.
    virtual const char *backendName() const = 0;

    ~WaveOut() override;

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

    // The back end's work, as WaveDevice's doX(): under the call lock,
    // only when open.
    virtual WaveResult doWrite(WaveBuffer &buffer) = 0;
    virtual void doPause() = 0;
    virtual void doRestart() = 0;
    // doReset (WaveDevice) stops, and hands every queued block to
    // finishBuffer() in order before returning; played frames start again
    // at 0.
    virtual std::uint64_t doPlayedFrames() const = 0;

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
    bool m_paused = false;
    std::atomic<std::uint32_t> m_volume{0xFFFFFFFFu}; // left in the low half
    std::atomic<int> m_peakLeft{0};
    std::atomic<int> m_peakRight{0};
};

} // namespace platform::wave
