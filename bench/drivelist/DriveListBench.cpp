// Tunemill's start with a drive list far longer than the drives it can
// name, all lines one disc, under a given limit of open files:
//
//   bench_drivelist [--program FOLDER] [LINES:LIMIT ...]
//       (default 1100:1024 and 100000 at the hard limit)
//
// For each case it prints the time to the main window's first show (its
// "FS start" trace, which a tracer window this program opens receives), the
// time from a SIGTERM to the program's end, and the program's peak resident
// memory. The SIGTERM goes when the window shows, or 10 s into a start that
// shows none; a program still running 300 s after it is killed, and the
// figure says so. FOLDER (default: the staged program folder) is copied
// whole, so Tonepress starts as it does for a user.

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto SignalIfNoWindow = std::chrono::seconds(10);
constexpr auto EndPatience = std::chrono::seconds(300);

struct Case {
    long lines;
    rlim_t limit;
};

struct Figures {
    std::optional<double> windowMs;   // none: no window before the signal
    std::optional<double> endMs;      // none: still running after EndPatience
    long peakKiB = 0;
};

// Serves this process's windows until `done` holds or `limit` passes.
bool waitServing(const std::function<bool()> &done, Clock::duration limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        winmsg::pumpMessages(std::chrono::milliseconds(5));
    }
    return true;
}

Figures runCase(const fs::path &program, const fs::path &list, rlim_t limit, bool &windowShown)
{
    Figures f;
    windowShown = false;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_NOFILE, &r);
        setenv("TUNEMILL_CDROMS", list.c_str(), 1);
        const std::string exe = (program / "Tunemill.exe").string();
        execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    bool ended = false;
    auto reap = [&] { return ended || (ended = wait4(pid, &status, WNOHANG, &usage) == pid); };
    waitServing([&] { return windowShown || reap(); }, SignalIfNoWindow);
    if (windowShown)
        f.windowMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const auto signalled = Clock::now();
    kill(pid, SIGTERM);
    if (waitServing(reap, EndPatience)) {
        f.endMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    } else {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    f.peakKiB = usage.ru_maxrss;
    // The next start begins without an earlier run's Tonepress.
    waitServing([] { return !winmsg::findWindow("TTonepressFrm"); }, std::chrono::seconds(15));
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    fs::path stage = TUNEMILL_STAGE_DIR;
    std::vector<Case> cases;
    rlimit hard {};
    getrlimit(RLIMIT_NOFILE, &hard);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            stage = argv[++i];
        } else if (const size_t colon = arg.find(':'); colon != std::string::npos) {
            cases.push_back({std::atol(arg.c_str()), rlim_t(std::atol(arg.c_str() + colon + 1))});
        } else {
            std::fprintf(stderr, "usage: bench_drivelist [--program FOLDER] [LINES:LIMIT ...]\n");
            return 2;
        }
    }
    if (cases.empty())
        cases = {{1100, 1024}, {100000, hard.rlim_max}};

    char pattern[] = "/tmp/tunemill-drivelist-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const fs::path program = root / "program";
    std::error_code error;
    fs::copy(stage, program, fs::copy_options::recursive, error);
    if (error || !fs::exists(program / "Tunemill.exe") || !fs::exists(program / "mkdisc")) {
        std::fprintf(stderr, "bench_drivelist: %s is no program folder\n", stage.c_str());
        fs::remove_all(root);
        return 1;
    }
    fs::remove(program / "Tunemill.ini");
    fs::create_directories(root / "desktop");
    fs::permissions(root / "desktop", fs::perms::owner_all, fs::perm_options::replace);
    setenv("TUNEMILL_DESKTOP", (root / "desktop").c_str(), 1);
    setenv("TUNEMILL_WINDIR", (root / "windows").c_str(), 1);
    setenv("TUNEMILL_SYSDIR", (root / "windows/system").c_str(), 1);
    setenv("TUNEMILL_AUDIO", "virtual", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string mkdisc = (program / "mkdisc").string() + " --out " + (root / "demo").string()
        + " --tracks 3 >/dev/null";
    if (std::system(mkdisc.c_str()) != 0) {
        std::fprintf(stderr, "bench_drivelist: mkdisc could not write the disc image\n");
        fs::remove_all(root);
        return 1;
    }

    bool windowShown = false;
    const winmsg::Msg trace = winmsg::registerWindowMessage("LoglarkMsg");
    auto tracer = winmsg::Window::create("TLoglarkFrm", [&](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam) {
        if (msg == trace) {
            const winmsg::Atom atom = winmsg::atomFromParam(w);
            if (winmsg::globalGetAtomName(atom).value_or("") == "FS start")
                windowShown = true;
            winmsg::globalDeleteAtom(atom);
        }
        return winmsg::LResult(0);
    });
    if (!tracer) {
        std::fprintf(stderr, "bench_drivelist: cannot open the tracer window\n");
        fs::remove_all(root);
        return 1;
    }

    std::printf("Tunemill's start with a long drive list (one disc on every line), program %s\n", stage.c_str());
    std::printf("  %8s %8s  %14s  %16s  %10s\n", "lines", "fd limit", "to the window", "SIGTERM to end", "peak RSS");
    for (const Case &c : cases) {
        const fs::path list = root / ("cdroms-" + std::to_string(c.lines));
        {
            std::ofstream out(list);
            for (long i = 0; i < c.lines; ++i)
                out << (root / "demo.cue").string() << '\n';
        }
        const Figures f = runCase(program, list, c.limit, windowShown);
        char window[32], end[32];
        if (f.windowMs)
            std::snprintf(window, sizeof window, "%10.0f ms", *f.windowMs);
        else
            std::snprintf(window, sizeof window, "none in %lld s", static_cast<long long>(SignalIfNoWindow.count()));
        if (f.endMs)
            std::snprintf(end, sizeof end, "%12.0f ms", *f.endMs);
        else
            std::snprintf(end, sizeof end, "over %lld s", static_cast<long long>(EndPatience.count()));
        std::printf("  %8ld %8llu  %14s  %16s  %7ld MiB\n", c.lines, static_cast<unsigned long long>(c.limit), window,
                    end, f.peakKiB / 1024);
        std::fflush(stdout);
    }
    fs::remove_all(root);
    return 0;
}
