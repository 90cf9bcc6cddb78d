// The player page's playlist views: the tree TreeView2 (catalogue node,
// playlists node, one node per playlist), the playlist list LVPL in the
// catalogue list's place, one playlist shown in the catalogue list, the
// playlist name dialog, and deleting playlists and titles.

#include "mainwindow/PWXMainCode.h"

#include "mainwindow/MoveCode.h"
#include "mainwindow/PLEnterCode.h"
#include "library/PlaylistMoves.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/TimeTexts.h"
#include "dialogs/TitleList.h"
#include "platform/base/Text.h"
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/Trim.h"

#include <QApplication>
#include <QDrag>
#include <QBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

namespace {

// Nodes and rows carry their data in these item roles. The playlist id sits behind a tree node's
// visible text, because that text changes with name, count and length and can't serve as a key.
constexpr int kIdRole = Qt::UserRole;
// The image number is stored next to the icon, since a QIcon can't be asked which number it was
// drawn from.
constexpr int kImageRole = Qt::UserRole + 1;
// Result of ShowMsg that counts as consent in the two deletion questions; other results leave the
// data alone.
constexpr int kModalYes = 6;
// LVPL: caption, count, length, then id and seconds hidden.
constexpr int kRowIdColumn = 3;
// Raw seconds as a plain number, while column 2 shows the same length formatted as a time.
constexpr int kRowSecondsColumn = 4;

// Both conversions go through UTF-8, so text keeps its non-ASCII characters on the way between the
// widgets and the library's std::string calls.
QString qs(const std::string &text) { return QString::fromStdString(text); }
std::string ss(const QString &text) { return text.toStdString(); }
QString trimmed(const QString &text) { return qs(platform::trim(ss(text))); }

// Builds the visible text of a playlist node. A list named Jazz with 12 titles gives "Jazz (12 --
// ", then the formatted length, then ")". The tree sorts by this text, so a changed count can also
// affect the order among lists of the same name.
QString playlistText(const QString &name, int count, int seconds)
{
    return name + QStringLiteral(" (") + QString::number(count) + QStringLiteral(" -- ") +
           qs(SecondsToTimeText(seconds)) + QStringLiteral(")");
}

// ImageList1: 0 catalogue, 1 playlist, 2 playlists, 5 the list that plays.
QIcon imageListIcon(int image)
{
    // Grey stays in place for an image number outside 0, 1, 2 and 5.
    QColor colour = Qt::gray;
    switch (image) {
    case 0: colour = QColor(0, 0, 128); break;
    case 1: colour = QColor(0, 128, 128); break;
    case 2: colour = QColor(128, 128, 0); break;
    case 5: colour = QColor(0, 160, 0); break;
    default: break;
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(colour);
    painter.setPen(Qt::black);
    // With the one pixel pen the outline runs from pixel 2 to pixel 13 in both directions, which
    // leaves a transparent edge of two pixels around it in the 16 by 16 icon.
    painter.drawRect(2, 2, 11, 11);
    return QIcon(pixmap);
}

// Watches a control's keys for the window; true swallows the event.
class KeyWatcher : public QObject {
public:
    // The parent owns the watcher, so it dies with its control. The caller still has to install it
    // as an event filter; construction alone watches nothing.
    KeyWatcher(QObject *parent, std::function<bool(QKeyEvent *)> handler)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // Starts as false, so the control still gets the key when the handler ends without giving
        // an answer.
        bool taken = false;
        vcl::guard([&] { taken = m_handler(static_cast<QKeyEvent *>(event)); });
        return taken;
    }

private:
    std::function<bool(QKeyEvent *)> m_handler;
};

const QString kCrLf2 = QStringLiteral("\r\n\r\n");

// Hands a control's drag events to the window; they never reach the
// control's own drop handling, which would change its rows.
class DragWatcher : public QObject {
public:
    DragWatcher(QObject *parent, std::function<void(QEvent *)> handler)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The release is only reported, never swallowed. The control needs it to finish its own
        // press and selection handling.
        if (event->type() == QEvent::MouseButtonRelease) {
            vcl::guard([&] { m_handler(event); });
            return false;
        }
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            vcl::guard([&] { m_handler(event); });
            // True is returned whatever the handler decided. Acceptance travels in the event
            // itself, which the handler accepts or ignores.
            return true;
        default:
            return false;
        }
    }

private:
    std::function<void(QEvent *)> m_handler;
};

// Whether a drag comes from a list view: the catalogue list's rows.
bool fromListView(const QDropEvent *event)
{
    // Qt gives a source widget only for drags that start in this application. Without one, the
    // MIME type Qt's item views put on their drags decides.
    if (event->source())
        return qobject_cast<const QAbstractItemView *>(event->source()) != nullptr;
    return event->mimeData() && event->mimeData()->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist"));
}

} // namespace

// Asks for a name under the caption; empty optional on Cancel.
static std::optional<QString> askPlaylistName(TPlatewiseFrm7 *form, const QString &caption, const QString &name)
{
    TPlayListFrm dialog(form);
    dialog.setWindowTitle(caption);
    dialog.NameBox->setText(name);
    form->CenterForm(&dialog);
    // The optional separates Cancel from entered text, so callers must test the optional and not
    // whether the string is empty. Text that was accepted comes back trimmed.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return vcl::trim(dialog.NameBox->text());
}

