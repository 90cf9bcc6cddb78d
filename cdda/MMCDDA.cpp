// The exports of PITREEL.DLL. Each one checks its handle against the live
// handles (none, -17 and any value not returned by cdda_Init give -2), runs
// the handle's routine, and lets no exception out.

#define PITREEL_BUILD
#include "cdda/CddaContext.h"
#include "cdda/MMCDATyp.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

using cdda::CddaContext;

namespace {

std::mutex &handlesMutex()
{
    static std::mutex m;
    return m;
}

// Holds the contexts that cdda_Init has handed out and cdda_Done has not yet taken back. Touch the
// set only with handlesMutex held.
std::set<CddaContext *> &handles()
{
    static std::set<CddaContext *> s;
    return s;
}

// Only the pointer's value is compared with the set, and nothing is read through it here, so a
// finished or made-up handle gives nullptr and not a bad memory access.
CddaContext *contextOf(TCDDAHandle handle)
{
    if (handle == 0 || handle == cdda::CDDA_ERR_NO_TEXT)
        return nullptr;
    auto *context = reinterpret_cast<CddaContext *>(handle);
    std::lock_guard lock(handlesMutex());
    return handles().count(context) ? context : nullptr;
}

// Common path of the exports that run a routine on a handle. An unknown handle returns before f
// runs, a code from f passes through unchanged, and onError is used only when f throws. The catch
// keeps C++ exceptions from crossing the C interface.
template <typename F>
int32_t guarded(TCDDAHandle handle, F &&f, int32_t onError)
{
    CddaContext *context = contextOf(handle);
    if (!context)
        return cdda::CDDA_ERR_HANDLE;
    try {
        return f(*context);
    } catch (...) {
        return onError;
    }
}

// maxChars does not count the closing zero, so the buffer needs maxChars + 1 bytes: with maxChars
// 4, "PLEXTOR" becomes "PLEX" and a zero in the fifth byte. A null buffer or negative maxChars
// writes nothing.
void copyText(const std::string &text, char *buffer, int32_t maxChars)
{
    if (!buffer || maxChars < 0)
        return;
    const size_t n = std::min(text.size(), size_t(maxChars));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace

extern "C" {

TCDDAHandle cdda_Init(int32_t *tag, bool *win32Mode)
{
    CddaContext *context = new (std::nothrow) CddaContext;
    if (!context)
        return cdda::CDDA_ERR_NO_TEXT;
    // init takes references while either pointer may be null, so it works on locals. They are
    // copied back only after it succeeds, so a failed start leaves the caller's variables as they
    // were.
    int32_t tagValue = tag ? *tag : 0;
    bool mode = win32Mode ? *win32Mode : false;
    try {
        context->init(tagValue, mode);
    } catch (...) {
        delete context;
        return cdda::CDDA_ERR_NO_TEXT;
    }
    if (tag)
        *tag = tagValue;
    if (win32Mode)
        *win32Mode = mode;
    // Entered last: contextOf accepts the handle from here on, and by then init has finished.
    std::lock_guard lock(handlesMutex());
    handles().insert(context);
    return reinterpret_cast<TCDDAHandle>(context);
}

int32_t cdda_Done(TCDDAHandle *handle)
{
    if (!handle)
        return cdda::CDDA_ERR_HANDLE;
    CddaContext *context = contextOf(*handle);
    if (!context)
        return cdda::CDDA_ERR_HANDLE;
    {
        // The handle leaves the set before its context is torn down, so later lookups of it fail.
        // The lock ends before done() runs, so a slow shutdown does not hold up lookups of other
        // handles.
        std::lock_guard lock(handlesMutex());
        handles().erase(context);
    }
    // An exception from done() is dropped so that the context is still deleted and the caller's
    // handle still cleared.
    try {
        context->done();
    } catch (...) {
    }
    delete context;
    *handle = 0;
    return cdda::CDDA_OK;
}

// A routine that throws counts as no devices, 0, but an unknown handle still gives -2, so the
// caller must test for a negative number before using it as a count.
int32_t cdda_GetNumDevices(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.numDevices(); }, 0);
}

int32_t cdda_SetDeviceID(TCDDAHandle handle, int32_t index)
{
    return guarded(handle, [&](CddaContext &c) { return c.setDeviceId(index); }, cdda::CDDA_ERR_DEVICEID);
}

int32_t cdda_SetDeviceType(TCDDAHandle handle, uint8_t type, bool apply)
{
    return guarded(handle, [&](CddaContext &c) { return c.setDeviceType(type, apply); }, cdda::CDDA_OK);
}

int32_t cdda_GetDeviceName(TCDDAHandle handle, int32_t index, char *text, int32_t maxChars)
{
    return guarded(handle, [&](CddaContext &c) {
        std::string name;
        const int32_t r = c.deviceName(index, name);
        // The caller's text is written only on success and otherwise keeps its old content.
        if (r == cdda::CDDA_OK)
            copyText(name, text, maxChars);
        return r;
    }, cdda::CDDA_ERR_DEVICEID);
}

int32_t cdda_GetDriveLetter(TCDDAHandle handle, int32_t index, char *letter)
{
    return guarded(handle, [&](CddaContext &c) {
        char l = 0;
        const int32_t r = c.driveLetter(index, l);
        if (r == cdda::CDDA_OK && letter)
            *letter = l;
        return r;
    }, cdda::CDDA_ERR_DEVICEID);
}

int32_t cdda_OpenDevice(TCDDAHandle handle, bool forReading)
{
    return guarded(handle, [&](CddaContext &c) { return c.openDevice(forReading); }, cdda::CDDA_ERR_OPEN);
}

int32_t cdda_CloseDevice(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.closeDevice(); }, cdda::CDDA_OK);
}

