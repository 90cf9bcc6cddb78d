// The player page's catalogue list, driven through the window as a user
// drives it: titles in a real catalogue file, header clicks, the pop-up's
// "&Edit" with the title editor, and titles filed while the window runs.

#include "catalog/CDInfoManager.h"
#include "dialogs/TEdTitleFrm.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/ModalScript.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// One title as the tests file it. `length` and `seconds` are stored independently, so a test must
// keep them in step, as in "16:40" and 1000. `size` is in bytes and is also the size of the file
// written to disk.
struct Title {
    std::string author, title, length, mode, copyright;
    int32_t size, seconds;
};

class CatalogueViewTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    // Collects the message boxes in `requests`, so that tests can check their text and type
    // without anyone answering them.
    vcl::ScriptedMessagePresenter presenter;

    fs::path folder() const { return program.path() / "RealAudio files"; }
    fs::path catalogueFile() const { return folder() / "TMXRAFDB.ini"; }
    std::string exeDir() const { return program.path().string() + "/"; }

    // Files the titles with real files of their sizes; their ids.
    std::vector<std::string> file(const std::vector<Title> &titles)
    {
        // Call this before the window is built, because the window loads the catalogue when it
        // starts. The store here is a separate one that works on the same file.
        fs::create_directories(folder());
        TRAInfoManager store;
        store.SetIniFileName(catalogueFile().string());
        std::vector<std::string> ids;
        for (const Title &t : titles) {
            // The number of ids so far names the file: t0.ra, t1.ra and so on. The expected paths
            // in the list tests rely on this.
            const fs::path ra = folder() / ("t" + std::to_string(ids.size()) + ".ra");
            writeFile(ra, std::string(size_t(t.size), 'x'));
            ids.push_back(store.AddTitle(t.author, t.title, t.length, t.mode, t.copyright, ra.string(), t.size,
                                         t.seconds));
        }
        return ids;
    }

    static QStringList column(const QTreeWidget *list, int c)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(c);
        return out;
    }
    // Reads the ids from the window's own row records, not from the tree widget. Comparing this
    // with column 7 of the widget shows whether the two have drifted apart.
    static QStringList shownIds(const TPlatewiseFrm7 &form)
    {
        QStringList out;
        for (const CatalogRow &row : form.ShownRows.Rows())
            out << QString::fromStdString(row.id);
        return out;
    }
    static void show(TPlatewiseFrm7 &form)
    {
        form.show();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.isVisible(); }));
    }
};

} // namespace

TEST_F(CatalogueViewTest, ListShowsEveryTitleWithItsTextsAsPlainText)
{
    // The sizes pin down the KB column: bytes are divided by 1000 and cut off, so 999 gives "0"
    // and 1,000,000 gives "1000" with the locale's separator. The markup and the ampersand must
    // come through unchanged.
    const auto ids = file({{"<b>Bold</b>", "Ti&tle", "0:05", "64 Kbps Stereo", "(c) 1999", 999, 5},
                           {"Artist", "Long", "16:40", "Mono", "none", 1'000'000, 1000}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    QTreeWidget *list = form.RADBLV;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->objectName(), "RADBLV");
    EXPECT_TRUE(form.TabSheet2->isAncestorOf(list));
    ASSERT_EQ(list->columnCount(), 9);
    const QStringList headers = {"Author", "Title", "Length", "Stream mode", "Size (KB)", "Copyright"};
    for (int c = 0; c < 9; ++c) {
        // Columns 6 to 8 hold the file path, the id and the seconds. They are hidden, but still
        // filled and checked below.
        EXPECT_EQ(list->isColumnHidden(c), c >= 6) << c;
        if (c < 6) {
            EXPECT_EQ(list->headerItem()->text(c), headers[c]);
        }
    }
    EXPECT_EQ(list->columnWidth(0), 100);
    EXPECT_EQ(list->columnWidth(1), 125);
    EXPECT_EQ(list->columnWidth(4), 58);

    // Sorted by author at start, texts exactly as stored.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QString separator = QLocale().groupSeparator();
    const QStringList artistRow = {"Artist", "Long", "16:40", "Mono", "1" + separator + "000", "none",
                                   QString::fromStdString((folder() / "t1.ra").string()),
                                   QString::fromStdString(ids[1]), "1000"};
    const QStringList boldRow = {"<b>Bold</b>", "Ti&tle", "0:05", "64 Kbps Stereo", "0", "(c) 1999",
                                 QString::fromStdString((folder() / "t0.ra").string()),
                                 QString::fromStdString(ids[0]), "5"};
    // "<" sorts before letters, so the bold row comes first, although "Artist" would precede
    // "Bold" without the tag.
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->topLevelItem(0)->text(c), boldRow[c]) << c;
        EXPECT_EQ(list->topLevelItem(1)->text(c), artistRow[c]) << c;
    }
    EXPECT_EQ(shownIds(form), (QStringList{QString::fromStdString(ids[0]), QString::fromStdString(ids[1])}));

    // 5 + 1000 seconds = 1005, shown as 16:45 in the node text.
    EXPECT_EQ(form.DatabaseSeconds, 1005);
    EXPECT_EQ(form.DatabaseNodeText, "Database (2 -- 16:45)");
    EXPECT_EQ(form.windowTitle(), "Tunemill  -  Database");
    // "-1" is the list id of the whole catalogue; other tests set "1" to stand for a playlist.
    EXPECT_EQ(form.ShownListId, "-1");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(form.GetSelectedTitleIds(), QStringList{QString::fromStdString(ids[0])}) << "the first row is selected";
}

