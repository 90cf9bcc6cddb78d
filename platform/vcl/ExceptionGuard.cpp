#include "platform/vcl/ExceptionGuard.h"

#include <QThreadPool>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/vcl/MessagePresenter.h"
#include "platform/vcl/SessionBus.h"

namespace vcl {

namespace {
ExceptionHandler &currentHandler()
{
    static ExceptionHandler handler;
    return handler;
}

void showDefault(std::exception_ptr error)
{
    MessageBoxRequest request;
    request.type = MsgDlgType::Error;
    request.caption = QApplication::applicationName();
    request.text = QString::fromStdString(exceptionText(error));
    request.buttons = {MsgDlgBtn::OK};
    request.defaultButton = MsgDlgBtn::OK;
    messagePresenter().present(request);
}
} // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler)
{
    ExceptionHandler old = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return old;
}

std::string exceptionText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown error";
}

void handleException(std::exception_ptr error)
{
    // The handler itself must not throw into Qt either; a second failure
    // while reporting the first is dropped.
    try {
        if (currentHandler())
            currentHandler()(error);
        else
            showDefault(error);
    } catch (...) {
    }
}

bool guard(const std::function<void()> &step)
{
    try {
        step();
        return true;
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

bool silently(const std::function<void()> &step) noexcept
{
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Runs before the QApplication base is made, which may ask for the bus.
int &withoutBusAutolaunch(int &argc)
{
    (void)keepFromStartingASessionBus();
    return argc;
}

} // namespace

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(withoutBusAutolaunch(argc), argv)
{
}

namespace {

// True while the system still lists a thread of the global pool: a pooled
// thread runs its own clean-up after the pool has let it go.
bool pooledThreadLeft()
{
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "Thread (pooled)")
            return true;
    }
    return false;
}

} // namespace

GuardedApplication::~GuardedApplication()
{
    QThreadPool::globalInstance()->waitForDone();
    // Qt's painting fills large areas on pool threads; none may still be
    // ending while the process exits (at most a second's wait).
    for (int waited = 0; waited < 1000 && pooledThreadLeft(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

} // namespace vcl
