// Start-up of Tunemill.exe and of Jukecrate.exe to their first shown
// windows, against a bare Qt window of the same client size started the
// same way in the same run.
//
//   bench_startup [--phases] [runs]   (default 5 runs of each, interleaved)
//
// Each program prints a line when its main window is first shown. With
// --phases this program opens a tracer window, which Tunemill posts its
// start-up traces to, takes Tunemill's first show from its last trace
// ("FS end") and prints when each trace came; the traces' posting is then
// part of the figure. Jukecrate starts in an exported folder with titles,
// its codec files already installed, as every start after the first. Both
// run with their own desktop folder and, without a display, on the
// offscreen platform. Tunemill starts as a user's does: from a whole
// program folder (its libraries, the real Tonepress), with an emulated
// drive holding a disc and the virtual sound back end; each start is ended
// the polite way, so its Tonepress goes too. A start that shows a box
// instead of its window fails the benchmark: nobody is there to answer.

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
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
    Clock::time_point start;
    std::vector<std::pair<std::string, double>> times; // each trace, ms after the start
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

// Waits until the line "shown" comes through `fd`; false at its end or
// after `limit`.
bool waitForShown(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    std::string seen;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        seen.append(buffer, size_t(got));
        if (seen.find("shown\n") != std::string::npos)
            return true;
    }
}

