#include "platform/winmsg/Window.h"

#include "platform/winmsg/Desktop.h"
#include "platform/winmsg/InstanceLock.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

using namespace winmsg;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A run of the peer program; killed and reaped when the object goes.
class Peer {
public:
    explicit Peer(std::vector<std::string> args, const fs::path &output = {}, std::vector<std::string> prefix = {})
    {
        std::vector<std::string> all = prefix;
        all.push_back(WINMSG_PEER);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = prefix.empty() ? posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ)
                                : posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            m_pid = -1;
    }
    ~Peer()
    {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // True once the process has ended; its exit status in `status`.
    bool exited()
    {
        if (!m_exited && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_exited = true;
        return m_exited;
    }
    int exitCode() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

    // Serves this process's windows until the peer ends.
    int waitServing()
    {
        while (!exited())
            pumpMessages(20ms);
        return exitCode();
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

// Waits, serving our windows, until a window of the class exists.
WindowHandle awaitWindow(const char *className)
{
    for (int i = 0; i < 500; ++i) {
        if (WindowHandle h = findWindow(className))
            return h;
        pumpMessages(20ms);
    }
    return {};
}

size_t socketsIn(const fs::path &folder)
{
    size_t n = 0;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.is_socket())
            ++n;
    return n;
}

// The test process plays the host: a window of class TestHost that records
// what it is sent.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered in a different order from the peer's.
        hostPosted = registerWindowMessage("HostPosted");
        hostDone = registerWindowMessage("HostDone");
        hostProgress = registerWindowMessage("HostProgress");
        hostText = registerWindowMessage("HostText");
        peerCount = registerWindowMessage("PeerCount");
        peerPostBack = registerWindowMessage("PeerPostBack");
        peerCrash = registerWindowMessage("PeerCrash");
        peerCancel = registerWindowMessage("PeerCancel");
        peerStart = registerWindowMessage("PeerStart");
        peerText = registerWindowMessage("PeerText");
        peerAdd = registerWindowMessage("PeerAdd");
        peerQuit = registerWindowMessage("PeerQuit");

        std::string error;
        host = Window::create("TestHost", [this](Msg m, WParam w, LParam l) { return onHost(m, w, l); }, &error);
        ASSERT_TRUE(host) << error;
    }

    LResult onHost(Msg m, WParam w, LParam l)
    {
        EXPECT_NE(m, 0u);
        if (m == hostText || m == hostPosted) {
            Atom a = atomFromParam(static_cast<std::uint64_t>(l));
            texts.push_back(globalGetAtomName(a).value_or("<no atom>"));
            EXPECT_TRUE(globalDeleteAtom(a));
        } else if (m == hostProgress) {
            progress.push_back(static_cast<int>(w));
            // The cancel goes out while the peer is blocked in its send of this
            // very progress value: the two sends cross.
            if (w == 5)
                cancelResult = sendMessage(findWindow("TestPeer"), peerCancel, 0, 0);
        } else if (m == hostDone) {
            doneAt = static_cast<int>(w);
            doneCancelled = l == 1;
        }
        return 0;
    }

    WindowHandle startPeer()
    {
        peer = std::make_unique<Peer>(std::vector<std::string>{"serve", "TestPeer"});
        return awaitWindow("TestPeer");
    }

    void TearDown() override
    {
        if (WindowHandle p = findWindow("TestPeer"))
            postMessage(p, peerQuit, 0, 0);
        if (peer)
            peer->waitServing();
    }

    testsupport::IsolatedEnvironment env;
    Msg hostPosted{}, hostDone{}, hostProgress{}, hostText{}, peerCount{}, peerPostBack{}, peerCrash{},
        peerCancel{}, peerStart{}, peerText{}, peerAdd{}, peerQuit{};
    std::unique_ptr<Window> host;
    std::unique_ptr<Peer> peer;
    std::vector<std::string> texts;
    std::vector<int> progress;
    LResult cancelResult = -1;
    int doneAt = -1;
    bool doneCancelled = false;
};

