#include "platform/engines/encoder/OpusFileEncoder.h"

#include "platform/base/OwnNames.h"
#include "platform/base/Paths.h"
#include "platform/base/SameFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <opusenc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pnc {

OpusFileEncoder::~OpusFileEncoder()
{
    (void)finish();
}

bool OpusFileEncoder::init(const Flavor &flavor, const PcmFormat &format)
{
    if (m_enc || format.bitsPerSample != 16 || format.channels < 1 || format.channels > 2
        || format.samplesPerSec < 8000 || format.samplesPerSec > 192000 || flavor.channels() > format.channels)
        return false;
    m_flavor = &flavor;
    m_format = format;
    return true;
}

bool OpusFileEncoder::openOutput(const std::string &path)
{
    if (m_enc || m_file)
        return false;
    // A working file of Tunemill's is written only as the file Tunemill
    // made: never through a link, never made anew, never another file put
    // under its name (a second link of an outside file, another user's),
    // and only while it is still empty. Any other name is a file of the
    // caller's, made or replaced as asked, but not through a link either.
    const bool working = platform::isOwnName(path, platform::kWorkingTitleEnding);
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (working ? 0 : O_CREAT);
    const int fd = platform::openRegularFile(path, flags, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && info.st_nlink == 1;
    if (usable && working)
        usable = info.st_uid == ::geteuid() && info.st_size == 0 && platform::nameGivesFile(path, info);
    // A file of the caller's is emptied only once it is known to have no
    // other name.
    if (usable && !working)
        usable = ::ftruncate(fd, 0) == 0;
    // Held by a shared lock while it is written, so a clean-up of working
    // files (which deletes only what it can lock alone) leaves it be; a
    // file such a clean-up deleted before the lock came is not written.
    if (usable && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        usable = false;
    if (usable && ::fstat(fd, &info) != 0)
        usable = false;
    if (!usable || info.st_nlink == 0 || !(m_file = ::fdopen(fd, "wb"))) {
        ::close(fd);
        return false;
    }
    return true;
}

uint32_t OpusFileEncoder::blockBytes() const
{
    // A second of input per block: few enough calls (and progress steps
    // for the caller) that they cost nothing next to the encode, and short
    // enough that a stop asked between two blocks is honoured at once.
    return m_format.samplesPerSec * m_format.channels * 2;
}

uint32_t OpusFileEncoder::secondBytes() const
{
    return m_format.samplesPerSec * m_format.channels * 2;
}

int OpusFileEncoder::writePage(void *self, const unsigned char *data, int32_t length)
{
    auto *enc = static_cast<OpusFileEncoder *>(self);
    if (!enc->m_file || std::fwrite(data, 1, size_t(length), enc->m_file) != size_t(length)) {
        enc->m_writeFailed = true;
        return 1;
    }
    enc->m_written += uint64_t(length);
    return 0;
}

int OpusFileEncoder::closeStream(void *self)
{
    auto *enc = static_cast<OpusFileEncoder *>(self);
    if (!enc->m_file)
        return 0;
    int rc = std::fclose(enc->m_file);
    enc->m_file = nullptr;
    return rc == 0 ? 0 : 1;
}

bool OpusFileEncoder::start()
{
    if (!m_flavor || !m_file || m_enc)
        return false;
    m_wroteAudio = false;
    OggOpusComments *comments = ope_comments_create();
    if (!comments)
        return false;
    bool tagged = ope_comments_add(comments, "TITLE", m_title.c_str()) == OPE_OK
        && ope_comments_add(comments, "ARTIST", m_author.c_str()) == OPE_OK
        && ope_comments_add(comments, "COPYRIGHT", m_copyright.c_str()) == OPE_OK
        && ope_comments_add(comments, "FLAVOR", m_flavor->name) == OPE_OK;
    int error = OPE_OK;
    OpusEncCallbacks callbacks{&OpusFileEncoder::writePage, &OpusFileEncoder::closeStream};
    if (tagged)
        m_enc = ope_encoder_create_callbacks(&callbacks, this, comments, opus_int32(m_format.samplesPerSec),
                                             m_flavor->channels(), 0, &error);
    ope_comments_destroy(comments);
    if (!m_enc)
        return false;
    // libopus defaults to complexity 9 and constrained VBR; opusenc encodes
    // with complexity 10 and free VBR. Use the same, so a flavor gives what
    // opusenc gives at that bitrate (20 ms frames in both).
    if (ope_encoder_ctl(m_enc, OPUS_SET_BITRATE(opus_int32(m_flavor->bitrate()))) != OPE_OK
        || ope_encoder_ctl(m_enc, OPUS_SET_COMPLEXITY(10)) != OPE_OK
        || ope_encoder_ctl(m_enc, OPUS_SET_VBR(1)) != OPE_OK
        || ope_encoder_ctl(m_enc, OPUS_SET_VBR_CONSTRAINT(0)) != OPE_OK) {
        ope_encoder_destroy(m_enc);
        m_enc = nullptr;
        return false;
    }
    return true;
}

bool OpusFileEncoder::writeFrames(const int16_t *interleaved, size_t frames)
{
    if (frames == 0)
        return true;
    m_wroteAudio = true;
    if (m_flavor->channels() == m_format.channels)
        return ope_encoder_write(m_enc, interleaved, int(frames)) == OPE_OK && !m_writeFailed;
    // Stereo input for a mono flavor: mix down.
    m_scratch.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        m_scratch[i] = int16_t((int32_t(interleaved[2 * i]) + int32_t(interleaved[2 * i + 1])) / 2);
    return ope_encoder_write(m_enc, m_scratch.data(), int(frames)) == OPE_OK && !m_writeFailed;
}

bool OpusFileEncoder::encode(const int16_t *samples, uint32_t bytes)
{
    if (!m_enc)
        return false;
    const size_t frameBytes = size_t(m_format.channels) * 2;
    const auto *data = reinterpret_cast<const unsigned char *>(samples);
    if (!m_carry.empty()) {
        // Complete the frame left over from the last block first.
        size_t take = std::min<size_t>(frameBytes - m_carry.size(), bytes);
        m_carry.insert(m_carry.end(), data, data + take);
        data += take;
        bytes -= uint32_t(take);
        if (m_carry.size() < frameBytes)
            return true;
        int16_t frame[2];
        std::memcpy(frame, m_carry.data(), frameBytes);
        m_carry.clear();
        if (!writeFrames(frame, 1))
            return false;
    }
    size_t frames = bytes / frameBytes;
    bool ok = true;
    if (frames > 0) {
        if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0) {
            ok = writeFrames(reinterpret_cast<const int16_t *>(data), frames);
        } else {
            std::vector<int16_t> aligned(frames * m_format.channels);
            std::memcpy(aligned.data(), data, frames * frameBytes);
            ok = writeFrames(aligned.data(), frames);
        }
    }
    m_carry.assign(data + frames * frameBytes, data + bytes);
    return ok;
}

bool OpusFileEncoder::finish()
{
    bool ok = !m_writeFailed;
    if (m_enc) {
        // The encoder library aborts the process when it ends a stream that
        // never got a sample: an empty input becomes one silent sample.
        if (!m_wroteAudio) {
            const int16_t silence[2] = {0, 0};
            ok = ope_encoder_write(m_enc, silence, 1) == OPE_OK && ok;
        }
        ok = ope_encoder_drain(m_enc) == OPE_OK && ok && !m_writeFailed;
        ope_encoder_destroy(m_enc);
        m_enc = nullptr;
    }
    if (m_file) {
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
    }
    return ok;
}

} // namespace pnc
