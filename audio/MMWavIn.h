#pragma once

#include "audio/MMCDRead.h"
#include "audio/MMDSPObj.h"
#include "audio/MMWave.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::wave {
class WaveIn;
struct WaveInBuffer;
}

namespace audio {

class EMMWaveInError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TMMBits { b8Bit = 0, b16Bit = 1 };
enum TMMCBMode { cmWindow = 0, cmCallback = 1, cmThread = 2 };
inline constexpr TMMDeviceId badDeviceId = -2;
// Modes the recorder may be asked for; only mono and stereo are taken.
inline constexpr int mQuadro = 2;

// The wave-in recorder: the source of a chain. It keeps a ring of
// recording buffers queued at the wave-in device; each that comes back
// filled is pushed down the chain (BufferReady) and queued again.
//
// Threads: everything runs on the UI thread that created the recorder
// (its hidden window, a mailbox, receives the device's notices), so each
// filled buffer is pushed down the chain there. The device holds a buffer
// from its queuing until it hands it back done; the recorder neither
// frees nor queues again a buffer before that (its Close resets the
// device, which returns every buffer, before the buffers go).
class TMMWaveIn : public TMMCustomSoundComponent {
public:
    enum : std::uint8_t { wsClosed = 1, wsOpened = 2, wsStarted = 4, wsPaused = 8 };
    static constexpr unsigned StopMessage = 0x8001;

    TMMWaveIn();
    ~TMMWaveIn() override;

    // Properties; a change while open raises "Change to property while
    // device was open" (through Error).
    TMMDeviceId DeviceID() const { return m_deviceId; }
    void SetDeviceID(TMMDeviceId id);
    std::string ProductName() const { return m_productName; }
    int NumDevs() const { return m_numDevs; }
    int NumBuffers() const { return m_numBuffers; }
    void SetNumBuffers(int count);
    void SetBufferSize(int size) override;
    int Mode() const { return m_mode; }
    void SetMode(int mode);
    TMMBits BitLength() const { return m_bits; }
    void SetBitLength(TMMBits bits);
    int SampleRate() const { return m_sampleRate; }
    void SetSampleRate(int rate);
    TMMTimeFormats TimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(TMMTimeFormats format);
    std::int32_t MaxRecordTime() const { return m_maxRecordTime; }
    void SetMaxRecordTime(std::int32_t value);
    TMMCBMode CallBackMode() const { return m_callBackMode; }
    // cmCallback is taken on the Windows 95 family alone; elsewhere the
    // recorder's message box says so and the mode stays.
    void SetCallBackMode(TMMCBMode mode);
    // Shows the recorder's message box (caption, text) on the calling
    // thread; the owner puts its presenter here. Without one the text goes
    // to standard error.
    using MessageBoxHandler = std::function<void(const std::string &caption, const std::string &text)>;
    void SetMessageBoxHandler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }
    std::uint8_t State() const { return m_state; }

    virtual void Error(const std::string &text);
    virtual void Open();
    virtual void Close();
    virtual void Start();
    virtual void Pause();
    virtual void Restart();
    virtual void Stop();

    // Recorded position in TimeFormat units (at most MaxRecordTime above 0).
    std::int32_t GetPosition();
    bool FormatSupported(TMMDeviceId device, const TWaveFormatEx *format) const;
    static std::string GetErrorText(int code);

    void SetWaveFormat(const TWaveFormatEx *format) override;
    void ChainOpen() override;
    void ChainClose() override;
    void ChainStart() override;
    void ChainPause() override;
    void ChainRestart() override;
    void ChainStop() override;
    void BufferReady(TMMChainBuffer *buffer) override;
    bool HasInputSide() const override { return false; }

    TNotifyEvent OnError, OnOpen, OnStart, OnPause, OnRestart, OnStop, OnClose;

private:
    struct Buffer;
    void UpdateWaveFormat();
    void RefuseWhileOpen();
    void WndProc(unsigned message, std::intptr_t wParam, std::intptr_t lParam);
    void BufferDone(Buffer *buffer);
    void AddBuffer(Buffer *buffer);
    void AllocBuffers();
    void FreeBuffers();
    void UnprepareHeaders();
    void Fire(const TNotifyEvent &event);
    bool Has(std::uint8_t bit) const { return (m_state & bit) != 0; }
    void ComputeLimit();
    std::string Failed(const char *prefix, int code) const;

    TMMDeviceId m_deviceId = 0;
    std::unique_ptr<platform::wave::WaveIn> m_device; // the device handle while open
    std::uint8_t m_state = wsClosed;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
    TMMCBMode m_callBackMode = cmWindow;
    int m_numDevs = 0;
    std::string m_productName;
    int m_passing = 0;
    bool m_stopDeferred = false, m_closeDeferred = false, m_stopping = false, m_closing = false,
         m_resetting = false;
    std::int64_t m_recordedBytes = 0;
    int m_numBuffers = 10;
    int m_queued = 0;
    TMMTimeFormats m_timeFormat = tfByte;
    TWaveFormatEx m_format{};
    int m_mode = 0; // mMono
    TMMBits m_bits = b8Bit;
    int m_sampleRate = 11025;
    std::int32_t m_maxRecordTime = -1;
    std::int64_t m_limitBytes = 0x7FFFFFFF;
    bool m_limitReached = false;
    MessageBoxHandler m_showMessageBox;
};

// The display connector: passes every buffer on unchanged and shows it to
// the displays hooked to it (a level meter, an oscilloscope), on the thread
// that pushes it.
class TMMConnector : public TMMDSPComponent {
public:
    using Display = std::function<void(const TWaveFormatEx *format, const TMMChainBuffer *buffer)>;
    void AddDisplay(Display display) { m_displays.push_back(std::move(display)); }
    void BufferReady(TMMChainBuffer *buffer) override;

private:
    std::vector<Display> m_displays;
};

} // namespace audio
