#pragma once

// The catalogue store: titles (TRAInfoManager), playlists (TRAListManager)
// and disc titles in the CD player's database (TCDInfoManager). Shared by
// Tunemill and Jukecrate.
//
// Every operation opens its INI file anew (platform::IniFile loads it whole),
// works in memory and flushes, which rewrites the file only when something
// changed, also when the operation fails after a change. Nothing is cached
// between operations, so two objects on one file see each other's changes.
// All operations run on the UI thread. A file that cannot be read or written
// throws platform::FileIoError (its text names the path) unless an operation
// says otherwise. Ids are decimal texts; lists belong to the caller.

#include "catalog/CopyProgress.h"
#include "platform/ini/FileIo.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

namespace platform {
class IniFile;
}

// A text that should be a decimal number and is not (a section name that is
// no id).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A list index outside the list (an export record with fewer than six lines).
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An operation refused by a store ("Incorrect number of titles").
class ECatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The title database: one section per title, named by its id, with the keys
// Author, Title, Length, StreamMode, Copyright, FileName, FileSize, Seconds in
// this order. FileName is a full path in Tunemill's catalogue and a bare name
// in a Jukecrate folder; texts are cut at 255 characters, FileName never.
class TRAInfoManager {
public:
    const std::string &IniFileName() const { return m_iniFileName; }
    // Stores the path as given; no folder is added.
    void SetIniFileName(const std::string &path) { m_iniFileName = path; }
    // Confines the titles' files to one folder (a Jukecrate folder): a
    // title's file is then only its FileName as a bare name in that folder,
    // a file reached through no symbolic link that leads out of it. Any other
    // FileName (a folder part, "..", an absolute path) names no file:
    // DeleteTitle, CopyTitlesToFolder and PurgeMissingFiles treat it as
    // missing and touch nothing outside. Empty (the default): no confinement.
    void SetTitleFolder(const std::string &folder) { m_titleFolder = folder; }
    const std::string &TitleFolder() const { return m_titleFolder; }
    // Names in the title folder that are never titles (the program's own
    // files beside them), told by `isReserved` from the bare name: confined,
    // a title naming one names no file, like a name outside the folder.
    void SetReservedFileNames(std::function<bool(std::string_view bareName)> isReserved)
    {
        m_isReserved = std::move(isReserved);
    }
    // The file a stored FileName names: unconfined, a name without folder
    // part lies in the program's folder; confined, the rule above, and ""
    // when it names no file there.
    std::string TitleFilePath(const std::string &fileName) const;

