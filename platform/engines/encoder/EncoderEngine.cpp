// The exported operations of pnc32301.dll over a table of encoders.

#include "platform/engines/encoder/EncoderEngine.h"

#include "platform/engines/encoder/FlavorTable.h"
#include "platform/engines/encoder/OpusFileEncoder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

using pnc::OpusFileEncoder;

// Set by a successful pnc_InitPackage and checked by pnc_CreateEncoder; a later failed
// initialisation leaves it set.
std::atomic<bool> g_packageReady{false};
// Guards the map, not the encoders in it: it is released before an operation runs, so a long
// encode does not block calls on other handles.
std::mutex g_tableLock;
std::map<PncHandle, std::shared_ptr<OpusFileEncoder>> g_encoders;

// The test hook that makes one operation raise.
bool failureInjected(const char *operation)
{
    const char *fail = std::getenv("TUNEMILL_PNC_FAIL");
    return fail && std::strcmp(fail, operation) == 0;
}

// Returns a shared owner, so an encoder removed from the table meanwhile stays alive until the
// running call lets go of it.
std::shared_ptr<OpusFileEncoder> lookup(PncHandle handle)
{
    std::lock_guard lock(g_tableLock);
    auto it = g_encoders.find(handle);
    return it == g_encoders.end() ? nullptr : it->second;
}

// A flavor id is its index in the table, so with 11 entries 0 to 10 are valid. The pointer refers
// to the static table and outlives the local span.
const pnc::Flavor *flavorOf(PncFlavor flavor)
{
    auto table = pnc::flavorTable();
    return flavor < table.size() ? &table[flavor] : nullptr;
}

// Runs `body` on the encoder of `handle`; a missing handle or any exception
// becomes PNC_RAISED, so nothing is thrown across the library's boundary.
template <typename Body>
PncResult withEncoder(PncHandle handle, Body body)
{
    try {
        auto encoder = lookup(handle);
        if (!encoder)
            return PNC_RAISED;
        // Runs without the table lock; callers must keep to one thread at a time per encoder.
        return body(*encoder);
    } catch (...) {
        return PNC_RAISED;
    }
}

} // namespace

PNC_EXPORT PncResult pnc_InitPackage(uint32_t contentFlags)
{
    // Unknown bits raise: 3 is accepted as voice and music, 4 is not. Zero passes.
    if (failureInjected("init") || (contentFlags & ~(PNC_CONTENT_VOICE | PNC_CONTENT_MUSIC)) != 0)
        return PNC_RAISED;
    g_packageReady = true;
    return PNC_OK;
}

PNC_EXPORT PncResult pnc_CreateEncoder(PncHandle *handle)
{
    if (!handle || !g_packageReady || failureInjected("create"))
        return PNC_RAISED;
    try {
        std::lock_guard lock(g_tableLock);
        // The smallest free number, so handles stay small.
        PncHandle next = 1;
        // The map iterates in ascending order, so the first mismatch is the lowest gap: with 1, 2
        // and 4 in use the new handle is 3. A destroyed encoder's number is therefore handed out
        // again.
        for (const auto &[used, encoder] : g_encoders) {
            if (used != next)
                break;
            ++next;
        }
        g_encoders.emplace(next, std::make_shared<OpusFileEncoder>());
        *handle = next;
        return PNC_OK;
    } catch (...) {
        return PNC_RAISED;
    }
}

PNC_EXPORT PncResult pnc_DestroyEncoder(PncHandle handle)
{
    // Raised before the table is touched, so the handle remains usable after an injected failure.
    if (failureInjected("destroy"))
        return PNC_RAISED;
    std::shared_ptr<OpusFileEncoder> encoder;
    {
        std::lock_guard lock(g_tableLock);
        auto it = g_encoders.find(handle);
        if (it == g_encoders.end())
            return PNC_RAISED;
        // Ownership moves out under the lock and the file is finished after it, so slow disk
        // writes do not hold up the table.
        encoder = std::move(it->second);
        g_encoders.erase(it);
    }
    // PNC_RAISED here means the output could not be completed; the handle is already gone, so the
    // call cannot be repeated.
    return encoder->finish() ? PNC_OK : PNC_RAISED;
}

