// Tunemill.exe as a user starts it: once, twice, with parameters.

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts the folder's Tunemill.exe with its output passed through.
bool startTunemill(QProcess &process, const fs::path &program, const QStringList &arguments = {})
{
    process.setProgram(QString::fromStdString((program / "Tunemill.exe").string()));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    return process.waitForStarted();
}

// Waits up to a minute for `done` while the program runs.
bool waitWhileRunning(QProcess &process, const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired())
        process.waitForFinished(50);
    return done();
}

struct Received {
    winmsg::Msg msg = 0;
    winmsg::WParam wParam = 0;
    bool hasAtom = false;
    std::string atomText;
};

class TunemillStart : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    // One empty CD drive on any machine, so no box asks for a drive.
    testsupport::DriveListFile drives{{"-"}};

    void SetUp() override
    {
        // The program and the CD libraries it loads.
        for (const char *file : {"Tunemill.exe", "libtunemill_cdrom.so", "PITREEL.DLL", "WNASPI32.DLL"})
            fs::copy_file(testsupport::stagedProgramFolder() / file, program / file);
        // A stand-in that starts and ends, so no box asks for the real one.
        testsupport::writeFile(program / "Tonepress.exe", "#!/bin/sh\nexit 0\n");
        fs::permissions(program / "Tonepress.exe", fs::perms::owner_exec, fs::perm_options::add);
    }

    // Starts Tunemill.exe and serves this process's windows until it ends.
    int runTunemill(const QStringList &arguments, int timeoutMs = 60000)
    {
        QProcess process;
        EXPECT_TRUE(startTunemill(process, program.path(), arguments));
        QDeadlineTimer deadline(timeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            winmsg::pumpMessages(std::chrono::milliseconds(20));
            process.waitForFinished(10);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "Tunemill.exe did not end";
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Nothing of a running program appears in the folder.
    void expectFolderUntouched()
    {
        for (const char *name : {"Tunemill.ini", "RealAudio files", "RAXDAT.txt"})
            EXPECT_FALSE(fs::exists(program / name)) << name;
    }
};
} // namespace

TEST_F(TunemillStart, SecondStartHandsItsParametersToTheRunningOneAndEnds)
{
    std::vector<Received> received;
    auto running = winmsg::Window::create("TPlatewiseFrm7", [&](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam l) {
        Received r{msg, w, l != 0, {}};
        if (l != 0) {
            const winmsg::Atom atom = winmsg::atomFromParam(static_cast<uint64_t>(l));
            r.atomText = winmsg::globalGetAtomName(atom).value_or("<unreadable>");
            winmsg::globalDeleteAtom(atom);
        }
        received.push_back(r);
        return winmsg::LResult(0);
    });
    ASSERT_TRUE(running);

    const QString longPart(200, QLatin1Char('a'));
    struct Case { QStringList arguments; size_t count; bool hasAtom; std::string text; const char *what; };
    const Case cases[] = {
        {{}, 0, false, "", "no parameters: wParam 0, lParam 0"},
        {{"My Disc.cue", "/G"}, 2, true, "My Disc.cue\r\n/G", "a blank stays inside its parameter"},
        {{longPart, longPart}, 2, true, std::string(200, 'a') + "\r\n" + std::string(53, 'a'),
         "cut after 255 characters"},
    };
    for (const Case &c : cases) {
        received.clear();
        EXPECT_EQ(runTunemill(c.arguments), 0) << c.what;
        ASSERT_EQ(received.size(), 1u) << c.what;
        EXPECT_EQ(received[0].msg, 1455u);
        EXPECT_EQ(received[0].wParam, c.count) << c.what;
        EXPECT_EQ(received[0].hasAtom, c.hasAtom) << c.what;
        EXPECT_EQ(received[0].atomText, c.text) << c.what;
        expectFolderUntouched();
    }
}

