/*
 * Lets the user pick a playlist from a private copy of another tree, so that choosing and adding
 * names leaves the source as it was. The first show fills the tree through FillTree, which
 * preselects LastPlaylistId when it is present. Clicks, double clicks and NewPlaylist then move
 * the selection and decide whether OK is enabled. Whatever the result, done copies the selected
 * playlist's name and id into ChosenName and ChosenId, so the caller must check the result before
 * using them.
 */
#include "mainwindow/MoveCode.h"

#include "mainwindow/PLEnterCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Trim.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// Copies a node and its children recursively, with text, icon and both data roles. The result has
// no parent; whoever receives it must put it in a tree or delete it.
QTreeWidgetItem *copyNode(const QTreeWidgetItem *from)
{
    auto *to = new QTreeWidgetItem;
    to->setText(0, from->text(0));
    to->setIcon(0, from->icon(0));
    to->setData(0, kIdRole, from->data(0, kIdRole));
    to->setData(0, kImageRole, from->data(0, kImageRole));
    for (int i = 0; i < from->childCount(); ++i)
        to->addChild(copyNode(from->child(i)));
    return to;
}

} // namespace

TMoveFrm::TMoveFrm(QWidget *owner, const QTreeWidget *source)
    : vcl::DesignedDialog(owner, {QStringLiteral("MoveFrm"), QStringLiteral("Add to play list"), QSize(260, 300),
                                  std::nullopt}),
      m_source(source)
{
    auto *label = new QLabel(QStringLiteral("Add title(s) to the selected playlist:"), this);
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSortingEnabled(true);
    TreeView1->sortByColumn(0, Qt::AscendingOrder);
    BitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    // Stays disabled until FillTree finds a playlist, or the user selects or creates one.
    BitBtn1->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn3 = new QPushButton(QStringLiteral("&New playlist"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { vcl::guard([this] { NewPlaylist(); }); });
    connect(TreeView1, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem *item) { vcl::guard([this, item] { TreeView1MouseDown(item); }); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { vcl::guard([this] { TreeView1DblClick(); }); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(TreeView1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn3);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    fitToControls();
}

// The copied playlists node is the tree's sole top-level item. Null until FillTree has copied one,
// or when the source has none.
QTreeWidgetItem *TMoveFrm::playlistsNode() const { return TreeView1->topLevelItem(0); }

void TMoveFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    // Filling waits for the first show, so SetLastPlaylist can be called after construction. A
    // later show keeps the tree, including names added by NewPlaylist.
    if (!m_filled)
        vcl::guard([this] { FillTree(); });
    m_filled = true;
}

void TMoveFrm::FillTree()
{
    TreeView1->clear();
    // Node 0 is the catalogue: only the playlists node is copied.
    if (m_source && m_source->topLevelItemCount() > 1)
        TreeView1->addTopLevelItem(copyNode(m_source->topLevelItem(1)));
    QTreeWidgetItem *top = playlistsNode();
    if (!top)
        return;
    // Expanded even when empty, so a playlist added by NewPlaylist is visible.
    top->setExpanded(true);
    BitBtn1->setEnabled(top->childCount() > 0);
    if (top->childCount() == 0)
        return;
    // The first playlist is the fallback when LastPlaylistId is empty or matches no child.
    QTreeWidgetItem *choice = top->child(0);
    for (int i = 0; i < top->childCount(); ++i)
        if (!LastPlaylistId.isEmpty() && top->child(i)->data(0, kIdRole).toString() == LastPlaylistId)
            choice = top->child(i);
    TreeView1->setCurrentItem(choice);
}

void TMoveFrm::TreeView1MouseDown(QTreeWidgetItem *under)
{
    const QTreeWidgetItem *node = under ? under : TreeView1->currentItem();
    // The playlists node has no parent and is no valid target; a node below it is.
    BitBtn1->setEnabled(node && node->parent());
}

void TMoveFrm::TreeView1DblClick()
{
    const QTreeWidgetItem *node = TreeView1->currentItem();
    // A double click on the playlists node itself must not close the dialog.
    if (node && node->parent())
        accept();
}

void TMoveFrm::NewPlaylist()
{
    TPlayListFrm dialog(this);
    dialog.setWindowTitle(QStringLiteral("Please enter name of new playlist"));
    dialog.move(geometry().center() - dialog.rect().center());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The name dialog refuses blank names but leaves outer spaces in its box, so they are cut
    // here.
    const QString name = vcl::trim(dialog.NameBox->text());
    QTreeWidgetItem *top = playlistsNode();
    if (name.isEmpty() || !top)
        return;
    auto *node = new QTreeWidgetItem(top, {name});
    node->setData(0, kIdRole, QStringLiteral("-1"));
    node->setData(0, kImageRole, 1);
    if (const QTreeWidgetItem *like = top->childCount() > 1 ? top->child(0) : nullptr)
        node->setIcon(0, like->icon(0));
    // Making the node current also selects it, and done looks for the selected child.
    TreeView1->setCurrentItem(node);
    TreeView1->scrollToItem(node);
    TreeView1->setFocus();
    BitBtn1->setEnabled(true);
}

void TMoveFrm::done(int result)
{
    // Cleared first, so an earlier choice does not survive when no playlist is selected.
    ChosenName.clear();
    ChosenId.clear();
    if (const QTreeWidgetItem *top = playlistsNode())
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->isSelected()) {
                ChosenName = top->child(i)->text(0);
                ChosenId = top->child(i)->data(0, kIdRole).toString();
                break;
            }
    vcl::DesignedDialog::done(result);
}
