#pragma once

#include "audio/MMDSPObj.h"
#include "audio/MMWaveIO.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

class EMMWaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TMMTimeFormats { tfMillisecond = 0, tfByte = 1, tfSample = 2 };
enum TMMMode { mMono, mStereo };

// One WAV file: opens an existing file and reports its format, size and
// length; creates a new file, appends samples and finishes it; reads ranges.
// Positions are in TimeFormat units. No lock: one thread at a time.
class TMMWave {
public:
    TMMWave();
    ~TMMWave();
    TMMWave(const TMMWave &) = delete;
    TMMWave &operator=(const TMMWave &) = delete;

    const std::string &FileName() const { return m_fileName; }
    // Opens an existing wave file, or with FileMustExist false only keeps
    // the name of a file that does not exist yet; raises EMMWaveError.
    void SetFileName(const std::string &name);
    bool FileMustExist() const { return m_fileMustExist; }
    void SetFileMustExist(bool value) { m_fileMustExist = value; }
    // The file at the name is the caller's own, made empty and held open by
    // it: SetFileName takes such an empty file as one to be written, and
    // CreateFile writes it in place instead of replacing it, so the caller's
    // lock on it stays on the file written.
    bool WriteInPlace() const { return m_writeInPlace; }
    void SetWriteInPlace(bool value) { m_writeInPlace = value; }
    int IOBufferSize() const { return m_ioBufferSize; }
    void SetIOBufferSize(int value);
    TMMTimeFormats TimeFormat() const { return m_timeFormat; }
    void SetTimeFormat(TMMTimeFormats value) { m_timeFormat = value; }

    int BitLength() const;
    TMMMode Mode() const;
    int FormatTag() const;
    std::string FormatString() const;
    int SampleRate() const;
    int FileSize() const;
    int DataSize() const;

    std::int32_t SamplesToTimeFormat(std::int32_t samples) const;
    std::int32_t TimeFormatToSamples(std::int32_t value) const;

    // Creates (replaces) the file for the format; raises EMMWaveError.
    void CreateFile(const std::string &name, const TWaveFormatEx *format);
    int CloseFile();
    void ReopenFile();
    std::int32_t WriteBuffer(const void *data, std::int32_t count);
    std::int32_t ReadBuffer(void *data, std::int32_t count);
    void SetStartPos(std::int32_t value);
    void SetEndPos(std::int32_t value);
    void SetPosition(std::int32_t value);
    std::int32_t GetStartPos() const;
    std::int32_t GetEndPos() const;
    std::int32_t GetPosition() const;
    std::int32_t GetRangeLength() const;
    std::int32_t GetBytesLeft() const;
    bool IsEmpty() const { return DataSize() == 0; }
    const TWaveFormatEx *GetWaveFormat() const;
    TMMWaveIOInfo *Info() const { return m_info.get(); }

    void CreateFromFormat(const TWaveFormatEx *format);
    void SetInfo(PMMWaveIOInfo block);
    void Clear();
    void FreeWave();
    // Closes the file without finishing it and deletes it.
    void Discard();
    // The system's error number of the file's first failed write, 0 when
    // none failed or no file is open.
    int WriteError() const;
    void Assign(const TMMWave *other);

    // Change handlers run in order of registration after every change.
    int AddChangeHandler(std::function<void()> handler);
    void RemoveChangeHandler(int id);

private:
    void Changed();

    PMMWaveIOInfo m_info;
    std::string m_fileName;
    bool m_fileMustExist = true;
    bool m_writeInPlace = false;
    int m_ioBufferSize = 32768;
    TMMTimeFormats m_timeFormat = tfSample;
    std::vector<std::pair<int, std::function<void()>>> m_handlers;
    int m_nextHandler = 1;
};

// A WAV file as a chain element. As a sink (it has an Input) it creates the
// file when the chain opens, writes every buffer that reaches it and
// finishes the file when the chain closes. As a source (no Input) it answers
// pulls from the file.
//
// A sink that cannot write (the disk is full or refuses the bytes) stops
// writing, deletes its partial file so nothing looks like a finished copy,
// reports WriteFailed/FailureText (also through ChainFailure, which the pump
// checks after each step) and fires OnError on the UI thread.
//
// A sink gathers the buffers that reach it and writes them to the file in
// pieces of about 1 MB (every system call costs; a copy is all sequential
// writes), and at ChainStop and ChainClose: the file on the disk is complete
// whenever the chain is stopped. It asks the volume for its free space again
// only once the bytes written since its last answer could have used up half
// of the room reported then, and at least every 64 MB.
class TMMCustomWaveFile : public TMMDSPComponent {
public:
    TMMCustomWaveFile();
    ~TMMCustomWaveFile() override;

    TMMWave &Wave() { return m_wave; }
    void SetWave(const TMMWave &wave) { m_wave.Assign(&wave); }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool WriteFailed() const;
    std::string FailureText() const;
    std::string ChainFailure() const override { return FailureText(); }

    void SetWaveFormat(const TWaveFormatEx *format) override;
    void ChainOpen() override;
    void ChainClose() override;
    void ChainStart() override;
    void ChainStop() override;
    void BufferReady(TMMChainBuffer *buffer) override;
    void BufferLoad(TMMChainBuffer *buffer, bool &moreData) override;

    TNotifyEvent OnOpen, OnClose, OnChange, OnChanged, OnError;

protected:
    // Free bytes on the volume that holds `path`; -1 when unknown.
    virtual std::int64_t FreeSpaceAt(const std::string &path);
    void DoOpen();
    void DoClose();

private:
    void WaveChanged();
    void WriteChainData(const TMMChainBuffer *buffer);
    // With the file lock held.
    bool RoomFor(std::int64_t bytes, std::int64_t needed);
    bool WriteGathered();
    void Fail(const std::string &text);
    // "Error writing wave file <name>", with the system's reason when known.
    std::string WriteFailureText() const;
    void SetFailure(const std::string &text);

    TMMWave m_wave;
    int m_handlerId = 0;
    std::int32_t m_startPosition = 0;
    std::uint16_t m_silence = 128;
    bool m_enabled = true;
    bool m_fileOpened = false;
    bool m_started = false;
    // Buffers not written to the file yet, and the free-space bookkeeping.
    std::vector<char> m_gathered;
    std::int64_t m_knownFree = -1;
    std::int64_t m_writtenSinceAsked = 0;
    // Guards the file between the pushing thread and the opening thread.
    mutable std::mutex m_fileLock;
    // The failure text has its own lock, so asking for it never waits for
    // a write.
    mutable std::mutex m_failureLock;
    std::atomic<bool> m_failed{false};
    std::string m_failure;
};

class TMMWaveFile : public TMMCustomWaveFile {};

} // namespace audio
