#include "platform/vcl/QtThreads.h"

#include "platform/vcl/ExceptionGuard.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// Qt reports a thread it could not make only through its message handler,
// with qErrnoWarning, as QThread::start does here: the program ends at
// once, naming why, instead of going on without the thread.
TEST(QtThreads, AThreadQtCannotMakeEndsTheProgramNamingWhy)
{
    EXPECT_EXIT(
        {
            vcl::endWhenQtCannotMakeAThread();
            qErrnoWarning(EAGAIN, "QThread::start: Thread creation error");
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "platform_vcl_test: a thread cannot be made \\(Resource temporarily unavailable\\); the program ends");

    // Any other message goes on as before, and the program with it.
    EXPECT_EXIT(
        {
            vcl::endWhenQtCannotMakeAThread();
            qWarning("QThread::start: nothing wrong");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "QThread::start: nothing wrong");
}

// Once the start is over, a thread Qt cannot make (here on a worker, as the
// painting pool's would be) no longer ends the program: it is named through
// the application's exception handling on the UI thread, as a failed step
// is, and the program goes on to its own close.
TEST(QtThreads, OnceTheStartIsOverAThreadQtCannotMakeIsNamedAsAFailedStep)
{
    EXPECT_EXIT(
        {
            vcl::endWhenQtCannotMakeAThread();
            vcl::reportWhenQtCannotMakeAThread();
            std::string named;
            bool onUiThread = false;
            vcl::setExceptionHandler([&](std::exception_ptr error) {
                onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    named = e.what();
                }
            });
            std::thread([] { qErrnoWarning(EAGAIN, "QThread::start: Thread creation error"); }).join();
            testsupport::processEventsUntil([&] { return !named.empty(); });
            std::fprintf(stderr, "named: %s on the UI thread: %d\n", named.c_str(), int(onUiThread));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "platform_vcl_test: a thread cannot be made \\(Resource temporarily unavailable\\)\n"
        "named: A thread cannot be made \\(Resource temporarily unavailable\\)\\. on the UI thread: 1");
}
