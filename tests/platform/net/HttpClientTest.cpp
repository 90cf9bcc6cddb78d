// The HTTP client against a local server process: what goes out, what comes
// back whatever the status, its events, its failures, its bound, cancel and
// the proxy.

#include "platform/net/HttpClient.h"
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <string>
#include <vector>

using platform::net::HttpClient;
using platform::net::HttpReply;
using platform::net::percentEncode;
using testsupport::HttpTestServer;

namespace {

// The target must bring its own leading slash, because nothing is put between it and the address.
std::string urlOn(const HttpTestServer &server, const std::string &target)
{
    return "http://" + server.address() + target;
}

} // namespace

TEST(HttpClient, SendsTheUrlAsBuiltAndReturnsTheBodyWhateverTheStatus)
{
    HttpTestServer server;
    // A rule applies when its first text occurs in the request target, so this one matches the
    // long query below without repeating it.
    server.setRules({{"cmd=cddb+query", 200, "200 rock 7a09b50a Some / Thing\r\n"}});
    HttpClient client;
    std::vector<std::string> events;
    client.OnOpen = [&] { events.push_back("open"); };
    client.OnProgress = [&](int percent, int64_t bytes) {
        events.push_back("progress " + std::to_string(percent) + "% " + std::to_string(bytes));
    };
    client.OnClosing = [&] { events.push_back("closing"); };
    client.OnClosed = [&] { events.push_back("closed"); };
    client.OnError = [&](const std::string &text) { events.push_back("error " + text); };

    // The target already holds escapes and plus signs. The request line is later compared with it
    // byte for byte, so decoding %2B or encoding it a second time on the way out would fail the
    // test.
    const std::string target = "/~cddb/cddb.cgi?cmd=cddb+query+7a09b50a+2+150+900+60"
                               "&hello=jo%2Bx+mail.example+TMX+1.0.1&proto=3";
    HttpReply reply = client.Get(urlOn(server, target));
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Body, "200 rock 7a09b50a Some / Thing\r\n");
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET " + target + " HTTP/1.1"});
    // The checks below index back from the end of the list, which needs at least this many events.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "open");
    // The last progress report counts the whole body: the 30 visible characters plus CR and LF
    // make 32 bytes.
    EXPECT_EQ(events[events.size() - 3], "progress 100% 32");
    EXPECT_EQ(events[events.size() - 2], "closing");
    EXPECT_EQ(events.back(), "closed");

    // An HTML error page is a reply too: the caller reads what it says.
    events.clear();
    // No rule matches this target, so the server answers 404. Ok says only that a reply arrived; a
    // caller that cares about the status has to look at Status.
    reply = client.Get(urlOn(server, "/missing"));
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Status, 404);
    EXPECT_EQ(reply.Body.rfind("<html>", 0), 0u);
    EXPECT_EQ(events.back(), "closed");
}

TEST(HttpClient, FailuresEndTheGetWithATextAndNoBody)
{
    HttpTestServer server;
    // The bound is inclusive: a body of exactly this size passes, and the same body with one more
    // byte fails with a text that names 1048576.
    const std::string oneMiB(HttpClient::DefaultMaxBody, 'x');
    server.setRules({{"/drop", 200, "never", 1, "drop"},
                     {"/partial", 200, "0123456789", 100, "partial"},
                     {"/exactly", 200, oneMiB},
                     {"/over", 200, oneMiB + "y"},
                     {"/slow", 200, "late", 1, "normal", 5}});
    // An empty errorHolds is found in every string and so demands nothing of the text. The value
    // "found" also acts as a switch: it marks the one case whose error may contain that word.
    struct Case {
        const char *what;
        std::string url;
        bool ok;
        const char *errorHolds;
    };
    const std::vector<Case> cases = {
        {"connection dropped before a reply", urlOn(server, "/drop"), false, ""},
        {"connection dropped inside the body", urlOn(server, "/partial"), false, ""},
        {"a body of exactly the bound", urlOn(server, "/exactly"), true, ""},
        {"a body one byte over the bound", urlOn(server, "/over"), false, "longer than 1048576"},
        {"no reply within the read time-out", urlOn(server, "/slow"), false, ""},
        {"nobody listens on the port", "http://127.0.0.1:1/", false, ""},
        {"a host that cannot be looked up", "http://cddb.tunemill.invalid/", false, "found"},
        {"not an http address", "file:///etc/passwd", false, ""},
    };
    for (const Case &c : cases) {
        // A new client for each case keeps a failure from affecting the next one.
        HttpClient client;
        // The limit has to be shorter than the delay of the /slow rule, or that case would end
        // with a reply.
        client.ReadTimeoutMs = 1000;
        std::string reported;
        client.OnError = [&](const std::string &text) { reported = text; };
        const HttpReply reply = client.Get(c.url);
        EXPECT_EQ(reply.Ok, c.ok) << c.what << ": " << reply.Error;
        if (c.ok) {
            EXPECT_EQ(reply.Body.size(), HttpClient::DefaultMaxBody) << c.what;
            EXPECT_EQ(reported, "") << c.what;
            continue;
        }
        // Bytes that did arrive, as in the partial and the oversized reply, are dropped, so a
        // caller can't take a cut body for a whole one.
        EXPECT_TRUE(reply.Body.empty()) << c.what;
        EXPECT_FALSE(reply.Error.empty()) << c.what;
        EXPECT_EQ(reported, reply.Error) << c.what << ": OnError says the same";
        EXPECT_NE(reply.Error.find(c.errorHolds), std::string::npos) << c.what << ": " << reply.Error;
        // The std::string makes this compare the characters; two plain char pointers would be
        // compared by address.
        if (std::string(c.errorHolds) != "found") {
            EXPECT_EQ(reply.Error.find("found"), std::string::npos) << c.what << ": only a lookup failure says found";
        }
    }
}

