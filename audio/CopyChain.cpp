/*
 * Links source, trigger, ring and wave into one chain and sets their buffering while they are
 * marked as loading, so SyncWaveFormat holds formats back until ChainLoaded.
 */
#include "audio/CopyChain.h"

namespace audio {

void WireCopyChain(TMMDSPComponent &source, TMMTrigger &trigger, TMMRingBuffer &ring, TMMWaveFile &wave)
{
    for (TMMDSPComponent *element : {&source, static_cast<TMMDSPComponent *>(&trigger),
                                     static_cast<TMMDSPComponent *>(&ring), static_cast<TMMDSPComponent *>(&wave)})
        element->SetLoading(true);
    source.SetOutput(&trigger);
    trigger.SetOutput(&ring);
    ring.SetOutput(&wave);
    trigger.SetBufferSize(CopyBufferBytes);
    trigger.SetInterval(0);
    ring.SetBufferSize(CopyBufferBytes);
    // 25 buffers of 35280 bytes hold 882000 bytes, five seconds of CD audio.
    ring.SetNumBuffers(CopyRingBuffers);
    ring.SetQueueMode(qmWrite);
    ring.SetWaitIfFull(true);
    wave.Wave().SetFileMustExist(false);
    ChainLoaded({&source, &trigger, &ring, &wave});
}

} // namespace audio
