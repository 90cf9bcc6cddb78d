/*
 * These tests run TDirTree against the machine's real volumes, a temporary folder and one emulated
 * CD drive. A test sets the tree's options and handlers, calls Loaded() to create the drive nodes,
 * then moves with SetDirectory, SetDrive or by expanding nodes, and reads back the directory,
 * paths and child names. Folders are read only when opened or chosen; until then a node that can
 * be expanded holds one placeholder child. The drive list is a process-wide singleton, so the
 * fixture resets it before and after each test.
 */
#include "dialogs/DirTree.h"

#include "platform/cdrom/DriveList.h"
#include "platform/drives/DriveTable.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/Discs.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

QString qs(const fs::path &p) { return QString::fromStdString(p.string()); }
// The tree reports folders with a closing slash, so expected paths need one; SetDirectory takes
// them with or without it.
QString folderOf(const fs::path &p) { return qs(p) + QLatin1Char('/'); }

// Keeps the display order, so a comparison checks the sorting too. On a node that has not been
// read it would return the placeholder's text.
QStringList childTexts(const QTreeWidgetItem *node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

// One empty emulated CD drive (D:) beside the machine's volumes.
class DirTreeTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the singleton starts over with the list from
    // cdroms already in place.
    DirTreeTest() { platform::cdrom::DriveList::instance().reset(); }
    ~DirTreeTest() override { platform::cdrom::DriveList::instance().reset(); }

    // Matches only the end of the text, such as "(C:)", because the name before it differs from
    // volume to volume. Gives null when no node has that letter.
    QTreeWidgetItem *topNode(TDirTree &tree, char letter)
    {
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            if (tree.topLevelItem(i)->text(0).endsWith(QStringLiteral("(%1:)").arg(QLatin1Char(letter))))
                return tree.topLevelItem(i);
        return nullptr;
    }

    testsupport::DriveListFile cdroms{{"-"}};
    testsupport::TempDir dir;
    vcl::ScriptedMessagePresenter presenter;
};

} // namespace

