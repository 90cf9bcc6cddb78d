/*
 * Drives the TSaveFrm file dialog on real files in a temporary folder and checks which name it
 * hands back. A test sets StartDir and the filters first. It then either runs exec() with a
 * FileDialogScript that was built beforehand and acts on the open dialog, or calls the widgets and
 * Button1Click directly without a modal loop. The results are read afterwards from Accepted,
 * ChosenFile and HasChosenFile(), which can disagree with one another. The drive list is shared by
 * the whole process, so it is reset around the tests. The final test calls IsDriveReady without a
 * dialog.
 */
#include "dialogs/SaveCode.h"
#include "dialogs/SelDirCode.h"

#include "dialogs/DirTree.h"
#include "dialogs/FileListBox.h"
#include "platform/base/Paths.h"
#include "platform/cdrom/DriveList.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/Discs.h"
#include "tests/support/FileDialogScript.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString qs(const fs::path &p) { return QString::fromStdString(p.string()); }
// DirTree1->Directory() ends in a slash while ChosenFile is a plain path, so expectations on the
// tree go through here and those on the chosen file through qs().
QString folderOf(const fs::path &p) { return qs(p) + QLatin1Char('/'); }

// Keeps the order of the list box, so comparing the result with an expected list checks the
// sorting as well as the filtering.
QStringList listed(const TSaveFrm &dialog)
{
    QStringList out;
    for (int i = 0; i < dialog.FLB1->count(); ++i)
        out << dialog.FLB1->item(i)->text();
    return out;
}

// sendEvent delivers the key straight to the widget, whatever has the focus, and returns after the
// handler has run. The effects can therefore be read on the next line.
void pressKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

const QStringList kWavFilters{QStringLiteral("Wav files (*.wav)")};
// The order matters: the typed-name cases select these entries by index, 0 for the text mask and 1
// for the mask that takes every file.
const QStringList kTextFilters{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")};

// A folder of songs, a folder with a point in its name, and one empty
// emulated CD drive (D:).
class FileDialogTest : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the shared DriveList is reset when the
    // cdroms file is already in place.
    FileDialogTest()
    {
        platform::cdrom::DriveList::instance().reset();
        fs::create_directories(dir / "Songs/Sub.dir");
        fs::create_directories(dir / "MY.DIR");
        // The names probe the WAV mask: three spellings of the extension, a longer one (.wave), a
        // hidden file, and a name with a line break in it.
        for (const char *name : {"b.wav", "A Song.WAV", "notes.txt", ".hidden.wav", "c.wave", "Mixed.Wav", "bad\nname.wav"})
            testsupport::writeFile(dir / "Songs" / name, "x");
    }
    // A destructor's body runs before the members are destroyed, so this reset still happens while
    // the cdroms file exists.
    ~FileDialogTest() override { platform::cdrom::DriveList::instance().reset(); }

    testsupport::DriveListFile cdroms{{"-"}};
    testsupport::TempDir dir;
    vcl::ScriptedMessagePresenter presenter;
};

} // namespace

