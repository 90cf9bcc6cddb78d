/*
 * Answers MCI CD audio commands by turning a device id into a drive and passing the work to that
 * drive's CdDrive interface. A table under one mutex maps ids to a drive index and a time format;
 * open adds an entry, and the drive commands go through lookUp, so an id must be opened first.
 * Playback state stays in the drive, so ids on the same drive see the same play. Callers' times
 * are absolute frames with the 150-frame lead-in, packed in the id's format, while the drive
 * counts without the lead-in; encode and decode pack and unpack, and their callers add or subtract
 * the 150.
 */
#include "platform/cdrom/MciCdAudio.h"

#include "platform/cdrom/DriveList.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::mci {

using cdrom::AudioMode;
using cdrom::CdDrive;
using cdrom::DriveList;

namespace {

// The format belongs to the id, not the drive, so two ids on one drive can report the same
// position in different formats.
struct Device {
    int drive = -1;
    TimeFormat format = TimeMilliseconds;
};

// Guards the table and nextId. The mutex and the table are allocated once and never deleted, so
// code running during static destruction at exit can still use them.
std::mutex &tableMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

std::map<uint32_t, Device> &table()
{
    static auto *t = new std::map<uint32_t, Device>;
    return *t;
}

// Starts at 1 because open hands back 0 when it fails.
uint32_t nextId = 1;

// Copies the entry out, so the caller works on it after the lock is released and no drive call
// runs under the table mutex.
bool find(uint32_t id, Device &device)
{
    std::lock_guard lock(tableMutex());
    auto it = table().find(id);
    if (it == table().end())
        return false;
    device = it->second;
    return true;
}

// A position (absolute frames, lead-in included) in the time format; TMSF
// counts from the start of `track`, which starts at `trackStart`.
uint32_t encode(int32_t absoluteFrames, int track, int32_t trackStart, TimeFormat format)
{
    const uint32_t f = uint32_t(absoluteFrames);
    switch (format) {
    case TimeMSF:
        // Frame 10000 is 2 min 13 s 25 frames: 10000 / 4500 = 2, 133 % 60 = 13, 10000 % 75 = 25.
        // Minutes are masked to their byte so they can't spill into the seconds.
        return (f / 4500 & 0xFF) | (f / 75 % 60) << 8 | (f % 75) << 16;
    case TimeTMSF: {
        // A position before the track's start is held at 0, as a negative difference would turn
        // into a huge unsigned number. With trackStart 5000, frame 10000 gives 5000, packed as
        // 1:06:50 after the track number.
        const uint32_t r = uint32_t(std::max(0, absoluteFrames - trackStart));
        return uint32_t(track & 0xFF) | (r / 4500 & 0xFF) << 8 | (r / 75 % 60) << 16 | (r % 75) << 24;
    }
    default:
        // Adding 37, half of 75, rounds to the nearest millisecond: 150 frames give 150037 / 75 =
        // 2000. The product is taken in 64 bits so it can't overflow.
        return uint32_t((int64_t(f) * 1000 + 37) / 75);
    }
}

// A length (not a position) in the time format.
uint32_t encodeLength(int32_t frames, TimeFormat format)
{
    // A length belongs to no track, so a TMSF device gets it packed as MSF, with minutes in the
    // lowest byte.
    return encode(frames, 0, 0, format == TimeTMSF ? TimeMSF : format);
}

// Gives absolute frames, lead-in included. The TOC is needed only for TMSF, where the time counts
// from the start of the named track.
int32_t decode(uint32_t value, TimeFormat format, const cdrom::TocData &toc)
{
    switch (format) {
    case TimeMSF:
        return int32_t((value & 0xFF) * 4500 + (value >> 8 & 0xFF) * 75 + (value >> 16 & 0xFF));
    case TimeTMSF: {
        const int track = int(value & 0xFF);
        int32_t start = 0;
        for (const auto &t : toc.tracks)
            if (t.number == track)
                start = t.lba + 150;
        return start + int32_t((value >> 8 & 0xFF) * 4500 + (value >> 16 & 0xFF) * 75 + (value >> 24 & 0xFF));
    }
    default:
        return int32_t(int64_t(value) * 75 / 1000);
    }
}

// The open device `id` and its drive: Ok, or the error a command on it returns.
uint32_t lookUp(uint32_t id, Device &device, std::shared_ptr<CdDrive> &drive)
{
    // The shared_ptr filled in here keeps the drive object alive until the calling command
    // returns.
    if (!find(id, device))
        return ErrorInvalidDeviceId;
    drive = DriveList::instance().drive(device.drive);
    return drive ? Ok : ErrorHardware;
}

} // namespace

