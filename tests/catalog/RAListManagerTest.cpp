/*
 * Exercises a playlist store kept in an INI file, one section per playlist, against a second INI
 * file that gives each title's seconds. Each test starts from a temporary folder, writes section
 * text or calls the list manager, then checks the result through the manager's getters or by
 * reading the file afresh. Section order matters throughout: a rewritten playlist moves to the end
 * of the file, so the order of ids shows which ones were written. One test also counts file opens
 * through inotify, which ties this code to Linux.
 */
#include "tests/catalog/CatalogFixtures.h"

#include "platform/ini/IniFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/inotify.h>
#include <unistd.h>

using namespace catalogtest;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// A fresh pair of managers over two files in one temporary folder. Members are destroyed in
// reverse order, so lists goes before titles, whose address it was given, and the folder goes
// last. The message handler captures this, so an instance must stay where it was built and not be
// copied or moved.
struct Catalogue {
    testsupport::TempDir dir;
    TRAInfoManager titles;
    TRAListManager lists;
    std::vector<std::string> messages;
    Catalogue()
    {
        titles.SetIniFileName((dir / "TMXRAFDB.ini").string());
        lists.SetIniFileName((dir / "RAPLISTS.ini").string());
        lists.SetInfoManager(&titles);
        lists.SetMessageHandler([this](const std::string &text) { messages.push_back(text); });
    }
    std::string listPath() const { return lists.IniFileName(); }
    TStringList entries(const std::string &id) const
    {
        TStringList out;
        lists.GetPlayListTitles(id, out);
        return out;
    }
    TStringList order() const
    {
        TStringList ids;
        lists.ListPlayListIds(ids);
        return ids;
    }
};

} // namespace

TEST(PlaylistStore, NewIdIsTheHighestPlusOne)
{
    struct Case {
        const char *shows;
        std::vector<std::string> sections; // file order
        // Null means that nothing is deleted before the new playlist is added.
        const char *deleteId;
        const char *expected;
    };
    // With 7, 1 and 2 on file the next id is 8, although 7 is not the last section; once 7 is
    // deleted, 2 is the highest and 3 follows. In the last case 2147483647 plus one does not fit
    // in 32 bits, and the id expected is 2, which follows the other section, 1.
    const Case cases[] = {
        {"no file", {}, nullptr, "1"},
        {"highest, not last", {"7", "1", "2"}, nullptr, "8"},
        {"deleting the highest frees it", {"7", "1", "2"}, "7", "3"},
        {"negative ids count as below 1", {"-5"}, nullptr, "1"},
        {"no overflow past the 32-bit range", {"2147483647", "1"}, nullptr, "2"},
    };
    for (const Case &c : cases) {
        Catalogue cat;
        std::string text;
        for (const std::string &id : c.sections)
            text += "[" + id + "]\r\nPlayListName=p" + id + "\r\nCount=0\r\n";
        // An empty section list leaves the file absent rather than writing an empty one.
        if (!c.sections.empty())
            writeFile(cat.listPath(), text);
        if (c.deleteId)
            cat.lists.DeletePlayList(c.deleteId);
        EXPECT_EQ(cat.lists.AddPlayList("new"), c.expected) << c.shows;
    }

    Catalogue cat;
    // A section name that is not a number makes the search for the next id throw. The text must
    // then be unchanged, so the failure has to come before anything is written.
    const std::string text = "[1]\r\nCount=0\r\n[Top]\r\nCount=0\r\n[2]\r\nCount=0\r\n";
    writeFile(cat.listPath(), text);
    EXPECT_THROW(cat.lists.AddPlayList("x"), EConvertError);
    EXPECT_EQ(readFile(cat.listPath()), text);
}