TEST_F(TunemillStart, TwoStartsInOneProgramFolderLeaveOneProgramRunning)
{
    QProcess first;
    ASSERT_TRUE(startTunemill(first, program.path()));
    ASSERT_TRUE(waitWhileRunning(first, [] { return bool(winmsg::findWindow("TPlatewiseFrm7")); }))
        << "the first start shows its window";
    const winmsg::WindowHandle firstWindow = winmsg::findWindow("TPlatewiseFrm7");

    EXPECT_EQ(runTunemill({"/G"}), 0) << "the second start ends at once";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(winmsg::isWindow(firstWindow));
    EXPECT_EQ(winmsg::findWindow("TPlatewiseFrm7"), firstWindow) << "no second main window";
    first.kill();
    first.waitForFinished();
}

namespace {

// The D-Bus programs still running that were started from a process with
// this environment entry (a bus the D-Bus library launched for it).
std::vector<std::string> busProgramsOf(const std::string &entry)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &process : fs::directory_iterator("/proc", ec)) {
        std::string comm;
        try {
            comm = testsupport::readFile(process.path() / "comm");
        } catch (const std::exception &) {
            continue;
        }
        if (!comm.starts_with("dbus-"))
            continue;
        std::string environ;
        try {
            environ = testsupport::readFile(process.path() / "environ");
        } catch (const std::exception &) {
            continue;
        }
        if (environ.find('\0' + entry + '\0') != std::string::npos)
            found.push_back(process.path().filename().string() + " " + comm);
    }
    return found;
}

} // namespace

TEST_F(TunemillStart, WithoutASessionBusNoneIsStartedAndNoneLeftBehind)
{
    // The stand-in for Tonepress notes the bus address Tunemill hands on.
    const fs::path noted = program / "bus";
    testsupport::writeFile(program / "Tonepress.exe", "#!/bin/sh\nprintf '%s' \"${DBUS_SESSION_BUS_ADDRESS-unset}\" > '" +
                                                          noted.string() + ".new' && mv '" + noted.string() + ".new' '" +
                                                          noted.string() + "'\n");
    testsupport::TempDir runtime; // a runtime folder without the user's bus
    testsupport::ScopedEnvironment vars;
    vars.unset("DBUS_SESSION_BUS_ADDRESS");
    vars.set("XDG_RUNTIME_DIR", runtime.path().string());

    QProcess tunemill;
    ASSERT_TRUE(startTunemill(tunemill, program.path()));
    waitWhileRunning(tunemill, [&] { return fs::exists(noted); });
    ::kill(static_cast<pid_t>(tunemill.processId()), SIGTERM);
    ASSERT_TRUE(tunemill.waitForFinished(60000));
    ASSERT_TRUE(fs::exists(noted)) << "Tunemill started Tonepress";
    // An address where nothing listens: asking for the bus fails at once,
    // in Tunemill and in what it starts, instead of launching a bus.
    EXPECT_EQ(testsupport::readFile(noted), "unix:path=/dev/null/no-session-bus");
    EXPECT_EQ(busProgramsOf("TUNEMILL_DESKTOP=" + env.desktop().string()), std::vector<std::string>{});
}

TEST(TunemillSession, EndingTheSessionClosesTunemillAndTonepressWithTheSettingsWritten)
{
    testsupport::IsolatedEnvironment env;
    testsupport::DriveListFile drives({"-"});
    testsupport::TempDir root;
    const fs::path program = root / "Tunemill";
    testsupport::copyProgramFolder(program);
    fs::remove(program / "Tunemill.ini");

    QProcess tunemill;
    ASSERT_TRUE(startTunemill(tunemill, program));
    waitWhileRunning(tunemill,
                     [] { return winmsg::findWindow("TPlatewiseFrm7") && winmsg::findWindow("TTonepressFrm"); });
    const winmsg::WindowHandle tonepress = winmsg::findWindow("TTonepressFrm");
    ASSERT_TRUE(tonepress) << "Tunemill started Tonepress from its folder";

    ::kill(static_cast<pid_t>(tunemill.processId()), SIGTERM);
    ASSERT_TRUE(tunemill.waitForFinished(60000));
    EXPECT_EQ(tunemill.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tunemill.exitCode(), 0);
    const std::string settings = testsupport::readFile(program / "Tunemill.ini");
    for (const char *section : {"[Position]", "[CDDA]", "[RealAudio]", "[Format]", "[CDDB]", "[WAV]"})
        EXPECT_NE(settings.find(section), std::string::npos) << section;

    // Told to close, Tonepress goes too.
    EXPECT_TRUE(testsupport::pollUntil([&] { return !winmsg::isWindow(tonepress); }, 30000));
}

