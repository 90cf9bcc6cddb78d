#pragma once

// The recording chain of the stream run's playback modes: the recorder
// mmwiCDR feeds the display connector MMC2 (which shows each buffer on the
// recording monitor), the queue mmrbCDR and the WAV file CDAudioFile, set
// as the main window sets them. UI thread only; the recorder hands its
// buffers on there.

#include "audio/MMRingBf.h"
#include "audio/MMWavIn.h"
#include "audio/MMWave.h"

#include <cstdint>

class RecordChain {
public:
    RecordChain();
    ~RecordChain();
    RecordChain(const RecordChain &) = delete;
    // The recorder stops by itself once it has recorded `frames` CD frames
    // (588 samples each), whatever the pace of the capture device.
    void LimitTo(std::uint32_t frames);
    RecordChain &operator=(const RecordChain &) = delete;

    audio::TMMConnector MMC2;
    audio::TMMRingBuffer mmrbCDR;
    audio::TMMWaveFile CDAudioFile;
    // Declared last: destroyed first, so the device stops before the rest goes.
    audio::TMMWaveIn mmwiCDR;
};