const char *errorText(uint32_t error)
{
    switch (error) {
    case Ok: return "The specified command was carried out.";
    case ErrorInvalidDeviceId: return "Invalid MCI device ID. Use the ID returned when opening the MCI device.";
    case ErrorDeviceNotReady: return "The device is not ready.";
    case ErrorNoSuchDrive: return "The specified device is not open or is not recognized by MCI.";
    case ErrorOutOfRange: return "The specified parameter is out of range for the specified command.";
    case ErrorHardware: return "There is a problem with your media device. Make sure it is working correctly or contact the device manufacturer.";
    case ErrorBadTrack: return "The specified track does not exist.";
    case ErrorBadTimeFormat: return "The specified time format is invalid.";
    default: return "Unknown MCI error.";
    }
}

uint32_t open(const std::string &element, const std::string &, uint32_t &deviceId)
{
    deviceId = 0;
    // Accepts a letter alone, or followed by ":" or ":\". The empty test comes first because
    // element[0] is read below.
    if (element.empty() || (element.size() > 1 && element.substr(1) != ":" && element.substr(1) != ":\\"))
        return ErrorNoSuchDrive;
    const int index = DriveList::indexOfLetter(element[0]);
    if (index < 0)
        return ErrorNoSuchDrive;
    std::lock_guard lock(tableMutex());
    deviceId = nextId++;
    table()[deviceId] = Device{index, TimeMilliseconds};
    return Ok;
}

uint32_t close(uint32_t deviceId)
{
    std::lock_guard lock(tableMutex());
    // Only the table entry goes; the drive is sent nothing, so a running play is left as it is.
    return table().erase(deviceId) ? Ok : ErrorInvalidDeviceId;
}

uint32_t setTimeFormat(uint32_t deviceId, TimeFormat format)
{
    if (format != TimeMilliseconds && format != TimeMSF && format != TimeTMSF)
        return ErrorBadTimeFormat;
    std::lock_guard lock(tableMutex());
    auto it = table().find(deviceId);
    if (it == table().end())
        return ErrorInvalidDeviceId;
    it->second.format = format;
    return Ok;
}

uint32_t status(uint32_t deviceId, StatusItem item, uint32_t &value, int track)
{
    Device d;
    std::shared_ptr<CdDrive> drive;
    if (const uint32_t error = lookUp(deviceId, d, drive))
        return error;
    value = 0;
    // Taken once, so the mode, track and position used below belong to the same moment.
    const auto state = drive->audioState();
    switch (item) {
    case ItemMode:
        switch (state.mode) {
        case AudioMode::Open: value = ModeOpen; break;
        case AudioMode::Playing: value = ModePlaying; break;
        case AudioMode::Paused: value = ModePaused; break;
        case AudioMode::Stopped: value = ModeStopped; break;
        default: value = ModeNotReady; break;
        }
        return Ok;
    case ItemMediaPresent:
        value = drive->discPresent() ? 1 : 0;
        return Ok;
    case ItemReady:
        value = drive->discPresent() ? 1 : 0;
        return Ok;
    case ItemTimeFormat:
        value = d.format;
        return Ok;
    // Items beyond this point need the table of contents, so without one they return
    // ErrorDeviceNotReady, while those above are still answered.
    default:
        break;
    }
    const auto toc = drive->readToc();
    if (!toc)
        return ErrorDeviceNotReady;
    const auto &tracks = toc->tracks;
    // Looks tracks up by number, since a disc's first track need not be number 1.
    auto trackIndex = [&](int number) -> int {
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].number == number)
                return int(i);
        return -1;
    };
    switch (item) {
    case ItemNumberOfTracks:
        value = uint32_t(tracks.size());
        return Ok;
    case ItemCurrentTrack:
        value = uint32_t(state.track);
        return Ok;
    case ItemPosition:
        if (track > 0) {
            const int i = trackIndex(track);
            if (i < 0)
                return ErrorBadTrack;
            // The position equals the track's own start, so in TMSF the time part is 0:00:00.
            value = encode(tracks[size_t(i)].lba + 150, track, tracks[size_t(i)].lba + 150, d.format);
        } else {
            const int i = trackIndex(state.track);
            const int32_t start = i < 0 ? 150 : tracks[size_t(i)].lba + 150;
            value = encode(state.position + 150, state.track, start, d.format);
        }
        return Ok;
    case ItemLength:
        if (track > 0) {
            const int i = trackIndex(track);
            if (i < 0)
                return ErrorBadTrack;
            // A track runs to the start of the next one, and the last track to the lead-out.
            const int32_t end = size_t(i) + 1 < tracks.size() ? tracks[size_t(i) + 1].lba : toc->leadOut;
            value = encodeLength(end - tracks[size_t(i)].lba, d.format);
        } else {
            value = encodeLength(toc->leadOut - tracks.front().lba, d.format);
        }
        return Ok;
    default:
        return ErrorOutOfRange;
    }
}

