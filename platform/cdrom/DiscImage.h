#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::cdrom {

constexpr int FrameBytes = 2352;
// The most frames an audio disc holds: its table of contents gives
// positions up to 99:59:74, the 150 frames of lead-in and the lead-out
// included.
constexpr int32_t MaxDiscFrames = (99 * 60 + 59) * 75 + 74 - 150;

// Control nibble bits of a track, as the table of contents carries them.
enum TrackControl : uint8_t {
    ControlPreEmphasis = 0x1,
    ControlCopyPermitted = 0x2,
    ControlData = 0x4,
    ControlFourChannel = 0x8,
};

struct DiscTrack {
    int number = 0;
    uint8_t control = 0;
    int32_t start = 0;   // logical block address of INDEX 01
    bool audio() const { return !(control & ControlData); }
};

// Splits a line into words at blanks; a word in double quotes may hold
// blanks (file names in CUE sheets and in the drive list).
std::vector<std::string> splitQuotedWords(const std::string &line);

// Reads a regular file (the cue sheets and the drive list), whole or its
// first `maxBytes`. A named pipe, a device or a folder is refused without
// waiting for a writer; false with `error` saying why, naming the path, and
// `reason` saying why without it ("not a regular file (a device)").
bool readRegularFile(const std::filesystem::path &path, std::string &bytes, std::string &error,
                     size_t maxBytes = SIZE_MAX, std::string *reason = nullptr);

// A disc in CUE/BIN form: raw 2352-byte frames in one or several BIN files,
// the tracks' types, flags and INDEX 01 starts. Frames are logical block
// addresses counted from the first frame of the first file.
class DiscImage {
public:
    // The longest cue sheet taken: 99 tracks with their flags, indexes and
    // remarks fit many times over.
    static constexpr size_t MaxCueSheetBytes = 256 * 1024;

    // Reads a .cue file and looks at the BIN files it names (relative to the
    // .cue's folder). Throws std::runtime_error with a readable message; a
    // sheet longer than MaxCueSheetBytes is refused unparsed, and a sheet
    // or BIN that is not a regular file is refused, never waited on,
    // and so are BIN files that hold more than MaxDiscFrames together. The
    // image keeps no file open: each read opens the BIN files it needs.
    static std::shared_ptr<DiscImage> load(const std::filesystem::path &cuePath);

    // For tests that stand in for a share which answers slowly: called with
    // each sheet's path on the thread that loads it, before the sheet is
    // opened. Null (the default): nothing is called.
    using LoadObserver = void (*)(const std::filesystem::path &cuePath);
    static void setLoadObserver(LoadObserver observer);

    const std::filesystem::path &cuePath() const { return m_cuePath; }
    const std::vector<DiscTrack> &tracks() const { return m_tracks; }
    int32_t leadOut() const { return m_frameCount; }   // frames on the disc
    // The track holding a frame, or nullptr before the first / past the end.
    const DiscTrack *trackAt(int32_t frame) const;

    // Copies `count` frames from `first` on; frames outside the disc read as
    // zeros. Returns false when a file cannot be opened or read.
    bool read(int32_t first, int32_t count, uint8_t *out) const;
    // Bytes at any byte offset of the disc's frame stream (may be negative or
    // past the end: zeros there).
    bool readBytes(int64_t offset, size_t length, uint8_t *out) const;

private:
    struct File {
        std::filesystem::path path;
        int32_t firstFrame = 0;
        int32_t frames = 0;
    };
    std::filesystem::path m_cuePath;
    std::vector<File> m_files;
    std::vector<DiscTrack> m_tracks;
    int32_t m_frameCount = 0;
};

} // namespace platform::cdrom
