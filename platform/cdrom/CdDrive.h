#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::cdrom {

enum class Direction { None, In, Out };

// The outcome of one SCSI command: good, or check condition with sense data.
struct ScsiReply {
    bool ok = false;
    uint8_t senseKey = 0, asc = 0, ascq = 0;
    static ScsiReply good() { return {true}; }
    static ScsiReply check(uint8_t key, uint8_t asc, uint8_t ascq = 0) { return {false, key, asc, ascq}; }
};

struct TocEntry {
    int number = 0;
    uint8_t control = 0;
    int32_t lba = 0;
};

// The table of contents as a drive reports it; the lead-out is the frame
// after the last track.
struct TocData {
    int firstTrack = 0, lastTrack = 0;
    std::vector<TocEntry> tracks;
    int32_t leadOut = 0;
};

// What the drive's own audio output is doing; positions are logical block
// addresses.
enum class AudioMode { NotReady, Stopped, Playing, Paused, Open };
struct AudioState {
    AudioMode mode = AudioMode::NotReady;
    int32_t position = 0;
    int track = 0;
};

// One CD drive: tray, disc, lock, play state and the disc's frames. The
// three front ends (ASPI manager, system devices, MCI CD audio) all work on
// this model. Every call may come from any thread; implementations
// serialise them.
class CdDrive {
public:
    virtual ~CdDrive() = default;

    // INQUIRY vendor (8 characters) and product (16 characters), blank-padded.
    virtual std::string vendor() const = 0;
    virtual std::string product() const = 0;

    // Executes one SCSI command block. For Direction::In the drive writes at
    // most `length` bytes to `data`; for Out it reads `length` bytes.
    virtual ScsiReply execute(const uint8_t *cdb, size_t cdbLength, Direction direction,
                              uint8_t *data, size_t length) = 0;
    // True when the ASPI manager should leave this command pending for ever
    // (a hung device).
    virtual bool hangs(const uint8_t *cdb) const { return false; }

    // The system-device and MCI requests.
    virtual bool trayOpen() = 0;
    virtual bool discPresent() = 0;            // a disc in a closed tray
    virtual std::optional<TocData> readToc() = 0;
    // `count` CD-DA frames of 2352 bytes, little-endian samples.
    virtual bool readAudio(int32_t first, int32_t count, uint8_t *out) = 0;
    virtual bool setMediumLock(bool lock) = 0;
    virtual bool loadOrEject(bool load) = 0;   // false opens the tray
    // Plays frames [first, last] (both logical block addresses, inclusive).
    virtual bool playAudio(int32_t first, int32_t last) = 0;
    virtual bool pauseAudio() = 0;
    virtual bool resumeAudio() = 0;
    virtual bool stopAudio() = 0;
    virtual AudioState audioState() = 0;
};

} // namespace platform::cdrom
