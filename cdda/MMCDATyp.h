#pragma once

// Types shared by PITREEL.DLL and its caller: drive types, the table of
// contents record, packed MSF arithmetic, result codes and the signatures of
// the library's exports. Everything that crosses the library boundary is a
// plain C type or a packed record of fixed size.

#include <cstdint>

namespace cdda {

// Drive types, passed as one byte. From dtCYBER on, the name is the vendor
// text the read-command rules look for.
enum TCDDeviceType : uint8_t {
    dtAUTO, dtATAPI, dtCYBER, dtDEC, dtGRUNDIG, dtHITACHI, dtHP, dtIBM, dtIMS, dtKODAK,
    dtMATSHITA, dtMITSUMI, dtMP, dtMS, dtNEC, dtPHILIPS, dtPIONEER, dtPLASMON, dtPLEXTOR,
    dtRICOH, dtSONY, dtTOSHIBA, dtTEAC, dtYAMAHA
};
constexpr int DeviceTypeCount = dtYAMAHA + 1;

// "AutoDetect", "ATAPI", "CYBER", ... ; "" for a value out of range.
const char *deviceTypeName(uint8_t type);

#pragma pack(push, 1)
// One track of the table of contents. Start and Length are packed MSF
// (byte 0 minutes, byte 1 seconds, byte 2 frames); Start includes the
// 150-frame lead-in.
struct TMMCDTrackInfo {
    int32_t TrackNo;
    uint32_t Start;
    uint32_t Length;
    uint8_t Audio;          // 1 audio, 0 data
    int32_t CopyProtected;  // -1 when digital copy is not permitted, else 0
    int32_t PreEmphasis;    // -1 when recorded with pre-emphasis, else 0
};

struct TMMCDTOC {
    int32_t TrackCount;     // entries filled, at most 99
    TMMCDTrackInfo Tracks[100];
};
#pragma pack(pop)

static_assert(sizeof(TMMCDTrackInfo) == 21, "TMMCDTrackInfo crosses the library boundary");
static_assert(sizeof(TMMCDTOC) == 2104, "TMMCDTOC crosses the library boundary");

constexpr int FramesPerSecond = 75;
constexpr int LeadInFrames = 150;
constexpr int FrameBytes = 2352;     // one frame as the library hands it out
constexpr int RawFrameBytes = 2368;  // the largest frame a drive delivers

// Packed MSF arithmetic (the MCI packing: minutes in the low byte).
constexpr uint32_t MSFToFrames(uint32_t msf)
{
    return (msf & 0xFF) * 4500u + ((msf >> 8) & 0xFF) * 75u + ((msf >> 16) & 0xFF);
}
constexpr uint32_t FramesToMSF(uint32_t frames)
{
    return ((frames / 4500u) & 0xFF) | ((((frames / 75u) % 60u) & 0xFF) << 8)
           | (((frames % 75u) & 0xFF) << 16);
}
// The library's two-way conversion: minute, second and frame go through the
// references that are given; the minute is not limited to a byte in the
// result.
uint32_t Frame2MSF(int32_t frames, int32_t *minute, int32_t *second, int32_t *frame);

constexpr uint32_t MakeMSF(uint32_t minute, uint32_t second, uint32_t frame)
{
    return (minute & 0xFF) | ((second & 0xFF) << 8) | ((frame & 0xFF) << 16);
}

// The value the library and its only caller share, passed in cdda_Init's Tag.
constexpr int32_t InterfaceTag = 0x50495452;

// Result codes. 0 is success.
enum : int32_t {
    CDDA_OK = 0,
    CDDA_ERR_INIT = -1,
    CDDA_ERR_HANDLE = -2,
    CDDA_ERR_PARAM = -3,
    CDDA_ERR_DEVICEID = -4,
    CDDA_ERR_ALREADY_OPEN = -5,
    CDDA_ERR_NOT_READY = -6,
    CDDA_ERR_OPEN = -7,
    CDDA_ERR_CLOSE = -8,
    CDDA_ERR_LOADEJECT = -9,
    CDDA_ERR_PLAY = -10,
    CDDA_ERR_PAUSE = -11,
    CDDA_ERR_RESUME = -12,
    CDDA_ERR_STOP = -13,
    CDDA_ERR_LOCK = -14,
    CDDA_ERR_READ = -15,
    CDDA_ERR_SYNC = -16,
    CDDA_ERR_NO_TEXT = -17,  // also cdda_Init's handle when no context could be made
    CDDA_ERR_NO_ASPI = -101,
    CDDA_ERR_ASPI_UNAVAILABLE = -102,
    CDDA_ERR_NO_HOSTADAPTER = -103,
    CDDA_ERR_ASPI_DEVICEID = -104,
    CDDA_ERR_ASPI_TIMEOUT = -105,
    CDDA_ERR_ASPI_FAILED = -106,
};

// MCI modes cdda_GetDeviceStatus returns.
enum : int32_t {
    MCI_MODE_NOT_READY = 524, MCI_MODE_STOP = 525, MCI_MODE_PLAY = 526,
    MCI_MODE_RECORD = 527, MCI_MODE_SEEK = 528, MCI_MODE_PAUSE = 529, MCI_MODE_OPEN = 530
};

} // namespace cdda