TEST(PlaylistStore, RewritesMoveAPlaylistToTheEndRenamesDoNot)
{
    Catalogue cat;
    writeFile(cat.titles.IniFileName(), titleFileText({"1", "4", "10"}));
    const std::string a = cat.lists.AddPlayList("Alpha");
    const std::string b = cat.lists.AddPlayList("Beta");
    const std::string c = cat.lists.AddPlayList("Gamma");
    EXPECT_EQ(platform::IniFile(cat.listPath()).sectionLines(a),
              (std::vector<std::string>{"PlayListName=Alpha", "Count=0"}));

    // The fixture's titles last ten seconds times their id, so this list totals 100 + 40 + 100 =
    // 240.
    cat.lists.SetPlayListTitles(a, {"10", "4", "10"});
    EXPECT_EQ(cat.order(), (TStringList{b, c, a}));
    EXPECT_EQ(platform::IniFile(cat.listPath()).sectionLines(a),
              (std::vector<std::string>{"PlayListName=Alpha", "Count=3", "Seconds=240", "0=10", "1=4", "2=10"}))
        << "a title listed twice counts twice";

    cat.lists.RenamePlayList(b, "Beta 2");
    EXPECT_EQ(cat.order(), (TStringList{b, c, a}));

    cat.lists.SetPlayListTitles(b, {"1"});
    // Both copies of title 10 leave the first playlist, and its total drops from 240 to 40.
    cat.lists.RemoveTitleEverywhere("10");
    EXPECT_EQ(cat.order(), (TStringList{c, a, b})) << "rewriting every playlist keeps their relative order";
    EXPECT_EQ(cat.entries(a), (TStringList{"4"}));

    TStringList ids, names, counts, seconds;
    cat.lists.LoadAllPlayLists(ids, names, counts, seconds);
    EXPECT_EQ(ids, (TStringList{c, a, b}));
    EXPECT_EQ(names, (TStringList{"Gamma", "Alpha", "Beta 2"}));
    EXPECT_EQ(counts, (TStringList{"0", "1", "1"}));
    EXPECT_EQ(seconds, (TStringList{"0", "40", "10"}));
    EXPECT_TRUE(cat.messages.empty());
}

TEST(PlaylistStore, RemovesAndDeletesEntries)
{
    Catalogue cat;
    writeFile(cat.titles.IniFileName(), titleFileText({"4", "5"}));
    const std::string id = cat.lists.AddPlayList("L");
    cat.lists.SetPlayListTitles(id, {"4", "5", "4", "4"});
    cat.lists.RemoveTitleFromPlayList(id, "4");
    EXPECT_EQ(cat.entries(id), TStringList{"5"});
    std::string name;
    // Starts at a value no total can have, so a call that left it alone would be noticed.
    int32_t seconds = -1;
    EXPECT_EQ(cat.lists.GetPlayListInfo(id, name, seconds), 1);
    EXPECT_EQ(seconds, 50);

    // Deletion here goes by position: index 1 takes out only the 5, and both 4s stay. Indexes
    // outside 0 to Count - 1 leave the entries as they are.
    struct Case { int index; TStringList expected; };
    const Case cases[] = {
        {3, {"4", "5", "4"}},    // index == Count removes nothing
        {-1, {"4", "5", "4"}},
        {1, {"4", "4"}},
    };
    for (const Case &c : cases) {
        cat.lists.SetPlayListTitles(id, {"4", "5", "4"});
        // Setting the titles has just put this playlist last. Adding another one behind it means
        // it can only be last again if the deletion call rewrote it.
        const std::string other = cat.lists.AddPlayList("other");
        cat.lists.DeletePlayListTitle(id, c.index);
        EXPECT_EQ(cat.entries(id), c.expected) << "index " << c.index;
        EXPECT_EQ(cat.order().back(), id) << "rewritten in every case";
        cat.lists.DeletePlayList(other);
    }
}

