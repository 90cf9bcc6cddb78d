// Tunemill.exe as a user starts it: once, twice, with parameters.

#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
struct Received {
    winmsg::Msg msg = 0;
    winmsg::WParam wParam = 0;
    bool hasAtom = false;
    std::string atomText;
};

class TunemillStart : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    // One empty CD drive on any machine, so no box asks for a drive.
    testsupport::DriveListFile drives{{"-"}};

    void SetUp() override
    {
        // The program and the CD libraries it loads.
        for (const char *file : {"Tunemill.exe", "libtunemill_cdrom.so", "PITREEL.DLL", "WNASPI32.DLL"})
            fs::copy_file(testsupport::stagedProgramFolder() / file, program / file);
        // A stand-in that starts and ends, so no box asks for the real one.
        testsupport::writeFile(program / "Tonepress.exe", "#!/bin/sh\nexit 0\n");
        fs::permissions(program / "Tonepress.exe", fs::perms::owner_exec, fs::perm_options::add);
    }

    // Starts Tunemill.exe and serves this process's windows until it ends.
    int runTunemill(const QStringList &arguments, int timeoutMs = 60000)
    {
        QProcess process;
        process.setProgram(QString::fromStdString((program / "Tunemill.exe").string()));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
        QDeadlineTimer deadline(timeoutMs);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            winmsg::pumpMessages(std::chrono::milliseconds(20));
            process.waitForFinished(10);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "Tunemill.exe did not end";
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Nothing of a running program appears in the folder.
    void expectFolderUntouched()
    {
        for (const char *name : {"Tunemill.ini", "RealAudio files", "RAXDAT.txt"})
            EXPECT_FALSE(fs::exists(program / name)) << name;
    }
};
} // namespace

TEST_F(TunemillStart, SecondStartHandsItsParametersToTheRunningOneAndEnds)
{
    std::vector<Received> received;
    auto running = winmsg::Window::create("TPlatewiseFrm7", [&](winmsg::Msg msg, winmsg::WParam w, winmsg::LParam l) {
        Received r{msg, w, l != 0, {}};
        if (l != 0) {
            const winmsg::Atom atom = winmsg::atomFromParam(static_cast<uint64_t>(l));
            r.atomText = winmsg::globalGetAtomName(atom).value_or("<unreadable>");
            winmsg::globalDeleteAtom(atom);
        }
        received.push_back(r);
        return winmsg::LResult(0);
    });
    ASSERT_TRUE(running);

    const QString longPart(200, QLatin1Char('a'));
    struct Case { QStringList arguments; size_t count; bool hasAtom; std::string text; const char *what; };
    const Case cases[] = {
        {{}, 0, false, "", "no parameters: wParam 0, lParam 0"},
        {{"My Disc.cue", "/G"}, 2, true, "My Disc.cue\r\n/G", "a blank stays inside its parameter"},
        {{longPart, longPart}, 2, true, std::string(200, 'a') + "\r\n" + std::string(53, 'a'),
         "cut after 255 characters"},
    };
    for (const Case &c : cases) {
        received.clear();
        EXPECT_EQ(runTunemill(c.arguments), 0) << c.what;
        ASSERT_EQ(received.size(), 1u) << c.what;
        EXPECT_EQ(received[0].msg, 1455u);
        EXPECT_EQ(received[0].wParam, c.count) << c.what;
        EXPECT_EQ(received[0].hasAtom, c.hasAtom) << c.what;
        EXPECT_EQ(received[0].atomText, c.text) << c.what;
        expectFolderUntouched();
    }
}

TEST_F(TunemillStart, TwoStartsInOneProgramFolderLeaveOneProgramRunning)
{
    QProcess first;
    first.setProgram(QString::fromStdString((program / "Tunemill.exe").string()));
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start();
    ASSERT_TRUE(first.waitForStarted());
    QDeadlineTimer deadline(60000);
    while (!winmsg::findWindow("TPlatewiseFrm7") && !deadline.hasExpired())
        first.waitForFinished(50);
    ASSERT_TRUE(winmsg::findWindow("TPlatewiseFrm7")) << "the first start shows its window";
    const winmsg::WindowHandle firstWindow = winmsg::findWindow("TPlatewiseFrm7");

    EXPECT_EQ(runTunemill({"/G"}), 0) << "the second start ends at once";
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(winmsg::isWindow(firstWindow));
    EXPECT_EQ(winmsg::findWindow("TPlatewiseFrm7"), firstWindow) << "no second main window";
    first.kill();
    first.waitForFinished();
}

TEST(TunemillSession, EndingTheSessionClosesTunemillAndTonepressWithTheSettingsWritten)
{
    testsupport::IsolatedEnvironment env;
    testsupport::DriveListFile drives({"-"});
    testsupport::TempDir root;
    const fs::path program = root / "Tunemill";
    testsupport::copyProgramFolder(program);
    fs::remove(program / "Tunemill.ini");

    QProcess tunemill;
    tunemill.setProgram(QString::fromStdString((program / "Tunemill.exe").string()));
    tunemill.setProcessChannelMode(QProcess::ForwardedChannels);
    tunemill.start();
    ASSERT_TRUE(tunemill.waitForStarted());
    QDeadlineTimer deadline(60000);
    while ((!winmsg::findWindow("TPlatewiseFrm7") || !winmsg::findWindow("TTonepressFrm")) && !deadline.hasExpired())
        tunemill.waitForFinished(50);
    const winmsg::WindowHandle tonepress = winmsg::findWindow("TTonepressFrm");
    ASSERT_TRUE(tonepress) << "Tunemill started Tonepress from its folder";

    ::kill(static_cast<pid_t>(tunemill.processId()), SIGTERM);
    ASSERT_TRUE(tunemill.waitForFinished(60000));
    EXPECT_EQ(tunemill.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tunemill.exitCode(), 0);
    const std::string settings = testsupport::readFile(program / "Tunemill.ini");
    for (const char *section : {"[Position]", "[CDDA]", "[RealAudio]", "[Format]", "[CDDB]", "[WAV]"})
        EXPECT_NE(settings.find(section), std::string::npos) << section;

    // Told to close, Tonepress goes too.
    EXPECT_TRUE(testsupport::pollUntil([&] { return !winmsg::isWindow(tonepress); }, 30000));
}
