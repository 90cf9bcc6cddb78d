/*
 * Shows drives and their folders as a tree that is filled only as far as it is needed. ReadDrives
 * makes the top nodes, ReadChildren fills a node once from the folder enumeration, and
 * MarkExpandable merely looks for one acceptable subfolder to decide on an expand button. What the
 * tree knows of a node lives in the item's data roles, so a placeholder is simply an item without
 * RoleEntry. Expanding a node runs Expanding; selecting one runs Change, which records the drive's
 * last folder. SetDirectory walks down from a top node, reading as it goes; until the drives are
 * read it only stores the path, which ReadDrives applies at its end.
 */
#include "dialogs/DirTree.h"

#include "platform/base/Paths.h"
#include "platform/drives/DriveTable.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/ScreenCursor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <stdexcept>

namespace drives = platform::drives;

namespace {

// RoleEntry marks a real node, RoleRead one whose children come from the disk, and RoleDrive holds
// the letter as an int. The two image roles keep the indexes, because the QIcon made from them
// cannot be turned back into them.
enum Role {
    RolePath = Qt::UserRole,
    RoleRead,
    RoleDrive,
    RoleEntry,
    RoleImage,
    RoleSelectedImage,
};

// False for null, for a placeholder, whose unset role reads as false, and for a node that
// NodeDeleted has already handled.
bool hasEntry(const QTreeWidgetItem *node)
{
    return node && node->data(0, RoleEntry).toBool();
}

// Changes ASCII letters only. Other characters pass through, so a caller must still check the
// range before using the result as an index.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Drawing held back while the tree changes in bulk, and the hourglass shown.
class BulkChange {
public:
    // Remembers whether drawing was on instead of assuming it, so that an inner scope does not
    // switch it on again while an outer one still holds it back.
    explicit BulkChange(QWidget *widget)
        : m_widget(widget), m_cursor(Qt::WaitCursor), m_wasEnabled(widget->updatesEnabled())
    {
        m_widget->setUpdatesEnabled(false);
    }
    ~BulkChange() { m_widget->setUpdatesEnabled(m_wasEnabled); }
    BulkChange(const BulkChange &) = delete;
    BulkChange &operator=(const BulkChange &) = delete;

private:
    QWidget *m_widget;
    vcl::ScreenCursorScope m_cursor;
    bool m_wasEnabled;
};

} // namespace

// Reads no folder yet: the nodes come with the first showEvent or a call of Loaded, which leaves
// the owner time to set filters and callbacks.
TDirTree::TDirTree(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    // Deep folders scroll sideways instead of losing their names.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // A narrow pane: each level indents no more than its expand mark needs,
    // so the names of folders a few levels down still fit beside it.
    setIndentation(kIndentation);
    setIconSize(QSize(16, 16));
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Where SetDirectory goes instead of a network folder while m_allowNetwork is off.
    m_windowsDir = QString::fromStdString(platform::windowsFolder().string());
    AddBackslash(m_windowsDir);

    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { vcl::guard([&] { Change(current); }); });
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem *node) {
                vcl::guard([&] {
                    Expanding(node);
                    // A collapsed node's subfolders take no room in the
                    // scroll range: only now can their names be brought in.
                    ShowNamesOf(node);
                });
            });

    // Every drive's last folder starts at its root; the current folder's
    // drive at the current folder.
    for (const auto &d : drives::drives()) {
        // The letter becomes an index into 26 slots ('C' gives 2); anything outside A to Z would
        // fall outside the array.
        if (d.letter < 'A' || d.letter > 'Z')
            continue;
        // AddBackslash leaves an empty root empty, so a drive without a folder gets "" as its last
        // folder.
        QString root = QString::fromStdString(d.root.string());
        AddBackslash(root);
        m_lastDir[size_t(d.letter - 'A')] = root;
    }
    QString current = QDir::currentPath();
    AddBackslash(current);
    // Has to follow the loop, which would otherwise overwrite it with the drive's root.
    if (auto d = drives::driveOfPath(current.toStdString()); d && d->letter >= 'A' && d->letter <= 'Z')
        m_lastDir[size_t(d->letter - 'A')] = current;
}

