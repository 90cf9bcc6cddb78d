// Jukecrate's start as its user waits for it, from the program's start to
// the end of its window's first show (the playlist listed), in a folder
// whose playlist holds 500, 5,000 and 50,000 titles, and in folders of
// 5,000, 20,000, 40,000 and 80,000 playlists of two titles each; the ratio of the
// largest to the smallest of each, the start's peak memory, and how long a
// SIGTERM sent halfway through the start takes to end the program.
//
//   bench_jukecrate_start [runs]        (default 3 runs of each size)
//
// Each start is a process of its own (this program, started again with
// --start <folder>), which builds Jukecrate's window as Jukecrate.exe does
// and reports when its first show has ended.
// Each title is a record of its own naming a title file of its own, so the
// start's purge and listing see as many files as entries. The codec files
// are in the system folder already (no restart request); the sound is the
// virtual card and the window is offscreen without a display. A start that
// shows a box fails the benchmark: nobody is there to answer.

#include "platform/vcl/MessagePresenter.h"
#include "platform/vcl/TerminationSignals.h"
#include "player/JukecrateMainCode.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class CountingPresenter : public vcl::MessagePresenter {
public:
    int present(const vcl::MessageBoxRequest &request) override
    {
        texts.push_back(request.text.toStdString());
        return 0;
    }
    int presentForm(QDialog &) override
    {
        texts.push_back("(a dialog)");
        return 0;
    }
    std::vector<std::string> texts;
};

void writeBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A Jukecrate folder with `count` titles, all of them in playlist "1".
void makeFolder(const fs::path &folder, int count)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string data, list = "[1]\r\nPlayListName=Bench\r\nCount=" + std::to_string(count) + "\r\n";
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i), file = "t" + id + ".ra";
        writeBytes(folder / file, "x");
        data += "[" + id + "]\r\nAuthor=Author " + id + "\r\nTitle=Title " + id +
                "\r\nLength=3:20\r\nStreamMode=16 Kbps Music\r\nCopyright=(C)\r\nFileName=" + file +
                "\r\nFileSize=400000\r\nSeconds=200\r\n\r\n";
        list += std::to_string(i - 1) + "=" + id + "\r\n";
    }
    writeBytes(folder / "JukecrateRAData.ini", data);
    writeBytes(folder / "JukecrateRAFiles.ini", list + "\r\n");
    writeBytes(folder / "jukecrate.ini", "[Position]\r\nLeft=40\r\nTop=40\r\n");
}

// A Jukecrate folder with `count` playlists, each of two titles of its own;
// playlist "1" is the one the start lists.
void makePlaylistFolder(const fs::path &folder, int count)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string data, list;
    for (int i = 1; i <= count; ++i) {
        const std::string listId = std::to_string(i);
        list += "[" + listId + "]\r\nPlayListName=List " + listId + "\r\nCount=2\r\nSeconds=400\r\n";
        for (int k = 0; k < 2; ++k) {
            const std::string id = std::to_string(2 * i - 1 + k), file = "t" + id + ".ra";
            writeBytes(folder / file, "x");
            data += "[" + id + "]\r\nAuthor=Author " + id + "\r\nTitle=Title " + id +
                    "\r\nLength=3:20\r\nStreamMode=16 Kbps Music\r\nCopyright=(C)\r\nFileName=" + file +
                    "\r\nFileSize=400000\r\nSeconds=200\r\n\r\n";
            list += std::to_string(k) + "=" + id + "\r\n";
        }
        list += "\r\n";
    }
    writeBytes(folder / "JukecrateRAData.ini", data);
    writeBytes(folder / "JukecrateRAFiles.ini", list);
    writeBytes(folder / "jukecrate.ini", "[Position]\r\nLeft=40\r\nTop=40\r\n");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One start in this process: prints the rows listed, or the first box.
int startOnce(int argc, char **argv, const std::string &folder)
{
    QApplication app(argc, argv);
    CountingPresenter presenter;
    vcl::setMessagePresenter(&presenter);
    TJukecrateFrm form(folder);
    form.show();
    if (!presenter.texts.empty())
        std::printf("box: %s\n", presenter.texts.front().c_str());
    else
        std::printf("%zu\n", form.ShownRows.Count());
    std::fflush(stdout);
    // The time is taken; how the process ends is not measured.
    _exit(0);
}

