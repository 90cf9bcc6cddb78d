// The playback modes of the stream run: the drive plays the track (through
// the CD reader or the MCI device) while the recording chain records the
// sound card's input into the track's temporary WAV file; the recording
// monitor shows what is recorded.

#include "mainwindow/PWXMainCode.h"

#include "audio/MMCDRead.h"
#include "dialogs/TimeTexts.h"
#include "mainwindow/RecordChain.h"
#include "mainwindow/RecordCode.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamUi.h"
#include "mainwindow/Trace.h"
#include "platform/base/Errors.h"
#include "platform/cdrom/MediaPlayer.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/vcl/ScreenCursor.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>

using namespace streamui;

// Records the sound card's input into WaveFileName while the drive plays the track, then hands
// over to the encoder. Both start methods set the recorder going through StartWavRecording before
// they start the drive. The recorder's start event enables tmrCDR, whose ticks pass the drive's
// state and the recorded length to PlaybackEnd and stop the recorder at the end of the track. The
// stop event closes the recorder, and the close event calls DoEncoding unless UserAbort or Closing
// is set or ValidRecSession is false. All of them share one chain, which is built on first use.
RecordChain &TPlatewiseFrm7::RecordingChain()
{
    if (!m_recordChain) {
        m_recordChain = std::make_unique<RecordChain>();
        audio::TMMWaveIn &recorder = m_recordChain->mmwiCDR;
        // The handlers hold this window's pointer, so the chain must not outlive the window.
        recorder.OnStart = [this](audio::TMMDSPComponent *) { vcl::guard([this] { mmwiCDRStart(); }); };
        recorder.OnStop = [this](audio::TMMDSPComponent *) { vcl::guard([this] { mmwiCDRStop(); }); };
        recorder.OnClose = [this](audio::TMMDSPComponent *) { vcl::guard([this] { mmwiCDRClose(); }); };
        recorder.SetMessageBoxHandler([this](const std::string &caption, const std::string &text) {
            vcl::MessageBoxRequest box;
            box.caption = qs(caption);
            box.text = qs(text);
            box.buttons = {vcl::MsgDlgBtn::OK};
            box.plainBox = true;
            box.owner = this;
            vcl::messagePresenter().present(box);
        });
        // The monitor's displays; the buffers pass on the UI thread.
        m_recordChain->MMC2.AddDisplay([](const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer) {
            // RecordFrm is tested for each buffer because StartWavRecording can build the chain
            // with no monitor created yet.
            if (RecordFrm)
                RecordFrm->ShowBuffer(format, buffer);
        });
    }
    return *m_recordChain;
}

void TPlatewiseFrm7::CreateRecordMonitor()
{
    if (!RecordFrm) {
        RecordFrm = new TRecordFrm;
        RecordFrm->OnRecordingSettings = [this] { ShowRecordingMixer(); };
    }
    RecordingChain();
}

void TPlatewiseFrm7::ShowRecordFrm()
{
    PostTrace("ShowRecordFrm: begin");
    // A failure to create the monitor is swallowed; the second test then leaves out the display
    // and the recording goes on without it.
    if (!RecordFrm)
        vcl::silently([this] { CreateRecordMonitor(); });
    if (RecordFrm) {
        CenterForm(RecordFrm);
        RecordFrm->show();
    }
    PostTrace("ShowRecordFrm: end");
}

void TPlatewiseFrm7::StopCDRecorder()
{
    // m_recordChain is read directly, because RecordingChain() would build a chain just to stop
    // it. With no chain, or with the recorder closed, the call does nothing.
    if (m_recordChain && (m_recordChain->mmwiCDR.State() & audio::TMMWaveIn::wsOpened))
        m_recordChain->mmwiCDR.Stop();
}

// ---- the start of a recorded track ----------------------------------------------

