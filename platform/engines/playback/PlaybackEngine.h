#pragma once

// C interface of the playback engine pnen3230.dll: plays one Ogg Opus title
// (a ".ra" file) at a time per engine handle through the sound device.
//
// Threads: every call comes from one thread, the one that called RaSetup
// (the UI thread); decoding and feeding the device run on a thread of the
// engine's own. No C++ exception leaves the library.
//
// Results: 0 is success; every other value is an error code that
// RaGetErrorText explains. Handles are small integers from 1 on; 0 is never
// a handle. Positions and lengths are tenths of a second.
//
// End of a title: once the last sample has played, the position equals the
// length (at least 1, also for a title shorter than a tenth of a second) and
// stays there until RaClose, so "position >= length - 1 and position > 0"
// always sees the end. Before that the position stays below length - 1, so
// that rule never takes a title for ended while its last tenth still sounds.
//
// Notifications: they arise on any thread and are copied into the engine's
// queue; the engine delivers them to the registered callback only from
// RaOpen, RaBegin, RaPause, RaSeek and RaGetStatus called on the set-up
// thread, before the call returns, so a status poll of 100 ms delivers them
// within one poll. The callback may call back into the engine (RaClose, for
// one). The record it gets lives only during the call. Nothing is delivered
// after RaShutdown. The notification window is recorded but never posted to.
//
// Codec files: RaOpen needs the engine's codec files (kRaCodecFiles) in the
// system folder (TUNEMILL_SYSDIR), found without regard to case; they are
// data files, checked for their first line, never loaded as code.
//
// For tests, TUNEMILL_RA_FAIL names calls that fail with a chosen code (see
// platform/base/Environment.h). A failing call does nothing else, except
// RaClose and RaShutdown, which still release what they own and then report
// the code. RaGetErrorText never fails.

#include <cstddef>
#include <cstdint>

#define RA_EXPORT extern "C" __attribute__((visibility("default")))

using RaResult = int32_t;
using RaHandle = uint32_t;

constexpr RaResult RA_OK = 0;
// RaOpen's other success: the title is open but its length is not yet known.
// This engine reads the length at once, so it never returns it.
constexpr RaResult RA_OK_PENDING = 57;
constexpr RaResult RA_E_HANDLE = 1;        // not a handle of a set-up engine
constexpr RaResult RA_E_ARGUMENT = 2;      // a missing pointer or an argument out of range
constexpr RaResult RA_E_NOFILE = 3;        // the title's file cannot be opened
constexpr RaResult RA_E_FORMAT = 4;        // the file is not an Ogg Opus title
constexpr RaResult RA_E_CODEC = 5;         // a codec file is missing from the system folder
constexpr RaResult RA_E_NOTOPEN = 6;       // no title is open
constexpr RaResult RA_E_DEVICE = 7;        // the sound device cannot be opened or failed
constexpr RaResult RA_E_DECODE = 8;        // the title's data is damaged
constexpr RaResult RA_E_BUFFER = 9;        // the caller's buffer is too small
constexpr RaResult RA_E_INTERNAL = 10;     // the engine failed inside (out of memory, ...)

// Notification kinds, and the mask bits that select them at registration
// (-1 selects all).
constexpr int32_t RA_NOTIFY_OPENED = 1;
constexpr int32_t RA_NOTIFY_PLAYING = 2;
constexpr int32_t RA_NOTIFY_PAUSED = 3;
constexpr int32_t RA_NOTIFY_ENDED = 4;
constexpr int32_t RA_NOTIFY_ERROR = 11;    // the text says what went wrong; play has stopped
constexpr int32_t RA_MASK_STATE = 0x01;    // kinds 1 to 4
constexpr int32_t RA_MASK_ERROR = 0x20;    // kind 11

#pragma pack(push, 1)
struct RaNotifyRecord {
    uint32_t handle;       // the engine that sends it
    int32_t kind;
    int32_t length;        // bytes of text, at most sizeof(text)
    char text[129];        // not terminated
};
#pragma pack(pop)
static_assert(sizeof(RaNotifyRecord) == 141);
static_assert(offsetof(RaNotifyRecord, kind) == 4);
static_assert(offsetof(RaNotifyRecord, length) == 8);
static_assert(offsetof(RaNotifyRecord, text) == 12);

using RaNotifyCallback = void (*)(const RaNotifyRecord *record);

// The codec files RaOpen needs, as Jukecrate's install step spells them, and
// the first line each must start with.
inline constexpr const char *kRaCodecFiles[] = {"ra32dnet.dll", "ra3228_8.dll", "ra3214_4.dll"};
inline constexpr const char kRaCodecSignature[] = "TUNEMILL PLAYBACK CODEC";

// A new engine; *handle receives its handle. `instance` points to the
// caller's module instance value; `reserved` must be 0.
RA_EXPORT RaResult RaSetup(const uint32_t *instance, RaHandle *handle, int32_t reserved);
// Records the window and message the caller would be notified through.
RA_EXPORT RaResult RaRegisterNotifyWnd(RaHandle handle, uint32_t window, uint32_t message, int32_t mask);
// The callback (null: none) and the kinds it wants (RA_MASK_*, -1 all).
RA_EXPORT RaResult RaRegisterNotifyCallback(RaHandle handle, RaNotifyCallback callback, int32_t mask);
// 0 is the only locale (English texts).
RA_EXPORT RaResult RaSetClientLocale(RaHandle handle, int32_t locale);
// Writes "product/version (language; program)" terminated into `buffer` of
// `size` bytes; RA_E_BUFFER when it does not fit (the buffer then holds "").
RA_EXPORT RaResult RaFormClientIdString(char *buffer, uint32_t size, const char *programPath, const char *version,
                                        const char *language, const char *product);
// The id is copied.
RA_EXPORT RaResult RaSetClientId(RaHandle handle, const char *clientId);
// Opens a title, paused at its start; a relative name resolves against the
// current folder. `reserved` and `flags` must be 0, `mode` 1. A title that is
// open already is replaced only when the new one opened; a failed open
// leaves it playing, except when the device refuses a second stream: then
// the old title is closed to make room, and stays closed if that fails too.
RA_EXPORT RaResult RaOpen(RaHandle handle, int32_t reserved, const char *fileName, int32_t mode, int32_t flags);
// Starts or resumes play, also after a seek or a pause. At the end of the
// title it does nothing.
RA_EXPORT RaResult RaBegin(RaHandle handle);
RA_EXPORT RaResult RaPause(RaHandle handle);
// Moves to `tenths` (clamped to the title); play stays paused or playing as
// it was, and a title at its end leaves it. RaBegin then plays from there.
RA_EXPORT RaResult RaSeek(RaHandle handle, int32_t tenths);
// The position and length of the open title in tenths.
RA_EXPORT RaResult RaGetStatus(RaHandle handle, int32_t *position, int32_t *length);
// 0..100; scales the samples the engine plays (100 plays them unchanged).
RA_EXPORT RaResult RaSetVolume(RaHandle handle, int32_t volume);
// Stops and closes the open title; with handle 0 or no open title it does
// nothing and succeeds.
RA_EXPORT RaResult RaClose(RaHandle handle);
// A terminated English text for any code, owned by the engine.
RA_EXPORT const char *RaGetErrorText(RaResult code);
// Closes the open title, drops pending notifications and ends the engine;
// the handle is invalid afterwards. Handle 0 does nothing and succeeds.
RA_EXPORT RaResult RaShutdown(RaHandle handle);
