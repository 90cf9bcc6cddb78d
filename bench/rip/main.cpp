// Rips and encodes every track of an emulated 10-track, 74-minute disc
// through Tunemill's main window and the real Tonepress.exe (the drive at
// full speed), then does the same work with `bchunk -w` and `opusenc` at
// the same bitrate, and prints both real-time factors side by side.
//
//   bench_rip [minutes] [tracks]     (defaults 74 and 10)
//
// Runs offscreen in a temporary program folder; needs bchunk and opusenc
// for the second figure.

#include "mainwindow/PWXMainCode.h"
#include "platform/cdrom/DriveList.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/winmsg/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace

int main(int argc, char **argv)
{
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 74;
    const int tracks = argc > 2 ? std::atoi(argv[2]) : 10;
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
        while (form.FlavorCombo->count() == 0 && !flavors.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        const std::string flavor = form.FlavorCombo->currentText().toStdString();
        bitrate = std::atoi(flavor.c_str());
        std::printf("flavor: %s\n", flavor.c_str());
        list->selectAll();
        const auto start = Clock::now();
        form.DoCopyBtn->click();
        while (form.StreamRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        tunemillSeconds = seconds(start);
        form.SendEncoderClose();
        int files = 0;
        for (const auto &entry : fs::directory_iterator(program / "RealAudio files"))
            files += entry.path().extension() == ".ra";
        std::printf("tunemill: %d titles in %.2f s: %.1fx real time\n", files, tunemillSeconds,
                    discSeconds / tunemillSeconds);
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
        std::printf("bchunk -w + opusenc: %.2f s: %.1fx real time\n", toolSeconds, discSeconds / toolSeconds);
        std::printf("tunemill speed / tool pipeline speed: %.2f (goal >= 0.8; whole disc goal >= 60x)\n",
                    toolSeconds / tunemillSeconds);
    } else {
        std::printf("bchunk -w + opusenc: failed (are bchunk and opus-tools installed?)\n");
    }
    fs::remove_all(work);
    return 0;
}