TDirTree::~TDirTree()
{
    // Set before the nodes go: it keeps NodeDeleted from calling OnDeleteItem and makes Change
    // return at once if clear() moves the current item.
    m_destroying = true;
    m_ready = false;
    ClearNodes();
}

// ClosedIcon and any index without a case of its own give the closed folder.
QIcon TDirTree::Image(int index) const
{
    QStyle::StandardPixmap pixmap = QStyle::SP_DirClosedIcon;
    switch (index) {
    case OpenIcon: pixmap = QStyle::SP_DirOpenIcon; break;
    case FixedDriveIcon: pixmap = QStyle::SP_DriveHDIcon; break;
    case RemovableDriveIcon: pixmap = QStyle::SP_DriveFDIcon; break;
    case CdDriveIcon: pixmap = QStyle::SP_DriveCDIcon; break;
    case NetDriveIcon: pixmap = QStyle::SP_DriveNetIcon; break;
    default: break;
    }
    return style()->standardIcon(pixmap, nullptr, this);
}

QString TDirTree::DriveDisplayName(const drives::Drive &drive)
{
    const QString letter = QStringLiteral("(%1:)").arg(QLatin1Char(drive.letter));
    if (!drive.label.empty())
        return QString::fromStdString(drive.label) + QLatin1Char(' ') + letter;
    switch (drive.type) {
    case drives::DriveType::CdRom: return QStringLiteral("CD Drive ") + letter;
    case drives::DriveType::Removable: return QStringLiteral("Removable Disk ") + letter;
    case drives::DriveType::Remote: return QStringLiteral("Network Drive ") + letter;
    // Every type not named above ends here, Unknown and NoRootDir included; without a label, drive
    // C reads "Local Disk (C:)".
    default: return QStringLiteral("Local Disk ") + letter;
    }
}

void TDirTree::showEvent(QShowEvent *event)
{
    QTreeWidget::showEvent(event);
    // Only the first showing may read the drives, and only if Loaded has not done so; hiding and
    // showing the tree later keeps its nodes.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (ReadOnStart && !m_ready)
            ReadDrives();
    }
}

void TDirTree::Loaded()
{
    ReadDrives();
}

void TDirTree::ReadDrives()
{
    // The callbacks run while the nodes are replaced and may call back into the tree. A nested
    // ReadDrives returns here, and a nested SetDirectory finds m_ready off and stores its path for
    // the end.
    if (m_reading)
        return;
    m_ready = false;
    m_reading = true;
    {
        BulkChange bulk(this);
        ClearNodes();
        m_drives.clear();
        auto table = drives::drives();
        std::sort(table.begin(), table.end(), [](const auto &a, const auto &b) { return a.letter < b.letter; });
        for (const auto &d : table) {
            if (d.letter < 'A' || d.letter > 'Z')
                continue;
            if (!m_allowNetwork && d.type == drives::DriveType::Remote)
                continue;
            DriveInfo info;
            info.letter = d.letter;
            info.root = QString::fromStdString(d.root.string());
            AddBackslash(info.root);
            info.type = int(d.type);
            // Recorded before CanAddDir is asked, so DriveOfLetter also knows a refused drive,
            // although that one has no node.
            m_drives.push_back(info);
            if (!CanAddDir(info.root))
                continue;
            int image = FixedDriveIcon;
            if (d.type == drives::DriveType::CdRom)
                image = CdDriveIcon;
            else if (d.type == drives::DriveType::Removable)
                image = RemovableDriveIcon;
            else if (d.type == drives::DriveType::Remote)
                image = NetDriveIcon;
            QTreeWidgetItem *node = AddRootNode(info, DriveDisplayName(d), image);
            // Looking for subfolders on these kinds would access the medium or has no folder to
            // start from. They get an expand button unseen, which goes away on expanding if
            // nothing is found.
            const bool untouched = d.type == drives::DriveType::Unknown || d.type == drives::DriveType::NoRootDir
                                   || d.type == drives::DriveType::Removable || d.type == drives::DriveType::CdRom
                                   || info.root.isEmpty();
            if (FastLoad || untouched)
                new QTreeWidgetItem(node); // the empty placeholder: an expand button, nothing read
            else
                MarkExpandable(node);
        }
    }
    // Both flags must change before the pending folder is applied: with m_ready off SetDirectory
    // would only store it again, and with m_reading on Change would not record it as the drive's
    // last folder.
    m_reading = false;
    m_ready = true;
    if (!m_pendingDirectory.isEmpty()) {
        const QString pending = m_pendingDirectory;
        // Emptied before the call, so a path that fails is not tried again at the next read.
        m_pendingDirectory.clear();
        try {
            SetDirectory(pending);
        } catch (const std::exception &) {
        }
    }
}