TEST_F(FileDialogTest, AFileChosenInTheListComesBackWithItsPathAsItIs)
{
    TSaveFrm dialog(nullptr);
    dialog.setWindowTitle(QStringLiteral("Locate wav file"));
    // The blanks around the path are deliberate: the tree must still open Songs, so StartDir has
    // to be trimmed before use.
    dialog.StartDir = QStringLiteral("  ") + qs(dir / "Songs") + QStringLiteral(" ");
    dialog.SetFilters(kWavFilters);
    QStringList shown;
    char lastDrive = 0;
    // exec() blocks until the dialog closes, so the script has to exist before it. The lambda runs
    // while the dialog is open, and what it learns is copied to locals for the checks below.
    testsupport::FileDialogScript script([&](TSaveFrm &d) {
        EXPECT_EQ(d.DirTree1->Directory(), folderOf(dir / "Songs"));
        lastDrive = d.LastDrive;
        // Only the folder's WAV files, the mask matched without regard to
        // case; no folders, no hidden files.
        shown = listed(d);
        // value(0) gives a null pointer when nothing matches, so a missing file shows up as a
        // failed check on Edit1 instead of an access past the end of the result.
        d.FLB1->setCurrentItem(d.FLB1->findItems(QStringLiteral("Mixed.Wav"), Qt::MatchExactly).value(0));
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("Mixed.Wav"));
        d.Button1->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(script.shown);
    // The order ignores case: with plain character codes "Mixed.Wav" would stand before "b.wav".
    // c.wave is absent because *.wav has to match up to the end of the name.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("A Song.WAV"), QStringLiteral("b.wav"), QStringLiteral("bad\nname.wav"),
                                  QStringLiteral("Mixed.Wav")}));
    EXPECT_EQ(lastDrive, 'C');
    EXPECT_TRUE(dialog.Accepted);
    EXPECT_EQ(dialog.ChosenFile, qs(dir / "Songs/Mixed.Wav"));
    EXPECT_TRUE(dialog.HasChosenFile());
    EXPECT_TRUE(presenter.requests.empty());

    // The same through the helper other windows' tests use, and a double
    // click, which accepts too.
    TSaveFrm again(nullptr);
    again.SetFilters(kWavFilters);
    testsupport::FileDialogScript helper([&](TSaveFrm &d) { testsupport::chooseFile(d, qs(dir / "Songs/b.wav")); });
    again.exec();
    EXPECT_EQ(again.ChosenFile, qs(dir / "Songs/b.wav"));
    TSaveFrm third(nullptr);
    third.SetFilters(kWavFilters);
    third.DirTree1->SetDirectory(qs(dir / "Songs"));
    QListWidgetItem *item = third.FLB1->item(0);
    third.FLB1->setCurrentItem(item);
    // The dialog is never shown here. Emitting the signal runs the connected slot at once, so
    // Accepted and ChosenFile are set without an event loop.
    emit third.FLB1->itemDoubleClicked(item);
    EXPECT_TRUE(third.Accepted);
    EXPECT_EQ(third.ChosenFile, qs(dir / "Songs/A Song.WAV"));

    // A selected name comes back exactly as it is on disk, line breaks and
    // blanks included, so the caller sees it and can refuse it.
    fs::create_directories(dir / "Odd");
    // A leading blank or carriage return is what trimming would remove. Typed text is trimmed, so
    // these rows show that a name picked from the list takes a different route.
    for (const char *name : {" spaced.wav", "\rstarts.wav", "two\r\nlines.wav"}) {
        SCOPED_TRACE(name);
        testsupport::writeFile(dir / "Odd" / name, "x");
        TSaveFrm fourth(nullptr);
        fourth.SetFilters(kWavFilters);
        testsupport::FileDialogScript odd([&](TSaveFrm &d) { testsupport::chooseFile(d, qs(dir / "Odd" / name)); });
        fourth.exec();
        EXPECT_EQ(fourth.ChosenFile, qs(dir / "Odd" / name));
        EXPECT_TRUE(fourth.HasChosenFile());
    }
    // Chosen in the list and then typed over: the typed name wins.
    TSaveFrm fifth(nullptr);
    fifth.SetFilters(kWavFilters);
    fifth.DirTree1->SetDirectory(qs(dir / "Songs"));
    // This selects "A Song.WAV". The text set next no longer matches the selection, so it counts
    // as typed and gets the filter's extension: "other" becomes other.wav.
    fifth.FLB1->setCurrentItem(fifth.FLB1->item(0));
    fifth.Edit1->setText(QStringLiteral("other"));
    fifth.Button1Click();
    EXPECT_EQ(fifth.ChosenFile, qs(dir / "Songs/other.wav"));
}

