// The player page's playlist tree and list, driven through the window:
// mouse presses on tree nodes, the menus' items, the name dialog typed into,
// the Del key, with real catalogue and playlist files and, for play, titles
// made by the real encoder and played on the virtual sound card.

#include "catalog/CDInfoManager.h"
#include "encoder/library/QuillonEnc.h"
#include "mainwindow/PWXMainCode.h"
#include "platform/engines/playback/PlaybackEngine.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/encoder/AudioFixtures.h"
#include "tests/encoder/EncodedTitle.h"
#include "tests/mainwindow/PlayerPageFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStatusBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// The item data role under which the window keeps a node's image index. The tests read 5 on a
// playing playlist, 1 on the same one after Stop and 0 on the catalogue's node.
constexpr int kImageRole = Qt::UserRole + 1;
// The answer that declines a confirmation. It is given to presenter.answer() before the box opens
// and holds for one box.
constexpr int kNo = 7;

// Answers the playlist name dialog once it is shown: notes its caption and
// name, types `text` and presses OK (or Cancel); Cancel as well when the
// dialog refused the name.
class NameDialogScript {
public:
    // Create it before the command is triggered: the dialog is modal, so the trigger returns once
    // the dialog has closed. The callback writes through `this`, so the object has to live until
    // then.
    NameDialogScript(QString text, bool ok = true)
        : m_script(
              [this, text, ok](QDialog &dialog) {
                  caption = dialog.windowTitle();
                  auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("NameBox"));
                  shownName = edit->text();
                  edit->setText(text);
                  dialog.findChild<QPushButton *>(ok ? QStringLiteral("OKBtn") : QStringLiteral("CancelBtn"))->click();
                  // A refused name leaves the dialog open, and without this Cancel the command
                  // that opened it would never return to the test.
                  if (dialog.isVisible())
                      dialog.findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click();
              },
              QStringLiteral("PlayListFrm"))
    {
    }
    // Declared before m_script, so both exist before the script that writes to them and outlive
    // it.
    QString caption, shownName;

private:
    ModalScript<QDialog> m_script;
};

// Drives the page on real files. file() comes first, because playlist() turns title indexes into
// the ids that file() collected; start() then opens the window on what is on disk. The reading
// helpers look at the widgets, except entries(), which goes to the playlist file.
class PlaylistViewTest : public PlayerPageFixture {
protected:
    void SetUp() override { setenv("TUNEMILL_AUDIO", "virtual:4", 1); }

    // Files titles of the given seconds; `encode` makes real playable
    // files, else plain files of some bytes.
    void file(const std::vector<int> &seconds, bool encode = false)
    {
        fs::create_directories(folder());
        if (encode) {
            fs::create_directories(env.systemFolder());
            // copy_file() throws when the target already exists, so a second call of file() needs
            // the check.
            for (const char *name : kRaCodecFiles)
                if (!fs::exists(env.systemFolder() / name))
                    fs::copy_file(stagedProgramFolder() / "Jukecrate" / name, env.systemFolder() / name);
        }
        TRAInfoManager store;
        store.SetIniFileName((folder() / "TMXRAFDB.ini").string());
        for (int s : seconds) {
            // Taken from `ids`, so the numbering carries on over several calls: after two titles
            // the next is t2.ra by author C.
            const size_t n = ids.size();
            const fs::path ra = folder() / ("t" + std::to_string(n) + ".ra");
            // The audio lasts 0.3 seconds whatever `seconds` holds. That value goes to the
            // catalogue alone, so the times shown in the tree come from the record and not from
            // the file.
            if (encode)
                encodeTitle(ra, 0.3);
            else
                writeFile(ra, std::string(100, 'x'));
            // Authors A, B, C... keep the catalogue's sorted order the filing order.
            ids.push_back(store.AddTitle(std::string(1, char('A' + n)), "T" + std::to_string(n), "0:01",
                                         "Mono", "(C)", ra.string(), int32_t(fs::file_size(ra)), s));
        }
    }
    // Reads the playlist file through a manager of its own, so a test sees what the window has
    // written and not what it holds in memory.
    TStringList entries(const std::string &id) const
    {
        TRAListManager lists;
        lists.SetIniFileName(listFile().string());
        TStringList out;
        lists.GetPlayListTitles(id, out);
        return out;
    }

    // The old window is destroyed before the new one is built, so what the new one shows comes
    // from the files. Tree and list items fetched earlier are gone after this call, and start()
    // drops the boxes noted so far.
    void restart()
    {
        form->close();
        form.reset();
        start();
    }

