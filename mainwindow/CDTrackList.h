#pragma once

// The CD page's track list: a report view whose mouse handlers run after the
// list has done its own selection work, as the class library's list did, so
// the page sees the clicked row already selected.

#include <QTreeWidget>

#include <functional>

class TCDTrackList : public QTreeWidget {
    Q_OBJECT
public:
    explicit TCDTrackList(QWidget *parent = nullptr);

    std::function<void(Qt::MouseButton)> onMouseDown;
    std::function<void()> onDblClick;
    std::function<void()> onDragOver;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
};
