#pragma once

// The list of titles both player pages show: a catalogue row a line, the
// five visible columns of library/CatalogRows.h, then the file name, the id
// and the seconds in hidden columns. UI thread only.

#include "library/CatalogRows.h"

#include <QPixmap>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <initializer_list>

class QDrag;
class QMenu;
class QTreeWidgetItem;

// The title list's widget in both windows. It starts its own drags, so the
// window picks the cursor and sees the end however the drag ends; a press
// and a slow move on a row drag that row and never first stretch the
// selection over the rows the pointer passes.
class TitleListView : public QTreeWidget {
public:
    explicit TitleListView(QWidget *parent = nullptr);

    // Called, each inside the exception guard, when a drag of the selected
    // rows starts and when it has ended.
    std::function<void(QDrag *)> onStartDrag;
    std::function<void()> onEndDrag;

protected:
    void startDrag(Qt::DropActions actions) override;
};

// `menu` opens over `list` on a right click where the pointer is, and on a
// double click at the pointer.
void AttachTitleListMenu(QTreeWidget *list, QMenu *menu);

constexpr int kTitleListColumns = 9;
constexpr int kTitleListHiddenFirst = 6;

// Columns, headers and selection as both lists have them: `widths` of the
// six visible columns (0 or less keeps the default), `centered` the columns
// whose headers and texts are centred.
void SetUpTitleList(QTreeWidget *list, const std::array<int, kTitleListHiddenFirst> &widths,
                    std::initializer_list<int> centered);

// A new last line showing `row`, its `centered` columns centred.
QTreeWidgetItem *AddTitleItem(QTreeWidget *list, const CatalogRow &row, std::initializer_list<int> centered);

// Line `index` alone selected and scrolled into view, when the list has it.
void SelectTitleLine(QTreeWidget *list, int index);

// The cursor a drag of titles shows: a page for one, a stack for several.
QPixmap TitleDragCursor(bool several);

class QWidget;
class TRAInfoManager;

// Shows line `index` of the list in the title editor, centred over `owner`.
// On OK the new author, title and copyright go to the catalogue `store`,
// to `rows` and to the list's line, and author and title come back to the
// caller; false when the editor was cancelled. What the store throws goes
// on to the caller.
bool EditTitleRow(QWidget *owner, TRAInfoManager &store, CatalogRows &rows, QTreeWidget *list, int index,
                  QString &author, QString &title);