// One start of Jukecrate.exe to its first shown window.
std::optional<double> timeJukecrate(const fs::path &folder, std::string &error)
{
    fs::remove(folder / "jukecrate.ini");
    int out = -1;
    const auto start = Clock::now();
    const pid_t pid = spawn({(folder / "Jukecrate.exe").string()}, &out);
    if (pid < 0) {
        error = "cannot start Jukecrate.exe";
        return std::nullopt;
    }
    const bool shown = waitForShown(out, std::chrono::seconds(15));
    const auto end = Clock::now();
    close(out);
    int status = 0;
    kill(pid, SIGTERM);
    if (!waitServing([&] { return processEnded(pid, status); }, std::chrono::seconds(30))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (!shown) {
        error = "Jukecrate.exe showed no window within 15 s";
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One start of Tunemill.exe to its first shown window: the line it prints
// then, or with `traces` (--phases) its last start-up trace, which only a
// tracer window this program opens receives. On failure `error` says why,
// and no figure is given.
std::optional<double> timeTunemill(const fs::path &program, StartTraces *traces, std::string &error)
{
    fs::remove(program / "Tunemill.ini");
    int out = -1;
    const auto start = Clock::now();
    if (traces) {
        *traces = {};
        traces->start = start;
    }
    const pid_t pid = spawn({(program / "Tunemill.exe").string()}, traces ? nullptr : &out, traces != nullptr);
    if (pid < 0) {
        error = "cannot start Tunemill.exe";
        return std::nullopt;
    }
    int status = 0;
    bool ended = false;
    bool shown = false;
    // Well above any start this machine makes, well below a test's patience.
    if (traces) {
        waitServing([&] { return traces->shown || !traces->boxReason.empty() || (ended = processEnded(pid, status)); },
                    std::chrono::seconds(15));
        shown = traces->shown;
    } else {
        shown = waitForShown(out, std::chrono::seconds(15));
    }
    const auto end = Clock::now();
    if (out >= 0)
        close(out);
    if (!shown) {
        if (traces && !traces->boxReason.empty())
            error = "a start shows the box " + traces->boxReason + " instead of its window";
        else if (ended || (ended = processEnded(pid, status)))
            error = "Tunemill.exe ended before it showed its window";
        else
            error = "no window within 15 s: a start-up box waits for an answer"
                + (traces ? " (last trace: \"" + traces->last + "\")" : std::string(" (--phases tells more)"));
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
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool phases = !args.empty() && args[0] == "--phases";
    if (phases)
        args.erase(args.begin());
    const int runs = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 5;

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
    setenv("TUNEMILL_REPORT_SHOWN", "1", 1);

    // An exported Jukecrate folder with titles, its codec files already in
    // the system folder.
    const fs::path jukecrate = root / "jukecrate";
    fs::copy(program / "Jukecrate", jukecrate, fs::copy_options::recursive, copyError);
    if (copyError || !fs::exists(jukecrate / "Jukecrate.exe")) {
        std::fprintf(stderr, "bench_startup: the staged program folder lacks its Jukecrate folder\n");
        fs::remove_all(root);
        return 1;
    }
    fs::create_directories(root / "windows/system");
    for (const auto &entry : fs::directory_iterator(jukecrate))
        if (entry.path().extension() == ".dll" && entry.path().filename() != "pnen3230.dll")
            fs::copy_file(entry.path(), root / "windows/system" / entry.path().filename());
    {
        std::ofstream data(jukecrate / "JukecrateRAData.ini", std::ios::binary);
        std::ofstream list(jukecrate / "JukecrateRAFiles.ini", std::ios::binary);
        constexpr int Titles = 20;
        list << "[1]\r\nPlayListName=Bench\r\nCount=" << Titles << "\r\n";
        for (int i = 0; i < Titles; ++i) {
            const std::string name = "title" + std::to_string(i) + ".ra";
            std::ofstream(jukecrate / name, std::ios::binary) << std::string(4096, char('a' + i));
            data << "[" << i << "]\r\nAuthor=Artist " << i << "\r\nTitle=Title " << i
                 << "\r\nLength=0:03:00\r\nStreamMode=Stereo\r\nCopyright=(C)\r\nFileName=" << name
                 << "\r\nFileSize=4096\r\nSeconds=180\r\n";
            list << i << "=" << i << "\r\n";
        }
    }

    // A user's start has no tracer to post its traces to: only --phases
    // opens one.
    StartTraces traces;
    const winmsg::Msg trace = winmsg::registerWindowMessage("LoglarkMsg");
    std::unique_ptr<winmsg::Window> tracer;
    if (phases)
        tracer = winmsg::Window::create("TLoglarkFrm", [&](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam) {
            if (msg == trace) {
                const winmsg::Atom atom = winmsg::atomFromParam(w);
                const std::string text = winmsg::globalGetAtomName(atom).value_or("");
                winmsg::globalDeleteAtom(atom);
                traces.last = text;
                traces.times.emplace_back(
                    text, std::chrono::duration<double, std::milli>(Clock::now() - traces.start).count());
                if (text == "FS end")
                    traces.shown = true;
                // The traces that come right before a start-up box.
                else if (text == "Default CD device not found")
                    traces.boxReason = "\"Cannot find CD-ROM drive.\"";
            }
            return winmsg::LResult(0);
        });
    if (phases && !tracer) {
        std::fprintf(stderr, "bench_startup: cannot open the tracer window\n");
        fs::remove_all(root);
        return 1;
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> bare, tunemill, jukecrateMs;
    std::vector<std::pair<std::string, std::vector<double>>> traceTimes;
    for (int i = 0; i < runs; ++i) {
        if (auto ms = timeBare(self))
            bare.push_back(*ms);
        std::string error;
        if (auto ms = timeTunemill(program, phases ? &traces : nullptr, error)) {
            tunemill.push_back(*ms);
            for (size_t t = 0; t < traces.times.size(); ++t) {
                if (traceTimes.size() <= t)
                    traceTimes.emplace_back(traces.times[t].first, std::vector<double>());
                if (traceTimes[t].first == traces.times[t].first)
                    traceTimes[t].second.push_back(traces.times[t].second);
            }
        } else {
            std::fprintf(stderr, "bench_startup: run %d: %s\n", i + 1, error.c_str());
            fs::remove_all(root);
            return 1;
        }
        if (auto ms = timeJukecrate(jukecrate, error)) {
            jukecrateMs.push_back(*ms);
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
    const double b = median(bare), t = median(tunemill), j = median(jukecrateMs);
    std::printf("startup to first shown window, median of %d runs (platform %s)\n", runs,
                getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "default");
    std::printf("  bare Qt window : %8.1f ms\n", b);
    std::printf("  Tunemill.exe   : %8.1f ms  %5.2fx (goal: at most 2x)\n", t, t / b);
    std::printf("  Jukecrate.exe  : %8.1f ms  %5.2fx (goal: at most 2x)\n", j, j / b);
    if (phases) {
        std::printf("Tunemill's traces, median ms after exec:\n");
        for (const auto &[text, times] : traceTimes)
            if (!times.empty())
                std::printf("  %8.1f  %s\n", median(times), text.c_str());
    }
    return 0;
}
