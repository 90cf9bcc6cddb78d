#pragma once

// The exported functions of QuillonEnc.dll, which turn a PCM WAV file into
// an Ogg Opus file (".ra") through the encoder engine. C calling convention;
// every failure is a small error code, kept process-wide until the next
// _Quillon_Initialize. One thread at a time; no exception leaves the library.

#include <cstdint>

#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))

// Error codes (the result of the encode functions and _Quillon_GetError).
enum QuillonError : int32_t {
    QuillonOk = 0,
    QuillonPackageFailed = 1,      // the engine's package initialisation raised
    QuillonCreateFailed = 2,       // creating the encoder raised
    QuillonDestroyFailed = 3,      // destroying the encoder raised
    QuillonCountFailed = 4,        // the flavor count raised
    QuillonNoFlavorName = 5,       // no flavor at that index (name lookup)
    QuillonNameFailed = 6,         // reading the name raised
    QuillonBadFlavor = 7,          // no flavor at that index (encode)
    QuillonTooManyChannels = 8,    // the flavor has more channels than the WAV file
    QuillonFormatRefused = 9,      // the engine refused the input format
    QuillonCannotOpenOutput = 10,  // the engine cannot open the output file
    QuillonCannotOpenWav = 11,     // the WAV file cannot be opened
    QuillonUserBreak = 12,         // the progress routine asked to stop
    QuillonEngineFailed = 13,      // the engine failed while encoding (start, a block, the end)
};

// Called after every block with the encoder handle and the progress value;
// its answer can stop the encode (see the two encode functions).
using TEncodeProgressProc = int32_t (*)(uint32_t handle, int32_t value);

// The last error code.
QUILLON_EXPORT int32_t _Quillon_GetError();
// Clears the error, prepares the engine and creates an encoder. Returns its
// handle, or 0 (error 1 or 2).
QUILLON_EXPORT uint32_t _Quillon_Initialize();
// Destroys the encoder; nothing for handle 0 (error 3 when it fails).
QUILLON_EXPORT void _Quillon_Terminate(uint32_t handle);
// The number of codec flavors (16-bit), 0 on failure (error 4).
QUILLON_EXPORT uint32_t _Quillon_GetNumFlavors(uint32_t handle);
// The length of the name of flavor `index` (low 16 bits used), 0 on failure
// (error 5 or 6). With a buffer, copies the name with its NUL, cut to fit
// `bufferSize` bytes; nothing is written past the buffer.
QUILLON_EXPORT uint32_t _Quillon_GetFlavorName(uint32_t handle, uint32_t index, char *buffer, uint32_t bufferSize);
// Encodes the WAV file into the output file. Texts are UTF-8; the options
// are 1 or 0. The routine (may be null) gets percent 0..100 and stops the
// encode when it answers 0. Returns the error code after the work; an
// unreadable header encodes nothing and returns the current error code.
QUILLON_EXPORT int32_t _Quillon_EncodeFile(uint32_t handle, uint32_t flavorIndex, const char *title,
                                           const char *author, const char *copyright, int32_t selectiveRecording,
                                           int32_t perfectPlay, const char *wavPath, const char *raPath,
                                           TEncodeProgressProc progress);
// The same, with progress 0..500; any answer other than 0 stops the encode.
QUILLON_EXPORT int32_t _Quillon_EncodeFile2(uint32_t handle, uint32_t flavorIndex, const char *title,
                                            const char *author, const char *copyright, int32_t selectiveRecording,
                                            int32_t perfectPlay, const char *wavPath, const char *raPath,
                                            TEncodeProgressProc progress);
