/*
 * Lists a folder one entry per call on top of opendir and readdir, and offers small helpers for
 * paths separated by '/'. DirFindFirst opens the folder and leaves the search in the record's
 * FindHandle, DirFindNext continues from that handle, and DirFindClose lets it go. The search
 * functions return 0 or an errno value, and ENOENT also marks the end of the listing.
 */
#include "dialogs/DirSearch.h"

#include <cerrno>
#include <string_view>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open search; the folder travels with it, for the entries' attributes.
struct Search {
    DIR *dir = nullptr;
    QByteArray folder;
    ~Search()
    {
        if (dir)
            ::closedir(dir);
    }
};

int fillEntry(DIR *dir, const QByteArray &folder, TDirRec &rec)
{
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be cleared first.
    errno = 0;
    const dirent *entry = ::readdir(dir);
    if (!entry)
        return errno ? errno : ENOENT;
    rec.Name = QString::fromLocal8Bit(entry->d_name);
    rec.Attr = 0;
    rec.FindData = {};
    const QByteArray full = folder + entry->d_name;
    // lstat covers a link whose target is gone. If both calls fail, the entry is still returned,
    // with size and time left at zero.
    struct stat st {};
    // stat follows a link, so a link to a folder lists as a folder.
    if (::stat(full.constData(), &st) == 0 || ::lstat(full.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            rec.Attr |= faDirectory;
        // Read-only means that nobody has a write bit, not that the current user may not write.
        if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
            rec.Attr |= faReadOnly;
        rec.FindData.size = qint64(st.st_size);
        rec.FindData.modified = qint64(st.st_mtim.tv_sec);
    }
    if (entry->d_name[0] == '.' && std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
        rec.Attr |= faHidden;
    return 0;
}

} // namespace

int DirFindFirst(const QString &folder, TDirRec &rec)
{
    QString path = folder;
    AddBackslash(path);
    const QByteArray native = path.toLocal8Bit();
    DIR *dir = native.isEmpty() ? nullptr : ::opendir(native.constData());
    if (!dir) {
        // Dropping an earlier search here makes a following DirFindNext return EBADF.
        rec.FindHandle.reset();
        return native.isEmpty() ? ENOENT : (errno ? errno : ENOENT);
    }
    auto search = std::make_shared<Search>();
    search->dir = dir;
    search->folder = native;
    // The shared pointer destroys a Search when its last holder lets go, which closes the
    // directory.
    rec.FindHandle = search;
    return fillEntry(search->dir, search->folder, rec);
}

int DirFindNext(TDirRec &rec)
{
    if (!rec.FindHandle)
        return EBADF;
    auto *search = static_cast<Search *>(rec.FindHandle.get());
    return fillEntry(search->dir, search->folder, rec);
}

void DirFindClose(TDirRec &rec)
{
    rec.FindHandle.reset();
}

bool PathExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0;
}

// An empty path stays empty, so DirFindFirst rejects it instead of listing the root.
void AddBackslash(QString &path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
}

// The root "/" keeps its slash.
QString RemoveBackslash(const QString &path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1);
    return path;
}

int PathDepth(const QString &path)
{
    return int(path.count(QLatin1Char('/')));
}

// Cuts just behind the n-th slash: "/a/b/c" with n = 2 gives "/a/". With fewer slashes, or n below
// 1, the whole path comes back.
QString PathToLevel(const QString &path, int n)
{
    int seen = 0;
    for (qsizetype i = 0; i < path.size(); ++i)
        if (path.at(i) == QLatin1Char('/') && ++seen == n)
            return path.left(i + 1);
    return path;
}
