#include "platform/vcl/QtThreads.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>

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
