// The lookup window against a local CDDB server: exact and inexact matches,
// every reply code, broken replies, cancel, proxy and dial-up.

#include "tests/internet/CDDBFixture.h"

#include "platform/net/DialUp.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using namespace cddbtest;

// Follows one lookup through its two requests, the query that names the entry and the read that
// fetches its titles, then leaves through the discard question.
TEST_F(CDDBWindowTest, ExactMatchFillsTheTitlesForAcceptance)
{
    server.setRules({{"cmd=cddb+query", 200, "200 rock 7a09b50a Some Band / Greatest Hits\r\n"},
                     {"cmd=cddb+read", 200, entryBody(numberedTitles(3))}});
    auto form = open(3);
    EXPECT_EQ(form->lblArtist->text(), ". . .");
    EXPECT_EQ(trackTitles(*form), QStringList({"...", "...", "..."}));
    EXPECT_FALSE(form->btnAccept->isEnabled());
    EXPECT_FALSE(form->btnCancel->isEnabled());

    getInfo(*form);
    // The streamed texts()[0] is evaluated only when the check fails, so an empty list is never
    // indexed.
    EXPECT_TRUE(texts().empty()) << texts()[0].toStdString();
    // Both names come from the match line; the entry's own DTITLE says Ignored.
    EXPECT_EQ(form->lblArtist->text(), "Some Band");
    EXPECT_EQ(form->lblTitle->text(), "Greatest Hits");
    EXPECT_EQ(trackTitles(*form), QStringList({"Song 1", "Song 2", "Song 3"}));
    EXPECT_TRUE(form->btnAccept->isEnabled());
    EXPECT_TRUE(form->Found);
    EXPECT_TRUE(form->imgHappy->isVisible());
    EXPECT_FALSE(form->imgSad->isVisible());
    EXPECT_FALSE(form->Animate1->isVisible());
    EXPECT_EQ(form->PanelText(0), "Done.");
    EXPECT_EQ(form->PanelText(1), "Connection closed.");
    EXPECT_TRUE(form->Button3->isEnabled());
    EXPECT_FALSE(form->btnCancel->isEnabled());

    // The query carries the id in lower case, the offsets, the seconds and
    // the encoded greeting; the read asks for the matched entry.
    const std::string hello = "&hello=jo%2Bx+mail.example.org+TMX+1.1.4&proto=3";
    // Comparing the whole list also proves the order and that nothing else was asked. Three tracks
    // give the count 3, offsets 150, 4650 and 9150, and 3 * 60 = 180 seconds.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{
                                     "GET /~cddb/cddb.cgi?cmd=cddb+query+7a09b50a+3+150+4650+9150+180" + hello + " HTTP/1.1",
                                     "GET /~cddb/cddb.cgi?cmd=cddb+read+rock+7a09b50a" + hello + " HTTP/1.1"}));
    // The scratch file holds the last reply until the window closes.
    const fs::path scratch = program / "content.txt";
    EXPECT_EQ(testsupport::readFile(scratch), entryBody(numberedTitles(3)));

    const TCDDBResult result = form->Result();
    EXPECT_EQ(result.Artist, "Some Band");
    EXPECT_EQ(result.Title, "Greatest Hits");
    EXPECT_EQ(result.TrackTitles, (std::vector<std::string>{"Song 1", "Song 2", "Song 3"}));

    // Leaving a complete result asks first; No keeps the window.
    presenter.answer(7);
    // The answer has to be queued before the click, because the box is answered inside it; 7 keeps
    // the window and 6 closes it.
    form->btnExit->click();
    EXPECT_EQ(texts().back(), "Are you sure you wish to discard this CD information?");
    EXPECT_TRUE(form->isVisible());
    presenter.answer(6);
    form->btnExit->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(fs::exists(scratch));
}