    // Appends a title and returns its id: the last section's id + 1, or, when
    // that id is taken or not positive, the highest id + 1. Throws
    // EConvertError, writing nothing, when the last section name is no number.
    std::string AddTitle(const std::string &author, const std::string &title,
                         const std::string &length, const std::string &streamMode,
                         const std::string &copyright, const std::string &fileName,
                         int32_t fileSize, int32_t seconds);
    // Rewrites Author, Title and Copyright in place. For an id not in the file
    // this appends a section holding only these three. Always true.
    bool EditTitle(const std::string &id, const std::string &author, const std::string &title,
                   const std::string &copyright);
    // Deletes the title's file (a name without folder part lies in the
    // program's folder; failures are ignored), then its section. The caller
    // removes the title from the playlists first.
    void DeleteTitle(const std::string &id);
    // GetTitleInfo for each id in list order from one reading of the file:
    // visit(index in ids, author, title, length, streamMode, copyright,
    // fileName, fileSize, seconds), with the same defaults.
    using TitleInfoVisitor = std::function<void(size_t index, std::string_view author, std::string_view title,
                                                std::string_view length, std::string_view streamMode,
                                                std::string_view copyright, std::string_view fileName,
                                                int32_t fileSize, int32_t seconds)>;
    void GetTitleInfos(const TStringList &ids, const TitleInfoVisitor &visit) const;
    // One record; "No data" and 0 for whatever is missing.
    void GetTitleInfo(const std::string &id, std::string &author, std::string &title,
                      std::string &length, std::string &streamMode, std::string &copyright,
                      std::string &fileName, int32_t &fileSize, int32_t &seconds) const;
    // Clears the nine lists and fills them with every title in file order;
    // the two numbers as decimal texts.
    void LoadAllTitles(TStringList &ids, TStringList &authors, TStringList &titles,
                       TStringList &lengths, TStringList &streamModes, TStringList &copyrights,
                       TStringList &fileNames, TStringList &fileSizes, TStringList &seconds) const;
    void ListTitleIds(TStringList &ids) const;
    // Whether some title's FileName names the file `path` (a name without
    // folder part lies in the program's folder, or in the title folder when
    // confined), whether or not that file still exists. A new title's file
    // never takes such a name: deleting either title would take the other's.
    bool NamesFile(const std::string &path) const;
    // Sums of Seconds / FileSize of the listed titles (a missing id counts 0,
    // an id listed twice counts twice); 0 for an empty list without reading.
    int64_t TotalSeconds(const TStringList &ids) const;
    int64_t TotalFileSize(const TStringList &ids) const;
    // The sizes of the listed titles' files as they are now (TitleFilePath;
    // a missing file counts 0, an id listed twice twice): what copying them
    // needs, whatever FileSize says.
    int64_t TotalFileBytes(const TStringList &ids) const;
    // Erases every title whose file is neither folder/FileName nor FileName as
    // stored (relative to the current folder). Tunemill passes "", Jukecrate
    // its own folder. Confined, it erases every title without a file in the
    // title folder (TitleFilePath), whatever `folder` says. `stop`, when
    // given, is asked between titles: once it says so, the purge ends and
    // erases nothing (a program that is being ended does it next time).
    void PurgeMissingFiles(const std::string &folder, const std::function<bool()> &stop = {});
    // Points FileName into `folder` for every title whose stored file is gone
    // but whose bare file name is a file in `folder`: a program folder that
    // was moved, copied or restored elsewhere keeps its titles. Titles found
    // neither way are left as they are, for PurgeMissingFiles. Rewrites the
    // file only when a name changed.
    void RelocateMissingFiles(const std::string &folder);
    // Save to disk: copies the files of the listed titles that exist into the
    // folder, one overall step each; stops when cancelled. Writes no INI file.
    // Returns, in list order, the files of the titles passed over before the
    // copy ended because they are missing or no regular file (the path, or
    // the stored FileName when it names no file).
    [[nodiscard]] std::vector<std::string> CopyTitlesToFolder(const std::string &destination, const TStringList &ids,
                                                              TCopyProgress *progress) const;
    // Opens the file the export would copy for each listed title, reading
    // nothing, so an export can stop before it writes anything: throws
    // platform::FileIoError naming the first that cannot be opened or is no
    // regular file (a pipe, a device), EListError as the export does.
    // Returns the bare names the copies would take in the folder, in list
    // order.
    [[nodiscard]] TStringList CheckExportSources(const TStringList &ids) const;
    // Export: copies the titles' files into the folder and writes their
    // records, FileName as a bare name, to JukecrateRAData.ini there (behind
    // the existing records when `append`). One record per title: an id the
    // list repeats, or one the data file already holds, keeps the record and
    // file it has and copies nothing. A cancelled export writes no data
    // file. Throws EListError for a record with fewer than six lines.
    // `flush` as for CopyTitleFile, for the copies and the data file.
    void ExportToPlayerFolder(const std::string &folder, const TStringList &ids, TCopyProgress *progress,
                              bool append,
                              platform::AtomicFileWriter::Flush flush = platform::AtomicFileWriter::Flush::ToDisk) const;
    // The export's copies without its data file: copies the titles' files
    // as ExportToPlayerFolder does, calling `beforeCopy` with each copy's
    // bare name in the folder before the copy starts, and returns what the
    // data file is to hold. Nothing for an empty list or a cancelled
    // export: no data file is to be written then.
    [[nodiscard]] std::optional<std::string> ExportTitlesToFolder(
        const std::string &folder, const TStringList &ids, TCopyProgress *progress, bool append,
        platform::AtomicFileWriter::Flush flush = platform::AtomicFileWriter::Flush::ToDisk,
        const std::function<void(const std::string &bareName)> &beforeCopy = {}) const;

private:
    std::string ConfinedFile(const std::filesystem::path &base, const std::string &fileName) const;

    std::string m_iniFileName;
    std::string m_titleFolder;
    std::function<bool(std::string_view)> m_isReserved;
};

// The playlist database: one section per playlist, named by its id, with
// PlayListName, Count, Seconds and the entries "0".."Count-1" (title ids).
// A rewrite moves the playlist to the end of the file.
class TRAListManager {
public:
    // Receives the texts that the class library's plain message box showed
    // when a guarded step of SetPlayListTitles failed; the operation goes on
    // after it returns. Without a handler they go to standard error.
    using MessageHandler = std::function<void(const std::string &)>;

    const std::string &IniFileName() const { return m_iniFileName; }
    void SetIniFileName(const std::string &path) { m_iniFileName = path; }
    // Links the title store of the same catalogue (not owned); needed by
    // SetPlayListTitles and PurgeAllPlayLists.
    void SetInfoManager(TRAInfoManager *titles) { m_titles = titles; }
    void SetMessageHandler(MessageHandler handler) { m_showMessage = std::move(handler); }