// Creates the tree, LVPL, their menus and the insert marker, and wires their events. TabSheet2,
// RADBLV and MainPopUp must exist before the call. The new widgets and menus get Qt parents, which
// delete them. Methods such as LoadPlaylists use the nodes made here, so this has to run before
// them.
void TPlatewiseFrm7::BuildPlaylistViews()
{
    // Null when the page has no box layout. The views are then still created and connected, but
    // the block that arranges them is skipped.
    auto *page = qobject_cast<QBoxLayout *>(TabSheet2->layout());
    TreeView2 = new QTreeWidget(TabSheet2);
    TreeView2->setObjectName(QStringLiteral("TreeView2"));
    TreeView2->setHeaderHidden(true);
    TreeView2->setAccessibleName(QStringLiteral("Database and playlists"));
    TreeView2->setColumnCount(1);
    TreeView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView2->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView2->setFixedWidth(170);
    TreeView2->setAcceptDrops(true);
    // The tree is a drop target and never a drag source; what a drop means is decided by the
    // watcher installed on its viewport further down.
    TreeView2->setDragDropMode(QAbstractItemView::DropOnly);
    DatabaseNode = new QTreeWidgetItem(TreeView2, {DatabaseNodeText.isEmpty() ? QStringLiteral("Database")
                                                                              : DatabaseNodeText});
    SetNodeImage(DatabaseNode, 0);
    PlaylistsNode = new QTreeWidgetItem(TreeView2, {QStringLiteral("Playlists")});
    SetNodeImage(PlaylistsNode, 2);
    // From here on nodes are ordered by their text, so a node's position says nothing about which
    // playlist it is. FindPlaylistNode therefore compares ids.
    TreeView2->setSortingEnabled(true);
    TreeView2->sortByColumn(0, Qt::AscendingOrder);

    LVPL = new QTreeWidget(TabSheet2);
    LVPL->setObjectName(QStringLiteral("LVPL"));
    LVPL->setRootIsDecorated(false);
    LVPL->setAccessibleName(QStringLiteral("Playlists"));
    LVPL->setColumnCount(5);
    LVPL->setHeaderLabels({QStringLiteral("Playlist"), QStringLiteral("Titles"), QStringLiteral("Length"),
                           QString(), QString()});
    LVPL->setColumnWidth(0, 200);
    LVPL->setColumnWidth(2, 65);
    LVPL->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    LVPL->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    // SelectedPlaylistId and the row searches read the id from this hidden column, so it must be
    // filled although nobody sees it.
    LVPL->setColumnHidden(kRowIdColumn, true);
    LVPL->setColumnHidden(kRowSecondsColumn, true);
    LVPL->setSelectionMode(QAbstractItemView::SingleSelection);
    LVPL->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LVPL->setSortingEnabled(true);
    LVPL->sortByColumn(0, Qt::AscendingOrder);
    LVPL->hide();

    if (page) {
        page->removeWidget(RADBLV);
        ListArea = new QWidget(TabSheet2);
        ListArea->setObjectName(QStringLiteral("ListArea"));
        auto *row = new QHBoxLayout(ListArea);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(page->spacing());
        row->addWidget(TreeView2);
        auto *place = new QGridLayout;
        // Both lists share one grid cell. Showing one and hiding the other makes them trade places
        // without moving the tree, so code that shows one must hide the other.
        place->addWidget(RADBLV, 0, 0);
        place->addWidget(LVPL, 0, 0);
        row->addLayout(place, 1);
        page->addWidget(ListArea, 1);
    }

    // The tree: a press on a node's item chooses it, as does any key's
    // release; Del deletes the selected playlist.
    connect(TreeView2, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem *node) { vcl::guard([this, node] { TreeView2Choose(node); }); });
    TreeView2->installEventFilter(new KeyWatcher(TreeView2, [this](QKeyEvent *key) {
        if (key->type() == QEvent::KeyPress && key->key() == Qt::Key_Delete) {
            DeleteSelectedPlaylist();
            return true;
        }
        // An arrow key has already moved the current node when its release arrives, so the new
        // node is the one chosen. Releases made by auto-repeat are skipped: holding the key down
        // runs through the nodes and loads just the last one.
        if (key->type() == QEvent::KeyRelease && !key->isAutoRepeat())
            TreeView2Choose(TreeView2->currentItem());
        return false;
    }));
    RADBLV->installEventFilter(new KeyWatcher(RADBLV, [this](QKeyEvent *key) {
        if (key->type() == QEvent::KeyPress && key->key() == Qt::Key_Delete) {
            DeleteSelectedTitles();
            return true;
        }
        return false;
    }));
    LVPL->installEventFilter(new KeyWatcher(LVPL, [this](QKeyEvent *key) {
        if (key->type() == QEvent::KeyPress && key->key() == Qt::Key_Delete) {
            DeletePlaylistById(SelectedPlaylistId());
            return true;
        }
        return false;
    }));

    // Connects a menu action to a member function and runs it under the exception guard, so the
    // handlers need no guard of their own.
    auto guarded = [this](QAction *action, void (TPlatewiseFrm7::*member)()) {
        connect(action, &QAction::triggered, this, [this, member] { vcl::guard([this, member] { (this->*member)(); }); });
    };
    auto named = [](QAction *action, const char *name) {
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };

    TreePopUp = new QMenu(TreeView2);
    TreePopUp->setObjectName(QStringLiteral("TreePopUp"));
    QMenu *playMenu = TreePopUp->addMenu(QStringLiteral("&Play playlist"));
    Playplaylist1 = named(playMenu->menuAction(), "Playplaylist1");
    inorder1 = named(playMenu->addAction(QStringLiteral("&ordered")), "inorder1");
    random1 = named(playMenu->addAction(QStringLiteral("&random")), "random1");
    Exportplaylist1 = named(TreePopUp->addAction(QStringLiteral("&Export playlist to Jukecrate...")), "Exportplaylist1");
    TreePopUp->addSeparator();
    Addplaylist1 = named(TreePopUp->addAction(QStringLiteral("&Add playlist")), "Addplaylist1");
    Renameplaylist1 = named(TreePopUp->addAction(QStringLiteral("&Rename playlist")), "Renameplaylist1");
    Deleteplaylist1 = named(TreePopUp->addAction(QStringLiteral("&Delete playlist")), "Deleteplaylist1");
    TreePopUp->addSeparator();
    TreePopUp->addAction(QStringLiteral("&Cancel"));
    guarded(inorder1, &TPlatewiseFrm7::inorder1Click);
    guarded(random1, &TPlatewiseFrm7::random1Click);
    guarded(Addplaylist1, &TPlatewiseFrm7::Addplaylist1Click);
    connect(Renameplaylist1, &QAction::triggered, this, [this] {
        // The coordinates -1, -1 ask for the current node. The two top nodes hold no id, so for
        // them the empty string arrives and the rename does nothing.
        vcl::guard([this] { RenamePlaylistById(trimmed(PlaylistIdAt(-1, -1))); });
    });
    connect(Deleteplaylist1, &QAction::triggered, this, [this] {
        vcl::guard([this] { DeletePlaylistById(trimmed(PlaylistIdAt(-1, -1))); });
    });
    // Texts and enabled states are worked out each time the menu is about to open, so they match
    // the node that is current at that moment.
    connect(TreePopUp, &QMenu::aboutToShow, this, [this] { vcl::guard([this] { TreePopUpPopup(); }); });
    auto popupAt = [this](QTreeWidget *control, QMenu *menu) {
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this, [control, menu](const QPoint &at) {
            // Qt reports the context menu position of a scrolling view in viewport coordinates, so
            // the viewport and not the control must do the mapping. Otherwise the header of LVPL
            // would shift the menu.
            vcl::guard([control, menu, at] { menu->popup(control->viewport()->mapToGlobal(at)); });
        });
        connect(control, &QTreeWidget::itemDoubleClicked, this, [control, menu] {
            // The double click signal brings an item and a column but no position, so the menu
            // opens at the mouse pointer.
            vcl::guard([control, menu] { menu->popup(QCursor::pos()); (void)control; });
        });
    };
    popupAt(TreeView2, TreePopUp);

    puLVPL = new QMenu(LVPL);
    puLVPL->setObjectName(QStringLiteral("puLVPL"));
    QMenu *lvplPlay = puLVPL->addMenu(QStringLiteral("&Play"));
    LVPLPlay = named(lvplPlay->menuAction(), "Play1");
    ordered1 = named(lvplPlay->addAction(QStringLiteral("&ordered")), "ordered1");
    random2 = named(lvplPlay->addAction(QStringLiteral("&random")), "random2");
    LVPLExport = named(puLVPL->addAction(QStringLiteral("&Export to Jukecrate...")), "Export1");
    puLVPL->addSeparator();
    LVPLView = named(puLVPL->addAction(QStringLiteral("&View")), "View1");
    LVPLAdd = named(puLVPL->addAction(QStringLiteral("&Add")), "Add1");
    LVPLRename = named(puLVPL->addAction(QStringLiteral("&Rename")), "Rename1");
    LVPLDelete = named(puLVPL->addAction(QStringLiteral("&Delete")), "Delete1");
    puLVPL->addSeparator();
    puLVPL->addAction(QStringLiteral("&Cancel"));
    guarded(ordered1, &TPlatewiseFrm7::ordered1Click);
    guarded(random2, &TPlatewiseFrm7::random2Click);
    guarded(LVPLView, &TPlatewiseFrm7::ViewLVPLClick);
    guarded(LVPLAdd, &TPlatewiseFrm7::AddLVPLClick);
    connect(LVPLRename, &QAction::triggered, this,
            [this] { vcl::guard([this] { RenamePlaylistById(SelectedPlaylistId()); }); });
    connect(LVPLDelete, &QAction::triggered, this,
            [this] { vcl::guard([this] { DeletePlaylistById(SelectedPlaylistId()); }); });
    popupAt(LVPL, puLVPL);

    // The catalogue menu's editing items beside "&Edit" ("&Play single"
    // goes in front later).
    QAction *first = MainPopUp->actions().value(0);
    MainPopUp->insertSeparator(first);
    Movetoplaylist1 = new QAction(QStringLiteral("&Add to a playlist..."), MainPopUp);
    Movetoplaylist1->setObjectName(QStringLiteral("Movetoplaylist1"));
    MainPopUp->insertAction(first, Movetoplaylist1);
    Deletetitle1 = named(MainPopUp->addAction(QStringLiteral("&Delete")), "Deletetitle1");
    MainPopUp->addSeparator();
    MainPopUp->addAction(QStringLiteral("&Cancel"));
    connect(Deletetitle1, &QAction::triggered, this, [this] {
        vcl::guard([this] {
            repaint();
            DeleteSelectedTitles();
        });
    });
    // Runs before the menu is drawn, because the wording depends on whether the catalogue or a
    // playlist is shown.
    connect(MainPopUp, &QMenu::aboutToShow, this, [this] { vcl::guard([this] { MainPopUpPopup(); }); });
    connect(Movetoplaylist1, &QAction::triggered, this, [this] { vcl::guard([this] { Movetoplaylist1Click(); }); });

    // The green insert marker over the catalogue list.
    pnlInsert = new QFrame(TabSheet2);
    pnlInsert->setObjectName(QStringLiteral("pnlInsert"));
    pnlInsert->setFixedHeight(4);
    pnlInsert->setAutoFillBackground(true);
    QPalette green = pnlInsert->palette();
    green.setColor(QPalette::Window, Qt::green);
    pnlInsert->setPalette(green);
    pnlInsert->hide();

    TreeView2->viewport()->installEventFilter(new DragWatcher(TreeView2, [this](QEvent *event) {
        if (event->type() == QEvent::MouseButtonRelease)
            return;
        if (event->type() == QEvent::DragLeave) {
            event->accept();
            return;
        }
        auto *drop = static_cast<QDropEvent *>(event);
        const QPoint at = drop->position().toPoint();
        if (event->type() == QEvent::Drop) {
            drop->acceptProposedAction();
            // The titles are added first; RADBLVEndDrag then clears the status text and the marker
            // that the drag left behind.
            TreeView2DragDrop(at);
            RADBLVEndDrag();
            return;
        }
        if (event->type() == QEvent::DragEnter) {
            // Qt sends no move events to a widget that ignored the enter, so the enter has to be
            // accepted even if the node under the pointer will be refused.
            drop->acceptProposedAction(); // the moves decide
            return;
        }
        if (TreeView2DragOver(at, fromListView(drop)))
            drop->acceptProposedAction();
        else
            drop->ignore();
    }));
    RADBLV->setAcceptDrops(true);
    RADBLV->viewport()->setAcceptDrops(true);
    RADBLV->viewport()->installEventFilter(new DragWatcher(RADBLV, [this](QEvent *event) {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::DragLeave) {
            // Both ends of a drag that drops nothing here, the pointer leaving and the button
            // coming up, must take the marker away or it would stay over the rows.
            HideInsertMarker();
            if (event->type() == QEvent::DragLeave)
                event->accept();
            return;
        }
        auto *drop = static_cast<QDropEvent *>(event);
        const QPoint at = drop->position().toPoint();
        if (event->type() == QEvent::DragEnter) {
            HideInsertMarker();
            drop->acceptProposedAction();
            return;
        }
        if (event->type() == QEvent::Drop) {
            drop->acceptProposedAction();
            // The drop must run before RADBLVEndDrag, so the final repaint shows the reordered
            // rows.
            RADBLVDragDrop(at);
            RADBLVEndDrag();
            return;
        }
        if (RADBLVDragOver(at, fromListView(drop)))
            drop->acceptProposedAction();
        else
            drop->ignore();
    }));
}

