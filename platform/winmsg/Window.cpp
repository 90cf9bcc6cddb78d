/*
 * Runs this process's windows and sends, posts and finds over Unix sockets, with one connection
 * per message. On the receiving side serveListener accepts, serveConnection reads and checks one
 * frame, and callHandler runs the handler; a Send is answered on the same connection, a Post is
 * not. A thread waiting in its own send keeps answering sends to its windows through waitServing,
 * while posts are parked in t_posts for drainPosts. The registry's mutex guards the list of
 * windows and is not held while a handler runs, so the code passes window ids and looks them up
 * again.
 */
#include "platform/winmsg/Window.h"

#include "platform/winmsg/Desktop.h"
#include "platform/winmsg/Wire.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace winmsg {

// The state of one window. Its Window owns it and the registry lists it by raw pointer, so the
// destructor must take it off that list before closing or freeing what it holds.
struct Window::Impl {
    std::uint64_t id = 0;
    std::string className;
    std::string path;
    int listenFd = -1;
    // Shared, so that callHandler can keep the function alive while it runs, even if it destroys
    // the window.
    std::shared_ptr<const Handler> handler;
    // The creating thread. Only this thread polls the socket and runs the handler.
    std::thread::id owner;
    // Null until the owner thread has a Qt application and an event dispatcher; without it the
    // window is served by pumpMessages, processPendingMessages or a waiting send.
    QSocketNotifier *notifier = nullptr;
};

namespace {

// A message's bytes must follow its connection at once; a peer that stalls
// longer than this is dropped rather than holding up the window.
constexpr int kFrameTimeoutMs = 2000;
// How often a send retries a window whose connection queue is full.
constexpr auto kBusyRetry = std::chrono::milliseconds(10);
// How often a waiting send asks whether it is to give up.
constexpr int kGiveUpCheckMs = 50;
// Connections one wake-up serves before giving the event loop back.
constexpr int kConnectionsPerWake = 64;

// Ids count up and are not reused. A queued post or a notifier that still carries the id of a
// destroyed window therefore finds nothing, rather than some newer window.
struct Registry {
    std::mutex mutex;
    std::vector<Window::Impl *> windows;
    std::uint64_t nextId = 1;
    std::function<void(std::exception_ptr)> exceptionHook;
};

Registry &registry()
{
    static Registry *r = new Registry;  // outlives every static window
    return *r;
}

// A copy made under the lock, so polling and serving go on without it. Handlers may create or
// destroy windows, which takes the same non-recursive mutex.
struct Listener {
    std::uint64_t id;
    int fd;
};

// The sockets of the windows this thread owns.
std::vector<Listener> ownListeners()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<Listener> out;
    auto self = std::this_thread::get_id();
    for (auto *w : r.windows)
        if (w->owner == self)
            out.push_back({w->id, w->listenFd});
    return out;
}

int listenFdOf(std::uint64_t id)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (auto *w : r.windows)
        if (w->id == id)
            return w->listenFd;
    // The window is gone; serveListener stops on this.
    return -1;
}

std::shared_ptr<const Window::Handler> handlerOf(std::uint64_t id)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (auto *w : r.windows)
        if (w->id == id)
            return w->handler;
    return nullptr;
}

void reportException(std::exception_ptr error)
{
    std::function<void(std::exception_ptr)> hook;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        // Copied out so that the hook runs unlocked and may itself create windows or set another
        // hook.
        hook = r.exceptionHook;
    }
    try {
        if (hook) {
            hook(error);
            return;
        }
        // Rethrowing is how the text of a stored exception is reached. An exception thrown by the
        // hook lands in the same handlers and is printed too.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "winmsg: a message handler failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "winmsg: a message handler failed\n");
    }
}

// Runs a window's handler and turns any exception into a report and the result 0, so that none
// escapes into Qt's event loop or into a send that is serving other windows. A window that is
// gone, or has an empty handler, also gives 0.
LResult callHandler(std::uint64_t id, Msg msg, WParam w, LParam l)
{
    auto handler = handlerOf(id);  // kept alive even if the handler destroys its window
    if (!handler || !*handler)
        return 0;
    try {
        return (*handler)(msg, w, l);
    } catch (...) {
        reportException(std::current_exception());
        return 0;
    }
}

void deleteAtoms(const std::vector<Atom> &atoms)
{
    for (Atom a : atoms)
        (void)globalDeleteAtom(a);
}

