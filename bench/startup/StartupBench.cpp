// Start-up of Tunemill.exe to its first shown window, against a bare Qt
// window of the same client size started the same way in the same run.
//
//   bench_startup [runs]        (default 5 runs of each, interleaved)
//
// Tunemill's first show is seen through its trace channel ("FS end" at the
// tracer window this program opens); the bare window prints a line when it
// is first shown. Both run with their own desktop folder and, without a
// display, on the offscreen platform. Tunemill starts as a user's does: from
// a whole program folder (its libraries, the real Tonepress), with an
// emulated drive holding a disc and the virtual sound back end; each start
// is ended the polite way, so its Tonepress goes too. A start that shows a
// box instead of its window fails the benchmark: nobody is there to answer.

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class BareWindow : public QWidget {
protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        _exit(0);
    }
};

int runBare(int argc, char **argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(592, 387);
    window.show();
    return app.exec();
}

// Starts a command; its standard output goes to a pipe whose reading end
// lands in `stdoutFd`, or is discarded with `quiet`, or is shared.
pid_t spawn(const std::vector<std::string> &command, int *stdoutFd, bool quiet = false)
{
    int pipeFds[2] = {-1, -1};
    if (stdoutFd && pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdoutFd) {
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
        } else if (quiet) {
            if (const int null = open("/dev/null", O_WRONLY); null >= 0) {
                dup2(null, STDOUT_FILENO);
                close(null);
            }
        }
        std::vector<char *> args;
        for (const std::string &part : command)
            args.push_back(const_cast<char *>(part.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (stdoutFd) {
        close(pipeFds[1]);
        *stdoutFd = pipeFds[0];
    }
    return pid;
}

std::optional<double> timeBare(const std::string &self)
{
    int out = -1;
    const auto start = Clock::now();
    const pid_t pid = spawn({self, "--bare"}, &out);
    char buffer[16] = {};
    const ssize_t got = read(out, buffer, sizeof buffer - 1);
    const auto end = Clock::now();
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got <= 0)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// What the tracer has seen of the current start.
struct StartTraces {
    bool shown = false;
    std::string last;
    std::string boxReason;
};

bool tonepressRunning()
{
    return bool(winmsg::findWindow("TTonepressFrm"));
}

// Waits for `done` while serving the tracer; false after `limit`.
bool waitServing(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        winmsg::pumpMessages(std::chrono::milliseconds(5));
    }
    return true;
}

bool processEnded(pid_t pid, int &status)
{
    return waitpid(pid, &status, WNOHANG) == pid;
}

// One start of Tunemill.exe to its first shown window. On failure `error`
// says why, and no figure is given.
std::optional<double> timeTunemill(const fs::path &program, StartTraces &traces, std::string &error)
{
    traces = {};
    fs::remove(program / "Tunemill.ini");
    const auto start = Clock::now();
    const pid_t pid = spawn({(program / "Tunemill.exe").string()}, nullptr);
    if (pid < 0) {
        error = "cannot start Tunemill.exe";
        return std::nullopt;
    }
    int status = 0;
    bool ended = false;
    // Well above any start this machine makes, well below a test's patience.
    waitServing([&] { return traces.shown || !traces.boxReason.empty() || (ended = processEnded(pid, status)); },
                std::chrono::seconds(15));
    const auto end = Clock::now();
    if (!traces.shown) {
        if (!traces.boxReason.empty())
            error = "a start shows the box " + traces.boxReason + " instead of its window";
        else if (ended)
            error = "Tunemill.exe ended before it showed its window";
        else
            error = "no window within 15 s: a start-up box waits for an answer (last trace: \"" + traces.last + "\")";
    }
    if (!ended) {
        // Ended the polite way, so its close sequence tells Tonepress to go.
        kill(pid, SIGTERM);
        if (!waitServing([&] { return processEnded(pid, status); }, std::chrono::seconds(30))) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (error.empty())
                error = "Tunemill.exe did not end on SIGTERM";
        }
    }
    // The next start begins alike: without an earlier run's Tonepress.
    waitServing([] { return !tonepressRunning(); }, std::chrono::seconds(15));
    if (!error.empty())
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Runs a command to its end with its output discarded; true on exit code 0.
bool runQuietly(const std::vector<std::string> &command)
{
    const pid_t pid = spawn(command, nullptr, true);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--bare")
        return runBare(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    char pattern[] = "/tmp/tunemill-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    const fs::path program = root / "program";
    fs::create_directories(program);
    fs::create_directories(root / "desktop");
    fs::permissions(root / "desktop", fs::perms::owner_all, fs::perm_options::replace);
    setenv("TUNEMILL_DESKTOP", (root / "desktop").c_str(), 1);
    setenv("TUNEMILL_WINDIR", (root / "windows").c_str(), 1);
    setenv("TUNEMILL_SYSDIR", (root / "windows/system").c_str(), 1);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);

    // The whole program folder, as a user's start has it.
    const fs::path stage = TUNEMILL_STAGE_DIR;
    std::error_code copyError;
    fs::copy(stage, program, fs::copy_options::recursive, copyError);
    for (const char *file : {"Tunemill.exe", "PITREEL.DLL", "Tonepress.exe", "QuillonEnc.dll", "mkdisc"}) {
        if (copyError || !fs::exists(program / file)) {
            std::fprintf(stderr, "bench_startup: the staged program folder %s lacks %s%s%s\n", stage.c_str(), file,
                         copyError ? ": " : "", copyError ? copyError.message().c_str() : "");
            fs::remove_all(root);
            return 1;
        }
    }
    // An emulated drive with a disc in it, on the virtual sound back end.
    fs::create_directories(root / "disc");
    if (!runQuietly({(program / "mkdisc").string(), "--out", (root / "disc/demo").string(), "--tracks", "3"})) {
        std::fprintf(stderr, "bench_startup: mkdisc could not write the disc image\n");
        fs::remove_all(root);
        return 1;
    }
    {
        std::ofstream drives(root / "cdroms");
        drives << '"' << (root / "disc/demo.cue").string() << "\"\n";
    }
    setenv("TUNEMILL_CDROMS", (root / "cdroms").c_str(), 1);
    setenv("TUNEMILL_AUDIO", "virtual", 1);

    StartTraces traces;
    const winmsg::Msg trace = winmsg::registerWindowMessage("LoglarkMsg");
    auto tracer = winmsg::Window::create("TLoglarkFrm", [&](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam) {
        if (msg == trace) {
            const winmsg::Atom atom = winmsg::atomFromParam(w);
            const std::string text = winmsg::globalGetAtomName(atom).value_or("");
            winmsg::globalDeleteAtom(atom);
            traces.last = text;
            if (text == "FS end")
                traces.shown = true;
            // The traces that come right before a start-up box.
            else if (text == "Default CD device not found")
                traces.boxReason = "\"Cannot find CD-ROM drive.\"";
        }
        return winmsg::LResult(0);
    });
    if (!tracer) {
        std::fprintf(stderr, "bench_startup: cannot open the tracer window\n");
        fs::remove_all(root);
        return 1;
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> bare, tunemill;
    for (int i = 0; i < runs; ++i) {
        if (auto ms = timeBare(self))
            bare.push_back(*ms);
        std::string error;
        if (auto ms = timeTunemill(program, traces, error)) {
            tunemill.push_back(*ms);
        } else {
            std::fprintf(stderr, "bench_startup: run %d: %s\n", i + 1, error.c_str());
            fs::remove_all(root);
            return 1;
        }
    }
    fs::remove_all(root);
    if (bare.empty()) {
        std::fprintf(stderr, "bench_startup: the bare window was never shown\n");
        return 1;
    }
    const double b = median(bare), t = median(tunemill);
    std::printf("startup to first shown window, median of %d runs (platform %s)\n", runs,
                getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "default");
    std::printf("  bare Qt window : %8.1f ms\n", b);
    std::printf("  Tunemill.exe   : %8.1f ms\n", t);
    std::printf("  ratio          : %8.2fx (goal: at most 2x)\n", t / b);
    return 0;
}
