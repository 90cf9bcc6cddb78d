// Opening and closing the drive, status through MCI CD audio, the table of
// contents, the tray and its lock, and CD audio play.

#include "cdda/CddaContext.h"

#include "platform/cdrom/AspiTypes.h"
#include "platform/cdrom/MciCdAudio.h"
#include "platform/cdrom/SystemDevice.h"

#include <chrono>
#include <cstring>
#include <functional>

namespace cdda {

namespace sysdev = platform::cdrom::sysdev;
namespace mci = platform::mci;

// The open has two stages. System-device mode first gets a handle on the drive; then, unless
// forReading is set, an MCI device is opened for status and play. m_open is set last on both
// paths, and a failure in the MCI stage goes through closeDevice, which gives back the system
// handle.
int32_t CddaContext::openDevice(bool forReading)
{
    if (m_deviceIndex < 0)
        return CDDA_ERR_DEVICEID;
    if (m_open)
        return CDDA_ERR_ALREADY_OPEN;
    if (m_aspiMode)
        setDeviceType(m_deviceType, forReading);
    if (m_systemDeviceMode) {
        if (!m_driveLetter)
            return CDDA_ERR_OPEN;
        // For letter D the path is \\.\D:, the Win32 name of the drive itself and not of a
        // directory on it.
        const std::string path = std::string("\\\\.\\") + m_driveLetter + ":";
        for (int attempt = 0; attempt < 3 && m_deviceHandle < 0; ++attempt)
            m_deviceHandle = sysdev::open(path);
        if (m_deviceHandle < 0)
            return CDDA_ERR_OPEN;
    }
    if (forReading) {
        // No MCI device exists on this path. Until the drive is closed and opened again, mciStatus
        // gives CDDA_ERR_NOT_READY and the play calls give their own error codes.
        m_mciDevice = -1;
        m_firstRead = true;
        m_open = true;
        return CDDA_OK;
    }
    uint32_t id = 0;
    const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::string element = m_driveLetter ? std::string(1, m_driveLetter) + ":" : std::string();
    if (mci::open(element, "CD" + std::to_string(tick) + ":", id) != mci::Ok) {
        closeDevice();
        return CDDA_ERR_OPEN;
    }
    // readToc stores MCI positions and lengths unchanged in packed MSF fields, and playAudio
    // passes packed MSF, so a device without this time format cannot be used.
    if (mci::setTimeFormat(id, mci::TimeMSF) != mci::Ok) {
        // m_mciDevice is not set yet, so closeDevice alone would leave this device open.
        mci::close(id);
        closeDevice();
        return CDDA_ERR_OPEN;
    }
    m_mciDevice = id;
    m_open = true;
    return CDDA_OK;
}

// Each handle is released only if held and then set to -1, so the call also clears up a
// half-finished open, and a repeated call finds nothing to release.
int32_t CddaContext::closeDevice()
{
    if (m_mciDevice >= 0) {
        mci::close(uint32_t(m_mciDevice));
        m_mciDevice = -1;
    }
    if (m_deviceHandle >= 0) {
        sysdev::close(m_deviceHandle);
        m_deviceHandle = -1;
    }
    m_open = false;
    return CDDA_OK;
}

// Lets a request run on a closed drive by opening it in MCI mode. `opened` must go to
// temporaryClose afterwards. A drive that is already open keeps its mode, even when opened for
// reading, and `opened` stays false so that the caller's own open outlives the request.
int32_t CddaContext::temporaryOpen(bool &opened)
{
    opened = false;
    if (m_open)
        return CDDA_OK;
    const int32_t r = openDevice(false);
    opened = r == CDDA_OK;
    return r;
}

void CddaContext::temporaryClose(bool opened)
{
    if (opened)
        closeDevice();
}

int32_t CddaContext::mciStatus(uint32_t item, uint32_t &value, int track)
{
    if (m_mciDevice < 0)
        return CDDA_ERR_NOT_READY;
    return mci::status(uint32_t(m_mciDevice), mci::StatusItem(item), value, track) == mci::Ok
               ? CDDA_OK : CDDA_ERR_NOT_READY;
}

int32_t CddaContext::deviceReady()
{
    bool opened;
    if (int32_t r = temporaryOpen(opened); r != CDDA_OK)
        return r;
    uint32_t present = 0;
    const int32_t r = mciStatus(mci::ItemMediaPresent, present) == CDDA_OK && present > 0
                          ? CDDA_OK : CDDA_ERR_NOT_READY;
    temporaryClose(opened);
    return r;
}

// One MCI status item as the export's result, -6 when the query fails.
#define CDDA_STATUS_QUERY(function, item)                              \
    int32_t CddaContext::function()                                    \
    {                                                                  \
        bool opened;                                                   \
        if (int32_t r = temporaryOpen(opened); r != CDDA_OK)           \
            return r;                                                  \
        uint32_t value = 0;                                            \
        const int32_t r = mciStatus(item, value);                      \
        temporaryClose(opened);                                        \
        return r == CDDA_OK ? int32_t(value) : r;                      \
    }
// The value is itself the result, so the sign tells it from an error: mode 525 is positive, the
// error codes are negative. position is packed MSF, the format openDevice sets.
CDDA_STATUS_QUERY(deviceStatus, mci::ItemMode)
CDDA_STATUS_QUERY(position, mci::ItemPosition)
CDDA_STATUS_QUERY(currentTrack, mci::ItemCurrentTrack)
#undef CDDA_STATUS_QUERY

int32_t CddaContext::readToc(TMMCDTOC &toc)
{
    toc.TrackCount = 0;
    // Of the control bits, 0x4 marks a data track, 0x2 permits digital copy and 0x1 means
    // pre-emphasis. A control of 0 is therefore an audio track, copy protected, without
    // pre-emphasis.
    auto fillControl = [](TMMCDTrackInfo &t, uint8_t control) {
        t.Audio = (control & 0x4) ? 0 : 1;
        t.CopyProtected = (control & 0x2) ? 0 : -1;
        t.PreEmphasis = (control & 0x1) ? -1 : 0;
    };
    if (m_aspiMode) {
        uint8_t buffer[804] = {};
        // SCSI READ TOC, asking for block addresses and not MSF. Bytes 7 and 8 hold the buffer
        // size, high byte first: 804 is 0x03, 0x24, which fits the 4-byte header and 100
        // descriptors of 8 bytes, for 99 tracks and the lead-out.
        const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, uint8_t(sizeof buffer >> 8), uint8_t(sizeof buffer & 0xFF), 0};
        if (int32_t r = deviceRequest(cdb, sizeof cdb, aspi::FlagDataIn, buffer, sizeof buffer); r != CDDA_OK)
            return r;
        auto lba = [&](int i) {
            const uint8_t *a = buffer + 4 + 8 * i + 4;
            return int32_t(uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3]);
        };
        const int last = buffer[3];
        int i = 0;
        // The lead-out ends the tracks: on a disc whose first track is not 1
        // the last track number counts past it.
        for (; i < last && i < 99 && buffer[4 + 8 * i + 2] != 0xAA; ++i) {
            const uint8_t *d = buffer + 4 + 8 * i;
            TMMCDTrackInfo &t = toc.Tracks[i];
            t.TrackNo = d[2];
            t.Start = FramesToMSF(uint32_t(lba(i) + LeadInFrames));
            // A track ends where the next descriptor starts, which for the last track is the
            // lead-out. At i = 98 this reads descriptor 99, the last one the buffer holds.
            t.Length = FramesToMSF(uint32_t(lba(i + 1) - lba(i)));
            fillControl(t, d[1] & 0x0F);
        }
        toc.TrackCount = i;
        return CDDA_OK;
    }
    if (!m_systemDeviceMode)
        return CDDA_ERR_HANDLE;
    bool opened;
    if (int32_t r = temporaryOpen(opened); r != CDDA_OK)
        return r;
    int32_t result = CDDA_ERR_NOT_READY;
    sysdev::Toc data{};
    uint32_t tracks = 0;
    // Two sources are joined by index: the system device gives track numbers and control bits, MCI
    // gives the track count and the times. Both must answer.
    if (sysdev::readToc(m_deviceHandle, data) && mciStatus(mci::ItemNumberOfTracks, tracks) == CDDA_OK) {
        // The record holds 99 tracks; a drive that reports more is cut there.
        const int count = int(std::min<uint32_t>(tracks, 99));
        toc.TrackCount = count;
        result = CDDA_OK;
        for (int n = 1; n <= count; ++n) {
            TMMCDTrackInfo &t = toc.Tracks[n - 1];
            uint32_t start = 0, length = 0;
            if (mciStatus(mci::ItemPosition, start, n) != CDDA_OK
                || mciStatus(mci::ItemLength, length, n) != CDDA_OK) {
                result = CDDA_ERR_NOT_READY;
                break;
            }
            t.Start = start;
            t.Length = length;
            t.TrackNo = data.Tracks[n - 1].TrackNumber;
            fillControl(t, data.Tracks[n - 1].ControlAdr & 0x0F);
        }
    }
    temporaryClose(opened);
    return result;
}