TEST_F(WindowTest, SendAndPostBetweenTwoProcessesCarryAtoms)
{
    WindowHandle p = startPeer();
    ASSERT_TRUE(p);
    EXPECT_EQ(findWindow("testpeer"), p) << "class names compare without case";

    EXPECT_EQ(sendMessage(p, peerAdd, 40, 2), 42);
    EXPECT_EQ(sendMessage(p, peerAdd, 0, -50), -50);

    // The peer reads the atom, then answers with an atom of its own while
    // this process still waits in its send.
    Atom a = globalAddAtom("Grüße aus Tonepress");
    EXPECT_EQ(sendMessage(p, peerText, 0, a), 19);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Grüße aus Tonepress!");
    EXPECT_FALSE(globalGetAtomName(a)) << "the atom went to the receiver with the message";

    // A post comes back as a post: it waits for this side's loop.
    EXPECT_EQ(sendMessage(p, peerPostBack, 7, 0), 1);
    EXPECT_EQ(texts.size(), 1u);
    while (texts.size() < 2 && !peer->exited())
        pumpMessages(20ms);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "posted 7");
}

TEST_F(WindowTest, CrossingSendsDoNotDeadlock)
{
    WindowHandle p = startPeer();
    ASSERT_TRUE(p);
    ASSERT_TRUE(postMessage(p, peerStart, 0, 0));
    while (doneAt < 0 && !peer->exited())
        pumpMessages(20ms);
    EXPECT_EQ(cancelResult, 77);
    EXPECT_TRUE(doneCancelled);
    EXPECT_EQ(doneAt, 5) << "the encode stopped at the step the cancel crossed";
    ASSERT_FALSE(progress.empty());
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], static_cast<int>(i) + 1) << "progress arrives in order";
}

TEST_F(WindowTest, UnknownMessagesReachNoHandler)
{
    WindowHandle p = startPeer();
    ASSERT_TRUE(p);
    LResult before = sendMessage(p, peerCount, 0, 0);
    ASSERT_GT(before, 0);

    Msg onlyHere = registerWindowMessage("OnlyTheHostKnowsThis");
    Atom a = globalAddAtom("lost?");
    EXPECT_EQ(sendMessage(p, onlyHere, 1, a), 0);
    EXPECT_EQ(sendMessage(p, 0, 1, 1), 0);
    EXPECT_FALSE(postMessage(p, 0, 1, 1));
    EXPECT_EQ(sendMessage(p, kLastRegisteredMessage, 1, 1), 0) << "a registered number never handed out";
    EXPECT_EQ(sendMessage(p, 0x10000, 1, 1), 0);
    EXPECT_TRUE(postMessage(p, onlyHere, 1, 1)) << "handed over, then dropped by the receiver";
    EXPECT_FALSE(sendMessageTimeout(p, onlyHere, 1, 1, 10s)) << "a limited send says no handler got it";

    EXPECT_EQ(sendMessage(p, peerCount, 0, 0), before + 1) << "only the counting sends were handled";
    globalDeleteAtom(a);
}

TEST_F(WindowTest, PlainNumbersTravelAsNumbersAndResultsComeBack)
{
    // A second window in this process: a send to it is served by the waiting
    // sender itself.
    std::vector<Msg> seen;
    auto plain = Window::create("TPlatewiseFrm7", [&](Msg m, WParam w, LParam l) -> LResult {
        seen.push_back(m);
        if (m == 1455)
            return static_cast<LResult>(w) * 1000 + (globalGetAtomName(atomFromParam(l)) ? 1 : 0);
        return -1;
    });
    ASSERT_TRUE(plain);
    Atom params = globalAddAtom("/G\r\nmore");
    EXPECT_EQ(sendMessage(findWindow("TPlatewiseFrm7"), 1455, 2, params), 2001);
    EXPECT_EQ(sendMessage(plain->handle(), 1455, 0, 0), 0);
    EXPECT_EQ(sendMessage(plain->handle(), 40029, 0, 0), -1);
    EXPECT_EQ(seen, (std::vector<Msg>{1455, 1455, 40029}));
}

