/*
 * Gives the program access to CD drives through functions bound at run time, and feeds CD audio
 * into a DSP chain. One process-wide Library record holds the function pointers; a reader
 * constructed before it is loaded stays unavailable for its whole life. Most drive calls turn a
 * nonzero library result into an exception through Check. A copy passes through OpenCopy,
 * StartCopy, StopCopy and CloseCopy, driven by the chain overrides, and in between BufferLoad
 * pulls frames through ReadData, FillBuffer and ReadBlock. The atomic m_copying tells the reading
 * side that a copy has been stopped.
 */
#include "audio/MMCDRead.h"

#include "platform/base/Text.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace audio {

namespace {

// The library binding: the 28 functions the reader calls (the MSF
// conversions are not bound; the reader has the same arithmetic itself).
#define CDDA_READER_EXPORTS(X)                                                                                  \
    X(cdda_Init) X(cdda_Done) X(cdda_GetNumDevices) X(cdda_SetDeviceID) X(cdda_SetDeviceType)                   \
    X(cdda_GetDeviceName) X(cdda_GetDriveLetter) X(cdda_OpenDevice) X(cdda_CloseDevice) X(cdda_GetDeviceReady) \
    X(cdda_GetDeviceStatus) X(cdda_ReadTOC) X(cdda_LockMedia) X(cdda_LoadMedia) X(cdda_GetPosition)            \
    X(cdda_GetCurrentTrack) X(cdda_PlayAudio) X(cdda_StopAudio) X(cdda_PauseAudio) X(cdda_ResumeAudio)         \
    X(cdda_ReadAudio) X(cdda_InitBurstCopy) X(cdda_DoneBurstCopy) X(cdda_ReadAudioBurst) X(cdda_InitSyncCopy)  \
    X(cdda_DoneSyncCopy) X(cdda_ReadAudioSync) X(cdda_GetErrorText)

// loaded becomes true only after each listed function was found, so code that has tested it may
// call the pointers without testing them one by one.
struct Library {
    void *module = nullptr;
    bool loaded = false;
#define CDDA_MEMBER(name) name##_t name = nullptr;
    CDDA_READER_EXPORTS(CDDA_MEMBER)
#undef CDDA_MEMBER
};

Library &library()
{
    static Library lib;
    return lib;
}

std::mutex &commandLineMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string> &commandLine()
{
    static std::vector<std::string> parameters;
    return parameters;
}

// Tells an empty list that was set on purpose from one that was never set; only the latter falls
// back to the Qt arguments.
bool &commandLineSet()
{
    static bool set = false;
    return set;
}

const char ChangeWhileOpen[] = "Change to property while device was open";
const char InvalidDeviceId[] = "Invalid DeviceID";
const char InvalidHandle[] = "Invalid Handle";

TMMDriveStatus statusOfMode(std::int32_t mode)
{
    switch (mode) {
    case cdda::MCI_MODE_STOP: return dsStopped;
    case cdda::MCI_MODE_PLAY: return dsPlaying;
    case cdda::MCI_MODE_SEEK: return dsSeeking;
    case cdda::MCI_MODE_PAUSE: return dsPaused;
    case cdda::MCI_MODE_OPEN: return dsOpen;
    default: return dsNotReady;
    }
}

} // namespace

bool LoadCDDALibrary(const std::filesystem::path &folder)
{
    Library &lib = library();
    if (lib.loaded)
        return true;
    // dlopen searches the system's library folders only for a name without a slash, which an
    // absolute path rules out.
    const std::filesystem::path path = std::filesystem::absolute(folder / "PITREEL.DLL");
    // RTLD_NOW resolves symbols here, so an unresolved one fails the load instead of a later call.
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    bool complete = true;
// Binding goes on after a missing name, but complete can't turn true again.
#define CDDA_BIND(name)                                                    \
    lib.name = reinterpret_cast<name##_t>(::dlsym(module, #name));         \
    complete = complete && lib.name != nullptr;
    CDDA_READER_EXPORTS(CDDA_BIND)
#undef CDDA_BIND
    if (!complete) {
        ::dlclose(module);
        // Pointers bound before the gap was found would lead into the closed module, so the whole
        // record is reset.
        lib = Library{};
        return false;
    }
    lib.module = module;
    lib.loaded = true;
    return true;
}

bool CDDALibraryLoaded()
{
    return library().loaded;
}

void UnloadCDDALibrary()
{
    Library &lib = library();
    if (lib.module)
        ::dlclose(lib.module);
    // Clears the pointers together with loaded, so a later load starts from an empty record.
    lib = Library{};
}

