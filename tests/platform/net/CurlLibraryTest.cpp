// libcurl is loaded on the first lookup or mail, not at program start: the
// programs do not load it when they start, a library that cannot be loaded
// fails each client with a text that says so, and a later try loads it.

#include "platform/net/HttpClient.h"
#include "platform/net/SmtpClient.h"
#include "tests/platform/net/SmtpTestServer.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace platform::net;
using namespace testsupport;

TEST(CurlLibrary, TheProgramsDoNotLoadItWhenTheyStart)
{
    for (const char *program : {"Tunemill.exe", "Jukecrate/Jukecrate.exe"}) {
        std::string libraries;
        ASSERT_EQ(runCommand("ldd '" + (stagedProgramFolder() / program).string() + "'", &libraries), 0) << program;
        EXPECT_NE(libraries.find("libQt6Core"), std::string::npos) << program << ": " << libraries;
        EXPECT_EQ(libraries.find("libcurl"), std::string::npos) << program << " loads libcurl at start";
    }
}

// Every case runs before anything in this process has loaded the library.
TEST(CurlLibrary, ALibraryThatCannotBeLoadedFailsEachClientWithATextAndALaterTryLoadsIt)
{
    HttpTestServer http;
    http.setRules({{"/hello", 200, "hello"}});
    SmtpTestServer smtp;
    ASSERT_TRUE(smtp.started());
    MailMessage mail;
    mail.fromAddress = "me@example.org";
    mail.to = {"to@example.org"};
    mail.subject = "Titles";

    const struct {
        const char *library;
        const char *says;
    } cases[] = {
        {"libcurl-not-here.so.4", "Cannot load the network library libcurl-not-here.so.4: "},
        {"libz.so.1", "Cannot load the network library libz.so.1: it lacks curl_global_init"},
    };
    for (const auto &c : cases) {
        setenv("TUNEMILL_NETLIB", c.library, 1);
        HttpClient get;
        std::string reported;
        get.OnError = [&](const std::string &text) { reported = text; };
        const HttpReply reply = get.Get("http://" + http.address() + "/hello");
        EXPECT_FALSE(reply.Ok) << c.library;
        EXPECT_EQ(reply.Error.rfind(c.says, 0), 0u) << reply.Error;
        EXPECT_EQ(reported, reply.Error) << c.library;

        SmtpClient send;
        send.server = smtp.address();
        std::string error;
        send.events.onError = [&](const std::string &text) { error = text; };
        EXPECT_THROW(send.send(mail), MailError) << c.library;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(smtp.messages().empty());

    unsetenv("TUNEMILL_NETLIB");
    HttpClient get;
    const HttpReply reply = get.Get("http://" + http.address() + "/hello");
    ASSERT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Body, "hello");
    SmtpClient send;
    send.server = smtp.address();
    EXPECT_EQ(send.send(mail), SmtpResult::Sent);
    EXPECT_EQ(smtp.messages().size(), 1u);
}
