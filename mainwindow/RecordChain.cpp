#include "mainwindow/RecordChain.h"

using namespace audio;

RecordChain::RecordChain()
{
    mmwiCDR.SetDeviceID(MapperId);
    mmwiCDR.SetSampleRate(44100);
    mmwiCDR.SetBitLength(b16Bit);
    mmwiCDR.SetMode(1);
    mmwiCDR.SetBufferSize(8192);
    mmwiCDR.SetNumBuffers(100);
    mmwiCDR.SetTimeFormat(tfMillisecond);
    mmwiCDR.SetOutput(&MMC2);
    MMC2.SetOutput(&mmrbCDR);
    mmrbCDR.SetBufferSize(8192);
    mmrbCDR.SetNumBuffers(200);
    mmrbCDR.SetQueueMode(qmWrite);
    // A slow disk loses sound rather than stalling the recorder.
    mmrbCDR.SetWaitIfFull(false);
    mmrbCDR.SetOutput(&CDAudioFile);
    CDAudioFile.Wave().SetFileMustExist(false);
    ChainLoaded({&mmwiCDR, &MMC2, &mmrbCDR, &CDAudioFile});
}

void RecordChain::LimitTo(std::uint32_t frames)
{
    // Set in samples, so the limit is the track's to the sample; the
    // recorder's time format goes back to the milliseconds its position
    // is read in, which leaves the limit as it is.
    mmwiCDR.SetTimeFormat(tfSample);
    mmwiCDR.SetMaxRecordTime(std::int32_t(frames * 588));
    mmwiCDR.SetTimeFormat(tfMillisecond);
}

RecordChain::~RecordChain()
{
    mmwiCDR.OnStart = mmwiCDR.OnStop = mmwiCDR.OnClose = mmwiCDR.OnError = nullptr;
    try {
        mmwiCDR.Close();
    } catch (...) {
    }
}