// Tries ever weaker choices until something is selected: the folder selected before, the top node
// of its drive, then the last folder of another drive, and finally that drive's own node.
void TDirTree::Rebuild()
{
    // Must come before ReadDrives, which deletes the node the path is taken from.
    const QString remembered = GetDirectory();
    ReadDrives();
    auto trySelect = [this](const QString &path) {
        try {
            if (!path.isEmpty())
                SetDirectory(path);
        } catch (const std::exception &) {
        }
    };
    if (remembered != QLatin1String("?"))
        trySelect(remembered);
    if (topLevelItemCount() == 0 || currentItem())
        return;
    if (QTreeWidgetItem *top = TopNodeOf(remembered))
        trySelect(GetNodePath(top));
    if (currentItem())
        return;
    // Takes the first top node that has no children or whose first child has itself been read.
    // When none qualifies, the last top node is used, so chosen is not null after this.
    QTreeWidgetItem *chosen = nullptr;
    for (int i = 0; i < topLevelItemCount() && !chosen; ++i) {
        QTreeWidgetItem *top = topLevelItem(i);
        if (top->childCount() == 0 || ChildrenRead(top->child(0)))
            chosen = top;
    }
    if (!chosen)
        chosen = topLevelItem(topLevelItemCount() - 1);
    const char letter = char(chosen->data(0, RoleDrive).toInt());
    const QString last = LastDir(letter);
    trySelect(last);
    // The last folder may be empty, filtered out or gone, in which case SetDirectory may have
    // ended up elsewhere or nowhere. The drive's node is then selected directly.
    if (GetDirectory() != last) {
        setCurrentItem(chosen);
        if (currentItem() == chosen)
            Change(chosen);
    }
}

QTreeWidgetItem *TDirTree::AddRootNode(const DriveInfo &drive, const QString &display, int image)
{
    auto *node = new QTreeWidgetItem(this);
    node->setText(0, display);
    node->setToolTip(0, drive.root);
    node->setData(0, RoleEntry, true);
    node->setData(0, RolePath, drive.root);
    node->setData(0, RoleRead, false);
    node->setData(0, RoleDrive, int(drive.letter));
    // Comes last because it calls OnGetIcon, whose handler may ask for the node's path and drive.
    SetNodeIcons(node, image);
    return node;
}

QTreeWidgetItem *TDirTree::AddChildNode(QTreeWidgetItem *parent, const QString &folder)
{
    QString path = folder;
    AddBackslash(path);
    auto *node = new QTreeWidgetItem(parent);
    // The trailing "/" has to go first, since fileName() of "/srv/data/" is empty while that of
    // "/srv/data" is "data".
    node->setText(0, QFileInfo(RemoveBackslash(path)).fileName());
    node->setData(0, RoleEntry, true);
    node->setData(0, RolePath, path);
    node->setData(0, RoleRead, false);
    // Handed down from the drive's node, so GetDrive and Change get the letter at any depth
    // without searching the drive table.
    node->setData(0, RoleDrive, parent->data(0, RoleDrive));
    SetNodeIcons(node, ClosedIcon);
    return node;
}

