#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The job file both programs share in the program folder: eight lines, each
// ended by CR LF (flavor index, title, author, copyright, WAV path, output
// path, PerfectPlay "1"/"0", SelectiveRecording "1"/"0").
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

// A decimal 32-bit integer with optional sign and surrounding blanks.
std::optional<int> parseInteger(std::string_view text);

} // namespace encoder
