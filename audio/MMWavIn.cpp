/*
 * Records wave audio from an input device and feeds it into the sound chain. Start queues every
 * buffer at the device; the device's notices come back through the mailbox to WndProc, which finds
 * the buffer, passes its data along the chain and queues it again. The public calls drive the
 * device and then the matching Chain... method, which updates the state flags, takes the
 * neighbours along and fires the event. A stop or close asked for while a buffer is being passed
 * on is put off and completed by a posted message. The format properties and the wave format are
 * kept in step, and can change only while the device is closed.
 */
#include "audio/MMWavIn.h"

#include "audio/MMWaveIO.h"
#include "platform/base/WindowsVersion.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/WaveIn.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <system_error>

namespace audio {

namespace wave = platform::wave;

namespace {

constexpr const char *NoDeviceText = "No wave audio recording device found";
constexpr const char *ChangeWhileOpenText = "Change to property while device was open";
constexpr int MaxBuffers = 500;

// The result codes the system gave wave-in calls, for the texts.
enum : int { MmNoError = 0, MmError = 1, MmBadDeviceId = 2, MmAllocated = 4, MmNoDriver = 6, MmNoMem = 7,
             MmBadFormat = 32, MmStillPlaying = 33, MmUnprepared = 34 };

// Folds the device's results into the numeric codes GetErrorText understands. NotOpen and
// DeviceError share MmError, so their texts cannot be told apart.
int codeOf(wave::WaveResult result)
{
    switch (result) {
    case wave::WaveResult::Ok: return MmNoError;
    case wave::WaveResult::NoDevice: return MmNoDriver;
    case wave::WaveResult::BadFormat: return MmBadFormat;
    case wave::WaveResult::NotOpen: return MmError;
    case wave::WaveResult::AlreadyOpen: return MmAllocated;
    case wave::WaveResult::BadBuffer: return MmUnprepared;
    case wave::WaveResult::DeviceError: return MmError;
    }
    // Reached only by a value outside the cases above; it reads as an undefined error.
    return MmError;
}

} // namespace

// One block of memory seen from two sides: header is what the chain gets, device is what the
// recorder fills, and both point into data. So data must not be resized while either is in use.
// Each Buffer is held by pointer, which keeps the address of device fixed; WndProc recognizes a
// finished buffer by that address.
struct TMMWaveIn::Buffer {
    TMMChainBuffer header;
    std::vector<char> data;
    wave::WaveInBuffer device;
};

TMMWaveIn::TMMWaveIn()
{
    m_numDevs = wave::WaveIn::deviceCount();
    mailbox().setHandler(
        [this](unsigned message, std::intptr_t wParam, std::intptr_t lParam) { WndProc(message, wParam, lParam); });
    // Builds the first PCM format from the default properties, so that a wave format is set before
    // anyone calls Open.
    UpdateWaveFormat();
    SetDeviceID(0);
}

TMMWaveIn::~TMMWaveIn()
{
    // The handlers are dropped first, so that the Close below cannot call out to listeners about
    // an object being destroyed.
    OnError = OnOpen = OnStart = OnPause = OnRestart = OnStop = OnClose = nullptr;
    if (m_device) {
        // An exception must not leave a destructor; a failing close is swallowed here.
        try {
            Close();
        } catch (...) {
        }
    }
}

void TMMWaveIn::Fire(const TNotifyEvent &event)
{
    if (event)
        event(this);
}

// Tells OnError first and then throws, so code after a call to Error is not reached.
void TMMWaveIn::Error(const std::string &text)
{
    Fire(OnError);
    throw EMMWaveInError(text);
}

std::string TMMWaveIn::GetErrorText(int code)
{
    switch (code) {
    case MmNoError: return "The specified command was carried out.";
    case MmError: return "Undefined external error.";
    case MmBadDeviceId: return "A device ID has been used that is out of range for your system.";
    case MmAllocated: return "The specified device is already in use.  Wait until it is free, and then try again.";
    case MmNoDriver: return "There is no driver installed on your system.";
    case MmNoMem: return "There is not enough memory available for this task.";
    case MmBadFormat: return "The specified format is not supported or cannot be translated.";
    case MmStillPlaying: return "Cannot perform this operation while media data is still playing.";
    case MmUnprepared: return "The wave header was not prepared.";
    default: return "Specified error number is out of range (unknown error)";
    }
}

// Joins the operation and the reason: Failed("WaveInOpen:", MmAllocated) gives "WaveInOpen:", a
// line break and the "already in use" text.
std::string TMMWaveIn::Failed(const char *prefix, int code) const
{
    return std::string(prefix) + "\n\r" + GetErrorText(code);
}

// ---- properties -------------------------------------------------------------

void TMMWaveIn::RefuseWhileOpen()
{
    // The setters call this after their test for an unchanged value, so assigning the current
    // value again is accepted even while the device is open.
    if (Has(wsOpened))
        Error(ChangeWhileOpenText);
}

void TMMWaveIn::SetDeviceID(TMMDeviceId id)
{
    // The name test lets the constructor's SetDeviceID(0) through even if the ID is 0 already,
    // because the product name has yet to be filled in.
    if (id == m_deviceId && !m_productName.empty())
        return;
    RefuseWhileOpen();
    // An ID out of range does not throw here. It is stored as badDeviceId, and Open refuses it
    // later.
    m_deviceId = (id < MapperId || id >= m_numDevs) ? badDeviceId : id;
    m_productName = (m_numDevs == 0 || m_deviceId == badDeviceId) ? std::string(NoDeviceText)
                                                                    : wave::WaveIn::productName();
}

void TMMWaveIn::SetNumBuffers(int count)
{
    // A count of 1 or less is ignored, not raised to 2; a count above MaxBuffers is cut, so 700
    // becomes 500.
    if (count <= 1 || count == m_numBuffers)
        return;
    RefuseWhileOpen();
    m_numBuffers = std::min(count, MaxBuffers);
}

void TMMWaveIn::SetBufferSize(int size)
{
    // Clamped before the comparison: asking for 10 bytes when the size is already 32 counts as no
    // change.
    size = std::max(size, 32);
    if (size == TMMDSPComponent::GetBufferSize())
        return;
    RefuseWhileOpen();
    TMMDSPComponent::SetBufferSize(size);
}

void TMMWaveIn::SetMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    if (mode == m_mode)
        return;
    RefuseWhileOpen();
    m_mode = mode;
    UpdateWaveFormat();
}

