/*
 * Keeps a set of blocks moving between the Input and the sound device. Start opens both and loads
 * the blocks through Feed; the device's hook then posts a BlockDone for each hand-back, and
 * BlockDone loads that block again. Once Feed fails, m_endOfData stops the loading, and the last
 * block to leave the queue brings on Shutdown. The generation number ties posted calls to the play
 * they belong to, so it must move on whenever the device is reset.
 */
#include "audio/MMWaveOut.h"

#include <algorithm>
#include <string>

namespace audio {

using platform::wave::WaveResult;

TMMWaveOut::TMMWaveOut() = default;

TMMWaveOut::~TMMWaveOut()
{
    // Passes false so that OnStop and OnClose don't fire from an object being destroyed.
    Shutdown(false);
}

std::int64_t TMMWaveOut::PlayedMs() const
{
    // The device object outlives a close and is replaced only by the next Start, so this is the
    // plain 0 only before the first one.
    return m_device ? std::int64_t(m_device->playedMs()) : 0;
}

void TMMWaveOut::Start()
{
    // Runs ahead of the format checks, so a play under way ends, with its events, even when this
    // Start then throws.
    Shutdown(true);
    TMMDSPComponent *input = Input();
    const TWaveFormatEx *format = input ? input->GetWaveFormat() : nullptr;
    if (!format || format->wFormatTag != WAVE_FORMAT_PCM)
        throw EMMWaveOutError("Wave format not supported by the wave-out device");
    platform::wave::WaveFormat wanted;
    wanted.sampleRate = int(format->nSamplesPerSec);
    wanted.channels = format->nChannels;
    wanted.bitsPerSample = format->wBitsPerSample;
    if (!wanted.isValid())
        throw EMMWaveOutError("Wave format not supported by the wave-out device");
    // A device of its own for each play: nothing of the last play's state
    // can hold this one up.
    m_device = platform::wave::WaveOut::create();
    const WaveResult opened = m_device->open(wanted, nullptr, [this](platform::wave::WaveBuffer &buffer) {
        // The device's thread: only post; the UI thread refills.
        const unsigned generation = m_generation.load();
        const auto index = std::size_t(buffer.user);
        m_box.postCall([this, index, generation] { BlockDone(index, generation); });
    });
    // The Input is opened only after this check, so a refused device leaves no chain to stop or
    // close.
    if (opened != WaveResult::Ok)
        throw EMMWaveOutError(std::string("Unable to open the wave-out device: ")
                              + platform::wave::describe(opened));
    ++m_generation;
    input->ChainOpen();
    input->ChainStart();
    // Whole frames per block, so the device never drops a part of one.
    const int frame = wanted.bytesPerFrame();
    // Rounds down to whole frames but never below one: with 6-byte frames 4096 becomes 682 * 6 =
    // 4092, and a size of 2 becomes 6.
    const int size = std::max(frame, m_blockSize / frame * frame);
    m_blocks.clear();
    for (int i = 0; i < std::max(m_numBuffers, 1); ++i) {
        auto block = std::make_unique<Block>();
        block->data.resize(std::size_t(size));
        // The hook reads this back to tell BlockDone which block returned.
        block->device.user = i;
        m_blocks.push_back(std::move(block));
    }
    m_paused = false;
    m_endOfData = false;
    for (auto &block : m_blocks)
        if (!Feed(*block)) {
            m_endOfData = true;
            break;
        }
    if (OnStart)
        OnStart(this);
    // With nothing queued no hand-back will come to end the play, so a source without data is
    // closed here.
    if (m_endOfData && IsOpen()) {
        bool anyQueued = false;
        for (auto &block : m_blocks)
            anyQueued = anyQueued || block->device.inQueue();
        if (!anyQueued)
            Shutdown(true);
    }
}

bool TMMWaveOut::Feed(Block &block)
{
    TMMDSPComponent *input = Input();
    if (!input || !m_device)
        return false;
    TMMChainBuffer &header = block.header;
    header = TMMChainBuffer{};
    header.lpData = block.data.data();
    header.dwBufferLength = std::uint32_t(block.data.size());
    bool more = false;
    input->BufferLoad(&header, more);
    // The end is judged by the byte count alone; `more` is not looked at.
    if (header.dwBytesRecorded == 0)
        return false;
    block.device.data = reinterpret_cast<std::uint8_t *>(block.data.data());
    block.device.length = std::min<std::uint32_t>(header.dwBytesRecorded, header.dwBufferLength);
    // A refused write also returns false, so callers treat it like the end of the data.
    return m_device->write(block.device) == WaveResult::Ok;
}

void TMMWaveOut::BlockDone(std::size_t index, unsigned generation)
{
    if (generation != m_generation.load() || !IsOpen() || index >= m_blocks.size())
        return;
    Block &block = *m_blocks[index];
    if (!block.device.done()) {
        // The hook runs just before the device marks the block done; the
        // mark follows within moments, so look again after other events.
        m_box.postCall([this, index, generation] { BlockDone(index, generation); });
        return;
    }
    // Comes before Feed, which resets the header and loads new data over the played block.
    if (OnBufferPlayed)
        OnBufferPlayed(this, &block.header);
    if (!m_endOfData && !Feed(block))
        m_endOfData = true;
    if (!m_endOfData)
        return;
    // Blocks still queued play out first; each of them comes back here, and the last one closes
    // the device.
    for (auto &other : m_blocks)
        if (other->device.inQueue())
            return;
    Shutdown(true);
}

void TMMWaveOut::Pause()
{
    if (!IsOpen() || m_paused)
        return;
    m_device->pause();
    m_paused = true;
    if (OnPause)
        OnPause(this);
}

void TMMWaveOut::Restart()
{
    if (!IsOpen() || !m_paused)
        return;
    m_device->restart();
    m_paused = false;
    if (OnRestart)
        OnRestart(this);
}

void TMMWaveOut::Reposition()
{
    if (!IsOpen())
        return;
    m_device->reset();
    // Raised after the reset and before the blocks are loaded again, so BlockDone drops earlier
    // posts but accepts those for the new data.
    ++m_generation;
    m_endOfData = false;
    for (auto &block : m_blocks)
        if (!Feed(*block)) {
            m_endOfData = true;
            break;
        }
    for (auto &block : m_blocks)
        if (block->device.inQueue())
            return;
    Shutdown(true);
}

void TMMWaveOut::Close()
{
    Shutdown(true);
}

void TMMWaveOut::Shutdown(bool notify)
{
    if (!IsOpen())
        return;
    m_device->reset();
    ++m_generation;
    if (TMMDSPComponent *input = Input())
        input->ChainStop();
    if (notify && OnStop)
        OnStop(this);
    // The device is still open while OnStop runs, so a handler may have called Close; hence the
    // second look.
    if (m_device->isOpen())
        m_device->close();
    ++m_generation;
    if (TMMDSPComponent *input = Input())
        input->ChainClose();
    m_paused = false;
    m_endOfData = false;
    if (notify && OnClose)
        OnClose(this);
}

} // namespace audio
