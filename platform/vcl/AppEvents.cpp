/*
 * Turns Qt's window, mouse and activation events into application-wide signals, through one event
 * filter on the application object. minimize() and restore() just change the window state; the
 * signals come from the state change event that follows, so a change made by the window manager is
 * reported the same way. The QApplication must exist before the first call of instance().
 */
#include "platform/vcl/AppEvents.h"

#include "platform/vcl/Hints.h"

#include <QApplication>
#include <QWindowStateChangeEvent>

namespace vcl {

AppEvents &AppEvents::instance()
{
    static AppEvents *events = new AppEvents; // lives as long as the program
    return *events;
}

AppEvents::AppEvents()
{
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            emit activated();
        else if (state == Qt::ApplicationInactive)
            emit deactivated();
    });
}

void AppEvents::setMainForm(QWidget *form)
{
    m_mainForm = form;
}

bool AppEvents::isMinimized() const
{
    return m_mainForm && (m_mainForm->windowState() & Qt::WindowMinimized);
}

void AppEvents::restore()
{
    // Clearing this one flag keeps the others, so a form that was maximised comes back maximised.
    if (isMinimized())
        m_mainForm->setWindowState(m_mainForm->windowState() & ~Qt::WindowMinimized);
}

void AppEvents::minimize()
{
    if (m_mainForm && !isMinimized())
        m_mainForm->setWindowState(m_mainForm->windowState() | Qt::WindowMinimized);
}

void AppEvents::setHintText(const QString &text)
{
    // With hints off the stored text stays as it was; moving between controls with the same hint
    // raises nothing.
    if (!m_showHint || text == m_hint)
        return;
    m_hint = text;
    emit hintChanged(text);
}

bool AppEvents::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowStateChange:
        if (watched == m_mainForm) {
            auto *change = static_cast<QWindowStateChangeEvent *>(event);
            // Only a flip of the minimised flag counts: maximised to minimised raises minimized(),
            // normal to maximised raises nothing.
            const bool was = change->oldState() & Qt::WindowMinimized;
            const bool now = m_mainForm->windowState() & Qt::WindowMinimized;
            if (!was && now)
                emit minimized();
            else if (was && !now)
                emit restored();
        }
        break;
    case QEvent::Enter:
        if (watched->isWidgetType())
            setHintText(effectiveLongHint(static_cast<QWidget *>(watched)));
        break;
    case QEvent::Leave:
        // Leaving a child for its parent sends the parent no Enter.
        if (watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            // Leaving a window itself clears the hint, as the mouse has no parent control to
            // return to.
            setHintText(widget->isWindow() ? QString() : effectiveLongHint(widget->parentWidget()));
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vcl
