/*
 * Checks the catalogue rows from the text of a single size up to a whole store: size formatting,
 * the comparison behind each column, sorting with the permutation it reports, and loading through
 * TRAInfoManager. The comparison and sort cases build their rows in memory, while the loading
 * cases go through an INI file in a temporary folder and read it back. Order matters in the sort
 * case, because the second sort starts from what the first one left.
 */
#include "catalog/CDInfoManager.h"
#include "library/CatalogRows.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// The braces in the body fill by position, so the order there must follow CatalogRow's own. The
// defaults let a case name only what it compares; what it leaves out is the same in both rows and
// cannot decide the result.
CatalogRow row(std::string author, std::string title, int32_t seconds, std::string mode = "Mono",
               int32_t size = 0, std::string copyright = "")
{
    return {std::move(author), std::move(title), "", std::move(mode), std::move(copyright), "", "", size, seconds};
}

// Only the sign of a comparison counts, not its size. Reducing it to -1, 0 or 1 also lets the
// swapped check negate the expected value, with 0 staying 0.
int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

} // namespace

TEST(CatalogRows, SizeTextIsWholeThousandsGroupedBySeparator)
{
    struct Case {
        int32_t bytes;
        const char *separator;
        const char *text;
    } cases[] = {
        {0, ",", "0"},
        {999, ",", "0"},              // div 1000, not rounded
        {1000, ",", "1"},
        {1'023'999, ",", "1,023"},    // 1000 per KB, not 1024
        {1'000'000, ",", "1,000"},
        {999'999'999, ",", "999,999"},
        {2'147'483'647, ".", "2.147.483"},
        {1'000'000, "\xC2\xA0", "1\xC2\xA0" "000"}, // a separator of two bytes
        {1'000'000, "", "1000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SizeText(c.bytes, c.separator), c.text) << c.bytes;
        // The way back gives the thousands, not the bytes: 1,023,999 bytes show as "1,023", which
        // strips to "1023". The remainder is lost.
        EXPECT_EQ(RemoveCommas(c.text, c.separator), std::to_string(c.bytes / 1000)) << c.bytes;
    }
}

TEST(CatalogRows, CompareFollowsEachColumnsChainOfKeys)
{
    struct Case {
        const char *what;
        CatalogRow a, b;
        int column, expected;
    } cases[] = {
        {"author ignores the case of a to z, then title decides", row("abc", "B", 1), row("ABC", "a", 1), 0, 1},
        {"author, title and seconds all equal", row("x", "t", 5), row("X", "T", 5), 0, 0},
        {"author then title then seconds", row("x", "t", 5), row("x", "t", 9), 0, -1},
        {"author before title", row("a", "z", 1), row("b", "a", 1), 0, -1},
        {"title ignores the author", row("z", "a", 1), row("a", "b", 1), 1, -1},
        {"title then seconds", row("a", "t", 60), row("b", "T", 59), 1, 1},
        {"length by seconds, not by text: 9:59 before 10:00", row("a", "t", 599), row("a", "t", 600), 2, -1},
        {"stream mode trimmed", row("b", "t", 1, "  Mono "), row("a", "t", 1, "mono"), 3, 1},
        {"stream mode, then author", row("a", "t", 1, "Stereo"), row("b", "t", 1, "Mono"), 3, 1},
        {"size as shown: 1,500 and 1,999 bytes are equal", row("a", "t", 1, "", 1500), row("b", "u", 2, "", 1999), 4, 0},
        {"size in thousands", row("b", "t", 1, "", 1'000'000), row("a", "t", 1, "", 999'999), 4, 1},
        {"copyright, then author", row("b", "t", 1, "", 0, "(C) x"), row("a", "t", 1, "", 0, "(c) X"), 5, 1},
        {"copyright first", row("a", "t", 1, "", 0, "b"), row("b", "t", 1, "", 0, "a"), 5, 1},
        {"a shorter prefix sorts first", row("ab", "t", 1), row("abc", "t", 1), 0, -1},
        {"other characters by code: digits before letters", row("a1", "t", 1), row("aB", "t", 1), 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(CompareCatalogueRows(c.a, c.b, c.column)), c.expected) << c.what;
        // Swapping the rows must flip the sign, and equal rows must stay equal. Otherwise a sort's
        // result would depend on which row of a pair it happened to pass first.
        EXPECT_EQ(sign(CompareCatalogueRows(c.b, c.a, c.column)), -c.expected) << c.what << " (swapped)";
    }
}

TEST(CatalogRows, SortReturnsWhereEachRowCameFromAndKeepsEqualRowsInOrder)
{
    CatalogRows rows;
    rows.Append(row("b", "one", 3, "", 1500));
    rows.Append(row("a", "two", 1, "", 1999));
    rows.Append(row("c", "three", 2, "", 500));
    // Entry k is the position that the row now at k had before the sort. The seconds 3, 1, 2 put
    // old row 1 first, then 2, then 0.
    EXPECT_EQ(rows.Sort(ColLength), (std::vector<size_t>{1, 2, 0}));
    EXPECT_EQ(rows.At(0).title, "two");
    EXPECT_EQ(rows.At(2).title, "one");
    // "two" and "one" are both 1 KB: they keep their order.
    EXPECT_EQ(rows.Sort(ColSize), (std::vector<size_t>{1, 0, 2}));
    // Before this sort the rows stood as "two", "three", "one", so 1, 0, 2 refer to that order and
    // not to the order of appending. "three" leads because its 500 bytes count as 0 thousands.
    EXPECT_EQ(rows.At(0).title, "three");
    EXPECT_EQ(rows.At(1).title, "two");
    EXPECT_EQ(rows.At(2).title, "one");
}

TEST(CatalogRows, LoadsTheStoreInFileOrderAndFindsRowsById)
{
    testsupport::TempDir dir;
    TRAInfoManager store;
    store.SetIniFileName((dir.path() / "TMXRAFDB.ini").string());
    CatalogRows rows;
    rows.LoadCatalogue(store);
    EXPECT_EQ(rows.Count(), 0u) << "a missing file is an empty catalogue";

    store.AddTitle("A", "T1", "1:00", "Mono", "(c)", "/x/1.ra", 1234, 60);
    const std::string second = store.AddTitle("B", "T2", "0:30", "Stereo", "", "/x/2.ra", 99, 30);
    // The section added by hand has no author and a Seconds value that is not a number, so one
    // record covers both fallbacks. It goes at the end of the file and must therefore load as the
    // last row.
    testsupport::writeFile(dir.path() / "TMXRAFDB.ini",
                           testsupport::readFile(dir.path() / "TMXRAFDB.ini") + "[7]\r\nSeconds=abc\r\n");
    rows.LoadCatalogue(store);
    ASSERT_EQ(rows.Count(), 3u);
    EXPECT_EQ(rows.At(0).author, "A");
    EXPECT_EQ(rows.At(0).fileName, "/x/1.ra");
    EXPECT_EQ(rows.At(0).fileSize, 1234);
    EXPECT_EQ(rows.At(1).id, second);
    EXPECT_EQ(rows.At(1).seconds, 30);
    EXPECT_EQ(rows.At(2).author, "No data");
    EXPECT_EQ(rows.At(2).seconds, 0) << "a number that is not one reads as 0";
    // The bad record adds 0, so the sum is 60 + 30 + 0.
    EXPECT_EQ(rows.TotalSeconds(), 90);
    EXPECT_EQ(rows.IndexOfId(second), 1);
    EXPECT_EQ(rows.IndexOfId("99"), -1);
    // This changes the row in memory by its position. The stream mode is not among the names and
    // must survive.
    rows.SetNames(1, "N", "M", "C");
    EXPECT_EQ(rows.At(1).title, "M");
    EXPECT_EQ(rows.At(1).streamMode, "Stereo");
}

TEST(CatalogRows, ReadsAPlaylistsTitlesInItsOrderAsEachRecordReadsAlone)
{
    testsupport::TempDir dir;
    TRAInfoManager store;
    store.SetIniFileName((dir.path() / "JukecrateRAData.ini").string());
    const std::string a = store.AddTitle("A", "T1", "1:00", "Mono", "(c)", "1.ra", 1234, 60);
    const std::string b = store.AddTitle("B", "T2", "0:30", "Stereo", "", "2.ra", 99, 30);
    // The list starts with the later title, holds an id the store lacks and repeats b, so the
    // result can match only if it follows the list and not the file.
    const std::vector<std::string> ids = {b, "42", a, b};
    const std::vector<CatalogRow> rows = CatalogRows::ReadTitles(store, ids);
    ASSERT_EQ(rows.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        // A new row for each id keeps values of the previous record from hiding a field that was
        // not filled. The id is compared separately, since GetTitleInfo takes it as input.
        CatalogRow alone;
        store.GetTitleInfo(ids[i], alone.author, alone.title, alone.length, alone.streamMode, alone.copyright,
                           alone.fileName, alone.fileSize, alone.seconds);
        EXPECT_EQ(rows[i].id, ids[i]);
        EXPECT_EQ(std::tie(rows[i].author, rows[i].title, rows[i].length, rows[i].streamMode, rows[i].copyright,
                           rows[i].fileName, rows[i].fileSize, rows[i].seconds),
                  std::tie(alone.author, alone.title, alone.length, alone.streamMode, alone.copyright,
                           alone.fileName, alone.fileSize, alone.seconds));
    }
    EXPECT_EQ(rows[1].author, "No data") << "a title the store lacks";
    EXPECT_EQ(rows[3].seconds, 30) << "a title listed twice";
    EXPECT_TRUE(CatalogRows::ReadTitles(TRAInfoManager(), {}).empty());
}
