// The SMTP client against a real mail server on 127.0.0.1: what arrives,
// for whom, with which headers and attachments, read back by Python's mail
// parser; refused recipients, a dropped connection, cancelling and the log.

#include "platform/net/SmtpClient.h"
#include "tests/platform/net/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace platform::net;
using testsupport::readFile;
using testsupport::SmtpTestServer;
using testsupport::writeFile;

namespace {

// Runs one SmtpClient per test and records what it reports. The client and the lists belong to the
// fixture, so events, rejections and client settings carry over from one send to the next within a
// test; tests that send more than once clear what they compare.
class SmtpClientTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::vector<std::string> events;
    // Address and reason for each recipient left out, in the order the client reported them.
    std::vector<std::pair<std::string, std::string>> rejected;
    // Starts at -1 because 0 is a percentage the client could report.
    int lastPercent = -1;

    // Declared after the lists its handlers write to, so it is destroyed before them.
    SmtpClient c;

    // Points the fixture's client at the server and hands back that same object. It sets the
    // time-out again on each call, so a test that wants another one must set it afterwards. It
    // leaves logFile alone, so a log chosen earlier stays in use.
    SmtpClient &client(const SmtpTestServer &server)
    {
        c.server = server.address();
        c.timeoutSeconds = 20;
        c.events.onOpen = [this] { events.push_back("open"); };
        c.events.onPrepare = [this] { events.push_back("prepare"); };
        c.events.onSending = [this] { events.push_back("sending"); };
        // Progress may come any number of times, so a run of reports is kept as one entry;
        // otherwise the exact event lists would depend on how the data was split.
        c.events.onProgress = [this](int percent, int64_t) {
            if (events.empty() || events.back() != "progress")
                events.push_back("progress");
            lastPercent = percent;
        };
        c.events.onMailSent = [this] { events.push_back("sent"); };
        c.events.onClosing = [this] { events.push_back("closing"); };
        c.events.onClosed = [this] { events.push_back("closed"); };
        c.events.onCancel = [this] { events.push_back("cancel"); };
        c.events.onError = [this](const std::string &text) { events.push_back("error " + text); };
        c.events.onAddressRejected = [this](const std::string &address, const std::string &reply) {
            rejected.emplace_back(address, reply);
        };
        return c;
    }

    // A valid mail with one recipient and no attachment; tests change only the fields they are
    // about.
    MailMessage message()
    {
        MailMessage m;
        m.fromAddress = "me@example.org";
        m.fromName = "Me Myself";
        m.to = {"to@example.org"};
        m.subject = "Titles";
        m.lines = {"Hello,", "here they are."};
        return m;
    }

    // Fills the file with a pattern that includes zero and line-end bytes, which an attachment
    // must carry unchanged. The i / 251 term keeps blocks of 256 bytes from being alike, so a lost
    // or swapped block shows: with seed 1, byte 0 is 1 but byte 256 is 1 + 1792 + 1, which is 2 as
    // a byte.
    fs::path title(const std::string &name, size_t size, char seed)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(seed + i * 7 + i / 251);
        const fs::path path = dir / name;
        writeFile(path, bytes);
        return path;
    }
};

} // namespace