TEST_F(WindowTest, TracePostsArriveInOrderWithOneAtomForBothArguments)
{
    // The trace channel: wParam and lParam carry the same atom; the tracer
    // reads and deletes it once, and the sender never deletes it.
    std::vector<std::string> traces;
    const Msg trace = registerWindowMessage("LoglarkMsg");
    auto tracer = Window::create("TLoglarkFrm", [&](Msg m, WParam w, LParam l) -> LResult {
        Atom a = atomFromParam(w);
        EXPECT_EQ(a, atomFromParam(static_cast<std::uint64_t>(l)));
        traces.push_back(globalGetAtomName(a).value_or("<none>"));
        EXPECT_TRUE(globalDeleteAtom(a));
        EXPECT_FALSE(globalGetAtomName(a)) << "nothing of the atom is left once the tracer deleted it";
        return 0;
    });
    WindowHandle h = findWindow("TLoglarkFrm");
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
        sent.push_back("FC step " + std::to_string(i));
        Atom a = globalAddAtom(sent.back());
        ASSERT_TRUE(postMessage(h, trace, a, a));
    }
    EXPECT_TRUE(traces.empty()) << "a post does not run the handler at once";
    while (traces.size() < sent.size() && pumpMessages(1000ms) > 0) {
    }
    EXPECT_EQ(traces, sent);
}

TEST_F(WindowTest, DyingAndCrashedWindows)
{
    WindowHandle p = startPeer();
    ASSERT_TRUE(p);
    size_t before = socketsIn(env.desktop());

    // The peer ends inside the handler without removing its socket.
    EXPECT_EQ(sendMessage(p, peerCrash, 0, 0), 0);
    peer->waitServing();
    EXPECT_EQ(peer->exitCode(), 3);
    EXPECT_EQ(socketsIn(env.desktop()), before) << "the crashed window's socket is left behind";

    EXPECT_FALSE(isWindow(p));
    EXPECT_FALSE(findWindow("TestPeer"));
    EXPECT_EQ(socketsIn(env.desktop()), before - 1) << "the lookup removed the dead socket";
    EXPECT_EQ(sendMessage(p, peerAdd, 1, 1), 0);
    EXPECT_FALSE(postMessage(p, peerAdd, 1, 1));

    // A handle outlives its window and never reaches a later one of the class.
    WindowHandle old;
    {
        auto gone = Window::create("Transient", [](Msg, WParam, LParam) -> LResult { return 5; });
        old = gone->handle();
        EXPECT_EQ(sendMessage(old, peerAdd, 0, 0), 5);
    }
    auto later = Window::create("Transient", [](Msg, WParam, LParam) -> LResult { return 6; });
    EXPECT_EQ(sendMessage(old, peerAdd, 0, 0), 0);
    EXPECT_EQ(sendMessage(findWindow("Transient"), peerAdd, 0, 0), 6);
    EXPECT_EQ(sendMessage(WindowHandle(), peerAdd, 0, 0), 0);
}

// A Unix socket bound at `path`, as a window's is; -1 when it cannot be.
int boundSocket(const fs::path &path)
{
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const desktop::SocketAddress addr(path.string());
    if (addr.error() != 0 || bind(s, addr.get(), addr.size()) != 0) {
        close(s);
        return -1;
    }
    return s;
}

TEST_F(WindowTest, AStaleSocketIsNoWindow)
{
    // What a process that crashed leaves: a bound socket nobody listens on.
    fs::path stale = env.desktop() / "tloglarkfrm@0000000000000001-1-00000000";
    const int s = boundSocket(stale);
    ASSERT_GE(s, 0);
    close(s);

    EXPECT_FALSE(findWindow("TLoglarkFrm"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));
}

TEST_F(WindowTest, AHungWindowNeverBlocksAPost)
{
    // A window whose process has stopped serving: it listens but never
    // accepts, so its queue of connections fills up.
    fs::path hung = env.desktop() / "hung@0000000000000001-1-00000000";
    const int s = boundSocket(hung);
    ASSERT_GE(s, 0);
    ASSERT_EQ(listen(s, 4), 0);

    WindowHandle h = findWindow("Hung");
    ASSERT_TRUE(h);
    int accepted = 0;
    for (int i = 0; i < 20; ++i)
        accepted += postMessage(h, 1000, i, 0) ? 1 : 0;
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 20) << "posts to a full queue are refused, not waited for";
    EXPECT_FALSE(sendMessageTimeout(h, 1000, 0, 0, 200ms)) << "a send with a limit gives up";
    EXPECT_TRUE(findWindow("Hung")) << "a busy window still counts as one";
    close(s);
}

