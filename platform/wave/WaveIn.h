#pragma once

// Wave-in: records PCM samples from a sound device into blocks the caller
// queues, handing each back, marked done, once it is full (or when the
// recording stops or is reset). Two back ends: ALSA's capture PCM ("default",
// or the one TUNEMILL_ALSA_CAPTURE names) and the virtual card, which
// records its chosen recording source on its clock. create() is the only
// place that picks one, the same way wave-out's does.

#include "platform/wave/WaveDevice.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class Mailbox;
}

namespace platform::wave {

// One recording block. The caller owns memory and record; the device holds
// both from addBuffer() until it marks the block done, and the caller must
// neither free nor reuse them before. `length` is the room in bytes;
// `bytesRecorded` says how much the device filled (whole frames).
struct WaveInBuffer : DeviceBlock {
    std::uint8_t *data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t bytesRecorded = 0;
    std::intptr_t user = 0; // the caller's own value, untouched
};

// Posted to the mailbox given to open(), numbered as the system's messages
// were; wParam is the WaveIn's address, lParam the buffer's (WimData).
enum WaveInMessage : unsigned {
    WimOpen = 0x3BE,
    WimClose = 0x3BF,
    WimData = 0x3C0,
};

class WaveIn : public WaveDevice<WaveInBuffer> {
public:
    // DoneHook (WaveDevice) runs per block that comes back, also in stop().

    // The back end the environment asks for: the virtual card when
    // TUNEMILL_AUDIO says "virtual" or no ALSA capture device opens. Never null.
    static std::unique_ptr<WaveIn> create();
    // How many recording devices there are (the back end's one) and its name.
    static int deviceCount();
    static std::string productName();
    virtual const char *backendName() const = 0;

    ~WaveIn() override;

    // Whether the device records `format`, asked of the device without
    // opening it for recording. Any thread.
    virtual bool supports(const WaveFormat &format) const;
    // The standard formats the device records, as the system's capability
    // bits: 11025 Hz in bits 0-3, 22050 Hz in bits 4-7, 44100 Hz in bits
    // 8-11, each four as mono 8-bit, stereo 8-bit, mono 16-bit, stereo
    // 16-bit. Empty when the device cannot be asked. Any thread.
    virtual std::optional<std::uint32_t> formatBits() const;
    // The format capability bit `bit` stands for.
    static WaveFormat standardFormat(int bit);
    static constexpr int StandardFormats = 12;

    // Opens the device for `format`, stopped. `mailbox` (may be null) gets
    // WimOpen, WimData and WimClose on its thread; `hook` (may be empty)
    // runs per done block. Any thread that owns this object, one at a time.
    // Throws std::system_error, leaving the device closed, when the
    // recording thread cannot be made.
    [[nodiscard]] WaveResult open(const WaveFormat &format, Mailbox *mailbox = nullptr, DoneHook hook = {});
    // Resets (every block back, marked done) and closes; posts WimClose.
    WaveResult close();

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
    // The back end's work, as WaveDevice's doX(): under the call lock, only
    // when open.
    virtual void doAddBuffer(WaveInBuffer &buffer) = 0;
    virtual WaveResult doStart() = 0;
    // Finishes the partly filled head block (a block with nothing in it
    // stays queued).
    virtual void doStop() = 0;
    // doReset (WaveDevice) finishes every queued block in order; the count
    // goes back to 0.
    virtual std::uint64_t doRecordedFrames() const = 0;

private:
    bool m_started = false;
};

} // namespace platform::wave
