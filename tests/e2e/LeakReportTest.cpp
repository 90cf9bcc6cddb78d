// Leaks made in our slots and event handlers reach the leak report: the
// suite's suppressions name only what Qt keeps for the process's life.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct LeakCase {
    const char *what;
    const char *mode;
    const char *reportedLeak; // nullptr: the run must report nothing
};

const LeakCase leakCases[] = {
    {"a widget shown in an event loop loses nothing of Qt's", "none", nullptr},
    {"a block lost in a timer's slot is reported", "slot", "Direct leak of 4321 byte(s)"},
    {"a block lost in a widget's show event is reported", "event", "Direct leak of 5432 byte(s)"},
};

TEST(LeakReport, LeaksInsideQtDispatchAreReportedAndQtsOwnAreNot)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "built without the leak sanitizer";
#endif
    for (const LeakCase &c : leakCases) {
        SCOPED_TRACE(c.what);
        std::string output;
        const int code = testsupport::runCommand(std::string(LEAKING_QT_PROGRAM) + " " + c.mode + " 2>&1", &output);
        if (!c.reportedLeak) {
            EXPECT_EQ(code, 0) << output;
            EXPECT_EQ(output.find("LeakSanitizer"), std::string::npos) << output;
        } else {
            EXPECT_NE(code, 0) << output;
            EXPECT_NE(output.find(c.reportedLeak), std::string::npos) << output;
        }
    }
}
} // namespace
