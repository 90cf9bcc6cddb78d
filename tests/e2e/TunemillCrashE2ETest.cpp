// Tunemill killed in the middle of a stream run, as a crash or a power cut
// ends it: what the unfinished track left never passes for a title, and the
// next start removes it once it has not changed for a while. A start beside
// a live run (another desktop over the same program folder) leaves the
// run's files alone.

#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ProcessEnd.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::endProcess;

std::vector<fs::path> filesIn(const fs::path &folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            out.push_back(it->path());
    return out;
}

std::vector<fs::path> endingIn(const fs::path &folder, const std::string &ending)
{
    std::vector<fs::path> out;
    for (const fs::path &file : filesIn(folder)) {
        const std::string name = file.filename().string();
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(file);
    }
    return out;
}

bool nonEmptyFileEndingIn(const fs::path &folder, const std::string &ending)
{
    for (const fs::path &file : endingIn(folder, ending)) {
        std::error_code ec;
        if (fs::file_size(file, ec) > 0 && !ec)
            return true;
    }
    return false;
}

// Waits while the program runs; false when it ended or time ran out first.
bool waitWhileRunning(QProcess &process, const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForFinished(20);
    return done();
}

// A program folder whose Tunemill.exe is the stream driver, with the plain
// Tunemill kept at `plainInRoot`, an emulated disc and a temporary root of
// its own.
struct StagedStreamRun {
    StagedStreamRun(const std::string &discOptions, const fs::path &plainInRoot)
    {
        fs::create_directories(scratch);
        vars.set("TUNEMILL_TEMPROOTS", scratch.string());
        drives = std::make_unique<testsupport::DriveListFile>(
            std::vector<std::string>{testsupport::driveLine(testsupport::makeDisc(root / "disc", discOptions))});
        testsupport::copyProgramFolder(program);
        plain = root / plainInRoot;
        fs::copy_file(tunemill, plain);
        fs::copy_file(TUNEMILL_STREAM_DRIVER, tunemill, fs::copy_options::overwrite_existing);
    }
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir root;
    testsupport::ScopedEnvironment vars;
    std::unique_ptr<testsupport::DriveListFile> drives;
    const fs::path scratch = root / "scratch";
    const fs::path program = root / "Tunemill";
    const fs::path tunemill = program / "Tunemill.exe";
    const fs::path titles = program / "RealAudio files";
    const fs::path temp = scratch / "Temp";
    fs::path plain;
};

} // namespace

TEST(TunemillCrashE2E, WhatARunKilledMidTrackLeftIsNoTitleAndGoesAtTheNextStart)
{
    StagedStreamRun staged("--tracks 2 --lengths 60,60", "Tunemill.plain");
    auto &vars = staged.vars;
    const fs::path &tunemill = staged.tunemill, &plain = staged.plain, &titles = staged.titles, &temp = staged.temp;

    // The run is killed while Tonepress writes the first title, with the
    // track's temporary copy beside it.
    QProcess run;
    run.setProgram(QString::fromStdString(tunemill.string()));
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start();
    ASSERT_TRUE(run.waitForStarted());
    const bool writing = waitWhileRunning(
        run, [&] { return nonEmptyFileEndingIn(titles, ".unfinished") && !endingIn(temp, ".wav").empty(); },
        240000);
    if (!writing)
        endProcess(run, SIGKILL);
    ASSERT_TRUE(writing) << "no title was being written";
    endProcess(run, SIGKILL);
    ASSERT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 60000))
        << "Tonepress did not follow its program";

    EXPECT_TRUE(endingIn(titles, ".ra").empty()) << "a file of the killed run passes for a title";
    ASSERT_FALSE(endingIn(titles, ".unfinished").empty());
    const std::vector<fs::path> recentCopies = endingIn(temp, ".wav");
    ASSERT_FALSE(recentCopies.empty());
    // Files of the user's own in the folders stay, also under the endings
    // of the working files.
    testsupport::writeFile(titles / "notes.txt", "mine");
    testsupport::writeFile(titles / "notes.unfinished", "mine");
    testsupport::writeFile(temp / "holiday.wav", "mine");
    // The title has not changed for long; the temporary copy has just now,
    // as a live run's on another machine over a share whose locks do not
    // reach here would have, and stays.
    for (const fs::path &file : endingIn(titles, ".unfinished"))
        testsupport::ageFile(file, 3600);
    // Of a process that runs: no leftover of the program's.
    const fs::path lookalike = titles / "notes.tmw-1-00000000deadbeef.unfinished";
    testsupport::writeFile(lookalike, "mine");
    testsupport::ageFile(lookalike, 3600);

    // The next start, up to its first show.
    fs::copy_file(plain, tunemill, fs::copy_options::overwrite_existing);
    vars.set("TUNEMILL_REPORT_SHOWN", "1");
    QProcess next;
    next.setProgram(QString::fromStdString(tunemill.string()));
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    next.start();
    ASSERT_TRUE(next.waitForStarted());
    QByteArray output;
    const bool shown = waitWhileRunning(
        next,
        [&] {
            output += next.readAllStandardOutput();
            return output.contains("shown");
        },
        120000);
    EXPECT_TRUE(shown) << "Tunemill did not show its window";
    auto sorted = [](std::vector<fs::path> files) {
        std::sort(files.begin(), files.end());
        return files;
    };
    EXPECT_EQ(sorted(endingIn(titles, ".unfinished")), sorted({titles / "notes.unfinished", lookalike}))
        << "the unfinished title stays, or the user's file went";
    std::vector<fs::path> copies = recentCopies;
    copies.push_back(temp / "holiday.wav");
    EXPECT_EQ(sorted(endingIn(temp, ".wav")), sorted(copies))
        << "the recent temporary copy or the user's file went";
    EXPECT_TRUE(fs::exists(titles / "notes.txt"));
    endProcess(next, SIGTERM);
    EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 60000));
}

