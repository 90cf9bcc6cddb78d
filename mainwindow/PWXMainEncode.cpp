// The encoder driver: the flavor lists, one encoding job per track, its
// progress, and the filing of the title when Tonepress reports it done.

#include "mainwindow/PWXMainCode.h"

#include "audio/MMWave.h"
#include "catalog/CDInfoManager.h"
#include "encoder/protocol/JobFile.h"
#include "encoder/protocol/MessageNames.h"
#include "mainwindow/CDErrorCode.h"
#include "mainwindow/FlavorChoice.h"
#include "mainwindow/StreamChain.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamFiles.h"
#include "mainwindow/StreamUi.h"
#include "mainwindow/TonepressProcess.h"
#include "dialogs/TimeTexts.h"
#include "mainwindow/Trace.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/TerminationSignals.h"
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace fs = std::filesystem;

using streamui::fileExists;
using streamui::qs;
using streamui::setLabelColours;
using streamui::timeGetTime;

namespace {

// How many names the filing of a title tries: each further one is taken
// only when another file got the name found free a moment before.
constexpr int kFilingAttempts = 16;

constexpr unsigned WM_POWER = 0x0048;
constexpr unsigned WM_POWERBROADCAST = 0x0218;
constexpr intptr_t BROADCAST_QUERY_DENY = 0x424D5144;
constexpr unsigned kPlaybackEngineNotify = 40029;

// The playing time of a WAV file; none when it cannot be read.
std::optional<int32_t> WaveFileMilliseconds(const std::string &path)
{
    std::optional<int32_t> ms;
    vcl::silently([&] {
        audio::TMMWaveFile file;
        file.Wave().SetFileName(path);
        if (const audio::TMMWaveIOInfo *info = file.Wave().Info())
            ms = audio::SamplesToMilliseconds(file.Wave().GetWaveFormat(), info->length);
    });
    return ms;
}
} // namespace

intptr_t TPlatewiseFrm7::WndProc(unsigned msg, uintptr_t wParam, intptr_t lParam)
{
    bool handled = false;
    const intptr_t result = EncoderWndProc(msg, wParam, lParam, handled);
    return handled ? result : InheritedWndProc(msg, wParam, lParam);
}

intptr_t TPlatewiseFrm7::EncoderWndProc(unsigned msg, uintptr_t wParam, intptr_t lParam, bool &handled)
{
    handled = true;
    // A suspend while a run goes on would cut the copy or the encode short.
    if (IsNT && msg == WM_POWER && wParam == 1 && StreamRunning())
        return -1;
    if (!IsNT && msg == WM_POWERBROADCAST && wParam == 0 && StreamRunning())
        return BROADCAST_QUERY_DENY;
    if (msg == kPlaybackEngineNotify)
        return 0;
    if (msg != 0) {
        // A Tonepress that answers late (it was stopped, or stuck on a
        // disk) may report a job this window wrote off long ago: only the
        // job that is owed a report gets one.
        if ((msg == RARAXErrMsg || msg == RAProgressMsg || msg == RADoneMsg) && !EncodeRunning) {
            PostTrace("A report for no job of this window is dropped");
            return 0;
        }
        if (msg == RARAXErrMsg) {
            EncoderErrorReason.clear();
            tmrTonepressError.setEnabled(true);
            return 0;
        }
        if (msg == RAProgressMsg) {
            if (!WavStreaming && MMGauge2)
                MMGauge2->setValue(int(wParam));
            ShowEncodeProgress(int(wParam));
            return 0;
        }
        if (msg == RAFlavorsMsg) {
            std::string chunk;
            if (lParam != 0)
                if (auto text = TakeFlavorAtom(lParam))
                    chunk = *text;
            if (auto list = FlavorText.add(chunk, wParam == 1)) {
                Flavors.clear();
                for (const std::string &name : *list)
                    Flavors << qs(name);
                BuildFlavorLists();
            }
            return 0;
        }
        if (msg == RADoneMsg) {
            PostTrace("Tonepress reports the job done");
            EncodeRunning = false;
            tmrEncoderWatch.setEnabled(false);
            PostTonepressTimer.setEnabled(true);
            return 0;
        }
    }
    handled = false;
    return 0;
}