bool TPlatewiseFrm7::StartMCIPlaybackCapture()
{
    // The meter counts whole seconds; tmrCDRTimer reads this maximum back as the length of the
    // track.
    if (Meter1)
        Meter1->setRange(0, TrackSeconds);
    ShowStatusText(QStringLiteral("Playback mode for CD Track %1").arg(CurTrack + 1));
    // The recorder runs before the drive plays, or the first moments of the track would be missing
    // from the file. If it cannot start, the drive is left alone.
    if (!StartWavRecording()) {
        PostTrace("CNT: StartWavRecording failed");
        return false;
    }
    PostTrace("CNT: StartWavRecording successful");
    MediaPlayer1->Notify = true;
    MediaPlayer1->Play();
    PostTrace("CNT: MP.Play successful");
    // The button's enabled state is also a signal: AppRestore takes it to mean that a stream is
    // running.
    if (sbtnAbort)
        sbtnAbort->setEnabled(true);
    return true;
}

bool TPlatewiseFrm7::StartReaderPlaybackCapture()
{
    if (Meter1)
        Meter1->setRange(0, TrackSeconds);
    ShowStatusText(QStringLiteral("Playback mode for CD Track %1").arg(CurTrack + 1));
    audio::TMMCDReader &reader = Reader();
    // The lock taken here is undone in mmwiCDRClose, when the recorder has closed.
    reader.LockMedia(true);
    PostTrace("CNT: CDDevice LockMedia done");
    if (!StartWavRecording()) {
        PostTrace("CNT: StartWavRecording failed");
        return false;
    }
    const CDDiscTrack *track = Disc.Track(CurTrack);
    reader.PlayAudio(track->Start, track->Length);
    PostTrace("CNT: CDDevice.PlayAudio successful");
    if (sbtnAbort)
        sbtnAbort->setEnabled(true);
    return true;
}

