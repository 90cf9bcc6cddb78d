#pragma once

// The digital copy chain as the stream run wires it: a source feeds the
// trigger, which pumps buffers of 15 frames into a ring of 25 whose writer
// waits when it is full, in front of the WAV file. Ends with the load pass.

#include "audio/MMRingBf.h"
#include "audio/MMTrigg.h"
#include "audio/MMWave.h"

namespace audio {

constexpr int CopyBufferBytes = 35280; // 15 frames of 2352 bytes
constexpr int CopyRingBuffers = 25;

void WireCopyChain(TMMDSPComponent &source, TMMTrigger &trigger, TMMRingBuffer &ring, TMMWaveFile &wave);

} // namespace audio
