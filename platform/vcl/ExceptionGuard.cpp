#include "platform/vcl/ExceptionGuard.h"

#include <QThreadPool>

#include "platform/vcl/MessagePresenter.h"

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

GuardedApplication::GuardedApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

GuardedApplication::~GuardedApplication()
{
    QThreadPool::globalInstance()->waitForDone();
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
