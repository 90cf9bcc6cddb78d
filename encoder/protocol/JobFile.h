#pragma once

#include "encoder/protocol/EncoderPairing.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The job file Tunemill hands to Tonepress: eight lines, each ended by CR LF
// (flavor index, title, author, copyright, WAV path, output path,
// PerfectPlay "1"/"0", SelectiveRecording "1"/"0"). It lies where the
// pair's channel says (EncoderPairing.h); the functions that take a folder
// work on the shared job file RAXDAT.txt in that folder.
namespace encoder {

// The one spelling the file is created with; it is looked up without regard
// to case.
inline constexpr const char *kJobFileName = "RAXDAT.txt";

struct EncodeJob {
    int flavorIndex = -1;
    std::string title, author, copyright, wavPath, raPath;
    bool perfectPlay = false;
    bool selectiveRecording = false;
};

// The job file in `folder` in whatever case it was written, if there is one.
std::optional<std::filesystem::path> findJobFile(const std::filesystem::path &folder);

// Removes every job file in `folder` (any spelling). False when one stays.
[[nodiscard]] bool deleteJobFile(const std::filesystem::path &folder);

// Replaces the job file in `folder` with `job`, atomically. CR, LF and NUL
// in a field become blanks, so no field can shift the eight lines.
[[nodiscard]] bool writeJobFile(const std::filesystem::path &folder, const EncodeJob &job);

enum class JobFileStatus {
    Ok,
    Missing,         // no job file, or it cannot be read
    TooShort,        // fewer than eight lines
    BadFlavorIndex,  // line 1 is no integer
};

struct JobFileRead {
    JobFileStatus status = JobFileStatus::Missing;
    EncodeJob job;
    std::filesystem::path path;  // the file found, when there is one
};

// Reads the job file of `folder` (a line ends at CR, LF or CR LF). Line 1 is
// trimmed; lines 7 and 8 are on only when exactly "1"; the others are taken
// as they stand. Leaves the file alone.
JobFileRead readJobFile(const std::filesystem::path &folder);
// Reads the job file at `file` by the same rules.
JobFileRead readJobFileAt(const std::filesystem::path &file);

// The same on a channel's job file. A pair's own file is taken by its exact
// name only, and written new (never through a file that is there: an old
// one of the pair's is removed first) with mode 0600.
std::optional<std::filesystem::path> findJobFile(const JobChannel &channel);
[[nodiscard]] bool deleteJobFile(const JobChannel &channel);
[[nodiscard]] bool writeJobFile(const JobChannel &channel, const EncodeJob &job);
JobFileRead readJobFile(const JobChannel &channel);

// A decimal 32-bit integer with optional sign and surrounding blanks.
std::optional<int> parseInteger(std::string_view text);

} // namespace encoder