namespace {
// A whole program folder as a user has it, started as a real process, with a
// tracer window that collects the program's trace texts.
class TunemillProcess : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir root;
    fs::path program = root / "Tunemill";
    QProcess process;
    std::vector<std::string> traces;
    std::unique_ptr<winmsg::Window> tracer;

    void SetUp() override
    {
        testsupport::copyProgramFolder(program);
        fs::remove(program / "Tunemill.ini");
        const winmsg::Msg traceMessage = winmsg::registerWindowMessage("LoglarkMsg");
        tracer = winmsg::Window::create("TLoglarkFrm", [this, traceMessage](winmsg::Msg msg, winmsg::WParam,
                                                                          winmsg::LParam l) {
            if (msg == traceMessage && l != 0) {
                const winmsg::Atom atom = winmsg::atomFromParam(static_cast<uint64_t>(l));
                traces.push_back(winmsg::globalGetAtomName(atom).value_or(""));
                winmsg::globalDeleteAtom(atom);
            }
            return winmsg::LResult(0);
        });
        ASSERT_TRUE(tracer);
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        // Tonepress ends on its own once Tunemill's window is gone.
        EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 30000));
    }

    void start()
    {
        ASSERT_TRUE(startTunemill(process, program));
    }

    bool traced(const std::string &text) const
    {
        return std::find(traces.begin(), traces.end(), text) != traces.end();
    }

    // Serves the tracer until `done` holds, the program ends or a minute passes.
    bool waitUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(60000);
        while (!done() && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            winmsg::pumpMessages(std::chrono::milliseconds(20));
            process.waitForFinished(5);
        }
        return done();
    }

    // Sends the signal and serves the tracer until the program ends or
    // `guardMs` pass; true when it ended.
    bool signalAndWaitForTheEnd(int signal, int guardMs)
    {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QDeadlineTimer deadline(guardMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            winmsg::pumpMessages(std::chrono::milliseconds(20));
            process.waitForFinished(5);
        }
        return process.state() == QProcess::NotRunning;
    }

    // Sends the signal and waits (with a generous guard) for the program to
    // end through its close sequence.
    void terminateAndExpectANormalEnd(int signal)
    {
        ASSERT_TRUE(signalAndWaitForTheEnd(signal, 30000)) << "the program hangs after the signal";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the signal killed the program";
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(traced("FClose end")) << "the close sequence did not run";
        EXPECT_TRUE(fs::exists(program / "Tunemill.ini")) << "the settings were not written";
    }
};
} // namespace

TEST_F(TunemillProcess, TerminationSignalEndsAProgramThatShowsAStartUpBox)
{
    struct Case { const char *shows; std::vector<std::string> drives; bool withTonepress; const char *boxTrace; int signal; };
    const Case cases[] = {
        {"no CD drive: a box while the window is first shown", {}, true, "Default CD device not found", SIGTERM},
        {"no Tonepress: a box while the window is still being made", {"-"}, false, "FC start", SIGHUP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shows);
        testsupport::DriveListFile drives(c.drives);
        if (!c.withTonepress)
            fs::remove(program / "Tonepress.exe");
        fs::remove(program / "Tunemill.ini");
        // A job file in the program folder, in another spelling, may be
        // another desktop's: no start of this one takes it.
        testsupport::writeFile(program / "raxdat.TXT", "0\r\n");
        traces.clear();
        start();
        ASSERT_TRUE(waitUntil([&] { return traced(c.boxTrace); })) << "the program did not get to its box";
        terminateAndExpectANormalEnd(c.signal);
        if (!c.withTonepress) {
            EXPECT_FALSE(traced("FS start")) << "the window was shown after the signal";
        }
        EXPECT_TRUE(fs::exists(program / "raxdat.TXT")) << "another desktop's job file was taken";
        TearDown();
    }
}

