// The dial-up stand-in: the default phone book and the scripted one the
// window tests use.

#include "platform/net/DialUp.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <string>
#include <vector>

using platform::net::AlwaysConnectedDialUp;
using platform::net::dialUp;
using platform::net::ScriptedDialUp;

// These checks need the default dial-up, so no ScriptedDialUp may be alive here: while one exists,
// dialUp() returns it instead.
TEST(DialUp, DefaultPhoneBookHasOneEntryThatIsAlwaysUp)
{
    const std::vector<std::string> book = dialUp().PhoneBook();
    // An empty book would make book[0] below undefined, so the size check must stop the test.
    ASSERT_EQ(book.size(), 1u);
    EXPECT_TRUE(dialUp().Connected(book[0]));
    EXPECT_FALSE(dialUp().Connected("Elsewhere"));
    EXPECT_EQ(dialUp().Dial(book[0]), "");
    EXPECT_NE(dialUp().Dial("Elsewhere"), "") << "an entry the book lacks is an error, not a dial";
}

TEST(DialUp, ScriptedDialReportsItsStatusKeepsEventsFlowingAndStaysUp)
{
    // The third field is the text Dial() returns, empty for success; the fourth is how long the
    // dial takes.
    ScriptedDialUp script({{"Office", false, "", 60}, {"Home", false, "Line busy", 0}});
    ASSERT_EQ(&dialUp(), &script);
    std::vector<std::string> statuses;
    script.OnStatusChange = [&](const std::string &entry, const std::string &status) {
        statuses.push_back(entry + ": " + status);
    };
    // A timer that fires during the dial shows the loop runs meanwhile.
    bool tick = false;
    QTimer::singleShot(0, [&] { tick = true; });
    EXPECT_EQ(script.Dial("Office"), "");
    EXPECT_TRUE(tick);
    EXPECT_TRUE(script.Connected("Office"));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Office: Dialing", "Office: Connected"}));

    EXPECT_EQ(script.Dial("Home"), "Line busy");
    EXPECT_FALSE(script.Connected("Home"));
    // A dial that failed is listed too, in the order of the calls.
    EXPECT_EQ(script.Dialled, (std::vector<std::string>{"Office", "Home"}));

    // The failure text is empty now, so only the time-out can fail this dial: it takes 1000
    // against a limit of 20.
    script.Entries[1] = {"Home", false, "", 1000};
    EXPECT_NE(script.Dial("Home", 20), "") << "a dial longer than its time-out fails";
    EXPECT_FALSE(script.Connected("Home"));
}

TEST(DialUp, ScriptedPhoneBookGoesAwayWithTheTest)
{
    {
        // Even an empty script hides the default entry until its destructor runs.
        ScriptedDialUp script({});
        EXPECT_TRUE(dialUp().PhoneBook().empty());
    }
    EXPECT_EQ(dialUp().PhoneBook(), std::vector<std::string>{AlwaysConnectedDialUp::EntryName});
}