TEST_F(CatalogueViewTest, ADoubleClickOnARowOpensTheListsMenuAtThePointer)
{
    const auto ids = file({{"Alpha", "One", "1:00", "Mono", "(c) 1", 1'000, 60},
                           {"Beta", "Two", "2:00", "Mono", "(c) 2", 2'000, 120}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    QTreeWidget *list = form.RADBLV;
    // The rectangle is in viewport coordinates. It is mapped to the screen for the pointer and to
    // the window for the click, so that both mean the same spot.
    const QPoint at = list->visualItemRect(list->topLevelItem(1)).center();
    // The menu is expected at QCursor::pos(), so the real pointer has to be on the row before the
    // double click is sent.
    QCursor::setPos(list->viewport()->mapToGlobal(at));
    // Through the window, as the pointer's two presses arrive.
    QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(&form, at));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.MainPopUp->isVisible(); }));
    EXPECT_EQ(form.MainPopUp->pos(), QCursor::pos());
    // The menu the right click opens, set up for the row the clicks chose.
    EXPECT_EQ(form.GetSelectedTitleIds(), QStringList{QString::fromStdString(ids[1])});
    EXPECT_TRUE(form.Editinfo1->isEnabled());
    form.MainPopUp->close();
}

TEST_F(CatalogueViewTest, EmptyCatalogueShowsNoRowsAndAZeroTotal)
{
    // Nothing was filed, so neither the folder nor the catalogue file has been made by the test.
    // The window must start without them.
    TPlatewiseFrm7 form(exeDir());
    show(form);
    EXPECT_EQ(form.RADBLV->topLevelItemCount(), 0);
    EXPECT_EQ(form.DatabaseNodeText, "Database (0 -- 0:00)");
    EXPECT_TRUE(form.GetSelectedTitleIds().isEmpty());
}

