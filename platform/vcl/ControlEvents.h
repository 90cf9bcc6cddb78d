#pragma once

// Event handlers the class library gives every control and Qt does not: a
// press, a left click or a mouse move over a control runs a handler. Each
// handler runs inside the exception guard. UI thread only.

#include <QObject>
#include <QPoint>

#include <functional>
#include <map>

class QWidget;

namespace vcl {

// A mouse press on any control it is installed on runs `action`; the press
// goes on to the control.
class PressFilter final : public QObject {
public:
    PressFilter(QObject *parent, std::function<void()> action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_action;
};

// A left-button release on `control` runs `onClick` and is taken; the
// filter lives as long as the control.
class ClickFilter final : public QObject {
public:
    ClickFilter(QWidget *control, std::function<void()> onClick);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onClick;
};

// Calls a control's handler, with the mouse's place in the control, on
// every mouse move over it, pressed or not. Event filters see the moves of
// disabled controls too; the handlers decide what a disabled control says.
class MouseMoveTexts final : public QObject {
public:
    using QObject::QObject;

    // A null control is passed over.
    void add(QWidget *control, std::function<void(QPoint)> handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::map<QObject *, std::function<void(QPoint)>> m_handlers;
};

} // namespace vcl