// One tray or lock command: a SCSI command block in ASPI mode, the system
// device's request in system-device mode; `failure` is the code either
// failure gives.
int32_t CddaContext::mediaCommand(const uint8_t (&cdb)[6], int32_t failure,
                                  const std::function<bool()> &systemRequest)
{
    if (m_aspiMode)
        return deviceRequest(cdb, sizeof cdb, 0, nullptr, 0) == CDDA_OK ? CDDA_OK : failure;
    if (!m_systemDeviceMode)
        return CDDA_ERR_HANDLE;
    bool opened;
    if (int32_t r = temporaryOpen(opened); r != CDDA_OK)
        return r;
    bool ok;
    {
        // The request reads m_deviceHandle only when it runs, after temporaryOpen has set it; a
        // copy taken earlier would still be -1 on a closed drive. The lock covers the request
        // alone, not the open and close around it.
        std::lock_guard guard(m_lock);
        ok = systemRequest();
    }
    temporaryClose(opened);
    return ok ? CDDA_OK : failure;
}

int32_t CddaContext::lockMedia(bool lock)
{
    const uint8_t cdb[6] = {0x1E, 0, 0, 0, uint8_t(lock ? 1 : 0), 0};
    return mediaCommand(cdb, CDDA_ERR_LOCK, [&] { return sysdev::mediaRemoval(m_deviceHandle, lock); });
}

