#include "platform/vcl/ExceptionGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the binary outside the test environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vcl::GuardedApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
