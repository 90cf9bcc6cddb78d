// The exported calls of pnen3230.dll over a table of engines, each with at
// most one open title and a queue of notifications for its set-up thread.

#include "platform/engines/playback/PlaybackEngine.h"

#include "platform/base/Environment.h"
#include "platform/engines/playback/CodecFiles.h"
#include "platform/engines/playback/EngineTesting.h"
#include "platform/engines/playback/TitlePlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using pnen::TitlePlayer;

// State of one handle. queueLock guards only queue and alive, the two members that play threads
// reach through push(); the rest is used without a lock and relies on the calls coming from one
// thread.
struct Engine {
    RaHandle handle = 0;
    std::thread::id owner;
    RaNotifyCallback callback = nullptr;
    int32_t callbackMask = 0;
    uint32_t window = 0;
    uint32_t message = 0;
    int32_t windowMask = 0;
    int32_t locale = 0;
    std::string clientId;
    int volume = 100;
    std::unique_ptr<TitlePlayer> title;

    // Filled by play threads, emptied by the owner.
    std::mutex queueLock;
    std::deque<RaNotifyRecord> queue;
    bool alive = true;

    // Text longer than the record's field is cut: 200 bytes are stored as the first 129, with
    // length 129 and no terminator. Once alive is false the record is dropped.
    void push(int32_t kind, const std::string &text)
    {
        RaNotifyRecord record{};
        record.handle = handle;
        record.kind = kind;
        record.length = int32_t(std::min(text.size(), sizeof record.text));
        std::memcpy(record.text, text.data(), size_t(record.length));
        std::lock_guard lock(queueLock);
        if (alive)
            queue.push_back(record);
    }

    void dropQueued()
    {
        std::lock_guard lock(queueLock);
        queue.clear();
    }

    // Ends the open title; what it had queued goes with it, so a late error
    // of one title never stops the next.
    void closeTitle()
    {
        // The reset comes first because destroying the title joins its play thread; after that
        // nothing can be queued from it and the queue can be emptied for good. Don't hold
        // queueLock here: the play thread may be waiting for it in push(), and the join would
        // never end.
        title.reset();
        dropQueued();
    }
};

// Guards the table alone, not the engines in it.
std::mutex g_tableLock;
std::map<RaHandle, std::shared_ptr<Engine>> g_engines;

// Returns a share of the engine, or null for an unknown handle. The share keeps the engine alive
// even if its table entry is erased meanwhile.
std::shared_ptr<Engine> lookup(RaHandle handle)
{
    std::lock_guard lock(g_tableLock);
    auto it = g_engines.find(handle);
    return it == g_engines.end() ? nullptr : it->second;
}

bool selected(int32_t mask, int32_t kind)
{
    // Each kind other than RA_NOTIFY_ERROR counts as state. A mask of 0x21 selects both groups, as
    // does -1, which has every bit set; 0 selects nothing.
    const int32_t bit = kind == RA_NOTIFY_ERROR ? RA_MASK_ERROR : RA_MASK_STATE;
    return (mask & bit) != 0;
}

// Hands queued notifications to the callback, on the set-up thread only.
// The callback may close the title or shut the engine down; the loop looks
// at the queue afresh after each call.
void deliver(const std::shared_ptr<Engine> &engine)
{
    // On another thread the records simply stay queued until the owner makes a delivering call.
    if (std::this_thread::get_id() != engine->owner)
        return;
    for (;;) {
        RaNotifyRecord record;
        {
            std::lock_guard lock(engine->queueLock);
            if (!engine->alive || engine->queue.empty())
                return;
            // The record is copied out and the lock released before the callback runs, since a
            // callback that calls RaClose or RaBegin locks queueLock again, and a std::mutex
            // cannot be locked twice by one thread.
            record = engine->queue.front();
            engine->queue.pop_front();
        }
        // A record the mask does not select has already left the queue, so it is discarded and not
        // kept for a later callback.
        if (engine->callback && selected(engine->callbackMask, record.kind))
            engine->callback(&record);
    }
}

// An empty result means the call goes ahead as usual.
std::optional<RaResult> injected(const char *call)
{
    return platform::env::raFailure(call);
}

// Runs `body` on the engine of `handle`; a missing engine is RA_E_HANDLE
// and an exception RA_E_INTERNAL, so nothing is thrown across the boundary.
template <typename Body>
RaResult withEngine(const char *call, RaHandle handle, Body body)
{
    try {
        // Asked before the handle is looked up, so a chosen failure is returned even for an
        // unknown handle.
        if (auto code = injected(call))
            return *code;
        // This local share must last for the whole body: if a callback calls RaShutdown, the
        // table's share is gone, and deliver() still reads the engine when the callback returns.
        std::shared_ptr<Engine> engine = lookup(handle);
        if (!engine)
            return RA_E_HANDLE;
        return body(engine);
    } catch (...) {
        return RA_E_INTERNAL;
    }
}

} // namespace

namespace pnen::testing {

// Counts every queued record, including kinds the callback's mask will filter out, because the
// mask is applied only on delivery.
size_t pendingNotifications(RaHandle handle)
{
    std::shared_ptr<Engine> engine = lookup(handle);
    if (!engine)
        return 0;
    std::lock_guard lock(engine->queueLock);
    return engine->queue.size();
}

} // namespace pnen::testing

