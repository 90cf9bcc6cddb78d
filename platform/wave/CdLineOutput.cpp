#include "platform/wave/CdLineOutput.h"

#include "platform/base/Environment.h"
#include "platform/wave/AlsaWaveOut.h"
#include "platform/wave/VirtualCard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform::wave {

namespace card = virtualcard;

namespace {

// 20 ms blocks, four queued: enough ahead of the device, little behind the line.
constexpr std::uint32_t BlockFrames = card::LineRate / 50;
constexpr int Blocks = 4;
// How far the stream may run ahead of the card's clock.
constexpr std::uint64_t Lead = std::uint64_t(BlockFrames) * Blocks;
// How long the last blocks may take to be heard once the line fell silent.
constexpr auto DrainLimit = std::chrono::milliseconds(500);

} // namespace

std::unique_ptr<CdLineOutput> CdLineOutput::create()
{
    if (env::virtualAudio() || !alsaOutputOpens())
        return nullptr;
    return std::make_unique<CdLineOutput>();
}

CdLineOutput::CdLineOutput() : m_thread([this] { run(); }) {}

CdLineOutput::~CdLineOutput()
{
    m_stop = true;
    card::cdLineChanged();
    m_thread.join();
}

void CdLineOutput::run()
{
    while (!m_stop) {
        if (!card::cdLineSounding()) {
            card::waitForCdLine(200);
            continue;
        }
        stream();
    }
}

// One stream: from the line's first sound until it fell silent and the
// device has played what it was given.
void CdLineOutput::stream()
{
    struct Block {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(BlockFrames * 4);
        WaveBuffer buffer;
    };
    // Blocks come back in the order written. The hook runs just before a
    // block's queued mark is cleared, and the device refuses a block still
    // marked, so the hook only wakes the writer and the mark says what is
    // free; the counts tell when the last block has been heard.
    std::mutex lock;
    std::condition_variable played;
    std::uint64_t written = 0, heard = 0;
    AlsaWaveOut out(env::alsaDevice());
    const auto hook = [&](WaveBuffer &) {
        std::lock_guard guard(lock);
        ++heard;
        played.notify_all();
    };
    if (out.open({card::LineRate, 2, 16}, nullptr, hook) != WaveResult::Ok) {
        card::waitForCdLine(1000);
        return;
    }
    m_streaming = true;
    std::array<Block, Blocks> blocks;
    std::uint64_t next = card::clockFrames();
    int index = 0;
    while (!m_stop && card::cdLineSounding()) {
        // Never ahead of the line by more than the queue: a device without
        // a clock of its own takes blocks as fast as they come.
        const std::uint64_t now = card::clockFrames();
        if (next > now + Lead) {
            const auto wait = std::chrono::microseconds((next - now - Lead) * 1000000 / card::LineRate);
            std::this_thread::sleep_for(std::clamp(wait, std::chrono::microseconds(1000),
                                                   std::chrono::microseconds(20000)));
            continue;
        }
        // The device hands a block back once played; until then it waits.
        Block &block = blocks[std::size_t(index)];
        {
            std::unique_lock guard(lock);
            if (!played.wait_for(guard, std::chrono::milliseconds(20), [&] { return !block.buffer.inQueue(); }))
                continue;
        }
        // The line as it sounded: a stream that fell behind the clock
        // skips ahead rather than lag further.
        if (now > next + 2 * Lead)
            next = now - BlockFrames;
        card::renderLine(card::Line::CdAudio, next, BlockFrames, reinterpret_cast<std::int16_t *>(block.bytes.data()));
        next += BlockFrames;
        block.buffer.data = block.bytes.data();
        block.buffer.length = std::uint32_t(block.bytes.size());
        {
            std::lock_guard guard(lock);
            ++written;
        }
        if (out.write(block.buffer) != WaveResult::Ok) {
            std::lock_guard guard(lock);
            --written;
            break;
        }
        index = (index + 1) % Blocks;
    }
    // The last blocks still hold the end of the play.
    if (!m_stop) {
        std::unique_lock guard(lock);
        played.wait_for(guard, DrainLimit, [&] { return heard >= written; });
    }
    (void)out.close();
    m_streaming = false;
}

} // namespace platform::wave