TEST_F(SmtpClientTest, MailWithTwoTitlesReachesEveryRecipientOnceAndHidesBcc)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    // One recipient of each kind, to compare who gets the mail with who is named in it.
    MailMessage m = message();
    m.cc = {"cc@example.org"};
    m.bcc = {"hidden@example.org"};
    const fs::path one = title("One title.ra", 70'000, 1);
    const fs::path two = title("two.ra", 1'234, 9);
    m.attachments = {one.string(), two.string()};
    client(server);
    c.logFile = (dir / "smtp.log").string();

    EXPECT_EQ(c.send(m), SmtpResult::Sent);

    const auto received = server.messages();
    // All three recipients share one delivery. The blind copy exists only in the envelope, that is
    // in the RCPT commands.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from, "me@example.org");
    EXPECT_EQ(received[0].recipients,
              (std::vector<std::string>{"to@example.org", "cc@example.org", "hidden@example.org"}));
    // The blind copy's address is nowhere in the data.
    EXPECT_EQ(readFile(received[0].file).find("hidden@"), std::string::npos);

    // The mail is parsed by a separate program, so a mistake in the encoder can't be hidden by a
    // matching one in a decoder of our own.
    const auto mail = SmtpTestServer::inspect(received[0].file);
    EXPECT_EQ(mail.header("From"), "Me Myself <me@example.org>");
    EXPECT_EQ(mail.header("To"), "to@example.org");
    EXPECT_EQ(mail.header("Cc"), "cc@example.org");
    EXPECT_EQ(mail.header("Subject"), "Titles");
    EXPECT_FALSE(mail.hasHeader("Bcc"));
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].first, "One title.ra");
    EXPECT_EQ(mail.attachments[0].second, readFile(one));
    EXPECT_EQ(mail.attachments[1].first, "two.ra");
    EXPECT_EQ(mail.attachments[1].second, readFile(two));
    ASSERT_GE(mail.text.size(), 2u);
    EXPECT_EQ(mail.text[0], "Hello,");
    EXPECT_EQ(mail.text[1], "here they are.");

    // The order is part of the contract: the connection opens before the mail is prepared, and
    // "sent" comes before the connection is closed.
    EXPECT_EQ(events, (std::vector<std::string>{"open", "prepare", "sending", "progress", "sent", "closing",
                                                "closed"}));
    EXPECT_EQ(lastPercent, 100);

    // The log has the exchange, is the user's alone, and holds no data that
    // was not on the wire.
    const std::string log = readFile(dir / "smtp.log");
    // Lines the client sent start with ">" and the server's with "<". The blind recipient does
    // appear here, which is one reason the file must be readable by its owner alone.
    EXPECT_NE(log.find("> RCPT TO:<hidden@example.org>"), std::string::npos);
    EXPECT_NE(log.find("< 250 Message accepted"), std::string::npos);
    EXPECT_NE(log.find("> QUIT"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((dir / "smtp.log").c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SmtpClientTest, RefusedAndUnsafeRecipientsAreReportedWhileTheOthersGetTheMail)
{
    SmtpTestServer server({.refuse = {"nobody@example.org"}, .drop = {}, .dataReply = {}});
    ASSERT_TRUE(server.started());
    MailMessage m = message();
    // The third address tries to end the RCPT command and start another one.
    m.to = {"nobody@example.org", "to@example.org", "x@y>\r\nRCPT TO:<sneak@example.org"};
    m.bcc = {"bcc@example.org"};
    client(server);

    EXPECT_EQ(c.send(m), SmtpResult::Sent);

    // The unsafe address is reported first although it is listed last: it is sorted out before the
    // server is asked about any recipient.
    ASSERT_EQ(rejected.size(), 2u);
    EXPECT_EQ(rejected[0].first, "x@y>\r\nRCPT TO:<sneak@example.org");
    EXPECT_EQ(rejected[1].first, "nobody@example.org");
    // For a recipient the server turned down, the second text carries the server's own reply.
    EXPECT_NE(rejected[1].second.find("550"), std::string::npos);
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].recipients, (std::vector<std::string>{"to@example.org", "bcc@example.org"}));
}

TEST_F(SmtpClientTest, FailuresGiveTheClientsTextAsErrorAndException)
{
    const struct {
        const char *drop;
        const char *why;
    } cases[] = {{"rcpt", "connection dropped at a recipient"}, {"data", "connection dropped at the data"}};
    for (const auto &k : cases) {
        SmtpTestServer server({.refuse = {}, .drop = k.drop, .dataReply = {}});
        ASSERT_TRUE(server.started());
        events.clear();
        client(server);
        // Stays empty if send() throws nothing, which the check after the handler then catches.
        std::string thrown;
        try {
            c.send(message());
        } catch (const MailError &error) {
            thrown = error.what();
        }
        EXPECT_FALSE(thrown.empty()) << k.why;
        EXPECT_EQ(events.back(), "error " + thrown) << k.why;
        // A connection lost at either point must leave no half mail behind as a delivered one.
        EXPECT_TRUE(server.messages().empty()) << k.why;
    }

    // Nothing listens: no open, no close, just the error.
    int freePort;
    {
        // This server is started only to learn a port number. It ends with the scope, which leaves
        // a port that nothing should be listening on.
        SmtpTestServer gone;
        freePort = gone.port();
    }
    events.clear();
    c.server = "127.0.0.1:" + std::to_string(freePort);
    EXPECT_THROW(c.send(message()), MailError);
    // With no connection made there is nothing to open or close, so the error must be the only
    // event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("error ", 0), 0u);

    // An unsafe sender never reaches a server.
    MailMessage m = message();
    m.fromAddress = "me@example.org>\r\nRCPT TO:<x@y";
    EXPECT_THROW(c.send(m), MailError);
}

