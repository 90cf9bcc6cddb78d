#pragma once

// The stream run's digital extraction chain: the window's CD reader CD1
// feeds Trigger, which pumps into RingBuffer and WaveFile, sized as the
// main window sizes them (15 frames a buffer, 25 buffers).
//
// UI thread only. Trigger's OnStart and OnStop arrive on the UI thread; the
// chain's workers never call the window. Destroying the chain ends a copy
// under way without calling the window's handlers.

#include "audio/MMCDRead.h"
#include "audio/MMRingBf.h"
#include "audio/MMTrigg.h"
#include "audio/MMWave.h"

#include <memory>
#include <string>

class StreamChain {
public:
    explicit StreamChain(std::shared_ptr<audio::TMMCDReader> reader);
    ~StreamChain();
    StreamChain(const StreamChain &) = delete;
    StreamChain &operator=(const StreamChain &) = delete;

    // Whether a copy still holds the chain or its file open.
    bool Opened() const { return Trigger.Opened() || WaveFile.Opened(); }
    // Why the last copy could not write its WAV file (which is gone then);
    // empty when it could.
    std::string WriteError() const { return WaveFile.FailureText(); }
    // Why the last copy ended early while its file was written: a read error.
    std::string ReadError() const;

    std::shared_ptr<audio::TMMCDReader> CD1;
    audio::TMMRingBuffer RingBuffer;
    audio::TMMWaveFile WaveFile;
    // Declared last: destroyed first, so its worker ends before the rest goes.
    audio::TMMTrigger Trigger;
};