// A send with a limit also gives up when its caller says so while it waits
// (a program being ended), long before the limit. Were it to wait on, the
// watch ends the wait after 30 s by taking the message and hanging up.
TEST_F(WindowTest, ALimitedSendGivesUpWhenItsCallerSaysSo)
{
    fs::path hung = env.desktop() / "hung@0000000000000001-1-00000000";
    const int s = boundSocket(hung);
    ASSERT_GE(s, 0);
    ASSERT_EQ(listen(s, 4), 0);
    WindowHandle h = findWindow("Hung");
    ASSERT_TRUE(h);
    ASSERT_EQ(fcntl(s, F_SETFL, O_NONBLOCK), 0);

    std::atomic<bool> sent{false}, heldUp{false};
    std::thread watch([&] {
        for (int i = 0; i < 600 && !sent; ++i)
            std::this_thread::sleep_for(50ms);
        if (!sent) {
            heldUp = true;
            for (int c; (c = accept4(s, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
                close(c);
        }
    });
    int asked = 0;
    EXPECT_FALSE(sendMessageTimeout(h, 1000, 0, 0, 3600s, [&] { return ++asked >= 3; }));
    sent = true;
    watch.join();
    EXPECT_FALSE(heldUp) << "the send waited on after it was told to give up";
    EXPECT_GE(asked, 3);
    close(s);
}

// A window may bear a name, as a window has a title: found by its class
// alone like any other, by class and name only as itself.
TEST_F(WindowTest, NamedWindowsAreFoundByClassAloneOrByTheirName)
{
    auto plain = Window::create("TTonepressFrm", [](Msg, WParam, LParam) { return LResult(1); });
    auto first = Window::createNamed("TTonepressFrm", "0123abcd", [](Msg, WParam, LParam) { return LResult(2); });
    auto second = Window::createNamed("TTonepressFrm", "ffff0000", [](Msg, WParam, LParam) { return LResult(3); });
    ASSERT_TRUE(plain && first && second);
    EXPECT_EQ(findWindow("TTonepressFrm"), plain->handle()) << "the oldest of the class, whatever its name";
    EXPECT_EQ(findWindow("ttonepressfrm", "FFFF0000"), second->handle());
    EXPECT_EQ(findWindow("TTonepressFrm", "0123abcd"), first->handle());
    EXPECT_FALSE(findWindow("TTonepressFrm", "0123abc")) << "a name is matched whole";
    EXPECT_FALSE(findWindow("TTonepressFr", "0123abcd"));
    EXPECT_EQ(sendMessage(findWindow("TTonepressFrm", "ffff0000"), 1000, 0, 0), 3);
    plain.reset();
    EXPECT_EQ(findWindow("TTonepressFrm"), first->handle());

    std::string error;
    EXPECT_FALSE(Window::createNamed("TTonepressFrm", std::string(Window::kMaxWindowNameBytes + 1, 'a'),
                                     [](Msg, WParam, LParam) { return LResult(0); }, &error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

// However deep the desktop folder lies, beyond what a socket address holds,
// a window is made there, found and reached from another process.
TEST_F(WindowTest, AWindowInADeepFolderIsMadeFoundAndReached)
{
    testsupport::TempDir base;
    const fs::path deep = base / std::string(100, 'd') / "desk top.x" / std::string(40, 'e');
    testsupport::ScopedEnvironment vars;
    vars.set("TUNEMILL_DESKTOP", deep.string());
    ASSERT_GT(deep.string().size(), sizeof(sockaddr_un::sun_path));

    std::vector<int> seen;
    std::string error;
    auto window = Window::create("Deep", [&](Msg m, WParam w, LParam) -> LResult {
        if (m == hostProgress)
            seen.push_back(int(w));
        return 7;
    }, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(findWindow("Deep"), window->handle());

    testsupport::TempDir out;
    Peer sender({"send", "Deep", "HostProgress", "42", "0"}, out / "stdout");
    EXPECT_EQ(sender.waitServing(), 0);
    EXPECT_EQ(testsupport::readFile(out / "stdout"), "7\n");
    EXPECT_EQ(seen, std::vector<int>{42});
}

TEST_F(WindowTest, ASenderWithoutWindowOrQtApplication)
{
    // The single-instance check: a process with no window and no Qt
    // application finds the running one and sends it a message.
    testsupport::TempDir out;
    Peer sender({"send", "TestHost", "HostProgress", "321", "0"}, out / "stdout");
    EXPECT_EQ(sender.waitServing(), 0);
    EXPECT_EQ(testsupport::readFile(out / "stdout"), "0\n");
    EXPECT_EQ(progress, std::vector<int>{321});

    Peer nobody({"send", "NoSuchClass", "HostProgress", "1", "0"});
    EXPECT_EQ(nobody.waitServing(), 1);
}

TEST_F(WindowTest, OneOfTwoRacingExclusiveCreatorsWins)
{
    Peer first({"exclusive", "OnlyOnce", "3000"});
    Peer second({"exclusive", "OnlyOnce", "3000"});
    int a = first.waitServing();
    int b = second.waitServing();
    EXPECT_EQ(a + b, 1) << "exit codes " << a << " and " << b;

    auto mine = Window::createExclusive("OnlyOnce", [](Msg, WParam, LParam) -> LResult { return 0; });
    ASSERT_TRUE(mine) << "the class is free again once the winner has gone";
    std::string error;
    EXPECT_FALSE(Window::createExclusive("onlyonce", [](Msg, WParam, LParam) -> LResult { return 0; }, &error));
    EXPECT_NE(error.find("exists"), std::string::npos);
}

TEST_F(WindowTest, AForeignUserIsRefused)
{
    if (geteuid() != 0 || !testsupport::haveProgram("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run a peer as another user";
    std::vector<Msg> seen;
    auto target = Window::create("Guarded", [&](Msg m, WParam, LParam) -> LResult {
        seen.push_back(m);
        return 9;
    });
    // Open the way to the socket for everyone, so only the window's own
    // check of the peer stands between a stranger and the handler.
    for (fs::path dir = env.desktop(); dir != dir.root_path(); dir = dir.parent_path())
        chmod(dir.c_str(), static_cast<unsigned>(fs::status(dir).permissions()) | 0011);
    chmod(target->handle().socketPath().c_str(), 0666);
    testsupport::TempDir out;
    chmod(out.path().c_str(), 0777);

    Peer stranger({"raw", target->handle().socketPath(), "1455"}, out / "stdout",
                  {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    stranger.waitServing();
    EXPECT_EQ(testsupport::readFile(out / "stdout"), "refused\n");
    EXPECT_TRUE(seen.empty());

    Peer friendly({"raw", target->handle().socketPath(), "1455"}, out / "friendly");
    friendly.waitServing();
    EXPECT_EQ(testsupport::readFile(out / "friendly"), "answered 9\n");
}

TEST_F(WindowTest, TheSocketFolderIsPrivateAndNeverOneAnotherUserMadeFirst)
{
    testsupport::TempDir home, runtime;
    testsupport::ScopedEnvironment vars;
    vars.set("HOME", home.path().string());
    const fs::path fallback = home / ".cache/tunemill/desktop";
    const fs::path inRuntime = runtime / "tunemill";

    // No runtime folder: a folder of our own below the home folder.
    vars.set("TUNEMILL_DESKTOP", "");
    vars.unset("XDG_RUNTIME_DIR");
    std::string error;
    auto window = Window::create("Homed", [](Msg, WParam, LParam) { return LResult(0); }, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(fs::path(window->handle().socketPath()).parent_path(), fallback);
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(findWindow("Homed"));
    window.reset();

    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    // A folder of the name we would use, made first by another user, is
    // refused by name whichever way it was reached.
    vars.set("XDG_RUNTIME_DIR", runtime.path().string());
    fs::create_directories(inRuntime);
    ASSERT_EQ(chown(inRuntime.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
    for (const fs::path &taken : {inRuntime, fallback}) {
        if (taken == fallback)
            vars.unset("XDG_RUNTIME_DIR");
        error.clear();
        EXPECT_FALSE(Window::create("Homed", [](Msg, WParam, LParam) { return LResult(0); }, &error));
        EXPECT_EQ(error, taken.string() + " belongs to another user");
        EXPECT_FALSE(findWindow("Homed"));
    }
}

TEST_F(WindowTest, HandlerExceptionsStayInsideTheLayer)
{
    std::string reported;
    setExceptionHook([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &x) {
            reported = x.what();
        }
    });
    auto thrower = Window::create("Thrower", [](Msg, WParam, LParam) -> LResult {
        throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(sendMessage(thrower->handle(), 1000, 0, 0), 0);
    EXPECT_EQ(reported, "handler failed");
    setExceptionHook(nullptr);
}

TEST_F(WindowTest, QtEventLoopsDispatchIncludingWindowsMadeBeforeTheApplication)
{
    std::vector<int> got;
    auto early = Window::create("EarlyBird", [&](Msg m, WParam w, LParam) -> LResult {
        got.push_back(static_cast<int>(w));
        return 0;
    });
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    {
        QCoreApplication app(argc, argv);
        auto late = Window::create("LateBird", [&](Msg m, WParam w, LParam) -> LResult {
            got.push_back(static_cast<int>(w));
            return 0;
        });
        // Another process sends to each; a (modal-style) nested event loop
        // dispatches, with no call into the message layer.
        auto runUntil = [](Peer &sender, const std::function<bool()> &done) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (sender.exited() && done())
                    loop.quit();
            });
            poll.start(10);
            loop.exec();
        };
        Peer poster1({"send", "EarlyBird", "HostProgress", "1", "0"});
        runUntil(poster1, [&] { return got.size() >= 1; });
        Peer poster2({"send", "LateBird", "HostProgress", "2", "0"});
        runUntil(poster2, [&] { return got.size() >= 2; });
        EXPECT_EQ(got, (std::vector<int>{1, 2}));
    }
    // A send waits without running timers; the event loop runs them later.
    bool timerRan = false;
    {
        QCoreApplication app(argc, argv);
        QTimer::singleShot(0, [&] { timerRan = true; });
        EXPECT_EQ(sendMessage(early->handle(), 1000, 4, 0), 0);
        EXPECT_FALSE(timerRan);
        QCoreApplication::processEvents();
        EXPECT_TRUE(timerRan);
    }
    EXPECT_EQ(got.back(), 4);
    EXPECT_EQ(sendMessage(early->handle(), 1000, 3, 0), 0) << "served without the application again";
    EXPECT_EQ(got.back(), 3);
}

} // namespace

// Whatever stands under the instance lock's name (a link to a file of the
// user's, a pipe) gives way to a lock file of our own and is never followed;
// what cannot be replaced (a folder) fails with the reason. Either way no
// second lock is had while the first is held.
TEST(InstanceLockTest, WhatStandsInPlaceOfTheLockFileIsReplacedNeverFollowed)
{
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir outside;
    const fs::path lockFile = env.desktop() / ".tinstance.instance";
    const fs::path notes = outside / "notes.txt";
    struct Case { const char *what; std::function<void()> plant; bool taken; };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"a link to a file of the user's", [&] { fs::create_symlink(notes, lockFile); }, true},
        {"a link to a file that does not exist", [&] { fs::create_symlink(outside / "new.txt", lockFile); }, true},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }, true},
        {"a folder", [&] { fs::create_directories(lockFile / "inside"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(lockFile);
        testsupport::writeFile(notes, "my notes\n");
        c.plant();
        std::unique_ptr<InstanceLock> first, second;
        std::string error;
        const InstanceLock::Outcome outcome = InstanceLock::tryTake("TInstance", first, &error);
        EXPECT_EQ(testsupport::readFile(notes), "my notes\n");
        EXPECT_FALSE(fs::exists(outside / "new.txt"));
        if (c.taken) {
            ASSERT_EQ(outcome, InstanceLock::Outcome::Taken) << error;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile)));
            EXPECT_EQ(InstanceLock::tryTake("TInstance", second, &error), InstanceLock::Outcome::Held);
        } else {
            EXPECT_EQ(outcome, InstanceLock::Outcome::Failed);
            EXPECT_EQ(error, "cannot replace " + lockFile.string() + ", which is not a plain file: Is a directory");
            EXPECT_TRUE(fs::exists(lockFile / "inside"));
        }
    }
}
