#pragma once

// File names of a stream run: the temporary WAV copy of a track and the
// RealAudio file a job writes. Pure functions and plain file-system calls;
// no widgets.
//
// Temporary copies live in a private folder "Temp" (mode 0700, ours alone)
// inside the candidate folder whose volume has the most free space, so a
// name there can never be a link planted by somebody else.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The characters of `text` that are a blank, "0"-"9", "A"-"Z" or "a"-"z",
// in order. Everything else (path separators, CR, LF, dots) is dropped.
std::string FilterFileNameChars(const std::string &text);

// What a title file is called while Tonepress writes it: the title's name
// with an ending no title has, so nothing of a run that was killed can pass
// for a title.
extern const char *const kUnfinishedTitleEnding;
std::string UnfinishedTitleName(const std::string &raPath);

// folder + "/" + artist + "_" + title + ".ra" with both filtered (short
// enough that its unfinished name fits the file system too); while a
// file of that name exists or `taken` says another owner holds the name (a
// catalogue entry whose file is gone), "0" goes before the ".ra" ending.
std::string MakeUniqueRAName(const std::string &folder, const std::string &artist,
                             const std::string &title,
                             const std::function<bool(const std::string &)> &taken = {});

// The bare name (no extension) of a track's temporary WAV file: the trimmed
// title, "No title provided" when empty, filtered and trimmed again,
// "DumyFileName" when nothing is left.
std::string TempWavBaseName(const std::string &title);

// A folder that may hold the "Temp" folder, with the free bytes of its
// volume (negative: unknown).
struct TempRootCandidate {
    std::string folder;
    int64_t freeBytes = -1;
};
// The index of the candidate with the most free space strictly above 0;
// the earlier wins a tie; -1 when none has any.
int PickTempRoot(const std::vector<TempRootCandidate> &candidates);

// Free bytes of the volume holding `folder` (64-bit), -1 when unknown.
int64_t VolumeFreeBytes(const std::string &folder);

// Why an encode from a WAV copy of `wavBytes` bytes into `folder` could
// not be written: the system's text for a full disk when the folder's
// volume has less room than such a title takes (an eighth of the copy is
// above every flavor's rate), else an empty text (the cause lies elsewhere).
std::string NoRoomForTitle(const std::string &folder, int64_t wavBytes);

// Makes sure `root` + "/Temp" is our private folder: created exclusively
// with mode 0700, or already there as a real folder (not a link) owned by
// us with no access for others. Returns the folder with a trailing "/", or
// an empty text when it cannot be used. A folder made here carries a mark
// that says the program made it.
std::string EnsurePrivateTempFolder(const std::string &root);

// Removes the WAV files in `root` + "/Temp" when that folder is one the
// program made (private and marked); a folder of the same name that the
// user keeps is left alone. Returns how many went.
int RemoveTempWavs(const std::string &root);

// Removes the unfinished title files in `folder`; returns how many went.
int RemoveUnfinishedTitles(const std::string &folder);

// Creates an empty file at `path` exclusively and without following a link
// (the caller deleted any earlier copy). False when that fails.
[[nodiscard]] bool CreateFileExclusive(const std::string &path);
