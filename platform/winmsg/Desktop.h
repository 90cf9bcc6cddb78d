#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

// Where findable windows live and how their sockets are reached. Internal
// to the message layer.
namespace winmsg::desktop {

// The per-user folder of window sockets: TUNEMILL_DESKTOP when set, else
// $XDG_RUNTIME_DIR/tunemill, else ~/.cache/tunemill/desktop (never a name in
// a folder other users may write to). Created with mode 0700
// when missing and tightened to 0700 when it is ours but open to others.
// Nothing, with the reason in `error`, when it or a folder above it fails
// platform::makePrivateFolder.
std::optional<std::filesystem::path> folder(std::string *error = nullptr);

// The file-name prefix of a window class: ASCII case folded (class names
// compare like that), bytes other than letters, digits and '_' escaped.
std::string classKey(std::string_view className);

// A fresh socket name for a window of the class, carrying the window's
// name when it has one; names sort oldest first.
std::string newSocketName(std::string_view className, std::string_view windowName = {});

// True when `socketName` is one of a window of the class (with any window
// name when `windowName` is empty, else only with that one).
bool socketOfWindow(std::string_view socketName, std::string_view className, std::string_view windowName = {});

// The address of a socket at `path`, whatever the length of its folder's
// path: the path itself when it fits a socket address, else a short one
// through a descriptor of the folder (/proc/self/fd/N/name), which the
// object keeps open. Only the socket's own name must be short.
class SocketAddress {
public:
    explicit SocketAddress(const std::string &path);
    ~SocketAddress();
    SocketAddress(const SocketAddress &) = delete;
    SocketAddress &operator=(const SocketAddress &) = delete;

    // 0 when usable, else the errno value that says why not (ENAMETOOLONG
    // for a name that is too long itself).
    int error() const { return m_error; }
    const sockaddr *get() const { return reinterpret_cast<const sockaddr *>(&m_addr); }
    socklen_t size() const { return sizeof m_addr; }

private:
    sockaddr_un m_addr {};
    int m_folderFd = -1;
    int m_error = 0;
};

// The uid of the process at the other end of a connected socket.
std::optional<uid_t> peerUid(int fd);
// True only for a peer running as the same user as this process.
bool peerIsOwnUser(int fd);

// Result of connecting to a window socket.
enum class Reach { Connected, Busy, Dead, Missing, Refused };

// Connects a new non-blocking, close-on-exec stream socket to `path` and
// checks that the window belongs to our own user. `fd` is set only for
// Connected (the caller closes it). Busy: the window lives but its queue of
// connections is full. Dead: no process listens (a crashed window's socket).
// Missing: no such socket. Refused: anything else, a foreign owner included.
Reach connectTo(const std::string &path, int &fd);

// Waits up to `timeoutMs` for `events` on `fd`; false on timeout or error.
bool waitFd(int fd, short events, int timeoutMs);
// Reads exactly `size` bytes within `timeoutMs`; false on EOF, error or
// timeout.
bool readExact(int fd, char *data, size_t size, int timeoutMs);
// Writes all of `data` without raising SIGPIPE, within `timeoutMs`.
bool writeAll(int fd, std::string_view data, int timeoutMs);

} // namespace winmsg::desktop
