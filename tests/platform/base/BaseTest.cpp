#include "platform/base/Environment.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/base/WindowsVersion.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

TEST(Text, CharacterLimitsNeverSplitACharacter)
{
    struct Case { const char *text; size_t max; const char *expected; };
    const Case cases[] = {
        {"abcdef", 3, "abc"},
        {"ab", 5, "ab"},
        {"R\xC2\xAE" "x", 2, "R\xC2\xAE"},   // the two-byte registered sign counts as one
        {"\xC2\xAE\xC2\xAE", 1, "\xC2\xAE"},
        {"", 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leftChars(c.text, c.max), c.expected) << c.text;
    EXPECT_EQ(charCount("R\xC2\xAE"), 2u);
}

TEST(Text, OneLineAndTrimAndCase)
{
    EXPECT_EQ(oneLine(std::string("a\r\nb\0c", 6)), "a  b c");
    EXPECT_EQ(trim("  \t a b \r\n"), "a b");
    EXPECT_TRUE(equalsNoCase("FileName", "Filename"));
    EXPECT_FALSE(equalsNoCase("FileName", "FileNam"));
    EXPECT_EQ(toUpperAscii("ster"), "STER");
}

TEST(Text, PercentEncodingKeepsLettersDigitsAndOnlyTheNamedMarks)
{
    const struct {
        std::string in;
        const char *marks;
        std::string out;
    } cases[] = {
        {"a-b.c_d~e", "-._~", "a-b.c_d~e"},
        {"a-b.c_d~e", ".-_", "a-b.c_d%7Ee"},
        {"Zz09 +/%", "", "Zz09%20%2B%2F%25"},
        {std::string("\0\x7F\xFF", 3), "", "%00%7F%FF"},
        {"", "-", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(percentEncode(c.in, c.marks), c.out) << c.in;
}

TEST(Paths, FolderOverridesAndCaseInsensitiveLookup)
{
    testsupport::IsolatedEnvironment env;
    EXPECT_EQ(windowsFolder(), env.windowsFolder());
    EXPECT_EQ(systemFolder(), env.systemFolder());
    testsupport::writeFile(env.root() / "RAXDAT.txt", "x");
    auto found = findFileNoCase(env.root(), "raxdat.TXT");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), "RAXDAT.txt");
    EXPECT_FALSE(findFileNoCase(env.root(), "missing.txt").has_value());
}

TEST(WindowsVersionSetting, DefaultsToNtAndReads95)
{
    unsetenv("TUNEMILL_WINVER");
    EXPECT_EQ(windowsVersion(), WindowsVersion::NT4);
    setenv("TUNEMILL_WINVER", "95", 1);
    EXPECT_EQ(windowsVersion(), WindowsVersion::Win95);
    unsetenv("TUNEMILL_WINVER");
}

TEST(EnvironmentSettings, TempRootsSplitOnColonsAndTimeoutNeedsAPositiveNumber)
{
    using Roots = std::optional<std::vector<std::string>>;
    struct RootsCase { const char *value; Roots expected; const char *shows; };
    const RootsCase roots[] = {
        {nullptr, std::nullopt, "unset: the program's own choice"},
        {"", std::vector<std::string>{}, "set but empty: no folder at all"},
        {"/a", std::vector<std::string>{"/a"}, "one folder"},
        {":/a::/b c:", std::vector<std::string>{"/a", "/b c"}, "empty parts dropped, blanks kept"},
    };
    for (const auto &c : roots) {
        c.value ? setenv("TUNEMILL_TEMPROOTS", c.value, 1) : unsetenv("TUNEMILL_TEMPROOTS");
        EXPECT_EQ(env::tempRoots(), c.expected) << c.shows;
    }
    unsetenv("TUNEMILL_TEMPROOTS");

    struct TimeoutCase { const char *value; std::optional<int> expected; };
    const TimeoutCase timeouts[] = {
        {nullptr, std::nullopt}, {"", std::nullopt}, {"0", std::nullopt}, {"-5", std::nullopt},
        {"x", std::nullopt}, {"200", 200}, {"250ms", 250},
    };
    for (const auto &c : timeouts) {
        c.value ? setenv("TUNEMILL_ASPI_TIMEOUT_MS", c.value, 1) : unsetenv("TUNEMILL_ASPI_TIMEOUT_MS");
        EXPECT_EQ(env::aspiTimeoutMs(), c.expected) << (c.value ? c.value : "unset");
    }
    unsetenv("TUNEMILL_ASPI_TIMEOUT_MS");
}