// ---- posted messages that arrived while this thread waited in a send ------

struct QueuedPost {
    std::uint64_t windowId;
    Msg msg;
    WParam wParam;
    LParam lParam;
    // References added for this message. The handler deletes them once it gets the message; if the
    // post is dropped, whoever drops it must.
    std::vector<Atom> atoms;
};

// Per thread and without a lock, since a window's posts are queued and run on the thread that owns
// it.
thread_local std::deque<QueuedPost> t_posts;

// Runs this thread's parked posts in order of arrival and returns how many went to a window. Posts
// whose window has gone are dropped with their atoms and not counted.
int drainPosts()
{
    int count = 0;
    while (!t_posts.empty()) {
        QueuedPost post = std::move(t_posts.front());
        // Taken off before the handler runs: a handler may drain the queue itself, or destroy
        // windows and so erase entries, and must not meet this post again.
        t_posts.pop_front();
        if (!handlerOf(post.windowId)) {
            deleteAtoms(post.atoms);
            continue;
        }
        callHandler(post.windowId, post.msg, post.wParam, post.lParam);
        ++count;
    }
    return count;
}

void scheduleDrain(std::uint64_t id)
{
    QObject *context = nullptr;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        for (auto *w : r.windows)
            if (w->id == id)
                context = w->notifier;
    }
    // The drain has to wait for the event loop, since this thread is still inside a send. Without
    // a notifier the posts stay queued until the next pump or dispatch.
    if (context)
        QMetaObject::invokeMethod(context, [] { drainPosts(); }, Qt::QueuedConnection);
}

// ---- receiving -------------------------------------------------------------

enum class PostMode { Dispatch, Queue };

// The receiver's number for a message off the wire; 0 when this process
// does not know it.
Msg localMessage(const wire::Frame &frame)
{
    // A registered message travels by name and is only looked up, not registered, so an unknown
    // name gives 0 and the message is not delivered.
    if (frame.registered)
        return frame.name.empty() ? 0 : registeredMessageNumber(frame.name);
    // 1455 passes. A plain number of 0xC000 or above does not: in this process it could belong to
    // an unrelated registered name.
    return frame.number > 0 && frame.number < kFirstRegisteredMessage ? frame.number : 0;
}

// Turns one argument off the wire into this process's value. An atom's text is added to the table
// here, and `made` and `texts` grow in step so that made[i] is the atom of texts[i].
std::uint64_t localArg(const wire::Arg &arg, std::vector<Atom> &made, std::vector<std::string> &texts)
{
    if (!arg.isAtom)
        return arg.value;
    // When both arguments carry the same text they share one reference, just as outgoingArg hands
    // over one for an atom used twice.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == arg.text)
            return static_cast<std::uint16_t>(made[i]);
    Atom a = globalAddAtom(arg.text);
    // A text the table does not take arrives as 0, and the message is still delivered.
    if (a == kNoAtom)
        return 0;
    made.push_back(a);
    texts.push_back(arg.text);
    return static_cast<std::uint16_t>(a);
}

// Serves one accepted connection; true when a message reached a handler or
// the queue.
bool serveConnection(std::uint64_t id, int fd, PostMode mode)
{
    // Closes the connection on each way out. For a Send without a reply, that close is what the
    // sender sees.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    if (!desktop::peerIsOwnUser(fd)) {
        auto uid = desktop::peerUid(fd);
        std::fprintf(stderr, "winmsg: refused a connection from uid %ld\n", uid ? static_cast<long>(*uid) : -1L);
        return false;
    }
    // A connection that ends without a message is a liveness probe.
    char header[wire::kHeaderSize];
    if (!desktop::readExact(fd, header, sizeof header, kFrameTimeoutMs))
        return false;
    auto size = wire::bodySize(std::string_view(header, sizeof header));
    if (!size)
        return false;
    std::string body(*size, '\0');
    if (!desktop::readExact(fd, body.data(), body.size(), kFrameTimeoutMs))
        return false;
    auto frame = wire::decodeBody(body);
    if (!frame)
        return false;

    // A message no handler gets is answered by closing without a reply, so a
    // limited send can tell it from a handler's 0.
    Msg msg = localMessage(*frame);
    if (msg == 0)
        return false;
    std::vector<Atom> atoms;
    std::vector<std::string> texts;
    WParam w = static_cast<WParam>(localArg(frame->wParam, atoms, texts));
    LParam l = static_cast<LParam>(localArg(frame->lParam, atoms, texts));

    if (frame->kind == wire::Kind::Send) {
        // Checked before the call because callHandler's 0 would look like a real answer. With no
        // handler to delete them, the atoms made above must go here.
        if (!handlerOf(id)) {
            deleteAtoms(atoms);
            return false;
        }
        LResult result = callHandler(id, msg, w, l);
        // A sender that gave up has closed its end; nothing to do then.
        (void)desktop::writeAll(fd, wire::encodeReply(result), kFrameTimeoutMs);
        return true;
    }
    // Even in Dispatch mode a new post goes behind those already waiting: if A is queued when B
    // arrives, drainPosts runs A and then B.
    if (mode == PostMode::Queue || !t_posts.empty()) {
        t_posts.push_back({id, msg, w, l, std::move(atoms)});
        if (mode == PostMode::Queue)
            scheduleDrain(id);
        else
            drainPosts();
        return true;
    }
    callHandler(id, msg, w, l);
    return true;
}

