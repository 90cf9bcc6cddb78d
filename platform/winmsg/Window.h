#pragma once

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Windows that other processes find by class name, and the synchronous send
// and the post between them.
//
// A findable window is a Unix-domain socket in the per-user desktop folder
// (Desktop.h). Every message is one connection: the sender connects, writes
// the message and, for a send, waits for the result. Each side checks that
// the other runs as the same user and refuses anyone else.
//
// Threads: a window belongs to the thread that creates it (normally the UI
// thread) and its handler runs only there: from that thread's Qt event loop
// (modal loops included) when a Qt application exists, from
// processPendingMessages()/pumpMessages(), and from inside a sendMessage()
// that thread makes. Create and destroy a window on the same thread.
namespace winmsg {

// A message argument: a plain number, or an atom whose text travels with the
// message (the receiver gets an atom of its own with the same text).
struct Param {
    template <std::integral T>
    constexpr Param(T v) : value(static_cast<std::uint64_t>(v)) {}
    constexpr Param(Atom a) : value(static_cast<std::uint16_t>(a)), isAtom(true) {}

    std::uint64_t value = 0;
    bool isAtom = false;
};

// Names one window, live or gone, as a window handle did. Copyable; empty
// (false) when a lookup found nothing. A handle never names a later window
// of the same class: once its window is gone, messages to it go nowhere.
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(std::string socketPath) : m_path(std::move(socketPath)) {}

    explicit operator bool() const { return !m_path.empty(); }
    bool operator==(const WindowHandle &) const = default;
    const std::string &socketPath() const { return m_path; }

private:
    std::string m_path;
};

class Window {
public:
    // Called with the receiver's own message number (never 0), wParam and
    // lParam (an atom argument arrives as the number of an atom of this
    // process, which the handler owns and deletes); returns the result the
    // sender of a send gets. An exception it raises goes to the exception
    // hook and the result is 0.
    using Handler = std::function<LResult(Msg msg, WParam wParam, LParam lParam)>;

    // A findable window of the class. Nothing (with the reason in `error`)
    // when the desktop folder is unusable or the socket cannot be made.
    [[nodiscard]] static std::unique_ptr<Window> create(std::string_view className, Handler handler,
                                                        std::string *error = nullptr);
    // A findable window of the class that also bears a name, as a window
    // has a title: a lookup by class alone finds it like any other of its
    // class, one by class and name finds only windows of that name. The
    // name is not empty and at most kMaxWindowNameBytes long; another is
    // refused (nothing, with the reason in `error`).
    static constexpr size_t kMaxWindowNameBytes = 40;
    [[nodiscard]] static std::unique_ptr<Window> createNamed(std::string_view className, std::string_view windowName,
                                                             Handler handler, std::string *error = nullptr);
    // The same, unless a live window of the class exists already: then
    // nothing and `error` says so. Two processes racing for the class never
    // both get a window; the loser finds the winner's.
    [[nodiscard]] static std::unique_ptr<Window> createExclusive(std::string_view className, Handler handler,
                                                                 std::string *error = nullptr);

    // Removes the socket; connections not served yet are dropped, posted
    // messages not dispatched yet are discarded (their atoms deleted). Safe
    // inside the window's own handler.
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    WindowHandle handle() const;
    const std::string &className() const;

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// The oldest live window of the class (ASCII case ignored), or an empty
// handle. Sockets left by crashed processes count as none and are removed.
// Any thread; needs no Qt application.
[[nodiscard]] WindowHandle findWindow(std::string_view className);
// The same among the windows of the class that bear `windowName` (ASCII
// case ignored); an empty name finds any.
[[nodiscard]] WindowHandle findWindow(std::string_view className, std::string_view windowName);

// True while the window named by the handle exists and answers connections.
[[nodiscard]] bool isWindow(const WindowHandle &window);

// Sends and waits for the receiver's result. While it waits, this thread
// serves sends to its own windows (posts to them wait; no timers, no
// input), so two programs sending to each other never deadlock. 0 at once
// for an empty handle, a gone or dying window, message 0, a registered
// number this process does not know, and a receiver that has not
// registered the message's name. Never throws. Any thread; needs no Qt
// application.
//
// Atom arguments: their text is read at the call; once the message has
// been handed to the window, the caller's reference passes to the receiver
// (as if the receiver's delete had deleted it). When the window cannot be
// reached the caller keeps it.
LResult sendMessage(const WindowHandle &window, Msg msg, Param wParam, Param lParam) noexcept;

// As sendMessage, but gives up after `timeout`: nothing then, and nothing
// when the message did not reach a handler.
std::optional<LResult> sendMessageTimeout(const WindowHandle &window, Msg msg, Param wParam, Param lParam,
                                          std::chrono::milliseconds timeout) noexcept;
// As that, and gives up as soon as `giveUp` says so too, which it asks
// every few tens of milliseconds while it waits (e.g. whether the program
// is being ended). The message may still reach the window after that.
std::optional<LResult> sendMessageTimeout(const WindowHandle &window, Msg msg, Param wParam, Param lParam,
                                          std::chrono::milliseconds timeout,
                                          const std::function<bool()> &giveUp) noexcept;

// Queues the message at the window and returns at once, never blocking:
// false when it could not be handed over (no window, unknown message, the
// window's connection queue full). Atoms as for sendMessage. Any thread.
bool postMessage(const WindowHandle &window, Msg msg, Param wParam, Param lParam) noexcept;

// Dispatches every message waiting for this thread's windows (sends and
// posts) and, when a Qt application exists and this is its thread, runs
// QCoreApplication::processEvents() too. What a long loop calls to stay
// answering ("process pending messages").
void processPendingMessages();

// Waits up to `timeout` for a message for this thread's windows, then
// dispatches all waiting ones; returns how many it dispatched. For loops
// that run without a Qt event loop (no busy spin).
int pumpMessages(std::chrono::milliseconds timeout);

// The private folder of this user's desktop that holds the window sockets
// (TUNEMILL_DESKTOP, else $XDG_RUNTIME_DIR/tunemill, else in the home
// folder; mode 0700, refused when anyone else could reach into it). The
// desktop's programs may keep small files of their own there, under names
// that cannot be taken for a socket's. Nothing, with the reason in
// `error`, when it is unusable. Any thread.
std::optional<std::filesystem::path> desktopFolder(std::string *error = nullptr);

// Where exceptions raised by handlers go; the default prints them to
// stderr. Set once at start (not thread-safe against running handlers).
void setExceptionHook(std::function<void(std::exception_ptr)> hook);

} // namespace winmsg
