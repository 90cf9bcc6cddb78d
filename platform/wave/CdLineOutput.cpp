#include "platform/wave/CdLineOutput.h"

#include "platform/base/Environment.h"
#include "platform/wave/AlsaWaveOut.h"
#include "platform/wave/VirtualCard.h"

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
// How long the stream stays open after the line fell silent.
constexpr auto Linger = std::chrono::seconds(1);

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
    struct Block {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(BlockFrames * 4);
        WaveBuffer buffer;
    };
    while (!m_stop) {
        if (!card::cdLineSounding()) {
            card::waitForCdLine(200);
            continue;
        }
        std::mutex lock;
        std::condition_variable played;
        AlsaWaveOut out(env::alsaDevice());
        const auto hook = [&](WaveBuffer &) {
            std::lock_guard guard(lock);
            played.notify_all();
        };
        if (out.open({card::LineRate, 2, 16}, nullptr, hook) != WaveResult::Ok) {
            card::waitForCdLine(1000);
            continue;
        }
        std::array<Block, Blocks> blocks;
        std::uint64_t next = card::clockFrames();
        auto quietSince = std::chrono::steady_clock::now();
        int index = 0;
        while (!m_stop) {
            if (card::cdLineSounding())
                quietSince = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - quietSince > Linger)
                break;
            Block &block = blocks[std::size_t(index)];
            // The device hands a block back once played; until then it waits.
            {
                std::unique_lock guard(lock);
                played.wait_for(guard, std::chrono::milliseconds(20), [&] { return !block.buffer.inQueue(); });
            }
            if (block.buffer.inQueue())
                continue;
            // The line as it sounded: a stream that fell behind the clock
            // skips ahead rather than lag further.
            const std::uint64_t now = card::clockFrames();
            if (now > next + BlockFrames * Blocks * 2)
                next = now - BlockFrames;
            card::renderLine(card::Line::CdAudio, next, BlockFrames,
                             reinterpret_cast<std::int16_t *>(block.bytes.data()));
            next += BlockFrames;
            block.buffer.data = block.bytes.data();
            block.buffer.length = std::uint32_t(block.bytes.size());
            if (out.write(block.buffer) != WaveResult::Ok)
                break;
            index = (index + 1) % Blocks;
        }
        (void)out.close();
    }
}

} // namespace platform::wave