// A drive that answers nothing holds the start in a wait that takes up no
// signal (here for ten minutes): a SIGTERM still ends the program, named on
// stderr, as the signal itself would.
TEST_F(TunemillProcess, TerminationSignalEndsAStartThatWaitsOnADrive)
{
    testsupport::DriveListFile drives({"- hang=all"});
    testsupport::ScopedEnvironment vars;
    vars.set("TUNEMILL_ASPI_TIMEOUT_MS", "600000");
    process.setProgram(QString::fromStdString((program / "Tunemill.exe").string()));
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    // The drives are probed as the window first shows, after the splash.
    ASSERT_TRUE(waitUntil([&] { return traced("FS start"); })) << "the main window was not being shown";
    // Well past the grace, well short of the drive's wait.
    ASSERT_TRUE(signalAndWaitForTheEnd(SIGTERM, 60000)) << "the signal was not answered";
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << "exit code " << process.exitCode();
    EXPECT_EQ(process.exitCode(), SIGTERM);
    EXPECT_TRUE(process.readAllStandardError().contains(
        "Tunemill.exe: a termination signal came while the program was busy starting"));
}

TEST_F(TunemillProcess, ACopiedProgramFolderKeepsItsTitlesAndPlaylists)
{
    testsupport::DriveListFile drives({"-"});
    // The catalogue as an earlier run left it, in a folder that is now gone.
    const std::string old = "/home/someone else/Tunemill/RealAudio files/";
    const fs::path titles = program / "RealAudio files";
    fs::create_directories(titles);
    testsupport::writeFile(titles / "A_One.ra", "one");
    testsupport::writeFile(titles / "A_Two.ra", "two");
    testsupport::writeFile(titles / "TMXRAFDB.ini",
                           "[1]\r\nAuthor=A\r\nTitle=One\r\nFileName=" + old + "A_One.ra\r\n"
                           "[2]\r\nAuthor=A\r\nTitle=Two\r\nCopyright=(c) A\r\nFileName=" + old + "A_Two.ra\r\n"
                           "[3]\r\nAuthor=A\r\nTitle=Gone\r\nFileName=" + old + "A_Gone.ra\r\n");
    testsupport::writeFile(titles / "RAPLISTS.ini",
                           "[1]\r\nPlayListName=Mine\r\nCount=3\r\nSeconds=0\r\n0=2\r\n1=3\r\n2=1\r\n");

    start();
    ASSERT_TRUE(waitUntil([&] { return traced("FS end"); })) << "the window was not shown";
    terminateAndExpectANormalEnd(SIGTERM);

    const std::string store = testsupport::readFile(titles / "TMXRAFDB.ini");
    EXPECT_NE(store.find("FileName=" + (titles / "A_One.ra").string() + "\r\n"), std::string::npos) << store;
    EXPECT_NE(store.find("FileName=" + (titles / "A_Two.ra").string() + "\r\n"), std::string::npos) << store;
    EXPECT_NE(store.find("Copyright=(c) A"), std::string::npos) << store;
    EXPECT_EQ(store.find("[3]"), std::string::npos) << "a title whose file is really gone stays purged";
    const std::string lists = testsupport::readFile(titles / "RAPLISTS.ini");
    EXPECT_NE(lists.find("PlayListName=Mine"), std::string::npos) << lists;
    EXPECT_NE(lists.find("Count=2\r\n"), std::string::npos) << lists;
    EXPECT_NE(lists.find("0=2\r\n1=1\r\n"), std::string::npos) << "the two titles in their order: " << lists;
}

namespace {

// The live windows of a class on the desktop, counted by their sockets.
size_t windowsOfClass(const fs::path &desktop, const std::string &key)
{
    size_t count = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(desktop, ec))
        // A window that bears a name has it after a '#'.
        if (entry.is_socket() && (entry.path().filename().string().starts_with(key + "@")
                                  || entry.path().filename().string().starts_with(key + "#")))
            ++count;
    return count;
}

} // namespace