int32_t CddaContext::loadMedia(bool load)
{
    // START STOP UNIT: in byte 4, bit 1 asks for the tray to move and bit 0 picks the direction,
    // so 3 loads and 2 ejects.
    const uint8_t cdb[6] = {0x1B, 0, 0, 0, uint8_t(load ? 3 : 2), 0};
    return mediaCommand(cdb, CDDA_ERR_LOADEJECT, [&] {
        return load ? sysdev::loadMedia(m_deviceHandle) : sysdev::ejectMedia(m_deviceHandle);
    });
}

int32_t CddaContext::playAudio(uint32_t start, uint32_t length)
{
    bool opened;
    if (int32_t r = temporaryOpen(opened); r != CDDA_OK)
        return r;
    // The end is the last frame of the range, hence the minus 1. A start of 0:02:00 (150 frames)
    // and a length of 0:01:00 (75) end at frame 224, which is 0:02:74.
    const uint32_t to = FramesToMSF(MSFToFrames(start) + MSFToFrames(length) - 1);
    const bool ok = m_mciDevice >= 0 && mci::play(uint32_t(m_mciDevice), &start, &to) == mci::Ok;
    temporaryClose(opened);
    return ok ? CDDA_OK : CDDA_ERR_PLAY;
}

#define CDDA_PLAY_CONTROL(function, call, error)                                   \
    int32_t CddaContext::function()                                                \
    {                                                                              \
        bool opened;                                                               \
        if (int32_t r = temporaryOpen(opened); r != CDDA_OK)                       \
            return r;                                                              \
        const bool ok = m_mciDevice >= 0 && call(uint32_t(m_mciDevice)) == mci::Ok; \
        temporaryClose(opened);                                                    \
        return ok ? CDDA_OK : error;                                               \
    }
// These three act on the MCI device only. On a drive opened for reading there is none, so each
// returns its own error code without a call to MCI.
CDDA_PLAY_CONTROL(stopAudio, mci::stop, CDDA_ERR_STOP)
CDDA_PLAY_CONTROL(pauseAudio, mci::pause, CDDA_ERR_PAUSE)
CDDA_PLAY_CONTROL(resumeAudio, mci::resume, CDDA_ERR_RESUME)
#undef CDDA_PLAY_CONTROL

} // namespace cdda
