/*
 * Sets up the title list, fills its lines from catalogue rows, and handles its menu, drags and
 * title editing. SetUpTitleList has to run before AddTitleItem, as it makes the columns and hides
 * those that carry the file name, id and seconds. EditTitleRow uses one index for both the rows
 * and the list, so the two must stay in the same order.
 */
#include "dialogs/TitleList.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/TEdTitleFrm.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"

#include <QCursor>
#include <QDrag>
#include <QLocale>
#include <QMenu>
#include <QPainter>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

} // namespace

TitleListView::TitleListView(QWidget *parent) : QTreeWidget(parent)
{
    // With drags on, a move with the button held drags what is selected
    // instead of selecting the rows the pointer crosses on its way.
    setDragEnabled(true);
}

void TitleListView::startDrag(Qt::DropActions actions)
{
    // Gives one index for each selected row, not one for each cell.
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(rows));
    // Runs before exec, while the handler can still set the drag's cursor or add to its data.
    if (onStartDrag)
        vcl::guard([&] { onStartDrag(drag); });
    // Returns only when the drag is over, dropped or cancelled, so onEndDrag follows in both
    // cases.
    drag->exec(actions, Qt::MoveAction);
    if (onEndDrag)
        vcl::guard([&] { onEndDrag(); });
}

void AttachTitleListMenu(QTreeWidget *list, QMenu *menu)
{
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in viewport coordinates, hence the mapping through the viewport. With the
    // menu as context object, the connection ends when the menu is destroyed.
    QObject::connect(list, &QWidget::customContextMenuRequested, menu, [list, menu](const QPoint &at) {
        vcl::guard([list, menu, at] { menu->popup(list->viewport()->mapToGlobal(at)); });
    });
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, menu,
                     [menu] { vcl::guard([menu] { menu->popup(QCursor::pos()); }); });
}

void SetUpTitleList(QTreeWidget *list, const std::array<int, kTitleListHiddenFirst> &widths,
                    std::initializer_list<int> centered)
{
    list->setColumnCount(kTitleListColumns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels({QStringLiteral("Author"), QStringLiteral("Title"), QStringLiteral("Length"),
                           QStringLiteral("Stream mode"), QStringLiteral("Size (KB)"), QStringLiteral("Copyright"),
                           QString(), QString(), QString()});
    for (int c = 0; c < kTitleListHiddenFirst; ++c)
        if (widths[size_t(c)] > 0)
            list->setColumnWidth(c, widths[size_t(c)]);
    for (int c : centered)
        list->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    for (int c = kTitleListHiddenFirst; c < kTitleListColumns; ++c)
        list->setColumnHidden(c, true);
}

QTreeWidgetItem *AddTitleItem(QTreeWidget *list, const CatalogRow &row, std::initializer_list<int> centered)
{
    // Filled before it joins the list: each change of an item in a list
    // tells the list's views, which costs a long list dearly.
    // The last column first: the item's column storage then grows once,
    // not once per column.
    auto *item = new QTreeWidgetItem;
    item->setText(kTitleListHiddenFirst + 2, QString::number(row.seconds));
    item->setText(ColAuthor, qs(row.author));
    item->setText(ColTitle, qs(row.title));
    item->setText(ColLength, qs(row.length));
    item->setText(ColStreamMode, qs(row.streamMode));
    item->setText(ColSize, qs(SizeText(row.fileSize, QLocale().groupSeparator().toStdString())));
    item->setText(ColCopyright, qs(row.copyright));
    item->setText(kTitleListHiddenFirst, qs(row.fileName));
    item->setText(kTitleListHiddenFirst + 1, qs(row.id));
    // Items don't take over the header's alignment, so it is set again for each line.
    for (int c : centered)
        item->setTextAlignment(c, Qt::AlignCenter);
    list->addTopLevelItem(item);
    return item;
}

void SelectTitleLine(QTreeWidget *list, int index)
{
    if (index < 0 || index >= list->topLevelItemCount())
        return;
    // Holds back painting so that clearing and selecting show as one change.
    list->setUpdatesEnabled(false);
    list->clearSelection();
    QTreeWidgetItem *item = list->topLevelItem(index);
    item->setSelected(true);
    list->setUpdatesEnabled(true);
    list->scrollToItem(item);
}

QPixmap TitleDragCursor(bool several)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    const int pages = several ? 3 : 1;
    // Draws from the back page to the front one, so the page at 4,4 ends on top. With three pages
    // the offsets are 12, 8 and 4, and the last edge, 12 + 16 = 28, still fits the 32 pixels.
    for (int i = pages - 1; i >= 0; --i)
        painter.drawRect(4 + 4 * i, 4 + 4 * i, 16, 12);
    return pixmap;
}

bool EditTitleRow(QWidget *owner, TRAInfoManager &store, CatalogRows &rows, QTreeWidget *list, int index,
                  QString &author, QString &title)
{
    TEdTitleFrm editor(owner);
    vcl::centerOver(&editor, owner);
    // The index must be a line that rows holds. The reference is read again for the id after the
    // editor closes.
    const CatalogRow &row = rows.At(size_t(index));
    editor.SetInfo(qs(row.author), qs(row.title), qs(row.copyright));
    // On cancel the caller's author and title are left as they were.
    if (editor.exec() != QDialog::Accepted)
        return false;
    QString copyright;
    editor.GetInfo(author, title, copyright);
    // The store goes first: if it throws, rows and the list keep the old names, though author and
    // title already hold the new ones.
    store.EditTitle(row.id, author.toStdString(), title.toStdString(), copyright.toStdString());
    rows.SetNames(size_t(index), author.toStdString(), title.toStdString(), copyright.toStdString());
    // topLevelItem gives null for an index outside the list; the store and rows are updated even
    // then.
    if (QTreeWidgetItem *item = list->topLevelItem(index)) {
        item->setText(ColAuthor, author);
        item->setText(ColTitle, title);
        item->setText(ColCopyright, copyright);
    }
    return true;
}