// Two starts on one folder and one desktop within a few milliseconds, as a
// double click and a launcher might do: one runs with its Tonepress, the
// other hands its parameters over and ends. So also when a link (to a file
// of the user's) stands where the instance lock goes: it gives way to a
// lock file, and the file it points to stays as it was.
TEST_F(TunemillProcess, TwoStartsAtTheSameMomentLeaveOneTunemillWithOneTonepress)
{
    testsupport::DriveListFile drives({"-"});
    const fs::path lockFile = env.desktop() / ".tplatewisefrm7.instance";
    const fs::path notes = root / "notes.txt";
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "a link in place of the lock file" : "no lock file yet");
        traces.clear();
        fs::remove(lockFile);
        if (planted) {
            testsupport::writeFile(notes, "my notes\n");
            fs::create_symlink(notes, lockFile);
        }
        QProcess second;
        ASSERT_TRUE(startTunemill(process, program, {QStringLiteral("first start")}));
        ASSERT_TRUE(startTunemill(second, program, {QStringLiteral("second start"), QStringLiteral("/G")}));

        QDeadlineTimer deadline(60000);
        while (process.state() != QProcess::NotRunning && second.state() != QProcess::NotRunning &&
               !deadline.hasExpired()) {
            winmsg::pumpMessages(std::chrono::milliseconds(20));
            process.waitForFinished(5);
            second.waitForFinished(5);
        }
        QProcess &ended = process.state() == QProcess::NotRunning ? process : second;
        QProcess &running = &ended == &process ? second : process;
        ASSERT_EQ(ended.state(), QProcess::NotRunning) << "both starts run";
        EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended.exitCode(), 0);
        ASSERT_EQ(running.state(), QProcess::Running) << "neither start runs";

        auto serveWhileRunning = [&](const std::function<bool()> &done, int ms) {
            QDeadlineTimer limit(ms);
            while (!done() && running.state() != QProcess::NotRunning && !limit.hasExpired()) {
                winmsg::pumpMessages(std::chrono::milliseconds(20));
                running.waitForFinished(5);
            }
            return done();
        };
        ASSERT_TRUE(serveWhileRunning([&] { return traced("FS end") && bool(winmsg::findWindow("TTonepressFrm")); },
                                      60000))
            << "the running one did not show its window and start Tonepress";
        EXPECT_EQ(windowsOfClass(env.desktop(), "tplatewisefrm7"), 1u);
        EXPECT_EQ(windowsOfClass(env.desktop(), "ttonepressfrm"), 1u);
        // The running one got the parameters of the one that ended.
        const std::string handed = &ended == &second ? "Second start: 2 parameters: second start\r\n/G"
                                                     : "Second start: 1 parameters: first start";
        EXPECT_TRUE(serveWhileRunning([&] { return traced(handed); }, 30000))
            << "expected the trace \"" << handed << "\"";
        if (planted) {
            EXPECT_EQ(testsupport::readFile(notes), "my notes\n");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile)));
        }

        ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
        serveWhileRunning([] { return false; }, 30000);
        EXPECT_EQ(running.state(), QProcess::NotRunning) << "the program hangs after the signal";
        EXPECT_EQ(running.exitCode(), 0);
        if (running.state() != QProcess::NotRunning) {
            running.kill();
            running.waitForFinished();
        }
        EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 30000));
    }
}