void TDirTree::SetNodeIcons(QTreeWidgetItem *node, int index)
{
    // A closed folder opens while selected; every other image stays the same in both states.
    SetNodeImages(node, index, index == ClosedIcon ? int(OpenIcon) : index);
    if (OnGetIcon)
        OnGetIcon(node);
}

// Gives -1 for null, but 0, the same as ClosedIcon, for a placeholder that never got an image.
int TDirTree::NodeImage(const QTreeWidgetItem *node) const
{
    return node ? node->data(0, RoleImage).toInt() : -1;
}

int TDirTree::NodeSelectedImage(const QTreeWidgetItem *node) const
{
    return node ? node->data(0, RoleSelectedImage).toInt() : -1;
}

// Puts both pictures into one QIcon under its Normal and Selected modes, so the view switches
// between them by itself. It does not call OnGetIcon, so a handler of that callback can use it
// without recursion.
void TDirTree::SetNodeImages(QTreeWidgetItem *node, int image, int selectedImage)
{
    if (!node)
        return;
    node->setData(0, RoleImage, image);
    node->setData(0, RoleSelectedImage, selectedImage);
    QIcon icon;
    const QIcon normal = Image(image), selected = Image(selectedImage);
    for (const QSize &size : normal.availableSizes())
        icon.addPixmap(normal.pixmap(size), QIcon::Normal);
    for (const QSize &size : selected.availableSizes())
        icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    // An icon that reports no sizes adds no pixmaps above; the normal icon then serves both
    // states.
    if (icon.isNull())
        icon = normal;
    node->setIcon(0, icon);
}

// Null is covered by hasEntry, so currentItem() can be passed unchecked.
QString TDirTree::GetNodePath(const QTreeWidgetItem *node) const
{
    return hasEntry(node) ? node->data(0, RolePath).toString() : QString();
}

bool TDirTree::ChildrenRead(const QTreeWidgetItem *node) const
{
    return hasEntry(node) && node->data(0, RoleRead).toBool();
}

QString TDirTree::LastDir(char letter) const
{
    letter = upper(letter);
    if (letter < 'A' || letter > 'Z')
        return {};
    return m_lastDir[size_t(letter - 'A')];
}

// OnAddDir has the last word, but is not asked about a folder the recycle-bin rule has already
// refused.
bool TDirTree::CanAddDir(const QString &path) const
{
    if (!m_goBelowRecycleBin) {
        // A recycle-bin folder itself shows, what lies below it does not.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Stops before the last part: "/recycled/" has one part and passes, while "/recycled/x/"
        // is refused because of its first. The prefix test also catches names such as
        // ".Trash-1000".
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const QString name = parts.at(i).toLower();
            if (name == QLatin1String("recycled") || name.startsWith(QLatin1String(".trash")))
                return false;
        }
    }
    bool doAdd = true;
    if (OnAddDir)
        OnAddDir(path, doAdd);
    return doAdd;
}

// A hidden, system or archive folder needs the flag for each attribute it has; a folder with none
// of the three needs dtNormal. With only dtHidden set, attributes 0x12 (folder, hidden) pass and
// 0x10 (plain folder) fails.
bool TDirTree::MatchesDirType(int attr) const
{
    if (m_dirType.has(TDirAttr::dtAll))
        return true;
    if ((attr & faHidden) && !m_dirType.has(TDirAttr::dtHidden))
        return false;
    if ((attr & faSysFile) && !m_dirType.has(TDirAttr::dtSystem))
        return false;
    if ((attr & faArchive) && !m_dirType.has(TDirAttr::dtArchive))
        return false;
    return m_dirType.has(TDirAttr::dtNormal) || (attr & (faHidden | faSysFile | faArchive)) != 0;
}

