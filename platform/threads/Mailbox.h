#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

// The stand-in for a hidden window that worker threads post to: messages
// and calls posted from any thread run later on the thread that created the
// mailbox (the UI thread), from its Qt event loop, in the order posted.
// Posts still pending when the mailbox is destroyed are dropped, so the
// owner must stop its posting threads before it goes away.
class Mailbox : public QObject {
public:
    using Handler = std::function<void(unsigned message, std::intptr_t wParam, std::intptr_t lParam)>;

    explicit Mailbox(Handler handler = {});
    // UI thread, before anything is posted.
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Any thread: queue a message for the handler.
    void post(unsigned message, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
    // Any thread: queue a call.
    void postCall(std::function<void()> call);

protected:
    void customEvent(QEvent *event) override;

private:
    Handler m_handler;
};

// Runs the calling thread's event loop until `done` returns true, waiting
// for events in between (no busy spin). Returns false when `limitMs`
// (a guard against hangs; negative: none) ran out first.
bool processEventsUntil(const std::function<bool()> &done, int limitMs = -1);

} // namespace platform