void TPlatewiseFrm7::SetNodeImage(QTreeWidgetItem *node, int image)
{
    node->setData(0, kImageRole, image);
    node->setIcon(0, imageListIcon(image));
}

void TPlatewiseFrm7::SetRowImage(QTreeWidgetItem *row, int image)
{
    row->setData(0, kImageRole, image);
    row->setIcon(0, imageListIcon(image));
}

// ---- loading and keeping the views in step ----------------------------------

void TPlatewiseFrm7::LoadPlaylists()
{
    TreeView2->setUpdatesEnabled(false);
    qDeleteAll(PlaylistsNode->takeChildren());
    LVPL->setUpdatesEnabled(false);
    // The destructor runs on every way out, also when reading the playlists throws. Without it
    // both views could stay frozen with updates switched off. It also puts the highlight on the
    // catalogue node, which does not load the catalogue.
    struct Finish {
        TPlatewiseFrm7 *form;
        ~Finish()
        {
            form->PlaylistsNode->setExpanded(true);
            form->TreeView2->setCurrentItem(form->DatabaseNode);
            form->TreeView2->scrollToTop();
            form->TreeView2->setUpdatesEnabled(true);
            form->LVPL->setUpdatesEnabled(true);
        }
    } finish{this};
    TStringList ids, names, counts, seconds;
    RAListManager->LoadAllPlayLists(ids, names, counts, seconds);
    for (size_t i = 0; i < ids.size(); ++i) {
        // The four lists run in parallel: entry i of each belongs to the same playlist. Counts and
        // seconds arrive as text, and text that is no number becomes 0.
        const int count = qs(counts[i]).toInt(), secs = qs(seconds[i]).toInt();
        AddPlaylistNode(qs(ids[i]), qs(names[i]), count, secs, false);
        AddPlaylistRow(qs(ids[i]), qs(names[i]), count, secs, false);
    }
}

void TPlatewiseFrm7::AddPlaylistNode(const QString &id, const QString &name, int count, int seconds, bool select)
{
    auto *node = new QTreeWidgetItem(PlaylistsNode, {playlistText(name, count, seconds)});
    node->setData(0, kIdRole, id.left(255));
    SetNodeImage(node, 1);
    // Moves the highlight only. The new playlist's titles are not shown until the node is chosen.
    if (select)
        TreeView2->setCurrentItem(node);
    PlaylistsNode->setText(0, QStringLiteral("PlayLists [%1]").arg(PlaylistsNode->childCount()));
}

