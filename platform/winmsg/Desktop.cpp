/*
 * Finds the per-user folder of window sockets, builds and matches the file names in it, and
 * connects to the sockets with bounded reads and writes. A socket name is the escaped class key,
 * then '#' and the escaped window name if there is one, then an '@' tail; newSocketName writes
 * that form and socketOfWindow tests it, so the two must change together. connectTo goes through
 * SocketAddress for long paths, checks who is at the other end and sorts failures into Reach
 * values. The read and write helpers turn their timeout into one deadline, so retries do not
 * extend it.
 */
#include "platform/winmsg/Desktop.h"

#include "platform/base/Paths.h"
#include "platform/base/Text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace winmsg::desktop {

namespace {

std::string envValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool setError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

bool ensurePrivateFolder(const fs::path &dir, std::string *error)
{
    // Ours but open to others: tightened rather than refused.
    struct stat st {};
    // A folder of mode 0755 has bits in 077 and becomes 0700. lstat does not follow a link, so a
    // link in the folder's place is not chmodded here and goes on to the test below.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
        ::chmod(dir.c_str(), 0700) != 0)
        return setError(error, "cannot make " + dir.string() + " private: " + std::strerror(errno));
    // The same test as the Windows folder's: nobody else may have made it or
    // any folder above it, nor be able to swap them.
    return platform::makePrivateFolder(dir, error) == platform::PrivateFolder::Ok;
}

int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never negative, because poll takes a negative timeout as no limit at all.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

std::optional<fs::path> folder(std::string *error)
{
    fs::path dir;
    // A variable that is set but empty counts as unset, and the next choice is tried.
    if (std::string forced = envValue("TUNEMILL_DESKTOP"); !forced.empty())
        dir = forced;
    else if (std::string runtime = envValue("XDG_RUNTIME_DIR"); !runtime.empty())
        dir = fs::path(runtime) / "tunemill";
    else if (std::optional<fs::path> home = platform::homeFolder())
        // Not a shared folder such as /tmp, where another user could make
        // the folder first under the name we would look for.
        dir = *home / ".cache/tunemill/desktop";
    else {
        setError(error, "no folder for window sockets: neither XDG_RUNTIME_DIR nor a home folder is known");
        return std::nullopt;
    }
    if (!ensurePrivateFolder(dir, error))
        return std::nullopt;
    return dir;
}

std::string classKey(std::string_view className)
{
    static const char hex[] = "0123456789abcdef";
    std::string key;
    for (char c : platform::toLowerAscii(className)) {
        // Unsigned, so that a byte above 0x7f gives a shift result of 8 to 15 and stays inside the
        // hex table.
        auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_') {
            key.push_back(c);
        } else {
            // Two digits per byte: '-' is 0x2d, so "My-App" becomes "my%2dapp". '%' itself is
            // escaped too, which keeps different folded names from sharing a key.
            key.push_back('%');
            key.push_back(hex[u >> 4]);
            key.push_back(hex[u & 15]);
        }
    }
    return key;
}

std::string newSocketName(std::string_view className, std::string_view windowName)
{
    // One generator per thread, so it needs no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long ns = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL + now.tv_nsec;
    char tail[64];
    // The time is padded to 16 hex digits so that comparing tails as text compares times. The
    // process id and the random number keep names apart when two windows get the same time.
    std::snprintf(tail, sizeof tail, "@%016llx-%d-%08x", ns, static_cast<int>(::getpid()),
                  static_cast<unsigned>(random() & 0xFFFFFFFFu));
    // '#' and '@' never occur in a key: they are escaped there.
    return classKey(className) + (windowName.empty() ? std::string() : "#" + classKey(windowName)) + tail;
}

bool socketOfWindow(std::string_view socketName, std::string_view className, std::string_view windowName)
{
    const std::string key = classKey(className);
    if (!socketName.starts_with(key))
        return false;
    // What follows the key must start with a separator. For class "app", the socket "apple@..."
    // leaves "le@..." and is turned down.
    socketName.remove_prefix(key.size());
    if (windowName.empty())
        return socketName.starts_with('@') || socketName.starts_with('#');
    // The closing '@' is part of the match, so window name "a" does not find a window named "ab".
    return socketName.starts_with("#" + classKey(windowName) + "@");
}

SocketAddress::SocketAddress(const std::string &path)
{
    m_addr.sun_family = AF_UNIX;
    // Strictly less, which leaves room for the NUL copied along with the path.
    if (path.size() < sizeof m_addr.sun_path) {
        std::memcpy(m_addr.sun_path, path.c_str(), path.size() + 1);
        return;
    }
    // O_PATH needs no read right on the folder, only the way to it.
    const fs::path full(path);
    // A missing folder leaves ENOENT here, which connectTo reports as Missing.
    m_folderFd = ::open(full.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        m_error = errno;
        return;
    }
    // This path works only while the descriptor is open, so the SocketAddress must outlive the
    // bind or connect that uses it.
    const std::string shortPath = "/proc/self/fd/" + std::to_string(m_folderFd) + "/" + full.filename().string();
    if (shortPath.size() >= sizeof m_addr.sun_path) {
        m_error = ENAMETOOLONG;
        return;
    }
    std::memcpy(m_addr.sun_path, shortPath.c_str(), shortPath.size() + 1);
}

SocketAddress::~SocketAddress()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

std::optional<uid_t> peerUid(int fd)
{
    ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

bool peerIsOwnUser(int fd)
{
    auto uid = peerUid(fd);
    // A peer whose uid cannot be read counts as foreign.
    return uid && *uid == ::geteuid();
}

Reach connectTo(const std::string &path, int &fd)
{
    fd = -1;
    const SocketAddress addr(path);
    if (addr.error() != 0)
        return addr.error() == ENOENT ? Reach::Missing : Reach::Refused;
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return Reach::Refused;
    int rc;
    do {
        rc = ::connect(s, addr.get(), addr.size());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Kept before close, which may overwrite errno.
        int err = errno;
        ::close(s);
        switch (err) {
        // On a non-blocking Unix socket this means the listener's queue is full, so the window is
        // alive and a later try may succeed.
        case EAGAIN: return Reach::Busy;
        case ECONNREFUSED: return Reach::Dead;
        case ENOENT: return Reach::Missing;
        default: return Reach::Refused;
        }
    }
    if (!peerIsOwnUser(s)) {
        ::close(s);
        return Reach::Refused;
    }
    fd = s;
    return Reach::Connected;
}

bool waitFd(int fd, short events, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p {fd, events, 0};
        int rc = ::poll(&p, 1, remainingMs(deadline));
        // A hang-up or an error counts as ready, so the caller's next read or write meets the real
        // cause.
        if (rc > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

bool readExact(int fd, char *data, size_t size, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < size) {
        // Read first and wait only when nothing is there: bytes that have already arrived are
        // taken even with a timeout of 0.
        ssize_t n = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitFd(fd, POLLIN, remainingMs(deadline)))
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, std::string_view data, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // With a timeout of 0 a full buffer fails at once, which postMessage counts on. Part
            // of the data may have gone out by then.
            if (timeoutMs <= 0 || !waitFd(fd, POLLOUT, remainingMs(deadline)))
                return false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace winmsg::desktop