    // Matches the whole text, count and time included, so a test has to give the node's present
    // wording: "Pop (0 -- 0:00)", not "Pop". Gives null when nothing matches, which press()
    // reports as a failure.
    QTreeWidgetItem *node(const QString &text) const
    {
        const auto found = form->TreeView2->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    QStringList childTexts() const
    {
        QStringList out;
        for (int i = 0; i < form->PlaylistsNode->childCount(); ++i)
            out << form->PlaylistsNode->child(i)->text(0);
        return out;
    }
    QStringList lvplNames() const
    {
        QStringList out;
        for (int i = 0; i < form->LVPL->topLevelItemCount(); ++i)
            out << form->LVPL->topLevelItem(i)->text(0);
        return out;
    }
    // Sends real press and release events, so the tree's own mouse handling makes the choice.
    void press(QTreeWidgetItem *item)
    {
        ASSERT_TRUE(item);
        QTreeWidget *tree = form->TreeView2;
        // The item's rectangle is relative to the viewport, so the item has to be scrolled into
        // view for the press to land on it.
        tree->scrollToItem(item);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // Takes the ids from the rows the window holds, in display order. A title listed twice gives
    // its id twice, which its text alone could not tell apart from another title of the same name.
    TStringList shownIds() const
    {
        TStringList out;
        for (const CatalogRow &row : form->ShownRows.Rows())
            out.push_back(row.id);
        return out;
    }
    void selectRows(const std::vector<int> &rows)
    {
        form->RADBLV->clearSelection();
        for (int r : rows)
            form->RADBLV->topLevelItem(r)->setSelected(true);
    }
    // A drag of the selected catalogue rows over a point of a control's
    // viewport, dropped there when asked; whether the drag was accepted.
    bool drag(QWidget *viewport, QPoint at, bool dropIt)
    {
        QTreeWidget *list = form->RADBLV;
        // The data comes from the list's own model, as in a real drag. The events below merely
        // point to it, so it has to live until the last one is handled.
        std::unique_ptr<QMimeData> mime(list->model()->mimeData(list->selectionModel()->selectedRows()));
        const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
        QDragEnterEvent enter(at, actions, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, actions, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        // The verdict is read from the move event, which carries the point in question; what
        // became of the enter event is not looked at.
        const bool accepted = move.isAccepted();
        if (dropIt && accepted) {
            QDropEvent drop(QPointF(at), actions, mime.get(), Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &drop);
        } else {
            // A refused or undropped drag ends with a leave, so the window can put away what it
            // shows during a drag.
            QDragLeaveEvent leave;
            QApplication::sendEvent(viewport, &leave);
        }
        return accepted;
    }
    // `dy` counts from the row's top, which lets a test choose between the upper part, 3, and the
    // lower part, 8. On the last row that decides whether the drop goes before it or after it.
    QPoint rowPoint(int row, int dy) const
    {
        const QRect rect = form->RADBLV->visualItemRect(form->RADBLV->topLevelItem(row));
        return QPoint(rect.left() + 20, rect.top() + dy);
    }
    QPoint nodePoint(QTreeWidgetItem *item) const { return form->TreeView2->visualItemRect(item).center(); }
    QString status() const { return form->StatusBar1->currentMessage(); }

    std::vector<QString> messages() const
    {
        return presenter.texts();
    }
};

} // namespace

TEST_F(PlaylistViewTest, CreateRenameAndDeleteFromTreeAndListSurviveARestart)
{
    file({60, 30});
    start();
    EXPECT_EQ(form->PlaylistsNode->text(0), "Playlists");
    EXPECT_EQ(form->TreeView2->topLevelItem(0), form->DatabaseNode);
    // The two titles last 60 and 30 seconds: 90 in all, shown as 1:30.
    EXPECT_EQ(form->DatabaseNode->text(0), "Database (2 -- 1:30)");

    {
        // Blanks of every kind go from the ends.
        NameDialogScript script(QString::fromUtf8("\u00a0 Rock\u2003 "));
        form->Addplaylist1->trigger();
        EXPECT_EQ(script.caption, "Please enter new playlist name");
        EXPECT_EQ(script.shownName, "");
    }
    // The count stands in square brackets after an add or a start and in round ones after a
    // deletion. A start without playlists shows the bare word.
    EXPECT_EQ(form->PlaylistsNode->text(0), "PlayLists [1]");
    EXPECT_EQ(childTexts(), QStringList{"Rock (0 -- 0:00)"});
    EXPECT_EQ(form->TreeView2->currentItem(), node("Rock (0 -- 0:00)")) << "the new node is selected";
    {
        NameDialogScript script{QStringLiteral("Blues")};
        form->LVPLAdd->trigger();
    }
    EXPECT_EQ(childTexts(), (QStringList{"Blues (0 -- 0:00)", "Rock (0 -- 0:00)"})) << "sorted by text";
    EXPECT_EQ(lvplNames(), (QStringList{"Blues", "Rock"}));
    // An add from the list moves the choice to the Playlists node, whereas the add from the tree
    // above moved it to the new playlist.
    EXPECT_EQ(form->TreeView2->currentItem(), form->PlaylistsNode);

    // Rename from the tree: the dialog shows the current name.
    press(node("Rock (0 -- 0:00)"));
    {
        NameDialogScript script(QStringLiteral("Pop"));
        form->Renameplaylist1->trigger();
        EXPECT_EQ(script.caption, "Please rename the playlist");
        EXPECT_EQ(script.shownName, "Rock");
    }
    EXPECT_EQ(childTexts(), (QStringList{"Blues (0 -- 0:00)", "Pop (0 -- 0:00)"}));
    EXPECT_EQ(lvplNames(), (QStringList{"Blues", "Pop"}));
    {
        // Cancel renames nothing.
        NameDialogScript script(QStringLiteral("Never"), false);
        form->Renameplaylist1->trigger();
    }
    EXPECT_EQ(lvplNames(), (QStringList{"Blues", "Pop"}));

    // Delete the first one from the list; No first keeps it.
    press(form->PlaylistsNode);
    form->LVPL->clearSelection();
    form->LVPL->topLevelItem(0)->setSelected(true);
    // Covers the next box alone. The Del key that follows asks the same question, gets no scripted
    // answer and deletes, hence the two equal texts below.
    presenter.answer(kNo);
    form->LVPLDelete->trigger();
    EXPECT_EQ(lvplNames().size(), 2);
    QTest::keyClick(form->LVPL, Qt::Key_Delete);
    EXPECT_EQ(messages(), (std::vector<QString>{"Delete playlist \"Blues\" with 0 titles?",
                                                "Delete playlist \"Blues\" with 0 titles?"}));
    EXPECT_EQ(lvplNames(), QStringList{"Pop"});
    EXPECT_EQ(form->PlaylistsNode->text(0), "PlayLists (1)");
    // The row that moved up into the deleted one's place becomes the selected one.
    EXPECT_TRUE(form->LVPL->topLevelItem(0)->isSelected());

    restart();
    EXPECT_EQ(childTexts(), QStringList{"Pop (0 -- 0:00)"});
    EXPECT_EQ(form->PlaylistsNode->text(0), "PlayLists [1]");
    EXPECT_EQ(lvplNames(), QStringList{"Pop"});
    EXPECT_EQ(form->TreeView2->currentItem(), form->DatabaseNode);

    // The tree's Del key deletes the selected playlist and shows what is
    // selected next.
    press(node("Pop (0 -- 0:00)"));
    QTest::keyClick(form->TreeView2, Qt::Key_Delete);
    EXPECT_TRUE(childTexts().isEmpty());
    EXPECT_EQ(form->PlaylistsNode->text(0), "PlayLists (0)");
    restart();
    EXPECT_TRUE(childTexts().isEmpty());
    EXPECT_EQ(form->PlaylistsNode->text(0), "Playlists");
}

TEST_F(PlaylistViewTest, ABlankNameIsRefusedInTheNameBoxWhereverItIsAskedFor)
{
    file({10});
    playlist("Rock", {0});
    start();
    press(node("Rock (1 -- 0:10)"));
    // Pointers to members, so one loop can run the three commands on whatever window is open.
    const std::pair<const char *, QAction *TPlatewiseFrm7::*> commands[] = {
        {"tree's add", &TPlatewiseFrm7::Addplaylist1},
        {"list's add", &TPlatewiseFrm7::LVPLAdd},
        {"tree's rename", &TPlatewiseFrm7::Renameplaylist1},
    };
    for (const auto &[what, command] : commands) {
        // The empty text, then spaces, tabs, and the no-break, em and ideographic spaces: a check
        // for ASCII blanks alone would let the last two through.
        for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t \t"),
                                     QString::fromUtf8("\u00a0\u2003"), QString::fromUtf8(" \u3000\u00a0\t")}) {
            SCOPED_TRACE(std::string(what) + " with \"" + blank.toStdString() + "\"");
            // Each flag starts as the opposite of what is expected, so a script that never ran
            // fails the checks instead of passing them.
            bool okEnabled = true, openAfterOk = false, openAfterEnter = false;
            ModalScript<QDialog> script(
                [&](QDialog &dialog) {
                    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("NameBox"));
                    edit->setText(blank);
                    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("OKBtn"));
                    // Read before the click, since the test wants both: OK is off, and pressing it
                    // all the same leaves the dialog open.
                    okEnabled = ok->isEnabled();
                    ok->click();
                    openAfterOk = dialog.isVisible();
                    // Return is the other way to confirm a dialog, so it has to be refused like
                    // the button.
                    QTest::keyClick(edit, Qt::Key_Return);
                    openAfterEnter = dialog.isVisible();
                    // Ends the modal dialog, which is still open here, so that the trigger below
                    // can return.
                    dialog.findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click();
                },
                QStringLiteral("PlayListFrm"));
            (form.get()->*command)->trigger();
            EXPECT_TRUE(script.shown);
            EXPECT_FALSE(okEnabled);
            EXPECT_TRUE(openAfterOk);
            EXPECT_TRUE(openAfterEnter);
        }
    }
    EXPECT_EQ(childTexts(), QStringList{"Rock (1 -- 0:10)"});
    EXPECT_EQ(lvplNames(), QStringList{"Rock"});
    // The tree and the list could be right while the file is not; a fresh window shows what was
    // stored.
    restart();
    EXPECT_EQ(lvplNames(), QStringList{"Rock"});
}

