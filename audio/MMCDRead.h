#pragma once

#include "audio/MMDSPObj.h"
#include "cdda/MMCDATyp.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace audio {

class EMMCDDAError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TMMDriveStatus { dsNotReady = 0, dsStopped = 1, dsPlaying = 2, dsSeeking = 3, dsPaused = 4, dsOpen = 5 };
enum TMMCDCopyMode { cmNormal = 0, cmBurst = 1, cmSync = 2 };
using TMMDeviceId = std::int32_t;
inline constexpr TMMDeviceId MapperId = -1;

// One drive the library reported with both its name and its letter.
// LibraryIndex is the library's own device index of the drive, which
// differs from the position in the list when a drive before it was left out.
struct TMMCDDeviceInfo {
    std::string Name;
    char DriveLetter = 0;
    cdda::TCDDeviceType DeviceType = cdda::dtAUTO;
    std::int32_t LibraryIndex = 0;
};
using TMMCDDeviceList = std::vector<TMMCDDeviceInfo>;

class TMMCDTrackList {
public:
    TMMCDTrackList() { m_toc.TrackCount = 0; }
    int TrackCount() const { return m_toc.TrackCount; }
    // A copy of entry i (0-based); a zero entry out of range.
    cdda::TMMCDTrackInfo Track(int i) const;
    cdda::TMMCDTOC &Toc() { return m_toc; }

private:
    cdda::TMMCDTOC m_toc{};
};

// The text shown when PITREEL.DLL cannot be loaded or lacks an export.
inline constexpr char UnableToLoadPitreel[] = "Unable to load PITREEL.DLL";

// Loads PITREEL.DLL from `folder` (by absolute path, never through a
// search) and binds its exports by name. Call once at program start, before
// any reader exists; false when the file or an export is missing (the
// caller shows UnableToLoadPitreel). Readers made while it is not loaded
// are Unavailable.
bool LoadCDDALibrary(const std::filesystem::path &folder);
bool CDDALibraryLoaded();
// Releases the library; only when no reader exists.
void UnloadCDDALibrary();

// The program's command-line parameters the reader scans for "/G" or "-G"
// (system-device mode). Defaults to the Qt application's arguments.
void SetReaderCommandLine(const std::vector<std::string> &parameters);
bool SystemDeviceModeRequested(const std::vector<std::string> &parameters);

// The CD reader: Tunemill's access to CD drives through PITREEL.DLL, and the
// source of the digital extraction chain. Every operation runs on the UI
// thread except BufferLoad (and what it calls), which runs on the pump's
// worker thread while a copy runs. A failing library call raises
// EMMCDDAError with the library's text, unless the operation says otherwise.
class TMMCDReader : public TMMDSPComponent {
public:
    static constexpr int MinBlockCount = 4;
    static constexpr int MaxBlockCount = 127;

    TMMCDReader();
    ~TMMCDReader() override;

    bool HasInputSide() const override { return false; }

    bool Unavailable() const { return m_unavailable; }
    bool Win32Mode() const { return m_win32Mode; }
    const TMMCDDeviceList &DeviceList() const { return m_deviceList; }
    const TMMCDTrackList &TrackList() const { return m_trackList; }

    // Selects the drive at a position of DeviceList (MapperId: none).
    TMMDeviceId DeviceID() const { return m_deviceId; }
    void SetDeviceID(TMMDeviceId id);
    std::string DeviceName() const;
    std::string DriveLetter() const;
    cdda::TCDDeviceType DeviceType() const;
    void SetDeviceType(cdda::TCDDeviceType type);
    TMMCDCopyMode CopyMode() const { return m_copyMode; }
    void SetCopyMode(TMMCDCopyMode mode);
    // Frames per read; kept within MinBlockCount..MaxBlockCount (a library
    // read covers at most 255 frames, a synchronised read two blocks).
    int BlockCount() const { return m_blockCount; }
    void SetBlockCount(int count);

    // The copy range from a track's packed MSF start and length.
    void SetRange(std::uint32_t start, std::uint32_t length);
    std::int32_t FirstFrame() const { return m_firstFrame; }
    std::int32_t CurrentFrame() const { return m_currentFrame.load(); }
    std::int32_t EndFrame() const { return m_endFrame; }

    bool DeviceOpen() const { return m_deviceOpen; }
    bool ReaderOpen() const { return m_readerOpen; }
    bool Copying() const { return m_copying.load(); }

    void OpenDevice();
    void CloseDevice();
    bool GetDeviceReady();
    TMMDriveStatus GetDeviceStatus();
    bool ReadTOC();
    void LockMedia(bool lock);
    void LoadMedia(bool load);
    void PlayAudio(std::uint32_t start, std::uint32_t length);
    void StopAudio();
    void PauseAudio();
    void ResumeAudio();
    // Packed MSF position and current track of CD audio play; the library's
    // negative code when the query fails. Never raise.
    std::int32_t GetPosition();
    std::int32_t GetCurrentTrack();
    std::uint32_t GetDiscID() const;

    void SetWaveFormat(const TWaveFormatEx *format) override;
    void ChainOpen() override;
    void ChainClose() override;
    void ChainStart() override;
    void ChainStop() override;
    void BufferLoad(TMMChainBuffer *buffer, bool &moreData) override;

    // Fired on the pump thread before and after each fill of a chain buffer.
    TNotifyEvent OnDataRead, OnDataReadEnd;

private:
    void Check(std::int32_t result) const;
    [[noreturn]] void Raise(const std::string &text) const;
    void RefuseWhileOpen() const;
    void OpenCopy();
    void StartCopy();
    void StopCopy();
    void CloseCopy();
    int ReadData(char *destination, int size);
    int FillBuffer(char *destination, int size);
    void ReadBlock(std::int32_t frame, char *destination, int count);

    TCDDAHandle m_handle = 0;
    bool m_initialised = false;
    bool m_win32Mode = false;
    bool m_unavailable = false;
    TMMCDDeviceList m_deviceList;
    TMMDeviceId m_deviceId = MapperId;
    TMMCDTrackList m_trackList;
    bool m_deviceOpen = false;
    bool m_readerOpen = false;
    std::atomic<bool> m_copying{false};
    int m_blockCount = 10;
    int m_openBlockCount = 10;
    TMMCDCopyMode m_copyMode = cmNormal;
    cdda::TCDDeviceType m_unlistedType = cdda::dtAUTO;
    std::int32_t m_firstFrame = 0;
    std::atomic<std::int32_t> m_currentFrame{0};
    std::int32_t m_endFrame = 0;
    int m_bufferedBytes = 0;
    int m_bufferPosition = 0;
    std::vector<char> m_internal;
};

} // namespace audio