void TPlatewiseFrm7::AddPlaylistRow(const QString &id, const QString &name, int count, int seconds, bool select)
{
    // The row is made without a parent and joins LVPL once its texts are set, so LVPL sorts a
    // finished row and not an empty one.
    auto *row = new QTreeWidgetItem;
    row->setText(0, name);
    row->setText(1, QString::number(count));
    row->setText(2, qs(SecondsToTimeText(seconds)));
    row->setText(kRowIdColumn, id);
    row->setText(kRowSecondsColumn, QString::number(seconds));
    row->setTextAlignment(1, Qt::AlignCenter);
    row->setTextAlignment(2, Qt::AlignCenter);
    SetRowImage(row, 1);
    LVPL->addTopLevelItem(row);
    if (select) {
        // The old selection is dropped first, so SelectedPlaylistId finds the new row.
        LVPL->clearSelection();
        row->setSelected(true);
    }
}

QString TPlatewiseFrm7::NewPlaylist(const QString &name, bool select)
{
    // The stored playlist has to come first because it supplies the id that ties the node, the row
    // and the stored list together. Both views start at 0 titles and 0 seconds without asking the
    // store again.
    const QString id = qs(RAListManager->AddPlayList(ss(name)));
    AddPlaylistNode(id, name, 0, 0, select);
    AddPlaylistRow(id, name, 0, 0, select);
    return id;
}

void TPlatewiseFrm7::RefreshTreeNodeText(const QString &id)
{
    std::string name;
    int32_t seconds = 0;
    // Name, count and length are read from the store and not passed in, so the store must be
    // changed before this is called. A negative count means there is no information for this id,
    // and the old text stays.
    const int32_t count = RAListManager->GetPlayListInfo(ss(id), name, seconds);
    if (count < 0)
        return;
    if (QTreeWidgetItem *node = FindPlaylistNode(id))
        node->setText(0, playlistText(qs(name), count, seconds));
}

void TPlatewiseFrm7::RefreshLVPLItemText(const QString &id)
{
    std::string name;
    int32_t seconds = 0;
    const int32_t count = RAListManager->GetPlayListInfo(ss(id), name, seconds);
    if (count < 0)
        return;
    for (int i = 0; i < LVPL->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = LVPL->topLevelItem(i);
        // Rows are matched by id, as two playlists may have the same name and sorting moves rows
        // around.
        if (row->text(kRowIdColumn) != id)
            continue;
        LVPL->setUpdatesEnabled(false);
        // A new name can move the row at once because LVPL is sorted. The pointer stays valid but
        // the index i does not, which is why the method returns after the one match.
        row->setText(0, qs(name));
        row->setText(1, QString::number(count));
        row->setText(2, qs(SecondsToTimeText(seconds)));
        row->setText(kRowIdColumn, id);
        row->setText(kRowSecondsColumn, QString::number(seconds));
        LVPL->setUpdatesEnabled(true);
        return;
    }
}

void TPlatewiseFrm7::RefreshAllPlaylists()
{
    TStringList ids, names, counts, seconds;
    RAListManager->LoadAllPlayLists(ids, names, counts, seconds);
    for (const std::string &id : ids) {
        // Updates the texts of nodes and rows that already exist. Playlists without a node or row
        // are not added here, and those gone from the store are not removed.
        RefreshTreeNodeText(qs(id));
        RefreshLVPLItemText(qs(id));
    }
}

// ---- showing ----------------------------------------------------------------