TEST(HttpClient, CancelEndsAWaitingGetAtOnce)
{
    HttpTestServer server;
    server.setRules({{"/slow", 200, "late", 1, "normal", 30}});
    HttpClient client;
    bool opened = false;
    std::string reported;
    client.OnOpen = [&] {
        // Get() blocks its caller but keeps the event loop running, which is how this timer can
        // reach Cancel(). The client outlives the timer's reference to it because Get() returns
        // only after the cancel, well before the slow reply is due.
        opened = true;
        // Cancel from a handler that runs while the GET waits.
        QTimer::singleShot(50, [&] { client.Cancel(); });
    };
    client.OnError = [&](const std::string &text) { reported = text; };
    const HttpReply reply = client.Get(urlOn(server, "/slow"));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(reply.Ok);
    // A cancelled GET ends like any other failure, with its text both in the reply and through
    // OnError.
    EXPECT_EQ(reported, reply.Error);
    EXPECT_FALSE(client.Busy());
    // The client is ready for the next request.
    server.setRules({{"/", 200, "again"}});
    EXPECT_EQ(client.Get(urlOn(server, "/")).Body, "again");
}

TEST(HttpClient, ProxyGetsTheAbsoluteTargetAndBadProxyTextsAreRefused)
{
    HttpTestServer proxy;
    // The plain test server plays the proxy: it records the request line it gets and answers by
    // rule.
    proxy.setRules({{"cddb.cgi", 200, "200 via proxy\r\n"}});
    HttpClient client;
    // Blanks around the text are trimmed, and Proxy() gives back the trimmed form.
    ASSERT_TRUE(client.SetProxy(" " + proxy.address() + " "));
    EXPECT_EQ(client.Proxy(), proxy.address());
    // This host is never contacted. A proxy has to be told the whole URL, so the request line
    // carries scheme and host where a direct GET sends only the path.
    const std::string url = "http://gnudb.example.org/~cddb/cddb.cgi?cmd=cddb+read+rock+7a09b50a&proto=3";
    const HttpReply reply = client.Get(url);
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Body, "200 via proxy\r\n");
    EXPECT_EQ(proxy.requests(), std::vector<std::string>{"GET " + url + " HTTP/1.1"});

    // The used text is what Proxy() returns afterwards. A refused text leaves it empty rather than
    // keeping the proxy set before. The ports 0 and 65536 lie just outside the valid range of 1 to
    // 65535.
    struct Case {
        const char *text;
        bool accepted;
        const char *used;
    };
    const std::vector<Case> cases = {
        {"proxy.example:8080", true, "proxy.example:8080"},
        {"proxy.example", true, "proxy.example:80"},   // no port: HTTP's own
        {"[::1]:3128", true, "[::1]:3128"},
        {"[::1]", true, "[::1]:80"},
        {"   ", true, ""},                             // blanks: no proxy
        {"user:secret@proxy.example:8080", false, ""}, // credentials are not kept
        {"http://proxy.example:8080", false, ""},
        {"proxy example:8080", false, ""},
        {"proxy.example:0", false, ""},
        {"proxy.example:65536", false, ""},
        {"proxy.example:", false, ""},
    };
    // All cases run on one client, so each also shows that nothing of the previous proxy survives.
    for (const Case &c : cases) {
        EXPECT_EQ(client.SetProxy(c.text), c.accepted) << c.text;
        EXPECT_EQ(client.Proxy(), c.used) << c.text;
    }
    // A refused proxy fails the GET instead of going out directly.
    ASSERT_FALSE(client.SetProxy("user@proxy.example"));
    // Proxy() is empty both after blanks and after a refusal, but the two differ here: blanks mean
    // no proxy, while a refusal makes the GET fail until a valid text is set.
    const HttpReply refused = client.Get(url);
    EXPECT_FALSE(refused.Ok);
    // The one request is the GET that went through the proxy earlier.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(HttpClient, PercentEncodingKeepsOnlyUnreservedBytes)
{
    // Encoding works byte by byte: a two-byte UTF-8 letter gives two escapes, and a blank becomes
    // %20, not a plus. The NUL is appended as a string of length one because a literal would end
    // there.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"jo.smith-1_x~", "jo.smith-1_x~"},
        {"a b+c&d=e", "a%20b%2Bc%26d%3De"},
        {"cr\r\nnul" + std::string(1, '\0'), "cr%0D%0Anul%00"},
        {"\xC3\xA9", "%C3%A9"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(percentEncode(in), out) << in;
}
