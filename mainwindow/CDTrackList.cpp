/*
 * Passes mouse and drag events of the list on to optional callbacks, each run under the exception
 * guard.
 */
#include "mainwindow/CDTrackList.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QMouseEvent>

TCDTrackList::TCDTrackList(QWidget *parent) : QTreeWidget(parent) {}

void TCDTrackList::mousePressEvent(QMouseEvent *event)
{
    QTreeWidget::mousePressEvent(event);
    // The button is copied out of the event, so the callback needs no access to the event itself.
    if (onMouseDown)
        vcl::guard([this, button = event->button()] { onMouseDown(button); });
}

void TCDTrackList::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (onDblClick && event->button() == Qt::LeftButton)
        vcl::guard(onDblClick);
}

void TCDTrackList::dragEnterEvent(QDragEnterEvent *event)
{
    if (onDragOver)
        vcl::guard(onDragOver);
    // Unlike the mouse handlers, the callback runs before the base class here.
    QTreeWidget::dragEnterEvent(event);
}

void TCDTrackList::dragMoveEvent(QDragMoveEvent *event)
{
    if (onDragOver)
        vcl::guard(onDragOver);
    QTreeWidget::dragMoveEvent(event);
}