TEST_F(SmtpClientTest, UserAndServerTextsCannotAddHeaders)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    MailMessage m = message();
    // Subject, sender name and file name are free text: their line breaks are turned into blanks
    // and the mail still goes. Addresses get no such repair and are left out instead.
    m.subject = "Hi\r\nBcc: evil@example.org";
    m.fromName = "Me\r\nX-Injected: name";
    m.to = {"a@b.org\r\nBcc: injected@evil.org\r\nX-Injected: yes", "to@example.org", "x@y.org\r\n\r\nbody"};
    // The first address hides a Unicode line separator. The second is refused for its display
    // name, as an address here must be bare.
    m.cc = {"list@example.org\xe2\x80\xa8X-Injected: cc", "Some One <one@example.org>", "cc@example.org"};
    const fs::path evil = title("Song\r\nX-Injected: file.ra", 500, 3);
    const fs::path accented = title("Caf\xc3\xa9 \xe2\x82\xac.ra", 300, 5);
    m.attachments = {evil.string(), accented.string()};
    // Dot-stuffing and line ends: a lone point, a point in front, bare LF and CR.
    m.lines = {"first", ".", ".hidden", "bare\nlf", "bare\rcr", "last"};

    ASSERT_EQ(client(server).send(m), SmtpResult::Sent);

    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].recipients, (std::vector<std::string>{"to@example.org", "cc@example.org"}));
    // Two come from the To list and two from Cc, in list order, so the first is m.to[0] and the
    // last m.cc[1].
    ASSERT_EQ(rejected.size(), 4u);
    EXPECT_EQ(rejected[0].first, m.to[0]);
    EXPECT_EQ(rejected[3].first, m.cc[1]);
    const auto mail = SmtpTestServer::inspect(received[0].file);
    EXPECT_EQ(mail.header("To"), "to@example.org");
    EXPECT_EQ(mail.header("Cc"), "cc@example.org");
    EXPECT_FALSE(mail.hasHeader("Bcc"));
    EXPECT_FALSE(mail.hasHeader("X-Injected"));
    // Only the header name, between the first blank and the colon, is compared. The text
    // X-Injected may well appear inside a value, such as the file name, where it does no harm.
    for (const std::string &line : mail.partHeaders) {
        const size_t name = line.find(' ') + 1;
        EXPECT_NE(line.substr(name, line.find(':') - name), "X-Injected") << line;
    }
    EXPECT_EQ(mail.header("Subject"), "Hi  Bcc: evil@example.org");
    // The name is put in quotes because a colon may not stand bare in a display name.
    EXPECT_EQ(mail.header("From"), "\"Me  X-Injected: name\" <me@example.org>");
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].first, "Song  X-Injected: file.ra");
    EXPECT_EQ(mail.attachments[0].second, readFile(evil));
    EXPECT_EQ(mail.attachments[1].first, "Caf\xc3\xa9 \xe2\x82\xac.ra");
    EXPECT_EQ(mail.attachments[1].second, readFile(accented));
    // Reading the mail back may give further lines after the text, so only the first eight are
    // compared; the minimum keeps the range valid when fewer came. Six input lines give eight
    // because the bare LF and the bare CR each split one.
    const std::vector<std::string> text(mail.text.begin(), mail.text.begin() + std::min<size_t>(8, mail.text.size()));
    EXPECT_EQ(text, (std::vector<std::string>{"first", ".", ".hidden", "bare", "lf", "bare", "cr", "last"}));
}