RA_EXPORT RaResult RaSetup(const uint32_t *instance, RaHandle *handle, int32_t reserved)
{
    try {
        if (auto code = injected("RaSetup"))
            return *code;
        if (!instance || !handle || reserved != 0)
            return RA_E_ARGUMENT;
        auto engine = std::make_shared<Engine>();
        // The calling thread becomes the only one on which deliver() runs callbacks.
        engine->owner = std::this_thread::get_id();
        // Held from the search to the insertion, so two set-ups at once cannot pick the same
        // number.
        std::lock_guard lock(g_tableLock);
        // The smallest free number, so handles stay small.
        RaHandle next = 1;
        // The map is walked in ascending order, so the first mismatch is a gap: with 1, 2 and 4 in
        // use the loop stops at 4 and the new handle is 3. Numbers freed by RaShutdown are
        // therefore used again.
        for (const auto &entry : g_engines) {
            if (entry.first != next)
                break;
            ++next;
        }
        engine->handle = next;
        g_engines.emplace(next, std::move(engine));
        *handle = next;
        return RA_OK;
    } catch (...) {
        return RA_E_INTERNAL;
    }
}

RA_EXPORT RaResult RaRegisterNotifyWnd(RaHandle handle, uint32_t window, uint32_t message, int32_t mask)
{
    return withEngine("RaRegisterNotifyWnd", handle, [&](const std::shared_ptr<Engine> &engine) {
        engine->window = window;
        engine->message = message;
        engine->windowMask = mask;
        return RA_OK;
    });
}

RA_EXPORT RaResult RaRegisterNotifyCallback(RaHandle handle, RaNotifyCallback callback, int32_t mask)
{
    return withEngine("RaRegisterNotifyCallback", handle, [&](const std::shared_ptr<Engine> &engine) {
        // Read at delivery, so a new callback and mask also apply to records queued before this
        // call.
        engine->callback = callback;
        engine->callbackMask = mask;
        return RA_OK;
    });
}

RA_EXPORT RaResult RaSetClientLocale(RaHandle handle, int32_t locale)
{
    return withEngine("RaSetClientLocale", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (locale != 0)
            return RA_E_ARGUMENT;
        engine->locale = locale;
        return RA_OK;
    });
}

RA_EXPORT RaResult RaFormClientIdString(char *buffer, uint32_t size, const char *programPath, const char *version,
                                        const char *language, const char *product)
{
    // There is no handle to look up here, so the call does its own injection check and exception
    // guard instead of using withEngine().
    try {
        if (auto code = injected("RaFormClientIdString"))
            return *code;
        if (!buffer || size == 0)
            return RA_E_ARGUMENT;
        // Only the last path component goes into the id. Null arguments count as empty strings;
        // with all four null the id is "/ (; )".
        const std::string program = programPath ? std::filesystem::path(programPath).filename().string() : "";
        const std::string id = std::string(product ? product : "") + "/" + (version ? version : "") + " (" +
                               (language ? language : "") + "; " + program + ")";
        // The extra byte is the terminator: the six characters of "/ (; )" need a size of at least
        // 7. An id that is too long is refused, not cut.
        if (id.size() + 1 > size) {
            buffer[0] = '\0';
            return RA_E_BUFFER;
        }
        std::memcpy(buffer, id.c_str(), id.size() + 1);
        return RA_OK;
    } catch (...) {
        return RA_E_INTERNAL;
    }
}

RA_EXPORT RaResult RaSetClientId(RaHandle handle, const char *clientId)
{
    return withEngine("RaSetClientId", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (!clientId)
            return RA_E_ARGUMENT;
        engine->clientId = clientId;
        return RA_OK;
    });
}

RA_EXPORT RaResult RaOpen(RaHandle handle, int32_t reserved, const char *fileName, int32_t mode, int32_t flags)
{
    return withEngine("RaOpen", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (!fileName || reserved != 0 || mode != 1 || flags != 0)
            return RA_E_ARGUMENT;
        // Checked before anything is changed, so missing codec files leave an open title playing.
        if (!pnen::codecFilesPresent())
            return RA_E_CODEC;
        std::unique_ptr<TitlePlayer> title;
        // A plain pointer on purpose: the engine owns the title and the title owns this function,
        // so a shared_ptr in it would form a cycle and the engine would never be freed.
        Engine *raw = engine.get();
        auto notify = [raw](int32_t kind, const std::string &text) { raw->push(kind, text); };
        RaResult rc = TitlePlayer::open(fileName, notify, title);
        // TitlePlayer::open() accepts the file before it tries the device, so this code can only
        // come from the device.
        if (rc == RA_E_DEVICE && engine->title) {
            // A card that plays one stream at a time: the title is good, so
            // the old one gives up its device.
            engine->closeTitle();
            rc = TitlePlayer::open(fileName, notify, title);
        }
        if (rc != RA_OK)
            return rc;
        // The old title and its records must go before the new title is stored and its opened
        // record queued; a later closeTitle() would destroy both.
        engine->closeTitle();
        engine->title = std::move(title);
        // A new player starts at 100, so the engine's remembered volume is applied before play can
        // begin.
        engine->title->setVolume(engine->volume);
        engine->push(RA_NOTIFY_OPENED, "");
        // The callback may already close the title here, so the title must not be used after this
        // line.
        deliver(engine);
        return RA_OK;
    });
}

