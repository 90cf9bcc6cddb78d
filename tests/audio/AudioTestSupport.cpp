/*
 * Gives the audio tests their raw material: WAV bytes built and read field by field, a computable
 * test signal, a source that plays it into a chain, and a wired recording chain. The signal
 * depends only on the byte offset, so a test can rebuild the expected bytes for any stretch
 * without keeping a copy. A Qt application registered with googletest lives around the whole test
 * run, because chain events arrive through its event queue and runUntil processes them.
 */
#include "tests/audio/AudioTestSupport.h"

#include "platform/threads/Mailbox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace audiotest {

namespace {

// Chain components post to the UI thread through Qt's event queue.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    // QCoreApplication keeps references to argc and argv, so both are members, declared before
    // m_app so that they are destroyed after it.
    int m_argc = 1;
    char m_name[8] = "test";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

// Runs during static initialization, before main starts the tests. googletest takes ownership of
// the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplication);

std::string le32Text(std::uint32_t value)
{
    std::string text(4, '\0');
    // Lowest byte first: 44100 is 0xAC44 and becomes 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char(value >> (8 * i));
    return text;
}

std::string le16Text(std::uint16_t value)
{
    return std::string{char(value & 0xFF), char(value >> 8)};
}

} // namespace

std::uint32_t le32(const std::string &bytes, size_t offset)
{
    // The cast to uint8_t comes first because char may be signed: a byte of 0xAC would otherwise
    // widen to 0xFFFFFFAC and spoil the higher bytes. at() throws if the field runs past the end.
    return std::uint32_t(std::uint8_t(bytes.at(offset))) | std::uint32_t(std::uint8_t(bytes.at(offset + 1))) << 8 |
           std::uint32_t(std::uint8_t(bytes.at(offset + 2))) << 16 |
           std::uint32_t(std::uint8_t(bytes.at(offset + 3))) << 24;
}

std::uint16_t le16(const std::string &bytes, size_t offset)
{
    return std::uint16_t(std::uint8_t(bytes.at(offset)) | std::uint8_t(bytes.at(offset + 1)) << 8);
}

std::string chunk(const std::string &id, const std::string &payload, std::uint32_t declaredSize)
{
    // UINT32_MAX stands for the true size; another value goes into the header as given, so a test
    // can declare a size that does not match. The pad byte is never counted: a 3-byte payload
    // makes 12 bytes with 3 in the size field.
    std::string text = id + le32Text(declaredSize == UINT32_MAX ? std::uint32_t(payload.size()) : declaredSize) + payload;
    if (payload.size() % 2)
        text += '\0';
    return text;
}

std::string riffWave(const std::string &chunks, std::uint32_t declaredSize)
{
    // The 4 extra bytes are the "WAVE" tag, which the RIFF size includes; with no chunks the size
    // is 4.
    return "RIFF" + le32Text(declaredSize == UINT32_MAX ? std::uint32_t(chunks.size() + 4) : declaredSize) + "WAVE" +
           chunks;
}

std::string fmtPayload(int tag, int channels, int rate, int avgBytes, int align, int bits, int cbSize)
{
    return le16Text(std::uint16_t(tag)) + le16Text(std::uint16_t(channels)) + le32Text(std::uint32_t(rate)) +
           le32Text(std::uint32_t(avgBytes)) + le16Text(std::uint16_t(align)) + le16Text(std::uint16_t(bits)) +
           le16Text(std::uint16_t(cbSize));
}

char patternByte(std::int64_t i)
{
    // Steps by 7 modulo 251, and the shifted term adds one more every 2048 bytes, so a block
    // delivered at the wrong offset shows up. Byte 2048 is 14337 % 251 = 30, where the plain step
    // would give 29.
    return char((i * 7 + (i >> 11)) % 251);
}

std::string pattern(std::int64_t offset, std::int64_t count)
{
    std::string text(size_t(count), '\0');
    for (std::int64_t i = 0; i < count; ++i)
        text[size_t(i)] = patternByte(offset + i);
    return text;
}

PatternSource::PatternSource(std::int64_t size) : m_size(size)
{
    const audio::TWaveFormatEx format = audio::CDAudioFormat();
    SetWaveFormat(&format);
}

void PatternSource::BufferLoad(audio::TMMChainBuffer *buffer, bool &moreData)
{
    // Counted before the checks below, so loads that throw or deliver nothing are included.
    ++loads;
    if (delayMicroseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
    const std::int64_t position = delivered;
    // Tested only against the start of a load. With failAt 10000 and 8192-byte buffers, the loads
    // at 0 and 8192 succeed whole and the one at 16384 throws.
    if (failAt >= 0 && position >= failAt)
        throw std::runtime_error("Unable to read audio data");
    // `delivered` does not advance here, so later loads end up here too and keep claiming more
    // data.
    if (emptyAt >= 0 && position >= emptyAt) {
        buffer->dwBytesRecorded = 0;
        moreData = true;
        return;
    }
    std::int64_t count = buffer->dwBufferLength;
    // A source of 10000 bytes fills 8192, then 1808 with moreData false; a further load would
    // record 0 bytes. A negative size skips the limit.
    if (m_size >= 0)
        count = std::min(count, m_size - position);
    for (std::int64_t i = 0; i < count; ++i)
        buffer->lpData[i] = patternByte(position + i);
    buffer->dwBytesRecorded = std::uint32_t(count);
    delivered = position + count;
    moreData = m_size < 0 || delivered < m_size;
}

std::string dataOf(const std::string &wavBytes)
{
    // The search starts after the 12 bytes of RIFF header. The size field follows the tag and the
    // payload follows the size; substr shortens the result if the file ends early.
    const size_t at = wavBytes.find("data", 12);
    if (at == std::string::npos)
        return {};
    return wavBytes.substr(at + 8, le32(wavBytes, at + 4));
}

RecordingChain::RecordingChain(const std::string &path)
{
    using namespace audio;
    In.SetSampleRate(44100);
    In.SetBitLength(b16Bit);
    In.SetMode(1);
    In.SetBufferSize(8192);
    In.SetNumBuffers(100);
    In.SetTimeFormat(tfMillisecond);
    In.SetOutput(&Connector);
    Connector.SetOutput(&Ring);
    Ring.SetOutput(&File);
    Ring.SetBufferSize(8192);
    Ring.SetNumBuffers(200);
    Ring.SetQueueMode(qmWrite);
    Ring.SetWaitIfFull(false);
    File.Wave().SetFileMustExist(false);
    File.Wave().SetFileName(path);
    ChainLoaded({&In, &Connector, &Ring, &File});
    // The handlers capture `this`, so a RecordingChain must stay where it was constructed.
    Connector.AddDisplay([this](const TWaveFormatEx *, const TMMChainBuffer *b) { shown += b->dwBytesRecorded; });
    In.OnStart = [this](TMMDSPComponent *) { events.push_back("start"); };
    In.OnStop = [this](TMMDSPComponent *) {
        // Noted before Close, so a close event raised by that call lands after "stop" in the list.
        events.push_back("stop");
        In.Close();
    };
    In.OnClose = [this](TMMDSPComponent *) { events.push_back("close"); };
}

bool runUntil(const std::function<bool()> &done, int limitMs)
{
    return platform::processEventsUntil(done, limitMs);
}

} // namespace audiotest
