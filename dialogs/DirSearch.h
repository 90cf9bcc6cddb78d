#pragma once

// Folder enumeration and path helpers of the folder tree. Paths are native
// paths with "/"; a folder path ends with one "/". Nothing here asks the
// user anything: a folder that cannot be read simply yields no entries.
// Any thread.

#include <QString>

#include <memory>

// File attributes, with the values the folder tree's events see.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faDirectory = 0x10,
    faArchive = 0x20,
};

// One result of a folder enumeration.
struct TDirRec {
    int Attr = 0;
    QString Name;
    std::shared_ptr<void> FindHandle; // the open search; released by DirFindClose
    struct Data {
        qint64 size = 0;
        qint64 modified = 0; // seconds since the epoch
    } FindData;
};

// Starts listing `folder` (a path, with or without the trailing "/") and
// delivers its first entry. Returns 0, or the system's error code (ENOENT
// when the folder has no more entries or does not exist). A name that is a
// symbolic link to a folder counts as a folder; a dangling one as a file.
int DirFindFirst(const QString &folder, TDirRec &rec);
// The next entry of the search DirFindFirst started; 0 or an error code.
int DirFindNext(TDirRec &rec);
void DirFindClose(TDirRec &rec);

// Whether the system knows the path (file or folder).
bool PathExists(const QString &path);
// Appends "/" to a non-empty path that lacks one.
void AddBackslash(QString &path);
// Removes one trailing "/" (but leaves the root "/" whole).
QString RemoveBackslash(const QString &path);
// The number of "/" in the path.
int PathDepth(const QString &path);
// The path up to and including its n-th "/"; the whole path when it has
// fewer.
QString PathToLevel(const QString &path, int n);
