#include "audio/MMRingBf.h"
#include "platform/threads/Event.h"
#include "tests/audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

using namespace audio;
using namespace audiotest;

namespace {

// Collects what reaches it; can hold the queue thread at a gate.
class CaptureSink : public TMMDSPComponent {
public:
    bool HasOutputSide() const override { return false; }
    void BufferReady(TMMChainBuffer *buffer) override
    {
        if (gated) {
            entered.set();
            gate.wait();
        }
        std::lock_guard lock(mutex);
        bytes.append(buffer->lpData, buffer->dwBytesRecorded);
        ++blocks;
        if (stoppedBeforeData)
            lateData = true;
    }
    void ChainStop() override
    {
        stoppedBeforeData = true;
        TMMDSPComponent::ChainStop();
    }
    std::string received()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }

    std::mutex mutex;
    std::string bytes;
    int blocks = 0;
    bool gated = false;
    bool stoppedBeforeData = false;
    bool lateData = false;
    platform::Event gate{platform::Event::Reset::Manual};
    platform::Event entered{platform::Event::Reset::Manual};
};

// Drives a segment the way the pump does, without a thread of its own.
class Driver : public TMMCustomSoundComponent {
public:
    void Push(const std::string &data)
    {
        TMMChainBuffer buffer;
        buffer.lpData = const_cast<char *>(data.data());
        buffer.dwBytesRecorded = std::uint32_t(data.size());
        TMMDSPComponent::BufferReady(&buffer);
    }
};

struct WriteChain {
    WriteChain(int bufferSize, int numBuffers, bool waitIfFull)
    {
        const TWaveFormatEx format = CDAudioFormat();
        driver.SetWaveFormat(&format);
        driver.SetOutput(&ring);
        ring.SetOutput(&sink);
        ring.SetNumBuffers(numBuffers);
        ring.SetQueueMode(qmWrite);
        ring.SetWaitIfFull(waitIfFull);
        driver.SetBufferSize(bufferSize);
        driver.ChainOpen();
        driver.ChainStart();
    }
    ~WriteChain() { driver.ChainClose(); }
    Driver driver;
    TMMRingBuffer ring;
    CaptureSink sink;
};

} // namespace

TEST(MMRingBf, PropertiesAndBlockSizes)
{
    TMMRingBuffer ring;
    ring.SetNumBuffers(1);
    ring.SetNumBuffers(0);
    EXPECT_EQ(ring.NumBuffers(), 20);
    ring.SetBufferSize(10);
    EXPECT_EQ(ring.GetBufferSize(), 32);

    struct Case {
        int bufferSize, block;
    };
    for (const Case &c : {Case{35280, 35280}, Case{8192, 65536}, Case{70000, 70000}}) {
        TMMRingBuffer sized;
        sized.SetQueueMode(qmWrite);
        sized.SetBufferSize(c.bufferSize);
        sized.ChainOpen();
        EXPECT_EQ(sized.WriteBlock(), c.block) << c.bufferSize;
        EXPECT_THROW(sized.SetBufferSize(c.bufferSize + 4), EMMBufferError);
        EXPECT_THROW(sized.SetNumBuffers(30), EMMBufferError);
        EXPECT_THROW(sized.SetQueueMode(qmRead), EMMBufferError);
        EXPECT_NO_THROW(sized.SetQueueMode(qmWrite));  // the current value is no change
        sized.ChainClose();
    }
}

// With WaitIfFull a fast producer meets a slow sink and loses nothing;
// without it a full ring drops each further buffer with one overflow each.
TEST(MMRingBf, FullRingWaitsOrDrops)
{
    {
        WriteChain chain(64, 4, true);
        std::string sent;
        for (int i = 0; i < 300; ++i) {
            const std::string piece = pattern(i * 64, 64);
            chain.driver.Push(piece);
            sent += piece;
        }
        chain.driver.ChainStop();
        EXPECT_EQ(chain.sink.received(), sent);
    }
    {
        WriteChain chain(64, 4, false);
        chain.sink.gated = true;
        int overflows = 0;
        chain.ring.OnOverlow = [&](TMMDSPComponent *) { ++overflows; };
        // The push that makes 2 entries wakes the worker, which blocks in
        // the sink with both; 4 more fill the ring, 3 are dropped.
        chain.driver.Push(pattern(0, 64));
        chain.driver.Push(pattern(64, 64));
        ASSERT_TRUE(chain.sink.entered.wait(10000));
        for (int i = 2; i < 9; ++i)
            chain.driver.Push(pattern(i * 64, 64));
        EXPECT_EQ(overflows, 3);
        chain.sink.gate.set();
        chain.driver.ChainStop();
        EXPECT_EQ(chain.sink.received(), pattern(0, 6 * 64));
    }
}