// The same rec is refilled for every entry, so `each` must copy whatever it wants to keep.
void TDirTree::Enumerate(const QString &path, const std::function<bool(const TDirRec &)> &each)
{
    TDirRec rec;
    if (OnFindDir) {
        for (bool first = true;; first = false) {
            // Reset on every round, so a handler that leaves result alone ends the listing instead
            // of looping for ever.
            int result = 1;
            OnFindDir(path, rec, result, first);
            if (result != 0 || !each(rec))
                break;
        }
        return;
    }
    for (int result = DirFindFirst(path, rec); result == 0; result = DirFindNext(rec))
        if (!each(rec))
            break;
    // Reached after a full listing, a failed start and an early stop alike, so the open search is
    // released each time.
    DirFindClose(rec);
}

// Applies the same tests as ReadChildren but stops at the first hit, so a button appears only
// where expanding would show something. Nodes that are read or already have a child are left
// alone.
void TDirTree::MarkExpandable(QTreeWidgetItem *node)
{
    if (!hasEntry(node) || ChildrenRead(node) || node->childCount() > 0)
        return;
    const QString path = GetNodePath(node);
    bool found = false;
    Enumerate(path, [&](const TDirRec &rec) {
        if (!(rec.Attr & faDirectory) || rec.Name == QLatin1String(".") || rec.Name == QLatin1String(".."))
            return true;
        if (!CanAddDir(path + rec.Name + QLatin1Char('/')) || !MatchesDirType(rec.Attr))
            return true;
        found = true;
        return false;
    });
    // Given no RoleEntry, so the rest of the code does not take it for a folder; ReadChildren
    // deletes it before adding the real children.
    if (found)
        (new QTreeWidgetItem(node))->setText(0, QStringLiteral("**"));
}

void TDirTree::ReadChildren(QTreeWidgetItem *node)
{
    if (!hasEntry(node) || ChildrenRead(node))
        return;
    DeleteChildren(node);
    // Set before the enumeration, so a callback that leads back here returns at once. A folder
    // that cannot be listed also counts as read and is not tried again until the tree is rebuilt.
    node->setData(0, RoleRead, true);
    const QString path = GetNodePath(node);
    QStringList names;
    Enumerate(path, [&](const TDirRec &rec) {
        if ((rec.Attr & faDirectory) && rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")
            && CanAddDir(path + rec.Name + QLatin1Char('/')) && MatchesDirType(rec.Attr))
            names << rec.Name;
        return true;
    });
    // Being stable, it leaves names that differ only in case, such as "Src" and "src", in the
    // order they were delivered.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    for (const QString &name : names)
        AddChildNode(node, path + name);
}

// Looks one level ahead: the children of an expanded node need their own buttons before the user
// can open them.
void TDirTree::ProbeChildren(QTreeWidgetItem *node)
{
    for (int i = 0; i < node->childCount(); ++i)
        MarkExpandable(node->child(i));
}

void TDirTree::Expanding(QTreeWidgetItem *node)
{
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    // Does nothing from the second expansion on, whereas ProbeChildren runs every time. An unread
    // child without a button is thus checked again and gains one if subfolders have appeared
    // meanwhile.
    ReadChildren(node);
    ProbeChildren(node);
}

// Goes through the children first, then the node itself, placeholders included. It only announces
// the deletion; freeing the item is left to the caller.
void TDirTree::NodeDeleted(QTreeWidgetItem *node)
{
    for (int i = 0; i < node->childCount(); ++i)
        NodeDeleted(node->child(i));
    // Cleared before OnDeleteItem is called, so a handler gets "" from GetNodePath; the node's
    // text and drive letter are still there.
    node->setData(0, RoleEntry, false);
    node->setData(0, RolePath, QVariant());
    if (OnDeleteItem && !m_destroying)
        OnDeleteItem(node);
}

void TDirTree::DeleteChildren(QTreeWidgetItem *node)
{
    while (node->childCount() > 0) {
        QTreeWidgetItem *child = node->child(node->childCount() - 1);
        NodeDeleted(child);
        // Deleting an item also takes it out of its parent, which is what lets the loop end.
        delete child;
    }
}

