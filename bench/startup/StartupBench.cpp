// Start-up of Tunemill.exe to its first shown window, against a bare Qt
// window of the same client size started the same way in the same run.
//
//   bench_startup [runs]        (default 5 runs of each, interleaved)
//
// Tunemill's first show is seen through its trace channel ("FS end" at the
// tracer window this program opens); the bare window prints a line when it
// is first shown. Both run with their own desktop folder and, without a
// display, on the offscreen platform.

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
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

pid_t spawn(const std::vector<std::string> &command, int *stdoutFd)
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

std::optional<double> timeTunemill(const fs::path &program, bool &shown)
{
    shown = false;
    fs::remove(program / "Tunemill.ini");
    const auto start = Clock::now();
    const pid_t pid = spawn({(program / "Tunemill.exe").string()}, nullptr);
    const auto deadline = start + std::chrono::seconds(60);
    while (!shown && Clock::now() < deadline)
        winmsg::pumpMessages(std::chrono::milliseconds(5));
    const auto end = Clock::now();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!shown)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(end - start).count();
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

    const fs::path stage = TUNEMILL_STAGE_DIR;
    fs::copy_file(stage / "Tunemill.exe", program / "Tunemill.exe");
    if (fs::exists(stage / "Tips.txt"))
        fs::copy_file(stage / "Tips.txt", program / "Tips.txt");
    // A stand-in encoder that ends at once: only Tunemill's own start counts.
    {
        std::ofstream helper(program / "Tonepress.exe");
        helper << "#!/bin/sh\nexit 0\n";
    }
    fs::permissions(program / "Tonepress.exe", fs::perms::owner_exec, fs::perm_options::add);

    bool shown = false;
    const winmsg::Msg trace = winmsg::registerWindowMessage("LoglarkMsg");
    auto tracer = winmsg::Window::create("TLoglarkFrm", [&](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam) {
        if (msg == trace) {
            const winmsg::Atom atom = winmsg::atomFromParam(w);
            if (winmsg::globalGetAtomName(atom).value_or("") == "FS end")
                shown = true;
            winmsg::globalDeleteAtom(atom);
        }
        return winmsg::LResult(0);
    });
    if (!tracer) {
        std::fprintf(stderr, "bench_startup: cannot open the tracer window\n");
        return 1;
    }

    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> bare, tunemill;
    for (int i = 0; i < runs; ++i) {
        if (auto ms = timeBare(self))
            bare.push_back(*ms);
        if (auto ms = timeTunemill(program, shown))
            tunemill.push_back(*ms);
    }
    fs::remove_all(root);
    if (bare.empty() || tunemill.empty()) {
        std::fprintf(stderr, "bench_startup: a start did not show its window\n");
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
