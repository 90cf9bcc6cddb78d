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
