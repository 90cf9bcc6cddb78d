// Rips and encodes every track of an emulated 10-track, 74-minute disc
// through Tunemill's main window and the real Tonepress.exe (the drive at
// full speed), then does the same work with `bchunk -w` and `opusenc` at
// the same bitrate, and prints both real-time factors side by side.
//
//   bench_rip [--cores N] [--phases] [minutes] [tracks]   (defaults: all, 74, 10)
//
// --cores N keeps the benchmark and every program it starts (Tonepress,
// bchunk, opusenc) on the first N processors it may use, as
// `taskset -c 0,...,N-1` would. --phases listens on the main window's trace
// channel and splits Tunemill's time into the copies, the encodes and the
// waits between them (the traces cost a little; leave it off for the
// figures). Runs offscreen in a temporary program folder; needs bchunk and
// opusenc for the second figure.

#include "mainwindow/PWXMainCode.h"
#include "mainwindow/Trace.h"
#include "platform/cdrom/DriveList.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/winmsg/Atoms.h"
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
#include <memory>
#include <optional>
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

// Receives the main window's traces as a tracer window would and sums the
// time between the traces that open and close each step of a track.
class PhaseClock {
public:
    PhaseClock()
    {
        RegisterTraceMessage();
        m_window = winmsg::Window::create("TLoglarkFrm", [this](winmsg::Msg m, winmsg::WParam w, winmsg::LParam) {
            if (m == TraceMessage()) {
                const winmsg::Atom atom = winmsg::atomFromParam(uint64_t(w));
                if (auto text = winmsg::globalGetAtomName(atom))
                    seen(*text);
                winmsg::globalDeleteAtom(atom);
            }
            return winmsg::LResult(0);
        });
    }
    bool ok() const { return m_window != nullptr; }

    void print(int tracks) const
    {
        std::printf("phases over %d tracks: copy %.2f s, job and encode %.2f s, after the encode %.2f s\n", m_tracks,
                    m_copy, m_encode, m_after);
        std::printf("  (the encode includes Tonepress's 250 ms job-file timer per track, the time after it the\n"
                    "   100 ms and 200 ms timers before the next track: %.2f s of prescribed waits in all)\n",
                    tracks * 0.55);
    }

private:
    void seen(const std::string &text)
    {
        const auto now = Clock::now();
        auto since = [&](Clock::time_point from) { return std::chrono::duration<double>(now - from).count(); };
        if (text == "CNT: Digital Audio extraction") {
            if (m_doneAt)
                m_after += since(*m_doneAt);
            m_doneAt.reset();
            m_copyAt = now;
        } else if (text.starts_with("WFSize") && m_copyAt) {
            m_copy += since(*m_copyAt);
            m_jobAt = now;
        } else if (text == "Tonepress reports the job done" && m_jobAt) {
            m_encode += since(*m_jobAt);
            ++m_tracks;
            m_doneAt = now;
        } else if (text == "CNT COMPLETE!" && m_doneAt) {
            m_after += since(*m_doneAt);  // the last track's end of the run
            m_doneAt.reset();
        }
    }

    std::unique_ptr<winmsg::Window> m_window;
    std::optional<Clock::time_point> m_copyAt, m_jobAt, m_doneAt;
    double m_copy = 0, m_encode = 0, m_after = 0;
    int m_tracks = 0;
};

int main(int argc, char **argv)
{
    int cores = 0;
    bool phases = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (bool more = true; more && !args.empty();) {
        more = false;
        if (args.size() >= 2 && args[0] == "--cores") {
            cores = std::atoi(args[1].c_str());
            args.erase(args.begin(), args.begin() + 2);
            more = true;
        } else if (args[0] == "--phases") {
            phases = true;
            args.erase(args.begin());
            more = true;
        }
    }
    const int minutes = args.size() > 0 ? std::atoi(args[0].c_str()) : 74;
    const int tracks = args.size() > 1 ? std::atoi(args[1].c_str()) : 10;
    if (minutes <= 0 || tracks <= 0 || cores < 0) {
        std::fprintf(stderr, "usage: bench_rip [--cores N] [--phases] [minutes] [tracks]\n");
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
        std::fprintf(list, "\"%s\"\n", cue.c_str());
        std::fclose(list);
    }
    ::setenv("TUNEMILL_CDROMS", (work / "cdroms").c_str(), 1);

    vcl::GuardedApplication app(argc, argv);
    vcl::ScriptedMessagePresenter presenter;
    std::unique_ptr<PhaseClock> phaseClock;
    if (phases) {
        phaseClock = std::make_unique<PhaseClock>();
        if (!phaseClock->ok()) {
            std::fprintf(stderr, "cannot open the trace window\n");
            return 1;
        }
    }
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
        // The window is not shown, so its page has not polled the drive: it
        // reads the disc as a poll would, with the titles' store that showing
        // the window makes.
        form.CreateDiscStore();
        form.FillDriveList();
        QTreeWidget *list = form.CDLV;
        QDeadlineTimer flavors(20000);
        platform::processEventsUntil([&] { return form.FlavorCombo->count() > 0 || flavors.hasExpired(); });
        const std::string flavor = form.FlavorCombo->currentText().toStdString();
        bitrate = std::atoi(flavor.c_str());
        std::printf("flavor: %s\n", flavor.c_str());
        list->selectAll();
        const auto start = Clock::now();
        form.DoCopyBtn->click();
        platform::processEventsUntil([&] { return !form.StreamRunning(); });
        tunemillSeconds = seconds(start);
        form.SendEncoderClose();
        int files = 0;
        for (const auto &entry : fs::directory_iterator(program / "RealAudio files"))
            files += entry.path().extension() == ".ra";
        std::printf("tunemill: %d titles in %.2f s: %.1fx real time (%.1f MB of Ogg Opus)\n", files,
                    tunemillSeconds, discSeconds / tunemillSeconds,
                    double(bytesOf(program / "RealAudio files", ".ra")) / 1e6);
        if (phaseClock) {
            winmsg::processPendingMessages();
            phaseClock->print(tracks);
        }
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
    const double copySeconds = seconds(start);
    for (const auto &entry : fs::directory_iterator(tools))
        if (ok && entry.path().extension() == ".wav")
            ok = run("opusenc --quiet --bitrate " + std::to_string(bitrate) + " '" + entry.path().string() + "' '"
                     + entry.path().string() + ".opus'")
                 == 0;
    const double toolSeconds = seconds(start);
    if (ok) {
        std::printf("bchunk -w + opusenc: %.2f s: %.1fx real time (%.1f MB of Ogg Opus)\n", toolSeconds,
                    discSeconds / toolSeconds, double(bytesOf(tools, ".opus")) / 1e6);
        if (phases)
            std::printf("phases: bchunk %.2f s, opusenc %.2f s\n", copySeconds, toolSeconds - copySeconds);
        std::printf("tunemill speed / tool pipeline speed: %.2f (goal >= 0.8; whole disc goal >= 60x)\n",
                    toolSeconds / tunemillSeconds);
    } else {
        std::printf("bchunk -w + opusenc: failed (are bchunk and opus-tools installed?)\n");
    }
    fs::remove_all(work);
    return 0;
}
