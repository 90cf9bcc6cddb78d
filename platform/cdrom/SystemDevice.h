#pragma once

// The system's CD-ROM devices: a drive is opened by its device path
// ("\\.\D:") and answers the requests of system-device mode. Handles are
// small positive integers, process-wide; every request returns false when
// the drive refuses it or the handle is not open.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::cdrom::sysdev {

#pragma pack(push, 1)
struct TrackData {
    uint8_t Reserved;
    uint8_t ControlAdr;     // control in the low 4 bits, ADR in the high 4
    uint8_t TrackNumber;
    uint8_t Reserved1;
    uint8_t Address[4];     // 0, minute, second, frame (lead-in included)
};

// What the read-TOC request fills: 804 bytes.
struct Toc {
    uint8_t Length[2];      // big-endian, bytes after this field
    uint8_t FirstTrack;
    uint8_t LastTrack;
    TrackData Tracks[100];
};

// The raw-read request's input: 16 bytes.
struct RawReadInfo {
    int64_t DiskOffset;     // first frame x 2048
    uint32_t SectorCount;
    uint32_t TrackMode;     // TrackModeCdda for audio
};
#pragma pack(pop)
static_assert(sizeof(TrackData) == 8);
static_assert(sizeof(Toc) == 804);
static_assert(sizeof(RawReadInfo) == 16);

constexpr uint32_t TrackModeCdda = 2;

// -1 when the path names no CD drive.
int open(const std::string &devicePath);
void close(int handle);
bool readToc(int handle, Toc &toc);
// out receives SectorCount x 2352 bytes; `length` is its size.
bool rawRead(int handle, const RawReadInfo &info, uint8_t *out, size_t length);
bool mediaRemoval(int handle, bool prevent);
bool loadMedia(int handle);
bool ejectMedia(int handle);

} // namespace platform::cdrom::sysdev
