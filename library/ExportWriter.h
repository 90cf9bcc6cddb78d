#pragma once

// The export writer: what an export to a Jukecrate folder does to the
// folder, without windows. The main window drives it with its dialogs and
// its copy-progress window; the title store copies the titles and writes
// the data file. Everything runs on the UI thread.
//
// The export folder may hold files written by anyone: nothing here follows
// a symbolic link found in it, and a name read from its files is only ever
// taken as a bare file name inside it.

#include "catalog/CDInfoManager.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace library {

inline constexpr const char *ExportDataFileName = "JukecrateRAData.ini";
inline constexpr const char *ExportPlaylistFileName = "JukecrateRAFiles.ini";

// The playlist of an export already in the folder: section "1" of its
// playlist file (name default "No information available", count default
// 0). Nothing when the folder has no playlist file. Throws
// platform::FileIoError when the file exists but cannot be read.
struct ExistingExport {
    std::string name;
    int64_t count = 0;
};
std::optional<ExistingExport> ReadExistingExport(const std::string &folder);

// The title files an export in the folder holds: the bare names its data
// file gives (trimmed), in file order. A name with a folder part, "." or
// ".." is left out. A data file that cannot be read names nothing.
std::vector<std::string> ExportedTitleFiles(const std::string &folder);

// Replace, once the new export is whole: deletes the old export's title
// files (ExportedTitleFiles, read before the new export began) but those
// whose name, in any case, is in `spare` (what the new export wrote: on a
// file system that ignores case, "T1.RA" is its "t1.ra"). Only regular
// files directly in the folder go; a link or a folder is left alone.
void DeleteExportedFiles(const std::string &folder, const std::vector<std::string> &titleFiles,
                         const std::vector<std::string> &spare);

// Writes the playlist file: section "1" with PlayListName, Count and the
// ids under "0".."Count-1"; with `merge` the ids follow the entries already
// there and Count adds up (in 64 bits). Without `merge` the old file goes
// first. A link in place of the file is removed, never written through.
// The file is always replaced by a new one, never changed in place, so a
// copy ExportUndo keeps of the old one by a hard link stays as it was.
void WriteExportPlaylist(const std::string &folder, const std::string &name, bool merge, const TStringList &ids);

// Removes a symbolic link standing where the export writes `name` in the
// folder, so what follows writes a file of its own there.
void DetachLink(const std::string &folder, const std::string &name);

// Writes the export's data file (`bytes`, as
// TRAInfoManager::ExportTitlesToFolder gives them) as a new file in place
// of what stands there, a link too, never through it.
void WriteExportData(const std::string &folder, const std::string &bytes,
                     platform::AtomicFileWriter::Flush flush = platform::AtomicFileWriter::Flush::ToDisk);

// True for a bare name, in any case, that belongs to the player rather than
// to its titles: its program and help files, the playback engine and its
// codec files and other libraries (".exe", ".dll", shared objects), and
// the INI files it keeps (".ini").
bool IsPlayerOwnFile(std::string_view name);

// The player files of the player source folder, in the order they are
// copied: Jukecrate.exe, its help files, the playback engine and its codec
// files, then whatever else the folder holds (the libraries the engine
// loads, help topics), by name. What a run of Jukecrate leaves there (its
// settings file, title and playlist files, titles) is no player file. A
// required file the folder lacks is listed under its name all the same,
// for the caller to report.
std::vector<std::filesystem::path> PlayerFiles(const std::filesystem::path &sourceFolder);

// Copies one player file, or a folder of them, under its own name into the
// export folder, replacing what is there, keeping its permission bits (an
// executable stays one). Steps `progress` (file name, one file step).
// Returns false, copying nothing, when the source does not exist. Copying
// a file onto itself leaves it alone. Throws platform::FileIoError when a
// copy fails. With Flush::Skip or Flush::Batch the copies are not flushed
// to disk one by one: the caller flushes the batch
// (platform::syncFileSystemOf).
bool CopyPlayerFile(const std::string &folder, const std::string &source, TCopyProgress *progress,
                    platform::AtomicFileWriter::Flush flush = platform::AtomicFileWriter::Flush::ToDisk);

// Removes what an export that was killed left in the folder: the regular
// files directly in it that bear the temporary naming of the file layer
// (platform::temporaryNameBeside) and are leftovers by the rule of
// platform::removeOwnLeftover (their process gone, unchanged for a while,
// locked by nobody), and what such an export kept of a file (ExportUndo)
// where it is a second link to the file its name still gives. Nothing else
// is touched.
void RemoveExportLeftovers(const std::string &folder);

// What an export changes in its folder, so an export that fails can give
// the folder back as it was. Each name is noted right before the export
// writes or removes it: what stood there then (a file or a link) is kept
// under a name of the program's own with the ending ".kept", which no
// leftover clean-up takes (platform/base/OwnNames.h), until the export
// ends, by a hard link where the file system has them, else by a copy (a
// link as a link), so the name itself keeps its file until the export
// replaces it whole and a killed export leaves every name with a whole
// file. A folder that stood there is left as the export makes it. Commit()
// drops what was kept; RollBack(), or the destructor without Commit(),
// removes what the export made and puts back what was kept (after Commit()
// it does nothing). The export must replace a noted file
// by a new one, never write into it in place. UI thread.
class ExportUndo {
public:
    explicit ExportUndo(std::string folder);
    ~ExportUndo();
    ExportUndo(const ExportUndo &) = delete;
    ExportUndo &operator=(const ExportUndo &) = delete;

    // A bare name the export is about to write; other names, and names
    // noted before, are ignored. Throws platform::FileIoError naming the
    // file when what stands there cannot be kept (no room for the copy):
    // the export must not go on to write it.
    void Note(const std::string &name);
    // Notes the name, then removes what stands there when it is a file or a
    // link.
    void Remove(const std::string &name);
    // The names noted so far, in the order noted.
    std::vector<std::string> Noted() const;
    void Commit();
    void RollBack();

private:
    struct Entry {
        std::string name;
        std::string kept; // the temporary name of what stood there, when it could be kept
        bool existed = false;
    };
    std::string m_folder;
    std::vector<Entry> m_entries;
    std::set<std::string> m_noted;
    bool m_done = false;
};

} // namespace library
