// Rips and encodes every track of an emulated 10-track, 74-minute disc
// through Tunemill's main window and the real Tonepress.exe (the drive at
// full speed), then does the same work with `bchunk -w` and `opusenc` at
// the same bitrate, and prints both real-time factors side by side.
//
//   bench_rip [--cores N] [minutes] [tracks]     (defaults: all, 74, 10)
//
// --cores N keeps the benchmark and every program it starts (Tonepress,
// bchunk, opusenc) on the first N processors it may use, as
// `taskset -c 0,...,N-1` would. Runs offscreen in a temporary program
// folder; needs bchunk and opusenc for the second figure.

#include "mainwindow/PWXMainCode.h"
#include "platform/cdrom/DriveList.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/winmsg/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int run(const std::string &command)
{
    return std::system(command.c_str());
}

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs the event loop until `done` holds, looking every 20 ms. The loop
// sleeps in between, as the program's own loop does; processEvents with a
// time limit would return at once and spin, taking a core from the run.
void waitUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    look.start();
    if (!done())
        loop.exec();
}

} // namespace

// Keeps this process and its children on the first `cores` processors of
// its affinity set; returns the number it got.
int limitCores(int cores)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    return taken > 0 && ::sched_setaffinity(0, sizeof chosen, &chosen) == 0 ? taken : 0;
}

// Total size of the files with this extension in a folder.
uintmax_t bytesOf(const fs::path &folder, const std::string &extension)
{
    uintmax_t total = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            total += entry.file_size();
    return total;
}

int main(int argc, char **argv)
{
    int cores = 0;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--cores") {
        cores = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    const int minutes = args.size() > 0 ? std::atoi(args[0].c_str()) : 74;
    const int tracks = args.size() > 1 ? std::atoi(args[1].c_str()) : 10;
    if (minutes <= 0 || tracks <= 0 || cores < 0) {
        std::fprintf(stderr, "usage: bench_rip [--cores N] [minutes] [tracks]\n");
        return 2;
    }
    if (cores > 0) {
        const int got = limitCores(cores);
        if (got == 0) {
            std::fprintf(stderr, "cannot limit the run to %d processors\n", cores);
            return 1;
        }
        std::printf("processors: %d (both sides)\n", got);
    } else {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            std::printf("processors: %d (all this process may use)\n", CPU_COUNT(&allowed));
    }
    const double discSeconds = minutes * 60.0;
    const int trackSeconds = int(discSeconds / tracks);

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TUNEMILL_AUDIO", "virtual", 0);
    char pattern[] = "/tmp/bench_rip_XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path work = pattern;
    const fs::path program = work / "Tunemill";
    fs::copy(TUNEMILL_STAGE_DIR, program, fs::copy_options::recursive);
    for (const char *dirVar : {"TUNEMILL_DESKTOP", "TUNEMILL_WINDIR", "TUNEMILL_SYSDIR"}) {
        const fs::path d = work / dirVar;
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all);
        ::setenv(dirVar, d.c_str(), 1);
    }
    ::setenv("TUNEMILL_TEMPROOTS", work.c_str(), 1);

    std::printf("disc: %d tracks of %d s (%.1f min), emulated drive at full speed\n", tracks, trackSeconds,
                discSeconds / 60);
    const fs::path base = work / "disc";
    if (run("'" + (program / "mkdisc").string() + "' --out '" + base.string() + "' --tracks "
            + std::to_string(tracks) + " --lengths " + std::to_string(trackSeconds) + " >/dev/null")
        != 0) {
        std::fprintf(stderr, "mkdisc failed\n");
        return 1;
    }
    const fs::path cue = base.string() + ".cue";
    {
        FILE *list = std::fopen((work / "cdroms").c_str(), "w");
        std::fprintf(list, "%s\n", cue.c_str());
        std::fclose(list);
    }
    ::setenv("TUNEMILL_CDROMS", (work / "cdroms").c_str(), 1);

    vcl::GuardedApplication app(argc, argv);
    vcl::ScriptedMessagePresenter presenter;
    double tunemillSeconds = 0;
    int bitrate = 64;
    {
        TPlatewiseFrm7 form(program.string() + "/");
        CDDeviceFound = true;
        form.Settings.MPMode = false;
        form.Settings.CDDAMode = true;
        std::unique_ptr<winmsg::Window> standIn;
        if (!winmsg::findWindow(TPlatewiseFrm7::WindowClassName))
            standIn = winmsg::Window::create(TPlatewiseFrm7::WindowClassName,
                                             [&form](winmsg::Msg m, winmsg::WParam w, winmsg::LParam l) {
                                                 bool handled = false;
                                                 return form.EncoderWndProc(m, w, l, handled);
                                             });
        QWidget *page = form.TabSheet1;
        auto *list = page->findChild<QTreeWidget *>(QStringLiteral("CDLV"));
        if (!list) {
            list = new QTreeWidget(page);
            list->setObjectName(QStringLiteral("CDLV"));
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
        // The window is not shown, so its page has not polled the drive.
        if (list->topLevelItemCount() == 0) {
            for (int t = 1; t <= tracks; ++t)
                list->addTopLevelItem(new QTreeWidgetItem({QString::asprintf("%02d", t),
                                                           QString::asprintf("Track %d", t), "", "", "No"}));
        }
        QDeadlineTimer flavors(20000);
        waitUntil([&] { return form.FlavorCombo->count() > 0 || flavors.hasExpired(); });
        const std::string flavor = form.FlavorCombo->currentText().toStdString();
        bitrate = std::atoi(flavor.c_str());
        std::printf("flavor: %s\n", flavor.c_str());
        list->selectAll();
        const auto start = Clock::now();
        form.DoCopyBtn->click();
        waitUntil([&] { return !form.StreamRunning(); });
        tunemillSeconds = seconds(start);
        form.SendEncoderClose();
        int files = 0;
        for (const auto &entry : fs::directory_iterator(program / "RealAudio files"))
            files += entry.path().extension() == ".ra";
        std::printf("tunemill: %d titles in %.2f s: %.1fx real time (%.1f MB of Ogg Opus)\n", files,
                    tunemillSeconds, discSeconds / tunemillSeconds,
                    double(bytesOf(program / "RealAudio files", ".ra")) / 1e6);
        if (files != tracks) {
            std::fprintf(stderr, "rip failed: %d of %d tracks were filed\n", files, tracks);
            return 1;
        }
    }

    const fs::path tools = work / "tools";
    fs::create_directories(tools);
    const auto start = Clock::now();
    bool ok = run("bchunk -w '" + (base.string() + ".bin") + "' '" + cue.string() + "' '" + (tools / "track").string()
                  + "' >/dev/null")
              == 0;
    for (const auto &entry : fs::directory_iterator(tools))
        if (ok && entry.path().extension() == ".wav")
            ok = run("opusenc --quiet --bitrate " + std::to_string(bitrate) + " '" + entry.path().string() + "' '"
                     + entry.path().string() + ".opus'")
                 == 0;
    const double toolSeconds = seconds(start);
    if (ok) {
        std::printf("bchunk -w + opusenc: %.2f s: %.1fx real time (%.1f MB of Ogg Opus)\n", toolSeconds,
                    discSeconds / toolSeconds, double(bytesOf(tools, ".opus")) / 1e6);
        std::printf("tunemill speed / tool pipeline speed: %.2f (goal >= 0.8; whole disc goal >= 60x)\n",
                    toolSeconds / tunemillSeconds);
    } else {
        std::printf("bchunk -w + opusenc: failed (are bchunk and opus-tools installed?)\n");
    }
    fs::remove_all(work);
    return 0;
}
