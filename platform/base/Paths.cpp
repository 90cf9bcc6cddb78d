#include "platform/base/Paths.h"

#include "platform/base/Environment.h"
#include "platform/base/SameFile.h"
#include "platform/base/Text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

fs::path programFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path moduleFolder(const void *anchor)
{
    Dl_info info{};
    if (dladdr(anchor, &info) && info.dli_fname) {
        std::error_code ec;
        fs::path path = fs::canonical(info.dli_fname, ec);
        if (!ec)
            return path.parent_path();
    }
    return programFolder();
}

std::optional<fs::path> homeFolder()
{
    if (std::optional<std::string> home = env::homeFolder())
        return fs::path(*home);
    // Never a shared folder such as /tmp in its place: another user could
    // have made the folders we would look for there.
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir)
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

static fs::path dataHome()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return xdg;
    const std::optional<fs::path> home = homeFolder();
    return home ? *home / ".local/share" : fs::path();
}

fs::path windowsFolder()
{
    if (const char *dir = std::getenv("TUNEMILL_WINDIR"); dir && *dir)
        return dir;
    const fs::path data = dataHome();
    return data.empty() ? data : data / "tunemill/windows";
}

fs::path systemFolder()
{
    if (const char *dir = std::getenv("TUNEMILL_SYSDIR"); dir && *dir)
        return dir;
    const fs::path windows = windowsFolder();
    return windows.empty() ? windows : windows / "system";
}

namespace {

// Symbolic links followed on the way down to a private folder, as the
// system's own limit on one path name.
constexpr int kMaxLinksFollowed = 40;

PrivateFolder refuse(std::string *error, PrivateFolder verdict, std::string text)
{
    if (error)
        *error = std::move(text);
    return verdict;
}

PrivateFolder cannotExamine(std::string *error, const fs::path &folder)
{
    return refuse(error, PrivateFolder::Failed, "cannot examine " + folder.string() + ": " + std::strerror(errno));
}

// Whether an account other than this process's user is in the group, as a
// listed member or by its primary group.
bool groupHasOthers(gid_t gid)
{
    // The account database's enumeration is not thread-safe.
    static std::mutex enumeration;
    const std::lock_guard lock(enumeration);
    const uid_t self = ::geteuid();
    if (const group *entry = ::getgrgid(gid); entry && entry->gr_mem) {
        for (char **member = entry->gr_mem; *member; ++member) {
            const passwd *account = ::getpwnam(*member);
            if (!account || account->pw_uid != self)
                return true;
        }
    }
    bool others = false;
    ::setpwent();
    while (const passwd *account = ::getpwent())
        if (account->pw_gid == gid && account->pw_uid != self) {
            others = true;
            break;
        }
    ::endpwent();
    return others;
}

bool groupIsOthers(gid_t gid)
{
    return gid != ::getegid() || groupHasOthers(gid);
}

// The access ACL as the system keeps it in the folder's extended attribute:
// a 4-byte version, then 8 bytes per entry (tag, permissions, id), all
// little-endian. Read without an ACL library.
constexpr const char *kAccessAclAttribute = "system.posix_acl_access";
constexpr uint32_t kAclVersion = 2;
constexpr size_t kAclHeaderBytes = 4, kAclEntryBytes = 8;
// Far more entries than any file system keeps on one file.
constexpr size_t kMaxAclBytes = 64 * 1024;
enum AclTag : uint16_t {
    AclUserObj = 0x01,
    AclUser = 0x02,
    AclGroupObj = 0x04,
    AclGroup = 0x08,
    AclMask = 0x10,
    AclOther = 0x20,
};
constexpr uint16_t kAclWrite = 0x02;

enum class Writers { OursAlone, Others, Unknown };

uint32_t littleEndian(const unsigned char *bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// Who besides this user may write a folder. Without an ACL its mode bits
// say so. With one, the group bits show the ACL's mask, and each entry
// tells: a named user other than this one, a named group, or the owning
// group when it is not ours alone, that may write (as far as the mask
// lets it) counts as others. Unknown, with `why`, when the ACL cannot be
// read or has a form of its own.
Writers writersOf(const fs::path &folder, const struct stat &st, std::string *why)
{
    if (st.st_mode & S_IWOTH)
        return Writers::Others;
    std::vector<unsigned char> acl(kMaxAclBytes);
    const ssize_t size = ::lgetxattr(folder.c_str(), kAccessAclAttribute, acl.data(), acl.size());
    if (size < 0) {
        // No ACL, or a file system that keeps none.
        if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) {
            const bool groupWrites = (st.st_mode & S_IWGRP) && groupIsOthers(st.st_gid);
            return groupWrites ? Writers::Others : Writers::OursAlone;
        }
        *why = errno == ERANGE ? "its access list is longer than " + std::to_string(kMaxAclBytes) + " bytes"
                               : std::string("cannot read its access list: ") + std::strerror(errno);
        return Writers::Unknown;
    }
    if (size_t(size) < kAclHeaderBytes || (size_t(size) - kAclHeaderBytes) % kAclEntryBytes != 0
        || littleEndian(acl.data(), 4) != kAclVersion) {
        *why = "its access list has a form this program does not know";
        return Writers::Unknown;
    }
    struct Entry { uint16_t tag, perm; uint32_t id; };
    std::vector<Entry> entries;
    uint16_t mask = 0x07;
    for (size_t at = kAclHeaderBytes; at < size_t(size); at += kAclEntryBytes) {
        const Entry e{uint16_t(littleEndian(&acl[at], 2)), uint16_t(littleEndian(&acl[at + 2], 2)),
                      littleEndian(&acl[at + 4], 4)};
        if (e.tag == AclMask)
            mask = e.perm;
        entries.push_back(e);
    }
    for (const Entry &e : entries) {
        const bool writes = e.perm & kAclWrite;
        const bool masked = writes && (mask & kAclWrite);
        switch (e.tag) {
        case AclUser:
            // Root may write anything anyway, as for the folders above.
            if (masked && e.id != ::geteuid() && e.id != 0)
                return Writers::Others;
            break;
        case AclGroupObj:
            if (masked && groupIsOthers(st.st_gid))
                return Writers::Others;
            break;
        case AclGroup:
            if (masked && groupIsOthers(gid_t(e.id)))
                return Writers::Others;
            break;
        case AclOther:
            if (writes)
                return Writers::Others;
            break;
        default:
            break;
        }
    }
    return Writers::OursAlone;
}

// A folder on the way down (never a link: the walk follows those itself):
// only root and this user may own it; only its owner may write it, unless
// the sticky bit keeps others off what is not theirs. The folder itself
// must be this user's and writable by nobody else at all.
PrivateFolder judge(const fs::path &folder, const struct stat &st, bool itself, std::string *error)
{
    const auto foreign = [&](const char *what) {
        return refuse(error, PrivateFolder::Foreign, folder.string() + what);
    };
    if (!S_ISDIR(st.st_mode))
        return refuse(error, PrivateFolder::Failed, folder.string() + " is not a folder");
    if (st.st_uid != ::geteuid() && (itself || st.st_uid != 0))
        return foreign(" belongs to another user");
    // The sticky bit keeps others off what is not theirs below it.
    if (!itself && (st.st_mode & S_ISVTX))
        return PrivateFolder::Ok;
    std::string why;
    switch (writersOf(folder, st, &why)) {
    case Writers::Others:
        return foreign(" can be written by other users");
    case Writers::Unknown:
        return refuse(error, PrivateFolder::Failed, "cannot examine " + folder.string() + ": " + why);
    case Writers::OursAlone:
        break;
    }
    return PrivateFolder::Ok;
}

PrivateFolder checkPrivateFolder(const fs::path &folder, bool create, std::string *error)
{
    if (folder.empty())
        return refuse(error, PrivateFolder::Failed, "no home folder is known");
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec).lexically_normal();
    std::deque<fs::path> pending;
    for (const fs::path &part : absolute.relative_path())
        if (!part.empty())
            pending.push_back(part);
    // From the root down: each folder is judged before anything is made
    // inside it, and a link's own way is walked (and judged) in its place,
    // so every folder that leads to the private one is seen.
    fs::path at = absolute.root_path();
    int links = 0;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        const fs::path next = at / part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return cannotExamine(error, next);
            if (!create)
                return PrivateFolder::Ok;
            if (::mkdir(next.c_str(), 0700) != 0 && errno != EEXIST)
                return refuse(error, PrivateFolder::Failed,
                              "cannot create " + next.string() + ": " + std::strerror(errno));
            if (::lstat(next.c_str(), &st) != 0)
                return cannotExamine(error, next);
        }
        if (S_ISLNK(st.st_mode)) {
            // Whoever owns the link can point it elsewhere.
            if (st.st_uid != ::geteuid() && st.st_uid != 0)
                return refuse(error, PrivateFolder::Foreign, next.string() + " belongs to another user");
            const fs::path target = fs::read_symlink(next, ec);
            if (ec || ++links > kMaxLinksFollowed) {
                errno = ec ? ec.value() : ELOOP;
                return cannotExamine(error, next);
            }
            if (target.is_absolute())
                at = target.root_path();
            std::vector<fs::path> way;
            for (const fs::path &piece : target.relative_path())
                if (!piece.empty())
                    way.push_back(piece);
            pending.insert(pending.begin(), way.begin(), way.end());
            continue;
        }
        if (const PrivateFolder verdict = judge(next, st, pending.empty(), error); verdict != PrivateFolder::Ok)
            return verdict;
        at = next;
    }
    return PrivateFolder::Ok;
}

} // namespace