void SetReaderCommandLine(const std::vector<std::string> &parameters)
{
    std::lock_guard lock(commandLineMutex());
    commandLine() = parameters;
    commandLineSet() = true;
}

// Compares whole parameters without regard to ASCII case: "/g" matches, "/Gx" does not.
bool SystemDeviceModeRequested(const std::vector<std::string> &parameters)
{
    for (const std::string &parameter : parameters) {
        const std::string upper = platform::toUpperAscii(parameter);
        if (upper == "/G" || upper == "-G")
            return true;
    }
    return false;
}

cdda::TMMCDTrackInfo TMMCDTrackList::Track(int i) const
{
    // The count was filled in by the library, so it is capped at 100 entries; a negative count
    // puts each index out of range.
    if (i < 0 || i >= std::min(m_toc.TrackCount, 100))
        return cdda::TMMCDTrackInfo{};
    return m_toc.Tracks[i];
}

// Construction and destruction.

TMMCDReader::TMMCDReader()
{
    const TWaveFormatEx format = CDAudioFormat();
    // Calls the base version because this class's own override raises for a format record other
    // than the one already kept.
    TMMDSPComponent::SetWaveFormat(&format);
    Library &lib = library();
    if (!lib.loaded) {
        m_unavailable = true;
        return;
    }
    std::vector<std::string> parameters;
    {
        std::lock_guard lock(commandLineMutex());
        parameters = commandLine();
        // Index 0 is the program name, so the scan starts at 1.
        if (!commandLineSet() && QCoreApplication::instance()) {
            const QStringList arguments = QCoreApplication::arguments();
            for (int i = 1; i < arguments.size(); ++i)
                parameters.push_back(arguments[i].toStdString());
        }
    }
    // Passed in and out: the library must have set the tag to 0 on return, otherwise the reader
    // counts as unavailable.
    std::int32_t tag = cdda::InterfaceTag;
    bool win32Mode = SystemDeviceModeRequested(parameters);
    m_handle = lib.cdda_Init(&tag, &win32Mode);
    // Kept apart from m_unavailable so that the destructor still releases a handle obtained
    // together with a refused tag.
    m_initialised = m_handle != cdda::CDDA_ERR_NO_TEXT;
    if (tag != 0 || !m_initialised) {
        m_unavailable = true;
        return;
    }
    m_win32Mode = win32Mode;
    const std::int32_t count = lib.cdda_GetNumDevices(m_handle);
    for (std::int32_t i = 0; i < count; ++i) {
        char name[257] = {};
        char letter = 0;
        // A drive that fails either query is left out but keeps its number: if drive 1 of 0, 1 and
        // 2 fails, list positions 0 and 1 carry LibraryIndex 0 and 2.
        if (lib.cdda_GetDeviceName(m_handle, i, name, 256) == 0 && lib.cdda_GetDriveLetter(m_handle, i, &letter) == 0)
            m_deviceList.push_back(TMMCDDeviceInfo{name, letter, cdda::dtAUTO, i});
    }
}

TMMCDReader::~TMMCDReader()
{
    // The copy is closed first because closing still needs the handle that cdda_Done gives up.
    CloseCopy();
    Library &lib = library();
    if (lib.loaded && m_initialised)
        lib.cdda_Done(&m_handle);
}

// Errors.

void TMMCDReader::Raise(const std::string &text) const
{
    throw EMMCDDAError(text);
}

// Turns a library result into an exception: 0 returns quietly, another value raises EMMCDDAError
// with the library's text for it.
void TMMCDReader::Check(std::int32_t result) const
{
    if (result == 0)
        return;
    char text[257] = {};
    library().cdda_GetErrorText(result, text, 256);
    Raise(text);
}

void TMMCDReader::RefuseWhileOpen() const
{
    // Looks at the copy's open state, not at m_deviceOpen, so a device opened through OpenDevice
    // alone does not block changes.
    if (m_readerOpen)
        Raise(ChangeWhileOpen);
}

// Drive selection and properties.

void TMMCDReader::SetDeviceID(TMMDeviceId id)
{
    // Comes before the comparison, so setting even the current drive raises while a copy is open.
    RefuseWhileOpen();
    if (id == m_deviceId)
        return;
    if (m_unavailable || !library().loaded)
        Raise(InvalidDeviceId);
    if (id < 0 || id >= TMMDeviceId(m_deviceList.size()))
        Raise(InvalidDeviceId);
    const TMMCDDeviceInfo &device = m_deviceList[size_t(id)];
    // The library wants its own index, not the list position. The drive's remembered type is sent
    // along, and m_deviceId changes only after both calls succeed.
    Check(library().cdda_SetDeviceID(m_handle, device.LibraryIndex));
    Check(library().cdda_SetDeviceType(m_handle, device.DeviceType, false));
    m_deviceId = id;
}

