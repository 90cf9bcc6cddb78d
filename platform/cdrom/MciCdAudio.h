#pragma once

// MCI CD audio: the command set the programs use on a CD drive, opened by
// drive letter. Device ids are process-wide; several ids may share a drive.
// Every function returns 0 or an MCI error code (mciErrorText gives its
// text). Positions and lengths come in the device's time format:
//   MSF    packed minute | second << 8 | frame << 16 (positions include the
//          2-second lead-in)
//   TMSF   track | minute << 8 | second << 16 | frame << 24
//   milliseconds
// Play renders nothing yet: the position runs with the drive's clock.

#include <cstdint>
#include <string>

namespace platform::mci {

enum TimeFormat : uint32_t { TimeMilliseconds = 0, TimeMSF = 2, TimeTMSF = 10 };

enum StatusItem : uint32_t {
    ItemLength = 1,
    ItemPosition = 2,
    ItemNumberOfTracks = 3,
    ItemMode = 4,
    ItemMediaPresent = 5,
    ItemTimeFormat = 6,
    ItemReady = 7,
    ItemCurrentTrack = 8,
};

// ItemMode values.
enum Mode : uint32_t {
    ModeNotReady = 524, ModeStopped = 525, ModePlaying = 526, ModeRecording = 527,
    ModeSeeking = 528, ModePaused = 529, ModeOpen = 530,
};

enum Error : uint32_t {
    Ok = 0,
    ErrorInvalidDeviceId = 257,
    ErrorDeviceNotReady = 276,
    ErrorNoSuchDrive = 263,
    ErrorOutOfRange = 282,
    ErrorHardware = 262,
    ErrorBadTrack = 290,
    ErrorBadTimeFormat = 293,
};

const char *errorText(uint32_t error);

// Opens CD audio on `element` ("D:" or "D"); `alias` is informational.
uint32_t open(const std::string &element, const std::string &alias, uint32_t &deviceId);
uint32_t close(uint32_t deviceId);
uint32_t setTimeFormat(uint32_t deviceId, TimeFormat format);
// `track` > 0 asks for the position or length of that track.
uint32_t status(uint32_t deviceId, StatusItem item, uint32_t &value, int track = 0);
// Plays from `from` to `to` (inclusive) in the time format; a missing end
// plays to the end of the disc, a missing start from the current position.
uint32_t play(uint32_t deviceId, const uint32_t *from, const uint32_t *to);
uint32_t pause(uint32_t deviceId);
uint32_t resume(uint32_t deviceId);
uint32_t stop(uint32_t deviceId);
uint32_t setDoor(uint32_t deviceId, bool open);
// The disc's identity as decimal text, the same for the same disc.
uint32_t mediaIdentity(uint32_t deviceId, std::string &identity);

} // namespace platform::mci