TEST_F(PlaylistViewTest, ATypedNameCannotAddKeysOrSectionsToThePlaylistFile)
{
    file({10});
    start();
    {
        // Written as it stands, this name would open a section [9] and add two keys after it.
        NameDialogScript script(QStringLiteral("Evil\r\n[9]\r\nCount=5\nPlayListName=x"));
        form->Addplaylist1->trigger();
    }
    // The pieces are looked for at the start of a line, where they would count as a section or a
    // key. Inside the value they do no harm.
    const std::string text = readFile(listFile());
    // The name stays one value on one line.
    EXPECT_EQ(text.find("\n[9]"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nCount=5"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nPlayListName=x"), std::string::npos) << text;
    restart();
    ASSERT_EQ(form->PlaylistsNode->childCount(), 1);
    // Column 1 is the number of titles: a Count=5 taken from the name would show here as 5.
    EXPECT_EQ(form->LVPL->topLevelItem(0)->text(1), "0");
}

TEST_F(PlaylistViewTest, ChoosingNodesShowsTheirListsAndTheCaptionFollows)
{
    file({60, 30, 5});
    // Stored directly and not through the name dialog, so the blanks stay: the tree shows them and
    // the caption leaves them out. The entries last 5 + 60 + 5 = 70 seconds, shown as 1:10.
    const std::string mix = playlist(" Mix ", {2, 0, 2});
    playlist("Empty", {});
    start();
    EXPECT_EQ(childTexts(), (QStringList{" Mix  (3 -- 1:10)", "Empty (0 -- 0:00)"}));
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Database");

    press(node(" Mix  (3 -- 1:10)"));
    EXPECT_EQ(form->ShownListId.toStdString(), mix);
    EXPECT_EQ(shownIds(), idsOf({2, 0, 2})) << "playlist order, one row per entry";
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Mix");
    // Showing a playlist selects its first row.
    EXPECT_EQ(form->GetSelectedRows(), QList<int>{0});
    EXPECT_TRUE(form->RADBLV->isVisible());

    press(form->PlaylistsNode);
    EXPECT_TRUE(form->LVPL->isVisible());
    EXPECT_FALSE(form->RADBLV->isVisible());
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Playlists");
    EXPECT_EQ(form->ShownListId.toStdString(), mix) << "the list keeps what the catalogue list shows";

    // "&View" of the list's row shows it and selects its node.
    form->LVPL->clearSelection();
    // Row 1 is "Empty", since the leading blank sorts " Mix " before it.
    form->LVPL->topLevelItem(1)->setSelected(true);
    form->LVPLView->trigger();
    EXPECT_FALSE(form->LVPL->isVisible());
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Empty");
    EXPECT_EQ(form->RADBLV->topLevelItemCount(), 0);
    EXPECT_EQ(form->TreeView2->currentItem(), node("Empty (0 -- 0:00)"));

    press(form->DatabaseNode);
    // "-1" is the id under which the whole catalogue is shown; playlists have ids of their own.
    EXPECT_EQ(form->ShownListId, "-1");
    EXPECT_EQ(form->RADBLV->topLevelItemCount(), 3);
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Database");

    // With the catalogue already shown, choosing its node keeps the caption.
    press(form->PlaylistsNode);
    ASSERT_EQ(form->windowTitle(), "Tunemill  -  Playlists");
    press(form->DatabaseNode);
    EXPECT_TRUE(form->RADBLV->isVisible());
    EXPECT_FALSE(form->LVPL->isVisible());
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Playlists");

    // Keys move the choice as well.
    form->TreeView2->setFocus();
    // The catalogue's node has no children, so one step down reaches the Playlists node, and its
    // list has to appear just as after a press.
    QTest::keyClick(form->TreeView2, Qt::Key_Down);
    EXPECT_EQ(form->TreeView2->currentItem(), form->PlaylistsNode);
    EXPECT_TRUE(form->LVPL->isVisible());
}