// Each listed id is compared with the disc's by the number of differing places, and the entry with
// the smallest number is read; a later id must be strictly nearer to replace an earlier one.
TEST_F(CDDBWindowTest, InexactMatchesChooseTheNearestIdFirstOfTies)
{
    struct Case {
        const char *what;
        std::string id;
        std::string reply;
        const char *readTarget;
        const char *artist;
        const char *title;
    };
    // Against 7a09b50a, 7a09b5ff differs in two places, 7a09b50b and 7a09b5fa in one, so jazz,
    // listed before blues, wins. The second case needs the disc id in lower case before comparing:
    // against 7A09B50A both ids would be 3 away and rock, the first, would win. In the third the
    // lengths differ, nothing is chosen, and the read goes out with an empty category and id;
    // artist and title stay empty while the served titles are still shown.
    const std::vector<Case> cases = {
        {"distances 2, 1 and 1: the first of the ties", "7A09B50A",
         "211 close matches found\r\nrock 7a09b5ff Far Away / One\r\njazz 7a09b50b Near - Two\r\n"
         "blues 7a09b5fa Also Near / Three\r\n.\r\n",
         "cmd=cddb+read+jazz+7a09b50b", "Near", "Two"},
        {"an identical id wins over a near one", "7A09B50A",
         "211 close matches found\r\nrock 7a09b50b Near / One\r\nfolk 7a09b50a Exact / Two\r\n.\r\n",
         "cmd=cddb+read+folk+7a09b50a", "Exact", "Two"},
        {"ids of another length are never chosen", "7A09B50A",
         "211 close matches found\r\nrock 7a09b50 Short / One\r\n.\r\n", "cmd=cddb+read++&", "", ""},
    };
    for (const Case &c : cases) {
        server.setRules({{"cmd=cddb+query", 200, c.reply}, {"cmd=cddb+read", 200, entryBody(numberedTitles(2))}});
        auto form = open(2, c.id);
        getInfo(*form);
        const std::vector<std::string> requests = server.requests();
        ASSERT_FALSE(requests.empty()) << c.what;
        EXPECT_NE(requests.back().find(c.readTarget), std::string::npos) << c.what << ": " << requests.back();
        EXPECT_EQ(form->lblArtist->text().toStdString(), c.artist) << c.what;
        EXPECT_EQ(form->lblTitle->text().toStdString(), c.title) << c.what;
        EXPECT_EQ(trackTitles(*form), QStringList({"Song 1", "Song 2"})) << c.what;
        EXPECT_EQ(form->PanelText(0), "Done.") << c.what;
        EXPECT_TRUE(texts().empty()) << c.what;
        // Boxes of one case must not count in the next.
        presenter.requests.clear();
    }
}