namespace {

// Covers /tmp with a fresh volume in this mount namespace, so what a test
// makes there never reaches the machine's /tmp; the staged program folder
// stays reachable where it is, should it lie below /tmp.
void coverTmp()
{
    const int old = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777"), 0) << std::strerror(errno);
    const fs::path staged = testsupport::stagedProgramFolder();
    const fs::path below = staged.lexically_relative("/tmp");
    if (!below.empty() && *below.begin() != "..") {
        fs::create_directories(staged);
        const std::string source = "/proc/self/fd/" + std::to_string(old) + "/" + below.string();
        ASSERT_EQ(::mount(source.c_str(), staged.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    }
    ::close(old);
    if (const char *temp = std::getenv("TMPDIR"); temp && *temp)
        fs::create_directories(temp);
}

// Makes the folder `home` and gives it to this user's account entry as its
// home folder, in this mount namespace only; false when the account
// database is not read from /etc/passwd here.
bool accountHomeIs(const fs::path &home, const fs::path &scratch)
{
    fs::create_directories(home);
    std::string passwd = testsupport::readFile("/etc/passwd"), changed;
    std::istringstream lines(passwd);
    const std::string uid = std::to_string(::geteuid());
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');)
            fields.push_back(field);
        if (fields.size() >= 7 && fields[2] == uid) {
            fields[5] = home.string();
            line.clear();
            for (size_t i = 0; i < fields.size(); ++i)
                line += (i ? ":" : "") + fields[i];
        }
        changed += line + "\n";
    }
    testsupport::writeFile(scratch, changed);
    EXPECT_EQ(::mount(scratch.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const struct passwd *account = ::getpwuid(::geteuid());
    return account && home == account->pw_dir;
}

} // namespace

// Without HOME, another local user could make the old fallback folder in
// /tmp first, world-writable, with cdplayer.ini as a link to a file of
// ours. The disc titles go below the account's own home folder instead, and
// the planted link is never written through.
TEST(TunemillWithoutHome, DiscTitlesGoBelowTheAccountsHomeAndNeverThroughAPlantedLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant a folder as another user";
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE("-m");
    coverTmp();
    testsupport::TempDir work;
    const fs::path home = work / "account home";
    if (!accountHomeIs(home, work / "passwd"))
        GTEST_SKIP() << "the account database is not read from /etc/passwd here";

    // What the other user plants, owned by them and open to all.
    const fs::path mine = work / "mine.txt";
    testsupport::writeFile(mine, "my own notes\n");
    const fs::path planted = "/tmp/.local/share/tunemill/windows";
    fs::create_directories(planted);
    for (fs::path dir = planted; dir != "/tmp"; dir = dir.parent_path()) {
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        fs::permissions(dir, fs::perms::all);
    }
    fs::create_symlink(mine, planted / "cdplayer.ini");

    testsupport::IsolatedEnvironment env;
    testsupport::ScopedEnvironment vars;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "TUNEMILL_WINDIR"})
        vars.unset(name);
    const fs::path program = work / "Tunemill";
    testsupport::copyProgramFolder(program);
    testsupport::DriveListFile drives({testsupport::driveLine(testsupport::makeDisc(work / "disc", "--tracks 2"))});

    QProcess tunemill;
    ASSERT_TRUE(startTunemill(tunemill, program));
    const fs::path titles = home / ".local/share/tunemill/windows/cdplayer.ini";
    const bool written = waitWhileRunning(tunemill, [&] {
        std::error_code ec;
        return fs::exists(titles, ec) && testsupport::readFile(titles).find("EntryType=1") != std::string::npos;
    });
    ::kill(static_cast<pid_t>(tunemill.processId()), SIGTERM);
    EXPECT_TRUE(tunemill.waitForFinished(60000));
    EXPECT_TRUE(written) << "the disc entry did not reach the account's home folder";
    EXPECT_EQ(testsupport::readFile(mine), "my own notes\n") << "the disc entry went through the planted link";
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted / "cdplayer.ini")));
    EXPECT_EQ(fs::status(home / ".local/share/tunemill/windows").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 30000));
}

namespace {

// Starts Tunemill.exe from `folder` with its standard error kept, and waits
// up to a minute for `text` in it; the process is ended afterwards.
std::string startAndAwaitError(const fs::path &program, const fs::path &folder, const std::string &text)
{
    QProcess tunemill;
    tunemill.setProgram(QString::fromStdString((program / "Tunemill.exe").string()));
    tunemill.setWorkingDirectory(QString::fromStdString(folder.string()));
    tunemill.start();
    EXPECT_TRUE(tunemill.waitForStarted());
    std::string error;
    QDeadlineTimer deadline(60000);
    while (error.find(text) == std::string::npos && tunemill.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        tunemill.waitForReadyRead(50);
        error += tunemill.readAllStandardError().toStdString();
    }
    tunemill.kill();
    tunemill.waitForFinished();
    return error + tunemill.readAllStandardError().toStdString();
}

} // namespace

