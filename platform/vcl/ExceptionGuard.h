#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

namespace vcl {

// The application exception handler: every slot, timer tick and message
// handler runs inside guard(), which hands an escaping exception to it. The
// handler decides what is shown and what is dropped. Without a handler of
// the program's own, the exception's text goes to the error box of the
// message presenter. Called on the UI thread only.
using ExceptionHandler = std::function<void(std::exception_ptr)>;
ExceptionHandler setExceptionHandler(ExceptionHandler handler); // returns the old one
void handleException(std::exception_ptr error);

// The text of an exception as the error box shows it ("Unknown error" for
// anything that is not a std::exception).
std::string exceptionText(std::exception_ptr error);

// Runs `step`; an exception goes to the application exception handler.
// Returns false when the step threw.
bool guard(const std::function<void()> &step);

// Runs `step` and drops any exception without a word (the guarded steps of
// start-up and shut-down). Returns false when the step threw.
bool silently(const std::function<void()> &step) noexcept;

// Qt must never see an exception: this application routes whatever slips
// out of an event handler to the application exception handler. It never
// lets the D-Bus library start a session bus (keepFromStartingASessionBus).
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int &argc, char **argv);
    // Ends the worker threads Qt's painting starts in the global thread
    // pool, so none is still running while the process exits.
    ~GuardedApplication() override;
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace vcl