TEST_F(SmtpClientTest, UUCodeAndLatinTextArriveDecodable)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    MailMessage m = message();
    m.encoding = MailEncoding::UUCode;
    m.charSet = MailCharSet::Iso8859_1;
    // The literal is split before the "e" because a hex escape takes every hex digit that follows
    // it, and \x9fe would be one escape too large for a char.
    m.lines = {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"};
    const fs::path one = title("uu.ra", 4'000, 11);
    m.attachments = {one.string()};

    ASSERT_EQ(client(server).send(m), SmtpResult::Sent);

    // With no mail received, at() throws and fails the test instead of reading past the end.
    const auto mail = SmtpTestServer::inspect(server.messages().at(0).file);
    ASSERT_FALSE(mail.text.empty());
    // The two letters Latin-1 knows come back whole, while the euro sign was replaced by a
    // question mark before sending.
    EXPECT_EQ(mail.text[0], "Gr\xc3\xbc\xc3\x9f" "e ?");
    // Uuencoded files sit inside the text itself, so a MIME parser sees no attachment and they are
    // decoded separately.
    EXPECT_TRUE(mail.attachments.empty());
    ASSERT_EQ(mail.uuFiles.size(), 1u);
    EXPECT_EQ(mail.uuFiles[0].first, "uu.ra");
    EXPECT_EQ(mail.uuFiles[0].second, readFile(one));
}

TEST_F(SmtpClientTest, CancelledSendDeliversNothingAndTheLogFollowsNoLink)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    const fs::path target = dir / "elsewhere.txt";
    writeFile(target, "keep");
    // Writing through this link would change a file the user never chose as a log.
    fs::create_symlink(target, dir / "link.log");
    client(server);
    c.logFile = (dir / "link.log").string();
    // The cancel comes before send() and still counts when it starts. After reset() the same
    // client sends again.
    c.cancel();

    // Cancelling is a result, not an exception, and its last event is "cancel" rather than an
    // error.
    EXPECT_EQ(c.send(message()), SmtpResult::Cancelled);
    EXPECT_EQ(events.back(), "cancel");
    EXPECT_TRUE(server.messages().empty());

    // The link's target is untouched, and a send goes through without a log.
    c.reset();
    events.clear();
    EXPECT_EQ(c.send(message()), SmtpResult::Sent);
    EXPECT_EQ(readFile(target), "keep");
    // The one mail is from the second send.
    EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(SmtpClientTest, TheServersRefusalIsTheErrorAndASilentServerTimesOutOnce)
{
    const struct {
        SmtpTestServer::Options server;
        std::vector<std::string> to;
        const char *error;
    } refusals[] = {
        {{.refuse = {}, .drop = {}, .dataReply = "554 5.7.1 Message refused by policy"}, {"to@example.org"},
         "554 5.7.1 Message refused by policy"},
        {{.refuse = {"gone@example.org", "nobody@example.org"}, .drop = {}, .dataReply = {}},
         {"gone@example.org", "nobody@example.org"}, "550 5.1.1 <nobody@example.org>: Recipient address rejected"},
    };
    for (const auto &k : refusals) {
        SmtpTestServer server(k.server);
        ASSERT_TRUE(server.started());
        events.clear();
        client(server);
        MailMessage m = message();
        m.to = k.to;
        try {
            c.send(m);
            // Reached only if send() returns, which a refusal must not let it do.
            ADD_FAILURE() << "a refused mail is no sent mail";
        } catch (const MailError &error) {
            EXPECT_EQ(std::string(error.what()), k.error);
        }
        EXPECT_EQ(events.back(), std::string("error ") + k.error);
        EXPECT_TRUE(server.messages().empty());
    }

    // A server that takes the data and never answers: the send fails on the
    // time-out, and no QUIT waits for a second one.
    SmtpTestServer silent({.refuse = {}, .drop = {}, .dataReply = "silent"});
    ASSERT_TRUE(silent.started());
    events.clear();
    client(silent);
    // Has to follow client(), which sets 20 seconds. The number comes back in the error text
    // below.
    c.timeoutSeconds = 2;
    c.logFile = (dir / "silent.log").string();
    EXPECT_THROW(c.send(message()), MailError);
    EXPECT_EQ(events.back(), "error The mail server did not answer within 2 seconds.");
    // No orderly end is attempted on a connection that has stopped answering, so "closing" is not
    // reported.
    EXPECT_EQ(std::count(events.begin(), events.end(), "closing"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "sending"), 1);
    const std::string log = readFile(dir / "silent.log");
    // Finding DATA proves that the log was written and the exchange got that far; without it, the
    // missing QUIT below would prove nothing.
    EXPECT_NE(log.find("> DATA"), std::string::npos);
    EXPECT_EQ(log.find("QUIT"), std::string::npos) << log;
}

TEST_F(SmtpClientTest, ALogThatIsNoRegularFileIsLeftOutAndNeverHoldsTheSendUp)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    const fs::path pipe = dir / "pipe.log";
    // The log is optional: a path that can't serve as one must cost the user the log, not the
    // mail.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    client(server);
    c.logFile = pipe.string();

    // With a reader on the pipe nothing reaches it.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    // The read end is opened without blocking, since a plain open would wait for a writer that
    // should never come.
    ASSERT_GE(reader, 0);
    EXPECT_EQ(c.send(message()), SmtpResult::Sent);
    char byte;
    // Zero means no writer has the pipe open and -1 that no data is waiting, so either one shows
    // that nothing was written. The reader stays open across the send, so written bytes would
    // still be there.
    const ssize_t got = ::read(reader, &byte, 1);
    ::close(reader);
    ASSERT_LE(got, 0) << "the log went into a named pipe";
    // Without one, opening it would wait for a reader for ever.
    EXPECT_EQ(c.send(message()), SmtpResult::Sent);
    EXPECT_EQ(server.messages().size(), 2u);
    // The pipe must not have been replaced by a regular file either.
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(SmtpClientTest, NonAsciiAddressesGoOnlyToAServerThatOffersSmtpUtf8)
{
    const std::string accented = "n\xc3\xa9@example.org";
    // A recipient beyond ASCII can be left out while the others get the mail. A sender can't, so
    // without the server's support that send fails as a whole and the error names the address.
    const struct {
        bool utf8;
        std::string from;
        std::vector<std::string> to;
        std::vector<std::string> received; // empty: the send fails
        std::vector<std::string> refused;
        const char *error; // a part of the failure's text
        const char *why;
    } cases[] = {
        {false, "me@example.org", {accented, "to@example.org"}, {"to@example.org"}, {accented}, "",
         "left out, the others get the mail"},
        {false, "me@example.org", {accented}, {}, {accented}, "No valid recipient", "nobody left to send to"},
        {false, "m\xc3\xa9@example.org", {"to@example.org"}, {}, {}, "m\xc3\xa9@example.org", "sender"},
        {true, "m\xc3\xa9@example.org", {accented, "to@example.org"}, {accented, "to@example.org"}, {},
         "", "offered"},
    };
    for (const auto &k : cases) {
        SmtpTestServer server({.refuse = {}, .drop = {}, .dataReply = {}, .utf8 = k.utf8});
        ASSERT_TRUE(server.started());
        events.clear();
        rejected.clear();
        client(server);
        const fs::path log = dir / "utf8.log";
        // Each case must read only its own exchange, so the log of the one before is removed; on
        // the first pass there is none, which is no error.
        fs::remove(log);
        c.logFile = log.string();
        MailMessage m = message();
        m.fromAddress = k.from;
        m.to = k.to;
        std::string error;
        try {
            c.send(m);
        } catch (const MailError &e) {
            error = e.what();
        }

        const auto received = server.messages();
        // An empty list stands for a send that has to fail, so this picks which of the two
        // outcomes is checked.
        if (k.received.empty()) {
            EXPECT_TRUE(received.empty()) << k.why;
            EXPECT_NE(error.find(k.error), std::string::npos) << k.why << ": " << error;
        } else {
            EXPECT_EQ(error, "") << k.why;
            ASSERT_EQ(received.size(), 1u) << k.why;
            EXPECT_EQ(received[0].recipients, k.received) << k.why;
            EXPECT_EQ(received[0].from, k.from) << k.why;
        }
        std::vector<std::string> refused;
        for (const auto &[address, reply] : rejected) {
            refused.push_back(address);
            // The reason names the extension the server lacks, so the user can tell this from an
            // unknown mailbox.
            EXPECT_NE(reply.find("SMTPUTF8"), std::string::npos) << k.why << ": " << reply;
        }
        EXPECT_EQ(refused, k.refused) << k.why;
        // Nothing non-ASCII went out raw.
        if (!k.utf8) {
            // Both accented addresses have these two bytes right before the @, so one search
            // covers sender and recipient. A server that offers the extension is left out, as
            // there the raw form is the right one.
            const std::string wire = readFile(log);
            EXPECT_EQ(wire.find("\xc3\xa9@"), std::string::npos) << k.why << "\n" << wire;
        }
    }
}
