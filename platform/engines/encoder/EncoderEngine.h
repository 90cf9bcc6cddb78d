#pragma once

// C interface of the encoder engine pnc32301.dll: flavors, encoders and the
// encode of 16-bit PCM blocks into an Ogg Opus file.
//
// Every function returns a PncResult. PNC_RAISED stands for the engine's
// exception: the call failed inside the engine (a bad handle, a package that
// was never initialised, a fault it could not recover from). Calls that have
// a result of their own (flavor lookup, encoder initialisation, output file)
// report a refusal as PNC_REFUSED instead. Handles are small integers from
// 1 on; 0 is never a handle. All functions may be called from any one thread
// at a time per encoder; the handle table itself is thread-safe. No C++
// exception leaves the library.
//
// For tests, TUNEMILL_PNC_FAIL names one operation that then raises:
// "init", "create", "destroy", "count", "property".

#include <cstddef>
#include <cstdint>

#define PNC_EXPORT extern "C" __attribute__((visibility("default")))

using PncResult = int32_t;
constexpr PncResult PNC_OK = 0;
constexpr PncResult PNC_REFUSED = 1;
constexpr PncResult PNC_RAISED = -1;

using PncHandle = uint32_t;
using PncFlavor = uint32_t;

// Content flags of the package initialisation.
constexpr uint32_t PNC_CONTENT_VOICE = 1;
constexpr uint32_t PNC_CONTENT_MUSIC = 2;

// Flavor properties.
constexpr uint32_t PNC_PROP_NAME = 0;   // const char *, NUL-terminated; size = its length
constexpr uint32_t PNC_PROP_FORMAT = 2; // const PncFlavorFormat *; size = sizeof

// Destination kinds.
constexpr uint32_t PNC_DEST_FILE = 1;

#pragma pack(push, 1)
// The input the caller hands to the encoder initialisation (little-endian).
struct PcmFormat {
    uint16_t valid;          // 1 when the header was read completely
    uint32_t samplesPerSec;
    uint16_t bitsPerSample;  // the engine takes 16 only
    uint16_t channels;       // 1 or 2
};
// A flavor's format record; the channel count sits at byte 8.
struct PncFlavorFormat {
    uint32_t bitrate;        // bits per second of the Opus stream
    uint32_t outputRate;     // always 48000
    uint16_t channels;
    uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(PcmFormat) == 10);
static_assert(sizeof(PncFlavorFormat) == 12);
static_assert(offsetof(PncFlavorFormat, channels) == 8);

// Prepares the engine for voice and/or music content; may be called again.
PNC_EXPORT PncResult pnc_InitPackage(uint32_t contentFlags);

// A new encoder in *handle. Raises before pnc_InitPackage.
PNC_EXPORT PncResult pnc_CreateEncoder(PncHandle *handle);
// Ends the encoder; an unfinished output file is finished first so it plays.
PNC_EXPORT PncResult pnc_DestroyEncoder(PncHandle handle);

PNC_EXPORT PncResult pnc_GetNumFlavors(PncHandle handle, uint16_t *count);
// PNC_REFUSED when the engine has no flavor at that index.
PNC_EXPORT PncResult pnc_GetFlavor(PncHandle handle, uint16_t index, PncFlavor *flavor);
// *value points into the engine's own table; it stays valid while the
// library is loaded.
PNC_EXPORT PncResult pnc_GetFlavorProperty(PncHandle handle, PncFlavor flavor, uint32_t property,
                                           const void **value, uint16_t *size);

// PNC_REFUSED for an input the flavor cannot take: not 16 bits, not 1 or 2
// channels, or a rate outside 8000..192000 Hz.
PNC_EXPORT PncResult pnc_InitEncoder(PncHandle handle, PncFlavor flavor, const PcmFormat *format);
PNC_EXPORT PncResult pnc_SetDestination(PncHandle handle, uint32_t kind);
// Creates (truncates) the output file; PNC_REFUSED when it cannot be opened.
PNC_EXPORT PncResult pnc_SetOutputFile(PncHandle handle, const char *path);
// Bytes the engine takes per block, bytes per second of input, and 1 when the
// input is resampled. Valid after pnc_InitEncoder.
PNC_EXPORT PncResult pnc_GetBufferSizes(PncHandle handle, uint32_t *blockBytes, uint32_t *secondBytes,
                                        uint32_t *resampling);
// UTF-8 texts, copied.
PNC_EXPORT PncResult pnc_SetTitle(PncHandle handle, const char *text);
PNC_EXPORT PncResult pnc_SetAuthor(PncHandle handle, const char *text);
PNC_EXPORT PncResult pnc_SetCopyright(PncHandle handle, const char *text);
// Kept for the caller; Opus needs neither.
PNC_EXPORT PncResult pnc_SetSelectiveRecording(PncHandle handle, int32_t value);
PNC_EXPORT PncResult pnc_SetPerfectPlay(PncHandle handle, int32_t value);
// Starts the stream: the tags are fixed from here on.
PNC_EXPORT PncResult pnc_Start(PncHandle handle);
// Encodes `bytes` bytes of interleaved 16-bit samples (a partial sample frame
// is kept for the next block). `reserved1` and `reserved2` must be 0;
// `*produced` is the number of Ogg bytes written so far. `*blockBytes` is the
// block size for the next call.
PNC_EXPORT PncResult pnc_EncodeBlock(PncHandle handle, const int16_t *samples, uint32_t bytes, uint32_t reserved1,
                                     uint32_t *produced, uint32_t reserved2, uint32_t *blockBytes);
// Flushes the stream and closes the output file.
PNC_EXPORT PncResult pnc_Done(PncHandle handle);