bool TPlatewiseFrm7::StartWavRecording()
{
    PostTrace("SWR: entry");
    RecordChain &chain = RecordingChain();
    // The file stage is off while its wave is set up; the start lambda turns it on after the
    // recorder has started.
    chain.CDAudioFile.SetEnabled(false);
    try {
        chain.CDAudioFile.Wave().SetFileMustExist(false);
        chain.CDAudioFile.Wave().SetWriteInPlace(true);
        chain.CDAudioFile.Wave().SetFileName(WaveFileName);
    } catch (...) {
        const std::string text = platform::exceptionText(std::current_exception());
        DirectAbort = true;
        PostTrace("SWR: WFN ERROR --- " + text);
        // The doubled backslashes put a backslash and an n into the text; that pair is the
        // LineSeparator which the constructor gives MD1.
        ShowMsg(QStringLiteral("Unable to Set ") + qs(WaveFileName) + QStringLiteral(" :\\n\\n") + qs(text),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        sbtnAbortClick();
        PostTrace("SWR: early exit");
        return false;
    }
    PostTrace("SWR: CDAudioFile OK");
    // Drops what the end detection kept from an earlier track, before the first timer tick asks
    // it.
    PlaybackEnd.Reset();
    // A capture device without a clock of its own delivers as fast as it is
    // read: the recording never takes more than the track holds.
    if (const CDDiscTrack *track = Disc.Track(CurTrack))
        chain.LimitTo(track->Frames());
    // If Start throws, SetEnabled is not reached, so the second round begins with the file stage
    // still off.
    const auto start = [&](const char *round, const char *done) {
        PostTrace(round);
        chain.mmwiCDR.Start();
        chain.CDAudioFile.SetEnabled(true);
        PostTrace(done);
    };
    try {
        // A first failure is retried at once and without a message; a second one is shown and
        // aborts the stream.
        start("SWR: about to CDR.Start", "SWR: all OK round 1");
    } catch (...) {
        try {
            start("SWR: about to CDR.Start 2nd round", "SWR:  all OK round 2");
        } catch (...) {
            const std::string text = platform::exceptionText(std::current_exception());
            DirectAbort = true;
            PostTrace("SWR: ERROR --- " + text);
            ShowMsg(QStringLiteral("Unable to open wave recording device:") + qs(text), vcl::MsgDlgType::Error,
                    vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
            sbtnAbortClick();
            return false;
        }
    }
    // Reached after a successful start alone. mmwiCDRClose needs the flag to go on to encoding.
    ValidRecSession = true;
    return true;
}

// ---- the recorder's events ------------------------------------------------------

void TPlatewiseFrm7::mmwiCDRStart()
{
    // The base for ClockElapsed, from which each timer tick works out the copy rate.
    ClockStart = timeGetTime();
    tmrCDR.setEnabled(true);
    if (SelectionPos < 0) {
        PostTrace("CDRStart:  no need to ShowRecordFrm");
    } else {
        PostTrace("CDRStart: about to ShowRecordFrm");
        if (!vcl::silently([this] { ShowRecordFrm(); }))
            PostTrace("CDRStart: ERROR ShowRecordFrm");
    }
    PostTrace("CDR started");
}

bool TPlatewiseFrm7::CaptureDrivePlaying()
{
    if (MCIMode())
        return MediaPlayer1->Mode() == TMPModes::mpPlaying;
    return Reader().GetDeviceStatus() == audio::dsPlaying;
}

void TPlatewiseFrm7::tmrCDRTimer()
{
    // The timer is off while a tick is handled and comes on again only if the track still plays
    // and UserAbort is not set, so ticks cannot overlap.
    tmrCDR.setEnabled(false);
    audio::TMMWaveIn *recorder = m_recordChain ? &m_recordChain->mmwiCDR : nullptr;
    if (!recorder || !(recorder->State() & audio::TMMWaveIn::wsOpened)) {
        PostTrace("CDR IS CLOSED");
        return;
    }
    // A drive query that throws leaves this false and so counts as not playing.
    bool playing = false;
    vcl::silently([&] { playing = CaptureDrivePlaying(); });
    const int32_t recordedMs = recorder->GetPosition();
    const int maximum = Meter1 ? Meter1->maximum() : TrackSeconds;
    if (!PlaybackEnd.Ended(playing, recordedMs, int64_t(TrackSeconds) * 1000)) {
        // Whole seconds, rounded down: 61900 ms of a 245 second track give 61 on the meter and 184
        // seconds left in Label9.
        const int progress = recordedMs / 1000;
        if (Meter1)
            Meter1->setValue(std::min(progress, maximum));
        if (Label9)
            Label9->setText(qs(SecondsToTimeText(std::max(0, maximum - progress))));
        ClockElapsed = timeGetTime() - ClockStart;
        const CopyFigures f = CopyProgressFigures(TrackKB, progress, maximum, int32_t(ClockElapsed));
        // A rate of zero would overwrite the last one measured, so it is not stored.
        if (f.kbps > 0)
            Settings.CDDAKBPS = f.kbps;
        // Nothing is measured before a whole second is recorded; the track
        // plays at its own pace, so what is left of it is left to record.
        UpdateOverallProgress(progress > 0 ? f.remainingMs
                                           : int32_t(std::max<int64_t>(int64_t(TrackSeconds) * 1000 - recordedMs, 0)),
                              -1);
        if (!UserAbort)
            tmrCDR.setEnabled(true);
        return;
    }
    // The track has played to its end.
    if (Meter1)
        Meter1->setValue(maximum);
    if (Label9)
        Label9->setText(QStringLiteral("0:00"));
    // The timer is still off from the top of this tick. Stop leads through mmwiCDRStop and
    // mmwiCDRClose to the encoding.
    recorder->Stop();
}

void TPlatewiseFrm7::mmwiCDRStop()
{
    tmrCDR.setEnabled(false);
    // An exception from the monitor must not get in the way of Close below, since the encoding
    // starts from the close event.
    vcl::silently([] {
        if (RecordFrm)
            RecordFrm->hide();
    });
    m_recordChain->mmwiCDR.Close();
    PostTrace("CDR stopped");
}

void TPlatewiseFrm7::mmwiCDRClose()
{
    PostTrace("CDR closing");
    // The unlocking stands before the abort tests so that an aborted recording releases the disc
    // too. The condition picks the reader mode, because the MCI path takes no lock.
    if (CDDeviceFound && !Settings.MPMode)
        vcl::silently([this] { Reader().LockMedia(false); });
    if (UserAbort || Closing) {
        PostTrace("CDR closing: UserAbort or Closing");
        return;
    }
    if (!ValidRecSession) {
        PostTrace("CDR closing: No ValidRecSession");
        return;
    }
    PostTrace("CDR closing: the track is recorded");
    // Cleared before DoEncoding, so a further close event cannot encode the same recording twice.
    ValidRecSession = false;
    if (Meter1)
        Meter1->setValue(0);
    DoEncoding();
}
