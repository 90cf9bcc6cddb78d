// Jukecrate's editing of its folder's titles (delete, reorder, edit, copy
// to disk), its information page and its status-bar texts.

#include "player/JukecrateMainCode.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/CopyProgressCode.h"
#include "dialogs/PaintedLogo.h"
#include "dialogs/TitleList.h"
#include "dialogs/WebAddress.h"
#include "library/PlaylistMoves.h"
#include "platform/help/HelpEngine.h"
#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/ScreenCursor.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <map>

using namespace jukecrate;

namespace {

// The ShowMsg answer for the Yes button; DeleteSelectedTitles takes every other answer as a no.
constexpr int kModalYes = 6;
const QString kCrLf2 = QStringLiteral("\r\n\r\n");

// Hands the list's drag events, key presses and drag starts to the window;
// they never reach the list's own drop handling, which would move its rows.
class ListWatcher : public QObject {
public:
    // The window is the QObject parent, so Qt deletes the watcher with it and m_form does not
    // outlive its target.
    explicit ListWatcher(TJukecrateFrm *form) : QObject(form), m_form(form) {}

protected:
    // Returning true keeps the event from the watched widget, false lets it go on. The handlers
    // run under vcl::guard because an exception must not travel out through Qt's event dispatch.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drop = static_cast<QDropEvent *>(event);
            // Stays false when RADBLVDragOver throws, so the drag is then refused. The list and
            // its viewport both count as the list, since either may be named as the drag's source.
            bool accept = false;
            vcl::guard([&] {
                accept = m_form->RADBLVDragOver(drop->source() == m_form->RADBLV ||
                                                drop->source() == m_form->RADBLV->viewport());
            });
            if (accept)
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        case QEvent::DragLeave:
            event->accept();
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            drop->acceptProposedAction();
            vcl::guard([&] { m_form->RADBLVDragDrop(drop->position().toPoint()); });
            return true;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
                // The Del key's errors go to the application's error box.
                vcl::guard([&] { m_form->RADBLVKeyDown(46); });
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    TJukecrateFrm *m_form;
};

QString qs(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// ---- delete -------------------------------------------------------------------

void TJukecrateFrm::Deletetitle1Click()
{
    // Unlike update(), repaint() draws at once, so the window is whole again before the question
    // box opens over it.
    repaint();
    // The menu command words its own warning; the Del key reaches DeleteSelectedTitles without
    // this catch and leaves its errors to the guard in ListWatcher.
    try {
        DeleteSelectedTitles();
    } catch (const std::exception &e) {
        ShowMsg(QStringLiteral("Unable to delete title(s): ") + kCrLf2 + QString::fromUtf8(e.what()),
                vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
}

void TJukecrateFrm::RADBLVKeyDown(int key)
{
    if (key == 46)
        DeleteSelectedTitles();
}

// Rows come out in ascending order whatever the order of selecting, and DeleteTitles depends on
// that when it walks them from the end.
QList<int> TJukecrateFrm::GetSelectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < RADBLV->topLevelItemCount(); ++i)
        if (RADBLV->topLevelItem(i)->isSelected())
            rows.append(i);
    return rows;
}

QStringList TJukecrateFrm::GetSelectedTitleIds() const
{
    QStringList ids;
    // Row n of the list stands for entry n of ShownRows; a row beyond the entries is passed over.
    // A title selected in two rows gives its id twice.
    for (int row : GetSelectedRows())
        if (size_t(row) < ShownRows.Count())
            ids.append(qs(ShownRows.At(size_t(row)).id));
    return ids;
}

void TJukecrateFrm::DeleteSelectedTitles()
{
    const QList<int> rows = GetSelectedRows();
    if (rows.isEmpty())
        return;
    // The rows were read before the question, so the number asked about is the number handed to
    // DeleteTitles.
    if (ShowMsg(QStringLiteral("Remove ") + QString::number(rows.size()) +
                    QStringLiteral(" title(s) from this playlist?"),
                vcl::MsgDlgType::Confirmation, vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No),
                0) != kModalYes)
        return;
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    // Painting is off while rows go one by one. Both ways out must switch it on again, or the
    // window would stay frozen after a failed deletion; the exception itself travels on to the
    // caller.
    setUpdatesEnabled(false);
    try {
        DeleteTitles(rows);
        UpdateCaption(ShownListName);
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

void TJukecrateFrm::DeleteTitles(const QList<int> &rows)
{
    // From the last row to the first, so the numbers still to come stay right: with rows 2 and 5,
    // removing 5 leaves 2 where it was, while removing 2 first would turn 5 into 4.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const int index = *row;
        if (index < 0 || size_t(index) >= ShownRows.Count())
            continue;
        // The stored playlist, ShownRows and the visible list all lose the entry at the same
        // index, which keeps them in step. The stored one goes first: if that throws, the other
        // two still show the entry.
        RAListManager->DeletePlayListTitle(ShownListId.toStdString(), index);
        // A copy, because the entry it comes from is gone after RemoveAt and the id is still
        // needed for the NamesTitle question.
        const std::string id = ShownRows.At(size_t(index)).id;
        ShownRows.RemoveAt(size_t(index));
        // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
        delete RADBLV->takeTopLevelItem(index);
        // A title keeps its record and file until its last entry in any of
        // the folder's playlists goes, also in those this window does not
        // show. The store deletes only a file its confinement allows.
        if (!RAListManager->NamesTitle(id))
            RAInfoManager->DeleteTitle(id);
    }
}

// ---- reorder ------------------------------------------------------------------

void TJukecrateFrm::RADBLVStartDrag(QDrag *drag)
{
    // Two or more selected rows ask for the other form of the cursor; it is set for the move
    // action, the one this drag performs.
    drag->setDragCursor(TitleDragCursor(GetSelectedRows().size() >= 2), Qt::MoveAction);
}

bool TJukecrateFrm::RADBLVDragOver(bool fromList)
{
    // The shown list is always a playlist here.
    return fromList;
}

void TJukecrateFrm::RADBLVDragDrop(const QPoint &at)
{
    // The point is in viewport coordinates, as itemAt expects. Below the last row there is no
    // item, and such a drop changes nothing.
    if (QTreeWidgetItem *row = RADBLV->itemAt(at))
        MoveTitlesInPlaylist(RADBLV->indexOfTopLevelItem(row));
}

void TJukecrateFrm::RADBLVEndDrag()
{
    SetStatusText(QString());
}

// Works on the stored playlist, not on ShownRows: reads its entries, lets MovePlaylistEntries work
// out the new order, writes that back and shows the list anew. The row numbers of the selection
// serve as indexes into those entries, so the list on screen must match the stored one.
void TJukecrateFrm::MoveTitlesInPlaylist(int target)
{
    TStringList entries;
    RAListManager->GetPlayListTitles(ShownListId.toStdString(), entries);
    std::vector<int> selected;
    for (int row : GetSelectedRows())
        selected.push_back(row);
    // With nothing selected there is nothing to move, and with all rows selected, say 4 of 4, no
    // other row is left to move them past.
    if (selected.empty() || selected.size() >= entries.size())
        return;
    const library::PlaylistMove move = library::MovePlaylistEntries(entries, selected, target, false);
    if (!move.moved) {
        // A drop onto the block itself: the playlist is written as it is,
        // and the rows and their selection stay.
        RAListManager->SetPlayListTitles(ShownListId.toStdString(), entries);
        return;
    }
    // Written before ShowPlaylist, so that the list shown is the new order. The selection is set
    // last, on the items that stand in the list after that.
    RAListManager->SetPlayListTitles(ShownListId.toStdString(), move.entries);
    ShowPlaylist(ShownListId, true);
    RADBLV->clearSelection();
    QTreeWidgetItem *first = nullptr;
    // The moved titles now lie together: firstSelected 3 and selectedCount 2 select rows 3 and 4.
    for (int i = move.firstSelected; i < move.firstSelected + move.selectedCount; ++i)
        if (QTreeWidgetItem *item = RADBLV->topLevelItem(i)) {
            item->setSelected(true);
            if (!first)
                first = item;
        }
    if (first) {
        // NoUpdate makes the row current without touching the selection; the plain call would
        // reduce the selected block to this one row.
        RADBLV->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
        RADBLV->scrollToItem(first);
    }
}

// ---- copy to disk and edit ----------------------------------------------------

void TJukecrateFrm::Copytodisk1Click()
{
    const QStringList selected = GetSelectedTitleIds();
    TStringList ids;
    for (const QString &id : selected)
        ids.push_back(id.toStdString());
    // Summed up before the picker opens, because SelectCopyFolder passes the figure to it as
    // NeededBytes.
    const int64_t needed = RAInfoManager->TotalFileBytes(ids);
    std::string folder;
    if (!SelectCopyFolder(needed, folder))
        return;
    std::vector<std::string> notCopied;
    // Leaving the picker ends the command without a word, but a copy cancelled midway still gets
    // an end message, built from the cancel flag and the titles left uncopied.
    const bool cancelled = CopyTitles(folder, ids, notCopied);
    const CopyEndMessage end = CopyEndMessageOf(cancelled, notCopied);
    ShowMsg(end.text, end.type, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

void TJukecrateFrm::Edit1Click()
{
    const int index = FirstSelectedRow();
    if (index < 0) {
        ShowMsg(QStringLiteral("No title selected to edit!"), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    try {
        // Copied before EditTitleRow is given ShownRows to work on; the id is compared with the
        // playing title afterwards.
        const std::string id = ShownRows.At(size_t(index)).id;
        QString author, title;
        if (!EditTitleRow(this, *RAInfoManager, ShownRows, RADBLV, index, author, title))
            return;
        // Editing the title now playing also renews what the player displays; for another title,
        // or with nothing playing, the list is enough.
        if (RAPlaying && qs(id) == CurrentTitleId)
            Player.showTitle(author, title);
    } catch (const std::exception &e) {
        ShowMsg(QStringLiteral("Unable to edit:") + kCrLf2 + QString::fromUtf8(e.what()), vcl::MsgDlgType::Warning,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
}

// ---- information page ---------------------------------------------------------

const QPoint TJukecrateFrm::InfoRALogoPos(200, 114);

// FormCreate hands the same picture to the splash window, so it can be asked for before the
// information page exists. At 254 by 144 it leaves 3 pixels free on each side of the 260 by 150
// borderPanel.
const QPixmap &TJukecrateFrm::InfoLogo()
{
    return PaintedLogoOnce(m_infoLogo, QSize(254, 144), QColor(0, 64, 128), QColor(0, 160, 96),
                           QStringLiteral("Jukecrate"), 28);
}

const QPixmap &TJukecrateFrm::InfoRALogo()
{
    return PaintedLogoOnce(m_infoRALogo, QSize(48, 24), QColor(128, 0, 0), QColor(200, 64, 0), QStringLiteral("RA"), 14);
}

void TJukecrateFrm::EnsureInfoPage()
{
    // MMLabel2 doubles as the mark that the page is built: BuildInfoPage sets it first, and later
    // calls return here.
    if (MMLabel2)
        return;
    BuildInfoPage();
    lblAppCopyright->setText(VersionText + CopyrightNotice);
    // Centred under the heading once their texts are set, as the width depends on them. With the
    // heading at x 158 and 200 wide, a label of 120 goes to 158 + 40 = 198; a wider one of 300
    // starts at 108. The heights given in BuildInfoPage stay.
    for (QLabel *label : {lblAppCopyright, lblURL}) {
        label->adjustSize();
        label->move(MMLabel2->x() + (MMLabel2->width() - label->width()) / 2, label->y());
    }
    // Made while the page may already be shown: they show with it.
    for (QWidget *control : TabSheet3->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        control->setVisible(true);
}

void TJukecrateFrm::BuildInfoPage()
{
    MMLabel2 = new QLabel(QStringLiteral("Jukecrate"), TabSheet3);
    MMLabel2->setObjectName(QStringLiteral("MMLabel2"));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(32);
    big.setBold(true);
    MMLabel2->setFont(big);
    MMLabel2->adjustSize();
    // 258 is half the 517 pixels of the client width, so a heading 160 wide starts at 178.
    // adjustSize has to come first, or width() would not yet fit the text.
    MMLabel2->move(258 - MMLabel2->width() / 2, 8);
    lblAppCopyright = new QLabel(TabSheet3);
    lblAppCopyright->setObjectName(QStringLiteral("lblAppCopyright"));
    lblAppCopyright->setTextFormat(Qt::PlainText);
    lblAppCopyright->move(0, 50);
    lblURL = new QLabel(MakerWebAddress, TabSheet3);
    lblURL->setObjectName(QStringLiteral("lblURL"));
    lblURL->setTextFormat(Qt::PlainText);
    QFont link = lblURL->font();
    link.setUnderline(true);
    lblURL->setFont(link);
    QPalette blue = lblURL->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblURL->setPalette(blue);
    lblURL->setCursor(Qt::PointingHandCursor);
    lblURL->move(0, 68);

    borderPanel = new QFrame(TabSheet3);
    borderPanel->setObjectName(QStringLiteral("borderPanel"));
    borderPanel->setFrameShape(QFrame::Panel);
    borderPanel->setFrameShadow(QFrame::Sunken);
    borderPanel->setGeometry(20, 92, 260, 150);
    imgLogo = new QLabel(borderPanel);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(InfoLogo());
    imgLogo->setGeometry(QRect(QPoint(3, 3), InfoLogo().size()));
    // Made after imgLogo with the same parent, so Qt stacks it on top. At (200, 114) and 48 by 24
    // it ends at (248, 138), inside the large logo.
    imgRAlogo = new QLabel(borderPanel);
    imgRAlogo->setObjectName(QStringLiteral("imgRAlogo"));
    imgRAlogo->setPixmap(InfoRALogo());
    imgRAlogo->setGeometry(QRect(InfoRALogoPos, InfoRALogo().size()));
    imgRAlogo->setCursor(Qt::PointingHandCursor);

    // Holds the addresses of the member pointers, so that the loop can fill BitBtn1 to BitBtn3
    // while it makes the buttons.
    const std::tuple<QAbstractButton **, const char *, const char *, int> buttons[] = {
        {&BitBtn1, "BitBtn1", "&Open help file", 100},
        {&BitBtn2, "BitBtn2", "&Search help file", 140},
        {&BitBtn3, "BitBtn3", "&Visit our Web site", 180}};
    for (auto [target, name, caption, y] : buttons) {
        auto *button = new QPushButton(QString::fromLatin1(caption), TabSheet3);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(310, y, 170, 28);
        button->setCursor(Qt::PointingHandCursor);
        *target = button;
    }
    // This table copies the pointers themselves and so has to come after the loop that sets them.
    const std::pair<QAbstractButton *, void (TJukecrateFrm::*)()> clicks[] = {
        {BitBtn1, &TJukecrateFrm::BitBtn1Click},
        {BitBtn2, &TJukecrateFrm::BitBtn2Click},
        {BitBtn3, &TJukecrateFrm::BitBtn3Click}};
    for (auto [button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this,
                [this, handler = handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
    // A QLabel has no clicked signal; the filter turns mouse clicks on the two labels into calls.
    new vcl::ClickFilter(lblURL, [this] { lblURLClick(); });
    new vcl::ClickFilter(imgRAlogo, [this] { imgRAlogoClick(); });
}

// The helpFile property is set on the application by FormCreate, from AppDir; the result of the
// help call is not used.
void TJukecrateFrm::BitBtn1Click()
{
    (void)platform::help::winHelp(qApp->property("helpFile").toString(), platform::help::HelpContents, 0, this);
}

void TJukecrateFrm::BitBtn2Click()
{
    (void)platform::help::winHelp(qApp->property("helpFile").toString(), platform::help::HelpFinder, 0, this);
}

void TJukecrateFrm::BitBtn3Click()
{
    OpenURL(MakerWebAddress);
}

void TJukecrateFrm::lblURLClick()
{
    OpenURL(MakerWebAddress);
}

void TJukecrateFrm::imgRAlogoClick()
{
    OpenURL(RealWebAddress);
}

void TJukecrateFrm::OpenURL(const QString &address)
{
    // The text returned is the message to show; an empty one means there is nothing to report.
    const QString text = OpenWebAddress(address);
    if (!text.isEmpty())
        ShowMsg(text, vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

// ---- status-bar texts ---------------------------------------------------------

void TJukecrateFrm::AppHint(const QString &hint)
{
    SetStatusText(hint);
}

// Needs the list and the play buttons to exist, so the constructor calls it after BuildPlayerPage.
void TJukecrateFrm::WireMouseMoveTexts()
{
    auto *watcher = new ListWatcher(this);
    RADBLV->viewport()->setAcceptDrops(true);
    RADBLV->setAcceptDrops(true);
    // One watcher serves both widgets: in a Qt scroll area drags arrive at the viewport, key
    // presses at the list itself.
    RADBLV->viewport()->installEventFilter(watcher);
    RADBLV->installEventFilter(watcher);

    auto *texts = new vcl::MouseMoveTexts(this);
    // A disabled list lets the moves through to the picture behind it.
    texts->add(RADBLV->viewport(), [this](QPoint) {
        SetStatusText(RADBLV->isEnabled() ? QStringLiteral("Right-mouse click for pop-up menu options")
                                          : QStringLiteral("Playlist is disabled while playing"));
    });
    // Functions rather than fixed strings, because some texts depend on the state at the moment
    // the mouse moves: sbtnOnePlay offers to play when nothing plays, to resume when paused and to
    // pause otherwise.
    const std::pair<QWidget *, std::function<QString()>> fixed[] = {
        {sbtnPlayMany, [] { return QStringLiteral("Play playlist as ordered"); }},
        {sbtnPlayRandom, [] { return QStringLiteral("Play playlist in random order"); }},
        {sbtnOnePlay,
         [] {
             if (!RAPlaying)
                 return QStringLiteral("Play the title selected below");
             return RAPaused ? QStringLiteral("Resume play") : QStringLiteral("Pause play");
         }},
        {sbtnStop, [] { return QStringLiteral("Stop play"); }},
        {sbtnPrevious, [] { return QStringLiteral("Play the previous title in the playlist"); }},
        {sbtnNext, [] { return QStringLiteral("Play the next title in the playlist"); }},
        {ShrinkFrm,
         [this] {
             // A visible status bar is taken as the sign that the window has its full size.
             return StatusBar1->isVisible() ? QStringLiteral("Shrink window to size of Jukecrate controls")
                                            : QStringLiteral("Expand window to full size");
         }},
    };
    // The widget and its text function are copied into the handler, since the table ends with this
    // method while the handler goes on being called.
    for (const auto &[control, text] : fixed)
        texts->add(control, [this, control = control, text = text](QPoint) {
            // A disabled control takes no mouse moves: its hint stands.
            if (control->isEnabled())
                SetStatusText(text());
        });
}
