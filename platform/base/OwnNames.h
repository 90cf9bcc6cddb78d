#pragma once

// Names of the program's own temporary and working files, and the rule by
// which a clean-up may take one that a run or a save left behind.
//
// The form: a stem, the mark ".tmw-", the id of the process that made the
// file, "-", 16 random lowercase hexadecimal digits, and an ending. No
// user picks such a name, and the random part makes each one new.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

inline constexpr std::string_view kOwnNameMark = ".tmw-";
// The endings of a stream run's working files: a title while it is encoded,
// and the temporary WAV copy it is encoded from.
inline constexpr std::string_view kWorkingTitleEnding = ".unfinished";
inline constexpr std::string_view kWorkingWavEnding = ".wav";
inline constexpr size_t kOwnNamePidDigits = 10; // the largest pid_t
inline constexpr size_t kOwnNameRandomDigits = 16;
// The longest bare file name the file systems take (NAME_MAX), in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// What the form adds between the stem and the ending, at most.
inline constexpr size_t kOwnNameTagMaxBytes = kOwnNameMark.size() + kOwnNamePidDigits + 1 + kOwnNameRandomDigits;
// A leftover is taken only when it has not changed for this long: over a
// shared folder whose locks do not reach other machines, a live run there
// is known only by writing its files all along.
inline constexpr std::chrono::seconds kLeftoverQuietTime = std::chrono::minutes(10);

// `stem` + the mark + this process's id + "-" + fresh random digits +
// `ending` (a short ending of ASCII). A stem too long for the whole to fit
// kMaxFileNameBytes is cut, never inside a UTF-8 character.
std::string makeOwnName(std::string_view stem, std::string_view ending);

// The process id in a bare name of that form with `ending` and a stem of
// at least one byte, read strictly: decimal digits without a leading zero,
// from 1 to the largest pid_t. Nothing for any other name.
std::optional<pid_t> ownNameOwner(std::string_view name, std::string_view ending);
// Whether the bare name of `path` is of that form with `ending`.
bool isOwnName(const std::filesystem::path &path, std::string_view ending);

// Whether a process of id `pid` exists on this machine (another user's too).
bool processExists(pid_t pid);

// Removes `name` in `folder` when it is a leftover: a name of the form with
// `ending`, a regular file (never a link, nor what one names), made by a
// process that no longer exists here, unchanged for kLeftoverQuietTime (a
// time ahead of the clock counts as now), and locked by nobody (an
// exclusive flock taken without waiting: a run holds its working files with
// a shared one). The name must still give the examined file when it goes.
// True when it went.
bool removeOwnLeftover(const std::filesystem::path &folder, std::string_view name, std::string_view ending);

} // namespace platform