void TMMWaveIn::SetBitLength(TMMBits bits)
{
    if (bits == m_bits)
        return;
    RefuseWhileOpen();
    m_bits = bits;
    UpdateWaveFormat();
}

void TMMWaveIn::SetSampleRate(int rate)
{
    rate = std::clamp(rate, 8000, 100000);
    if (rate == m_sampleRate)
        return;
    RefuseWhileOpen();
    m_sampleRate = rate;
    UpdateWaveFormat();
}

void TMMWaveIn::SetCallBackMode(TMMCBMode mode)
{
    if (mode == m_callBackMode)
        return;
    RefuseWhileOpen();
    // Interrupt-time callbacks existed only on the Windows 95 family.
    if (mode == cmCallback && platform::windowsVersion() != platform::WindowsVersion::Win95) {
        const std::string text = "\"CallBacks\" are called at interrupt time !\n\r"
                                 "This is currently only supported under Windows 95";
        if (m_showMessageBox)
            m_showMessageBox("TMMWaveIn", text);
        else
            std::fprintf(stderr, "TMMWaveIn: %s\n", text.c_str());
        // The mode stays as it was, and the caller gets the message but no exception.
        return;
    }
    m_callBackMode = mode;
}

// Turns the maximum record time into the byte count BufferReady compares with. A negative time
// means no limit of the user's, which still leaves the largest 32-bit value as the ceiling.
void TMMWaveIn::ComputeLimit()
{
    std::int64_t limit = 0x7FFFFFFF;
    if (m_maxRecordTime >= 0) {
        switch (m_timeFormat) {
        case tfMillisecond: limit = MillisecondsToBytes(&m_format, m_maxRecordTime); break;
        case tfSample: limit = SamplesToBytes(&m_format, m_maxRecordTime); break;
        case tfByte: limit = m_maxRecordTime; break;
        }
    }
    // Rounded down to whole sample frames, so that the cut in BufferReady cannot split one. With 4
    // bytes per frame, 2147483647 becomes 2147483644, about 3.4 hours at 44100 Hz.
    if (m_format.nBlockAlign > 0)
        limit -= limit % m_format.nBlockAlign;
    m_limitBytes = limit;
}