TEST_F(DirTreeTest, ListsThisMachinesVolumesAndOpensTheirFolders)
{
    auto volumes = platform::drives::drives();
    // The tree shows its drives by letter, and the loop below pairs nodes and volumes by index.
    std::sort(volumes.begin(), volumes.end(), [](const auto &a, const auto &b) { return a.letter < b.letter; });
    TDirTree tree;
    tree.Loaded();
    ASSERT_EQ(tree.topLevelItemCount(), int(volumes.size()));
    for (int i = 0; i < int(volumes.size()); ++i) {
        SCOPED_TRACE(volumes[size_t(i)].letter);
        QTreeWidgetItem *node = tree.topLevelItem(i);
        EXPECT_EQ(node->text(0), TDirTree::DriveDisplayName(volumes[size_t(i)]));
        // A volume without a root, such as the CD drive, has an empty path. The root "/" becomes
        // "//" through folderOf, and the replacement below brings it back to "/".
        QString root = volumes[size_t(i)].root.empty() ? QString() : folderOf(volumes[size_t(i)].root);
        EXPECT_EQ(tree.GetNodePath(node), root.replace(QStringLiteral("//"), QStringLiteral("/")));
        EXPECT_FALSE(tree.ChildrenRead(node));
    }
    QTreeWidgetItem *c = topNode(tree, 'C');
    QTreeWidgetItem *d = topNode(tree, 'D');
    ASSERT_TRUE(c && d);
    EXPECT_EQ(c->text(0), QStringLiteral("Local Disk (C:)"));
    EXPECT_EQ(tree.GetNodePath(c), QStringLiteral("/"));
    EXPECT_EQ(d->text(0), QStringLiteral("CD Drive (D:)"));
    EXPECT_EQ(tree.NodeImage(d), int(TDirTree::CdDriveIcon));

    // The root has folders, so it shows an expand button before it is read;
    // opening it lists them, sorted without regard to case.
    ASSERT_EQ(c->childCount(), 1);
    // The only child is the placeholder, known by its empty path.
    EXPECT_EQ(tree.GetNodePath(c->child(0)), QString());
    c->setExpanded(true);
    EXPECT_TRUE(tree.ChildrenRead(c));
    QStringList folders;
    // The overload with an error code keeps an entry that cannot be examined from throwing; it is
    // left out. Links to folders are followed and count as folders.
    for (const auto &entry : fs::directory_iterator("/"))
        if (std::error_code ec; fs::is_directory(entry.path(), ec))
            folders << qs(entry.path().filename());
    std::sort(folders.begin(), folders.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(childTexts(c), folders);
    for (int i = 0; i < c->childCount(); ++i)
        EXPECT_EQ(tree.GetNodePath(c->child(i)), QLatin1Char('/') + folders[i] + QLatin1Char('/'));

    // The empty CD drive has a button without its tray being touched;
    // opening it shows nothing and asks nothing.
    ASSERT_EQ(d->childCount(), 1);
    d->setExpanded(true);
    EXPECT_EQ(d->childCount(), 0);
    EXPECT_TRUE(presenter.requests.empty());
}

TEST_F(DirTreeTest, ChoosingAFolderReadsEachFolderOnTheWayAndKeepsItsCase)
{
    // The names differ only in case, so a lookup that ignored case could end in the wrong branch.
    // This needs a file system that tells them apart.
    fs::create_directories(dir / "Alpha/beta/Gamma/Deep");
    fs::create_directories(dir / "Alpha/Beta");
    fs::create_directories(dir / "alpha");
    testsupport::writeFile(dir / "Alpha/file.txt", "x");
    const QString gamma = folderOf(dir / "Alpha/beta/Gamma");

    TDirTree tree;
    tree.FastLoad = true;
    tree.Loaded();
    int changes = 0;
    tree.OnChange = [&](QTreeWidgetItem *) { ++changes; };
    // The detour is folded away: Alpha/Beta/../beta/Gamma has to arrive at Alpha/beta/Gamma.
    tree.SetDirectory(qs(dir / "Alpha/Beta/../beta/Gamma"));
    EXPECT_EQ(tree.Directory(), gamma);
    EXPECT_EQ(tree.GetDrive(), 'C');
    // One choice gives one notification, however many folders were read on the way.
    EXPECT_EQ(changes, 1);
    QTreeWidgetItem *node = tree.currentItem();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text(0), QStringLiteral("Gamma"));
    // Each folder on the way was read, down to the chosen one itself.
    for (QTreeWidgetItem *n = node; n; n = n->parent())
        EXPECT_TRUE(tree.ChildrenRead(n)) << tree.GetNodePath(n).toStdString();
    EXPECT_EQ(childTexts(node), QStringList{QStringLiteral("Deep")});
    QStringList alpha = childTexts(node->parent()->parent());
    // "Beta" and "beta" are equal to the tree's ordering, which ignores case, so their order is
    // settled here before comparing. file.txt must not appear.
    alpha.sort();
    EXPECT_EQ(alpha, (QStringList{QStringLiteral("Beta"), QStringLiteral("beta")}));
    EXPECT_EQ(tree.LastDir('c'), gamma);

    // "?" changes nothing; an empty value is refused.
    tree.SetDirectory(QStringLiteral("?"));
    EXPECT_EQ(tree.Directory(), gamma);
    // Caught by hand because the message text is checked as well as the throw.
    try {
        tree.SetDirectory(QString());
        ADD_FAILURE() << "an empty folder was taken";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Invalid Directory Name");
    }
    // A folder that does not exist: the root of the current folder's drive.
    tree.SetDirectory(qs(dir / "Alpha/missing"));
    EXPECT_EQ(tree.Directory(), QStringLiteral("/"));

    // A folder the owner keeps out of the tree leaves the selection as it is.
    TDirTree refusing;
    // The handler gets the full path with its closing slash, so this turns away just folders named
    // Gamma.
    refusing.OnAddDir = [](const QString &path, bool &add) { add = !path.endsWith(QStringLiteral("/Gamma/")); };
    refusing.Loaded();
    refusing.SetDirectory(qs(dir / "Alpha"));
    refusing.SetDirectory(gamma);
    EXPECT_EQ(refusing.Directory(), folderOf(dir / "Alpha"));
}

