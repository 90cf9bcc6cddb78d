/*
 * Carries messages and calls from any thread to the mailbox's own thread as Qt events, and lets a
 * caller run its event loop until a condition holds. Both kinds of post share one event type,
 * which customEvent unpacks.
 */
#include "platform/threads/Mailbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

namespace platform {

namespace {

const QEvent::Type MailEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MailEvent : QEvent {
    MailEvent() : QEvent(MailEventType) {}
    unsigned message = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::function<void()> call;
};

} // namespace

Mailbox::Mailbox(Handler handler) : m_handler(std::move(handler)) {}

void Mailbox::post(unsigned message, std::intptr_t wParam, std::intptr_t lParam)
{
    // postEvent takes ownership and deletes the event after delivery, so it must come from the
    // heap and not be touched once posted.
    auto *event = new MailEvent;
    event->message = message;
    event->wParam = wParam;
    event->lParam = lParam;
    QCoreApplication::postEvent(this, event);
}

void Mailbox::postCall(std::function<void()> call)
{
    auto *event = new MailEvent;
    event->call = std::move(call);
    QCoreApplication::postEvent(this, event);
}

void Mailbox::customEvent(QEvent *event)
{
    if (event->type() != MailEventType)
        return;
    auto *mail = static_cast<MailEvent *>(event);
    // A call takes precedence, and the handler runs just for events that carry none.
    if (mail->call)
        mail->call();
    else if (m_handler)
        m_handler(mail->message, mail->wParam, mail->lParam);
}

bool processEventsUntil(const std::function<bool()> &done, int limitMs)
{
    QDeadlineTimer deadline(limitMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(limitMs));
    // A periodic wake-up lets a condition that changes without an event
    // (a worker's flag) be seen; events themselves wake the loop at once.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        // The condition is tested first, so a limit of 0 still gives true when it already holds.
        // The tick also bounds the wait below, so an expired deadline is noticed within about 20
        // ms.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace platform
