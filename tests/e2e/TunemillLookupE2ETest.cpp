// Tunemill ended by a termination signal while a CDDB lookup waits for a
// server that sends its reply one byte a second (never slow enough for the
// low-speed limit): the transfer is cancelled, the program runs its close
// and writes its settings.

#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TEST(TunemillLookupE2E, ATerminationSignalDuringADrippingLookupEndsTheProgramWithItsSettingsWritten)
{
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir root;
    testsupport::TempDir discs;
    testsupport::DriveListFile drives(
        {"\"" + testsupport::makeDisc(discs / "disc", "--tracks 2 --lengths 10,20").string() + "\""});
    testsupport::HttpTestServer server;
    server.setRules({{.match = "cmd=cddb+query", .status = 200, .body = std::string(4000, 'x'), .repeat = 1,
                      .mode = "drip"}});
    ::setenv("TUNEMILL_CDDB_HOST", server.address().c_str(), 1);

    const fs::path program = root / "Tunemill";
    testsupport::copyProgramFolder(program);
    const fs::path tunemill = program / "Tunemill.exe";
    fs::copy_file(TUNEMILL_LOOKUP_DRIVER, tunemill, fs::copy_options::overwrite_existing);
    // A valid CDDB address, so the lookup asks the server at once.
    testsupport::writeFile(program / "Tunemill.ini", "[CDDB]\r\nEMailName=jo\r\nEMailServer=example.org\r\n");

    QProcess process;
    process.setProgram(QString::fromStdString(tunemill.string()));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    const bool asked = testsupport::pollUntil(
        [&] {
            for (const std::string &request : server.requests())
                if (request.find("cmd=cddb+query") != std::string::npos)
                    return true;
            return process.state() == QProcess::NotRunning;
        },
        120000);
    ::unsetenv("TUNEMILL_CDDB_HOST");
    ASSERT_TRUE(asked && process.state() == QProcess::Running) << "the lookup reached the server";

    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the signal ended the program during the transfer";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string settings = testsupport::readFile(program / "Tunemill.ini");
    for (const char *written : {"[Position]", "[CDDA]", "EMailName=jo"})
        EXPECT_NE(settings.find(written), std::string::npos) << written;
    EXPECT_FALSE(fs::exists(program / "content.txt"));
    // Tonepress follows once the main window is gone.
    EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 30000));
}