TEST_F(DirTreeTest, FoldersShowByTheirAttributes)
{
    // The scripted folder lists one folder of each kind; the folders on the
    // way to it are listed for real, with attributes the case lets through.
    const QString scripted = folderOf(dir.path());
    // Attribute bits added to the real folders above the scripted one. A filter for hidden folders
    // alone would otherwise drop an ordinary parent, and the scripted folder could not be reached.
    int wayAttr = 0;
    struct Entry {
        const char *name;
        int attr;
    };
    // The two dot entries and "file", which lacks faDirectory, must not show under any filter.
    const Entry entries[] = {{".", faDirectory},         {"..", faDirectory},
                             {"plain", faDirectory},     {"hidden", faDirectory | faHidden},
                             {"system", faDirectory | faSysFile}, {"archive", faDirectory | faArchive},
                             {"readonly", faDirectory | faReadOnly}, {"file", faArchive}};
    size_t next = 0;
    // Replaces the tree's folder search: first opens a listing, result 0 means rec holds an entry,
    // and 18 ends it. Paths other than the scripted one go to the real search. The position in
    // next is shared, so only one listing of the scripted folder can run at a time.
    auto findDir = [&](const QString &path, TDirRec &rec, int &result, bool first) {
        if (path != scripted) {
            result = first ? DirFindFirst(path, rec) : DirFindNext(rec);
            rec.Attr |= wayAttr;
            return;
        }
        // Each new tree lists the folder again, so the position goes back to the start.
        if (first)
            next = 0;
        if (next == std::size(entries)) {
            result = 18;
            return;
        }
        rec.Name = QString::fromLatin1(entries[next].name);
        rec.Attr = entries[next].attr;
        ++next;
        result = 0;
    };
    using A = TDirAttr;
    struct Case {
        const char *what;
        TDirType type;
        QStringList shown;
        int way = 0;
    };
    // A folder shows when one of its kinds is in the set. Normal means neither hidden, system nor
    // archive; read-only does not count, which is why "readonly" appears under normal. For system
    // and archive together, the system bit alone lets the way through.
    const Case cases[] = {
        {"everything", {A::dtNormal, A::dtAll}, {"archive", "hidden", "plain", "readonly", "system"}},
        {"normal only", {A::dtNormal}, {"plain", "readonly"}},
        {"normal and hidden", {A::dtNormal, A::dtHidden}, {"hidden", "plain", "readonly"}},
        {"hidden without normal", {A::dtHidden}, {"hidden"}, faHidden},
        {"system and archive", {A::dtSystem, A::dtArchive}, {"archive", "system"}, faSysFile},
        {"read-only plays no part", {A::dtReadOnly, A::dtHidden}, {"hidden"}, faHidden},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        wayAttr = c.way;
        TDirTree tree;
        tree.OnFindDir = findDir;
        tree.SetDirType(c.type);
        tree.Loaded();
        tree.SetDirectory(scripted);
        // Stops here on failure, because currentItem() might then be another folder or null.
        ASSERT_EQ(tree.Directory(), scripted);
        EXPECT_EQ(childTexts(tree.currentItem()), c.shown);
    }

    // On disk, a name starting with a point is a hidden folder.
    fs::create_directories(dir / ".cache");
    fs::create_directories(dir / "music");
    // No search handler is set on this tree, so it reads the disk.
    TDirTree tree;
    tree.SetDirType({A::dtNormal});
    tree.Loaded();
    tree.SetDirectory(scripted);
    EXPECT_EQ(childTexts(tree.currentItem()), QStringList{QStringLiteral("music")});
    tree.SetDirType({A::dtNormal, A::dtHidden}); // rebuilds, keeping the folder
    EXPECT_EQ(tree.Directory(), scripted);
    EXPECT_EQ(childTexts(tree.currentItem()), (QStringList{QStringLiteral(".cache"), QStringLiteral("music")}));
}