std::optional<std::string> TPlatewiseFrm7::TakeFlavorAtom(intptr_t lParam)
{
    const winmsg::Atom atom = winmsg::atomFromParam(uint64_t(lParam));
    auto text = winmsg::globalGetAtomName(atom);
    winmsg::globalDeleteAtom(atom);
    if (text && text->size() > 254 * 4)
        text.reset();
    return text;
}

void TPlatewiseFrm7::BuildFlavorLists()
{
    std::vector<std::string> names;
    for (const QString &name : Flavors)
        names.push_back(name.toStdString());
    const FlavorSelection choice = ChooseFlavors(names, Settings.FlavorIndex, Settings.WavFlavorIndex);
    if (Settings.WavFlavorIndex < 0 || Settings.WavFlavorIndex >= int(names.size()))
        Settings.WavFlavorIndex = choice.wav;
    for (QComboBox *combo : {FlavorCombo, comboWavFlavors}) {
        if (!combo)
            continue;
        combo->clear();
        combo->addItems(Flavors);
    }
    if (FlavorCombo)
        FlavorCombo->setCurrentIndex(Flavors.isEmpty() ? -1 : choice.cd);
    if (comboWavFlavors)
        comboWavFlavors->setCurrentIndex(Flavors.isEmpty() ? -1 : Settings.WavFlavorIndex);
    Settings.FlavorIndex = FlavorCombo ? FlavorCombo->currentIndex() : choice.cd;
}

void TPlatewiseFrm7::FlavorComboChange()
{
    if (FlavorCombo)
        Settings.FlavorIndex = FlavorCombo->currentIndex();
}

bool TPlatewiseFrm7::CatalogueNamesFile(const std::string &path) const
{
    if (!RAInfoManager || path.empty())
        return false;
    // A catalogue that cannot be read is reported where it is written.
    bool named = false;
    vcl::silently([&] { named = RAInfoManager->NamesFile(path); });
    return named;
}

std::string TPlatewiseFrm7::NewRAFileName(const std::string &artist, const std::string &title) const
{
    return MakeUniqueRAName(RAFilesDir, artist, title,
                            [this](const std::string &path) { return CatalogueNamesFile(path); });
}

