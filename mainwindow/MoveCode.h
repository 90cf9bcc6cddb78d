#pragma once

// "Add to play list": picks the playlist the selected titles go to, or
// names a new one that the main window then stores (its id is "-1" until
// then). Shows a copy of the main window's tree without the catalogue node.

#include "platform/vcl/DesignedDialog.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TMoveFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    // `source` is the main window's tree, copied when the dialog shows.
    TMoveFrm(QWidget *owner, const QTreeWidget *source);

    void SetLastPlaylist(const QString &id) { LastPlaylistId = id; }
    void FillTree();
    void TreeView1MouseDown(QTreeWidgetItem *under);
    void TreeView1DblClick();
    void NewPlaylist();

    QString LastPlaylistId, ChosenName, ChosenId;
    QTreeWidget *TreeView1 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr; // OK, Cancel, New playlist

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override; // FormClose

private:
    const QTreeWidget *m_source;
    QTreeWidgetItem *playlistsNode() const;
    bool m_filled = false;
};