// Without a selected drive this returns the error text as the name instead of raising; DriveLetter
// does the same.
std::string TMMCDReader::DeviceName() const
{
    if (m_deviceId < 0 || m_deviceId >= TMMDeviceId(m_deviceList.size()))
        return InvalidDeviceId;
    return m_deviceList[size_t(m_deviceId)].Name;
}

std::string TMMCDReader::DriveLetter() const
{
    if (m_deviceId < 0 || m_deviceId >= TMMDeviceId(m_deviceList.size()))
        return InvalidDeviceId;
    return std::string(1, m_deviceList[size_t(m_deviceId)].DriveLetter);
}

cdda::TCDDeviceType TMMCDReader::DeviceType() const
{
    // With no drive selected, the type last set in that state is reported.
    if (m_deviceId < 0 || m_deviceId >= TMMDeviceId(m_deviceList.size()))
        return m_unlistedType;
    return m_deviceList[size_t(m_deviceId)].DeviceType;
}

void TMMCDReader::SetDeviceType(cdda::TCDDeviceType type)
{
    // A stored setting may hold any number; only known types reach the library.
    if (type >= cdda::DeviceTypeCount)
        type = cdda::dtAUTO;
    // The library is told first, so a failing call leaves the remembered type as it was.
    if (!m_unavailable && library().loaded)
        Check(library().cdda_SetDeviceType(m_handle, type, false));
    if (m_deviceId >= 0 && m_deviceId < TMMDeviceId(m_deviceList.size()))
        m_deviceList[size_t(m_deviceId)].DeviceType = type;
    else
        m_unlistedType = type;
}

void TMMCDReader::SetCopyMode(TMMCDCopyMode mode)
{
    RefuseWhileOpen();
    // A value outside the three known modes becomes cmNormal.
    m_copyMode = mode == cmBurst || mode == cmSync ? mode : cmNormal;
}

void TMMCDReader::SetBlockCount(int count)
{
    // Out-of-range counts are pulled in, 2 to 4 and 200 to 127. Allowed during a copy, because an
    // open copy works with the count OpenCopy took over.
    m_blockCount = std::clamp(count, MinBlockCount, MaxBlockCount);
}

void TMMCDReader::SetRange(std::uint32_t start, std::uint32_t length)
{
    RefuseWhileOpen();
    // The start is an absolute disc position, so the lead-in is taken off; the length is a
    // duration and is converted as it is. The end is exclusive: first frame 1000 with length 75
    // gives end 1075.
    m_firstFrame = std::int32_t(cdda::MSFToFrames(start)) - cdda::LeadInFrames;
    m_endFrame = m_firstFrame + std::int32_t(cdda::MSFToFrames(length));
}

// Drive control.

void TMMCDReader::OpenDevice()
{
    if (m_unavailable)
        Raise(InvalidDeviceId);
    Check(library().cdda_OpenDevice(m_handle, false));
    m_deviceOpen = true;
}

void TMMCDReader::CloseDevice()
{
    if (!m_unavailable)
        Check(library().cdda_CloseDevice(m_handle));
    // Reached only when the close succeeded; a raised error leaves the flag set.
    m_deviceOpen = false;
}

bool TMMCDReader::GetDeviceReady()
{
    return !m_unavailable && library().cdda_GetDeviceReady(m_handle) == 0;
}

TMMDriveStatus TMMCDReader::GetDeviceStatus()
{
    return m_unavailable ? dsNotReady : statusOfMode(library().cdda_GetDeviceStatus(m_handle));
}

bool TMMCDReader::ReadTOC()
{
    // A drive that isn't ready or a failing read gives false, not an exception.
    if (!GetDeviceReady())
        return false;
    return library().cdda_ReadTOC(m_handle, &m_trackList.Toc()) == 0;
}

void TMMCDReader::LockMedia(bool lock)
{
    if (m_unavailable)
        Raise(InvalidHandle);
    Check(library().cdda_LockMedia(m_handle, lock));
}

void TMMCDReader::LoadMedia(bool load)
{
    if (m_unavailable)
        Raise(InvalidHandle);
    Check(library().cdda_LoadMedia(m_handle, load));
}