TEST_F(DirTreeTest, TheRecycleBinShowsButNotWhatIsInIt)
{
    fs::create_directories(dir / "RECYCLED/deleted");
    fs::create_directories(dir / ".Trash-1000/files");
    TDirTree tree;
    tree.Loaded();
    tree.SetDirectory(folderOf(dir.path()));
    tree.currentItem()->setExpanded(true);
    // Expands each child before reading it, since an unread one would list its placeholder. The
    // result has the form "name:child,child".
    auto bins = [&] {
        QTreeWidgetItem *top = tree.currentItem();
        QStringList inside;
        for (int i = 0; i < top->childCount(); ++i) {
            top->child(i)->setExpanded(true);
            inside << top->child(i)->text(0) + QLatin1Char(':') + childTexts(top->child(i)).join(QLatin1Char(','));
        }
        return inside;
    };
    EXPECT_EQ(bins(), (QStringList{QStringLiteral(".Trash-1000:files"), QStringLiteral("RECYCLED:deleted")}));
    tree.SetGoBelowRecycleBin(false);
    ASSERT_EQ(tree.Directory(), folderOf(dir.path()));
    tree.currentItem()->setExpanded(true);
    // Checked before bins() runs, because expanding would remove a placeholder and hide the
    // difference.
    for (int i = 0; i < tree.currentItem()->childCount(); ++i)
        EXPECT_EQ(tree.currentItem()->child(i)->childCount(), 0) << "no expand button on a bin";
    EXPECT_EQ(bins(), (QStringList{QStringLiteral(".Trash-1000:"), QStringLiteral("RECYCLED:")}));
    // Chosen directly, a folder inside the bin is not in the tree.
    tree.SetDirectory(qs(dir / "RECYCLED/deleted"));
    EXPECT_EQ(tree.Directory(), folderOf(dir.path()));
}

TEST_F(DirTreeTest, EachDriveRemembersItsLastFolder)
{
    fs::create_directories(dir / "Music/Rock");
    TDirTree tree;
    tree.Loaded();
    // Before anything is chosen, C starts with the working directory of the process, and "?"
    // stands for no drive and no folder.
    EXPECT_EQ(tree.LastDir('C'), QDir::currentPath() + QLatin1Char('/'));
    EXPECT_EQ(tree.LastDir('D'), QString());
    EXPECT_EQ(tree.GetDrive(), '?');
    EXPECT_EQ(tree.Directory(), QStringLiteral("?"));

    const QString rock = folderOf(dir / "Music/Rock");
    tree.SetDirectory(rock);
    // Letters are taken in either case and reported in upper case.
    tree.SetDrive('d');
    EXPECT_EQ(tree.GetDrive(), 'D');
    EXPECT_EQ(tree.Directory(), QStringLiteral("?")); // a CD drive has no folder here
    tree.SetDrive('c');
    EXPECT_EQ(tree.Directory(), rock);
    tree.SetDrive('C'); // the same drive: nothing happens
    EXPECT_EQ(tree.Directory(), rock);

    // The last folder went away meanwhile: the drive's root.
    tree.SetDrive('D');
    // Removed while D is selected: choosing C while already on it does nothing, so the missing
    // folder would go unnoticed.
    fs::remove_all(dir / "Music/Rock");
    tree.SetDrive('C');
    EXPECT_EQ(tree.Directory(), QStringLiteral("/"));
    tree.SetDrive('Q'); // no such drive
    EXPECT_EQ(tree.Directory(), QStringLiteral("/"));
}
