#include "mainwindow/StreamChain.h"

using namespace audio;

namespace {
constexpr int kChainBufferBytes = 35280; // 15 frames of 2352 bytes
constexpr int kRingBuffers = 25;
} // namespace

StreamChain::StreamChain(std::shared_ptr<TMMCDReader> reader) : CD1(std::move(reader))
{
    for (TMMDSPComponent *element : {static_cast<TMMDSPComponent *>(CD1.get()), static_cast<TMMDSPComponent *>(&Trigger),
                                     static_cast<TMMDSPComponent *>(&RingBuffer),
                                     static_cast<TMMDSPComponent *>(&WaveFile)})
        element->SetLoading(true);
    CD1->SetOutput(&Trigger);
    Trigger.SetOutput(&RingBuffer);
    RingBuffer.SetOutput(&WaveFile);
    Trigger.SetBufferSize(kChainBufferBytes);
    Trigger.SetInterval(0);
    RingBuffer.SetBufferSize(kChainBufferBytes);
    RingBuffer.SetNumBuffers(kRingBuffers);
    RingBuffer.SetQueueMode(qmWrite);
    RingBuffer.SetWaitIfFull(true);
    WaveFile.Wave().SetFileMustExist(false);
    ChainLoaded({CD1.get(), &Trigger, &RingBuffer, &WaveFile});
}

StreamChain::~StreamChain()
{
    Trigger.OnStart = nullptr;
    Trigger.OnStop = nullptr;
    Trigger.OnError = nullptr;
    Trigger.Close();
}

std::string StreamChain::ReadError() const
{
    return WriteError().empty() ? Trigger.ErrorText() : std::string();
}