// Every node is announced while the whole tree still stands; clear() then frees them all together.
void TDirTree::ClearNodes()
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        NodeDeleted(topLevelItem(i));
    clear();
}

QString TDirTree::GetDirectory() const
{
    const QString path = GetNodePath(currentItem());
    return path.isEmpty() ? QStringLiteral("?") : path;
}

char TDirTree::GetDrive() const
{
    const QTreeWidgetItem *node = currentItem();
    if (!hasEntry(node))
        return '?';
    return char(node->data(0, RoleDrive).toInt());
}

// The pointer refers into m_drives and is good only until ReadDrives next clears that list.
const TDirTree::DriveInfo *TDirTree::DriveOfLetter(char letter) const
{
    for (const auto &d : m_drives)
        if (d.letter == upper(letter))
            return &d;
    return nullptr;
}

// The longest matching root wins: with "/" and "/mnt/d/", the path "/mnt/d/x/" belongs to the
// second. The closing "/" of the roots keeps "/mnt/data/" from matching "/mnt/d/".
QTreeWidgetItem *TDirTree::TopNodeOf(const QString &path) const
{
    QTreeWidgetItem *best = nullptr;
    qsizetype bestLength = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = topLevelItem(i);
        const QString root = GetNodePath(top);
        if (!root.isEmpty() && path.startsWith(root) && root.size() > bestLength) {
            best = top;
            bestLength = root.size();
        }
    }
    return best;
}

QString TDirTree::CurrentDriveRoot() const
{
    QString current = QDir::currentPath();
    AddBackslash(current);
    if (auto d = drives::driveOfPath(current.toStdString()); d && !d->root.empty()) {
        QString root = QString::fromStdString(d->root.string());
        AddBackslash(root);
        return root;
    }
    return QStringLiteral("/");
}

// A path that belongs to no known drive counts as local.
bool TDirTree::IsRemote(const QString &path) const
{
    const auto d = drives::driveOfPath(path.toStdString());
    return d && d->type == drives::DriveType::Remote;
}

void TDirTree::SetDirectory(const QString &input)
{
    if (input.isEmpty())
        throw std::runtime_error("Invalid Directory Name");
    if (input == QLatin1String("?"))
        return;
    // cleanPath removes a trailing "/", so it is added again afterwards. In the current folder
    // "/srv", "x/../y" becomes "/srv/y/".
    QString value = QDir::cleanPath(QFileInfo(input).absoluteFilePath());
    AddBackslash(value);
    if (!QFileInfo(RemoveBackslash(value)).isDir())
        value = CurrentDriveRoot();
    // Tested after the fallback above, because the current folder's drive may itself be a network
    // drive.
    if (!m_allowNetwork && IsRemote(value))
        value = m_windowsDir;
    if (!m_ready) {
        // Already absolute, so a later change of the current folder does not alter its meaning. A
        // second call before the drives are read replaces the first.
        m_pendingDirectory = value;
        return;
    }
    BulkChange bulk(this);
    QTreeWidgetItem *node = TopNodeOf(value);
    if (!node)
        return;
    ReadChildren(node);
    const QString root = GetNodePath(node);
    // For the root "/mnt/d/" and the value "/mnt/d/a/b/" this leaves "a" and "b". The loop
    // compares full paths, case included, and needs each node read before it can look for the next
    // part.
    const QStringList parts = value.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString wanted = GetNodePath(node) + part + QLatin1Char('/');
        QTreeWidgetItem *found = nullptr;
        for (int i = 0; i < node->childCount() && !found; ++i)
            if (GetNodePath(node->child(i)) == wanted)
                found = node->child(i);
        // The folder is filtered out or was not there when its parent was read. The selection
        // stays, and so do the nodes read on the way.
        if (!found)
            return;
        node = found;
        ReadChildren(node);
    }
    setCurrentItem(node);
    // Also expands the collapsed folders above the node, which sends them through Expanding and so
    // gives their children expand buttons.
    scrollToItem(node, QAbstractItemView::PositionAtTop);
    // Comes last because scrollToItem may move the view sideways as well.
    ShowNamesOf(node);
}

