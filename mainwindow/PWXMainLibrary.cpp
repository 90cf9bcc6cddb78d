// The player page's catalogue list RADBLV: the rows of the whole catalogue or
// of a playlist, their totals, sorting by column, a newly encoded title
// arriving, and the title editor. The rows live in ShownRows; the list only
// draws them.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"
#include "dialogs/TimeTexts.h"
#include "dialogs/TitleList.h"
#include "platform/base/Text.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/ScreenCursor.h"

#include <QBoxLayout>
#include <QDrag>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

QString qs(const std::string &text) { return QString::fromStdString(text); }

const char *const kDatabaseCaption = "Tunemill  -  Database";

} // namespace

void TPlatewiseFrm7::BuildCatalogueView()
{
    auto *list = new TitleListView(TabSheet2);
    // The drag of catalogue rows cleans up however it ends, also outside
    // the lists.
    list->onStartDrag = [this](QDrag *drag) { RADBLVStartDrag(drag); };
    list->onEndDrag = [this] { RADBLVEndDrag(); };
    RADBLV = list;
    RADBLV->setObjectName(QStringLiteral("RADBLV"));
    SetUpTitleList(RADBLV, {100, 125, -1, 100, 58, 85}, {ColLength, ColSize, ColCopyright});
    RADBLV->header()->setSectionsClickable(true);
    RADBLV->header()->setStretchLastSection(false);
    RADBLV->setAccessibleName(QStringLiteral("Titles"));
    connect(RADBLV->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { vcl::guard([this, column] { RADBLVColumnClick(column); }); });

    MainPopUp = new QMenu(RADBLV);
    MainPopUp->setObjectName(QStringLiteral("MainPopUp"));
    Editinfo1 = MainPopUp->addAction(QStringLiteral("&Edit"));
    Editinfo1->setObjectName(QStringLiteral("Editinfo1"));
    connect(Editinfo1, &QAction::triggered, this, [this] { vcl::guard([this] { Editinfo1Click(); }); });
    AttachTitleListMenu(RADBLV, MainPopUp);

    // The player panel stands above the list when the page has a layout.
    if (auto *box = qobject_cast<QBoxLayout *>(TabSheet2->layout())) {
        box->addWidget(RADBLV, 1);
    } else {
        auto *layout = new QVBoxLayout(TabSheet2);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(RADBLV, 1);
    }
    BuildPlaylistViews();
}

QTreeWidgetItem *TPlatewiseFrm7::AddTitleRow(const CatalogRow &row, bool selected)
{
    if (selected)
        RADBLV->clearSelection();
    ShownRows.Append(row);
    QTreeWidgetItem *item = AddTitleItem(RADBLV, row, {ColLength, ColSize, ColCopyright});
    item->setSelected(selected);
    return item;
}

void TPlatewiseFrm7::ShowListCaption()
{
    QString caption = QString::fromLatin1(kDatabaseCaption);
    if (ShownListId != QStringLiteral("-1")) {
        std::string name;
        int32_t seconds = 0;
        // A playlist the store does not know leaves the caption as it is.
        if (RAListManager->GetPlayListInfo(ShownListId.toStdString(), name, seconds) < 0)
            return;
        caption = QStringLiteral("Tunemill  -  ") + QString::fromStdString(platform::trim(name));
    }
    setWindowTitle(caption);
    CaptionTitleId.clear();
    CaptionListId = ShownListId == QStringLiteral("-1") ? QString() : ShownListId;
}

void TPlatewiseFrm7::ShowTitleCaption(const CatalogRow &row)
{
    setWindowTitle(QString::fromStdString(row.author) + QStringLiteral("  ") + QString::fromStdString(row.title));
    CaptionTitleId = row.id;
    CaptionListId.clear();
}

void TPlatewiseFrm7::ShowDatabase()
{
    DatabaseSeconds = 0;
    ShownListId = QStringLiteral("-1");
    CaptionTitleId.clear();
    CaptionListId.clear();
    // The task bar shows the window's caption, so it is the application's
    // title as well.
    setWindowTitle(QString::fromLatin1(kDatabaseCaption));

    RADBLV->setUpdatesEnabled(false);
    // Drawing resumes also when the store fails.
    struct ResumeDrawing {
        QTreeWidget *list;
        ~ResumeDrawing() { list->setUpdatesEnabled(true); }
    } resume{RADBLV};
    RADBLV->clear();
    ShownRows.Clear();
    RADBLV->setDragEnabled(true);
    CatalogRows catalogue;
    {
        // Only a default cursor becomes the hourglass, and only the
        // hourglass goes back, also when the store fails.
        std::optional<vcl::ScreenCursorScope> hourglass;
        if (vcl::screenCursor() == Qt::ArrowCursor)
            hourglass.emplace(Qt::WaitCursor);
        catalogue.LoadCatalogue(*RAInfoManager);
    }
    for (const CatalogRow &row : catalogue.Rows()) {
        AddTitleRow(row, false);
        DatabaseSeconds += row.seconds;
    }
    SetDatabaseNodeText(ShownRows.Count());
    setWindowTitle(QString::fromLatin1(kDatabaseCaption));

    const bool catalogueIsPlaying = PlayingListId == QStringLiteral("-1");
    if (ShownRows.Count() > 0) {
        SortCatalogue(SortColumn);
        if (!catalogueIsPlaying) {
            selectRow(0, false);
        } else {
            const int playing = PlayingRowIndex();
            if (playing >= 0 && playing < RADBLV->topLevelItemCount())
                selectRow(playing, true);
        }
    }
    RADBLV->setEnabled(!catalogueIsPlaying);
}

