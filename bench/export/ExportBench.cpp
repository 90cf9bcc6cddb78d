// An export of the whole catalogue to a Jukecrate folder through the main
// window (its dialogs answered as a user would, the copy-progress window
// shown), against `cp -r` of the same files followed by `sync`, in one run.
//
//   bench_export [runs] [titles] [megabytes]     (defaults: 5, 20, 52)
//
// The export's time runs from "OK" in the folder picker to its closing
// message; every file it writes is on disk by then, as after the sync. The
// titles are files of random bytes, so no file system can shortcut them.
// Runs offscreen without a display, in a temporary program folder.

#include "catalog/CDInfoManager.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/mainwindow/ExportScript.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Takes a copy, so sorting leaves the caller's list in run order. An even count averages the
// middle two: 10, 12, 20, 30 gives 16. The list must not be empty, which `runs` being at least 1
// ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Makes a path one shell word, spaces included. A single quote inside closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path &path)
{
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}


uintmax_t bytesIn(const fs::path &folder)
{
    uintmax_t total = 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int titles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int megabytes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 52;

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TUNEMILL_AUDIO", "virtual", 1);
    // An empty TMPDIR counts as unset.
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "bench_export_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path work = pattern;
    const fs::path program = work / "Tunemill";
    fs::copy(TUNEMILL_STAGE_DIR, program, fs::copy_options::recursive);
    // Each variable gets a folder named after itself inside the work folder, so removing that
    // folder at the end clears them too.
    for (const char *dirVar : {"TUNEMILL_DESKTOP", "TUNEMILL_WINDIR", "TUNEMILL_SYSDIR"}) {
        const fs::path d = work / dirVar;
        fs::create_directories(d);
        fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv(dirVar, d.c_str(), 1);
    }
    ::setenv("TUNEMILL_TEMPROOTS", work.c_str(), 1);
    // No drive: the window's start then asks nothing of a CD.
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it.
        std::ofstream(work / "cdroms") << "-\n";
    }
    ::setenv("TUNEMILL_CDROMS", (work / "cdroms").c_str(), 1);

    // The titles, filed in the catalogue.
    const fs::path titlesFolder = program / "RealAudio files";
    fs::create_directories(titlesFolder);
    {
        // The store's block ends before the sync and before the window is built, so the two never
        // exist side by side here.
        TRAInfoManager store;
        store.SetIniFileName((titlesFolder / "TMXRAFDB.ini").string());
        std::mt19937_64 random(1);
        // The megabytes are shared out evenly: 52 over 20 titles is 2,600,000 bytes each.
        const size_t size = size_t(megabytes) * 1000000 / size_t(titles);
        std::string bytes(size, '\0');
        for (int i = 0; i < titles; ++i) {
            // Fills whole 8-byte words; when the size is no multiple of 8, the last bytes stay
            // zero. The generator runs on from title to title, so the files differ, while its
            // fixed seed repeats the same set in every run of the benchmark.
            for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const uint64_t word = random();
                std::memcpy(bytes.data() + at, &word, 8);
            }
            const fs::path file = titlesFolder / ("title " + std::to_string(i + 1) + ".ra");
            std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
            (void)store.AddTitle("Artist", "Title " + std::to_string(i + 1), "2:40", "Stereo", "(C)", file.string(),
                                 int32_t(size), 160);
        }
    }
    // Puts the new titles on disk now; otherwise the first copy's own sync would also pay for
    // writing them.
    std::system("sync");

    // Qt reads QT_QPA_PLATFORM when the application is constructed, so the environment has to be
    // set before this line.
    vcl::GuardedApplication app(argc, argv);
    vcl::ScriptedMessagePresenter presenter;
    std::optional<Clock::time_point> pickedAt, endedAt;
    // Serves as a clock: the first box after a reset sets the end time, and later ones leave it
    // alone.
    presenter.failWhen = [&](const vcl::MessageBoxRequest &) {
        if (!endedAt)
            endedAt = Clock::now();
        return false;
    };

    TPlatewiseFrm7 form(program.string() + "/");
    form.show();
    // Waits until the window lists every title, so that loading the catalogue doesn't run into the
    // first measurement.
    platform::processEventsUntil(
        [&] { return form.isVisible() && form.RADBLV && form.RADBLV->topLevelItemCount() == titles; });
    presenter.requests.clear();

    const uintmax_t exportBytes = bytesIn(titlesFolder) + bytesIn(program / "Jukecrate");
    std::vector<double> copyMs, exportMs;
    for (int run = 0; run < runs; ++run) {
        const fs::path copied = work / ("cp " + std::to_string(run));
        fs::create_directories(copied);
        const auto copyStart = Clock::now();
        // The *.ra stays outside the quotes or the shell would not expand it, and "/." copies the
        // folder's contents rather than the folder. With && a failed cp skips the sync and its
        // status reaches the check below.
        const std::string command = "cp -r " + quoted(titlesFolder) + "/*.ra " + quoted(program / "Jukecrate") +
                                    "/. " + quoted(copied) + " && sync";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "bench_export: cp -r failed\n");
            return 1;
        }
        copyMs.push_back(msSince(copyStart));

        const fs::path exported = work / ("export " + std::to_string(run));
        fs::create_directories(exported);
        // Without these resets a run could pass the check below with the previous run's times.
        pickedAt.reset();
        endedAt.reset();
        presenter.requests.clear();
        // The script has to exist before the export starts, because the dialogs it answers open
        // during that call.
        exportscript::FormScript script(
            {exportscript::proceed(), {"SelDirFrm", [&](QDialog *d) {
                                           auto *picker = static_cast<TSelDirFrm *>(d);
                                           picker->DirectoryListBox1->SetDirectory(QString::fromStdString(exported));
                                           // Taken just before the click, since click() runs the
                                           // button's handlers before it returns; choosing the
                                           // folder is left out of the time.
                                           pickedAt = Clock::now();
                                           picker->BitBtn2->click();
                                       }}});
        form.ExportToPlayer(QString());
        const auto texts = presenter.texts();
        // Exactly one message is accepted, so the end time is surely that of the closing message;
        // an extra box would have stopped the clock early.
        if (!pickedAt || !endedAt || texts.size() != 1 || !texts[0].contains("successfully")) {
            std::fprintf(stderr, "bench_export: the export did not succeed: %s\n",
                         texts.empty() ? "no message" : texts[0].toStdString().c_str());
            return 1;
        }
        exportMs.push_back(std::chrono::duration<double, std::milli>(*endedAt - *pickedAt).count());

        // Both copies are deleted and the deletion synced outside the timed spans, so the next
        // run's cp doesn't pay for it.
        fs::remove_all(copied);
        fs::remove_all(exported);
        std::system("sync");
    }
    form.close();
    fs::remove_all(work);

    // The ratio is that of the two medians: 400 ms for cp and 600 ms for the export print 1.50x.
    // The goal is only printed; missing it doesn't change the exit code.
    const double c = median(copyMs), e = median(exportMs);
    std::printf("export of %d titles (%.1f MB with the player files), median of %d runs (platform %s)\n", titles,
                double(exportBytes) / 1e6, runs, std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default");
    std::printf("  cp -r + sync : %8.1f ms\n", c);
    std::printf("  export       : %8.1f ms\n", e);
    std::printf("  ratio        : %8.2fx (goal: at most 1.5x)\n", e / c);
    return 0;
}