void TDirTree::ShowNamesOf(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // The column and the scroll range follow the nodes just read.
    header()->resizeSections(QHeaderView::ResizeToContents);
    // Brings the scroll bar's range up to date; setValue below would otherwise be cut off at the
    // old maximum.
    updateGeometries();
    QScrollBar *bar = horizontalScrollBar();
    // Empty for a node inside a collapsed folder, which has no place to scroll to.
    const QRect rect = visualItemRect(node);
    if (rect.isEmpty())
        return;
    // In the tree's own coordinates, whatever it is scrolled to.
    const int nodeLeft = rect.left() + bar->value();
    const int textOffset = iconSize().width() + kTextMargin;
    const QFontMetrics metrics = fontMetrics();
    // The rightmost end among the node's own name and those of its children, which start one
    // indentation further in.
    int right = nodeLeft + textOffset + metrics.horizontalAdvance(node->text(0));
    for (int i = 0; i < node->childCount(); ++i)
        right = std::max(right, nodeLeft + indentation() + textOffset +
                                    metrics.horizontalAdvance(node->child(i)->text(0)));
    // As little as the names need, and never past the node's expand mark,
    // so whatever fits on the left stays in view.
    const int wanted = std::clamp(right - viewport()->width(), 0, std::max(0, nodeLeft - indentation()));
    // For a node at 60, an indentation of 12 and a pane 150 wide, names ending at 170 need 20,
    // names ending at 220 would need 70 but get 48, and names ending at 120 get 0.
    bar->setValue(wanted);
}

// Does nothing for a letter missing from m_drives, hence also before the drives have been read.
void TDirTree::SetDrive(char letter)
{
    letter = upper(letter);
    if (GetDrive() == letter)
        return;
    try {
        const DriveInfo *drive = DriveOfLetter(letter);
        if (!drive)
            return;
        if (drive->root.isEmpty()) {
            // A drive without a folder: its own node.
            for (int i = 0; i < topLevelItemCount(); ++i)
                if (char(topLevelItem(i)->data(0, RoleDrive).toInt()) == letter)
                    setCurrentItem(topLevelItem(i));
            return;
        }
        QString path = LastDir(letter);
        if (path.isEmpty() || !QFileInfo(RemoveBackslash(path)).isDir())
            path = drive->root;
        SetDirectory(path);
    } catch (const std::exception &) {
    }
}

void TDirTree::Change(QTreeWidgetItem *node)
{
    if (m_destroying || !node)
        return;
    // While ReadDrives replaces the nodes the current item can move without anyone choosing a
    // folder, so the remembered folders are left alone. OnChange is still called.
    if (!m_reading && hasEntry(node)) {
        const char letter = char(node->data(0, RoleDrive).toInt());
        if (letter >= 'A' && letter <= 'Z')
            m_lastDir[size_t(letter - 'A')] = GetNodePath(node);
    }
    if (OnChange)
        OnChange(node);
}

// Like the two setters below, it only stores the value while the tree is not ready; the next
// ReadDrives works with it.
void TDirTree::SetDirType(const TDirType &value)
{
    if (value == m_dirType)
        return;
    m_dirType = value;
    if (m_ready)
        Rebuild();
}

// Affects two places: ReadDrives leaves out network drives, and SetDirectory diverts network paths
// to m_windowsDir.
void TDirTree::SetAllowNetwork(bool value)
{
    if (value == m_allowNetwork)
        return;
    m_allowNetwork = value;
    if (m_ready)
        Rebuild();
}

// When switched off while a folder below a bin is selected, Rebuild no longer finds that folder
// and tries its drive's top node instead.
void TDirTree::SetGoBelowRecycleBin(bool value)
{
    if (value == m_goBelowRecycleBin)
        return;
    m_goBelowRecycleBin = value;
    if (m_ready)
        Rebuild();
}
