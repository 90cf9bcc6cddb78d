/*
 * Checks the text helpers, the folder lookup and privacy checks, and the settings read from
 * environment variables. The larger tests walk a table of inputs and expected results and label a
 * failure with the row's text. The privacy tests work on real folders with real owners, modes,
 * links, account files and ACLs, because the verdict depends on what the system reports along the
 * whole path, and they compare the reason text as well as the verdict. The environment belongs to
 * the whole process, so the settings tests leave their variables unset for whatever runs next.
 */
#include "platform/base/Environment.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/base/WindowsVersion.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace platform;

TEST(Text, CharacterLimitsNeverSplitACharacter)
{
    struct Case { const char *text; size_t max; const char *expected; };
    // The limit counts characters, not bytes: the third row, cut to 2, keeps three bytes, the R
    // and both bytes of the sign. A limit beyond the end returns the text whole.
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
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // Carriage return, line feed and zero byte each become one blank, so six bytes in give six
    // bytes out.
    EXPECT_EQ(oneLine(std::string("a\r\nb\0c", 6)), "a  b c");
    EXPECT_EQ(trim("  \t a b \r\n"), "a b");
    EXPECT_TRUE(equalsNoCase("FileName", "Filename"));
    // A text that is only the start of the other is not equal, so the lengths must match too.
    EXPECT_FALSE(equalsNoCase("FileName", "FileNam"));
    EXPECT_EQ(toUpperAscii("ster"), "STER");
}

TEST(Text, PercentEncodingKeepsLettersDigitsAndOnlyTheNamedMarks)
{
    // The marks are a set, so their order does not matter: the second row leaves out the tilde,
    // which then becomes %7E. A blank becomes %20 rather than a plus sign, and the hex digits are
    // upper case.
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
    // The test ends here when nothing was found, since the next line dereferences the result. The
    // name that comes back is the one on disk, not the spelling asked for.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), "RAXDAT.txt");
    EXPECT_FALSE(findFileNoCase(env.root(), "missing.txt").has_value());
}

// Where another user could have made a folder first, or could swap it or
// what it holds, it is refused; a missing one is made for this user alone.
TEST(Paths, PrivateFoldersAreThisUsersAloneAllTheWayDown)
{
    testsupport::TempDir dir;
    const bool root = ::geteuid() == 0;
    // Returns the folder so that a row can append a child to it. The mode is set explicitly
    // because the umask cuts down the one given at creation and may take the write bits these rows
    // depend on.
    auto folderOwnedBy = [](const fs::path &folder, uid_t owner, fs::perms perms) {
        fs::create_directories(folder);
        EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
        fs::permissions(folder, perms);
        return folder;
    };
    // In a sticky folder an entry can be renamed or removed only by its owner, the folder's owner
    // or root. That is why such a parent is accepted while the same mode without the bit is
    // refused.
    const fs::perms open = fs::perms::all, sticky = fs::perms::all | fs::perms::sticky_bit;
    const fs::perms usual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    struct Case {
        const char *what;
        fs::path folder;
        PrivateFolder verdict;
        std::string reason;
        bool needsRoot;
    };
    const fs::path shared = dir / "shared";
    const fs::path stranger = dir / "stranger";
    // The folders are made while the table is built, in row order: the row below another user's
    // folder relies on the row before it having made that folder. A reason names the folder at
    // fault, which may be a parent of the one asked for.
    const Case cases[] = {
        {"missing: made, mode 0700", dir / "a/b/windows", PrivateFolder::Ok, "", false},
        {"below a sticky folder all may write, as /tmp", folderOwnedBy(dir / "tmp", ::geteuid(), sticky) / "mine",
         PrivateFolder::Ok, "", false},
        {"open to all", folderOwnedBy(dir / "open", ::geteuid(), open), PrivateFolder::Foreign,
         (dir / "open").string() + " can be written by other users", false},
        {"below a folder all may write", folderOwnedBy(shared, ::geteuid(), open) / "windows",
         PrivateFolder::Foreign, shared.string() + " can be written by other users", false},
        {"another user's", folderOwnedBy(stranger, 65534, usual), PrivateFolder::Foreign,
         stranger.string() + " belongs to another user", true},
        {"below another user's", stranger / "windows", PrivateFolder::Foreign,
         stranger.string() + " belongs to another user", true},
        {"a file in its place", dir / "file", PrivateFolder::Failed, (dir / "file").string() + " is not a folder",
         false},
        {"through a link of ours that leads below a folder all may write", dir / "via/windows",
         PrivateFolder::Foreign, (dir / "lured").string() + " can be written by other users", false},
    };
    testsupport::writeFile(dir / "file", "x");
    // The link's target is relative to the folder holding the link, so via/windows means
    // lured/inner/windows. The folder open to all is lured, which the path as written does not
    // mention, so the check has to look at the parents of the link's target.
    fs::create_directories(folderOwnedBy(dir / "lured", ::geteuid(), open) / "inner");
    fs::create_symlink("lured/inner", dir / "via");
    for (const Case &c : cases) {
        // Giving a folder to uid 65534 takes root, so the rows that rest on it are judged only
        // then.
        if (c.needsRoot && !root)
            continue;
        std::string reason;
        EXPECT_EQ(makePrivateFolder(c.folder, &reason), c.verdict) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        if (c.verdict == PrivateFolder::Ok) {
            // The mode has to be exactly 0700; the mask keeps special bits such as sticky out of
            // the comparison.
            EXPECT_EQ(fs::status(c.folder).permissions() & fs::perms::all, fs::perms::owner_all) << c.what;
        }
        // Rows ending in windows name a folder that did not exist before the call, so it must
        // still be absent after a refusal. The row for the open folder itself is passed over,
        // because that folder was there beforehand.
        if (c.verdict == PrivateFolder::Foreign && c.folder.filename() == "windows") {
            EXPECT_FALSE(fs::exists(c.folder)) << c.what << ": made all the same";
        }
    }
    // Parts that do not exist yet are no ground for refusal. Looking for the parent afterwards
    // covers both missing levels.
    EXPECT_EQ(privateFolderAllowed(dir / "not/yet"), PrivateFolder::Ok);
    EXPECT_FALSE(fs::exists(dir / "not")) << "the test alone makes nothing";
}

