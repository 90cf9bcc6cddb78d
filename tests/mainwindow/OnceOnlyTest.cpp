// The single-instance rule against an instance that never answers.

#include "mainwindow/OnceOnly.h"
#include "platform/winmsg/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

// A running instance whose window takes connections but never handles them
// (a stopped process: its socket still queues them) holds a start up no
// longer than the start's patience, the hand-over of the parameters
// included; the start then ends all the same.
TEST(OnceOnly, AnInstanceThatNeverAnswersHoldsAStartUpOnlyForItsPatience)
{
    testsupport::IsolatedEnvironment env;
    const std::string className = "TOnceOnlyProbe";
    std::unique_ptr<winmsg::InstanceLock> held;
    ASSERT_EQ(winmsg::InstanceLock::tryTake(className, held), winmsg::InstanceLock::Outcome::Taken);

    // The window belongs to a thread that never serves it.
    std::promise<void> made;
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::thread stopped([&] {
        auto window = winmsg::Window::create(className, [](winmsg::Msg, winmsg::WParam, winmsg::LParam) {
            return winmsg::LResult(0);
        });
        made.set_value();
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
    });
    made.get_future().wait();
    ASSERT_TRUE(winmsg::findWindow(className));

    auto claim = std::async(std::launch::async, [&] {
        return ClaimInstance(className, {"/G"}, std::chrono::milliseconds(300));
    });
    // A watchdog well past the patience, so a start that waits for good fails.
    const bool ended = claim.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    stopped.join();
    ASSERT_TRUE(ended) << "the start waits for an instance that never answers";
    const InstanceStart start = claim.get();
    EXPECT_TRUE(start.endNow);
    EXPECT_FALSE(start.lock);
    EXPECT_TRUE(start.refusal.empty());
}