TEST_F(PlaylistViewTest, RemovingRowsFromAPlaylistRemovesExactlyThosePositions)
{
    file({10, 20, 30});
    // Titles 0 and 1 stand in the list twice, so a removal that went by title instead of by
    // position would take too many. The five entries last 10 + 20 + 10 + 30 + 20 = 90 seconds, or
    // 1:30.
    const std::string id = playlist("P", {0, 1, 0, 2, 1});
    start();
    press(node("P (5 -- 1:30)"));

    // Positions 2 and 4 hold the second copies of titles 0 and 1. Taking them out of 0, 1, 0, 2, 1
    // leaves 0, 1, 2, which last 60 seconds.
    selectRows({2, 4});
    presenter.answer(kNo);
    QTest::keyClick(form->RADBLV, Qt::Key_Delete);
    EXPECT_EQ(entries(id), idsOf({0, 1, 0, 2, 1})) << "No changes nothing";

    // Opening the menu sets its items' texts and states for the list on show, so it has to open
    // before they are read. popup() returns at once, unlike exec(), and the test goes on.
    form->MainPopUp->popup(QPoint(0, 0));
    EXPECT_EQ(form->Deletetitle1->text(), "&Remove from this playlist");
    EXPECT_EQ(form->Movetoplaylist1->text(), "Copy to &another playlist...");
    form->MainPopUp->hide();
    form->Deletetitle1->trigger();
    EXPECT_EQ(messages(), (std::vector<QString>{"Remove 2 title(s) from this playlist?",
                                                "Remove 2 title(s) from this playlist?"}));
    // File, rows, tree node and playlist list are checked in turn, because the removal has to
    // reach all four.
    EXPECT_EQ(entries(id), idsOf({0, 1, 2}));
    EXPECT_EQ(shownIds(), idsOf({0, 1, 2}));
    EXPECT_EQ(childTexts(), QStringList{"P (3 -- 1:00)"});
    EXPECT_EQ(form->LVPL->topLevelItem(0)->text(1), "3");
    EXPECT_TRUE(fs::exists(folder() / "t0.ra")) << "removal keeps the title";

    // Nothing selected: the menu's items are off, and Del asks about 0 and
    // does nothing.
    form->RADBLV->clearSelection();
    form->MainPopUp->popup(QPoint(0, 0));
    EXPECT_FALSE(form->Deletetitle1->isEnabled());
    EXPECT_FALSE(form->Movetoplaylist1->isEnabled());
    EXPECT_FALSE(form->Editinfo1->isEnabled());
    form->MainPopUp->hide();
    QTest::keyClick(form->RADBLV, Qt::Key_Delete);
    EXPECT_EQ(entries(id), idsOf({0, 1, 2}));
}

TEST_F(PlaylistViewTest, DeletingCatalogueTitlesTakesThemOutOfEveryPlaylistWithTheirFiles)
{
    file({10, 20, 30});
    const std::string p = playlist("P", {0, 1, 0});
    const std::string q = playlist("Q", {2, 0});
    start();
    // Rows and title indexes agree here, so selecting rows 0 and 2 below means titles 0 and 2.
    ASSERT_EQ(shownIds(), idsOf({0, 1, 2}));
    selectRows({0, 2});
    form->MainPopUp->popup(QPoint(0, 0));
    EXPECT_EQ(form->Deletetitle1->text(), "&Delete");
    EXPECT_TRUE(form->Deletetitle1->isEnabled());
    form->MainPopUp->hide();
    form->Deletetitle1->trigger();
    EXPECT_EQ(messages(), std::vector<QString>{"Delete 2 title(s) from the database and all playlists?"});
    EXPECT_EQ(shownIds(), idsOf({1}));
    EXPECT_FALSE(fs::exists(folder() / "t0.ra"));
    EXPECT_FALSE(fs::exists(folder() / "t2.ra"));
    EXPECT_TRUE(fs::exists(folder() / "t1.ra"));
    // Title 0 stood in P twice and both entries go, leaving title 1. Q held deleted titles alone
    // and stays as an empty playlist.
    EXPECT_EQ(entries(p), idsOf({1}));
    EXPECT_TRUE(entries(q).empty());
    EXPECT_EQ(form->DatabaseNode->text(0), "Database (1 -- 0:20)");
    EXPECT_EQ(childTexts(), (QStringList{"P (1 -- 0:20)", "Q (0 -- 0:00)"}));
}