PrivateFolder makePrivateFolder(const fs::path &folder, std::string *error)
{
    return checkPrivateFolder(folder, true, error);
}

PrivateFolder privateFolderAllowed(const fs::path &folder, std::string *error)
{
    return checkPrivateFolder(folder, false, error);
}

std::optional<fs::path> findFileNoCase(const fs::path &folder, const std::string &name)
{
    std::error_code ec;
    if (fs::exists(folder / name, ec))
        return folder / name;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        if (equalsNoCase(entry.path().filename().string(), name))
            return entry.path();
    }
    return std::nullopt;
}

int openRegularFile(const fs::path &path, int flags, unsigned mode)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool copyIntoNewFile(int from, const fs::path &to, unsigned mode)
{
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0)
        return false;
    struct stat made {};
    const bool known = ::fstat(out, &made) == 0;
    bool ok = known;
    constexpr size_t BufferSize = size_t(1) << 20;
    const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    for (off_t offset = 0; ok;) {
        const ssize_t got = ::pread(from, buffer.get(), BufferSize, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = ::write(out, buffer.get() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put == 0)
                errno = ENOSPC;
            ok = put > 0;
            done += std::max<ssize_t>(put, 0);
        }
        offset += got;
    }
    int error = errno;
    // A network share may report a failed write only at the close.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (known && nameGivesFile(to, made))
            ::unlink(to.c_str());
        errno = error;
    }
    return ok;
}

} // namespace platform