TEST_F(FileDialogTest, ATypedNameJoinsTheFolderAndGetsTheFileTypesExtension)
{
    struct Case {
        const char *what;
        const char *folder;
        int filter; // index into kTextFilters
        const char *typed;
        QString chosen; // relative to the temporary folder; "" for none
        bool names;     // HasChosenFile
    };
    // The extension comes from the filter's mask and is added only if the last path part has no
    // point. With *.txt, "report" becomes report.txt and "Sub.dir/report" becomes
    // Sub.dir/report.txt, while list.lst stays. With *.* nothing is added. The folder "more" is
    // never created, so the result need not exist on disk.
    const Case cases[] = {
        {"text file type", "Songs", 0, "report", "Songs/report.txt", true},
        {"all files", "Songs", 1, "report", "Songs/report", true},
        {"blanks trimmed, case kept", "Songs", 0, "  Report \t", "Songs/Report.txt", true},
        {"a name with a point keeps it", "Songs", 0, "list.lst", "Songs/list.lst", true},
        {"a point in the folder's name does not count", "MY.DIR", 0, "report", "MY.DIR/report.txt", true},
        {"nor one in a typed folder part", "Songs", 0, "Sub.dir/report", "Songs/Sub.dir/report.txt", true},
        {"a folder part is appended", "Songs", 0, "more/report", "Songs/more/report.txt", true},
        {"a file that does not exist", "Songs", 1, "new.txt", "Songs/new.txt", true},
        {"nothing typed, nothing selected", "Songs", 0, "", "", false},
        {"only the extension typed", "Songs", 0, ".TXT", "Songs/.TXT", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSaveFrm dialog(nullptr);
        dialog.SetFilters(kTextFilters);
        // SetFilters has to come first because it fills the combo box that this index refers to.
        dialog.comboFilters->setCurrentIndex(c.filter);
        dialog.DirTree1->SetDirectory(qs(dir / c.folder));
        dialog.Edit1->setText(QString::fromUtf8(c.typed));
        dialog.Button1Click();
        // OK accepts in every row, even with nothing typed. A caller cannot rely on Accepted
        // alone, nor on a non-empty ChosenFile: ".TXT" gives a path, yet HasChosenFile() is false.
        EXPECT_TRUE(dialog.Accepted);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.ChosenFile, c.chosen.isEmpty() ? QString() : qs(dir / c.chosen.toStdString()));
        EXPECT_EQ(dialog.HasChosenFile(), c.names);
    }
}

