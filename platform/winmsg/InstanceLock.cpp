#include "platform/winmsg/InstanceLock.h"

#include "platform/winmsg/Desktop.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace winmsg {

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
    // Close-on-exec: a child that kept the descriptor would keep the lock
    // after this process has gone.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("cannot open " + path + ": " + std::strerror(errno));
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
    lock.reset(new InstanceLock(fd));
    return Outcome::Taken;
}

InstanceLock::~InstanceLock()
{
    ::close(m_fd);
}

} // namespace winmsg