void TMMCDReader::PlayAudio(std::uint32_t start, std::uint32_t length)
{
    if (m_unavailable)
        Raise(InvalidDeviceId);
    Check(library().cdda_PlayAudio(m_handle, start, length));
}

void TMMCDReader::StopAudio()
{
    if (m_unavailable)
        Raise(InvalidDeviceId);
    Check(library().cdda_StopAudio(m_handle));
}

void TMMCDReader::PauseAudio()
{
    if (m_unavailable)
        Raise(InvalidDeviceId);
    Check(library().cdda_PauseAudio(m_handle));
}

void TMMCDReader::ResumeAudio()
{
    if (m_unavailable)
        Raise(InvalidDeviceId);
    Check(library().cdda_ResumeAudio(m_handle));
}

std::int32_t TMMCDReader::GetPosition()
{
    return m_unavailable ? cdda::CDDA_ERR_NOT_READY : library().cdda_GetPosition(m_handle);
}

std::int32_t TMMCDReader::GetCurrentTrack()
{
    return m_unavailable ? cdda::CDDA_ERR_NOT_READY : library().cdda_GetCurrentTrack(m_handle);
}

// Sums the track starts with their three bytes in reverse order, so a start of 0x00200200 adds
// 0x000220. The unsigned sum may wrap. An empty track list gives 0.
std::uint32_t TMMCDReader::GetDiscID() const
{
    const int count = std::clamp(m_trackList.TrackCount(), 0, 99);
    if (count == 0)
        return 0;
    std::uint32_t id = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t start = m_trackList.Track(i).Start;
        id += ((start & 0xFF) << 16) + (((start >> 8) & 0xFF) << 8) + ((start >> 16) & 0xFF);
    }
    // With one to three tracks, the last track's start and length in frames plus 1 are added as
    // well.
    if (count < 4) {
        const cdda::TMMCDTrackInfo last = m_trackList.Track(count - 1);
        id += cdda::MSFToFrames(last.Start) + cdda::MSFToFrames(last.Length) + 1;
    }
    return id;
}

// The chain element.

void TMMCDReader::SetWaveFormat(const TWaveFormatEx *format)
{
    // Compares addresses, not contents: an equal format in another record is refused, while null
    // and the kept record pass. Loaded relies on this when it hands in the kept record.
    if (format && format != GetWaveFormat())
        Raise("It's not allowed to change the WaveFormat");
    TMMDSPComponent::SetWaveFormat(format);
}

void TMMCDReader::ChainOpen()
{
    TMMDSPComponent::ChainOpen();
    OpenCopy();
}

void TMMCDReader::ChainStart()
{
    // Runs before the base call, so an exception here leaves the element not started.
    StartCopy();
    TMMDSPComponent::ChainStart();
}

void TMMCDReader::ChainStop()
{
    StopCopy();
    TMMDSPComponent::ChainStop();
}

void TMMCDReader::ChainClose()
{
    CloseCopy();
    TMMDSPComponent::ChainClose();
}

void TMMCDReader::OpenCopy()
{
    if (m_readerOpen)
        return;
    // Also acts as the guard for an unavailable reader: it raises before the direct library calls
    // below are reached.
    StopAudio();
    // Fixes the block size for this copy; a later SetBlockCount can't outgrow the buffer allocated
    // from it.
    m_openBlockCount = m_blockCount;
    m_internal.assign(size_t(m_openBlockCount) * cdda::RawFrameBytes, 0);
    m_bufferedBytes = 0;
    m_bufferPosition = 0;
    m_currentFrame = m_firstFrame;
    (void)library().cdda_CloseDevice(m_handle);
    // The device may already be open through OpenDevice, so it was closed above with the result
    // ignored, then opened again with the flag set to true.
    Check(library().cdda_OpenDevice(m_handle, true));
    m_readerOpen = true;
}

void TMMCDReader::StartCopy()
{
    if (!m_readerOpen || m_copying)
        return;
    // Rewinds, so a copy stopped and started again begins at the first frame with no leftover
    // bytes.
    m_bufferedBytes = 0;
    m_bufferPosition = 0;
    m_currentFrame = m_firstFrame;
    LockMedia(true);
    // A range whose end lies before its start counts as 0 frames.
    const std::int32_t frames = std::max(0, m_endFrame - m_firstFrame);
    if (m_copyMode == cmBurst)
        Check(library().cdda_InitBurstCopy(m_handle, m_openBlockCount, m_firstFrame, frames));
    else if (m_copyMode == cmSync)
        Check(library().cdda_InitSyncCopy(m_handle, m_openBlockCount, m_firstFrame, frames));
    // Set last, because FillBuffer delivers nothing until the mode's setup has succeeded.
    m_copying = true;
}