TEST_F(PlaylistViewTest, ACaptionNamingATitleFollowsItsDeletionFromTheShownList)
{
    file({10, 20, 30, 40});
    playlist("P", {0, 1, 0});
    start();
    // The mouse over a row names its title in the caption.
    auto nameRow = [&](int row) {
        // The move event is sent straight to the viewport with no button held, so the test does
        // not depend on where the real pointer is.
        QWidget *viewport = form->RADBLV->viewport();
        const QPointF at = form->RADBLV->visualItemRect(form->RADBLV->topLevelItem(row)).center();
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    auto deleteRow = [&](int row) {
        selectRows({row});
        QTest::keyClick(form->RADBLV, Qt::Key_Delete);
    };

    nameRow(3);
    ASSERT_EQ(form->windowTitle(), "D  T3");
    // Deletes T2 while the caption names T3 in the row below.
    deleteRow(2);
    EXPECT_EQ(form->windowTitle(), "D  T3") << "another title went";
    // T3 moved up to row 2 when T2 went, so this deletes the title the caption names.
    deleteRow(2);
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Database");

    press(node("P (3 -- 0:40)"));
    nameRow(0);
    ASSERT_EQ(form->windowTitle(), "A  T0");
    // Removes the first of P's two entries for T0. The list becomes T1, T0, so the caption's title
    // is still in it.
    deleteRow(0);
    EXPECT_EQ(form->windowTitle(), "A  T0") << "the playlist still lists the title";
    nameRow(0);
    ASSERT_EQ(form->windowTitle(), "B  T1");
    // T1 stands in P once, so nothing on show matches the caption any longer and it goes back to
    // the playlist's name.
    deleteRow(0);
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  P");
    EXPECT_EQ(shownIds(), idsOf({0}));
}

// A caption naming a playlist follows its rename, from the tree or from the
// playlist list; a caption naming something else stays.
TEST_F(PlaylistViewTest, ACaptionNamingAPlaylistFollowsItsRename)
{
    file({10, 20});
    const std::string mix = playlist("Mix", {0, 1});
    const std::string other = playlist("Other", {1});
    start();
    // The command decides how the playlist is picked: the tree's rename works on the current node
    // and the list's on the selected row, whose column 3 holds the id.
    auto rename = [&](QAction *item, const std::string &id, const QString &name) {
        if (item == form->Renameplaylist1) {
            form->TreeView2->setCurrentItem(form->FindPlaylistNode(QString::fromStdString(id)));
        } else {
            form->LVPL->clearSelection();
            for (int i = 0; i < form->LVPL->topLevelItemCount(); ++i)
                form->LVPL->topLevelItem(i)->setSelected(form->LVPL->topLevelItem(i)->text(3).toStdString() == id);
        }
        NameDialogScript script(name);
        item->trigger();
    };

    press(node("Mix (2 -- 0:30)"));
    ASSERT_EQ(form->windowTitle(), "Tunemill  -  Mix");
    // The blanks around the typed name are cut off before it reaches the caption.
    rename(form->Renameplaylist1, mix, QStringLiteral(" Jazz "));
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Jazz");
    rename(form->Renameplaylist1, other, QStringLiteral("Blues"));
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Jazz") << "another playlist's rename";

    // The playlist list's caption stays, and so does the caption naming a
    // title, though the renamed playlist is still the one shown.
    press(form->PlaylistsNode);
    rename(form->LVPLRename, mix, QStringLiteral("Swing"));
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Playlists");
    // Goes by way of the catalogue so that choosing Swing changes the list on show. Choosing the
    // list that is already shown can leave the old caption standing, as the test of the nodes
    // shows for the catalogue.
    press(form->DatabaseNode);
    press(node("Swing (2 -- 0:30)"));
    EXPECT_EQ(form->windowTitle(), "Tunemill  -  Swing");
    QWidget *viewport = form->RADBLV->viewport();
    const QPointF at = form->RADBLV->visualItemRect(form->RADBLV->topLevelItem(0)).center();
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_EQ(form->windowTitle(), "A  T0");
    // Mix is still the playlist on show, but the caption names a title, so the rename must not
    // touch it.
    rename(form->LVPLRename, mix, QStringLiteral("Bop"));
    EXPECT_EQ(form->windowTitle(), "A  T0");
}

// Starts a playlist, then tries each way of changing it while it plays: the rename and delete
// commands, a drop on its node, and the deletion of its titles from the catalogue.
TEST_F(PlaylistViewTest, APlayingPlaylistIsMarkedLockedAndRefusesRenameDeleteAndDeletionOfItsTitles)
{
    // Encoded files, as this test really plays them.
    file({1, 1, 1}, true);
    const std::string mix = playlist("Mix", {1, 0});
    start();
    press(form->PlaylistsNode);
    form->LVPL->topLevelItem(0)->setSelected(true);
    form->ordered1->trigger();
    ASSERT_EQ(form->PlayingListId.toStdString(), mix);
    // The playlist is 1, 0, so play starts with title 1 and not with the catalogue's first.
    EXPECT_EQ(form->PlayingTitleId.toStdString(), ids[1]);
    EXPECT_EQ(form->PlayListLabel->text(), "Mix  (1 of 2)");
    QTreeWidgetItem *mixNode = form->FindPlaylistNode(QString::fromStdString(mix));
    EXPECT_EQ(mixNode->data(0, kImageRole).toInt(), 5);
    EXPECT_EQ(form->LVPL->topLevelItem(0)->data(0, kImageRole).toInt(), 5);
    EXPECT_EQ(form->DatabaseNode->data(0, kImageRole).toInt(), 0);

    // Showing it: locked, the playing row selected.
    press(mixNode);
    EXPECT_FALSE(form->RADBLV->isEnabled());
    // Row 0 is where the playing title stands in the playlist; in the catalogue the same title is
    // row 1.
    EXPECT_EQ(form->GetSelectedRows(), QList<int>{0});

    form->RenamePlaylistById(QString::fromStdString(mix));
    form->DeletePlaylistById(QString::fromStdString(mix));
    const QString stop = QStringLiteral("\r\n\r\nPlease stop play first.");
    EXPECT_EQ(messages(), (std::vector<QString>{"Cannot rename a playlist while it is playing." + stop,
                                                "Cannot delete a playlist while it is playing." + stop}));
    // Dropped so that the next check compares the deletion's boxes alone.
    presenter.requests.clear();

    // From the catalogue: each queued title refused, the other deleted.
    press(form->DatabaseNode);
    EXPECT_TRUE(form->RADBLV->isEnabled());
    // Title 2 is not in the queue, so the refusal below comes from the playing destination and not
    // from the title dragged.
    selectRows({2});
    EXPECT_FALSE(drag(form->TreeView2->viewport(), nodePoint(mixNode), true));
    EXPECT_EQ(status(), "Destination playlist cannot be playing!");
    EXPECT_EQ(entries(mix), idsOf({1, 0}));
    // One question covers all three rows; the refusals then come for each queued title, T1 before
    // T0, and T2 goes. One refusal does not stop the rest.
    selectRows({0, 1, 2});
    form->DeleteSelectedTitles();
    EXPECT_EQ(messages(), (std::vector<QString>{"Delete 3 title(s) from the database and all playlists?",
                                                "Cannot delete \"T1\" in playing playlist." + stop,
                                                "Cannot delete \"T0\" in playing playlist." + stop}));
    EXPECT_EQ(shownIds(), idsOf({0, 1}));
    EXPECT_FALSE(fs::exists(folder() / "t2.ra"));

    // The tree's menu reads the shown list without touching the queue.
    const QStringList queued = form->PlayQueue.ids();
    form->TreeView2->setCurrentItem(form->DatabaseNode);
    form->TreePopUp->popup(QPoint(0, 0));
    EXPECT_EQ(form->Playplaylist1->text(), "&Play database");
    EXPECT_TRUE(form->Playplaylist1->isEnabled());
    EXPECT_FALSE(form->Addplaylist1->isEnabled());
    EXPECT_FALSE(form->Renameplaylist1->isEnabled());
    form->TreePopUp->hide();
    EXPECT_EQ(form->PlayQueue.ids(), queued);
    EXPECT_EQ(form->PlayingListId.toStdString(), mix);

    form->sbtnStop->click();
    // Stop has to put the idle image back in both places that showed the playing one.
    EXPECT_EQ(mixNode->data(0, kImageRole).toInt(), 1);
    EXPECT_EQ(form->LVPL->topLevelItem(0)->data(0, kImageRole).toInt(), 1);
}

TEST_F(PlaylistViewTest, TheShownPlaylistPlaysInOrderToItsEndAndAnEmptyOneIsRefused)
{
    file({1, 1}, true);
    playlist("Empty", {});
    const std::string two = playlist("Two", {1, 0});
    start();
    press(node("Empty (0 -- 0:00)"));
    form->sbtnPlayMany->click();
    EXPECT_EQ(messages(), std::vector<QString>{"No titles in playlist!"});
    // A refused start leaves no list marked as playing.
    EXPECT_EQ(form->PlayingListId, "-2");

    press(node("Two (2 -- 0:02)"));
    form->sbtnPlayMany->click();
    EXPECT_EQ(form->PlayingListId.toStdString(), two);
    EXPECT_FALSE(form->RADBLV->isEnabled());
    std::vector<std::string> played;
    EXPECT_TRUE(processEventsUntil([&] {
        // Notes a title when it differs from the last one noted, so several looks at the same
        // title count once.
        if (RAPlaying && (played.empty() || played.back() != form->PlayingTitleId.toStdString()))
            played.push_back(form->PlayingTitleId.toStdString());
        // RAPlaying can be false between two titles, so the end also needs the list id that stands
        // for no list.
        return !RAPlaying && form->PlayingListId == QStringLiteral("-2");
    }, 60000));
    // The playlist's order, which is the reverse of the catalogue's.
    EXPECT_EQ(played, idsOf({1, 0}));
    EXPECT_TRUE(form->RADBLV->isEnabled());
}

TEST_F(PlaylistViewTest, DraggingRowsInsideAPlaylistMovesThemBeforeTheTargetRow)
{
    file({1, 2, 3, 4, 5});
    const std::string id = playlist("P", {0, 1, 2, 3, 4});
    start();
    press(node("P (5 -- 0:15)"));
    QWidget *viewport = form->RADBLV->viewport();

    // One drop and its outcome. `order` gives title indexes after the drop, and `selection` the
    // rows where the moved titles are then found.
    struct Case {
        const char *what;
        std::vector<int> selected;
        int row, dy; // drop point: a row and pixels below its top
        std::vector<int> order;
        QList<int> selection;
    };
    // The starting order is 0, 1, 2, 3, 4, so titles and rows have the same numbers before a drop.
    // In the second case rows 0 and 1 land before title 3: title 2 moves up, the order is 2, 0, 1,
    // 3, 4, and the moved titles stand in rows 1 and 2.
    const Case cases[] = {
        {"before the first selected row", {2, 3}, 0, 3, {2, 3, 0, 1, 4}, {0, 1}},
        {"after the last selected row", {0, 1}, 3, 3, {2, 0, 1, 3, 4}, {1, 2}},
        {"on the lower part of the last row: after the end", {1, 2}, 4, 8, {0, 3, 4, 1, 2}, {3, 4}},
        {"on the upper part of the last row: before it", {1, 2}, 4, 3, {0, 3, 1, 2, 4}, {2, 3}},
        {"inside the selection: nothing moves, the selection stays", {1, 3}, 2, 3, {0, 1, 2, 3, 4}, {1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reset = playlist("tmp", {});
        (void)reset;
        // Puts the starting order back on disk with a store and manager of the test's own, so a
        // case does not build on the one before.
        TRAInfoManager store;
        store.SetIniFileName((folder() / "TMXRAFDB.ini").string());
        TRAListManager lists;
        lists.SetIniFileName(listFile().string());
        lists.SetInfoManager(&store);
        lists.SetPlayListTitles(id, idsOf({0, 1, 2, 3, 4}));
        // This playlist is already on show, so it has to be loaded again before the rows match the
        // file.
        form->ShowPlaylist(QString::fromStdString(id), true);
        selectRows(c.selected);
        // The last case is an accepted drag too. Row 2 lies between the selected rows 1 and 3 but
        // is not one of them, so it is not refused; it just leaves the order alone.
        ASSERT_TRUE(drag(viewport, rowPoint(c.row, c.dy), true));
        EXPECT_FALSE(form->pnlInsert->isVisible()) << "the drop hides the marker";
        EXPECT_EQ(entries(id), idsOf(c.order));
        EXPECT_EQ(shownIds(), idsOf(c.order));
        EXPECT_EQ(form->GetSelectedRows(), c.selection);
    }

    // A selected row, every row, and a playlist without a drop target refuse.
    selectRows({0, 1});
    EXPECT_FALSE(drag(viewport, rowPoint(1, 3), false));
    EXPECT_EQ(status(), "Titles cannot be moved onto themselves!");
    // With every row selected, no row is left that could be a target.
    selectRows({0, 1, 2, 3, 4});
    EXPECT_FALSE(drag(viewport, rowPoint(3, 3), false));
    EXPECT_EQ(entries(id), idsOf({0, 1, 2, 3, 4}));

    // While dragging, the marker shows where the rows land.
    selectRows({0});
    // These events are made by hand, because drag() ends with a drop or a leave and either would
    // hide the marker before it could be examined. The data carries the format name of Qt's item
    // models and no rows.
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-qabstractitemmodeldatalist"), QByteArray());
    QDragEnterEvent enter(rowPoint(3, 3), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent over(rowPoint(3, 3), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &over);
    EXPECT_TRUE(over.isAccepted()) << status().toStdString();
    EXPECT_TRUE(form->pnlInsert->isVisible());
    // The marker's place is compared in the page's coordinates, so the row's top is converted from
    // the viewport's. The marker sits 2 pixels above the row it will insert before.
    const int rowTop = viewport->mapTo(form->TabSheet2, rowPoint(3, 0)).y();
    EXPECT_EQ(form->pnlInsert->y(), rowTop - 2);
    EXPECT_FALSE(form->InsertAfterLast);
    // The marker's one-shot repaint timer runs once and stops itself.
    EXPECT_EQ(form->tmrInsert.interval(), 5);
    EXPECT_TRUE(form->tmrInsert.running());
    EXPECT_TRUE(processEventsUntil([&] { return !form->tmrInsert.enabled(); }));
    EXPECT_TRUE(form->pnlInsert->isVisible());
    // The lower part of the last row means "after the end": InsertAfterLast is set, and the marker
    // goes 16 pixels below that row's top instead of 2 above it.
    QDragMoveEvent low(rowPoint(4, 8), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &low);
    EXPECT_TRUE(form->InsertAfterLast);
    EXPECT_EQ(form->pnlInsert->y(), viewport->mapTo(form->TabSheet2, rowPoint(4, 0)).y() + 16);
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(form->pnlInsert->isVisible());
    // Brings the marker back after the leave, so that the mouse release below has something to
    // hide.
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent again(rowPoint(3, 3), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &again);
    ASSERT_TRUE(form->pnlInsert->isVisible());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint(3, 3));
    EXPECT_FALSE(form->pnlInsert->isVisible()) << "a mouse-up hides the marker";

    // The catalogue does not reorder.
    press(form->DatabaseNode);
    selectRows({0});
    EXPECT_FALSE(drag(viewport, rowPoint(2, 3), false));
    EXPECT_EQ(status(), "Titles cannot be moved within the database!");
}

TEST_F(PlaylistViewTest, TitlesDroppedOnAPlaylistNodeAreAppendedAndWrongTargetsRefuse)
{
    file({10, 20, 30});
    const std::string p = playlist("P", {2});
    const std::string q = playlist("Q", {0});
    start();
    // Rows 0 and 2 are titles 0 and 2; the catalogue is on show after the start.
    selectRows({0, 2});
    QWidget *tree = form->TreeView2->viewport();
    EXPECT_FALSE(drag(tree, nodePoint(form->DatabaseNode), true));
    EXPECT_EQ(status(), "Destination must be a playlist, not the database!");
    EXPECT_FALSE(drag(tree, nodePoint(form->PlaylistsNode), true));

    EXPECT_TRUE(drag(tree, nodePoint(node("P (1 -- 0:30)")), true));
    // P held title 2; titles 0 and 2 go on at the end in row order. That makes 30 + 10 + 30 = 70
    // seconds, shown as 1:10.
    EXPECT_EQ(entries(p), idsOf({2, 0, 2})) << "a title already there is added again";
    EXPECT_EQ(childTexts(), (QStringList{"P (3 -- 1:10)", "Q (1 -- 0:10)"}));
    // A drop does not become the remembered target. A choice in the add dialog does, as the next
    // test shows.
    EXPECT_TRUE(form->LastTargetPlaylist.isEmpty());

    // From a shown playlist to itself: refused; to another: appended.
    press(node("P (3 -- 1:10)"));
    // Row 1 of P is title 0, which Q already holds, so Q ends up with it twice.
    selectRows({1});
    EXPECT_FALSE(drag(tree, nodePoint(node("P (3 -- 1:10)")), true));
    EXPECT_EQ(status(), "Source and destination playlists must be different!");
    EXPECT_TRUE(drag(tree, nodePoint(node("Q (1 -- 0:10)")), true));
    EXPECT_EQ(entries(q), idsOf({0, 0}));
    // The source keeps its entries: between playlists a drop copies.
    EXPECT_EQ(entries(p), idsOf({2, 0, 2}));
}

namespace {

// Runs `act` on the add-to-playlist dialog once it is shown.
class MoveDialogScript : public ModalScript<QDialog> {
public:
    // The name ties the script to its dialog, so a NameDialogScript can wait at the same time for
    // the name dialog opened from within this one.
    explicit MoveDialogScript(std::function<void(QDialog &)> act)
        : ModalScript(std::move(act), QStringLiteral("MoveFrm"))
    {
    }
};

// Finds a button by its object name. It gives null when the dialog has no such child, so the names
// used must match the form's.
QPushButton *button(QDialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

TEST_F(PlaylistViewTest, TheAddDialogAddsToAChosenOrANewPlaylistAndRemembersIt)
{
    file({10, 20});
    start();
    selectRows({1});
    {
        // No playlist: OK is off until "&New playlist" names one; blanks
        // add nothing.
        NameDialogScript blanks(QString::fromUtf8(" \u00a0\u2003"));
        // Both start as true, so the checks fail if the script never runs.
        bool okAtStart = true, okAfterBlanks = true;
        MoveDialogScript script([&](QDialog &dialog) {
            okAtStart = button(dialog, "BitBtn1")->isEnabled();
            // The first press meets `blanks`, whose name is refused and cancelled. No playlist
            // exists after it, so OK has to stay off.
            button(dialog, "BitBtn3")->click();
            okAfterBlanks = button(dialog, "BitBtn1")->isEnabled();
            // Made after the first name dialog is over, so that each script meets its own dialog.
            // The press below returns when the second dialog has closed, and the script can go
            // then.
            NameDialogScript *named = new NameDialogScript(QStringLiteral("Fresh"));
            button(dialog, "BitBtn3")->click();
            delete named;
            EXPECT_TRUE(button(dialog, "BitBtn1")->isEnabled());
            EXPECT_EQ(dialog.windowTitle(), "Add to play list");
            button(dialog, "BitBtn1")->click();
        });
        form->Movetoplaylist1->trigger();
        EXPECT_FALSE(okAtStart);
        EXPECT_FALSE(okAfterBlanks);
    }
    ASSERT_EQ(childTexts(), QStringList{"Fresh (1 -- 0:20)"});
    // Accepts the remembered id if the tree has a node for it. Otherwise the text stays empty and
    // the next check ends the test.
    const QString fresh = form->FindPlaylistNode(form->LastTargetPlaylist) ? form->LastTargetPlaylist : QString();
    ASSERT_FALSE(fresh.isEmpty());
    EXPECT_EQ(entries(fresh.toStdString()), idsOf({1}));

    // A second playlist; the dialog preselects the last target.
    form->NewPlaylist(QStringLiteral("Another"), false);
    // "Another" is newer and sorts first, so a preselected "Fresh" can only come from the
    // remembered target.
    selectRows({0, 1});
    QString preselected;
    MoveDialogScript script([&](QDialog &dialog) {
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
        preselected = tree->currentItem()->text(0);
        EXPECT_EQ(tree->topLevelItemCount(), 1) << "no catalogue node";
        button(dialog, "BitBtn1")->click();
    });
    form->Movetoplaylist1->trigger();
    EXPECT_EQ(preselected, "Fresh (1 -- 0:20)");
    // Title 1 was there already; rows 0 and 1 follow it. The total is 20 + 10 + 20 = 50 seconds,
    // as the restarted tree shows.
    EXPECT_EQ(entries(fresh.toStdString()), idsOf({1, 0, 1}));
    restart();
    EXPECT_EQ(childTexts(), (QStringList{"Another (0 -- 0:00)", "Fresh (3 -- 0:50)"}));
}

TEST_F(PlaylistViewTest, ADragOfCatalogueRowsShowsASingleOrAMultipleRowCursor)
{
    file({1, 2, 3});
    playlist("P", {0, 1, 2});
    start();
    press(node("P (3 -- 0:06)"));

    // One cursor for a single row, another for several.
    const auto cursorFor = [&](const std::vector<int> &rows) {
        selectRows(rows);
        // The drag is never run: the handler sets the cursors on it, and the test reads them back
        // as images.
        QDrag drag(form->RADBLV);
        form->RADBLVStartDrag(&drag);
        // The cursor has to be the same whether the drop would move the rows or copy them.
        EXPECT_EQ(drag.dragCursor(Qt::MoveAction).toImage(), drag.dragCursor(Qt::CopyAction).toImage());
        return drag.dragCursor(Qt::MoveAction).toImage();
    };
    const QImage single = cursorFor({1}), several = cursorFor({0, 2}), all = cursorFor({0, 1, 2});
    EXPECT_FALSE(single.isNull());
    EXPECT_NE(single, several);
    // The number of rows makes no difference beyond one, nor does a gap between them.
    EXPECT_EQ(several, all);
    // A different single row after the larger selections gives the first image again, so the
    // cursor follows the present selection alone.
    EXPECT_EQ(cursorFor({2}), single);
}
