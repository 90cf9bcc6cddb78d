// The single-instance rule against an instance that never answers.

#include "mainwindow/OnceOnly.h"
#include "platform/winmsg/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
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

// A program that keeps the desktop folder locked while a stray lock file is
// to be replaced holds a start up no longer than its patience: the start
// ends, saying why, and the stray file stays as it was.
TEST(OnceOnly, ADesktopFolderLockedForGoodHoldsAStartUpOnlyForItsPatience)
{
    testsupport::IsolatedEnvironment env;
    const std::string className = "TOnceOnlyProbe";
    std::filesystem::create_directories(env.desktop());
    ASSERT_EQ(::chmod(env.desktop().c_str(), 0700), 0);
    const std::filesystem::path stray = env.desktop() / ".tonceonlyprobe.instance";
    std::filesystem::create_symlink("elsewhere", stray);
    const int folder = ::open(env.desktop().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);

    auto claim = std::async(std::launch::async, [&] {
        return ClaimInstance(className, {}, std::chrono::seconds(1));
    });
    // A watchdog well past the patience, so a start that waits for good fails.
    const bool ended = claim.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::close(folder);
    ASSERT_TRUE(ended) << "the start waits for the folder's lock for good";
    const InstanceStart start = claim.get();
    EXPECT_TRUE(start.endNow);
    EXPECT_FALSE(start.lock);
    EXPECT_EQ(start.refusal, env.desktop().string() + " is locked by another program for longer than 1 s");
    EXPECT_TRUE(std::filesystem::is_symlink(stray));
}
