// Tunemill and the Tonepress it starts, as whole programs: a Tonepress that
// stops answering never keeps Tunemill from ending, and Tunemills on several
// desktops over one program folder each hand their jobs to their own
// Tonepress only.

#include "encoder/protocol/JobFile.h"
#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ProcessEnd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::endProcess;

std::vector<fs::path> endingIn(const fs::path &folder, const std::string &ending)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(it->path());
    }
    return out;
}

bool titleBeingWritten(const fs::path &titles)
{
    for (const fs::path &file : endingIn(titles, ".unfinished")) {
        std::error_code ec;
        if (fs::file_size(file, ec) > 0 && !ec)
            return true;
    }
    return false;
}

// Waits while every one of the programs runs; false when one ended or time
// ran out before `done` said so.
bool waitWhileRunning(const std::vector<QProcess *> &programs, const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    auto allRun = [&] {
        for (QProcess *p : programs)
            if (p->state() == QProcess::NotRunning)
                return false;
        return true;
    };
    while (!done() && !deadline.hasExpired() && allRun())
        programs.front()->waitForFinished(20);
    return done();
}

// A program folder whose Tunemill.exe streams every track of the disc once
// it is up (the stream driver), with the plain Tunemill beside it as
// "Tunemill.plain", an emulated disc and a temporary root of its own.
struct StagedRun {
    explicit StagedRun(const std::string &discOptions)
    {
        fs::create_directories(scratch);
        vars.set("TUNEMILL_TEMPROOTS", scratch.string());
        drives = std::make_unique<testsupport::DriveListFile>(
            std::vector<std::string>{testsupport::driveLine(testsupport::makeDisc(root / "disc", discOptions))});
        testsupport::copyProgramFolder(program);
        fs::copy_file(program / "Tunemill.exe", program / "Tunemill.plain");
        fs::copy_file(TUNEMILL_STREAM_DRIVER, program / "Tunemill.exe", fs::copy_options::overwrite_existing);
    }
    // Starts a program of the folder on the desktop folder `desktop`.
    void start(QProcess &process, const char *name, const fs::path &desktop)
    {
        vars.set("TUNEMILL_DESKTOP", desktop.string());
        process.setProgram(QString::fromStdString((program / name).string()));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
    }
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir root;
    testsupport::ScopedEnvironment vars;
    std::unique_ptr<testsupport::DriveListFile> drives;
    const fs::path scratch = root / "scratch";
    const fs::path program = root / "Tunemill";
    const fs::path titles = program / "RealAudio files";
};

} // namespace

// Tonepress stops (SIGSTOP, or a disk that does not answer) while it
// encodes: a SIGTERM still ends Tunemill through its close, which would
// otherwise wait for Tonepress to take the cancel for ever.
TEST(TunemillEncoderE2E, ASigtermEndsTunemillWhileItsTonepressIsStopped)
{
    StagedRun staged("--tracks 1 --lengths 60");
    QProcess run;
    staged.start(run, "Tunemill.exe", staged.root / "desktop");
    const bool encoding = waitWhileRunning({&run}, [&] { return titleBeingWritten(staged.titles); }, 240000);
    if (!encoding)
        endProcess(run, SIGKILL);
    ASSERT_TRUE(encoding) << "no title was being written";
    const pid_t tonepress = pid_t(testsupport::childProcessNamed("Tonepress.exe", pid_t(run.processId())));
    ASSERT_GT(tonepress, 0);
    ASSERT_EQ(::kill(tonepress, SIGSTOP), 0);

    ::kill(pid_t(run.processId()), SIGTERM);
    const bool ended = run.waitForFinished(60000);
    ::kill(tonepress, SIGKILL);
    if (!ended) {
        run.kill();
        run.waitForFinished();
    }
    EXPECT_TRUE(ended) << "Tunemill did not end on SIGTERM";
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
}

// Two Tunemills on two desktops rip at once over one program folder, a third
// starts and ends meanwhile, and every other start's clean-up of the
// program folder's job file happens all the time: each run files every one
// of its tracks, as each job reaches only the Tonepress of its own run.
TEST(TunemillEncoderE2E, TwoDesktopsRipAtOnceOverOneFolderAndEachFilesEveryTrack)
{
    constexpr size_t kTracks = 3;
    StagedRun staged("--tracks 3 --lengths 20");
    const fs::path desktopA = staged.root / "desktop A", desktopB = staged.root / "desktop B",
                   desktopC = staged.root / "desktop C";
    QProcess first, second;
    staged.start(first, "Tunemill.exe", desktopA);
    staged.start(second, "Tunemill.exe", desktopB);
    // What every start on any desktop does to the shared job file of the
    // program folder.
    auto otherStarts = [&] { (void)encoder::deleteJobFile(staged.program); };

    const bool encoding = waitWhileRunning(
        {&first, &second},
        [&] {
            otherStarts();
            return titleBeingWritten(staged.titles);
        },
        240000);
    ASSERT_TRUE(encoding) << "no title was being written";

    QProcess third;
    staged.vars.set("TUNEMILL_REPORT_SHOWN", "1");
    staged.start(third, "Tunemill.plain", desktopC);
    staged.vars.set("TUNEMILL_REPORT_SHOWN", "");
    QByteArray output;
    third.setReadChannel(QProcess::StandardOutput);
    EXPECT_TRUE(waitWhileRunning(
        {&third, &first, &second},
        [&] {
            otherStarts();
            output += third.readAllStandardOutput();
            return output.contains("shown");
        },
        120000))
        << "the third Tunemill did not show its window";
    endProcess(third, SIGTERM);

    const bool filed = waitWhileRunning(
        {&first, &second},
        [&] {
            otherStarts();
            return endingIn(staged.titles, ".ra").size() == 2 * kTracks
                   && endingIn(staged.titles, ".unfinished").empty() && endingIn(staged.scratch / "Temp", ".wav").empty();
        },
        400000);
    EXPECT_TRUE(filed) << endingIn(staged.titles, ".ra").size() << " of " << 2 * kTracks << " titles were filed";

    endProcess(first, SIGTERM);
    endProcess(second, SIGTERM);
    for (const fs::path &desktop : {desktopA, desktopB, desktopC}) {
        staged.vars.set("TUNEMILL_DESKTOP", desktop.string());
        EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 60000))
            << "Tonepress of " << desktop << " did not end";
        EXPECT_TRUE(endingIn(desktop, ".txt").empty()) << "a job file was left in " << desktop;
    }
}
