#include "platform/winmsg/InstanceLock.h"

#include "platform/winmsg/Desktop.h"

#include "platform/base/Paths.h"
#include "platform/base/SameFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winmsg {

namespace {

// Rounds of "open, lock, check that the name still holds the locked file"
// before giving up: each lost round means another start replaced the file
// at that very moment.
constexpr int kMaxLockRounds = 16;

bool isOurLockFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

enum class Replaced { Done, Busy, Failed };

// Puts a fresh empty file of ours in place of whatever else holds the lock
// file's name (a link, a folder, a pipe, a file of someone else's), never
// following it. Only one start does so at a time, and only while the name
// still holds no lock file, so a lock file another start has just put
// there and locked stays. The folder's lock is only tried: whoever holds it
// (another start for a moment, or any program for good) makes this Busy,
// and the caller's patience decides how long to try again.
Replaced replaceStrayLockFile(const std::filesystem::path &folder, const std::string &path, std::string *why)
{
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        *why = "cannot open " + folder.string() + ": " + std::strerror(errno);
        return Replaced::Failed;
    }
    int rc;
    while ((rc = ::flock(folderFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // A folder that takes no lock at all (a share without flock) is used
    // without one, as before.
    if (rc != 0 && errno == EWOULDBLOCK) {
        *why = folder.string() + " is locked by another program";
        ::close(folderFd);
        return Replaced::Busy;
    }
    Replaced done = Replaced::Done;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !isOurLockFile(st)) {
        const std::string fresh = path + ".new-" + std::to_string(::getpid());
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
            *why = "cannot replace " + path + ", which is not a plain file: " + std::strerror(errno);
            ::unlink(fresh.c_str());
            done = Replaced::Failed;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ::close(folderFd);
    return done;
}

} // namespace

InstanceLock::Outcome InstanceLock::tryTake(std::string_view className, std::unique_ptr<InstanceLock> &lock,
                                            std::string *error)
{
    lock.reset();
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return Outcome::Failed;
    };
    std::string why;
    const auto folder = desktop::folder(&why);
    if (!folder)
        return fail(why);
    // Not the file createExclusive locks for a moment: that one must stay
    // free while the instance runs.
    const std::string name = "." + desktop::classKey(className) + ".instance";
    const std::string path = (*folder / name).string();
    for (int round = 0; round < kMaxLockRounds; ++round) {
        // Close-on-exec: a child that kept the descriptor would keep the
        // lock after this process has gone. Never through a link, and a
        // pipe cannot hold the open up.
        const int fd = platform::openRegularFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        // ELOOP: a link; EISDIR: a folder; EINVAL: a pipe, a device.
        if (fd < 0 && errno != ELOOP && errno != EISDIR && errno != EINVAL)
            return fail("cannot open " + path + ": " + std::strerror(errno));
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0 || !isOurLockFile(st)) {
            if (fd >= 0)
                ::close(fd);
            switch (replaceStrayLockFile(*folder, path, &why)) {
            case Replaced::Done:
                continue;
            case Replaced::Busy:
                if (error)
                    *error = why;
                return Outcome::Busy;
            case Replaced::Failed:
                return fail(why);
            }
            continue;
        }
        int rc;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int lockError = errno;
            ::close(fd);
            if (lockError == EWOULDBLOCK)
                return Outcome::Held;
            return fail("cannot lock " + path + ": " + std::strerror(lockError));
        }
        // A start that replaced the file after this one opened it locks the
        // new one: only the file the name holds now counts.
        if (platform::nameGivesFile(path, st)) {
            lock.reset(new InstanceLock(fd));
            return Outcome::Taken;
        }
        ::close(fd);
    }
    return fail("cannot keep hold of " + path + ": it is replaced again and again");
}

InstanceLock::~InstanceLock()
{
    ::close(m_fd);
}

} // namespace winmsg