    // Creates an empty playlist; its id is the highest id + 1. Throws
    // EConvertError, writing nothing, when a section name is no number.
    std::string AddPlayList(const std::string &name);
    // Writes PlayListName in place (creates a section for an unknown id).
    void RenamePlayList(const std::string &id, const std::string &name);
    void DeletePlayList(const std::string &id);
    void LoadAllPlayLists(TStringList &ids, TStringList &names, TStringList &counts,
                          TStringList &seconds) const;
    void ListPlayListIds(TStringList &ids) const;
    // The entries in order; a missing entry key gives "".
    void GetPlayListTitles(const std::string &id, TStringList &titleIds) const;
    // Count, -1 for a playlist that does not exist.
    int32_t GetPlayListCount(const std::string &id) const;
    // Name and Seconds; returns Count, -1 for a playlist that does not exist.
    int32_t GetPlayListInfo(const std::string &id, std::string &name, int32_t &seconds) const;
    // Rewrites the whole playlist from the list, with Count and Seconds.
    void SetPlayListTitles(const std::string &id, const TStringList &titleIds);
    void RemoveTitleFromPlayList(const std::string &playListId, const std::string &titleId);
    void RemoveTitleEverywhere(const std::string &titleId);
    // Removes the entry at the 0-based index (nothing when out of range) and
    // rewrites the playlist in both cases.
    void DeletePlayListTitle(const std::string &playListId, int index);
    // Drops the entries not in `validIds`; rewrites only when one was dropped.
    void KeepOnlyTitles(const std::string &playListId, const TStringList &validIds);
    // KeepOnlyTitles for every playlist with the ids of the linked title store;
    // nothing when the title store is empty. Reads and writes each file once.
    // `stop`, when given, is asked between playlists: once it says so, the
    // purge ends, keeping the playlists it has rewritten.
    void PurgeAllPlayLists(const std::function<bool()> &stop = {});
    // Whether an entry of any playlist names the title (ids without regard
    // to case).
    bool NamesTitle(const std::string &titleId) const;

private:
    void showMessage(const std::string &text) const;
    // SetPlayListTitles' rewrite in an open file; without a total the stored
    // Seconds stays.
    void writePlayList(platform::IniFile &ini, const std::string &id, const TStringList &titleIds,
                       std::optional<int64_t> totalSeconds) const;
    // Removes the entries `drop` picks from every playlist in one pass over
    // the file, rewriting the playlists that lose one, or all of them.
    void dropEntries(const std::function<bool(std::string_view entry)> &drop, bool rewriteAll,
                     const std::function<bool()> &stop = {});

    std::string m_iniFileName;
    TRAInfoManager *m_titles = nullptr;
    MessageHandler m_showMessage;
};

// The disc database in the CD player's own layout (cdplayer.ini in the
// Windows folder): one section per disc, named by its hexadecimal id, with
// EntryType, artist, title, numtracks, the track titles "0".., order, numplay.
class TCDInfoManager {
public:
    TCDInfoManager();

    const std::string &IniFileName() const { return m_iniFileName; }
    // Stores the file name and sets FullPath in the Windows folder, which is
    // asked only here. The folder is created at the first write, mode 0700.
    // A Windows folder that another user owns or can write (or could swap)
    // is refused: the store then reads as empty and writes nothing, and
    // FolderRefusal says why. A link in place of the file is never written
    // through: it gives way to a file of the store's own.
    void SetIniFileName(const std::string &fileName);
    const std::string &FullPath() const { return m_fullPath; }
    // Why the Windows folder is refused, e.g. "/tmp/x belongs to another
    // user"; empty while it is fine. A refusal found only at a write also
    // throws ECatalogError with the reason, once.
    const std::string &FolderRefusal() const { return m_refusal; }
    const std::string &CurrentDisc() const { return m_currentDisc; }
    int NumTracks() const { return m_numTracks; }
    const TStringList &TrackTitles() const { return m_trackTitles; }

    // Makes the disc current, creates its entry when it is not known, loads
    // its track titles.
    void SelectDisc(const std::string &disc, int numTracks);
    bool IsKnownDisc(const std::string &disc) const;
    // EntryType=1, and unless numtracks already equals the count, placeholder
    // artist, title and track titles, order and numplay.
    void CreateDiscEntry(const std::string &disc, int numTracks);
    // Refills TrackTitles from the current disc ("No title information" for a
    // missing track) and returns it.
    const TStringList &LoadTrackTitles();
    std::string GetArtist() const;
    std::string GetTitle() const;
    void SetArtist(const std::string &artist);
    void SetTitle(const std::string &title);
    // Writes the titles of the current disc; throws ECatalogError
    // "Incorrect number of titles", writing nothing, unless there is one per
    // track.
    void SetTrackTitles(const TStringList &titles);

private:
    // Makes the folder for a write; false (throwing the first time) when it
    // is refused.
    bool prepareWrite();

    std::string m_iniFileName;
    std::string m_fullPath;
    std::string m_refusal;
    std::string m_currentDisc = "-1";
    int m_numTracks = 0;
    TStringList m_trackTitles;
};

// Copies one file into the folder in chunks of 100000 bytes, stepping the
// per-file bar after each and stopping when cancelled. The copy goes to a
// temporary file that replaces the destination only when complete; a
// cancelled or failed copy leaves the destination as it was. Copying a file
// onto itself leaves it alone. Throws platform::FileIoError when the source
// cannot be read or the destination written. Returns "FileName=" followed by
// the bare file name. With Flush::Skip or Flush::Batch the copy is not
// flushed to disk on its own: the caller flushes the whole batch
// (platform::syncFileSystemOf).
std::string CopyTitleFile(const std::string &source, const std::string &destinationFolder,
                          TCopyProgress *progress,
                          platform::AtomicFileWriter::Flush flush = platform::AtomicFileWriter::Flush::ToDisk);

// The path with its first "//" collapsed to "/"; unchanged when it has none.
std::string CollapseDoubleBackslash(const std::string &path);