// A full path typed and entered names that file, not one below the folder
// the tree shows; "~/" stands for the home folder.
TEST_F(FileDialogTest, ATypedFullPathIsTakenAsGiven)
{
    const auto home = platform::homeFolder();
    // The home folder is dereferenced in the table below, so the test has to stop here if there is
    // none.
    ASSERT_TRUE(home);
    // An existing file without an extension is taken as it is. Inner, made next, exists too but is
    // a folder, so typing its path still gets .txt added.
    testsupport::writeFile(dir / "MY.DIR/friends", "a@x.org\r\n");
    fs::create_directories(dir / "MY.DIR/Inner");
    struct Case {
        const char *what;
        QString typed;
        QString chosen;
    };
    const Case cases[] = {
        {"a full path", qs(dir / "MY.DIR/mylist"), qs(dir / "MY.DIR/mylist.txt")},
        {"a full path with its extension", qs(dir / "Songs/b.wav"), qs(dir / "Songs/b.wav")},
        {"a full path of a file without an ending", qs(dir / "MY.DIR/friends"), qs(dir / "MY.DIR/friends")},
        {"a full path of a folder", qs(dir / "MY.DIR/Inner"), qs(dir / "MY.DIR/Inner.txt")},
        {"a full path with blanks around it", QStringLiteral(" ") + qs(dir / "MY.DIR/x") + QStringLiteral(" "),
         qs(dir / "MY.DIR/x.txt")},
        {"a path in the home folder", QStringLiteral("~/mylist"), qs(*home / "mylist.txt")},
        {"a tilde not followed by a slash is a name", QStringLiteral("~list"), qs(dir / "Songs/~list.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSaveFrm dialog(nullptr);
        // StartDir differs from the folders in most typed paths, so a full path wrongly joined to
        // the tree's folder would show in the result. The "~list" row does land in Songs, because
        // it is only a name.
        dialog.StartDir = qs(dir / "Songs");
        dialog.SetFilters(kTextFilters);
        testsupport::FileDialogScript script([&](TSaveFrm &d) {
            QTest::keyClicks(d.Edit1, c.typed);
            // Return in the edit field has to close the dialog as accepted; otherwise exec() below
            // would not come back with Accepted.
            pressKey(d.Edit1, Qt::Key_Return);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(dialog.ChosenFile, c.chosen);
        EXPECT_TRUE(dialog.HasChosenFile());
    }
}

TEST_F(FileDialogTest, ATypedMaskFiltersTheListAndKeepsTheDialogOpen)
{
    TSaveFrm dialog(nullptr);
    dialog.StartDir = qs(dir / "Songs");
    dialog.SetFilters(kTextFilters);
    QStringList before, afterEnter, afterOk;
    bool openAfterEnter = false;
    testsupport::FileDialogScript script([&](TSaveFrm &d) {
        before = listed(d);
        d.Edit1->setText(QStringLiteral("*.WAV"));
        pressKey(d.Edit1, Qt::Key_Return);
        // Read straight after the key: text with wildcards must change the list's mask and leave
        // the dialog neither hidden nor accepted.
        openAfterEnter = d.isVisible() && !d.Accepted;
        afterEnter = listed(d);
        // A semicolon separates several masks. This pair takes c.wave and, ignoring case,
        // notes.txt, and OK must treat it just as Return treated the single mask.
        d.Edit1->setText(QStringLiteral("*.wave;*.TXT"));
        d.Button1->click();
        afterOk = listed(d);
        // The dialog is still open after both masks, so Escape is what ends exec(), with Rejected.
        pressKey(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(before, QStringList{QStringLiteral("notes.txt")});
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(afterEnter, (QStringList{QStringLiteral("A Song.WAV"), QStringLiteral("b.wav"),
                                       QStringLiteral("bad\nname.wav"), QStringLiteral("Mixed.Wav")}));
    EXPECT_EQ(afterOk, (QStringList{QStringLiteral("c.wave"), QStringLiteral("notes.txt")}));
    // Closed with Esc: not accepted, though the name is still worked out.
    EXPECT_FALSE(dialog.Accepted);
    EXPECT_FALSE(dialog.HasChosenFile());
    EXPECT_EQ(dialog.ChosenFile, qs(dir / "Songs/*.wave;*.TXT"));

    // A filter entry without a mask in parentheses leaves the mask alone.
    dialog.SetFilters({QStringLiteral("Odd ()"), QStringLiteral("Broken )(")});
    // The mask typed earlier is still in force. The first entry has nothing between its
    // parentheses and the second has them the wrong way round, so neither yields a mask.
    EXPECT_EQ(dialog.FLB1->Mask(), QStringLiteral("*.wave;*.TXT"));
    dialog.comboFilters->setCurrentIndex(1);
    EXPECT_EQ(dialog.FLB1->Mask(), QStringLiteral("*.wave;*.TXT"));
    // An empty filter list clears the combo box, which leaves it without a current entry, and the
    // mask must survive that too.
    dialog.SetFilters({});
    EXPECT_EQ(dialog.comboFilters->count(), 0);
    EXPECT_EQ(dialog.FLB1->Mask(), QStringLiteral("*.wave;*.TXT"));
}

// Whether the node's name shows whole in the tree's pane.
static bool nameShown(const TDirTree *tree, QTreeWidgetItem *node)
{
    // The rectangle is in viewport coordinates and is empty for an item inside a collapsed folder.
    // It may be wider than the pane, so the right end of the text is worked out from icon and text
    // width.
    const QRect rect = tree->visualItemRect(node);
    const int textRight =
        rect.left() + tree->iconSize().width() + 4 + tree->fontMetrics().horizontalAdvance(node->text(0));
    // A negative left edge means the tree has scrolled past the start of the item, so its picture
    // is cut off even if the text fits.
    return !rect.isEmpty() && rect.left() >= 0 && textRight <= tree->viewport()->width();
}

TEST_F(FileDialogTest, ItOpensWithTheFoldersNamesReadableAndTypingGoingToTheFileName)
{
    // Deep enough that the chosen folder's indentation passes the tree's width.
    fs::path deep = dir / "Songs";
    for (int level = 0; level < 12; ++level)
        deep /= "level " + std::to_string(level);
    // Creates all twelve levels and one subfolder. The dialog starts in the folder above "Sessions
    // 1998", so a child's name has to be readable as well.
    fs::create_directories(deep / "Sessions 1998");
    const struct {
        fs::path start;
        bool leftEdge; // every drive whole with its picture
    } cases[] = {{"/usr", true}, {deep, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start.string());
        TSaveFrm dialog(nullptr);
        dialog.setWindowTitle(QStringLiteral("Save email addresses to file"));
        dialog.StartDir = qs(c.start);
        dialog.SetFilters(kTextFilters);
        // Starts at a value that cannot be mistaken for the left edge, which is 0.
        int scrolled = -1;
        bool folderShown = false, subfoldersShown = false;
        QString folder, typed;
        testsupport::FileDialogScript script([&](TSaveFrm &d) {
            // Layout and scrolling may still be pending when the dialog appears, so events are run
            // before any position is measured.
            QApplication::processEvents();
            scrolled = d.DirTree1->horizontalScrollBar()->value();
            QTreeWidgetItem *node = d.DirTree1->currentItem();
            folderShown = nameShown(d.DirTree1, node);
            d.DirTree1->expandItem(node);
            // Without this a folder with no children would pass, as the loop below would have
            // nothing to check.
            subfoldersShown = node->childCount() > 0;
            for (int i = 0; i < node->childCount(); ++i)
                subfoldersShown = subfoldersShown && nameShown(d.DirTree1, node->child(i));
            // A name typed at once goes into the field, not into a search of the tree.
            QTest::keyClicks(d.focusWidget(), QStringLiteral("media"));
            typed = d.Edit1->text();
            // Read after typing: had the tree taken the keys, its search could have moved to
            // another folder.
            folder = d.DirTree1->Directory();
            d.Button2->click();
        });
        dialog.exec();
        // The locals below hold real values only if the script ran, so the test stops here
        // otherwise.
        ASSERT_TRUE(script.shown);
        EXPECT_TRUE(folderShown);
        EXPECT_TRUE(subfoldersShown);
        if (c.leftEdge) {
            EXPECT_EQ(scrolled, 0);
        }
        EXPECT_EQ(typed, QStringLiteral("media"));
        EXPECT_EQ(folder, folderOf(c.start));
    }
}

TEST_F(FileDialogTest, AStartFolderThatDoesNotExistLeavesTheProgramFolder)
{
    TSaveFrm dialog(nullptr);
    dialog.StartDir = qs(dir / "gone");
    testsupport::FileDialogScript script([&](TSaveFrm &d) { d.Button2->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // programFolder() comes without the closing slash that the tree reports, so one is added.
    EXPECT_EQ(dialog.DirTree1->Directory(), qs(platform::programFolder()) + QLatin1Char('/'));
    EXPECT_FALSE(dialog.Accepted);
}

namespace {

// Answers like the scripted presenter, after doing something first (a user
// who inserts a disc before pressing OK).
class ActingPresenter : public vcl::ScriptedMessagePresenter {
public:
    std::function<void()> before;
    int present(const vcl::MessageBoxRequest &request) override
    {
        // Runs before the answer is returned, so whatever the hook changes is already in effect
        // when the dialog tests the drive again.
        if (before)
            before();
        return vcl::ScriptedMessagePresenter::present(request);
    }
};

} // namespace

TEST_F(FileDialogTest, ADriveThatIsNotReadyIsAskedForAndOtherwiseLeft)
{
    // Built after the fixture's presenter, and the dialog's questions arrive here, so the checks
    // read asked.requests and not presenter.requests.
    ActingPresenter asked;
    const auto cue = testsupport::makeDisc(dir / "disc", "--tracks 1 --lengths 2");
    TSaveFrm dialog(nullptr);
    dialog.StartDir = qs(dir / "Songs");
    dialog.SetFilters(kTextFilters);
    // show() is used instead of exec(), so the test keeps control and runs the events itself
    // between the steps.
    dialog.show();
    ASSERT_EQ(dialog.LastDrive, 'C');
    QTreeWidgetItem *cd = nullptr;
    for (int i = 0; i < dialog.DirTree1->topLevelItemCount(); ++i)
        if (dialog.DirTree1->topLevelItem(i)->text(0).endsWith(QStringLiteral("(D:)")))
            cd = dialog.DirTree1->topLevelItem(i);
    ASSERT_TRUE(cd);
    // asked.requests is never cleared, so `asks` is the total so far: 1, 2 and 3 for the three
    // rounds. Each answer has to be queued before the drive is chosen.
    auto chooseCd = [&](size_t asks) {
        dialog.DirTree1->setCurrentItem(cd);
        return testsupport::processEventsUntil([&] { return asked.requests.size() == asks; });
    };

    // Cancel: back to the folder last used on C:.
    asked.answer(vcl::modalResultOf(vcl::MsgDlgBtn::Cancel));
    ASSERT_TRUE(chooseCd(1));
    const auto &request = asked.requests[0];
    EXPECT_EQ(request.text, QStringLiteral("D: is not ready.  Insert disk!"));
    EXPECT_EQ(request.type, vcl::MsgDlgType::Warning);
    EXPECT_EQ(request.buttons, (std::vector<vcl::MsgDlgBtn>{vcl::MsgDlgBtn::OK, vcl::MsgDlgBtn::Cancel}));
    EXPECT_TRUE(request.stayOnTop);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return dialog.DirTree1->GetDrive() == 'C'; }));
    EXPECT_EQ(dialog.DirTree1->Directory(), folderOf(dir / "Songs"));
    EXPECT_EQ(listed(dialog), QStringList{QStringLiteral("notes.txt")});

    // OK without a disc: the same way back.
    asked.answer(vcl::modalResultOf(vcl::MsgDlgBtn::OK));
    ASSERT_TRUE(chooseCd(2));
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return dialog.DirTree1->GetDrive() == 'C'; }));

    // OK after a disc went in: the drive stays chosen, with no files to list.
    asked.before = [&] { cdroms.rewrite({testsupport::driveLine(cue)}); };
    asked.answer(vcl::modalResultOf(vcl::MsgDlgBtn::OK));
    // During this question the hook replaces the empty drive with one holding the disc. The test
    // after OK then succeeds, where the previous round's failed.
    ASSERT_TRUE(chooseCd(3));
    // Gives a pending switch back to C: the chance to happen, so the check on D: does not pass
    // merely by being early.
    QApplication::processEvents();
    EXPECT_EQ(dialog.DirTree1->GetDrive(), 'D');
    EXPECT_TRUE(listed(dialog).isEmpty());
    // A name typed there has no folder to go into.
    dialog.Edit1->setText(QStringLiteral("report"));
    dialog.Button1Click();
    EXPECT_TRUE(dialog.Accepted);
    EXPECT_EQ(dialog.ChosenFile, QString());
    EXPECT_FALSE(dialog.HasChosenFile());
}

TEST(IsDriveReady, AnswersForEveryLetterAndRefusesOtherCharacters)
{
    // This test has no fixture, so it resets the shared drive list itself, here and at the end.
    platform::cdrom::DriveList::instance().reset();
    testsupport::DriveListFile cdroms({"-"});
    EXPECT_TRUE(IsDriveReady('C'));
    EXPECT_TRUE(IsDriveReady('c'));
    EXPECT_FALSE(IsDriveReady('D')); // the empty CD drive
    // A letter without a drive answers false; an exception is kept for characters that are not
    // letters.
    EXPECT_FALSE(IsDriveReady('Z')); // no drive has the letter
    for (char bad : {'?', '1', '\0'}) {
        try {
            (void)IsDriveReady(bad);
            // Reached only if the call did not throw. The character is printed as a number because
            // '\0' would not show.
            ADD_FAILURE() << "took " << int(bad);
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "Invalid drive ID");
        }
    }
    platform::cdrom::DriveList::instance().reset();
}