TEST(MMRingBf, StopHandsEveryQueuedByteOnBeforeTheSinkStops)
{
    WriteChain chain(35280, 20, true);
    for (int i = 0; i < 7; ++i)
        chain.driver.Push(pattern(i * 35280, 35280));
    EXPECT_EQ(chain.ring.QueueCount(), 7);  // below half: the worker still sleeps
    EXPECT_TRUE(chain.sink.received().empty());
    chain.driver.ChainStop();
    EXPECT_EQ(chain.sink.received(), pattern(0, 7 * 35280));
    EXPECT_FALSE(chain.sink.lateData);
    EXPECT_EQ(chain.ring.QueueCount(), 0);
}

// A producer that lets the ring take its block gets another block of the
// same size back and refills that one; the data still arrives in order. A
// copy of its header gives the owner's block away to nobody.
TEST(MMRingBf, ExchangeableBlocksChangePlacesWithEntries)
{
    WriteChain chain(64, 8, true);
    OwnedChainBuffer owned(64, true);
    auto fill = [&](int i) {
        std::memcpy(owned->lpData, pattern(i * 64, 64).data(), 64);
        owned->dwBytesRecorded = 64;
    };
    fill(0);
    TMMChainBuffer copy = *owned.get();
    chain.ring.BufferReady(&copy);
    const char *kept = owned->lpData;
    EXPECT_EQ(std::string(kept, 64), pattern(0, 64));
    bool exchanged = false;
    for (int i = 1; i < 40; ++i) {
        fill(i);
        const char *before = owned->lpData;
        chain.ring.BufferReady(owned.get());
        exchanged = exchanged || owned->lpData != before;
    }
    EXPECT_TRUE(exchanged);
    chain.driver.ChainStop();
    EXPECT_EQ(chain.sink.received(), pattern(0, 40 * 64));
}

TEST(MMRingBf, LongBuffersLoseTheirTail)
{
    WriteChain chain(64, 20, true);
    chain.driver.Push(pattern(0, 100));
    chain.driver.ChainStop();
    EXPECT_EQ(chain.sink.received(), pattern(0, 64));
}

TEST(MMRingBf, ReadModePrefetchesAndEndsWithTheSource)
{
    PatternSource source(1000);
    TMMRingBuffer ring;
    source.SetOutput(&ring);
    ring.SetQueueMode(qmRead);
    ring.SetBufferSize(64);
    ring.ChainOpen();
    ring.ChainStart();
    std::string got;
    bool more = true;
    for (int guard = 0; more && guard < 100; ++guard) {
        OwnedChainBuffer buffer(64);
        more = false;
        ring.BufferLoad(buffer.get(), more);
        got.append(buffer->lpData, buffer->dwBytesRecorded);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(got, pattern(0, 1000));
    ring.ChainClose();

    // A source that never delivers: the pull gives up after TimeOut.
    PatternSource silent(0);
    TMMRingBuffer waiting;
    silent.SetOutput(&waiting);
    waiting.SetQueueMode(qmRead);
    waiting.SetTimeOut(50);
    waiting.ChainOpen();
    OwnedChainBuffer buffer(64);
    bool unused = false;
    waiting.BufferLoad(buffer.get(), unused);
    EXPECT_EQ(buffer->dwBytesRecorded, 0u);
    waiting.ChainClose();
}

// A duplex ring never overwrites unread entries, also with WaitIfFull.
TEST(MMRingBf, DuplexFullRingDropsInsteadOfOverwriting)
{
    TMMRingBuffer ring;
    ring.SetQueueMode(qmDuplex);
    ring.SetBufferSize(32);
    ring.SetNumBuffers(4);
    ring.SetWaitIfFull(true);
    ring.ChainOpen();
    int overflows = 0;
    ring.OnOverlow = [&](TMMDSPComponent *) { ++overflows; };
    for (int i = 0; i < 6; ++i)
        ring.PutBuffer(pattern(i * 32, 32).data(), 32, 0, 0);
    EXPECT_EQ(overflows, 2);
    EXPECT_EQ(ring.QueueCount(), 4);
    // The first pull only primes the ring (silence), then the data follows.
    std::string got(32, 'x');
    int count = 32;
    std::uintptr_t user = 0;
    std::uint32_t status = 0;
    ring.GetBuffer(got.data(), count, user, status);
    EXPECT_EQ(got, std::string(32, '\0'));
    got.assign(4 * 32, '\0');
    EXPECT_EQ(ring.GetData(got.data(), 4 * 32), 4 * 32);
    EXPECT_EQ(got, pattern(0, 4 * 32));
    ring.ChainClose();
}