void TPlatewiseFrm7::selectRow(int index, bool scroll)
{
    QTreeWidgetItem *item = RADBLV->topLevelItem(index);
    if (!item)
        return;
    RADBLV->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    item->setSelected(true);
    if (scroll)
        RADBLV->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void TPlatewiseFrm7::SortCatalogue(int column)
{
    SortColumn = column;
    const std::vector<size_t> order = ShownRows.Sort(column);
    // Move the items as the rows moved, so that selection and focus stay
    // with their titles; an item out of the list loses its selection, so
    // note it first.
    QTreeWidgetItem *current = RADBLV->currentItem();
    const int count = RADBLV->topLevelItemCount();
    std::vector<bool> wasSelected(size_t(count), false);
    for (int i = 0; i < count; ++i)
        wasSelected[size_t(i)] = RADBLV->topLevelItem(i)->isSelected();
    QList<QTreeWidgetItem *> taken;
    while (RADBLV->topLevelItemCount() > 0)
        taken.append(RADBLV->takeTopLevelItem(0));
    QList<QTreeWidgetItem *> items;
    for (size_t from : order)
        items.append(taken.at(qsizetype(from)));
    RADBLV->addTopLevelItems(items);
    for (size_t i = 0; i < order.size(); ++i)
        items.at(qsizetype(i))->setSelected(wasSelected[order[i]]);
    if (current)
        RADBLV->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

void TPlatewiseFrm7::RADBLVColumnClick(int column)
{
    if (ShownListId == QStringLiteral("-1") && column >= 0 && column < kTitleListHiddenFirst)
        SortCatalogue(column);
}

void TPlatewiseFrm7::TabSheet2Enter()
{
    vcl::silently([this] {
        if (RADBLV->isEnabled() && RADBLV->isVisible())
            RADBLV->setFocus();
    });
}

void TPlatewiseFrm7::AddEncodedTitle(const std::string &author, const std::string &title, const std::string &length,
                                     const std::string &streamMode, const std::string &copyright,
                                     const std::string &fileName, int32_t seconds)
{
    // No file the encoder made, or none we can read: nothing is filed.
    std::ifstream file(std::filesystem::path(fileName), std::ios::binary | std::ios::ate);
    if (!file)
        return;
    const auto size = static_cast<int64_t>(file.tellg());
    file.close();
    if (size < 0)
        return;
    const std::string id = RAInfoManager->AddTitle(author, title, length, streamMode, copyright, fileName,
                                                   int32_t(size), seconds);
    DatabaseSeconds += seconds;
    size_t count = 0;
    if (ShownListId == QStringLiteral("-1")) {
        AddTitleRow({author, title, length, streamMode, copyright, fileName, id, int32_t(size), seconds}, false);
        SortCatalogue(SortColumn);
        RADBLV->clearSelection();
        const int index = ShownRows.IndexOfId(id);
        selectRow(index, true);
        count = ShownRows.Count();
    } else {
        TStringList ids;
        RAInfoManager->ListTitleIds(ids);
        count = ids.size();
    }
    SetDatabaseNodeText(count);
}

void TPlatewiseFrm7::SetDatabaseNodeText(size_t count)
{
    DatabaseNodeText = QStringLiteral("Database (%1 -- %2)")
                           .arg(count)
                           .arg(qs(SecondsToTimeText(DatabaseSeconds)));
    if (DatabaseNode)
        DatabaseNode->setText(0, DatabaseNodeText);
}

QStringList TPlatewiseFrm7::GetSelectedTitleIds() const
{
    QStringList ids;
    if (!RADBLV)
        return ids;
    for (int i = 0; i < RADBLV->topLevelItemCount() && size_t(i) < ShownRows.Count(); ++i)
        if (RADBLV->topLevelItem(i)->isSelected())
            ids.append(qs(ShownRows.At(size_t(i)).id));
    return ids;
}

void TPlatewiseFrm7::Editinfo1Click()
{
    int index = -1;
    for (int i = 0; i < RADBLV->topLevelItemCount(); ++i)
        if (RADBLV->topLevelItem(i)->isSelected()) {
            index = i;
            break;
        }
    if (index < 0 || size_t(index) >= ShownRows.Count()) {
        ShowMsg(QStringLiteral("No title selected to edit!"), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    const std::string id = ShownRows.At(size_t(index)).id;
    QString author, title;
    if (!EditTitleRow(this, *RAInfoManager, ShownRows, RADBLV, index, author, title))
        return;
    PlayingTitleRenamed(qs(id), author, title);
    // A caption that names the title follows its new names.
    if (CaptionTitleId == id)
        ShowTitleCaption(ShownRows.At(size_t(index)));
}
