#pragma once

#include "audio/MMDSPObj.h"
#include "audio/MMRingBf.h"
#include "audio/MMWavIn.h"
#include "audio/MMWave.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// Little-endian field readers over a file's bytes.
std::uint32_t le32(const std::string &bytes, size_t offset);
std::uint16_t le16(const std::string &bytes, size_t offset);

// A RIFF chunk: id, size, payload and a pad byte when the size is odd.
std::string chunk(const std::string &id, const std::string &payload, std::uint32_t declaredSize = UINT32_MAX);
std::string riffWave(const std::string &chunks, std::uint32_t declaredSize = UINT32_MAX);
// An 18-byte "fmt " payload.
std::string fmtPayload(int tag, int channels, int rate, int avgBytes, int align, int bits, int cbSize = 0);

// Byte i of the synthetic test signal.
char patternByte(std::int64_t i);
std::string pattern(std::int64_t offset, std::int64_t count);

// A chain source that delivers the test signal (CD audio format): `size`
// bytes, or endless with size < 0. It can fail at a byte offset (a thrown
// read error), or deliver nothing from there on while still claiming data.
class PatternSource : public audio::TMMDSPComponent {
public:
    explicit PatternSource(std::int64_t size);
    bool HasInputSide() const override { return false; }
    void BufferLoad(audio::TMMChainBuffer *buffer, bool &moreData) override;

    std::int64_t failAt = -1;
    std::int64_t emptyAt = -1;
    int delayMicroseconds = 0;
    std::atomic<std::int64_t> delivered{0};
    std::atomic<int> loads{0};

private:
    std::int64_t m_size;
};

// The payload of a WAV file's data chunk.
std::string dataOf(const std::string &wavBytes);

// The recording chain as the main window wires it: recorder (CD format),
// display connector, a queue that drops what does not fit, the WAV file at
// `path`. It counts the bytes shown and notes start, stop and close; its
// stop handler closes the recorder.
struct RecordingChain {
    audio::TMMWaveIn In;
    audio::TMMConnector Connector;
    audio::TMMRingBuffer Ring;
    audio::TMMWaveFile File;
    std::vector<std::string> events;
    std::int64_t shown = 0;

    explicit RecordingChain(const std::string &path);
};

// Runs the Qt event loop until `done`, with a generous guard against hangs.
bool runUntil(const std::function<bool()> &done, int limitMs = 60000);

} // namespace audiotest