TEST_F(CatalogueViewTest, HeaderClickSortsByEachColumnAndSelectionStaysWithItsTitle)
{
    // Each column orders these four differently.
    const auto ids = file({{"Cee", "beta", "10:00", " Stereo", "(c) b", 5'000, 600},
                           {"abe", "Delta", "0:09", "Mono", "(c) a", 1'000, 9},
                           {"ABE", "alpha", "9:59", "Voice ", "(c) c", 3'000, 599},
                           {"Bob", "Gamma", "1:00", "Music", "(c) d", 2'000, 60}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    QTreeWidget *list = form.RADBLV;
    // Turns an index into the filed titles into an id, so each expected order below can be read
    // against the list above.
    const auto id = [&](int i) { return QString::fromStdString(ids[size_t(i)]); };
    struct Case {
        int column;
        QStringList order;
        const char *why;
    } cases[] = {
        {1, {id(2), id(0), id(1), id(3)}, "title without case"},
        {0, {id(2), id(1), id(3), id(0)}, "abe and ABE are equal authors, alpha before Delta"},
        {2, {id(1), id(3), id(2), id(0)}, "9:59 before 10:00 by seconds"},
        {3, {id(1), id(3), id(0), id(2)}, "stream mode trimmed"},
        {4, {id(1), id(3), id(2), id(0)}, "size"},
        {5, {id(1), id(0), id(2), id(3)}, "copyright"},
        {5, {id(1), id(0), id(2), id(3)}, "a second click sorts the same way"},
    };
    // Selects just the last row, whichever title that is. Its id is noted once and compared after
    // every sort, so a selection that stayed with the row number would fail.
    list->clearSelection();
    list->topLevelItem(list->topLevelItemCount() - 1)->setSelected(true);
    const QStringList selected = form.GetSelectedTitleIds();
    for (const Case &c : cases) {
        // Emits the header's signal directly, which runs the window's sorting without depending on
        // where the header sections lie on screen.
        emit list->header()->sectionClicked(c.column);
        EXPECT_EQ(form.SortColumn, c.column);
        // By text, "10:00" would come before "9:59"; by seconds, the order is 9, 60, 599, 600.
        // Likewise " Stereo" would come first if its leading blank counted.
        EXPECT_EQ(shownIds(form), c.order) << c.why;
        EXPECT_EQ(column(list, 7), c.order) << c.why << ": the list draws the rows in their order";
        EXPECT_EQ(form.GetSelectedTitleIds(), selected) << c.why;
    }
    // Row texts moved with their ids.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_EQ(list->topLevelItem(i)->text(0).toStdString(), form.ShownRows.At(size_t(i)).author);

    // A playlist's rows keep their order.
    form.ShownListId = QStringLiteral("1");
    // With a playlist shown the click is ignored altogether: the sort column stays 5 and the rows
    // keep the order of the last case.
    emit list->header()->sectionClicked(0);
    EXPECT_EQ(form.SortColumn, 5);
    EXPECT_EQ(shownIds(form), cases[6].order);
}

namespace {

using EditorScript = testsupport::ModalScript<TEdTitleFrm>;

} // namespace

TEST_F(CatalogueViewTest, EditingATitleChangesTheCatalogueFileAndTheRowButNotTheOrder)
{
    const auto ids = file({{"Alpha", "One", "1:00", "Mono", "(c) 1", 1'000, 60},
                           {"Beta", "Two", "2:00", "Mono", "(c) 2", 2'000, 120}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    // The checks at the end count boxes from zero, so those shown at the start must not be among
    // them.
    presenter.requests.clear(); // the start's own boxes
    QTreeWidget *list = form.RADBLV;
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);

    // Typed with blanks around, Enter from field to field, a fourth Enter presses OK.
    QStringList shown;
    // The script has to exist before the menu action is triggered: the editor is modal, and
    // trigger() returns only after it has closed. The script then runs while the editor is open.
    EditorScript script1([&](TEdTitleFrm &editor) {
        shown = {editor.edArtist->text(), editor.edTitle->text(), editor.edCopyright->text()};
        // The editor is shown before the window system activates it; a user
        // types into it once it is active, and only then does its focus apply.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&editor));
        EXPECT_EQ(QApplication::focusWidget(), editor.edArtist);
        editor.edArtist->setText(QStringLiteral("  Zeta\t"));
        QTest::keyClick(editor.edArtist, Qt::Key_Return);
        editor.edTitle->setText(QStringLiteral(" <i>New</i> "));
        QTest::keyClick(editor.edTitle, Qt::Key_Return);
        editor.edCopyright->setText(QStringLiteral("(c) 2027"));
        // Key_Enter is the keypad's key and must move the focus just as Return does, here from the
        // last field to the OK button.
        QTest::keyClick(editor.edCopyright, Qt::Key_Enter);
        EXPECT_EQ(QApplication::focusWidget(), editor.Button1);
        QTest::keyClick(editor.Button1, Qt::Key_Return);
    });
    form.Editinfo1->trigger();
    EXPECT_EQ(shown, (QStringList{"Alpha", "One", "(c) 1"}));

    // Reads the catalogue through a fresh store, so the checks see what reached the file and not
    // what the window holds in memory.
    TRAInfoManager store;
    store.SetIniFileName(catalogueFile().string());
    std::string author, title, length, mode, copyright, fileName;
    int32_t size = 0, seconds = 0;
    store.GetTitleInfo(ids[0], author, title, length, mode, copyright, fileName, size, seconds);
    EXPECT_EQ(author, "Zeta");
    EXPECT_EQ(title, "<i>New</i>");
    EXPECT_EQ(copyright, "(c) 2027");
    EXPECT_EQ(length, "1:00");
    // Checks the raw bytes too: the section for the first id, the order of the keys and the CRLF
    // line ends.
    EXPECT_NE(readFile(catalogueFile()).find("[1]\r\nAuthor=Zeta\r\nTitle=<i>New</i>\r\nLength=1:00"), std::string::npos);

    EXPECT_EQ(list->topLevelItem(0)->text(0), "Zeta");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "<i>New</i>");
    EXPECT_EQ(list->topLevelItem(0)->text(5), "(c) 2027");
    EXPECT_EQ(form.ShownRows.At(0).author, "Zeta");
    // By author, Zeta would belong after Beta. The edited title keeps row 0 until something sorts
    // the list.
    EXPECT_EQ(shownIds(form).first().toStdString(), ids[0]) << "the rows are not sorted again";

    // Cancel (Esc) changes nothing, in the file or the list.
    const std::string before = readFile(catalogueFile());
    // Taken after the first edit and compared after the third script. An equal time shows that
    // neither Esc nor an unchanged OK wrote the file, even with identical contents.
    const auto stamp = fs::last_write_time(catalogueFile());
    EditorScript script2([](TEdTitleFrm &editor) {
        editor.edArtist->setText(QStringLiteral("Dropped"));
        QTest::keyClick(editor.edArtist, Qt::Key_Escape);
    });
    form.Editinfo1->trigger();
    EXPECT_EQ(readFile(catalogueFile()), before);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Zeta");

    // OK without a change leaves the file untouched.
    EditorScript script3([](TEdTitleFrm &editor) { editor.Button1->click(); });
    form.Editinfo1->trigger();
    EXPECT_EQ(fs::last_write_time(catalogueFile()), stamp);
    // Up to here no edit may have raised a box, so the single request counted below must come from
    // the edit without a selection.
    EXPECT_TRUE(presenter.requests.empty());

    // Without a selection: the error, and no editor.
    list->clearSelection();
    form.Editinfo1->trigger();
    ASSERT_EQ(presenter.requests.size(), 1u);
    EXPECT_EQ(presenter.requests[0].text, "No title selected to edit!");
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);
}

TEST_F(CatalogueViewTest, TheCaptionFollowsAnEditOfTheTitleItNames)
{
    file({{"Alpha", "One", "1:00", "Mono", "(c) 1", 1'000, 60}, {"Beta", "Two", "2:00", "Mono", "(c) 2", 2'000, 120}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    QTreeWidget *list = form.RADBLV;
    // The mouse over a row names its title in the caption.
    QWidget *viewport = list->viewport();
    const QPointF at = list->visualItemRect(list->topLevelItem(0)).center();
    // A move with no button pressed, sent straight to the viewport, so the hover is the same
    // wherever the real pointer is.
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // The caption is the author, two blanks and the title.
    ASSERT_EQ(form.windowTitle(), "Alpha  One");

    // Runs one whole edit through the menu action. The script is a local that outlives the
    // trigger() call, and exactly one row is selected, so the edit is sure to reach that title.
    auto edit = [&](int row, const QString &author, const QString &title) {
        list->clearSelection();
        list->topLevelItem(row)->setSelected(true);
        EditorScript script([&](TEdTitleFrm &editor) {
            editor.edArtist->setText(author);
            editor.edTitle->setText(title);
            editor.Button1->click();
        });
        form.Editinfo1->trigger();
    };
    edit(0, QStringLiteral("Alpha"), QStringLiteral("Uno"));
    EXPECT_EQ(form.windowTitle(), "Alpha  Uno") << "the title's new name";
    edit(0, QStringLiteral("Zeta"), QStringLiteral("Uno"));
    EXPECT_EQ(form.windowTitle(), "Zeta  Uno") << "the title's new author";
    // The rows were not sorted again after the rename to Zeta, so row 1 is still Beta, a title the
    // caption does not name.
    edit(1, QStringLiteral("Gamma"), QStringLiteral("Three"));
    EXPECT_EQ(form.windowTitle(), "Zeta  Uno") << "another title's edit leaves the caption";
}

TEST_F(CatalogueViewTest, AnEncodedTitleJoinsTheCatalogueAtItsSortedPlaceSelected)
{
    const auto ids = file({{"Alpha", "One", "1:00", "Mono", "(c)", 1'000, 60},
                           {"Gamma", "Three", "3:00", "Mono", "(c)", 3'000, 180}});
    TPlatewiseFrm7 form(exeDir());
    show(form);
    QTreeWidget *list = form.RADBLV;
    // An existing selection, which the new title must replace and not merely join.
    list->topLevelItem(1)->setSelected(true);

    const fs::path ra = folder() / "new.ra";
    // The file must exist before the title is added. AddEncodedTitle is given no size, and the
    // 2500 bytes written here show up as "2" in the size column.
    writeFile(ra, std::string(2'500, 'x'));
    form.AddEncodedTitle("Beta", "Two", "2:00", "Stereo", "(c) new", ra.string(), 120);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Beta");
    EXPECT_EQ(list->topLevelItem(1)->text(4), "2");
    EXPECT_EQ(form.GetSelectedTitleIds(), QStringList{"3"}) << "only the new title is selected";
    // 60 + 180 + 120 seconds = 360, shown as 6:00.
    EXPECT_EQ(form.DatabaseNodeText, "Database (3 -- 6:00)");
    TStringList stored;
    form.RAInfoManager->ListTitleIds(stored);
    // The store lists ids in the order of filing, so the new "3" is last here although its row is
    // in the middle of the list.
    EXPECT_EQ(stored, (TStringList{ids[0], ids[1], "3"}));

    // No file: nothing is filed, nothing shown.
    form.AddEncodedTitle("Lost", "Gone", "1:00", "Mono", "", (folder() / "missing.ra").string(), 60);
    EXPECT_EQ(list->topLevelItemCount(), 3);
    form.RAInfoManager->ListTitleIds(stored);
    EXPECT_EQ(stored.size(), 3u);

    // While a playlist is shown the list stays; the node counts the file.
    form.ShownListId = QStringLiteral("1");
    const fs::path other = folder() / "other.ra";
    writeFile(other, "x");
    // The title is filed although the list does not show it: the node goes to 4 titles and 360 +
    // 30 = 390 seconds, 6:30.
    form.AddEncodedTitle("Delta", "Four", "0:30", "Mono", "", other.string(), 30);
    EXPECT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(form.DatabaseNodeText, "Database (4 -- 6:30)");
}

namespace {

// Stands in for the player: the catalogue plays, at row `playingRow`.
class PlayingForm : public TPlatewiseFrm7 {
public:
    using TPlatewiseFrm7::TPlatewiseFrm7;
    // -1 means that no row is playing. The override has no effect while the base class is being
    // constructed, since virtual calls made there reach the base's version.
    int playingRow = -1;
    QStringList renamed;
    int PlayingRowIndex() const override { return playingRow; }
    void PlayingTitleRenamed(const QString &id, const QString &author, const QString &title) override
    {
        // Keeps the last call's arguments; an empty list means that the player was never told of a
        // rename.
        renamed = {id, author, title};
    }
};

} // namespace

TEST_F(CatalogueViewTest, WhileTheCatalogueIsPlayingItsListIsLockedOnThePlayingTitle)
{
    // The authors are filed out of order. Sorted they are A, B, C, that is ids[1], ids[0], ids[2],
    // so a row number cannot be mistaken for a filing index.
    const auto ids = file({{"B", "t", "1:00", "Mono", "", 1'000, 60},
                           {"A", "t", "1:00", "Mono", "", 1'000, 60},
                           {"C", "t", "1:00", "Mono", "", 1'000, 60}});
    PlayingForm form(exeDir());
    show(form);
    EXPECT_TRUE(form.RADBLV->isEnabled());

    form.PlayingListId = QStringLiteral("-1");
    form.playingRow = 2;
    form.SortColumn = 0;
    // Setting the fields changes nothing by itself. ShowDatabase sorts the rows, locks the list
    // when the playing list is the one shown, and selects the playing row.
    form.ShowDatabase();
    EXPECT_FALSE(form.RADBLV->isEnabled()) << "the playing list cannot be edited";
    EXPECT_EQ(form.GetSelectedTitleIds(), QStringList{QString::fromStdString(ids[2])}) << "row 2 of the sorted rows";

    // The editor still works on the selected title and tells the player.
    EditorScript script([](TEdTitleFrm &editor) {
        editor.edTitle->setText(QStringLiteral(" Renamed "));
        editor.Button1->click();
    });
    form.Editinfo1Click();
    // The player gets the trimmed title, along with the author that was not changed.
    EXPECT_EQ(form.renamed, (QStringList{QString::fromStdString(ids[2]), "C", "Renamed"}));

    // Another list is playing now, so showing the catalogue unlocks it. `playingRow` is still 2
    // but no longer counts: the selection goes to the first row, author A, which is ids[1].
    form.PlayingListId = QStringLiteral("-2");
    form.ShowDatabase();
    EXPECT_TRUE(form.RADBLV->isEnabled());
    EXPECT_EQ(form.GetSelectedTitleIds(), QStringList{QString::fromStdString(ids[1])});
}
