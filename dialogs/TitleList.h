#pragma once

// The list of titles both player pages show: a catalogue row a line, the
// five visible columns of library/CatalogRows.h, then the file name, the id
// and the seconds in hidden columns. UI thread only.

#include "library/CatalogRows.h"

#include <QPixmap>

#include <array>
#include <initializer_list>

class QTreeWidget;
class QTreeWidgetItem;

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
