#pragma once

// File names of a stream run: the temporary WAV copy of a track and the
// RealAudio file a job writes. Pure functions and plain file-system calls;
// no widgets.
//
// Temporary copies live in a private folder "Temp" (mode 0700, ours alone)
// inside the candidate folder whose volume has the most free space, so a
// name there can never be a link planted by somebody else. That folder may
// be the user's own (a home "Temp"), so every working file is made new
// under a name of the program's own (HeldWorkFile).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The characters of `text` that are a blank, "0"-"9", "A"-"Z" or "a"-"z",
// in order. Everything else (path separators, CR, LF, dots) is dropped.
std::string FilterFileNameChars(const std::string &text);

// The ending of a title file while Tonepress writes it: no title has it, so
// nothing of a run that was killed can pass for a title.
extern const char *const kUnfinishedTitleEnding;

// The ending a title's working name takes when the title cannot be filed:
// kept beside it under a name no clean-up takes.
extern const char *const kKeptTitleEnding;

// A working file of a run (a temporary WAV copy, a title being written):
// made new, never over an existing file, under a name of the program's own
// that no user picks (platform/base/OwnNames.h): a stem, ".tmw-", the
// process id, "-", 16 random hex digits and the ending. It is held by a
// shared lock on its open descriptor from its creation until it is removed
// or let go, so the start clean-up of another Tunemill over the same
// folders leaves it alone; whoever else writes it (the encoder engine)
// takes the same shared lock. Where locks do not reach another machine,
// the clean-up's other tests (process, age) keep it.
class HeldWorkFile {
public:
    HeldWorkFile() = default;
    ~HeldWorkFile();
    HeldWorkFile(HeldWorkFile &&other) noexcept;
    HeldWorkFile &operator=(HeldWorkFile &&other) noexcept;
    HeldWorkFile(const HeldWorkFile &) = delete;
    HeldWorkFile &operator=(const HeldWorkFile &) = delete;

    // Creates an empty file in `folder` (with or without a trailing "/");
    // not held() when that fails (errno says why).
    static HeldWorkFile create(const std::string &folder, const std::string &stem, const std::string &ending);

    const std::string &path() const { return m_path; }
    bool held() const { return m_fd >= 0; }
    // Deletes the file when its name still gives the file made here, and
    // lets go of it.
    void remove();
    // Lets go of the file and keeps it.
    void release();
    // Gives the file the name `target` without replacing a file there, and
    // lets go of it: once filed it is no working file, so no remove() of
    // this object can take it. Works wherever a plain rename does: where the
    // file system refuses a rename that never replaces, and hard links too,
    // `target` is first made new as a reservation that the rename replaces.
    // False with errno set (EEXIST: the name is taken; ENOENT: the working
    // name no longer gives the file made here), the file still held under
    // its working name.
    [[nodiscard]] bool moveTo(const std::string &target);
    // The size of the file made here (also once its name is gone), -1 when
    // none is held.
    int64_t size() const;
    // For a file that could not be filed: lets go of it and keeps it, under
    // its working name with kKeptTitleEnding in place of its ending (moved,
    // or copied where no rename works), else under its working name. When
    // the working name no longer gives the file made here, what the file
    // holds is copied into a new file of the first name, and nothing is
    // taken from a file put in its place. Returns the name kept, or an
    // empty text when nothing is (an empty file, a copy that failed).
    std::string keep();

private:
    std::string m_path;
    int m_fd = -1;
};

// Whether `name` (no folder) is a working file's name with `ending`.
bool IsWorkFileName(const std::string &name, const std::string &ending);

// folder + "/" + artist + "_" + title + ".ra" with both filtered (short
// enough that its working name fits the file system too); while a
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

// Removes the working WAV copies in `root` + "/Temp" that are leftovers
// (platform::removeOwnLeftover: no run holds them, their process is gone,
// unchanged for a while), when that folder is one the program made
// (private and marked); a folder of the same name that the user keeps is
// left alone, and so is every file not named as a working file. Returns
// how many went.
int RemoveTempWavs(const std::string &root);

// Removes the working title files in `folder` that are leftovers by the
// same rule and that no catalogue title names (`named`); returns how many
// went.
int RemoveUnfinishedTitles(const std::string &folder,
                           const std::function<bool(const std::string &)> &named = {});

// Creates an empty file at `path` exclusively and without following a link
// (the caller deleted any earlier copy). False when that fails.
[[nodiscard]] bool CreateFileExclusive(const std::string &path);
