/*
 * Holds a wave file as a format plus positions, and puts that wave into a sound chain as either a
 * source or a sink. TMMWave owns the info block, converts between samples and the chosen time
 * format, and tells its change handlers when the block or name is replaced. TMMCustomWaveFile
 * listens to those changes and hands the wave's format to the chain. With an input it records
 * passing buffers, gathering them in memory and writing them in large pieces; without one it reads
 * the file into the buffers it is asked to fill. A file lock guards the open and started flags and
 * the gathered data, and OnOpen, OnClose and OnError are raised after that lock is released.
 */
#include "audio/MMWave.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>

namespace audio {

namespace {
// A sink writes its gathered buffers in pieces of this size.
const std::size_t GatherBytes = 1 << 20;
// It asks the volume for its free space again at least this often.
const std::int64_t AskFreeSpaceEvery = std::int64_t(64) << 20;
} // namespace

TMMWave::TMMWave() = default;

TMMWave::~TMMWave()
{
    FreeWave();
}

void TMMWave::Changed()
{
    // Iterates over a copy, so a handler may add or remove handlers while it runs. One removed
    // during the round is still called in that round.
    auto handlers = m_handlers;
    for (auto &[id, handler] : handlers)
        handler();
}

int TMMWave::AddChangeHandler(std::function<void()> handler)
{
    m_handlers.emplace_back(m_nextHandler, std::move(handler));
    // Ids only count up, so the id of a removed handler is not given to a later one.
    return m_nextHandler++;
}

void TMMWave::RemoveChangeHandler(int id)
{
    std::erase_if(m_handlers, [id](const auto &entry) { return entry.first == id; });
}

const TWaveFormatEx *TMMWave::GetWaveFormat() const
{
    return m_info ? m_info->format.get() : nullptr;
}

int TMMWave::BitLength() const
{
    return m_info ? m_info->format->wBitsPerSample : 0;
}

TMMMode TMMWave::Mode() const
{
    return m_info && m_info->format->nChannels == 2 ? mStereo : mMono;
}

int TMMWave::FormatTag() const
{
    return m_info ? m_info->format->wFormatTag : 0;
}

std::string TMMWave::FormatString() const
{
    return WaveFormatName(GetWaveFormat());
}

int TMMWave::SampleRate() const
{
    return m_info ? int(m_info->format->nSamplesPerSec) : 11025;
}

int TMMWave::FileSize() const
{
    return m_info ? m_info->fileSize : 0;
}

int TMMWave::DataSize() const
{
    return m_info ? SamplesToTimeFormat(m_info->length) : 0;
}

std::int32_t TMMWave::SamplesToTimeFormat(std::int32_t samples) const
{
    // Without a format the result is 0 even for tfSample, where the value would otherwise pass
    // through unchanged.
    const TWaveFormatEx *format = GetWaveFormat();
    if (!format)
        return 0;
    switch (m_timeFormat) {
    case tfMillisecond: return SamplesToMilliseconds(format, samples);
    case tfByte: return SamplesToBytes(format, samples);
    case tfSample: break;
    }
    return samples;
}

std::int32_t TMMWave::TimeFormatToSamples(std::int32_t value) const
{
    const TWaveFormatEx *format = GetWaveFormat();
    if (!format)
        return 0;
    switch (m_timeFormat) {
    case tfMillisecond: return MillisecondsToSamples(format, value);
    case tfByte: return BytesToSamples(format, value);
    case tfSample: break;
    }
    return value;
}

// Takes an existing wave file, or the name of one still to be written. The new file is opened into
// a local block first, so a bad file throws while the current wave and name are still in place.
void TMMWave::SetFileName(const std::string &name)
{
    if (name == m_fileName)
        return;
    if (name.empty()) {
        Clear();
        return;
    }
    const bool exists = MMIOFileExists(name);
    PMMWaveIOInfo block;
    if (exists && WaveIOOpen(block, name, FourCCWave, 1) == WaveIOOk) {
        FreeWave();
        m_info = std::move(block);
        m_fileName = name;
        Changed();
        return;
    }
    std::error_code sized;
    // With m_writeInPlace set, an existing file of zero bytes counts as a target still to be
    // written rather than as an invalid wave. A size query that fails does not qualify.
    const bool freshOwnFile = exists && m_writeInPlace && std::filesystem::file_size(name, sized) == 0 && !sized;
    if ((!exists || freshOwnFile) && !m_fileMustExist) {
        FreeWave();
        m_fileName = name;
        Changed();
        return;
    }
    throw EMMWaveError(exists ? "Invalid wave file..." : "Error reading wave file");
}

void TMMWave::SetIOBufferSize(int value)
{
    if (value == m_ioBufferSize)
        return;
    // The floor is 8192, so asking for 4096 stores 8192. Without an open handle the size is only
    // stored, and CreateFile or ReopenFile applies it later.
    m_ioBufferSize = std::max(value, 8192);
    if (m_info && m_info->handle && WaveIOSetBuffer(m_info.get(), m_ioBufferSize) != WaveIOOk)
        throw EMMWaveError("Unable to setup file IO buffer");
}

// Builds the new file completely in a local block and swaps it in only on success. A null format
// or an empty name returns without creating anything or throwing.
void TMMWave::CreateFile(const std::string &name, const TWaveFormatEx *format)
{
    if (!format || name.empty())
        return;
    std::error_code error;
    const std::string fullPath = std::filesystem::absolute(name, error).lexically_normal().string();
    PMMWaveIOInfo block;
    // Closes and frees a half-built block before throwing; m_info still holds the previous wave at
    // this point.
    auto fail = [&] {
        if (block) {
            WaveIOCloseFile(block.get());
            WaveIOFree(block);
        }
        throw EMMWaveError("Unable to create wave file");
    };
    if (error || !MMIOFileNameValid(fullPath))
        fail();
    // With m_writeInPlace the existing file is left where it is instead of being deleted before
    // the create.
    if (!m_writeInPlace && MMIOFileExists(fullPath))
        MMIODeleteFile(fullPath);
    if (WaveIOCreateInfo(block, format) != WaveIOOk || WaveIOCreateFile(block.get(), fullPath) != WaveIOOk)
        fail();
    SetInfo(std::move(block));
    // Must follow SetInfo, whose FreeWave clears m_fileName.
    m_fileName = fullPath;
    if (WaveIOSetBuffer(m_info.get(), m_ioBufferSize) != WaveIOOk)
        throw EMMWaveError("Unable to setup file IO buffer");
}

// Closes the file but keeps the info block, so the format and positions can still be asked for and
// ReopenFile can open it again.
int TMMWave::CloseFile()
{
    return m_info ? WaveIOCloseFile(m_info.get()) : WaveIOOk;
}

void TMMWave::ReopenFile()
{
    if (!m_info)
        return;
    if (WaveIOReopen(m_info.get()) != WaveIOOk)
        throw EMMWaveError("Unable to open wave file");
    if (WaveIOSetBuffer(m_info.get(), m_ioBufferSize) != WaveIOOk)
        throw EMMWaveError("Unable to setup file IO buffer");
}

std::int32_t TMMWave::WriteBuffer(const void *data, std::int32_t count)
{
    return m_info ? WaveIOWrite(m_info.get(), data, count) : -1;
}

std::int32_t TMMWave::ReadBuffer(void *data, std::int32_t count)
{
    return m_info ? WaveIORead(m_info.get(), data, count) : -1;
}

void TMMWave::SetStartPos(std::int32_t value)
{
    if (!m_info)
        return;
    // Converts to samples before clamping, because the length is in samples. With tfSample and a
    // length of 1000, a value of 1500 becomes 1000 and -5 becomes 0.
    const std::int32_t samples = std::clamp(TimeFormatToSamples(value), 0, m_info->length);
    if (WaveIOSetStartPos(m_info.get(), samples) != WaveIOOk)
        throw EMMWaveError("Unable to set start position");
}

void TMMWave::SetEndPos(std::int32_t value)
{
    if (!m_info)
        return;
    const std::int32_t samples = std::clamp(TimeFormatToSamples(value), 0, m_info->length);
    if (WaveIOSetEndPos(m_info.get(), samples) != WaveIOOk)
        throw EMMWaveError("Unable to set end position");
}

void TMMWave::SetPosition(std::int32_t value)
{
    if (!m_info)
        return;
    const std::int32_t samples = std::clamp(TimeFormatToSamples(value), 0, m_info->length);
    if (WaveIOSeek(m_info.get(), samples) != WaveIOOk)
        throw EMMWaveError("Error seeking file position");
}

std::int32_t TMMWave::GetStartPos() const
{
    return m_info ? SamplesToTimeFormat(m_info->rangeStart) : -1;
}

std::int32_t TMMWave::GetEndPos() const
{
    return m_info ? SamplesToTimeFormat(m_info->rangeEnd) : -1;
}

std::int32_t TMMWave::GetPosition() const
{
    return m_info ? SamplesToTimeFormat(m_info->position) : -1;
}

std::int32_t TMMWave::GetRangeLength() const
{
    return m_info ? GetEndPos() - GetStartPos() : 0;
}

std::int32_t TMMWave::GetBytesLeft() const
{
    return m_info ? m_info->bytesLeft : 0;
}

void TMMWave::CreateFromFormat(const TWaveFormatEx *format)
{
    PMMWaveIOInfo block;
    // If the format is refused, the current wave stays and no handler is called.
    if (WaveIOCreateInfo(block, format) == WaveIOOk)
        SetInfo(std::move(block));
}

void TMMWave::SetInfo(PMMWaveIOInfo block)
{
    // Also covers null replacing null, which then raises no change.
    if (block.get() == m_info.get())
        return;
    FreeWave();
    m_info = std::move(block);
    Changed();
}

void TMMWave::Clear()
{
    if (!m_fileName.empty() || m_info) {
        FreeWave();
        Changed();
    }
}

void TMMWave::FreeWave()
{
    // The close needs m_info, so it comes before the block is freed.
    CloseFile();
    m_fileName.clear();
    if (m_info)
        WaveIOFree(m_info);
}

int TMMWave::WriteError() const
{
    return m_info && m_info->handle ? m_info->handle->writeError() : 0;
}

// Drops the open file and deletes it only if it was created for writing, so a source file being
// read stays on disk. The info block remains, and with it the format.
void TMMWave::Discard()
{
    if (!m_info)
        return;
    // The name and the written flag are read first, because the handle they depend on is gone
    // after the reset.
    const std::string name = m_info->fileName;
    const bool written = m_info->handle && m_info->handle->createdForWriting();
    if (m_info->handle)
        (void)m_info->handle->close();
    m_info->handle.reset();
    if (written)
        MMIODeleteFile(name);
}

void TMMWave::Assign(const TMMWave *other)
{
    if (!other) {
        Clear();
        return;
    }
    if (other == this)
        return;
    FreeWave();
    // Copied before SetFileName, which uses it to decide whether a missing file is accepted.
    m_fileMustExist = other->m_fileMustExist;
    if (!other->m_fileName.empty())
        SetFileName(other->m_fileName);
    else if (other->m_info)
        CreateFromFormat(other->GetWaveFormat());
    else
        Changed();
    // The unit must match before the positions are copied: the other wave reports them in its own
    // time format and the setters read them in ours.
    m_timeFormat = other->m_timeFormat;
    if (m_info && other->m_info) {
        SetStartPos(other->GetStartPos());
        SetEndPos(other->GetEndPos());
        SetPosition(other->GetPosition());
    }
    m_ioBufferSize = other->m_ioBufferSize;
}

// The chain element.

TMMCustomWaveFile::TMMCustomWaveFile()
{
    m_handlerId = m_wave.AddChangeHandler([this] { WaveChanged(); });
}

TMMCustomWaveFile::~TMMCustomWaveFile()
{
    // Writes out gathered data and closes the file while m_wave and its handler are still in
    // place.
    ChainClose();
    m_wave.RemoveChangeHandler(m_handlerId);
}

bool TMMCustomWaveFile::WriteFailed() const
{
    return m_failed.load();
}

std::string TMMCustomWaveFile::FailureText() const
{
    // The pump asks after every step: no wait for a write under way.
    if (!m_failed.load())
        return {};
    std::lock_guard lock(m_failureLock);
    return m_failure;
}

void TMMCustomWaveFile::SetFailure(const std::string &text)
{
    std::lock_guard lock(m_failureLock);
    m_failure = text;
    // An empty text clears the failure, which is how ChainOpen resets it.
    m_failed = !text.empty();
}

void TMMCustomWaveFile::WaveChanged()
{
    if (OnChange)
        OnChange(this);
    try {
        // A bare name for a file still to be written has no info block, so it leaves the chain's
        // format alone.
        if (m_wave.FileMustExist() || m_wave.Info())
            SetWaveFormat(m_wave.GetWaveFormat());
    } catch (...) {
        // OnChanged is raised even when the format is refused, so it pairs with each OnChange.
        if (OnChanged)
            OnChanged(this);
        throw;
    }
    if (OnChanged)
        OnChanged(this);
}

void TMMCustomWaveFile::SetWaveFormat(const TWaveFormatEx *format)
{
    TMMDSPComponent::SetWaveFormat(format);
    const TWaveFormatEx *kept = GetWaveFormat();
    // Silence in 8-bit samples is the unsigned midpoint, 128; in signed samples it is 0. The
    // format is read back from the base class rather than taken from the argument.
    m_silence = kept && kept->wBitsPerSample == 8 ? 128 : 0;
}

void TMMCustomWaveFile::DoOpen()
{
    if (OnOpen)
        DSPSynchronize([this] { OnOpen(this); });
}

void TMMCustomWaveFile::DoClose()
{
    if (OnClose)
        DSPSynchronize([this] { OnClose(this); });
}

// Opens the file as a sink when there is an input, otherwise as a source. A second call while open
// changes nothing here and raises no second OnOpen.
void TMMCustomWaveFile::ChainOpen()
{
    TMMDSPComponent::ChainOpen();
    {
        std::lock_guard lock(m_fileLock);
        if (m_fileOpened)
            return;
        SetFailure({});
        m_gathered.clear();
        // A negative value makes the first write ask the volume for its free space.
        m_knownFree = -1;
        m_writtenSinceAsked = 0;
        if (Input()) {
            SetWaveFormat(Input()->GetWaveFormat());
            if (!m_wave.FileName().empty() && GetWaveFormat()) {
                // CreateFile replaces the info block, so WaveChanged, with OnChange and OnChanged,
                // runs here while the file lock is held.
                m_wave.CreateFile(m_wave.FileName(), GetWaveFormat());
                m_fileOpened = true;
            }
        } else if (!m_wave.IsEmpty()) {
            m_wave.ReopenFile();
            // Remembered in time format units, as SetPosition expects them back in ChainStart.
            m_startPosition = m_wave.GetPosition();
            m_fileOpened = true;
        }
    }
    if (m_fileOpened)
        DoOpen();
}

void TMMCustomWaveFile::ChainStart()
{
    TMMDSPComponent::ChainStart();
    std::lock_guard lock(m_fileLock);
    if (m_fileOpened && !m_started) {
        m_started = true;
        // Each start after a stop returns to the position held at open, not to where reading
        // stopped.
        if (!Input())
            m_wave.SetPosition(m_startPosition);
    }
}

void TMMCustomWaveFile::ChainStop()
{
    bool failed = false;
    {
        std::lock_guard lock(m_fileLock);
        if (m_fileOpened && m_started)
            m_started = false;
        // Flushes what is still in memory. For a source nothing is gathered, so WriteGathered
        // reports success.
        if (m_fileOpened && !WriteGathered()) {
            Fail(WriteFailureText());
            failed = true;
        }
    }
    if (failed && OnError)
        DSPSynchronize([this] { OnError(this); });
    TMMDSPComponent::ChainStop();
}

void TMMCustomWaveFile::ChainClose()
{
    bool closed = false;
    bool failed = false;
    {
        std::lock_guard lock(m_fileLock);
        // Fail clears m_fileOpened, so the normal close below is skipped; closed is set by hand so
        // that OnClose is still raised.
        if (m_fileOpened && !WriteGathered()) {
            Fail(WriteFailureText());
            failed = true;
            closed = true;
        }
        if (m_fileOpened) {
            m_started = false;
            if (Input() && !m_wave.FileName().empty() && GetWaveFormat() && m_wave.DataSize() == 0) {
                // A finished copy never has an empty "data" chunk.
                const char silence[4] = {};
                m_wave.WriteBuffer(silence, 4);
            }
            // A failed close matters only for a sink: its data may be incomplete, so the file is
            // deleted. For a source the result is ignored.
            if (m_wave.CloseFile() != WaveIOOk && Input()) {
                MMIODeleteFile(m_wave.FileName());
                SetFailure("Error writing wave file " + m_wave.FileName());
                failed = true;
            }
            m_fileOpened = false;
            closed = true;
        }
    }
    if (closed)
        DoClose();
    if (failed && OnError)
        DSPSynchronize([this] { OnError(this); });
    TMMDSPComponent::ChainClose();
}

std::int64_t TMMCustomWaveFile::FreeSpaceAt(const std::string &path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return -1;
    // Counts the blocks open to ordinary users: 1000 blocks of 4096 bytes give 4096000.
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

// Answers from the last known free space and asks again only when that has become doubtful. With
// 100 MiB known free and 2 MiB needed, it asks once more than 48 MiB has been accepted since; on
// large volumes the 64 MiB limit comes first.
bool TMMCustomWaveFile::RoomFor(std::int64_t bytes, std::int64_t needed)
{
    if (m_knownFree < 0 || m_writtenSinceAsked + needed > m_knownFree / 2 ||
        m_writtenSinceAsked >= AskFreeSpaceEvery) {
        m_knownFree = FreeSpaceAt(m_wave.FileName());
        m_writtenSinceAsked = 0;
        // A failed query gives -1 and so counts as no room. Resetting to -1 makes the next call
        // ask afresh.
        if (m_knownFree < needed) {
            m_knownFree = -1;
            return false;
        }
    }
    m_writtenSinceAsked += bytes;
    return true;
}

bool TMMCustomWaveFile::WriteGathered()
{
    if (m_gathered.empty())
        return true;
    const bool written = m_wave.WriteBuffer(m_gathered.data(), std::int32_t(m_gathered.size())) > 0;
    // Cleared on failure too, so a piece is never written twice.
    m_gathered.clear();
    return written;
}

// Must be built before Fail runs, since Discard drops the handle that holds the error number.
std::string TMMCustomWaveFile::WriteFailureText() const
{
    std::string text = "Error writing wave file " + m_wave.FileName();
    if (const int error = m_wave.WriteError())
        text += std::string(": ") + std::strerror(error);
    return text;
}

void TMMCustomWaveFile::Fail(const std::string &text)
{
    // Called with the file lock held: no partial file stays behind.
    SetFailure(text);
    m_gathered.clear();
    m_gathered.shrink_to_fit();
    m_wave.Discard();
    // With this flag cleared, a later ChainStop or ChainClose does not touch the discarded file.
    m_fileOpened = false;
    m_started = false;
}

// Stores one buffer, or drops it when the sink is not started or enabled. Every success returns
// inside the block, so the code after it runs only on failure, with the lock released.
void TMMCustomWaveFile::WriteChainData(const TMMChainBuffer *buffer)
{
    {
        std::lock_guard lock(m_fileLock);
        if (!m_started || !m_enabled || !Input() || m_wave.FileName().empty() || buffer->dwBytesRecorded == 0)
            return;
        const std::size_t bytes = buffer->dwBytesRecorded;
        // Room for what the file layer holds, what is gathered here and
        // this buffer.
        const std::int64_t needed =
            std::int64_t(m_wave.IOBufferSize()) + std::int64_t(m_gathered.size() + bytes) + 10240;
        if (!RoomFor(std::int64_t(bytes), needed)) {
            Fail("Not enough disk space for " + m_wave.FileName() + ": " + std::strerror(ENOSPC));
        } else {
            // A piece that would overflow is written first: 1000000 gathered plus 100000 new
            // exceeds 1048576, so the million goes out and the new buffer starts the next piece.
            if (m_gathered.size() + bytes > GatherBytes && !WriteGathered()) {
                Fail(WriteFailureText());
            } else if (bytes >= GatherBytes) {
                // Nothing is gathered at this point, as any earlier data was written just above,
                // so the direct write keeps the order.
                if (m_wave.WriteBuffer(buffer->lpData, std::int32_t(bytes)) > 0)
                    return;
                Fail(WriteFailureText());
            } else {
                if (m_gathered.capacity() < GatherBytes)
                    m_gathered.reserve(GatherBytes);
                m_gathered.insert(m_gathered.end(), buffer->lpData, buffer->lpData + bytes);
                return;
            }
        }
    }
    if (OnError)
        DSPSynchronize([this] { OnError(this); });
}

void TMMCustomWaveFile::BufferReady(TMMChainBuffer *buffer)
{
    // Written before it is passed on, so the file gets the data as it arrived here. A failed write
    // does not stop the buffer.
    WriteChainData(buffer);
    TMMDSPComponent::BufferReady(buffer);
}

// Fills a buffer on request. With an input the data comes through the base class and is recorded;
// otherwise it is read from the file.
void TMMCustomWaveFile::BufferLoad(TMMChainBuffer *buffer, bool &moreData)
{
    if (Input()) {
        TMMDSPComponent::BufferLoad(buffer, moreData);
        WriteChainData(buffer);
        return;
    }
    std::lock_guard lock(m_fileLock);
    if (m_wave.IsEmpty()) {
        buffer->dwBytesRecorded = 0;
        return;
    }
    if (!m_started || !m_enabled) {
        // A full buffer of silence with moreData set keeps the chain running while this source is
        // idle.
        std::memset(buffer->lpData, m_silence, buffer->dwBufferLength);
        buffer->dwBytesRecorded = buffer->dwBufferLength;
        moreData = true;
        return;
    }
    // A read error gives a negative count, which becomes 0 and ends the data like an empty read.
    buffer->dwBytesRecorded = std::uint32_t(std::max(m_wave.ReadBuffer(buffer->lpData, std::int32_t(buffer->dwBufferLength)), 0));
    if (buffer->dwBytesRecorded == 0)
        return;
    if (m_wave.GetBytesLeft() > 0) {
        moreData = true;
    } else if (buffer->loopRequest) {
        // A loopCount of 0 repeats without end. With loopCount and loopsLeft both 2, the first two
        // ends leave 1 and 0 and rewind; the third leaves -1 and returns, so the wave is heard
        // three times. That last buffer still carries its data.
        if (buffer->loopCount > 0)
            --buffer->loopsLeft;
        if (buffer->loopCount != 0 && buffer->loopsLeft < 0)
            return;
        m_wave.SetPosition(0);
        moreData = true;
        buffer->loopEndMark = -1;
    }
}

} // namespace audio