// The start as Jukecrate.exe runs it, termination signals included.
int runOnce(int argc, char **argv, const std::string &folder)
{
    QApplication app(argc, argv);
    vcl::installTerminationSignals();
    CountingPresenter presenter;
    vcl::setMessagePresenter(&presenter);
    {
        TJukecrateFrm form(folder);
        vcl::runMainForm(&form);
    }
    vcl::setMessagePresenter(nullptr);
    return 0;
}

// Runs this program with --run on `folder`, sends it SIGTERM after
// `delayMs`, and returns the milliseconds from the signal to its end.
double timeTermination(const std::string &self, const std::string &folder, double delayMs)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self.c_str(), self.c_str(), "--run", folder.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delayMs));
    const auto signalled = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
}

// Starts this program on `folder`; the milliseconds to its report, which
// goes into `report`, and the process's peak resident memory in kB.
double timeStart(const std::string &self, const std::string &folder, std::string &report, long *peakKb = nullptr)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(self.c_str(), self.c_str(), "--start", folder.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    report.clear();
    char buffer[256];
    for (ssize_t got; report.find('\n') == std::string::npos && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(got));
    const auto end = Clock::now();
    close(pipeFds[0]);
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    if (peakKb)
        *peakKb = usage.ru_maxrss;
    if (!report.empty() && report.back() == '\n')
        report.pop_back();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--start")
        return startOnce(argc, argv, argv[2]);
    if (argc > 2 && std::string(argv[1]) == "--run")
        return runOnce(argc, argv, argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/jukecrate-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const fs::path system = root / "windows/system";
    fs::create_directories(system);
    for (const char *name : {"ra32dnet.dll", "ra3228_8.dll", "ra3214_4.dll"})
        fs::copy_file(fs::path(TUNEMILL_STAGE_DIR) / "Jukecrate" / name, system / name);
    setenv("TUNEMILL_SYSDIR", system.c_str(), 1);
    setenv("TUNEMILL_WINDIR", (root / "windows").c_str(), 1);
    setenv("TUNEMILL_DESKTOP", (root / "desktop").c_str(), 1);
    setenv("TUNEMILL_AUDIO", "virtual", 1);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string self = fs::canonical("/proc/self/exe").string();

    std::printf("Jukecrate start to its listed playlist (median of %d runs)\n", runs);
    std::vector<double> figures;
    int status = 0;
    for (int count : {500, 5000, 50000}) {
        const fs::path folder = root / "Jukecrate";
        makeFolder(folder, count);
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            std::string report;
            times.push_back(timeStart(self, folder.string() + "/", report));
            if (report != std::to_string(count)) {
                std::fprintf(stderr, "%d titles: the start reported \"%s\"\n", count, report.c_str());
                status = 1;
            }
        }
        figures.push_back(median(times));
        std::printf("  %6d titles: %9.1f ms\n", count, figures.back());
        std::fflush(stdout);
    }
    std::printf("  50000 / 500: %.1fx (goal: within 10x)\n", figures.back() / figures.front());

    std::printf("Jukecrate start with playlists of two titles (median of %d runs; SIGTERM halfway through)\n", runs);
    figures.clear();
    for (int count : {5000, 20000, 40000, 80000}) {
        const fs::path folder = root / "Jukecrate";
        makePlaylistFolder(folder, count);
        std::vector<double> times;
        long peakKb = 0;
        for (int run = 0; run < runs; ++run) {
            std::string report;
            long runPeak = 0;
            times.push_back(timeStart(self, folder.string() + "/", report, &runPeak));
            peakKb = std::max(peakKb, runPeak);
            if (report != "2") {
                std::fprintf(stderr, "%d playlists: the start reported \"%s\"\n", count, report.c_str());
                status = 1;
            }
        }
        figures.push_back(median(times));
        const double termination = timeTermination(self, folder.string() + "/", figures.back() / 2);
        std::printf("  %6d playlists: %9.1f ms, peak %7ld kB, SIGTERM to end %7.1f ms\n", count, figures.back(),
                    peakKb, termination);
        std::fflush(stdout);
    }
    std::printf("  80000 / 5000: %.1fx (linear: about 16x)\n", figures.back() / figures.front());
    fs::remove_all(root);
    return status;
}
