#pragma once

#include "platform/engines/encoder/EncoderEngine.h"
#include "platform/engines/encoder/FlavorTable.h"

#include <cstdio>
#include <string>
#include <vector>

struct OggOpusEnc;

namespace pnc {

// One encoder of the engine: takes an input format and a flavor, writes an
// Ogg Opus file with the title, artist, copyright and flavor as tags. Every
// method reports failure by its result and never throws except bad_alloc.
class OpusFileEncoder {
public:
    OpusFileEncoder() = default;
    ~OpusFileEncoder();
    OpusFileEncoder(const OpusFileEncoder &) = delete;
    OpusFileEncoder &operator=(const OpusFileEncoder &) = delete;

    [[nodiscard]] bool init(const Flavor &flavor, const PcmFormat &format);
    [[nodiscard]] bool openOutput(const std::string &path);
    void setTitle(std::string text) { m_title = std::move(text); }
    void setAuthor(std::string text) { m_author = std::move(text); }
    void setCopyright(std::string text) { m_copyright = std::move(text); }
    void setSelectiveRecording(int32_t value) { m_selectiveRecording = value; }
    void setPerfectPlay(int32_t value) { m_perfectPlay = value; }

    uint32_t blockBytes() const;
    uint32_t secondBytes() const;
    bool resampling() const { return m_format.samplesPerSec != 48000; }

    [[nodiscard]] bool start();
    [[nodiscard]] bool encode(const int16_t *samples, uint32_t bytes);
    // Drains the stream and closes the file; safe to call more than once.
    [[nodiscard]] bool finish();
    uint64_t bytesWritten() const { return m_written; }

private:
    static int writePage(void *self, const unsigned char *data, int32_t length);
    static int closeStream(void *self);
    bool writeFrames(const int16_t *interleaved, size_t frames);

    const Flavor *m_flavor = nullptr;
    PcmFormat m_format{};
    std::FILE *m_file = nullptr;
    OggOpusEnc *m_enc = nullptr;
    bool m_writeFailed = false;
    bool m_wroteAudio = false;           // a sample went to the encoder
    std::string m_title, m_author, m_copyright;
    int32_t m_selectiveRecording = 0, m_perfectPlay = 0;
    std::vector<unsigned char> m_carry;  // bytes of an incomplete sample frame
    std::vector<int16_t> m_scratch;
    uint64_t m_written = 0;
};

} // namespace pnc