// Accepts and serves the connections waiting at a window's socket.
int serveListener(std::uint64_t id, PostMode mode)
{
    int served = 0;
    for (int i = 0; i < kConnectionsPerWake; ++i) {
        // Looked up afresh each time: a handler may have destroyed the window.
        int listenFd = listenFdOf(id);
        if (listenFd < 0)
            break;
        // The listening socket is non-blocking, so an empty queue makes this fail and ends the
        // loop.
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // A caller that left before being accepted does not end the round, but it uses up one
            // of its turns.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        if (serveConnection(id, fd, mode))
            ++served;
    }
    return served;
}

// ---- Qt event loop ---------------------------------------------------------

void detachAllNotifiers();
// Notifiers whose signal is running on this thread, innermost last.
thread_local std::vector<QSocketNotifier *> t_activeNotifiers;
// True from registering detachAllNotifiers until it runs, so that a second application in the same
// process registers it again.
bool s_postRoutineSet = false;
bool s_preRoutineSet = false;

// Joins a window to the current thread's event loop, if it belongs to this thread and there is a
// loop to join; otherwise does nothing, so repeated calls do no harm. Callers hold the registry's
// mutex.
void attachNotifier(Window::Impl *w)
{
    if (w->notifier || w->owner != std::this_thread::get_id())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !QAbstractEventDispatcher::instance(QThread::currentThread()))
        return;
    auto *notifier = new QSocketNotifier(static_cast<qintptr>(w->listenFd), QSocketNotifier::Read);
    std::uint64_t id = w->id;
    // The slot captures the id, not the Impl, because a handler it runs may destroy the window.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [id, notifier] {
        // Listed while the slot runs, so that ~Window can tell whether it is being called from
        // inside this notifier's signal.
        t_activeNotifiers.push_back(notifier);
        // Parked posts arrived earlier, so they run before new connections are accepted.
        drainPosts();
        serveListener(id, PostMode::Dispatch);
        t_activeNotifiers.pop_back();
    });
    w->notifier = notifier;
    if (app && !s_postRoutineSet) {
        s_postRoutineSet = true;
        qAddPostRoutine(detachAllNotifiers);
    }
}

// Windows made before the Qt application join its event loop when it starts.
void attachAllNotifiers()
{
    s_preRoutineSet = false;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (auto *w : r.windows)
        attachNotifier(w);
}

// The application goes: notifiers must not outlive its event dispatcher.
void detachAllNotifiers()
{
    s_postRoutineSet = false;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (auto *w : r.windows) {
        // Only this thread's own notifiers, because a QSocketNotifier must be deleted in the
        // thread it lives in.
        if (w->notifier && w->owner == std::this_thread::get_id()) {
            delete w->notifier;
            // Cleared so that ~Window does not delete it again and a later application can attach
            // a new one.
            w->notifier = nullptr;
        }
    }
}

// ---- sending ---------------------------------------------------------------