int32_t cdda_GetDeviceReady(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.deviceReady(); }, cdda::CDDA_ERR_NOT_READY);
}

int32_t cdda_GetDeviceStatus(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.deviceStatus(); }, cdda::CDDA_ERR_NOT_READY);
}

int32_t cdda_ReadTOC(TCDDAHandle handle, cdda::TMMCDTOC *toc)
{
    // The handle is checked even without a table to fill, so an unknown one gives -2 and a live
    // one -6.
    if (!toc)
        return contextOf(handle) ? cdda::CDDA_ERR_NOT_READY : cdda::CDDA_ERR_HANDLE;
    return guarded(handle, [&](CddaContext &c) { return c.readToc(*toc); }, cdda::CDDA_ERR_NOT_READY);
}

int32_t cdda_LockMedia(TCDDAHandle handle, bool lock)
{
    return guarded(handle, [&](CddaContext &c) { return c.lockMedia(lock); }, cdda::CDDA_ERR_LOCK);
}

int32_t cdda_LoadMedia(TCDDAHandle handle, bool load)
{
    return guarded(handle, [&](CddaContext &c) { return c.loadMedia(load); }, cdda::CDDA_ERR_LOADEJECT);
}

int32_t cdda_GetPosition(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.position(); }, cdda::CDDA_ERR_NOT_READY);
}

int32_t cdda_GetCurrentTrack(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.currentTrack(); }, cdda::CDDA_ERR_NOT_READY);
}

int32_t cdda_PlayAudio(TCDDAHandle handle, uint32_t start, uint32_t length)
{
    return guarded(handle, [&](CddaContext &c) { return c.playAudio(start, length); }, cdda::CDDA_ERR_PLAY);
}

int32_t cdda_StopAudio(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.stopAudio(); }, cdda::CDDA_ERR_STOP);
}

int32_t cdda_PauseAudio(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.pauseAudio(); }, cdda::CDDA_ERR_PAUSE);
}

int32_t cdda_ResumeAudio(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.resumeAudio(); }, cdda::CDDA_ERR_RESUME);
}

int32_t cdda_ReadAudio(TCDDAHandle handle, void *buffer, int32_t firstFrame, int32_t frameCount)
{
    return guarded(handle, [&](CddaContext &c) { return c.readAudio(buffer, firstFrame, frameCount); },
                   cdda::CDDA_ERR_READ);
}

// A burst copy runs in this order: this call sets the range, repeated cdda_ReadAudioBurst calls
// fetch the blocks, and cdda_DoneBurstCopy ends it. The three sync exports follow the same order.
int32_t cdda_InitBurstCopy(TCDDAHandle handle, int32_t blockCount, int32_t firstFrame, int32_t frameCount)
{
    return guarded(handle, [&](CddaContext &c) { return c.initBurstCopy(blockCount, firstFrame, frameCount); },
                   cdda::CDDA_ERR_INIT);
}

int32_t cdda_DoneBurstCopy(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.doneBurstCopy(); }, cdda::CDDA_OK);
}

int32_t cdda_ReadAudioBurst(TCDDAHandle handle, void *buffer)
{
    return guarded(handle, [&](CddaContext &c) { return c.readAudioBurst(buffer); }, cdda::CDDA_ERR_READ);
}

int32_t cdda_InitSyncCopy(TCDDAHandle handle, int32_t blockCount, int32_t firstFrame, int32_t frameCount)
{
    return guarded(handle, [&](CddaContext &c) { return c.initSyncCopy(blockCount, firstFrame, frameCount); },
                   cdda::CDDA_ERR_INIT);
}

int32_t cdda_DoneSyncCopy(TCDDAHandle handle)
{
    return guarded(handle, [](CddaContext &c) { return c.doneSyncCopy(); }, cdda::CDDA_OK);
}

int32_t cdda_ReadAudioSync(TCDDAHandle handle, void *buffer)
{
    return guarded(handle, [&](CddaContext &c) { return c.readAudioSync(buffer); }, cdda::CDDA_ERR_READ);
}

// Needs no handle, so it can also explain a failed cdda_Init. A code without a text still fills
// the buffer with a fixed phrase; only the -17 result tells the two cases apart.
int32_t cdda_GetErrorText(int32_t code, char *text, int32_t maxChars)
{
    const char *known = cdda::errorText(code);
    copyText(known ? known : "Unknown error code", text, maxChars);
    return known ? cdda::CDDA_OK : cdda::CDDA_ERR_NO_TEXT;
}

uint32_t cdda_MSFToFrame(uint32_t msf)
{
    return cdda::MSFToFrames(msf);
}

uint32_t cdda_Frame2MSF(int32_t frames, int32_t *minute, int32_t *second, int32_t *frame)
{
    return cdda::Frame2MSF(frames, minute, second, frame);
}

// The minute is cut to one byte here: 1152000 frames, which is 256 minutes, give 0, while
// cdda_Frame2MSF returns 0x100.
uint32_t cdda_FrameToMSF(int32_t frames)
{
    return cdda::FramesToMSF(uint32_t(frames));
}

} // extern "C"