uint32_t play(uint32_t deviceId, const uint32_t *from, const uint32_t *to)
{
    Device d;
    std::shared_ptr<CdDrive> drive;
    if (const uint32_t error = lookUp(deviceId, d, drive))
        return error;
    const auto toc = drive->readToc();
    if (!toc)
        return ErrorDeviceNotReady;
    // The drive's position already lacks the lead-in, so only decoded values have 150 taken off.
    const int32_t first = from ? decode(*from, d.format, *toc) - 150 : drive->audioState().position;
    int32_t last = to ? decode(*to, d.format, *toc) - 150 : toc->leadOut - 1;
    // The end of the disc is a place a play may go to: a last track played
    // from its start for its length ends there.
    if (last == toc->leadOut)
        last = toc->leadOut - 1;
    // Both ends are inclusive. With a lead-out of 20000, an end of 20000 has become 19999 and
    // passes, 20001 is refused, and a start of 20000 fails because the end then lies before it.
    if (first < 0 || last < first || last >= toc->leadOut)
        return ErrorOutOfRange;
    return drive->playAudio(first, last) ? Ok : ErrorHardware;
}

static uint32_t simple(uint32_t deviceId, bool (CdDrive::*action)())
{
    Device d;
    std::shared_ptr<CdDrive> drive;
    if (const uint32_t error = lookUp(deviceId, d, drive))
        return error;
    // The call through the member pointer is still virtual, so the drive's own override runs.
    return ((*drive).*action)() ? Ok : ErrorDeviceNotReady;
}

uint32_t pause(uint32_t deviceId) { return simple(deviceId, &CdDrive::pauseAudio); }
uint32_t resume(uint32_t deviceId) { return simple(deviceId, &CdDrive::resumeAudio); }
uint32_t stop(uint32_t deviceId) { return simple(deviceId, &CdDrive::stopAudio); }

uint32_t setDoor(uint32_t deviceId, bool open)
{
    Device d;
    std::shared_ptr<CdDrive> drive;
    if (const uint32_t error = lookUp(deviceId, d, drive))
        return error;
    // The drive's flag means load, the opposite of open.
    return drive->loadOrEject(!open) ? Ok : ErrorHardware;
}

uint32_t mediaIdentity(uint32_t deviceId, std::string &identity)
{
    Device d;
    std::shared_ptr<CdDrive> drive;
    if (const uint32_t error = lookUp(deviceId, d, drive))
        return error;
    const auto toc = drive->readToc();
    if (!toc)
        return ErrorDeviceNotReady;
    // A number made of the track starts and the lead-out: the same disc
    // always gives the same text. Kept below 2^31 so it reads as an integer.
    uint64_t h = 1469598103934665603ull;
    // The multiply after each xor makes the result depend on the order of the starts; unsigned
    // overflow simply wraps. Changing the constants or the order would give known discs new
    // identities.
    for (const auto &t : toc->tracks)
        h = (h ^ uint64_t(t.lba)) * 1099511628211ull;
    h = (h ^ uint64_t(toc->leadOut)) * 1099511628211ull;
    // The remainder plus 1 lies between 1 and 2147483646, so the identity is never "0".
    identity = std::to_string((h % 2147483646u) + 1);
    return Ok;
}

} // namespace platform::mci