// Without HOME, or with one that is no absolute path, the findable windows
// and the instance lock go below the account's home only where nobody else
// could have made or swap the folders; otherwise the start ends, saying why
// (with the system's reason where a folder cannot be made), and makes
// nothing there.
TEST(TunemillWithoutHome, TheDesktopFolderIsMadeOnlyWhereNobodyElseCanReach)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the home folder to another user and to mount";
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE("-m");
    testsupport::TempDir work;
    const fs::path home = work / "account home";
    if (!accountHomeIs(home, work / "passwd"))
        GTEST_SKIP() << "the account database is not read from /etc/passwd here";

    testsupport::IsolatedEnvironment env;
    testsupport::ScopedEnvironment vars;
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "TUNEMILL_DESKTOP"})
        vars.unset(name);
    // Without XDG_RUNTIME_DIR, Qt makes a runtime folder in the temporary
    // folder: the test's own, which goes with it.
    fs::create_directories(work / "tmp");
    vars.set("TMPDIR", (work / "tmp").string());
    const fs::path program = work / "Tunemill";
    testsupport::copyProgramFolder(program);
    testsupport::DriveListFile drives({"-"});

    struct Case { const char *what; std::function<void()> setUp; std::string says; };
    const Case cases[] = {
        {"another user's home all may write",
         [&] {
             ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
             fs::permissions(home, fs::perms::all);
         },
         home.string() + " belongs to another user"},
        {"a read-only home of ours",
         [&] {
             ASSERT_EQ(::chown(home.c_str(), 0, 0), 0);
             fs::permissions(home, fs::perms::owner_all);
             ASSERT_EQ(::mount(home.c_str(), home.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
             ASSERT_EQ(::mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                 << std::strerror(errno);
         },
         "cannot create " + (home / ".cache").string() + ": Read-only file system"},
    };
    const auto emptyHome = [&] {
        for (const auto &entry : fs::directory_iterator(home))
            fs::remove_all(entry.path());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        emptyHome();
        c.setUp();
        const std::string error = startAndAwaitError(program, work.path(), c.says);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(fs::is_empty(home)) << "made something in the home folder";
        EXPECT_FALSE(fs::exists(program / "Tunemill.ini"));
    }
    ASSERT_EQ(::umount(home.c_str()), 0);
    emptyHome();

    // A relative HOME counts as none: the account's home, never the folder
    // the program was started in.
    vars.set("HOME", "relative home");
    QProcess tunemill;
    tunemill.setWorkingDirectory(QString::fromStdString(work.path().string()));
    ASSERT_TRUE(startTunemill(tunemill, program));
    const fs::path desktop = home / ".cache/tunemill/desktop";
    const bool found = waitWhileRunning(tunemill, [&] {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(desktop, ec))
            if (entry.path().filename().string().starts_with("tplatewisefrm7@") &&
                winmsg::isWindow(winmsg::WindowHandle(entry.path().string())))
                return true;
        return false;
    });
    ::kill(static_cast<pid_t>(tunemill.processId()), SIGTERM);
    EXPECT_TRUE(tunemill.waitForFinished(60000));
    EXPECT_TRUE(found) << "the main window was not made known below the account's home";
    EXPECT_FALSE(fs::exists(work / "relative home"));
    EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 30000));
}

// Without /proc the program cannot learn its own folder; the current folder
// never stands in for it. The start says so and ends, writing nothing.
TEST(TunemillWithoutProc, TheStartNamesTheMissingProgramFolderAndWritesNothing)
{
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE(::geteuid() == 0 ? "-m" : "-rm");
    testsupport::IsolatedEnvironment env;
    testsupport::DriveListFile drives({"-"});
    testsupport::TempDir work;
    const fs::path program = work / "Tunemill";
    testsupport::copyProgramFolder(program);
    fs::remove(program / "Tunemill.ini");
    const fs::path current = work / "current";
    fs::create_directories(current);
    const bool unmounted = ::umount2("/proc", MNT_DETACH) == 0;
    if (!unmounted) {
        ASSERT_EQ(::mount("none", "/proc", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    }

    const std::string says = "Tunemill cannot find its own program folder";
    const std::string error = startAndAwaitError(program, current, says);
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(current)) << "wrote into the current folder";
    for (const char *name : {"Tunemill.ini", "RealAudio files"})
        EXPECT_FALSE(fs::exists(program / name)) << name;
    EXPECT_TRUE(fs::is_empty(env.desktop())) << "took the instance lock";
    // The leak check at this process's end reads /proc.
    EXPECT_EQ(unmounted ? ::mount("proc", "/proc", "proc", 0, nullptr) : ::umount("/proc"), 0) << std::strerror(errno);
}