TEST(PlaylistStore, ReadsMissingAndDamagedPlaylists)
{
    Catalogue cat;
    // The first section lacks key 1, which must read as an empty entry so that later entries keep
    // their positions. The second claims two billion entries but has three lines, and that bounds
    // the result.
    writeFile(cat.listPath(), "[1]\r\nPlayListName=Gaps\r\nCount=3\r\n0=4\r\n2=6\r\n"
                              "[2]\r\nPlayListName=Huge\r\nCount=2000000000\r\n0=1\r\n");
    EXPECT_EQ(cat.entries("1"), (TStringList{"4", "", "6"}));
    EXPECT_EQ(cat.entries("missing"), TStringList{});
    EXPECT_EQ(cat.lists.GetPlayListCount("missing"), -1);
    // Both outputs start with other values to show that a missing playlist clears them as well as
    // returning -1.
    std::string name = "x";
    int32_t seconds = 5;
    EXPECT_EQ(cat.lists.GetPlayListInfo("missing", name, seconds), -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ(seconds, 0);
    const TStringList huge = cat.entries("2");
    // Has to stop the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(huge.empty());
    EXPECT_EQ(huge.front(), "1");
    EXPECT_LE(huge.size(), 3u) << "a damaged Count makes up no more entries than the section has lines";

    // Setting titles on an unknown id creates its section, with an empty name.
    cat.lists.SetPlayListTitles("9", {});
    EXPECT_EQ(platform::IniFile(cat.listPath()).sectionLines("9"),
              (std::vector<std::string>{"PlayListName=", "Count=0", "Seconds=0"}));
}

TEST(PlaylistStore, PurgeDropsVanishedTitlesAndRewritesOnlyWhatChanged)
{
    Catalogue cat;
    // Title 2 appears twice in Mixed and must go both times. Clean has a stored total of 0
    // although its titles add up to 40, so a rewrite would show.
    const std::string text = "[1]\r\nPlayListName=Mixed\r\nCount=4\r\nSeconds=0\r\n0=1\r\n1=2\r\n2=3\r\n3=2\r\n\r\n"
                             "[2]\r\nPlayListName=Clean\r\nCount=2\r\nSeconds=0\r\n0=1\r\n1=3\r\n\r\n"
                             "[3]\r\nPlayListName=Last\r\nCount=0\r\n\r\n";
    writeFile(cat.listPath(), text);
    cat.lists.PurgeAllPlayLists();
    EXPECT_EQ(readFile(cat.listPath()), text) << "no titles at all: playlists untouched";

    writeFile(cat.titles.IniFileName(), titleFileText({"1", "3"}));
    cat.lists.PurgeAllPlayLists();
    // Only playlist 1 lost entries, so only it moves to the end.
    EXPECT_EQ(cat.order(), (TStringList{"2", "3", "1"}));
    EXPECT_EQ(cat.entries("1"), (TStringList{"1", "3"}));
    EXPECT_EQ(platform::IniFile(cat.listPath()).readInteger("1", "Seconds", -1), 40);
    EXPECT_EQ(platform::IniFile(cat.listPath()).readInteger("2", "Seconds", -1), 0) << "Clean was not rewritten";

    // Ids match without regard to case, entries keep their spelling.
    writeFile(cat.titles.IniFileName(), "[Tx]\r\nSeconds=5\r\n\r\n[ty]\r\nSeconds=7\r\n\r\n");
    // TZ has no matching title, and the last entry fails to match because of its trailing space.
    writeFile(cat.listPath(), "[1]\r\nPlayListName=Case\r\nCount=4\r\nSeconds=0\r\n0=tX\r\n1=TZ\r\n2=TY\r\n3=Tx \r\n");
    cat.lists.PurgeAllPlayLists();
    EXPECT_EQ(cat.entries("1"), (TStringList{"tX", "TY"}));
}

// How often the files of a folder are opened while `work` runs, by name.
std::map<std::string, int> opensDuring(const fs::path &dir, const std::function<void()> &work)
{
    // Non-blocking, so that the reading loop below ends when the queue is empty instead of waiting
    // for more events.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The watch must be in place before the work runs, as earlier opens are not reported.
    EXPECT_GE(::inotify_add_watch(fd, dir.c_str(), IN_OPEN), 0);
    work();
    std::map<std::string, int> opens;
    // Aligned because event headers are read straight out of this buffer.
    alignas(inotify_event) char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Events without a name concern the folder itself.
            if (event->len > 0)
                ++opens[event->name];
            // Records vary in size: len covers the name and its padding, so this lands on the next
            // header.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(fd);
    return opens;
}

TEST(PlaylistStore, ThePlaylistsOfAFileAreAllPurgedAndRemovedFromInOneReadingOfEachFile)
{
    // Many playlists, every one naming a title that is gone: a reading per
    // playlist would make the work grow with the square of their number.
    constexpr int kLists = 200;
    Catalogue cat;
    writeFile(cat.titles.IniFileName(), titleFileText({"1", "2"}));
    std::string text;
    for (int i = 1; i <= kLists; ++i)
        text += "[" + std::to_string(i) + "]\r\nPlayListName=L\r\nCount=3\r\nSeconds=0\r\n0=1\r\n1=9\r\n2=2\r\n\r\n";
    writeFile(cat.listPath(), text);
    // Events carry bare file names, so the counts are looked up without the folder.
    const std::string list = fs::path(cat.listPath()).filename().string();
    const std::string titles = fs::path(cat.titles.IniFileName()).filename().string();
    struct Case {
        const char *what;
        std::function<void()> work;
        TStringList entries;
        int seconds;
    };
    // The order matters, as both cases work on the same file: the purge drops 9 and leaves 1 and
    // 2, 30 seconds, then removing 1 leaves 20.
    const Case cases[] = {
        {"the purge of vanished titles", [&] { cat.lists.PurgeAllPlayLists(); }, {"1", "2"}, 30},
        {"a title removed from every playlist", [&] { cat.lists.RemoveTitleEverywhere("1"); }, {"2"}, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, int> opens = opensDuring(cat.dir.path(), c.work);
        // Its reading and its rewrite, however many playlists it holds.
        EXPECT_LE(opens.count(list) ? opens.at(list) : 0, 2);
        EXPECT_LE(opens.count(titles) ? opens.at(titles) : 0, 2);
        EXPECT_EQ(cat.entries("1"), c.entries);
        EXPECT_EQ(cat.entries(std::to_string(kLists)), c.entries);
        EXPECT_EQ(platform::IniFile(cat.listPath()).readInteger("7", "Seconds", -1), c.seconds);
    }
}

TEST(PlaylistStore, FailingTitleStoreIsReportedAndTheRewriteGoesOn)
{
    Catalogue cat;
    writeFile(cat.listPath(), "[1]\r\nPlayListName=Kept\r\nCount=1\r\nSeconds=77\r\n0=1\r\n");
    cat.titles.SetIniFileName(cat.dir.path().string()); // a folder: the title store cannot read it
    // The entries are still stored when their total cannot be worked out. The failure arrives as a
    // message, not an exception.
    cat.lists.SetPlayListTitles("1", {"1", "2"});
    EXPECT_EQ(cat.messages, TStringList{"Seconds"});
    EXPECT_EQ(platform::IniFile(cat.listPath()).sectionLines("1"),
              (std::vector<std::string>{"PlayListName=Kept", "Count=2", "Seconds=77", "0=1", "1=2"}))
        << "the last known total stays";

    TRAListManager unlinked;
    unlinked.SetIniFileName(cat.listPath());
    // Without an info manager there is nothing to check titles against, so the purge throws.
    EXPECT_THROW(unlinked.PurgeAllPlayLists(), ECatalogError);

    TRAListManager broken;
    // Here the playlist file itself is a folder. Unlike a failing title store, that reaches the
    // caller as an exception.
    broken.SetIniFileName(cat.dir.path().string());
    broken.SetInfoManager(&cat.titles);
    broken.SetMessageHandler([](const std::string &) {});
    EXPECT_THROW(broken.SetPlayListTitles("1", {}), platform::FileIoError);
    EXPECT_THROW(broken.AddPlayList("x"), platform::FileIoError);
}