void TPlatewiseFrm7::ShowPlaylist(const QString &id, bool refresh)
{
    // Choosing the shown list again costs nothing and keeps its selection. With refresh the titles
    // are read anew even for the same id, and the caller has to restore the selection.
    if (!refresh && id == ShownListId)
        return;
    ShownListId = id;
    ShowListCaption();
    RADBLV->setDragEnabled(true);
    {
        // The window is frozen while the rows are replaced, so the list is not painted half
        // filled. The block ends before the selection code, since selecting and scrolling should
        // work on a list that updates again.
        setUpdatesEnabled(false);
        RADBLV->setUpdatesEnabled(false);
        std::optional<vcl::ScreenCursorScope> hourglass;
        // The hourglass is set only over the normal arrow. If a caller such as a deletion already
        // shows a wait cursor, that one stays in charge.
        if (vcl::screenCursor() == Qt::ArrowCursor)
            hourglass.emplace(Qt::WaitCursor);
        // Switches updates back on when the block is left, including the case that reading the
        // titles throws.
        struct Resume {
            TPlatewiseFrm7 *form;
            ~Resume()
            {
                form->RADBLV->setUpdatesEnabled(true);
                form->setUpdatesEnabled(true);
            }
        } resume{this};
        RADBLV->clear();
        // The widget and ShownRows are emptied together, because DeleteTitles uses one row number
        // for both. If they got out of step, the wrong title would be deleted.
        ShownRows.Clear();
        TStringList ids;
        RAListManager->GetPlayListTitles(ss(id), ids);
        // One reading of the title file for the whole list, not one per entry.
        for (const CatalogRow &row : CatalogRows::ReadTitles(*RAInfoManager, ids))
            AddTitleRow(row, false);
    }
    if (refresh || RADBLV->topLevelItemCount() == 0)
        return;
    int index = 0;
    const bool plays = id == PlayingListId;
    if (plays) {
        // In random play the queue position is not the row. With an order of 2, 0, 1 and position
        // 0, the entry that plays is row 2. In ordered play the position is the row itself. A
        // position outside the order gives 0, the first row.
        index = PlayQueue.random() ? PlayQueue.order().value(PlayQueue.index()).toInt() : PlayQueue.index();
    }
    if (QTreeWidgetItem *item = RADBLV->topLevelItem(index)) {
        // NoUpdate moves the current item without touching the selection; the next line then
        // selects the row explicitly.
        RADBLV->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        item->setSelected(true);
        if (plays)
            RADBLV->scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

void TPlatewiseFrm7::ShowPlaylistList()
{
    RADBLV->hide();
    LVPL->show();
    setWindowTitle(QStringLiteral("Tunemill  -  Playlists"));
    // Neither a title nor a list is named in the caption now, so both marks are cleared. Otherwise
    // a later rename or deletion would rewrite the caption through ShowListCaption. ShownListId
    // stays, so going back to the same list needs no new reading.
    CaptionTitleId.clear();
    CaptionListId.clear();
}

void TPlatewiseFrm7::TreeView2Choose(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // The two top nodes are recognised by their pointers, since they carry no id. What remains is
    // a playlist node and is looked up by its id.
    if (node == PlaylistsNode) {
        ShowPlaylistList();
        return;
    }
    if (node == DatabaseNode) {
        LVPL->hide();
        RADBLV->show();
        // With the catalogue already shown the caption stays as it is.
        if (ShownListId != QStringLiteral("-1"))
            ShowDatabase();
        // The list that plays can be looked at but not changed by hand: a disabled list takes no
        // clicks, keys or drags. This is set after the list was switched, because it compares the
        // new ShownListId.
        RADBLV->setEnabled(ShownListId != PlayingListId);
        return;
    }
    const QString id = node->data(0, kIdRole).toString();
    if (id.isEmpty())
        return;
    LVPL->hide();
    RADBLV->show();
    ShowPlaylist(id, false);
    RADBLV->setEnabled(ShownListId != PlayingListId);
}

void TPlatewiseFrm7::ViewLVPLClick()
{
    const QString id = SelectedPlaylistId();
    if (id.isEmpty())
        return;
    LVPL->hide();
    RADBLV->show();
    ShowPlaylist(id, false);
    RADBLV->setEnabled(ShownListId != PlayingListId);
    // The tree follows what the list now shows. This does not load the playlist a second time, as
    // moving the current node from code does not choose it.
    if (QTreeWidgetItem *node = FindPlaylistNode(id))
        TreeView2->setCurrentItem(node);
}

QString TPlatewiseFrm7::PlaylistIdAt(int x, int y) const
{
    // The pair -1, -1 stands for the current node; other values are a position in the tree's
    // viewport. Empty space and nodes without an id both give an empty string, so callers check
    // for that.
    const QTreeWidgetItem *node =
        x == -1 && y == -1 ? TreeView2->currentItem() : TreeView2->itemAt(QPoint(x, y));
    return node ? node->data(0, kIdRole).toString() : QString();
}

QTreeWidgetItem *TPlatewiseFrm7::FindPlaylistNode(const QString &id) const
{
    for (int i = 0; i < PlaylistsNode->childCount(); ++i)
        if (PlaylistsNode->child(i)->data(0, kIdRole).toString() == id)
            return PlaylistsNode->child(i);
    return nullptr;
}

QString TPlatewiseFrm7::SelectedPlaylistId() const
{
    const QList<QTreeWidgetItem *> selected = LVPL->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(kRowIdColumn);
}

QList<int> TPlatewiseFrm7::GetSelectedRows() const
{
    QList<int> rows;
    // Rows come out in ascending order whatever order they were clicked in. DeleteTitles walks the
    // result backwards and depends on this.
    for (int i = 0; i < RADBLV->topLevelItemCount(); ++i)
        if (RADBLV->topLevelItem(i)->isSelected())
            rows.append(i);
    return rows;
}

bool TPlatewiseFrm7::IsTitleQueued(const QString &id) const
{
    // With "-2" as the playing id, or with an empty queue, the answer is no without a look at the
    // ids, so DeleteTitles does not refuse the title.
    if (PlayingListId == QStringLiteral("-2") || PlayQueue.isEmpty())
        return false;
    return PlayQueue.ids().contains(id);
}

// ---- creating, renaming, deleting playlists --------------------------------

void TPlatewiseFrm7::Addplaylist1Click()
{
    if (const auto name = askPlaylistName(this, QStringLiteral("Please enter new playlist name"), QString()))
        NewPlaylist(*name, true);
}

void TPlatewiseFrm7::AddLVPLClick()
{
    const auto name = askPlaylistName(this, QStringLiteral("Please enter new playlist name"), QString());
    if (!name)
        return;
    NewPlaylist(*name, true);
    const QList<QTreeWidgetItem *> selected = LVPL->selectedItems();
    // The selected row also becomes the current one, so the keyboard continues from the new
    // playlist.
    if (!selected.isEmpty())
        LVPL->setCurrentItem(selected.first(), 0, QItemSelectionModel::NoUpdate);
    // NewPlaylist has moved the highlight to the new node, but the page still shows the list of
    // playlists. The tree goes back to the node that belongs to this view.
    TreeView2->setCurrentItem(PlaylistsNode);
}

void TPlatewiseFrm7::RenamePlaylistById(const QString &id)
{
    // Refused before the dialog opens, so nobody types a name in vain.
    if (!id.isEmpty() && id == PlayingListId) {
        ShowMsg(QStringLiteral("Cannot rename a playlist while it is playing.") + kCrLf2 +
                    QStringLiteral("Please stop play first."),
                vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    std::string name;
    int32_t seconds = 0;
    // Fetches the present name to fill the dialog and stops if the id is empty or unknown. The
    // seconds are required by the call and not used here.
    if (id.isEmpty() || RAListManager->GetPlayListInfo(ss(id), name, seconds) < 0)
        return;
    const auto newName = askPlaylistName(this, QStringLiteral("Please rename the playlist"), qs(name));
    if (!newName)
        return;
    RAListManager->RenamePlayList(ss(id), ss(*newName));
    // Both views read the new name back from the store, so they must come after RenamePlayList.
    RefreshTreeNodeText(id);
    RefreshLVPLItemText(id);
    // The window caption is rebuilt only if it currently names this playlist; a caption about
    // something else is left as it is.
    if (CaptionListId == id)
        ShowListCaption();
}

// The playing refusal and the confirmation; false when the playlist stays.
static bool confirmPlaylistDeletion(TPlatewiseFrm7 *form, const QString &id)
{
    if (id == form->PlayingListId) {
        form->ShowMsg(QStringLiteral("Cannot delete a playlist while it is playing.") + kCrLf2 +
                          QStringLiteral("Please stop play first."),
                      vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return false;
    }
    std::string name;
    int32_t seconds = 0;
    // The count goes into the question, and a negative one means the playlist can't be found, so
    // nothing is asked and nothing deleted.
    const int32_t count = form->RAListManager->GetPlayListInfo(ss(id), name, seconds);
    if (count < 0)
        return false;
    return form->ShowMsg(QStringLiteral("Delete playlist \"") + qs(name) + QStringLiteral("\" with ") +
                             QString::number(count) + QStringLiteral(" titles?"),
                         vcl::MsgDlgType::Confirmation,
                         vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0) == kModalYes;
}

void TPlatewiseFrm7::DeletePlaylistById(const QString &id)
{
    // The empty id is tested first, so confirmPlaylistDeletion never compares it with the id of
    // the playing list.
    if (id.isEmpty() || !confirmPlaylistDeletion(this, id))
        return;
    RAListManager->DeletePlayList(ss(id));
    RemovePlaylistRow(id);
    // The node goes last because its removal may load a neighbouring playlist into the list, and
    // by then the store and LVPL are already up to date.
    RemovePlaylistNode(id);
}

void TPlatewiseFrm7::RemovePlaylistRow(const QString &id)
{
    int deleted = -1;
    for (int i = 0; i < LVPL->topLevelItemCount(); ++i)
        if (LVPL->topLevelItem(i)->text(kRowIdColumn) == id) {
            delete LVPL->takeTopLevelItem(i);
            deleted = i;
            break;
        }
    // Counted after the removal, so the indexes below fit the rows that are left. With no row left
    // there is nothing to select.
    const int count = LVPL->topLevelItemCount();
    if (count == 0)
        return;
    // Selects the row above the deleted one: after deleting row 3 it is row 2, and after deleting
    // row 0 it is the new row 0. If the id had no row, the last row is taken.
    const int index = deleted < 0 ? count - 1 : std::max(0, deleted - 1);
    QTreeWidgetItem *row = LVPL->topLevelItem(index);
    LVPL->clearSelection();
    row->setSelected(true);
    // While LVPL is hidden the tree must keep its node, since that node belongs to the titles on
    // show. Only the selection is prepared for the next time LVPL appears.
    if (LVPL->isVisible()) {
        LVPL->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        TreeView2->setCurrentItem(PlaylistsNode);
    }
}

void TPlatewiseFrm7::RemovePlaylistNode(const QString &id)
{
    // Deleting a null pointer does nothing, so an id without a node is harmless.
    delete FindPlaylistNode(id);
    PlaylistsNode->setText(0, QStringLiteral("PlayLists (%1)").arg(PlaylistsNode->childCount()));
    // Read after the deletion on purpose: if the deleted node was current, Qt has moved on to
    // another one, and the page must follow it.
    QTreeWidgetItem *selected = TreeView2->currentItem();
    if (LVPL->isVisible() || !selected)
        return;
    if (selected == PlaylistsNode) {
        ShowPlaylistList();
    } else if (selected->parent() == PlaylistsNode) {
        // Refresh is needed because ShownListId may still match or the content may be out of date.
        // It forces a new reading in both cases.
        ShowPlaylist(selected->data(0, kIdRole).toString(), true);
    }
}

void TPlatewiseFrm7::DeleteSelectedPlaylist()
{
    QTreeWidgetItem *node = TreeView2->currentItem();
    // The id is copied before the node is deleted, because the store and LVPL still need it
    // afterwards.
    const QString id = trimmed(PlaylistIdAt(-1, -1));
    if (!node || id.isEmpty() || !confirmPlaylistDeletion(this, id))
        return;
    // The neighbour has to be found while the node is still in the tree; after the deletion there
    // is nothing to start from.
    QTreeWidgetItem *before = TreeView2->itemAbove(node);
    delete node;
    PlaylistsNode->setText(0, QStringLiteral("PlayLists (%1)").arg(PlaylistsNode->childCount()));
    RAListManager->DeletePlayList(ss(id));
    RemovePlaylistRow(id);
    if (!before)
        before = PlaylistsNode;
    // RemovePlaylistRow may have put the highlight on the playlists node, so the neighbour is made
    // current after it.
    TreeView2->setCurrentItem(before);
    TreeView2->scrollToItem(before);
    if (before->parent())
        ShowPlaylist(before->data(0, kIdRole).toString(), true);
    else
        ShowDatabase();
}

// ---- deleting titles ----------------------------------------------------------

void TPlatewiseFrm7::DeleteSelectedTitles()
{
    const QList<int> rows = GetSelectedRows();
    const qsizetype n = rows.size();
    // The shown id "-1" stands for the catalogue. There a deletion removes the title itself, while
    // in a playlist it removes just the entry, so the question has to say which one is meant.
    const bool playlist = ShownListId != QStringLiteral("-1");
    const QString question = playlist
                                 ? QStringLiteral("Remove %1 title(s) from this playlist?").arg(n)
                                 : QStringLiteral("Delete %1 title(s) from the database and all playlists?").arg(n);
    const int answer = ShowMsg(question, vcl::MsgDlgType::Confirmation,
                               vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0);
    if (n == 0 || answer != kModalYes)
        return;
    StatusBar1->showMessage(QStringLiteral("Removing title(s)...  please wait..."));
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    setUpdatesEnabled(false);
    // Restores painting on every way out, also if a deletion throws halfway. DeleteTitles may open
    // message boxes in between, and the window stays frozen behind them.
    struct Unlock {
        QWidget *window;
        ~Unlock() { window->setUpdatesEnabled(true); }
    } unlock{this};
    DeleteTitles(rows);
}

void TPlatewiseFrm7::DeleteTitles(const QList<int> &rows)
{
    if (rows.isEmpty())
        return;
    const bool playlist = ShownListId != QStringLiteral("-1");
    // Runs from the last row to the first, so removing a row does not shift those still to come.
    // For rows 2 and 5, row 5 goes first and row 2 is still row 2. The other way round, the old
    // row 5 would have moved to 4.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int index = *it;
        // A row number without an entry in ShownRows is skipped, which keeps At and RemoveAt
        // within range.
        if (index < 0 || size_t(index) >= ShownRows.Count())
            continue;
        const CatalogRow row = ShownRows.At(size_t(index));
        if (playlist) {
            // Removes by position and not by title id, because a playlist can hold the same title
            // twice and only the chosen entry should go.
            RAListManager->DeletePlayListTitle(ss(ShownListId), index);
        } else {
            // A queued title is refused by itself and the loop goes on, so the other selected
            // titles are still deleted. The refused row stays in both lists.
            if (IsTitleQueued(qs(row.id))) {
                ShowMsg(QStringLiteral("Cannot delete \"") + qs(row.title) + QStringLiteral("\" in playing playlist.") +
                            kCrLf2 + QStringLiteral("Please stop play first."),
                        vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
                continue;
            }
            // The playlists lose the title before the catalogue does, so no playlist entry is left
            // pointing at a title that has already been deleted.
            RAListManager->RemoveTitleEverywhere(row.id);
            RAInfoManager->DeleteTitle(row.id);
            // Keeps the running total of the catalogue in step without adding up the remaining
            // titles again.
            DatabaseSeconds -= row.seconds;
        }
        // ShownRows and the widget lose the same index together. The next round, and later
        // deletions, use one number for both.
        ShownRows.RemoveAt(size_t(index));
        delete RADBLV->takeTopLevelItem(index);
    }
    // Removing playlist entries leaves the catalogue unchanged, so its node needs a new count only
    // after a catalogue deletion.
    if (!playlist)
        SetDatabaseNodeText(ShownRows.Count());
    // A title deleted from the catalogue may have been in several playlists, so the counts and
    // lengths are refreshed for the whole set and not for one.
    RefreshAllPlaylists();
    // A caption naming a title the list no longer shows goes back to the list's.
    if (!CaptionTitleId.empty() &&
        std::none_of(ShownRows.Rows().begin(), ShownRows.Rows().end(),
                     [this](const CatalogRow &row) { return row.id == CaptionTitleId; }))
        ShowListCaption();
}

// ---- menus --------------------------------------------------------------------

void TPlatewiseFrm7::TreePopUpPopup()
{
    // A list of its own: the queue that plays stays as it is.
    QString name;
    QStringList ids;
    BuildPlayQueue(name, ids);
    QTreeWidgetItem *node = TreeView2->currentItem();
    if (!node)
        return;
    // The playlists node groups the lists and is nothing to play itself, so it is excluded even if
    // the built list has titles.
    const bool playable = !ids.isEmpty() && node != PlaylistsNode;
    Playplaylist1->setEnabled(playable);
    Exportplaylist1->setEnabled(playable);
    const bool database = node == DatabaseNode;
    Playplaylist1->setText(database ? QStringLiteral("&Play database") : QStringLiteral("&Play playlist"));
    Exportplaylist1->setText(database ? QStringLiteral("&Export database to Jukecrate...")
                                      : QStringLiteral("&Export playlist to Jukecrate..."));
    Addplaylist1->setEnabled(!database);
    // Rename and delete need a real playlist, which is recognised by its parent node.
    const bool playlist = node->parent() == PlaylistsNode;
    Renameplaylist1->setEnabled(playlist);
    Deleteplaylist1->setEnabled(playlist);
}

void TPlatewiseFrm7::MainPopUpPopup()
{
    const bool playlist = ShownListId != QStringLiteral("-1");
    Deletetitle1->setText(playlist ? QStringLiteral("&Remove from this playlist") : QStringLiteral("&Delete"));
    Movetoplaylist1->setText(playlist ? QStringLiteral("Copy to &another playlist...")
                                      : QStringLiteral("&Add to a playlist..."));
    // The entries act on the selected rows, so without a selection they are greyed out.
    const bool any = !GetSelectedRows().isEmpty();
    for (QAction *item : {Deletetitle1, Movetoplaylist1, Playtitle1, Editinfo1})
        if (item)
            item->setEnabled(any);
}

// ---- playing a playlist ---------------------------------------------------------

void TPlatewiseFrm7::ordered1Click()
{
    // PlayRandom must be set before the call, because PlayPlaylistById reads it when it starts the
    // queue.
    PlayRandom = false;
    PlayPlaylistById(SelectedPlaylistId());
}

void TPlatewiseFrm7::random2Click()
{
    PlayRandom = true;
    PlayPlaylistById(SelectedPlaylistId());
}

void TPlatewiseFrm7::PlayPlaylistById(const QString &rawId)
{
    // The refusals come before ConfirmQueueStart, so an empty choice or an empty playlist ends
    // here and the present queue and marks stay untouched.
    const QString id = trimmed(rawId);
    if (id.isEmpty()) {
        ShowMsg(QStringLiteral("No playlist is selected."), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    if (RAListManager->GetPlayListCount(ss(id)) <= 0) {
        ShowMsg(QStringLiteral("No titles in playlist!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    if (!ConfirmQueueStart())
        return;
    std::string name;
    int32_t seconds = 0;
    RAListManager->GetPlayListInfo(ss(id), name, seconds);
    TStringList entries;
    RAListManager->GetPlayListTitles(ss(id), entries);
    QStringList ids;
    for (const std::string &entry : entries)
        ids.append(qs(entry));
    // The queue gets a copy of the title ids, so it works through this list and not through the
    // rows on screen. Playing starts at the end of the method, after the queue, the playing id and
    // the marks agree.
    PlayQueue.start(qs(name), ids, PlayRandom, *QRandomGenerator::global());
    PlayingListId = id;
    MarkPlayingNode(id);
    // MarkPlayingNode leaves the highlight on the playing node. It goes back to the playlists
    // node, as this start comes from the list of playlists.
    TreeView2->setCurrentItem(PlaylistsNode);
    MarkPlayingRow(id);
    PlayQueueItem(true);
}

// ---- marks of the playing list -----------------------------------------------

void TPlatewiseFrm7::MarkPlayingNode(const QString &id)
{
    // The id "-1" means the catalogue plays, and its node is not among the playlist nodes that
    // FindPlaylistNode searches.
    QTreeWidgetItem *node = id == QStringLiteral("-1") ? DatabaseNode : FindPlaylistNode(id);
    if (!node)
        return;
    SetNodeImage(node, 5);
    // Setting the current node to itself changes nothing in Qt. The detour over another node makes
    // the change happen even if the playing node was already current.
    TreeView2->setCurrentItem(PlaylistsNode);
    TreeView2->setFocus();
    TreeView2->setCurrentItem(node);
    TreeView2->update();
}

void TPlatewiseFrm7::MarkPlayingRow(const QString &id)
{
    LVPL->clearSelection();
    for (int i = 0; i < LVPL->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = LVPL->topLevelItem(i);
        if (row->text(kRowIdColumn) == id) {
            SetRowImage(row, 5);
            row->setSelected(true);
        }
    }
}

void TPlatewiseFrm7::ClearPlayingNode()
{
    // Without the tree there are no marks to clear, so the call is harmless before the views are
    // built.
    if (!TreeView2)
        return;
    QTreeWidgetItem *selected = TreeView2->currentItem();
    SetNodeImage(DatabaseNode, 0);
    // Resets the image of every playlist node and not just the marked one, so it need not know
    // which list was playing.
    for (int i = 0; i < PlaylistsNode->childCount(); ++i)
        SetNodeImage(PlaylistsNode->child(i), 1);
    // Leaves and re-enters the same node, so the user's choice ends up where it was.
    if (selected) {
        TreeView2->setCurrentItem(PlaylistsNode);
        TreeView2->setCurrentItem(selected);
    }
}

void TPlatewiseFrm7::ClearPlayingRow()
{
    if (!LVPL)
        return;
    for (int i = 0; i < LVPL->topLevelItemCount(); ++i)
        SetRowImage(LVPL->topLevelItem(i), 1);
}

// ---- adding titles ----------------------------------------------------------------

void TPlatewiseFrm7::AddTitlesToPlaylist(const QString &id, const QStringList &titleIds)
{
    // Each step reports its own failure and the next one runs.
    auto step = [this](const char *name, const std::function<void()> &work) {
        try {
            work();
        } catch (...) {
            ShowPlainBox(QString::fromLatin1(name));
        }
    };
    step("RAListManager.SetPlayListTitles(ID,ET);", [&] {
        // Reads the whole list, appends and writes the whole list back. Duplicates are kept: a
        // playlist with a and b that gets b and c becomes a, b, b, c.
        TStringList entries;
        RAListManager->GetPlayListTitles(ss(id), entries);
        for (const QString &titleId : titleIds)
            entries.push_back(ss(titleId));
        RAListManager->SetPlayListTitles(ss(id), entries);
    });
    // Both refreshes read the store, so they must follow the save to show the new count and
    // length.
    step("RefreshTreeNodeText(ID);", [&] { RefreshTreeNodeText(id); });
    step("RefreshLVPLItemText(ID);", [&] { RefreshLVPLItemText(id); });
}

void TPlatewiseFrm7::Movetoplaylist1Click()
{
    TMoveFrm dialog(this, TreeView2);
    // Hands the dialog the playlist used last time, so several additions in a row can go to the
    // same target.
    dialog.SetLastPlaylist(LastTargetPlaylist);
    CenterForm(&dialog);
    const int result = dialog.exec();
    repaint();
    if (result != QDialog::Accepted)
        return;
    QString id = dialog.ChosenId;
    // Here "-1" from the dialog asks for a new playlist with the chosen name, and NewPlaylist
    // supplies its real id. It is created without selecting it, so the tree stays on the list
    // being worked in.
    if (id == QStringLiteral("-1"))
        id = NewPlaylist(dialog.ChosenName, false);
    if (id.isEmpty())
        return;
    AddTitlesToPlaylist(id, GetSelectedTitleIds());
    // Remembered only after a target was really used; a cancelled dialog keeps the earlier one.
    LastTargetPlaylist = id;
}

// ---- drops on the tree ------------------------------------------------------------

bool TPlatewiseFrm7::TreeView2DragOver(const QPoint &at, bool fromList)
{
    // The insert marker belongs to the title list, so it disappears as soon as the pointer is over
    // the tree.
    pnlInsert->hide();
    const QTreeWidgetItem *node = TreeView2->itemAt(at);
    if (!node)
        return false;
    const QString id = node->data(0, kIdRole).toString();
    // A node without a parent is one of the two top nodes, and neither can take titles.
    if (!node->parent()) {
        ShowStatusText(QStringLiteral("Destination must be a playlist, not the database!"));
        return false;
    }
    // The dragged rows come from the shown list, so that list is the source and can't be the
    // target as well. Reordering within it is done by dropping on the list itself.
    if (id == ShownListId) {
        ShowStatusText(QStringLiteral("Source and destination playlists must be different!"));
        return false;
    }
    // The playing queue was filled when play started, so the stored list behind it is kept
    // unchanged until play stops.
    if (id == PlayingListId) {
        ShowStatusText(QStringLiteral("Destination playlist cannot be playing!"));
        return false;
    }
    ShowStatusText(QStringLiteral("OK to add title(s) to this playlist"));
    // The status line has spoken already, but the drop is accepted only for rows dragged from a
    // list view and only on a node with an id.
    return fromList && !id.isEmpty();
}

void TPlatewiseFrm7::TreeView2DragDrop(const QPoint &at)
{
    const QString id = trimmed(PlaylistIdAt(at.x(), at.y()));
    // The refusals for the shown and the playing list are made during the drag in
    // TreeView2DragOver; here only empty space and the top nodes are turned away.
    if (!id.isEmpty())
        AddTitlesToPlaylist(id, GetSelectedTitleIds());
}

// ---- reordering in the shown playlist ---------------------------------------------

void TPlatewiseFrm7::HideInsertMarker()
{
    // The list is repainted only if the marker really was visible, so repeated calls during a drag
    // cost nothing.
    if (pnlInsert && pnlInsert->isVisible()) {
        pnlInsert->hide();
        RADBLV->viewport()->update();
    }
}

bool TPlatewiseFrm7::RADBLVDragOver(const QPoint &at, bool fromList)
{
    const int count = RADBLV->topLevelItemCount();
    const QTreeWidgetItem *top = RADBLV->itemAt(QPoint(2, 2));
    const int firstTop = top ? RADBLV->visualItemRect(top).top() : 0;
    // The top edge of the first visible row is no drop zone. With that row at 0, the positions 0
    // and 1 are refused and 2 is the first one that counts.
    if (at.y() < firstTop + 2) {
        HideInsertMarker();
        return false;
    }
    if (count > 0) {
        const QRect lastRect = RADBLV->visualItemRect(RADBLV->topLevelItem(count - 1));
        // The lower part of the last row is refused too. If the row starts at 100, positions 100
        // to 105 insert before it, 106 to 111 after it, and from 112 on nothing is accepted.
        if (RADBLV->itemAt(at) == RADBLV->topLevelItem(count - 1) && at.y() > lastRect.top() + 11) {
            HideInsertMarker();
            return false;
        }
    }
    bool accepted = false;
    if (fromList) {
        const QTreeWidgetItem *chosen = TreeView2->currentItem();
        // The catalogue has no order of its own to change, so moving is refused there and also
        // while the tree stands on one of its top nodes.
        if (ShownListId == QStringLiteral("-1") || (chosen && !chosen->parent())) {
            ShowStatusText(QStringLiteral("Titles cannot be moved within the database!"));
        } else if (QTreeWidgetItem *row = RADBLV->itemAt(at)) {
            if (row->isSelected()) {
                ShowStatusText(QStringLiteral("Titles cannot be moved onto themselves!"));
            } else {
                const int rowTop = RADBLV->visualItemRect(row).top();
                const QPoint origin = RADBLV->viewport()->mapTo(TabSheet2, QPoint(0, 0));
                const bool last = RADBLV->indexOfTopLevelItem(row) == count - 1;
                // Kept in a member because the drop hands over just the row number, and
                // MoveTitlesInPlaylist must still know on which side of the last row the titles
                // go. For other rows the insertion is always before the row.
                InsertAfterLast = last && at.y() >= rowTop + 6;
                // The marker is four pixels high, so starting two above the row centres it on the
                // row's upper edge. With an origin of 50 and a row top of 100 it lies at 148, or
                // at 166 when inserting after the last row.
                const int markerTop = origin.y() + rowTop + (InsertAfterLast ? 16 : -2);
                const bool scrolls = RADBLV->verticalScrollBar() && RADBLV->verticalScrollBar()->isVisible();
                // Leaves room for the vertical scroll bar: a list 400 wide gets a marker of 380
                // with the bar and 395 without.
                const int width = RADBLV->width() - (scrolls ? 20 : 5);
                pnlInsert->setGeometry(RADBLV->mapTo(TabSheet2, QPoint(0, 0)).x() + 2, markerTop, width, 4);
                accepted = true;
                ShowStatusText(QString());
                pnlInsert->raise();
                // The marker is repainted once, shortly after it moved.
                tmrInsert.setEnabled(true);
            }
        }
    }
    // The marker's visibility and the answer are separate: close to the right edge the drop is
    // still accepted, just without the marker.
    pnlInsert->setVisible(accepted && at.x() < RADBLV->width() - 5);
    return accepted;
}

void TPlatewiseFrm7::tmrInsertTimer()
{
    // Switches itself off first, so each move of the marker leads to one delayed repaint and not
    // to a repeating one.
    tmrInsert.setEnabled(false);
    if (pnlInsert)
        pnlInsert->repaint();
}

void TPlatewiseFrm7::RADBLVDragDrop(const QPoint &at)
{
    pnlInsert->hide();
    // A drop below the rows hits no item and moves nothing.
    if (QTreeWidgetItem *row = RADBLV->itemAt(at))
        MoveTitlesInPlaylist(RADBLV->indexOfTopLevelItem(row));
}

void TPlatewiseFrm7::RADBLVStartDrag(QDrag *drag)
{
    // One cursor is used for a single title and another for several. It is set for both move and
    // copy, so the pointer looks the same whichever action Qt proposes.
    const QPixmap cursor = TitleDragCursor(GetSelectedRows().size() > 1);
    for (Qt::DropAction action : {Qt::MoveAction, Qt::CopyAction})
        drag->setDragCursor(cursor, action);
}

void TPlatewiseFrm7::RADBLVEndDrag()
{
    // Status text and marker change while painting is off, and one repaint then shows the window
    // without either.
    setUpdatesEnabled(false);
    ShowStatusText(QString());
    pnlInsert->hide();
    setUpdatesEnabled(true);
    repaint();
}

void TPlatewiseFrm7::MoveTitlesInPlaylist(int target)
{
    if (ShownListId == QStringLiteral("-1"))
        return;
    TStringList entries;
    // The stored entries are read again, and the selected row numbers are used as positions in
    // them. That works because ShowPlaylist adds the rows in the stored order.
    RAListManager->GetPlayListTitles(ss(ShownListId), entries);
    std::vector<int> selected;
    for (int row : GetSelectedRows())
        selected.push_back(row);
    const library::PlaylistMove move = library::MovePlaylistEntries(entries, selected, target, InsertAfterLast);
    // A drop that changes nothing leaves the playlist and its selection.
    if (!move.moved)
        return;
    // The new order is saved before the list is shown again, since ShowPlaylist reads the titles
    // from the store.
    RAListManager->SetPlayListTitles(ss(ShownListId), move.entries);
    // Refresh is required because the id has not changed and the call would otherwise return at
    // once. It leaves no selection, so the moved titles are selected again below.
    ShowPlaylist(ShownListId, true);
    RADBLV->clearSelection();
    QTreeWidgetItem *lastSelected = nullptr;
    // The moved titles now stand together as one block. With a first row of 3 and a count of 2,
    // rows 3 and 4 are selected, so the user can go on dragging the same titles.
    for (int i = move.firstSelected; i < move.firstSelected + move.selectedCount; ++i)
        if (QTreeWidgetItem *item = RADBLV->topLevelItem(i)) {
            item->setSelected(true);
            lastSelected = item;
        }
    if (lastSelected) {
        // NoUpdate is essential here: a plain setCurrentItem would reduce the selection to this
        // one row.
        RADBLV->setCurrentItem(lastSelected, 0, QItemSelectionModel::NoUpdate);
        RADBLV->scrollToItem(lastSelected, QAbstractItemView::EnsureVisible);
    }
}