// Two Tunemills on two desktops over one program folder: the second starts
// while the first rips and encodes, and its start clean-up takes nothing the
// first is working on, so every track of the first run is filed.
TEST(TunemillCrashE2E, AStartOnAnotherDesktopLeavesARunningRipsFilesAlone)
{
    constexpr int kTracks = 3;
    StagedStreamRun staged("--tracks 3 --lengths 60", "Tunemill/Tunemill on B.exe");
    auto &vars = staged.vars;
    const fs::path &titles = staged.titles, &temp = staged.temp;
    const fs::path desktopA = staged.root / "desktop A", desktopB = staged.root / "desktop B";

    QProcess first;
    vars.set("TUNEMILL_DESKTOP", desktopA.string());
    first.setProgram(QString::fromStdString(staged.tunemill.string()));
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start();
    ASSERT_TRUE(first.waitForStarted());
    const bool encoding = waitWhileRunning(first, [&] { return nonEmptyFileEndingIn(titles, ".unfinished"); }, 240000);
    if (!encoding)
        endProcess(first, SIGKILL);
    ASSERT_TRUE(encoding) << "the first run wrote no title";

    vars.set("TUNEMILL_DESKTOP", desktopB.string());
    vars.set("TUNEMILL_REPORT_SHOWN", "1");
    QProcess second;
    second.setProgram(QString::fromStdString(staged.plain.string()));
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start();
    ASSERT_TRUE(second.waitForStarted());
    QByteArray output;
    EXPECT_TRUE(waitWhileRunning(
        second,
        [&] {
            output += second.readAllStandardOutput();
            return output.contains("shown");
        },
        120000))
        << "the second Tunemill did not show its window";

    // The first run goes on to its end and files every track.
    const bool filed = waitWhileRunning(
        first,
        [&] { return endingIn(titles, ".ra").size() == size_t(kTracks) && endingIn(temp, ".wav").empty(); },
        300000);
    EXPECT_TRUE(filed) << endingIn(titles, ".ra").size() << " of " << kTracks << " titles were filed";
    const std::string catalogue = testsupport::readFile(titles / "TMXRAFDB.ini");
    for (const fs::path &title : endingIn(titles, ".ra"))
        EXPECT_NE(catalogue.find(title.filename().string()), std::string::npos) << title << " is not in the catalogue";

    endProcess(second, SIGTERM);
    endProcess(first, SIGTERM);
    for (const fs::path &desktop : {desktopA, desktopB}) {
        vars.set("TUNEMILL_DESKTOP", desktop.string());
        EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 60000))
            << "Tonepress of " << desktop << " did not end";
    }
}