// A folder our own group may write is private only while no other account
// is in that group, listed as a member or by its primary group.
TEST(Paths, AFolderOurGroupMayWriteIsPrivateOnlyWhileTheGroupIsOursAlone)
{
    // The bind mounts below cover the system's account files, so they must stay in a mount
    // namespace of the test's own. Otherwise other processes would read the made-up accounts too.
    TUNEMILL_IN_OWN_MOUNT_NAMESPACE(::geteuid() == 0 ? "-m" : "-rm");
    testsupport::TempDir dir;
    // The account files go before the folder does: a file mounted over
    // cannot be removed.
    struct Unmount {
        // Each case mounts another file on top of the last, so one unmount per path is not enough;
        // the loop runs until nothing is left to unmount. This object is declared after the
        // temporary folder and is therefore destroyed before it.
        ~Unmount()
        {
            for (const char *file : {"/etc/passwd", "/etc/group"})
                while (::umount2(file, MNT_DETACH) == 0) {
                }
        }
    } unmount;
    // The made-up account files keep this process's real ids, so the folder's owner and group
    // still match the account "me".
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    const std::string self = "me:x:" + uid + ":" + gid + "::/:/bin/sh\n";
    // Each case gets its own pair of files, since those of the case before are still mounted
    // underneath. The ASSERT macros return without a value, so the lambda must return nothing.
    auto accounts = [&](const std::string &name, const std::string &passwd, const std::string &group) {
        testsupport::writeFile(dir / (name + ".passwd"), passwd);
        testsupport::writeFile(dir / (name + ".group"), group);
        ASSERT_EQ(::mount((dir / (name + ".passwd")).c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(::mount((dir / (name + ".group")).c_str(), "/etc/group", nullptr, MS_BIND, nullptr), 0);
    };
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    // Mode 0770: the group may write and others may not, so the verdict rests on who is in the
    // group.
    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
    ASSERT_EQ(::chown(shared.c_str(), ::geteuid(), ::getegid()), 0);
    struct Case { const char *what; std::string passwd, group; PrivateFolder verdict; };
    // The group "mine" has this process's group id. In the last row its member list is empty and
    // only the group field of the other account's passwd line ties the two together, so reading
    // the list alone would miss it.
    const Case cases[] = {
        {"nobody else in the group", self + "other:x:4242:4343::/:/bin/false\n", "mine:x:" + gid + ":\nits:x:4343:\n",
         PrivateFolder::Ok},
        {"another account listed in it", self + "other:x:4242:4343::/:/bin/false\n",
         "mine:x:" + gid + ":other\nits:x:4343:\n", PrivateFolder::Foreign},
        {"another account's primary group", self + "other:x:4242:" + gid + "::/:/bin/false\n",
         "mine:x:" + gid + ":\n", PrivateFolder::Foreign},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        accounts("case" + std::to_string(i), c.passwd, c.group);
        // Account lookups can be answered from another source than the files. Finding uid 4242
        // shows that the mounted ones are read; without that the verdict would reflect the
        // machine's real accounts.
        const passwd *other = ::getpwnam("other");
        if (!other || other->pw_uid != 4242)
            GTEST_SKIP() << "the account database is not read from /etc/passwd here";
        std::string reason;
        // The first case makes the windows folder and the later ones find it there. They must be
        // refused all the same, because the parent's group now holds another account.
        EXPECT_EQ(makePrivateFolder(shared / "windows", &reason), c.verdict) << c.what << ": " << reason;
        if (c.verdict == PrivateFolder::Foreign) {
            EXPECT_EQ(reason, shared.string() + " can be written by other users") << c.what;
        }
    }
}

namespace {

// An access ACL in the extended attribute's own form: version 2, then tag,
// permissions and id of each entry, little-endian.
struct AclEntry { uint16_t tag, perm; uint32_t id; };
std::string aclBytes(const std::vector<AclEntry> &entries)
{
    std::string bytes;
    // Writes the lowest byte first whatever the machine's own byte order: the value 2 in four
    // bytes becomes 02 00 00 00.
    auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(char(value >> (8 * i)));
    };
    put(2, 4);
    // Eight bytes per entry after the four of the version, so the five entries of a case below
    // give 44 bytes.
    for (const AclEntry &e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return bytes;
}

} // namespace

// An ACL entry that lets another account or group write makes a folder of
// mode 0700 writable by others (its mode then shows the ACL's mask in the
// group bits), as far as the mask lets the entry write; entries for this
// account alone, or that may only read, leave it private.
TEST(Paths, AnAclEntryThatLetsOthersWriteCountsAsWritableByOthers)
{
    testsupport::TempDir dir;
    // Permissions are the usual bits: 4 read, 2 write, 1 execute. Only User and Group entries name
    // an id; the other kinds carry None.
    constexpr uint16_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20;
    constexpr uint32_t None = 0xFFFFFFFF, Nobody = 65534, StrangeGroup = 4343;
    const uint32_t self = ::geteuid();
    auto acl = [&](std::vector<AclEntry> named, uint16_t mask) {
        // The system takes the entries in the order of their tags.
        std::vector<AclEntry> all = {{UserObj, 7, None}, {GroupObj, 0, None}, {Mask, mask, None}, {Other, 0, None}};
        // Named entries land at the end and must be sorted into place: a User entry, tag 2,
        // belongs between UserObj, 1, and GroupObj, 4.
        all.insert(all.end(), named.begin(), named.end());
        std::sort(all.begin(), all.end(), [](const AclEntry &a, const AclEntry &b) { return a.tag < b.tag; });
        return aclBytes(all);
    };
    struct Case { const char *what; std::string acl; PrivateFolder verdict; };
    // What counts is the permission and the mask together: 7 under mask 5 leaves 5, without the
    // write bit, while 3 under mask 7 stays 3 and may write. The last row shows mode 0770 because
    // of its mask and is still private, so the group bits alone cannot decide.
    const Case cases[] = {
        {"another account may write", acl({{User, 7, Nobody}}, 7), PrivateFolder::Foreign},
        {"another group may write", acl({{Group, 3, StrangeGroup}}, 7), PrivateFolder::Foreign},
        {"another account's write is masked", acl({{User, 7, Nobody}}, 5), PrivateFolder::Ok},
        {"another account may only read", acl({{User, 5, Nobody}}, 5), PrivateFolder::Ok},
        {"this account alone is named", acl({{User, 7, self}}, 7), PrivateFolder::Ok},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("case" + std::to_string(i));
        fs::create_directory(folder);
        // The mode is set before the ACL, since a later chmod would change the ACL's mask.
        fs::permissions(folder, fs::perms::owner_all);
        if (::setxattr(folder.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0) {
            // Only a file system without ACLs is a reason to skip; another error means the case
            // was not set up and fails the test.
            if (errno == ENOTSUP)
                GTEST_SKIP() << "the temporary folder's file system keeps no ACLs";
            FAIL() << "cannot set the ACL: " << std::strerror(errno);
        }
        std::string reason;
        EXPECT_EQ(makePrivateFolder(folder, &reason), c.verdict) << reason;
        if (c.verdict == PrivateFolder::Foreign) {
            EXPECT_EQ(reason, folder.string() + " can be written by other users");
            // Below it, too: it is on the way to the private folder.
            EXPECT_EQ(makePrivateFolder(folder / "inner", &reason), PrivateFolder::Foreign);
            EXPECT_EQ(reason, folder.string() + " can be written by other users");
            EXPECT_FALSE(fs::exists(folder / "inner"));
        }
    }
}

// Without HOME the account database names the home folder; a shared folder
// such as /tmp never stands in for it, nor does the current folder for a
// HOME that is not an absolute path.
TEST(Paths, WithoutHomeTheWindowsFolderIsBelowTheAccountsHome)
{
    testsupport::ScopedEnvironment vars;
    // With these unset, the expected paths can come from the home folder alone.
    for (const char *name : {"XDG_DATA_HOME", "TUNEMILL_WINDIR", "TUNEMILL_SYSDIR"})
        vars.unset(name);
    const passwd *account = ::getpwuid(::geteuid());
    ASSERT_TRUE(account && account->pw_dir);
    // The cast gives the list one element type, which a bare nullptr beside string literals would
    // not. Null stands for an unset HOME.
    for (const char *home : {static_cast<const char *>(nullptr), "", "relative/home", "./"}) {
        home ? vars.set("HOME", home) : vars.unset("HOME");
        EXPECT_EQ(homeFolder(), fs::path(account->pw_dir)) << (home ? home : "unset");
        EXPECT_EQ(windowsFolder(), fs::path(account->pw_dir) / ".local/share/tunemill/windows");
        EXPECT_EQ(systemFolder(), fs::path(account->pw_dir) / ".local/share/tunemill/windows/system");
    }
}

TEST(WindowsVersionSetting, DefaultsToNtAndReads95)
{
    unsetenv("TUNEMILL_WINVER");
    EXPECT_EQ(windowsVersion(), WindowsVersion::NT4);
    // The second call in the same process must see the new value, so the setting cannot be
    // remembered from the first.
    setenv("TUNEMILL_WINVER", "95", 1);
    EXPECT_EQ(windowsVersion(), WindowsVersion::Win95);
    unsetenv("TUNEMILL_WINVER");
}

TEST(EnvironmentSettings, TempRootsSplitOnColonsAndTimeoutNeedsAPositiveNumber)
{
    using Roots = std::optional<std::vector<std::string>>;
    // Unset and empty are different answers: no value at all against a list with no folders. The
    // last row splits into five parts, three of them empty, and leaves two.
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

    // Leading digits are enough here, so "250ms" gives 250, but zero and negative numbers count as
    // no setting.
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

// A starter that is no process id above 1 (process 1 watches nobody) counts
// as none, so Tonepress falls back to its parent.
TEST(EnvironmentSettings, StarterIsAWholeProcessIdAboveOne)
{
    // Stricter than the timeout: text after the digits rejects the value, and so does a number too
    // large for an int.
    struct Case { const char *value; std::optional<int> expected; };
    const Case cases[] = {
        {nullptr, std::nullopt}, {"", std::nullopt}, {"1", std::nullopt}, {"0", std::nullopt},
        {"-7", std::nullopt}, {"12x", std::nullopt}, {"99999999999", std::nullopt}, {"4242", 4242},
    };
    for (const auto &c : cases) {
        c.value ? setenv(env::kStarterVariable, c.value, 1) : unsetenv(env::kStarterVariable);
        EXPECT_EQ(env::starterProcess(), c.expected) << (c.value ? c.value : "unset");
    }
    unsetenv(env::kStarterVariable);
}