void TMMCDReader::StopCopy()
{
    if (!m_readerOpen || !m_copying)
        return;
    // Cleared before the library calls, so a fill on the pump thread ends its loop and ReadBlock
    // ignores an error caused by stopping.
    m_copying = false;
    // The copy ends even when the unlock fails.
    const std::int32_t unlocked = library().cdda_LockMedia(m_handle, false);
    if (m_copyMode == cmBurst)
        library().cdda_DoneBurstCopy(m_handle);
    else if (m_copyMode == cmSync)
        library().cdda_DoneSyncCopy(m_handle);
    Check(unlocked);
}

void TMMCDReader::CloseCopy()
{
    if (!m_readerOpen)
        return;
    // Cleared first, so a repeated close returns at once even if reopening below raises.
    m_readerOpen = false;
    m_internal.clear();
    m_internal.shrink_to_fit();
    library().cdda_CloseDevice(m_handle);
    // A device that was open through OpenDevice before the copy goes back to that state.
    if (m_deviceOpen)
        Check(library().cdda_OpenDevice(m_handle, false));
}

void TMMCDReader::BufferLoad(TMMChainBuffer *buffer, bool &moreData)
{
    buffer->dwBytesRecorded = std::uint32_t(ReadData(buffer->lpData, int(buffer->dwBufferLength)));
    // More follows while frames are unread or bytes of the last block still wait in m_internal.
    moreData = m_currentFrame < m_endFrame || m_bufferPosition < m_bufferedBytes;
}

int TMMCDReader::ReadData(char *destination, int size)
{
    if (!m_readerOpen)
        return 0;
    if (OnDataRead)
        OnDataRead(this);
    const int filled = FillBuffer(destination, size);
    if (OnDataReadEnd)
        OnDataReadEnd(this);
    return filled;
}

// Fills the destination from leftover bytes first, then with whole blocks, and returns the bytes
// written, fewer than size at the end of the range or after a stop.
int TMMCDReader::FillBuffer(char *destination, int size)
{
    if (!m_readerOpen || !m_copying)
        return 0;
    int written = 0;
    if (m_bufferPosition < m_bufferedBytes) {
        const int n = std::min(size, m_bufferedBytes - m_bufferPosition);
        std::memcpy(destination, m_internal.data() + m_bufferPosition, size_t(n));
        m_bufferPosition += n;
        written = n;
    }
    while (written < size && m_copying && m_currentFrame < m_endFrame) {
        const int count = std::min(m_openBlockCount, m_endFrame - m_currentFrame);
        const int bytes = count * cdda::FrameBytes;
        const int wanted = size - written;
        // A direct read needs room for raw frames, although only FrameBytes per frame count as
        // data. With less room the block goes through m_internal. At 2352 bytes per frame, a gap
        // of 11760 bytes and a block of 10 frames, 23520 bytes are read, 11760 copied and 11760
        // kept for the next call.
        if (wanted >= count * cdda::RawFrameBytes) {
            ReadBlock(m_currentFrame, destination + written, count);
            written += bytes;
        } else {
            ReadBlock(m_currentFrame, m_internal.data(), count);
            // Overwrites no unread bytes, since the loop is entered only when the leftover didn't
            // fill the destination.
            m_bufferedBytes = bytes;
            const int n = std::min(wanted, bytes);
            std::memcpy(destination + written, m_internal.data(), size_t(n));
            m_bufferPosition = n;
            written += n;
        }
        // Moves on only after the read, so a raised error leaves the position at the failed block.
        m_currentFrame += count;
    }
    return written;
}

// Only the normal mode passes frame and count. The burst and synchronised calls carry no position,
// so they depend on the range given in StartCopy and on blocks being read in order.
void TMMCDReader::ReadBlock(std::int32_t frame, char *destination, int count)
{
    Library &lib = library();
    std::int32_t result = 0;
    switch (m_copyMode) {
    case cmNormal: result = lib.cdda_ReadAudio(m_handle, destination, frame, count); break;
    case cmBurst: result = lib.cdda_ReadAudioBurst(m_handle, destination); break;
    case cmSync: result = lib.cdda_ReadAudioSync(m_handle, destination); break;
    }
    // An error that arrives after StopCopy cleared m_copying is dropped.
    if (result != 0 && m_copying)
        Check(result);
}

} // namespace audio