RA_EXPORT RaResult RaBegin(RaHandle handle)
{
    return withEngine("RaBegin", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (!engine->title)
            return RA_E_NOTOPEN;
        engine->title->begin();
        engine->push(RA_NOTIFY_PLAYING, "");
        deliver(engine);
        return RA_OK;
    });
}

RA_EXPORT RaResult RaPause(RaHandle handle)
{
    return withEngine("RaPause", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (!engine->title)
            return RA_E_NOTOPEN;
        engine->title->pause();
        engine->push(RA_NOTIFY_PAUSED, "");
        deliver(engine);
        return RA_OK;
    });
}

RA_EXPORT RaResult RaSeek(RaHandle handle, int32_t tenths)
{
    return withEngine("RaSeek", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (!engine->title)
            return RA_E_NOTOPEN;
        engine->title->seek(tenths);
        // A seek queues no record of its own; this only hands over what was waiting.
        deliver(engine);
        return RA_OK;
    });
}

RA_EXPORT RaResult RaGetStatus(RaHandle handle, int32_t *position, int32_t *length)
{
    return withEngine("RaGetStatus", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (!position || !length)
            return RA_E_ARGUMENT;
        if (!engine->title)
            return RA_E_NOTOPEN;
        // Both values are written before delivery, because a callback that closes the title leaves
        // none to ask.
        engine->title->status(*position, *length);
        deliver(engine);
        return RA_OK;
    });
}

RA_EXPORT RaResult RaSetVolume(RaHandle handle, int32_t volume)
{
    return withEngine("RaSetVolume", handle, [&](const std::shared_ptr<Engine> &engine) {
        if (volume < 0 || volume > 100)
            return RA_E_ARGUMENT;
        // Stored even with no title open, for the next RaOpen to apply.
        engine->volume = volume;
        if (engine->title)
            engine->title->setVolume(volume);
        return RA_OK;
    });
}

RA_EXPORT RaResult RaClose(RaHandle handle)
{
    try {
        // Does not use withEngine(), which would return a chosen failure at once; here the code is
        // only remembered, the title is closed, and then the code replaces the normal result.
        const std::optional<RaResult> code = injected("RaClose");
        if (handle == 0)
            return code.value_or(RA_OK);
        std::shared_ptr<Engine> engine = lookup(handle);
        if (!engine)
            return code.value_or(RA_E_HANDLE);
        engine->closeTitle();
        return code.value_or(RA_OK);
    } catch (...) {
        return RA_E_INTERNAL;
    }
}

RA_EXPORT const char *RaGetErrorText(RaResult code)
{
    switch (code) {
    case RA_OK: return "No error.";
    case RA_OK_PENDING: return "The title is open.";
    case RA_E_HANDLE: return "The playback engine is not set up.";
    case RA_E_ARGUMENT: return "The playback engine was called with a wrong argument.";
    case RA_E_NOFILE: return "The file cannot be found or opened.";
    case RA_E_FORMAT: return "The file is not a title the player can play.";
    case RA_E_CODEC: return "The player's codec files are missing from the system folder.";
    case RA_E_NOTOPEN: return "No title is open.";
    case RA_E_DEVICE: return "The sound device cannot be used.";
    case RA_E_DECODE: return "The title's data is damaged.";
    case RA_E_BUFFER: return "The buffer is too small.";
    case RA_E_INTERNAL: return "The playback engine failed.";
    default: break;
    }
    // One buffer per thread, so the returned text lasts until the same thread asks for another
    // unknown code. The longest number, -2147483648, gives 42 characters and a terminator, which
    // fits.
    thread_local char text[64];
    std::snprintf(text, sizeof text, "Unknown playback engine error %d.", int(code));
    return text;
}

RA_EXPORT RaResult RaShutdown(RaHandle handle)
{
    try {
        const std::optional<RaResult> code = injected("RaShutdown");
        if (handle == 0)
            return code.value_or(RA_OK);
        std::shared_ptr<Engine> engine;
        {
            std::lock_guard lock(g_tableLock);
            auto it = g_engines.find(handle);
            if (it == g_engines.end())
                return code.value_or(RA_E_HANDLE);
            // Taken out under the table lock but closed after its release, so waiting for the play
            // thread does not hold up calls on other handles.
            engine = std::move(it->second);
            g_engines.erase(it);
        }
        {
            std::lock_guard lock(engine->queueLock);
            // Set before the title is closed, so a record its play thread still sends is dropped,
            // and a deliver() loop whose callback called RaShutdown stops at its next round. The
            // lock ends with this block because closeTitle() needs it free.
            engine->alive = false;
        }
        engine->closeTitle();
        return code.value_or(RA_OK);
    } catch (...) {
        return RA_E_INTERNAL;
    }
}