TEST_F(CDDBWindowTest, RepliesThatGiveNothingUsableSayWhyAndShowTheSadFace)
{
    const std::string oneMiB(1u << 20, 'x');
    struct Case {
        const char *what;
        std::vector<Rule> rules;
        const char *panel0;
        QString message; // empty: none
        // Compared only when message is not empty; in the other rows it is a filler.
        vcl::MsgDlgType type;
    };
    // Rows with just a query rule end at the first request; rows with a read rule get past the
    // match and fail on the entry. The code +530 is reported as 530, and 0xC8, though 200 in
    // hexadecimal, is no reply code, so it ends like the HTML page. A read with no titles gives no
    // box, while eleven titles for ten tracks do.
    const std::vector<Case> cases = {
        {"202 no match", {{"query", 200, "202 No match for disc ID 7a09b50a.\r\n"}}, "No matches found!",
         "No matches found!\r\n\r\nPlease enter the CD information manually.", vcl::MsgDlgType::Information},
        {"403 corrupt", {{"query", 200, "403 Database entry is corrupt.\r\n"}}, "Database entry is corrupt!",
         "Database entry is corrupt!\r\n\r\nPlease try another server.", vcl::MsgDlgType::Warning},
        {"409 no handshake", {{"query", 200, "409 No handshake.\r\n"}}, "No handshake!",
         "No handshake!\r\n\r\nPlease verify your setup data or try another server.", vcl::MsgDlgType::Warning},
        {"500 bad e-mail", {{"query", 200, "500 Command syntax error.\r\n"}}, "Protocol error code = 500",
         "Handshake refused because of bad email data!\r\n\r\nPlease verify your email address in CDDB setup.",
         vcl::MsgDlgType::Error},
        {"another code", {{"query", 200, "+530 Server error.\r\n"}}, "Protocol error code = 530",
         "Protocol error with code = 530", vcl::MsgDlgType::Error},
        {"an HTML 404 page", {}, "Server connection refused!", "Server connection refused!", vcl::MsgDlgType::Error},
        {"a hexadecimal code", {{"query", 200, "0xC8 rock 7a09b50a A / B\r\n"}}, "Server connection refused!",
         "Server connection refused!", vcl::MsgDlgType::Error},
        {"an empty body", {{"query", 200, ""}}, "Server connection refused!", "Server connection refused!",
         vcl::MsgDlgType::Error},
        {"a body over the bound", {{"query", 200, oneMiB + "y"}}, "Unable to connect!", "", vcl::MsgDlgType::Error},
        {"a dropped connection", {{"query", 200, "", 1, "drop"}}, "Unable to connect!", "", vcl::MsgDlgType::Error},
        {"a read that fails", {{"query", 200, "200 rock 7a09b50a A / B\r\n"}, {"read", 200, "", 1, "drop"}},
         "Unable to connect!", "", vcl::MsgDlgType::Error},
        {"a read without titles", {{"query", 200, "200 rock 7a09b50a A / B\r\n"}, {"read", 200, "401 nope\r\n"}},
         "Found exact match...", "", vcl::MsgDlgType::Error},
        {"eleven titles for ten tracks",
         {{"query", 200, "200 rock 7a09b50a A / B\r\n"}, {"read", 200, entryBody(numberedTitles(11))}},
         "Found exact match...", "Title count error!", vcl::MsgDlgType::Error},
    };
    for (const Case &c : cases) {
        server.setRules(c.rules);
        auto form = open(10);
        getInfo(*form);
        EXPECT_EQ(form->PanelText(0).toStdString(), c.panel0) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(texts().empty()) << c.what << ": " << texts()[0].toStdString();
        } else {
            ASSERT_EQ(texts().size(), 1u) << c.what;
            EXPECT_EQ(texts()[0], c.message) << c.what;
            EXPECT_EQ(presenter.requests[0].type, c.type) << c.what;
        }
        EXPECT_FALSE(form->btnAccept->isEnabled()) << c.what;
        EXPECT_FALSE(form->Found) << c.what;
        EXPECT_TRUE(form->imgSad->isVisible()) << c.what;
        EXPECT_FALSE(form->imgHappy->isVisible()) << c.what;
        // All ten placeholders must remain: titles that do not fit the disc are not shown in part.
        EXPECT_TRUE(trackTitles(*form).count("...") == 10) << c.what;
        // Whichever step failed, the buttons must return to their idle state, or the user could
        // not try again.
        EXPECT_TRUE(form->Button3->isEnabled() && form->btnExit->isEnabled() && !form->btnCancel->isEnabled()) << c.what;
        // After a failed lookup Exit closes at once.
        form->btnExit->click();
        EXPECT_FALSE(form->isVisible()) << c.what;
        presenter.requests.clear();
    }
}

