// Tunemill's CDDB lookup through the program as the user runs it: accented
// names from a server of protocol level 3, and a termination signal during
// a slow lookup.

#include "platform/winmsg/Window.h"
#include "tests/support/Discs.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// The server drips out a 4000-byte body as the answer to the query, so a SIGTERM sent once that
// request has been seen arrives while the lookup is still waiting for the rest.
TEST(TunemillLookupE2E, ATerminationSignalDuringADrippingLookupEndsTheProgramWithItsSettingsWritten)
{
    // Locals are destroyed in reverse order, so the process declared further down goes before the
    // server, the drive list and the folders it works with.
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
    // The program folder has to be copied first: the driver then takes the place of the
    // Tunemill.exe in it, which copy_file would refuse without overwrite_existing.
    fs::copy_file(TUNEMILL_LOOKUP_DRIVER, tunemill, fs::copy_options::overwrite_existing);
    // A valid CDDB address, so the lookup asks the server at once.
    testsupport::writeFile(program / "Tunemill.ini", "[CDDB]\r\nEMailName=jo\r\nEMailServer=example.org\r\n");

    QProcess process;
    process.setProgram(QString::fromStdString(tunemill.string()));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    ASSERT_TRUE(process.waitForStarted());
    // The condition also becomes true when the program has ended, so an early exit doesn't cost
    // the full two minutes. That is why the assertion after it checks the state as well as the
    // result.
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
    // Killed before the assertion below can leave the test, so a program that ignored the signal
    // doesn't run on.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the signal ended the program during the transfer";
    // A process that dies of an unhandled SIGTERM is reported as CrashExit, so NormalExit with
    // code 0 shows that the signal was turned into an ordinary end.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The file was staged with a [CDDB] section only, so [Position] and [CDDA] can only come from
    // the program's own writing, while EMailName=jo shows that the staged entry survived it.
    const std::string settings = testsupport::readFile(program / "Tunemill.ini");
    for (const char *written : {"[Position]", "[CDDA]", "EMailName=jo"})
        EXPECT_NE(settings.find(written), std::string::npos) << written;
    EXPECT_FALSE(fs::exists(program / "content.txt"));
    // Tonepress follows once the main window is gone.
    EXPECT_TRUE(testsupport::pollUntil([] { return !winmsg::findWindow("TTonepressFrm"); }, 30000));
}


namespace {

// Runs the staged driver to its end; false when it did not end by itself.
bool runDriver(const fs::path &tunemill)
{
    // TUNEMILL_LOOKUP_REPORT must be set before the call: only then does the driver close the main
    // window itself. Without it the script stops after asking for the lookup, and the wait here
    // would run its three minutes and fail.
    QProcess process;
    process.setProgram(QString::fromStdString(tunemill.string()));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted())
        return false;
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// A server at protocol level 3 answers in ISO-8859-1: the accented artist,
// disc and track names reach the CD page and cdplayer.ini whole, and come
// back from cdplayer.ini after a restart.
TEST(TunemillLookupE2E, AccentedNamesFromALevelThreeServerAreShownAndStoredWhole)
{
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir root;
    testsupport::TempDir discs;
    testsupport::DriveListFile drives(
        {"\"" + testsupport::makeDisc(discs / "disc", "--tracks 3 --lengths 10,20,15").string() + "\""});
    testsupport::HttpTestServer server;
    // Every accented character here lies below U+0100, so ISO-8859-1 can carry each as one byte.
    // TTITLE counts from 0, so TTITLE0 is the first track, and DTITLE holds artist and disc title
    // parted by " / ".
    const std::string read = "210 rock 1a2b3c03 CD database entry follows\r\n"
                             "# xmcd\r\n"
                             "DTITLE=\u00C9chos Band / Stra\u00DFe Live\r\n"
                             "TTITLE0=D\u00E9j\u00E0 vu\r\n"
                             "TTITLE1=\u00C7a \u00E9tait \u00A9 l\u00E0\r\n"
                             "TTITLE2=Gr\u00FC\u00DFe \u00BD\r\n"
                             ".\r\n";
    server.setRules({{.match = "cmd=cddb+query",
                      .body = "200 rock 1a2b3c03 \u00C9chos Band / Stra\u00DFe Live\r\n",
                      .charset = "iso-8859-1"},
                     {.match = "cmd=cddb+read", .body = read, .charset = "iso-8859-1"}});
    testsupport::ScopedEnvironment variables;
    variables.set("TUNEMILL_CDDB_HOST", server.address());

    const fs::path program = root / "Tunemill";
    testsupport::copyProgramFolder(program);
    const fs::path tunemill = program / "Tunemill.exe";
    fs::copy_file(TUNEMILL_LOOKUP_DRIVER, tunemill, fs::copy_options::overwrite_existing);
    testsupport::writeFile(program / "Tunemill.ini", "[CDDB]\r\nEMailName=jo\r\nEMailServer=example.org\r\n");
    const fs::path report = root / "cd-page.txt";
    variables.set("TUNEMILL_LOOKUP_REPORT", report.string());
    const std::string shown = "artist=\u00C9chos Band\ntitle=Stra\u00DFe Live\n"
                              "track=D\u00E9j\u00E0 vu\ntrack=\u00C7a \u00E9tait \u00A9 l\u00E0\n"
                              "track=Gr\u00FC\u00DFe \u00BD\n";

    variables.set("TUNEMILL_LOOKUP_SCRIPT", "accept");
    ASSERT_TRUE(runDriver(tunemill));
    // The space after the 3 ends the request's address, so a value such as 30 would not match.
    for (const std::string &request : server.requests())
        EXPECT_NE(request.find("&proto=3 "), std::string::npos) << request;
    EXPECT_EQ(testsupport::readFile(report), shown) << "the CD page after the lookup";
    const std::string stored = testsupport::readFile(env.windowsFolder() / "cdplayer.ini");
    for (const char *name : {"\u00C9chos Band", "Stra\u00DFe Live", "D\u00E9j\u00E0 vu",
                             "\u00C7a \u00E9tait \u00A9 l\u00E0", "Gr\u00FC\u00DFe \u00BD"})
        EXPECT_NE(stored.find(name), std::string::npos) << name << " in\n" << stored;
    EXPECT_EQ(stored.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";

    // A restart shows what cdplayer.ini keeps.
    fs::remove(report);
    // With "show" the driver presses no lookup button, and as the earlier report has been removed,
    // a match below can't come from the first run's file.
    variables.set("TUNEMILL_LOOKUP_SCRIPT", "show");
    ASSERT_TRUE(runDriver(tunemill));
    EXPECT_EQ(testsupport::readFile(report), shown) << "the CD page after a restart";
}