void TMMWaveIn::SetTimeFormat(TMMTimeFormats format)
{
    if (format == m_timeFormat)
        return;
    m_timeFormat = format;
    // The byte limit stays as it is and the time is expressed anew from it. In 16-bit stereo at
    // 44100 Hz a limit of 176400 bytes reads as 1000 milliseconds, 44100 samples or 176400 bytes.
    if (m_maxRecordTime >= 0) {
        const auto bytes = std::int32_t(m_limitBytes);
        switch (format) {
        case tfMillisecond: m_maxRecordTime = BytesToMilliseconds(&m_format, bytes); break;
        case tfSample: m_maxRecordTime = BytesToSamples(&m_format, bytes); break;
        case tfByte: m_maxRecordTime = bytes; break;
        }
    }
}

// The value is in units of the current time format; zero is a real limit, and the first buffer
// then ends the recording.
void TMMWaveIn::SetMaxRecordTime(std::int32_t value)
{
    m_maxRecordTime = value;
    ComputeLimit();
}

// Derives the PCM format from mode, bits and rate. Mode 1, bits 1 and 44100 Hz give 2 channels, 16
// bits, 4 bytes per frame and 176400 bytes per second.
void TMMWaveIn::UpdateWaveFormat()
{
    TWaveFormatEx format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = std::uint16_t(m_mode + 1);
    format.nSamplesPerSec = std::uint32_t(m_sampleRate);
    format.wBitsPerSample = std::uint16_t((m_bits + 1) * 8);
    format.nBlockAlign = std::uint16_t(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    m_format = format;
    SetWaveFormat(&m_format);
}

// Unlike the property setters, this closes an open device instead of refusing.
void TMMWaveIn::SetWaveFormat(const TWaveFormatEx *format)
{
    if (Has(wsOpened))
        Close();
    // Only plain PCM in these ranges is copied back into the properties and m_format. Another
    // format still goes to the base class, while m_format, and the limit computed from it, keep
    // the previous values.
    if (format && format->wFormatTag == WAVE_FORMAT_PCM && (format->wBitsPerSample == 8 || format->wBitsPerSample == 16)
        && (format->nChannels == 1 || format->nChannels == 2) && format->nSamplesPerSec >= 4000
        && format->nSamplesPerSec <= 100000) {
        m_sampleRate = int(format->nSamplesPerSec);
        m_bits = format->wBitsPerSample == 16 ? b16Bit : b8Bit;
        m_mode = format->nChannels - 1;
        m_format = *format;
        m_format.cbSize = 0;
    }
    TMMDSPComponent::SetWaveFormat(format);
    ComputeLimit();
}

bool TMMWaveIn::FormatSupported(TMMDeviceId device, const TWaveFormatEx *format) const
{
    if (device < MapperId || device >= m_numDevs || !format)
        return false;
    // The devices record PCM alone: a query for anything else fails.
    if (format->wFormatTag != WAVE_FORMAT_PCM)
        return false;
    const wave::WaveFormat asked{int(format->nSamplesPerSec), format->nChannels, format->wBitsPerSample};
    const std::unique_ptr<wave::WaveIn> query = wave::WaveIn::create();
    // The device has to accept the format itself before the capability bits are looked at.
    if (!query->supports(asked))
        return false;
    const std::optional<std::uint32_t> caps = query->formatBits();
    if (!caps)
        return false;
    // The capabilities list the standard formats by rate band.
    const int rate = int(format->nSamplesPerSec);
    const int band = rate >= 8000 && rate <= 11025 ? 0 : rate >= 11026 && rate <= 22050 ? 1
                   : rate >= 22051 && rate <= 48000 ? 2 : -1;
    const int channels = format->nChannels, bits = format->wBitsPerSample;
    // A rate outside the three bands, such as 96000, has no capability bit; the device's own
    // answer above decides.
    if (band < 0 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return true;
    // Four bits per band, in the order 8-bit mono, 8-bit stereo, 16-bit mono, 16-bit stereo. 44100
    // Hz in 16-bit stereo is band 2, so bit 8 + 2 + 1 = 11.
    const int bit = band * 4 + (bits == 16 ? 2 : 0) + (channels == 2 ? 1 : 0);
    return (*caps >> bit) & 1u;
}

// ---- open and close ----------------------------------------------------------

void TMMWaveIn::AllocBuffers()
{
    const auto size = std::uint32_t(GetBufferSize());
    for (int i = 0; i < m_numBuffers; ++i) {
        auto buffer = std::make_unique<Buffer>();
        buffer->data.assign(size, 0);
        buffer->header.lpData = buffer->data.data();
        buffer->header.dwBufferLength = size;
        buffer->device.data = reinterpret_cast<std::uint8_t *>(buffer->data.data());
        buffer->device.length = size;
        buffer->device.user = std::intptr_t(i);
        m_buffers.push_back(std::move(buffer));
    }
}

void TMMWaveIn::FreeBuffers()
{
    // Only buffers the device gave back go; the device's reset at the close
    // returned them all.
    m_buffers.erase(std::remove_if(m_buffers.begin(), m_buffers.end(),
                                   [](const std::unique_ptr<Buffer> &b) { return !b->device.inQueue(); }),
                    m_buffers.end());
}

void TMMWaveIn::Open()
{
    if (m_numDevs == 0)
        Error(NoDeviceText);
    if (m_deviceId == badDeviceId)
        Error("Invalid DeviceID");
    if (!GetWaveFormat())
        Error("Invalid wave format");
    if (Has(wsOpened))
        Close();
    // The Close above may have been put off or have failed; the old device is then still in place,
    // and nothing new is opened.
    if (Has(wsOpened) || m_closing)
        return;
    m_closing = m_stopping = m_resetting = false;
    try {
        if (!FormatSupported(m_deviceId, GetWaveFormat()))
            Error("WaveInOpen:\n\rThe actual device can't record this format");
        m_device.reset();
        m_closeDeferred = false;
        SoundChainOpen();
        std::unique_ptr<wave::WaveIn> device = wave::WaveIn::create();
        const TWaveFormatEx *f = GetWaveFormat();
        wave::WaveResult result = wave::WaveResult::Ok;
        try {
            // The device records on a thread of its own.
            result = device->open({int(f->nSamplesPerSec), f->nChannels, f->wBitsPerSample}, &mailbox());
        } catch (const std::system_error &) {
            Error("WaveIn:\n\rCould not create thread");
        }
        // The device answered the format query a moment ago: one that
        // cannot be opened now is taken or gone.
        if (result == wave::WaveResult::NoDevice)
            Error("WaveInOpen:\n\rUnable to open device");
        if (result != wave::WaveResult::Ok)
            Error(Failed("WaveInOpen:", codeOf(result)));
        // The open notice comes during the open, as the driver's callback
        // delivered it.
        m_device = std::move(device);
        m_state = wsOpened;
        AllocBuffers();
        ChainOpen();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        Fire(OnError);
        // Close returns at once unless wsOpened is set. Setting it makes Close undo whatever part
        // of the open succeeded, with or without a device, and the state is forced to closed
        // afterwards.
        m_state = wsOpened;
        Close();
        m_state = wsClosed;
        std::rethrow_exception(error);
    }
}

void TMMWaveIn::ChainOpen()
{
    // Open has opened the rest of the chain already, so only the event is left to do.
    Fire(OnOpen);
}

void TMMWaveIn::UnprepareHeaders()
{
    // Reset hands every buffer back, marked done, before it returns; none
    // is freed or queued again while the device holds it.
    (void)m_device->reset();
}

// Stops a running recording, gets the buffers back, closes the device and then the chain. A nested
// call returns at once, except when a deferred close is being resumed.
void TMMWaveIn::Close()
{
    if (!Has(wsOpened) || (m_closing && !m_closeDeferred))
        return;
    m_closing = true;
    if (Has(wsStarted | wsPaused)) {
        try {
            Stop();
        } catch (...) {
        }
    }
    // A buffer is still on its way through the chain, so neither the device nor the buffers may go
    // yet. ChainStop calls Close again once the stop is complete.
    if (m_stopDeferred) {
        m_closeDeferred = true;
        return;
    }
    m_closeDeferred = false;
    if (m_device) {
        UnprepareHeaders();
        const wave::WaveResult result = m_device->close();
        if (result != wave::WaveResult::Ok && result != wave::WaveResult::NotOpen) {
            Fire(OnError);
            // The device did not close: the state stays open and the flag is released, so that
            // Close can be tried again.
            m_closing = false;
            return;
        }
    }
    m_state = wsClosed;
    ChainClose();
}

void TMMWaveIn::ChainClose()
{
    // The device goes before the buffers, whose memory it was given. With m_device empty, WndProc
    // also ignores notices that arrive late.
    m_device.reset();
    FreeBuffers();
    SoundChainClose();
    if (!Destroying())
        Fire(OnClose);
    // Cleared after OnClose has run, so an Open from that handler returns without opening
    // anything.
    m_closing = false;
}

// ---- start, pause, stop ---------------------------------------------------------

void TMMWaveIn::AddBuffer(Buffer *buffer)
{
    buffer->header.dwBytesRecorded = 0;
    const wave::WaveResult result = m_device->addBuffer(buffer->device);
    if (result != wave::WaveResult::Ok)
        Error(Failed("WaveInAddBuffer:", codeOf(result)));
    // Counted only once the device has accepted the buffer; BufferDone takes it off again.
    ++m_queued;
}

void TMMWaveIn::Start()
{
    if (!Has(wsOpened))
        Open();
    if (!Has(wsOpened) || Has(wsStarted))
        return;
    try {
        m_recordedBytes = 0;
        m_limitReached = false;
        m_passing = 0;
        m_stopDeferred = m_stopping = m_resetting = false;
        m_queued = 0;
        // The whole set is queued before the device starts, so that it has somewhere to record
        // from the first moment.
        for (auto &buffer : m_buffers)
            AddBuffer(buffer.get());
        ChainStart();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        Fire(OnError);
        // Makes the Close below go through Stop, whose reset brings back the buffers queued before
        // the failure.
        m_state |= wsStarted;
        Close();
        m_state = wsClosed;
        std::rethrow_exception(error);
    }
}

void TMMWaveIn::ChainStart()
{
    // Set before the device runs, because BufferDone drops buffers that come in without wsStarted.
    m_state |= wsStarted;
    // After a Pause that came before Start, the buffers are queued but the device stays idle until
    // Restart starts it.
    if (!Has(wsPaused)) {
        const wave::WaveResult result = m_device->start();
        if (result != wave::WaveResult::Ok)
            Error(Failed("WaveInStart:", codeOf(result)));
    }
    SoundChainStart();
    Fire(OnStart);
}

void TMMWaveIn::Pause()
{
    if (!Has(wsOpened))
        Open();
    if (!Has(wsOpened) || Has(wsPaused))
        return;
    try {
        if (Has(wsStarted)) {
            // There is no reset here, and wsStarted stays set, so a buffer that finishes during
            // the pause is still passed on and queued again.
            const wave::WaveResult result = m_device->stop();
            if (result != wave::WaveResult::Ok)
                Error(Failed("WaveInPause:", codeOf(result)));
        }
        ChainPause();
    } catch (...) {
        Close();
        throw;
    }
}

void TMMWaveIn::ChainPause()
{
    m_state |= wsPaused;
    SoundChainPause();
    Fire(OnPause);
}

void TMMWaveIn::Restart()
{
    if (!Has(wsStarted) || !Has(wsPaused))
        return;
    try {
        const wave::WaveResult result = m_device->start();
        if (result != wave::WaveResult::Ok)
            Error(Failed("WaveInRestart:", codeOf(result)));
        ChainRestart();
    } catch (...) {
        Close();
        throw;
    }
}

void TMMWaveIn::ChainRestart()
{
    m_state &= std::uint8_t(~wsPaused);
    SoundChainRestart();
    Fire(OnRestart);
}

void TMMWaveIn::Stop()
{
    if (!Has(wsStarted | wsPaused))
        return;
    try {
        // Set before the device is touched: BufferDone then only counts the buffers the stop and
        // reset hand back, and does not pass them on.
        m_stopping = true;
        if (m_device) {
            wave::WaveResult result = m_device->stop();
            if (result != wave::WaveResult::Ok)
                Error(Failed("WaveInStop:", codeOf(result)));
            m_resetting = true;
            result = m_device->reset();
            if (result != wave::WaveResult::Ok)
                Error(Failed("WaveInReset:", codeOf(result)));
        }
        ChainStop();
    } catch (...) {
        Fire(OnError);
        Close();
        throw;
    }
}

void TMMWaveIn::ChainStop()
{
    // This is the case when Stop is called from inside BufferReady, for example at the record
    // limit or by a later stage of the chain.
    if (m_passing > 0) {
        // The buffer being passed on finishes first; BufferDone completes the stop.
        m_stopDeferred = true;
        return;
    }
    // The flags go first, so that a Stop called from the chain or from OnStop returns at once.
    m_state &= std::uint8_t(~(wsStarted | wsPaused));
    m_queued = 0;
    m_stopDeferred = false;
    SoundChainStop();
    if (!Destroying())
        Fire(OnStop);
    // Resumes a Close that had to wait for this stop, after OnStop has been told.
    if (m_closeDeferred)
        Close();
}

// ---- buffers ---------------------------------------------------------------------

void TMMWaveIn::WndProc(unsigned message, std::intptr_t wParam, std::intptr_t lParam)
{
    // Notices of a device that is gone, or of buffers handed back by a
    // stop, reset or close, belong to nothing that is still queued.
    if (!m_device || wParam != reinterpret_cast<std::intptr_t>(m_device.get()))
        return;
    try {
        switch (message) {
        case wave::WimData: {
            // lParam is only compared with the addresses of the present buffers, not followed, so
            // a notice for a buffer that no longer exists matches nothing.
            for (auto &buffer : m_buffers)
                if (reinterpret_cast<std::intptr_t>(&buffer->device) == lParam) {
                    if (buffer->device.done())
                        BufferDone(buffer.get());
                    break;
                }
            break;
        }
        // Posted by BufferDone with the device's address, so the test above drops it if that
        // device has been closed meanwhile.
        case StopMessage:
            Stop();
            break;
        default:
            break;
        }
    } catch (...) {
        // Kept aside because the Close below may raise an error of its own; the caller gets the
        // first one.
        const std::exception_ptr error = std::current_exception();
        try {
            Close();
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
}

// Passes one filled buffer along the chain and hands it back to the device. While m_passing is
// above zero a stop or close is put off, which keeps the device and this buffer alive until
// BufferReady returns.
void TMMWaveIn::BufferDone(Buffer *buffer)
{
    if (!Has(wsStarted))
        return;
    if (m_resetting || m_stopping) {
        if (--m_queued <= 0)
            m_resetting = false;
        return;
    }
    ++m_passing;
    try {
        --m_queued;
        buffer->header.dwBytesRecorded = buffer->device.bytesRecorded;
        buffer->header.lpData = buffer->data.data();
        BufferReady(&buffer->header);
        // BufferReady may have led to a stop; a buffer queued now would go to a device that has
        // already been reset.
        if (!m_stopDeferred && Has(wsStarted) && m_device)
            AddBuffer(buffer);
    } catch (...) {
        // Lowered before the exception leaves, so that the Close in WndProc finds nothing being
        // passed on and can complete the stop.
        --m_passing;
        Fire(OnError);
        throw;
    }
    if (--m_passing == 0 && m_stopDeferred) {
        m_stopping = true;
        // Posted, not called, so the stop and a close waiting for it run after this call has
        // finished with the buffer.
        mailbox().post(StopMessage, reinterpret_cast<std::intptr_t>(m_device.get()));
    }
}

void TMMWaveIn::BufferReady(TMMChainBuffer *buffer)
{
    m_recordedBytes += buffer->dwBytesRecorded;
    bool reached = false;
    if (m_recordedBytes >= m_limitBytes) {
        // Cuts what lies past the limit. With a limit of 1000 bytes, 900 recorded and 300
        // arriving, the total is 1200, so 200 are taken off and 100 go on. Hitting the limit
        // exactly cuts nothing but still ends the recording.
        buffer->dwBytesRecorded -= std::uint32_t(m_recordedBytes - m_limitBytes);
        m_recordedBytes = m_limitBytes;
        m_limitReached = reached = true;
    }
    TMMDSPComponent::BufferReady(buffer);
    // After the data has gone on, so that the last, shortened buffer reaches the chain before the
    // stop.
    if (reached)
        Stop();
}

std::int32_t TMMWaveIn::GetPosition()
{
    if (!Has(wsOpened) || !GetWaveFormat() || m_closing || !m_device)
        return 0;
    // Calculated in 64 bits, as the products can exceed 32. At 44100 Hz in 16-bit stereo, 22050
    // frames give 500 milliseconds or 88200 bytes.
    const auto samples = std::int64_t(m_device->recordedFrames());
    std::int64_t value = samples;
    if (m_timeFormat == tfMillisecond)
        value = samples * 1000 / std::max<std::int64_t>(1, m_format.nSamplesPerSec);
    else if (m_timeFormat == tfByte)
        value = samples * m_format.nBlockAlign;
    // The device's frame count can run past the limit before the stop takes effect; the position
    // shown does not.
    if (m_maxRecordTime > 0)
        value = std::min<std::int64_t>(value, m_maxRecordTime);
    return std::int32_t(std::min<std::int64_t>(value, 0x7FFFFFFF));
}

void TMMConnector::BufferReady(TMMChainBuffer *buffer)
{
    // The displays run on the calling thread and get the buffer itself, before the next stage
    // does, so a slow display delays the chain.
    for (const Display &display : m_displays)
        display(GetWaveFormat(), buffer);
    TMMDSPComponent::BufferReady(buffer);
}

} // namespace audio
