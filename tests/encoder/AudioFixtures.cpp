/*
 * Builds WAV files byte by byte from a spec and reads Ogg Opus files back through libopusfile, so
 * that encoder tests can compare what went in with what came out. The chunk order, sizes and
 * padding follow the spec even where they contradict the sample data. The reading side reports a
 * file that does not open through its result and does not throw.
 */
#include "tests/encoder/AudioFixtures.h"

#include "tests/support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <opusfile.h>
#include <vector>

namespace testsupport {

namespace {

// RIFF numbers are little-endian: 0x1234 goes out as the bytes 34 12.
void put16(std::string &out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(std::string &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

std::string makeWav(const WavSpec &spec)
{
    // The cast drops a part frame. A rate of 0 gives no frames, so such a file is a header with an
    // empty data chunk.
    const uint32_t frames = uint32_t(spec.seconds * spec.rate);
    const uint32_t bytesPerSample = spec.bits / 8;
    std::string data;
    data.reserve(size_t(frames) * spec.channels * bytesPerSample);
    for (uint32_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < spec.channels; ++c) {
            double f = c == 0 ? 440.0 : 660.0;
            double v = 0.4 * std::sin(2 * M_PI * f * i / (spec.rate ? spec.rate : 1));
            // 8-bit WAV samples are unsigned around 128, wider ones are signed around 0. With the
            // amplitude of 0.4 the 8-bit values stay between 78 and 178.
            if (bytesPerSample == 1)
                data += char(uint8_t(128 + int(v * 127)));
            else
                put16(data, uint16_t(int16_t(v * 32767)));
        }
    }
    std::string out = spec.riffId;
    std::string body = "WAVE";
    std::string dataChunk = "data";
    put32(dataChunk, spec.declaredData.value_or(uint32_t(data.size())));
    dataChunk += data;
    // The pad byte keeps the "fmt " chunk that follows on an even offset. Leaving it out gives the
    // layout of writers that forget it.
    if (spec.dataBeforeFmt) {
        if (data.size() & 1 && spec.padOddChunks)
            dataChunk += '\0';
        body += dataChunk;
    }
    if (spec.listBeforeFmt) {
        body += "LIST";
        put32(body, 4);
        body += "INFO";
    }
    body += "fmt ";
    put32(body, spec.fmtSize);
    put16(body, 1);
    put16(body, spec.channels);
    put32(body, spec.rate);
    put32(body, spec.rate * spec.channels * bytesPerSample);
    put16(body, spec.blockAlign.value_or(uint16_t(spec.channels * bytesPerSample)));
    put16(body, spec.bits);
    // The fields above fill 16 bytes; a larger fmtSize is made up with zeros, so 18 adds two.
    for (uint32_t i = 16; i < spec.fmtSize; ++i)
        body += '\0';
    if (spec.fmtSize & 1 && spec.padOddChunks)
        body += '\0';
    if (!spec.listBeforeData.empty()) {
        body += "LIST";
        put32(body, uint32_t(spec.listBeforeData.size()));
        body += spec.listBeforeData;
        if (spec.listBeforeData.size() & 1 && spec.padOddChunks)
            body += '\0';
    }
    if (spec.factBeforeData) {
        body += "fact";
        put32(body, 4);
        put32(body, frames);
    }
    if (!spec.dataBeforeFmt)
        body += dataChunk;
    // The RIFF size counts from "WAVE" on, leaving out the id and the size field itself.
    put32(out, uint32_t(body.size()));
    return out + body;
}

void writeWav(const std::filesystem::path &path, const WavSpec &spec)
{
    writeFile(path, makeWav(spec));
}

OggOpusInfo readOggOpus(const std::filesystem::path &path)
{
    OggOpusInfo info;
    int error = 0;
    OggOpusFile *file = op_open_file(path.c_str(), &error);
    if (!file)
        return info;
    info.opened = true;
    info.channels = op_channel_count(file, -1);
    info.samples48k = op_pcm_total(file, -1);
    if (const OpusHead *head = op_head(file, -1))
        info.inputRate = head->input_sample_rate;
    if (const OpusTags *tags = op_tags(file, -1)) {
        for (int i = 0; i < tags->comments; ++i) {
            // The tag's length comes from its own array, so a NUL inside the text does not cut it
            // short.
            std::string comment(tags->user_comments[i], size_t(tags->comment_lengths[i]));
            size_t eq = comment.find('=');
            if (eq == std::string::npos)
                continue;
            std::string name = comment.substr(0, eq);
            for (char &c : name)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            info.tags[name] = comment.substr(eq + 1);
        }
    }
    // 5760 samples are 120 ms at 48 kHz, the longest Opus packet, with room for two channels.
    std::vector<float> pcm(5760 * 2);
    int n;
    while ((n = op_read_float(file, pcm.data(), int(pcm.size()), nullptr)) > 0) {
    }
    // The loop ends on 0 at the end of the stream or on a negative error code; only the first
    // counts as decoded.
    info.decodedToEnd = n == 0;
    op_free(file);
    return info;
}

std::vector<int16_t> decodeOggOpus(const std::filesystem::path &path)
{
    int error = 0;
    OggOpusFile *file = op_open_file(path.c_str(), &error);
    EXPECT_NE(file, nullptr) << path;
    std::vector<int16_t> all;
    if (!file)
        return all;
    std::vector<int16_t> chunk(5760 * 2);
    int n;
    // op_read counts samples per channel, so the number of values to keep is that count times the
    // channels.
    while ((n = op_read(file, chunk.data(), int(chunk.size()), nullptr)) > 0)
        all.insert(all.end(), chunk.begin(), chunk.begin() + n * op_channel_count(file, -1));
    op_free(file);
    return all;
}

} // namespace testsupport
