#include "platform/threads/Event.h"
#include "platform/threads/Mailbox.h"
#include "platform/threads/WorkerThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

using platform::Event;

TEST(Event, AutoResetIsConsumedManualResetStays)
{
    Event autoEvent(Event::Reset::Auto);
    Event manual(Event::Reset::Manual);
    EXPECT_FALSE(autoEvent.wait(0));
    autoEvent.set();
    manual.set();
    EXPECT_TRUE(autoEvent.wait(0));
    EXPECT_FALSE(autoEvent.wait(0));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.isSet());
}

TEST(Event, WaitAnyPrefersTheFirstSignalledAndWakesAcrossThreads)
{
    Event stop(Event::Reset::Auto), work(Event::Reset::Manual);
    work.set();
    stop.set();
    EXPECT_EQ(platform::waitAny({&stop, &work}, 0), 0);
    EXPECT_EQ(platform::waitAny({&stop, &work}, 0), 1);  // stop consumed, work stays
    work.reset();
    EXPECT_EQ(platform::waitAny({&stop, &work}, 10), -1);

    std::thread setter([&] { stop.set(); });
    EXPECT_EQ(platform::waitAny({&work, &stop}), 1);
    setter.join();
}

// Two threads hand a token back and forth many times; a set that takes no
// lock must never get lost between a waiter's test and its sleep (a lost
// one hangs here until the time-out fails the test).
TEST(Event, HandOffsAcrossThreadsLoseNoSignal)
{
    Event ping(Event::Reset::Auto), pong(Event::Reset::Auto);
    const int rounds = 20000;
    std::atomic<int> missed{0};
    std::thread peer([&] {
        for (int i = 0; i < rounds; ++i) {
            if (!ping.wait(10000))
                ++missed;
            pong.set();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        ping.set();
        if (!pong.wait(10000))
            ++missed;
    }
    peer.join();
    EXPECT_EQ(missed, 0);
}

TEST(WorkerThread, JoinsOnDestructionAndKnowsItsOwnThread)
{
    std::atomic<bool> ran{false}, sawItself{false};
    {
        platform::WorkerThread worker;
        ASSERT_TRUE(worker.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        }));
        EXPECT_FALSE(worker.start([] {}));  // one body at a time
        EXPECT_FALSE(worker.isCurrent());
    }
    EXPECT_TRUE(ran);  // the destructor waited for the body

    platform::WorkerThread self;
    ASSERT_TRUE(self.start([&] { sawItself = self.isCurrent(); }));
    self.join();
    EXPECT_TRUE(sawItself);
}

TEST(Mailbox, PostsFromWorkersRunOnTheCreatingThreadInOrder)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    std::vector<unsigned> seen;
    std::thread::id handlerThread;
    platform::Mailbox box([&](unsigned message, std::intptr_t w, std::intptr_t) {
        seen.push_back(message + unsigned(w));
        handlerThread = std::this_thread::get_id();
    });
    std::thread poster([&] {
        for (unsigned i = 0; i < 5; ++i)
            box.post(0x8001, std::intptr_t(i));
        box.postCall([&] { seen.push_back(0); });
    });
    poster.join();
    EXPECT_TRUE(seen.empty());  // nothing runs before the loop does
    ASSERT_TRUE(platform::processEventsUntil([&] { return seen.size() == 6; }, 10000));
    EXPECT_EQ(seen, (std::vector<unsigned>{0x8001, 0x8002, 0x8003, 0x8004, 0x8005, 0}));
    EXPECT_EQ(handlerThread, std::this_thread::get_id());

    // Posts pending when the mailbox goes away are dropped, not delivered to freed memory.
    auto doomed = std::make_unique<platform::Mailbox>([&](unsigned, std::intptr_t, std::intptr_t) { seen.push_back(99); });
    doomed->post(1);
    doomed.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 6u);
}

TEST(ProcessEventsUntil, SeesAConditionAWorkerChangesWithoutAnEvent)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // The worker sets the flag only after the loop has looked once and found
    // it clear, and posts nothing: only the loop's own wake-up can see it. A
    // far-off timer rescues a loop that sleeps until the next event.
    int rescued = 0;
    QTimer rescue;
    QObject::connect(&rescue, &QTimer::timeout, [&] { ++rescued; });
    rescue.start(30000);
    std::atomic<bool> flag{false};
    Event looked(Event::Reset::Manual);
    std::thread worker([&] {
        looked.wait(10000);
        flag = true;
    });
    const bool seen = platform::processEventsUntil([&] {
        const bool set = flag;
        looked.set();
        return set;
    });
    worker.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(rescued, 0) << "the loop waited for an event instead of waking by itself";

    // The limit ends a wait on which no event ever comes.
    EXPECT_FALSE(platform::processEventsUntil([] { return false; }, 50));
    EXPECT_EQ(rescued, 0);
}