void TPlatewiseFrm7::DoEncoding()
{
    if (HoldWhileAskingAbort([this] { DoEncoding(); }))
        return;
    // The WAV file is the chain's own while the chain is open.
    auto closeWaveFile = [this] {
        if (DigitalMode() && m_chain && !m_chain->Opened())
            m_chain->WaveFile.Wave().CloseFile();
    };
    closeWaveFile();
    if (CopyError) {
        WaveWork.remove();
        return;
    }
    // The drive is asked about its disc only once the copy has let go of it.
    if (DigitalMode() && m_chain) {
        platform::processEventsUntil([&] {
            return !m_chain->Opened() || UserAbort || Closing || QCoreApplication::closingDown();
        });
        closeWaveFile();
    }
    if (UserAbort)
        return; // the abort has ended the run already; no next track
    // A copy the disc's removal or change cut short is no title, nor is
    // anything after it: the abort deletes the copy.
    if (EndRunIfDiscLeft())
        return;
    if (ShortRead) {
        TCDErrorFrm form(this);
        CenterForm(&form);
        form.exec();
        if (form.rbSkipTrack->isChecked()) {
            WaveWork.remove();
            vcl::setScreenCursor(Qt::WaitCursor);
            ShowStatusText(QStringLiteral("Please wait . . ."));
            tmrDoNextTrack.setEnabled(true);
            return;
        }
    }
    setLabelColours({Label10, Label11, Label12, Label13}, Qt::darkGreen);
    UserAbort = false;
    QLineEdit *copyright = CopyrightInfo;
    const CDDiscTrack *track = Disc.Track(CurTrack);
    const std::string title = track ? track->Title : TrackTitle;
    const std::string author = Disc.Artist;
    std::error_code ec;
    fs::create_directories(RAFilesDir, ec);
    RAFileName = NewRAFileName(author, title);
    if (!fileExists(WaveFileName)) {
        // Something outside the program took the copy: the track is named
        // and skipped, and the run goes on.
        struct stat st {};
        const int gone = ::lstat(WaveFileName.c_str(), &st) == 0 ? 0 : errno;
        QApplication::beep();
        ShowMsg(QStringLiteral("The temporary copy of track %1 (\"").arg(CurTrack + 1) + qs(title)
                    + QStringLiteral("\") is gone:\\n\\n") + qs(WaveFileName) + QStringLiteral("\\n\\n")
                    + qs(std::strerror(gone != 0 ? gone : ENOENT))
                    + QStringLiteral("\\n\\nThis track is skipped; no title is made of it."),
                vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        WaveWork.remove();
        tmrDoNextTrack.setEnabled(true);
        return;
    }
    // A partial copy is filed at the length that was copied.
    if (ShortRead)
        if (const std::optional<int32_t> ms = WaveFileMilliseconds(WaveFileName)) {
            TrackSeconds = int32_t(RoundHalfEven(*ms / 1000.0));
            TrackLengthText = SecondsToTimeText(TrackSeconds);
        }
    WFSize = int64_t(fs::file_size(WaveFileName, ec));
    if (ec)
        WFSize = 0;
    PostTrace("WFSize " + std::to_string(WFSize / 1000) + " KB");

    encoder::EncodeJob job;
    job.flavorIndex = FlavorCombo ? FlavorCombo->currentIndex() : -1;
    job.title = title;
    job.author = author;
    job.copyright = copyright ? copyright->text().toStdString() : TrackCopyright;
    job.wavPath = WaveFileName;
    job.raPath = NewRAWorkFile();
    job.perfectPlay = Settings.PerfectPlay;
    job.selectiveRecording = Settings.SelectiveRecording;
    StartEncodeJob(job);
}

std::string TPlatewiseFrm7::NewRAWorkFile()
{
    // Tonepress writes into the file made here (it takes the same shared
    // lock), and it stays held until it is filed or deleted.
    RAWork.remove();
    RAWork = HeldWorkFile::create(RAFilesDir, fs::path(RAFileName).filename().string(), kUnfinishedTitleEnding);
    return RAWorkFileName();
}

void TPlatewiseFrm7::StartEncodeJob(const encoder::EncodeJob &job)
{
    EncoderErrorReason.clear();
    const std::optional<encoder::JobChannel> jobs = EncoderJobChannel();
    if (!jobs || !encoder::writeJobFile(*jobs, job)) {
        tmrTonepressError.setEnabled(true);
        return;
    }
    QCoreApplication::processEvents();
    EncodeStartTime = timeGetTime();
    switch (SendEncodeJob()) {
    case EncoderAnswer::Answered:
        // Tonepress ending in the middle would leave the page locked for good.
        EncodeRunning = true;
        tmrEncoderWatch.setEnabled(true);
        return;
    case EncoderAnswer::NoAnswer:
        // Should it take the message later, it finds no job to read.
        (void)encoder::deleteJobFile(*jobs);
        // The program is being ended: its close does the rest.
        if (vcl::terminationSignalled())
            return;
        EncoderErrorReason = QStringLiteral("Tonepress.exe does not answer: it took no message within %1 seconds.")
                                 .arg(kEncoderAnswerLimitMs / 1000);
        break;
    case EncoderAnswer::NoWindow:
        (void)encoder::deleteJobFile(*jobs);
        break;
    }
    tmrTonepressError.setEnabled(true);
}

TPlatewiseFrm7::EncoderAnswer TPlatewiseFrm7::SendEncodeJob()
{
    // Asked again even of a Tonepress that left a message unanswered: it
    // may have come back.
    return SendToEncoder(RADoEncodeMsg, 1, 1, true);
}

void TPlatewiseFrm7::tmrEncoderWatchTimer()
{
    // Tonepress gone in the middle of a job: it will never report the job
    // done, so the job ends as an encoding error.
    if (!EncodeRunning) {
        tmrEncoderWatch.setEnabled(false);
        return;
    }
    if (EncoderWindowPath().empty()) {
        EncodeRunning = false;
        tmrEncoderWatch.setEnabled(false);
        if (Tonepress && Tonepress->ended())
            EncoderErrorReason = QStringLiteral("Tonepress.exe ended in the middle of the job (")
                                 + QString::fromStdString(Tonepress->howItEnded()) + QStringLiteral(").");
        else
            EncoderErrorReason = QStringLiteral("Tonepress.exe closed in the middle of the job.");
        tmrTonepressError.setEnabled(true);
    }
}

void TPlatewiseFrm7::ShowEncodeProgress(int value)
{
    if (value <= 0)
        return;
    const int32_t elapsed = int32_t(timeGetTime() - EncodeStartTime);
    const int32_t remaining = EncodeRemainingMs(value, elapsed);
    if (WavStreaming) {
        if (Label29)
            Label29->setText(qs(MillisecondsText(remaining)));
        if (gWavEncoding)
            gWavEncoding->setValue(value);
    } else if (Label13) {
        Label13->setText(qs(MillisecondsText(remaining)));
    }
    Settings.RAKBPS = SmoothedKBPS(MeasuredEncodeKBPS(value, WFSize, elapsed), Settings.RAKBPS);
    if (WavStreaming) {
        if (Label27)
            Label27->setText(QString::number(Settings.RAKBPS) + QStringLiteral(" KB/s"));
    } else {
        if (Label11)
            Label11->setText(QString::number(Settings.RAKBPS) + QStringLiteral(" KB/s"));
        UpdateOverallProgress(0, remaining);
    }
}

void TPlatewiseFrm7::DoPostEncoding()
{
    PostTrace("DoPostEncoding start");
    const std::string written = RAWorkFileName();
    // The working file is there from the job's start: the job wrote a
    // title when it holds bytes (a failed job empties what it wrote).
    // Measured on the file made for it, which a name swapped since cannot fake.
    const bool wroteTitle = !written.empty() && RAWork.size() > 0;
    // A job that wrote nothing because the disk is full ends the run: every
    // next track would fail alike. Measured while the WAV copy still holds
    // its room, as it did during the encode.
    std::string noRoom;
    if (!WavStreaming && !Closing && !UserAbort && !written.empty() && !wroteTitle)
        noRoom = NoRoomForTitle(RAFilesDir, WFSize);
    if (!WavStreaming && WaveWork.held()) {
        WaveWork.remove();
        PostTrace("WFN deleted");
    }
    bool filed = false, notWritten = false;
    if (!Closing && !UserAbort) {
        const TitleFiling filing = FileEncodedTitle(wroteTitle);
        filed = filing == TitleFiling::Filed;
        if (filing == TitleFiling::NoFile) {
            if (WavStreaming)
                notWritten = true;
            else if (ReportUnfiledTitle(noRoom))
                return;
        }
    } else if (!Closing) {
        RemoveCancelledTitle(written);
    }
    // A working file that was not filed has no use.
    if (!filed)
        RAWork.remove();
    if (WavStreaming)
        EndWavJob(filed, notWritten);
    else
        EndTrackJob();
    PostTrace("DoPostEncoding end");
}

TPlatewiseFrm7::TitleFiling TPlatewiseFrm7::FileEncodedTitle(bool wroteTitle)
{
    if (!wroteTitle)
        return TitleFiling::NoFile;
    if (!FinishTitleFile()) {
        KeepUnfiledTitle();
        return TitleFiling::Kept;
    }
    // A catalogue that cannot be written is reported and costs this title
    // only: the run goes on to the next track.
    if (!vcl::guard([this] {
            AddEncodedTitle(TrackArtist, TrackTitle, TrackLengthText, StreamModeFromFlavor(TrackFlavor),
                            TrackCopyright, RAFileName, TrackSeconds);
        }))
        return TitleFiling::NotCatalogued;
    ++TracksFiled;
    // The file is the catalogue's now: no abort may take it.
    RAFileName.clear();
    PostTrace("RA file added to database");
    return TitleFiling::Filed;
}

bool TPlatewiseFrm7::ReportUnfiledTitle(const std::string &noRoom)
{
    if (!noRoom.empty()) {
        RAWork.remove();
        AbortForFullDisk(RAFileName, noRoom);
        return true;
    }
    if (!RAFileName.empty())
        ShowMsg(QStringLiteral("An error occurred during RealAudio") + RegMark + QStringLiteral(" encoding of \"")
                    + qs(TrackTitle) + QStringLiteral("\".\\n\\nNo RealAudio file was written for this track."),
                vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    return false;
}

void TPlatewiseFrm7::RemoveCancelledTitle(const std::string &written)
{
    if (!fileExists(written))
        return;
    // What the cancelled job wrote goes; only an abort the user asked for
    // is reported as such.
    RAWork.remove();
    if (fileExists(written))
        return;
    if (AbortAsked) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Streaming aborted at your request!\\n\\nAll working files have been deleted."),
                vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
    RAFileName.clear();
}

void TPlatewiseFrm7::EndWavJob(bool filed, bool notWritten)
{
    // Success is only what was filed; a job that wrote nothing says so.
    if (!UserAbort && !Closing && filed)
        ShowMsg(QStringLiteral("Wav file encoding complete!"), vcl::MsgDlgType::Information,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    else if (!UserAbort && !Closing && notWritten)
        ShowMsg(QStringLiteral("An error occurred during RealAudio") + RegMark + QStringLiteral(" encoding of \"")
                    + qs(TrackTitle) + QStringLiteral("\".\\n\\nNo RealAudio file was written for this Wav file."),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    SetWavStreamingUI(false);
    // The page goes idle, as the CD page does after its run.
    setLabelColours({Label26, Label27, Label28, Label29}, Qt::black);
    if (Label27)
        Label27->setText(QStringLiteral("0 KB/s"));
    if (Label29)
        Label29->setText(QStringLiteral("0:00"));
    if (gWavEncoding)
        gWavEncoding->setValue(0);
}

void TPlatewiseFrm7::EndTrackJob()
{
    setLabelColours({Label10, Label11, Label12, Label13}, Qt::black);
    if (Label13)
        Label13->setText(QStringLiteral("0:00"));
    if (MMGauge2)
        MMGauge2->setValue(0);
    if (!UserAbort && !Closing) {
        PostTrace("...onto the next track");
        Timer2.setEnabled(true);
    }
}

bool TPlatewiseFrm7::FinishTitleFile()
{
    // The name was free when the job started; a file that took it since
    // keeps it, and the title gets the next free name.
    std::string target = RAFileName;
    for (int attempt = 0; attempt < kFilingAttempts; ++attempt) {
        if (RAWork.moveTo(target)) {
            RAFileName = target;
            return true;
        }
        if (errno != EEXIST)
            return false;
        target = NewRAFileName(TrackArtist, TrackTitle);
    }
    return false;
}

void TPlatewiseFrm7::KeepUnfiledTitle()
{
    // An encoded title is never lost: what cannot be filed stays where the
    // user can find it, and the message names it.
    const std::string reason = std::strerror(errno);
    const std::string working = RAWorkFileName();
    const std::string kept = RAWork.keep();
    QString text = QStringLiteral("Unable to file the RealAudio") + RegMark + QStringLiteral(" file of \"")
        + qs(TrackTitle) + QStringLiteral("\" as ") + qs(RAFileName) + QStringLiteral(" :\\n\\n") + qs(reason);
    if (!kept.empty())
        text += QStringLiteral("\\n\\nThe encoded file was kept as ") + qs(kept) + QStringLiteral(".");
    else
        text += QStringLiteral("\\n\\nThe encoded file could not be kept: ") + qs(working)
            + QStringLiteral(" no longer names it.");
    ShowMsg(text, vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    PostTrace("RA file kept unfiled: " + kept);
}

void TPlatewiseFrm7::tmrTonepressErrorTimer()
{
    tmrTonepressError.setEnabled(false);
    if (HoldWhileAskingAbort([this] { tmrTonepressErrorTimer(); }))
        return;
    EncodeRunning = false;
    tmrEncoderWatch.setEnabled(false);
    // Where the cause is known it is named; the next Stream starts a new
    // Tonepress when this one is gone.
    ShowMsg(QStringLiteral("An error occurred during RealAudio") + RegMark + QStringLiteral(" encoding.\\n\\n")
                + (EncoderErrorReason.isEmpty() ? QStringLiteral("Please shut down and then restart Tunemill.")
                                                : EncoderErrorReason),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    EncoderErrorReason.clear();
    if (WavStreaming) {
        // No "TonepressDone" will come to unlock the page: the job ends
        // here, and what a dead Tonepress left half-written goes.
        RAWork.remove();
        RAFileName.clear();
        UserAbort = true;
        AbortAsked = false;
        SendEncoderCancel();
        DoPostEncoding();
        return;
    }
    DirectAbort = true;
    sbtnAbortClick();
}