TEST_F(CDDBWindowTest, CancelDuringASlowReplyEndsQuietly)
{
    server.setRules({{"query", 200, "200 rock 7a09b50a A / B\r\n", 1, "normal", 30}});
    auto form = open(2);
    // Cancel once the connection is open, the server has the request, and
    // the window waits for the reply.
    auto *watch = new QTimer(form.get());
    QObject::connect(watch, &QTimer::timeout, [&] {
        if (form->btnCancel->isEnabled() && form->PanelText(1) == "Connection open" &&
            server.requests().size() == 1) {
            // Stop first, so that the button is clicked once even if the click runs events.
            watch->stop();
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        }
    });
    watch->start(10);
    getInfo(*form);
    EXPECT_TRUE(form->Cancelled);
    EXPECT_TRUE(texts().empty());
    // The panel reads as after a failed connection; Cancelled, the missing box and the missing sad
    // face tell the two apart.
    EXPECT_EQ(form->PanelText(0), "Unable to connect!");
    EXPECT_FALSE(form->imgSad->isVisible());
    EXPECT_FALSE(form->imgHappy->isVisible());
    EXPECT_TRUE(form->Button3->isEnabled());
    // No read may follow a cancelled query.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CDDBWindowTest, HostLookupFailureAsksToCheckTheConnection)
{
    // The invalid top-level domain is reserved and never resolves. Setting it here, before open(),
    // overrides the address from SetUp.
    setenv("TUNEMILL_CDDB_HOST", "cddb.tunemill.invalid", 1);
    auto form = open(2);
    getInfo(*form);
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_TRUE(texts()[0].endsWith("\r\n\r\nCheck your RAS service!")) << texts()[0].toStdString();
    // The error text itself is tested just for this word; the checks below tie the whole box to
    // panel 1 plus the hint.
    EXPECT_TRUE(texts()[0].contains("found"));
    EXPECT_EQ(form->PanelText(0), "Unable to connect!");
    EXPECT_EQ(form->PanelText(1) + "\r\n\r\nCheck your RAS service!", texts()[0]);
    EXPECT_TRUE(form->imgSad->isVisible());
}

TEST_F(CDDBWindowTest, ProxyReceivesTheAbsoluteTarget)
{
    // This host need not resolve: the request goes to the proxy, which here is the test server.
    setenv("TUNEMILL_CDDB_HOST", "cddb.example.org", 1);
    settings.Firewall = true;
    settings.ProxyName = server.address();
    server.setRules({{"query", 200, "202 No match.\r\n"}});
    auto form = open(1);
    getInfo(*form);
    ASSERT_EQ(server.requests().size(), 1u);
    // Searching with rfind from position 0 matches only at the start, so this checks a prefix. A
    // proxy needs the full URL to know the host, where a direct request carries just the path.
    EXPECT_EQ(server.requests()[0].rfind("GET http://cddb.example.org/~cddb/cddb.cgi?cmd=cddb+query+7a09b50a+1+150+60", 0),
              0u)
        << server.requests()[0];
    EXPECT_EQ(form->PanelText(0), "No matches found!");
}

TEST_F(CDDBWindowTest, DialUpBeforeTheQueryWhenAnEntryIsChosen)
{
    server.setRules({{"query", 200, "202 No match.\r\n"}});
    // Office fails with Line busy; Home has an empty error text and connects.
    platform::net::ScriptedDialUp phoneBook({{"Office", false, "Line busy", 20}, {"Home", false, "", 20}});
    settings.RASIndex = 1;
    auto form = open(1);
    getInfo(*form);
    EXPECT_EQ(phoneBook.Dialled, std::vector<std::string>{"Office"});
    ASSERT_EQ(texts().size(), 1u);
    EXPECT_EQ(texts()[0], "Dialing error:\r\n\r\nLine busy");
    EXPECT_EQ(form->PanelText(0), "Connection failed!");
    EXPECT_EQ(form->PanelText(1), "RAS dialing error!");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(form->Button3->isEnabled());

    // A dial that connects goes on with the query; a connection that is up
    // is not dialled again.
    settings.RASIndex = 2;
    // The open window picks up the changed index. The first click dials Home and queries, the
    // second finds it connected and just queries, which makes two dials and two requests in all.
    getInfo(*form);
    getInfo(*form);
    EXPECT_EQ(phoneBook.Dialled, (std::vector<std::string>{"Office", "Home"}));
    EXPECT_EQ(server.requests().size(), 2u);
    // Beyond the phone book nothing is dialled.
    settings.RASIndex = 3;
    // Home is marked as down again, so that the missing dial is due to index 3 and not to a live
    // connection.
    phoneBook.Entries[1].Connected = false;
    getInfo(*form);
    EXPECT_EQ(phoneBook.Dialled.size(), 2u);
}

} // namespace
