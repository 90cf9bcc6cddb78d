// "&Get from Web" on the CD page of an emulated drive, against a local CDDB
// server: an accepted lookup shows and stores the titles, and nothing a
// server sends adds a key or a section to cdplayer.ini.

#include "tests/mainwindow/CDPageFixture.h"

#include "internet/CDDBCode.h"
#include "platform/base/Text.h"
#include "tests/support/HttpTestServer.h"

#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <sstream>

namespace {

using namespace cdpage;

// Each test has its own server, whose address reaches the program through the environment. The
// variable is set before a test makes its window.
class CDDBPageTest : public CDPageTest {
protected:
    testsupport::HttpTestServer server;
    void SetUp() override
    {
        CDPageTest::SetUp();
        setenv("TUNEMILL_CDDB_HOST", server.address().c_str(), 1);
    }
    void TearDown() override
    {
        // The environment and RAPlaying belong to the process. Undoing them here rather than in
        // the test works even when an assertion ends the test early, and keeps later tests from
        // looking for a server that is gone.
        unsetenv("TUNEMILL_CDDB_HOST");
        unsetenv("TUNEMILL_WINVER");
        RAPlaying = false;
        CDPageTest::TearDown();
    }
    // Works the lookup window once it is up: "&Get info", then "&Accept"
    // when it offers the result, else "&Exit".
    void lookUpAndAccept(TPlatewiseFrm7 &form)
    {
        // Queued before the click, because the click does not return while the lookup window is
        // open; the window's event loop then runs this. The accept button is read right after
        // "&Get info", so the lookup has to be complete when that click returns.
        QTimer::singleShot(0, &form, [&form] {
            auto *lookup = form.findChild<TCDDBFrm *>();
            ASSERT_NE(lookup, nullptr);
            EXPECT_FALSE(form.Timer1.enabled()) << "no polling while the window is open";
            lookup->Button3->click();
            (lookup->btnAccept->isEnabled() ? lookup->btnAccept : lookup->btnExit)->click();
        });
        form.sbtnCDDB->click();
    }
};

TEST_F(CDDBPageTest, AcceptedLookupIsShownAndStoredOnOneLineEach)
{
    useDrives({disc("a", "--tracks 3 --lengths 10,20,30")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 3; }));
    presenter.requests.clear(); // what the start said
    // Taken before the lookup, so the titles must be found under the key the disc already had.
    const std::string section = sectionOf(*form);
    form->Settings.CddbEMailName = "jo";
    form->Settings.CddbEMailServer = "example.org";

    // Titles that try to break out of their line of the disc database.
    const std::string nul(1, '\0');
    server.setRules({{"cmd=cddb+query", 200, "200 rock 0a003c03 Some\tBand / Greatest Hits\r\n"},
                     {"cmd=cddb+read", 200,
                      "210 rock 0a003c03\r\nDTITLE=x\r\nTTITLE0=First\r[Injected]\rTTITLE1=Second" + nul
                          + "x=y\nTTITLE2=Third\r\n[Other]\r\nkey=value\r\n.\r\n"}});
    lookUpAndAccept(*form);

    // Tracks of 10, 20 and 30 seconds at 75 frames a second, after a lead of 150 frames, start at
    // 150, 900 and 2400 and last 60 seconds. The starts are at 2, 12 and 32 seconds, whose digits
    // add up to 2 + 3 + 5 = 10, so the id is 0a, then 003c for 60 seconds and 03 for the tracks.
    // rfind from 0 gives 0 only when the request begins with this text.
    EXPECT_EQ(server.requests().at(0).rfind("GET /~cddb/cddb.cgi?cmd=cddb+query+0a003c03+3+150+900+2400+60"
                                            "&hello=jo+example.org+TMX+1.1.4&proto=3",
                                            0),
              0u)
        << server.requests().at(0);
    // The names come from the query's reply, split at the slash and with the tab turned into a
    // space; the "x" of DTITLE is not used.
    EXPECT_EQ(form->CDArtist->text(), "Some Band");
    EXPECT_EQ(form->CDTitle->text(), "Greatest Hits");
    // A lone CR or LF ends a line just as CR LF does, so "[Injected]" is a line of its own and is
    // dropped. The NUL becomes a space and does not cut the title.
    EXPECT_EQ(titles(*form), QStringList({"First", "Second x=y", "Third"}));
    EXPECT_EQ(form->CopyrightInfo->text(), QString::asprintf("Greatest Hits (CD %07X)", unsigned(form->DiscId)));
    EXPECT_TRUE(form->Timer1.enabled()) << "polling goes on";

    const platform::IniFile ini = cdplayer();
    EXPECT_EQ(ini.readString(section, "artist", ""), "Some Band");
    EXPECT_EQ(ini.readString(section, "title", ""), "Greatest Hits");
    EXPECT_EQ(ini.readString(section, "1", ""), "Second x=y");
    // The file holds the one section and its own keys, nothing else.
    std::istringstream file(testsupport::readFile(env.windowsFolder() / "cdplayer.ini"));
    std::vector<std::string> keys;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A section line has no '=', so find gives npos and substr keeps the whole line; a
        // smuggled section would therefore show up in the list too.
        if (!line.empty())
            keys.push_back(platform::toLowerAscii(line.substr(0, line.find('='))));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"[" + platform::toLowerAscii(section) + "]", "entrytype", "artist", "title", "numtracks", "0",
                                              "1", "2", "order", "numplay"}));
    EXPECT_TRUE(texts().empty());
}

TEST_F(CDDBPageTest, LookupLeftWithoutAcceptStoresNothing)
{
    useDrives({disc("a", "--tracks 2 --lengths 10,20")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    presenter.requests.clear();
    form->Settings.CddbEMailName = "jo";
    form->Settings.CddbEMailServer = "example.org";
    // The whole file is compared, so even a rewrite with the same titles but another layout would
    // be noticed.
    const std::string before = testsupport::readFile(env.windowsFolder() / "cdplayer.ini");
    // With no match the accept button stays disabled, so the helper leaves by "&Exit".
    server.setRules({{"query", 200, "202 No match.\r\n"}});
    lookUpAndAccept(*form);
    EXPECT_EQ(texts(), std::vector<QString>{"No matches found!\r\n\r\nPlease enter the CD information manually."});
    EXPECT_EQ(testsupport::readFile(env.windowsFolder() / "cdplayer.ini"), before);
    EXPECT_EQ(titles(*form), QStringList({"Track 1", "Track 2"}));
}

TEST_F(CDDBPageTest, OnWindows95APlayingTitleIsStoppedOnlyWhenTheUserAgrees)
{
    useDrives({disc("a", "--tracks 2 --lengths 10,20")});
    auto form = start();
    ASSERT_TRUE(waitFor([&] { return rows(*form) == 2; }));
    presenter.requests.clear();
    setenv("TUNEMILL_WINVER", "95", 1);
    RAPlaying = true;
    presenter.answer(7);
    // Clicked directly, since lookUpAndAccept expects a lookup window and here none may open. The
    // scripted answer has to stop everything at the box: playback flag, window and request.
    form->sbtnCDDB->click();
    EXPECT_EQ(texts(), std::vector<QString>{"Audio playback will stop.  Continue?"});
    EXPECT_TRUE(RAPlaying);
    EXPECT_EQ(form->findChild<TCDDBFrm *>(), nullptr);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