int remainingMs(std::optional<Clock::time_point> deadline)
{
    if (!deadline)
        return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` (when >= 0) is ready for `events` or the deadline passes,
// serving sends to this thread's windows meanwhile; posts wait in the queue.
// With `giveUp`, false as soon as it says so.
bool waitServing(int fd, short events, std::optional<Clock::time_point> deadline,
                 const std::function<bool()> *giveUp = nullptr)
{
    for (;;) {
        if (giveUp && (*giveUp)())
            return false;
        // Listed afresh each round, since a handler served in the last one may have created or
        // destroyed windows.
        auto listeners = ownListeners();
        std::vector<pollfd> fds;
        if (fd >= 0)
            fds.push_back({fd, events, 0});
        for (const auto &l : listeners)
            fds.push_back({l.fd, POLLIN, 0});
        int wait = remainingMs(deadline);
        // With 2000 ms left and a `giveUp` to ask, poll waits 50 ms at a time; with 30 ms left it
        // waits those 30 and the timeout is final.
        const bool slice = giveUp && (wait < 0 || wait > kGiveUpCheckMs);
        if (slice)
            wait = kGiveUpCheckMs;
        int rc = ::poll(fds.data(), fds.size(), wait);
        if (rc < 0 && errno == EINTR)
            continue;
        // Only a slice has run out, not the deadline, so ask `giveUp` again and go on.
        if (rc == 0 && slice)
            continue;
        if (rc <= 0)
            return false;
        size_t first = 0;
        if (fd >= 0) {
            // The awaited descriptor comes before other windows' traffic. Errors and hang-ups
            // count too; the caller's send or recv then finds out which it was.
            if (fds[0].revents != 0)
                return true;
            first = 1;
        }
        // Sends are answered here because two windows sending to each other would otherwise wait
        // for ever. The offset skips the awaited descriptor: with one in fds[0], fds[1] is
        // listeners[0].
        for (size_t i = first; i < fds.size(); ++i)
            if (fds[i].revents != 0)
                serveListener(listeners[i - first].id, PostMode::Queue);
    }
}

// An encoded message and the atoms it gives away. They are deleted only once all bytes are
// written, so a message that fails earlier leaves the sender its references.
struct Outgoing {
    std::string bytes;
    std::vector<Atom> atoms;  // handed over with the message
};

wire::Arg outgoingArg(const Param &p, std::vector<Atom> &atoms)
{
    wire::Arg arg;
    if (!p.isAtom) {
        arg.value = p.value;
        return arg;
    }
    Atom a = Atom(static_cast<std::uint16_t>(p.value));
    auto text = globalGetAtomName(a);
    if (!text)
        return arg;  // a dead atom carries nothing: plain 0
    arg.isAtom = true;
    arg.text = *text;
    // An atom used for both arguments is listed once, so only one reference is given up.
    if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
        atoms.push_back(a);
    return arg;
}

std::optional<Outgoing> outgoing(wire::Kind kind, Msg msg, const Param &w, const Param &l)
{
    wire::Frame frame;
    frame.kind = kind;
    if (msg == 0 || msg > kLastRegisteredMessage)
        return std::nullopt;
    if (msg >= kFirstRegisteredMessage) {
        // The number means something only in this process, so the name is sent instead. A number
        // in the registered range that was never handed out cannot be sent.
        auto name = registeredMessageName(msg);
        if (!name)
            return std::nullopt;
        frame.registered = true;
        frame.name = *name;
    } else {
        frame.number = msg;
    }
    Outgoing out;
    frame.wParam = outgoingArg(w, out.atoms);
    frame.lParam = outgoingArg(l, out.atoms);
    out.bytes = wire::encode(frame);
    return out;
}

// Connects, writes the message and waits for the reply, serving this thread's own windows during
// each wait. Without a deadline it waits as long as the receiver takes. Returns nothing if the
// window cannot be reached, the message cannot be encoded, the connection closes without a reply,
// or the deadline or `giveUp` ends the wait.
std::optional<LResult> sendImpl(const WindowHandle &window, Msg msg, const Param &w, const Param &l,
                                std::optional<Clock::time_point> deadline,
                                const std::function<bool()> *giveUp = nullptr)
{
    if (!window)
        return std::nullopt;
    auto out = outgoing(wire::Kind::Send, msg, w, l);
    if (!out)
        return std::nullopt;

    int fd = -1;
    for (;;) {
        auto reach = desktop::connectTo(window.socketPath(), fd);
        if (reach == desktop::Reach::Connected)
            break;
        // Only a full queue is worth another try.
        if (reach != desktop::Reach::Busy)
            return std::nullopt;
        auto retry = Clock::now() + kBusyRetry;
        // With 4 ms left the pause is cut from 10 ms to 4, so it does not overrun the deadline.
        if (deadline && *deadline < retry)
            retry = *deadline;
        // With no descriptor to wait for, this is a pause that still serves incoming sends. False
        // is the normal result here, so the next line checks the deadline and `giveUp` itself.
        waitServing(-1, 0, retry, giveUp);
        if ((deadline && Clock::now() >= *deadline) || (giveUp && (*giveUp)()))
            return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    std::string_view rest = out->bytes;
    while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            rest.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The buffer is full because the receiver is not reading yet. It may itself be waiting
            // on one of our windows, which is why this wait serves them.
            if (!waitServing(fd, POLLOUT, deadline, giveUp))
                return std::nullopt;
        } else if (n < 0 && errno == EINTR)
            continue;
        else
            return std::nullopt;
    }
    // The whole message is out and its texts travel with it, so this side's references go now. A
    // timeout while waiting for the reply does not bring them back.
    deleteAtoms(out->atoms);

    char reply[wire::kReplySize];
    size_t got = 0;
    while (got < sizeof reply) {
        ssize_t n = ::recv(fd, reply + got, sizeof reply - got, MSG_DONTWAIT);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n == 0)
            return std::nullopt;  // the window went away while handling it
        else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!waitServing(fd, POLLIN, deadline, giveUp))
                return std::nullopt;
        } else if (errno != EINTR)
            return std::nullopt;
    }
    return wire::decodeReply(std::string_view(reply, sizeof reply));
}

bool bindSocket(int s, const std::string &path)
{
    const desktop::SocketAddress addr(path);
    if (addr.error() != 0) {
        // Passed on through errno, so the caller reports a bad address and a failed bind in the
        // same way.
        errno = addr.error();
        return false;
    }
    return ::bind(s, addr.get(), addr.size()) == 0;
}

} // namespace

// ---- Window ----------------------------------------------------------------

Window::Window(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

std::unique_ptr<Window> Window::create(std::string_view className, Handler handler, std::string *error)
{
    return createNamed(className, {}, std::move(handler), error);
}

std::unique_ptr<Window> Window::createNamed(std::string_view className, std::string_view windowName,
                                            Handler handler, std::string *error)
{
    auto fail = [error](std::string text) -> std::unique_ptr<Window> {
        if (error)
            *error = std::move(text);
        return nullptr;
    };
    if (className.empty())
        return fail("a window needs a class name");
    if (windowName.size() > kMaxWindowNameBytes)
        return fail("a window name is longer than " + std::to_string(kMaxWindowNameBytes) + " bytes");
    std::string why;
    auto folder = desktop::folder(&why);
    if (!folder)
        return fail(why);

    const std::string name = desktop::newSocketName(className, windowName);
    const std::string path = (*folder / name).string();
    // The socket is bound and listening under a private name before it gets
    // its findable one, so a lookup never meets a socket that refuses
    // connections only because it is not listening yet.
    const std::string staging = (*folder / (".bind-" + name)).string();

    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    // The staging name starts with '.', which a class key escapes, so socketOfWindow never matches
    // it.
    if (!bindSocket(s, staging)) {
        int err = errno;
        ::close(s);
        return fail("cannot make a window socket in " + folder->string() + ": " + std::strerror(err));
    }
    // The mode is set and the socket listens before the rename makes it findable. Renaming moves
    // only the name; the socket stays bound to the same file.
    if (::chmod(staging.c_str(), 0600) != 0 || ::listen(s, SOMAXCONN) != 0 ||
        ::rename(staging.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(staging.c_str());
        ::close(s);
        return fail("cannot publish a window socket in " + folder->string() + ": " + std::strerror(err));
    }

    auto impl = std::make_unique<Impl>();
    impl->className = std::string(className);
    impl->path = path;
    impl->listenFd = s;
    impl->handler = std::make_shared<const Handler>(std::move(handler));
    impl->owner = std::this_thread::get_id();
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        // Connections may have been waiting since the rename. They stay in the listen queue until
        // the owner thread serves the socket, so none meets a half-registered window.
        impl->id = r.nextId++;
        r.windows.push_back(impl.get());
        attachNotifier(impl.get());
        // There is no application yet, so attachAllNotifiers is left to run when one starts; once
        // is enough for all windows made before that.
        if (!impl->notifier && !QCoreApplication::instance() && !s_preRoutineSet) {
            s_preRoutineSet = true;
            qAddPreRoutine(attachAllNotifiers);
        }
    }
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

std::unique_ptr<Window> Window::createExclusive(std::string_view className, Handler handler, std::string *error)
{
    std::string why;
    auto folder = desktop::folder(&why);
    if (!folder) {
        if (error)
            *error = why;
        return nullptr;
    }
    // One lock file per class makes "look, then create" one step among the
    // processes that create the class this way.
    const std::string lockPath = (*folder / ("." + desktop::classKey(className) + ".lock")).string();
    // The file stays in place afterwards. If it were removed, one process could hold the lock on
    // the old file while another locked a new one.
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        if (error)
            *error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return nullptr;
    }
    // Waits for its turn; a signal only starts the wait again.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::unique_ptr<Window> window;
    // The lookup connects to each candidate, so the socket left by a crashed window does not count
    // as an existing one.
    if (findWindow(className)) {
        if (error)
            *error = "a window of class " + std::string(className) + " exists already";
    } else {
        window = create(className, std::move(handler), error);
    }
    ::close(lockFd);
    return window;
}

Window::~Window()
{
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        // Off the list first: from here on, lookups by id find nothing and no new message reaches
        // the handler.
        r.windows.erase(std::remove(r.windows.begin(), r.windows.end(), d.get()), r.windows.end());
    }
    if (d->notifier) {
        // A notifier left to deleteLater lives until the event loop runs again and must not fire
        // on the closed socket meanwhile.
        d->notifier->setEnabled(false);
        // From inside the notifier's own signal it must outlive the signal.
        if (std::find(t_activeNotifiers.begin(), t_activeNotifiers.end(), d->notifier) != t_activeNotifiers.end())
            d->notifier->deleteLater();
        else
            delete d->notifier;
    }
    ::unlink(d->path.c_str());
    ::close(d->listenFd);
    for (auto it = t_posts.begin(); it != t_posts.end();) {
        if (it->windowId == d->id) {
            // No handler will get these posts now, so the atoms added for them are dropped here.
            deleteAtoms(it->atoms);
            it = t_posts.erase(it);
        } else {
            ++it;
        }
    }
}

// A handle is just the socket's path, so it can outlive the window; using it later simply fails to
// connect.
WindowHandle Window::handle() const { return WindowHandle(d->path); }

const std::string &Window::className() const { return d->className; }

// ---- free functions --------------------------------------------------------

WindowHandle findWindow(std::string_view className)
{
    return findWindow(className, {});
}

// Collects the sockets whose names match, sorts them by age and returns the first that a live
// process of our own user listens on. Sockets found dead on the way are deleted.
WindowHandle findWindow(std::string_view className, std::string_view windowName)
{
    auto folder = desktop::folder();
    if (!folder || className.empty())
        return {};
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened counts as empty instead of throwing.
    for (const auto &entry : fs::directory_iterator(*folder, ec)) {
        std::string name = entry.path().filename().string();
        if (desktop::socketOfWindow(name, className, windowName))
            names.push_back(std::move(name));
    }
    // Oldest first, whatever name a window bears.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        // Compared from the '@' on, where the time starts. Whole names would put "app#main@..."
        // before "app@..." whatever their ages, as '#' sorts before '@'.
        return a.substr(a.find('@')) < b.substr(b.find('@'));
    });
    for (const auto &name : names) {
        std::string path = (*folder / name).string();
        int fd = -1;
        switch (desktop::connectTo(path, fd)) {
        case desktop::Reach::Connected:
            ::close(fd);
            // The connection was only a probe. Closed without a message, it makes the window's
            // readExact fail and no handler runs.
            return WindowHandle(path);
        case desktop::Reach::Busy:
            // A full queue still proves that a process is listening.
            return WindowHandle(path);
        case desktop::Reach::Dead:
            // Nobody listens: the window's process ended without removing it.
            ::unlink(path.c_str());
            break;
        case desktop::Reach::Missing:
        // Passed over but left in place, since a refusal does not prove that the window is dead.
        case desktop::Reach::Refused:
            break;
        }
    }
    return {};
}

// Tests by connecting, as findWindow does, but deletes nothing. The answer holds only for that
// moment; the window may go right after.
bool isWindow(const WindowHandle &window)
{
    if (!window)
        return false;
    int fd = -1;
    auto reach = desktop::connectTo(window.socketPath(), fd);
    if (fd >= 0)
        ::close(fd);
    return reach == desktop::Reach::Connected || reach == desktop::Reach::Busy;
}

LResult sendMessage(const WindowHandle &window, Msg msg, Param wParam, Param lParam) noexcept
{
    try {
        // Any failure becomes 0, which a handler may return as well. A caller that must tell them
        // apart uses sendMessageTimeout.
        return sendImpl(window, msg, wParam, lParam, std::nullopt).value_or(0);
    } catch (...) {
        return 0;  // out of memory: the message is lost, the caller goes on
    }
}

std::optional<LResult> sendMessageTimeout(const WindowHandle &window, Msg msg, Param wParam, Param lParam,
                                          std::chrono::milliseconds timeout) noexcept
{
    try {
        // One deadline, fixed here, covers connecting, writing and waiting for the reply together.
        return sendImpl(window, msg, wParam, lParam, Clock::now() + timeout);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<LResult> sendMessageTimeout(const WindowHandle &window, Msg msg, Param wParam, Param lParam,
                                          std::chrono::milliseconds timeout,
                                          const std::function<bool()> &giveUp) noexcept
{
    try {
        // An empty function is passed as null, because calling it would throw. If `giveUp` itself
        // throws, the send ends with nothing.
        return sendImpl(window, msg, wParam, lParam, Clock::now() + timeout, giveUp ? &giveUp : nullptr);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<fs::path> desktopFolder(std::string *error)
{
    return desktop::folder(error);
}

// True means that the whole message was written to the window's socket, not that a handler has run
// or knows the message. On false the caller still owns its atoms.
bool postMessage(const WindowHandle &window, Msg msg, Param wParam, Param lParam) noexcept
{
    if (!window)
        return false;
    std::optional<Outgoing> out;
    try {
        out = outgoing(wire::Kind::Post, msg, wParam, lParam);
    } catch (...) {
        return false;
    }
    if (!out)
        return false;
    int fd = -1;
    // Busy is a failure here as well: unlike a send, a post does not wait for room in the queue.
    if (desktop::connectTo(window.socketPath(), fd) != desktop::Reach::Connected)
        return false;
    // A fresh connection's buffer holds a whole message, so this does not
    // wait; if it ever could not, the message is dropped rather than block.
    bool written = desktop::writeAll(fd, out->bytes, 0);
    ::close(fd);
    if (!written)
        return false;
    deleteAtoms(out->atoms);
    return true;
}

void processPendingMessages()
{
    // Parked posts go first because they arrived before whatever is still waiting at the sockets.
    drainPosts();
    for (const auto &l : ownListeners())
        serveListener(l.id, PostMode::Dispatch);
    QCoreApplication *app = QCoreApplication::instance();
    // Only on the application's own thread; other threads have just their windows served.
    if (app && app->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

// Serves this thread's windows without Qt and returns the number of messages handled. It comes
// back as soon as there is at least one, or with 0 once the timeout has passed.
int pumpMessages(std::chrono::milliseconds timeout)
{
    int count = drainPosts();
    auto deadline = Clock::now() + timeout;
    for (;;) {
        auto listeners = ownListeners();
        std::vector<pollfd> fds;
        for (const auto &l : listeners)
            fds.push_back({l.fd, POLLIN, 0});
        // Once posts have been run, poll only looks and does not wait. The deadline is always set
        // here, so the wait is never endless; with no windows it is a plain sleep.
        int wait = count > 0 ? 0 : remainingMs(deadline);
        int rc = ::poll(fds.data(), fds.size(), wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc > 0)
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents != 0)
                    count += serveListener(listeners[i].id, PostMode::Dispatch);
        // A handler that waited in a send of its own may have parked new posts, which belong to
        // this round.
        count += drainPosts();
        // A connection that was only a probe adds nothing to the count, so the loop goes back to
        // waiting.
        if (count > 0 || Clock::now() >= deadline)
            return count;
    }
}

void setExceptionHook(std::function<void(std::exception_ptr)> hook)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // One hook serves all threads and replaces the one before. An empty hook brings back the
    // message on stderr.
    r.exceptionHook = std::move(hook);
}

} // namespace winmsg
