#pragma once

#include "audio/MMDSPObj.h"
#include "platform/threads/Mailbox.h"
#include "platform/wave/WaveOut.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace audio {

class EMMWaveOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Wave-out as the last element of a playing chain: it pulls blocks from its
// Input (a WAV file source) and plays them on the sound device, refilling
// each block as the device hands it back. Every call and every event runs
// on the UI thread; the device reports through a mailbox, so nothing here
// runs on the device's thread but the hand-back hook, which only posts.
//
// Events: OnStart after Start, OnPause, OnRestart, OnStop when play stops
// (asked for or at the end of the data), OnClose when the device is closed.
// At the end of the data the element stops and closes by itself.
// OnBufferPlayed hands each block the device has played to a display.
class TMMWaveOut : public TMMDSPComponent {
public:
    TMMWaveOut();
    ~TMMWaveOut() override;

    bool HasOutputSide() const override { return false; }

    // Blocks handed to the device at once, and their size in bytes; taken
    // at the next Start.
    int NumBuffers() const { return m_numBuffers; }
    void SetNumBuffers(int count) { m_numBuffers = count; }
    void SetBufferSize(int size) override { m_blockSize = size; }
    int GetBufferSize() const override { return m_blockSize; }

    // Opens the device for the Input's format, opens and starts the Input
    // and plays; raises EMMWaveOutError when there is no PCM format or no
    // device will take it.
    void Start();
    void Pause();
    void Restart();
    // Stops and closes; nothing when not open.
    void Close();
    // Drops what the device holds and plays on from wherever the Input
    // stands now (after a seek of the source).
    void Reposition();
    bool IsOpen() const { return m_device && m_device->isOpen(); }
    bool Paused() const { return m_paused; }
    // Milliseconds played since the last Start or Reposition.
    std::int64_t PlayedMs() const;

    TNotifyEvent OnStart, OnPause, OnRestart, OnStop, OnClose;
    TMMBufferEvent OnBufferPlayed;

private:
    struct Block {
        std::vector<char> data;
        TMMChainBuffer header;
        platform::wave::WaveBuffer device;
    };
    // Loads the block from the Input and hands it to the device; false at
    // the end of the data.
    bool Feed(Block &block);
    void BlockDone(std::size_t index, unsigned generation);
    // Stops, then closes, firing the events; `notify` false for the
    // destructor.
    void Shutdown(bool notify);

    int m_numBuffers = 20;
    int m_blockSize = 4096;
    bool m_paused = false;
    bool m_endOfData = false;
    // Hand-backs from before a reset or close carry an older generation
    // and are ignored.
    std::atomic<unsigned> m_generation{0};
    platform::Mailbox m_box;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::unique_ptr<platform::wave::WaveOut> m_device;
};

} // namespace audio