// The library handle: a pointer-sized value, 0 for none.
typedef intptr_t TCDDAHandle;

// The exports of PITREEL.DLL, bound by name. Booleans are one byte; a
// reference is the address of the caller's variable. Every function may be
// called from any thread; one handle serialises its drive requests.
#define CDDA_EXPORTS(X) \
    X(TCDDAHandle, cdda_Init, (int32_t *tag, bool *win32Mode)) \
    X(int32_t, cdda_Done, (TCDDAHandle *handle)) \
    X(int32_t, cdda_GetNumDevices, (TCDDAHandle handle)) \
    X(int32_t, cdda_SetDeviceID, (TCDDAHandle handle, int32_t index)) \
    X(int32_t, cdda_SetDeviceType, (TCDDAHandle handle, uint8_t type, bool apply)) \
    X(int32_t, cdda_GetDeviceName, (TCDDAHandle handle, int32_t index, char *text, int32_t maxChars)) \
    X(int32_t, cdda_GetDriveLetter, (TCDDAHandle handle, int32_t index, char *letter)) \
    X(int32_t, cdda_OpenDevice, (TCDDAHandle handle, bool forReading)) \
    X(int32_t, cdda_CloseDevice, (TCDDAHandle handle)) \
    X(int32_t, cdda_GetDeviceReady, (TCDDAHandle handle)) \
    X(int32_t, cdda_GetDeviceStatus, (TCDDAHandle handle)) \
    X(int32_t, cdda_ReadTOC, (TCDDAHandle handle, cdda::TMMCDTOC *toc)) \
    X(int32_t, cdda_LockMedia, (TCDDAHandle handle, bool lock)) \
    X(int32_t, cdda_LoadMedia, (TCDDAHandle handle, bool load)) \
    X(int32_t, cdda_GetPosition, (TCDDAHandle handle)) \
    X(int32_t, cdda_GetCurrentTrack, (TCDDAHandle handle)) \
    X(int32_t, cdda_PlayAudio, (TCDDAHandle handle, uint32_t start, uint32_t length)) \
    X(int32_t, cdda_StopAudio, (TCDDAHandle handle)) \
    X(int32_t, cdda_PauseAudio, (TCDDAHandle handle)) \
    X(int32_t, cdda_ResumeAudio, (TCDDAHandle handle)) \
    X(int32_t, cdda_ReadAudio, (TCDDAHandle handle, void *buffer, int32_t firstFrame, int32_t frameCount)) \
    X(int32_t, cdda_InitBurstCopy, (TCDDAHandle handle, int32_t blockCount, int32_t firstFrame, int32_t frameCount)) \
    X(int32_t, cdda_DoneBurstCopy, (TCDDAHandle handle)) \
    X(int32_t, cdda_ReadAudioBurst, (TCDDAHandle handle, void *buffer)) \
    X(int32_t, cdda_InitSyncCopy, (TCDDAHandle handle, int32_t blockCount, int32_t firstFrame, int32_t frameCount)) \
    X(int32_t, cdda_DoneSyncCopy, (TCDDAHandle handle)) \
    X(int32_t, cdda_ReadAudioSync, (TCDDAHandle handle, void *buffer)) \
    X(int32_t, cdda_GetErrorText, (int32_t code, char *text, int32_t maxChars)) \
    X(uint32_t, cdda_MSFToFrame, (uint32_t msf)) \
    X(uint32_t, cdda_Frame2MSF, (int32_t frames, int32_t *minute, int32_t *second, int32_t *frame)) \
    X(uint32_t, cdda_FrameToMSF, (int32_t frames))

// Function pointer types for binding by name: cdda_Init_t, cdda_Done_t, ...
#define CDDA_DECLARE_TYPE(ret, name, args) typedef ret(*name##_t) args;
CDDA_EXPORTS(CDDA_DECLARE_TYPE)
#undef CDDA_DECLARE_TYPE

#ifdef PITREEL_BUILD
#define CDDA_DECLARE_EXPORT(ret, name, args) \
    extern "C" __attribute__((visibility("default"))) ret name args;
CDDA_EXPORTS(CDDA_DECLARE_EXPORT)
#undef CDDA_DECLARE_EXPORT
#endif
