// Tunemill killed in the middle of a stream run, as a crash or a power cut
// ends it: what the unfinished track left never passes for a title, and the
// next start removes it.

#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

void endProcess(QProcess &process, int signal)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), signal);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

TEST(TunemillCrashE2E, WhatARunKilledMidTrackLeftIsNoTitleAndGoesAtTheNextStart)
{
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir root;
    testsupport::ScopedEnvironment vars;
    const fs::path scratch = root / "scratch";
    fs::create_directories(scratch);
    vars.set("TUNEMILL_TEMPROOTS", scratch.string());
    testsupport::DriveListFile drives(
        {testsupport::driveLine(testsupport::makeDisc(root / "disc", "--tracks 2 --lengths 60,60"))});

    const fs::path program = root / "Tunemill";
    testsupport::copyProgramFolder(program);
    const fs::path tunemill = program / "Tunemill.exe";
    const fs::path plain = root / "Tunemill.plain";
    fs::copy_file(tunemill, plain);
    fs::copy_file(TUNEMILL_STREAM_DRIVER, tunemill, fs::copy_options::overwrite_existing);
    const fs::path titles = program / "RealAudio files";
    const fs::path temp = scratch / "Temp";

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
    ASSERT_FALSE(endingIn(temp, ".wav").empty());
    // A file of the user's own in the folder stays.
    testsupport::writeFile(titles / "notes.txt", "mine");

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
    EXPECT_TRUE(endingIn(titles, ".unfinished").empty()) << "the unfinished title stays";
    EXPECT_TRUE(endingIn(temp, ".wav").empty()) << "the temporary copy stays";
    EXPECT_TRUE(fs::exists(titles / "notes.txt"));
    endProcess(next, SIGTERM);
    EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 60000));
}