PNC_EXPORT PncResult pnc_GetNumFlavors(PncHandle handle, uint16_t *count)
{
    if (!count || failureInjected("count"))
        return PNC_RAISED;
    return withEncoder(handle, [&](OpusFileEncoder &) {
        *count = uint16_t(pnc::flavorTable().size());
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_GetFlavor(PncHandle handle, uint16_t index, PncFlavor *flavor)
{
    if (!flavor)
        return PNC_RAISED;
    return withEncoder(handle, [&](OpusFileEncoder &) {
        // Ids equal indexes, so a caller can count up from 0 until PNC_REFUSED, which comes at 11
        // for the present table.
        if (index >= pnc::flavorTable().size())
            return PNC_REFUSED;
        *flavor = index;
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_GetFlavorProperty(PncHandle handle, PncFlavor flavor, uint32_t property,
                                           const void **value, uint16_t *size)
{
    if (!value || !size || failureInjected("property"))
        return PNC_RAISED;
    return withEncoder(handle, [&](OpusFileEncoder &) {
        const pnc::Flavor *f = flavorOf(flavor);
        if (!f)
            return PNC_RAISED;
        switch (property) {
        // Hands out a pointer, not a copy. The size leaves out the terminating NUL: "128 Kbps -
        // LAN Music, Stereo" gives 28.
        case PNC_PROP_NAME:
            *value = f->name;
            *size = uint16_t(std::strlen(f->name));
            return PNC_OK;
        case PNC_PROP_FORMAT:
            *value = &f->format;
            *size = uint16_t(sizeof(PncFlavorFormat));
            return PNC_OK;
        default:
            return PNC_RAISED;
        }
    });
}

PNC_EXPORT PncResult pnc_InitEncoder(PncHandle handle, PncFlavor flavor, const PcmFormat *format)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        const pnc::Flavor *f = flavorOf(flavor);
        if (!f || !format)
            return PNC_RAISED;
        // Bad arguments raise, while an unsuitable input is refused. init() also refuses a stereo
        // flavor for mono input and any change while a stream is running; a refusal keeps the
        // earlier settings.
        return format->valid && encoder.init(*f, *format) ? PNC_OK : PNC_REFUSED;
    });
}

PNC_EXPORT PncResult pnc_SetDestination(PncHandle handle, uint32_t kind)
{
    // Checks the kind and stores nothing; the file itself comes from pnc_SetOutputFile.
    return withEncoder(handle, [&](OpusFileEncoder &) { return kind == PNC_DEST_FILE ? PNC_OK : PNC_RAISED; });
}

PNC_EXPORT PncResult pnc_SetOutputFile(PncHandle handle, const char *path)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        // Also refused while an earlier output is still open or a stream is running.
        return path && *path && encoder.openOutput(path) ? PNC_OK : PNC_REFUSED;
    });
}

PNC_EXPORT PncResult pnc_GetBufferSizes(PncHandle handle, uint32_t *blockBytes, uint32_t *secondBytes,
                                        uint32_t *resampling)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        // A block size of 0 means that pnc_InitEncoder has not succeeded yet, as the format starts
        // zeroed. For 44100 Hz stereo both sizes are 44100 * 2 * 2 = 176400 and resampling is 1.
        if (!blockBytes || !secondBytes || !resampling || encoder.blockBytes() == 0)
            return PNC_RAISED;
        *blockBytes = encoder.blockBytes();
        *secondBytes = encoder.secondBytes();
        *resampling = encoder.resampling() ? 1 : 0;
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_SetTitle(PncHandle handle, const char *text)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        // Null clears the text. The tag is taken over by pnc_Start, so set it before that.
        encoder.setTitle(text ? text : "");
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_SetAuthor(PncHandle handle, const char *text)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        // Written as the ARTIST tag.
        encoder.setAuthor(text ? text : "");
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_SetCopyright(PncHandle handle, const char *text)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        encoder.setCopyright(text ? text : "");
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_SetSelectiveRecording(PncHandle handle, int32_t value)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        encoder.setSelectiveRecording(value);
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_SetPerfectPlay(PncHandle handle, int32_t value)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        encoder.setPerfectPlay(value);
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_Start(PncHandle handle)
{
    // Needs a successful pnc_InitEncoder and pnc_SetOutputFile first, and raises if the stream is
    // already running.
    return withEncoder(handle, [&](OpusFileEncoder &encoder) { return encoder.start() ? PNC_OK : PNC_RAISED; });
}

PNC_EXPORT PncResult pnc_EncodeBlock(PncHandle handle, const int16_t *samples, uint32_t bytes, uint32_t reserved1,
                                     uint32_t *produced, uint32_t reserved2, uint32_t *blockBytes)
{
    return withEncoder(handle, [&](OpusFileEncoder &encoder) {
        // A null buffer is accepted with 0 bytes. `blockBytes` is required, `produced` may be
        // null.
        if ((!samples && bytes) || reserved1 || reserved2 || !blockBytes)
            return PNC_RAISED;
        // With stereo input a sample frame is 4 bytes, so 10 bytes encode two frames and hold back
        // 2 bytes for the next call.
        if (!encoder.encode(samples, bytes))
            return PNC_RAISED;
        // Counts what has reached the file; the encoder library buffers pages, so the number can
        // stand still between blocks.
        if (produced)
            *produced = uint32_t(encoder.bytesWritten());
        *blockBytes = encoder.blockBytes();
        return PNC_OK;
    });
}

PNC_EXPORT PncResult pnc_Done(PncHandle handle)
{
    // The handle stays in the table until pnc_DestroyEncoder, whose own finish() then finds
    // nothing left to flush.
    return withEncoder(handle, [&](OpusFileEncoder &encoder) { return encoder.finish() ? PNC_OK : PNC_RAISED; });
}
