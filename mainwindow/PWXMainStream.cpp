// The stream run: the selected tracks of the CD page, one after the other,
// copied to a temporary WAV file and handed to the encoder driver; the
// capture setup; the abort.

#include "mainwindow/PWXMainCode.h"

#include "mainwindow/CDDAErrCode.h"
#include "mainwindow/CoTipCode.h"
#include "platform/cdrom/MediaPlayer.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/StreamChain.h"
#include "mainwindow/StreamEstimates.h"
#include "mainwindow/StreamFiles.h"
#include "mainwindow/StreamUi.h"
#include "dialogs/TimeTexts.h"
#include "mainwindow/Trace.h"
#include "platform/base/Environment.h"
#include "platform/base/Errors.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/StyleIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QSpinBox>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

using streamui::fileExists;
using streamui::qs;
using streamui::setLabelColours;
using streamui::timeGetTime;

namespace {

const QString kSupportSentence = QStringLiteral("If the error persists, please contact support@tunemill.example");

// Waits for events until `done` says so or the program is closing. The wait
// wakes by itself too: the chain's worker may end it without posting.
void waitUntil(const std::function<bool()> &done, const bool &closing)
{
    // `closing` is a reference and not a copy, so a flag that an event handler sets during the
    // wait ends it. The return therefore does not prove that `done` held: a closing program leaves
    // the wait early, and what follows must cope with that.
    platform::processEventsUntil([&] { return done() || closing || QCoreApplication::closingDown(); });
}

} // namespace

// ---- the controls -----------------------------------------------------------

void TPlatewiseFrm7::BuildStreamControls()
{
    // Without a dedicated stream area the controls go straight onto the CD tab page.
    QWidget *area = CDStreamArea ? CDStreamArea : TabSheet1;
    auto *holder = new QWidget(area);
    holder->setObjectName(QStringLiteral("StreamControls"));
    if (area->layout())
        area->layout()->addWidget(holder);

    auto label = [holder](const char *name, const char *text) {
        auto *l = new QLabel(QString::fromLatin1(text), holder);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto gauge = [holder](const char *name, int maximum, const char *hint) {
        auto *g = new QProgressBar(holder);
        g->setObjectName(QString::fromLatin1(name));
        g->setRange(0, maximum);
        g->setValue(0);
        vcl::setHint(g, QString::fromLatin1(hint));
        return g;
    };

    auto *copy = new QPushButton(QStringLiteral(" &Stream !"), holder);
    copy->setObjectName(QStringLiteral("DoCopyBtn"));
    vcl::setHint(copy, QStringLiteral("Stream|Stream the selected CD tracks to RealAudio files"));
    DoCopyBtn = copy;
    auto *abort = new QPushButton(QStringLiteral("&Abort"), holder);
    abort->setObjectName(QStringLiteral("sbtnAbort"));
    vcl::setHint(abort, QStringLiteral("Stop streaming|Stop all stream copy of CD track(s)"));
    abort->setEnabled(false);
    sbtnAbort = abort;
    // Enabled once the page lists a disc with a selected track.
    copy->setEnabled(false);
    auto *setup = new QPushButton(QStringLiteral("&Setup"), holder);
    setup->setObjectName(QStringLiteral("sbtnSetup"));
    vcl::setHint(setup, QStringLiteral("Setup streaming|Set-up CD audio extrating and streaming parameters"));
    sbtnSetup = setup;
    FlavorCombo = new QComboBox(holder);
    FlavorCombo->setObjectName(QStringLiteral("FlavorCombo"));
    vcl::setHint(FlavorCombo, QStringLiteral("RealAudio streaming mode|Select 'Dual ISDN stereo' for best sound quality!"));
    FlavorCombo->setAccessibleName(QStringLiteral("RealAudio streaming mode"));

    // The maximum of 100 only serves until a track starts: SetTrackLengths sets the range to the
    // track's frame count, so the bar's value is a number of frames from then on and not a
    // percentage.
    Meter1 = gauge("Meter1", 100, "DAC progress|Digital Audio Data to WAV file extraction progress for current track");
    Label6 = label("Label6", "CD reading");
    Label7 = label("Label7", "0.0 X");
    Label8 = label("Label8", "Remaining");
    Label9 = label("Label9", "0:00");
    MMGauge2 = gauge("MMGauge2", 500,
                     "Streaming progress|WAV file to RealAudio streaming progress for current track");
    Label10 = label("Label10", "Streaming");
    Label11 = label("Label11", "0 KB/s");
    Label12 = label("Label12", "Remaining");
    Label13 = label("Label13", "0:00");
    // This gauge keeps its range of 0 to 100, because UpdateOverallProgress feeds it a percentage.
    gOverall = gauge("gOverall", 100, "|Overall progress for all tracks being streamed");
    Label18 = label("Label18", "0:00");
    auto *totalText = label("Label17", "Total estimated remaining time");

    auto *grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    // Tight rows: the page's design height holds every row only so.
    grid->setVerticalSpacing(2);
    comboImage = new QLabel(holder);
    comboImage->setObjectName(QStringLiteral("comboImage"));
    comboImage->setPixmap(vcl::styleIcon(this, QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    auto *flavorRow = new QHBoxLayout;
    flavorRow->setContentsMargins(0, 0, 0, 0);
    flavorRow->addWidget(FlavorCombo, 1);
    flavorRow->addWidget(comboImage);
    grid->addLayout(flavorRow, 0, 0, 1, 3);
    grid->addWidget(setup, 0, 3);
    grid->addWidget(copy, 0, 4);
    grid->addWidget(abort, 0, 5);
    grid->addWidget(Meter1, 1, 0, 1, 2);
    grid->addWidget(Label6, 1, 2);
    grid->addWidget(Label7, 1, 3);
    grid->addWidget(Label8, 1, 4);
    grid->addWidget(Label9, 1, 5);
    grid->addWidget(MMGauge2, 2, 0, 1, 2);
    grid->addWidget(Label10, 2, 2);
    grid->addWidget(Label11, 2, 3);
    grid->addWidget(Label12, 2, 4);
    grid->addWidget(Label13, 2, 5);
    auto *overall = new QGroupBox(QStringLiteral("Overall progress"), holder);
    overall->setObjectName(QStringLiteral("GroupBox1"));
    auto *overallRow = new QHBoxLayout(overall);
    overallRow->setContentsMargins(6, 1, 6, 3);
    // The helpers created these three as children of the holder. They move to the group box, whose
    // layout places them.
    for (QWidget *w : {static_cast<QWidget *>(gOverall), static_cast<QWidget *>(totalText),
                       static_cast<QWidget *>(Label18)})
        w->setParent(overall);
    overallRow->addWidget(gOverall, 2);
    overallRow->addWidget(totalText, 1);
    overallRow->addWidget(Label18);
    grid->addWidget(overall, 3, 0, 1, 6);

    connect(copy, &QPushButton::clicked, this, [this] { vcl::guard([this] { DoCopyBtnClick(); }); });
    connect(abort, &QPushButton::clicked, this, [this] { vcl::guard([this] { sbtnAbortClick(); }); });
    connect(setup, &QPushButton::clicked, this, [this] { vcl::guard([this] { sbtnSetupClick(); }); });
    // Qt emits activated only for a choice the user makes, so filling the box or setting its index
    // in code does not run the handler.
    connect(FlavorCombo, &QComboBox::activated, this, [this] { vcl::guard([this] { FlavorComboChange(); }); });
    // The choice runs however the button got checked (mouse, arrow keys, an
    // assistive tool); the button that lost the check stays quiet.
    for (QRadioButton *button : {RBDefault, RBCustom})
        if (button)
            connect(button, &QRadioButton::toggled, this, [this](bool checked) {
                // A switch between the two buttons toggles both. Reacting to the checked one alone
                // runs the handler once for a switch, with the new state already in place.
                if (checked)
                    vcl::guard([this] { RBDefaultClick(); });
            });

    tmrEncoderWatch.setParent(this);
    tmrEncoderWatch.setInterval(500);
    tmrEncoderWatch.onTimer = [this] { tmrEncoderWatchTimer(); };
}

// Creates the chain on first use and returns the same one afterwards. Reader() runs first because
// the chain is built on CD1. Code that must not bring a chain into being, such as the end of a run
// or an abort, tests m_chain directly instead of calling this.
StreamChain &TPlatewiseFrm7::DigitalChain()
{
    if (!m_chain) {
        Reader();
        m_chain = std::make_unique<StreamChain>(CD1);
        // The handlers are set once, at creation, and serve both the real copies and the scratch
        // copy of NTReset. TriggerStop tells the two apart by NTResetRunning.
        m_chain->Trigger.OnStart = [this](audio::TMMDSPComponent *) { vcl::guard([this] { TriggerStart(); }); };
        m_chain->Trigger.OnStop = [this](audio::TMMDSPComponent *) { vcl::guard([this] { TriggerStop(); }); };
    }
    return *m_chain;
}

// ---- modes ------------------------------------------------------------------

bool TPlatewiseFrm7::DigitalMode() const
{
    // Together with MCIMode this gives three ways to capture. With a reader found, MPMode off and
    // CDDAMode on, the copy is digital. With CDDAMode off as well, both functions return false,
    // and the reader plays the track while it is recorded. With no reader, or with MPMode on,
    // MCIMode is true and the media player does the work.
    return CDDeviceFound && Settings.CDDAMode && !Settings.MPMode;
}

bool TPlatewiseFrm7::MCIMode() const
{
    return !CDDeviceFound || Settings.MPMode;
}

// The reading speed is shown only for digital extraction. UpdateTimerTimer computes it from the
// frames read, and playback has no such figure, so its label is hidden.
void TPlatewiseFrm7::UpdateModeLabels()
{
    if (!Label6 || !Label7)
        return;
    if (Settings.CDDAMode && !Settings.MPMode) {
        Label6->setText(QStringLiteral("CD reading"));
        Label7->show();
    } else {
        Label6->setText(QStringLiteral("Playback"));
        Label7->hide();
    }
}

// Loads the settings into the dialog, and writes them back only when it is accepted, so a cancel
// changes nothing. The drive is then handed over between the reader and MCI if the choice of
// device changed.
void TPlatewiseFrm7::sbtnSetupClick()
{
    // Remembered before the dialog can change MPMode. Comparing old and new state limits the
    // closing and opening of drives below to a real switch; an accepted dialog with the same
    // choice leaves the drive alone.
    const bool readerWasOn = !Settings.MPMode;
    TSetupFrm form(this);
    form.MCIOnly = !CDDeviceFound;
    form.ReaderBlockCount = Settings.BlockCount;
    form.ReaderDeviceType = Settings.DeviceType;
    CenterForm(&form);
    form.rgCDMode->SetItemIndex(Settings.MPMode ? TSetupFrm::cdDefaultOnly : TSetupFrm::cdSelectable);
    form.rgReadMode->SetItemIndex(Settings.CDDAMode ? TSetupFrm::rmDigital : TSetupFrm::rmPlayback);
    // Item order in the group is normal, burst, sync, so the indexes are 0, 1 and 2. The mapping
    // back further down has to keep the same order.
    form.rgCopyMode->SetItemIndex(Settings.CopyMode == SettingsCopyMode::cmNormal  ? 0
                                  : Settings.CopyMode == SettingsCopyMode::cmBurst ? 1
                                                                                   : 2);
    form.CheckBox1->setChecked(Settings.PerfectPlay);
    form.CheckBox2->setChecked(Settings.SelectiveRecording);
    if (form.exec() != QDialog::Accepted)
        return;
    Settings.PerfectPlay = form.CheckBox1->isChecked();
    Settings.SelectiveRecording = form.CheckBox2->isChecked();
    Settings.MPMode = form.rgCDMode->ItemIndex() == TSetupFrm::cdDefaultOnly;
    // On a switch to MCI the reader is closed before the MCI drive is opened, so the two do not
    // hold the drive together. A failure to close it does not stop the switch.
    if (Settings.MPMode && readerWasOn) {
        vcl::silently([this] { CloseReaderDevice(); });
        OpenMCIDrive();
        PollMCIDrive();
    }
    // Digital reading needs the reader, so choosing the default device clears CDDAMode whatever
    // the read mode group says. A set CDDAMode thus implies that MPMode is off after this line.
    Settings.CDDAMode = !Settings.MPMode && form.rgReadMode->ItemIndex() == TSetupFrm::rmDigital;
    if (!Settings.MPMode && !readerWasOn) {
        FillDriveList();
        PollReaderDrive();
    }
    UpdateModeLabels();
    // Block count, device type and copy mode matter only to digital reading. In the other modes
    // the values in the dialog are dropped and the earlier settings stay.
    if (Settings.CDDAMode) {
        Settings.BlockCount = form.BlockCount->value();
        Settings.DeviceType = form.comboDeviceType->currentIndex();
        const int copy = form.rgCopyMode->ItemIndex();
        Settings.CopyMode = copy == 0 ? SettingsCopyMode::cmNormal
                            : copy == 1 ? SettingsCopyMode::cmBurst
                                        : SettingsCopyMode::cmSync;
        ApplyReaderSettings();
    }
}

// Serves both radio buttons, and tells them apart by whether RBCustom is checked. Custom may show
// the tip first, then opens the edit field and focuses it. Default closes the field and fills it
// with the standard text.
void TPlatewiseFrm7::RBDefaultClick()
{
    if (RBCustom->isChecked() && Settings.ShowCoTip) {
        TCoTipFrm tip(this);
        tip.Label1->setText(QStringLiteral("Please enter the copyright information to be embedded in")
                            + QStringLiteral(" the RealAudio") + RegMark
                            + QStringLiteral(" stream files you are creating.\r\n\r\n"
                                             "The default copyright information is the CD title followed by the disc ID."));
        CenterForm(&tip);
        tip.exec();
        // The box in the tip is a request not to see it again, so a checked box turns the setting
        // off.
        Settings.ShowCoTip = !tip.CB1->isChecked();
    }
    CopyrightInfo->setEnabled(RBCustom->isChecked());
    if (!CopyrightInfo->isEnabled()) {
        // Stays false when there is no usable reader or when the query throws, so
        // SetDefaultCopyright is told that no disc is ready instead of the click failing.
        bool ready = false;
        if (CD1 && !CD1->Unavailable())
            vcl::silently([&] { ready = CD1->GetDeviceReady(); });
        SetDefaultCopyright(ready);
    }
    if (CopyrightInfo->isEnabled())
        CopyrightInfo->setFocus();
}

// ---- the page while a run goes on -------------------------------------------

void TPlatewiseFrm7::SetStreamingUI(bool locked)
{
    // Set before the controls are updated, since UpdateStreamButton below reads it. It also gates
    // UpdateOverallProgress, which shows nothing once the run is over.
    m_streamRunning = locked;
    for (const char *name : {"CDLV", "DevCombo", "CDArtist", "CDTitle", "SetupBtn", "RBDefault", "RBCustom",
                             "sbtnCDDB", "CDPlayPause", "CDStop", "CDPrevious", "CDNext", "CDEject"}) {
        // These controls are looked up by object name, so renaming one elsewhere silently takes it
        // out of the lock. A name that is not found is skipped.
        if (auto *w = TabSheet1->findChild<QWidget *>(QString::fromLatin1(name)))
            w->setEnabled(!locked);
    }
    for (QWidget *w : {static_cast<QWidget *>(sbtnSetup), static_cast<QWidget *>(FlavorCombo)})
        if (w)
            w->setEnabled(!locked);
    // Not simply enabled with the others: after a run the button may still have to stay off, for
    // instance when no track is selected.
    UpdateStreamButton();
    for (QWidget *page : {TabSheet2, TabSheet3, tsWav})
        if (page)
            EP1->setTabEnabled(EP1->indexOf(page), !locked);
    if (sbtnAbort)
        sbtnAbort->setEnabled(locked);
    if (CopyrightInfo)
        CopyrightInfo->setEnabled(!locked && RBCustom && RBCustom->isChecked());
    EP1->update();
}

// The one place where the conditions for starting come together: no run in progress, an encoder
// available, a disc with tracks, and at least one track selected. Call it after any of these
// changes.
void TPlatewiseFrm7::UpdateStreamButton()
{
    if (DoCopyBtn)
        DoCopyBtn->setEnabled(!m_streamRunning && !EncoderUnavailable && Disc.TrackCount() > 0
                              && !SelectedTracks.isEmpty());
}

// ---- start of a run ---------------------------------------------------------

void TPlatewiseFrm7::DoCopyBtnClick()
{
    // Prepares a run in a fixed order: check folder and encoder, quiet everything that uses the
    // drive, lock the page, make the reader ready in digital mode, reset the counters, then start
    // the first track. The two checks come first so that a refusal leaves the page as it was.
    PostTrace("DoCopyBtnClick");
    if (!StreamFolderWritable())
        return;
    // A copy without an encoder to take it would be made for nothing.
    if (!EncoderReady())
        return;
    PostTrace(DigitalMode() ? "Digital Audio Extraction"
              : (CDDeviceFound && !Settings.MPMode) ? "Playback mode"
                                                    : "Default mode");
    WavStreaming = false;
    ShowStatusText(QStringLiteral("Please wait . . ."));
    if (DoCopyBtn)
        DoCopyBtn->setEnabled(false);
    // Stopped for the length of the run. Each way out turns it on again: the failed start below,
    // EndStreamRun and sbtnAbortClick.
    Timer1.setEnabled(false);
    vcl::silently([this] { CDStopClick(); });
    SetStreamingUI(true);
    vcl::setScreenCursor(Qt::WaitCursor);
    vcl::silently([this] { StopRAPlay(); });
    PostTrace("RAPlay stopped");
    // Playback is stopped on whichever device the mode uses. Each stop is allowed to fail, as a
    // drive that refuses it should not prevent the run.
    if (MCIMode()) {
        if (MediaPlayer1 && (CDPlaying || CDPaused || MediaPlayer1->Mode() == TMPModes::mpPlaying)
            && vcl::silently([this] { MediaPlayer1->Stop(); }))
            PostTrace("MP.Stop done");
    } else if (CD1 && !CD1->Unavailable()) {
        const audio::TMMDriveStatus status = CD1->GetDeviceStatus();
        if ((status == audio::dsPlaying || status == audio::dsPaused) && vcl::silently([this] { CD1->StopAudio(); }))
            PostTrace("CDDevice.StopAudio done");
    }
    PostTrace("CDPlay stopped");

    if (DigitalMode()) {
        std::string error;
        // The exception is only turned into text here. The message box and the unlocking of the
        // page follow after the handler, outside any exception in flight.
        try {
            UpdateCDButtons(false);
            StreamChain &chain = DigitalChain();
            // The chain may still be open from earlier work, and closing it can finish later than
            // the call. The wait comes before the reader is touched, so that it is not opened or
            // asked for its contents under a running copy.
            chain.Trigger.Stop();
            chain.Trigger.Close();
            waitUntil([&] { return !chain.Trigger.Opened() || UserAbort; }, Closing);
            // The page opens the drive when it polls; a run started before
            // that opens it here.
            audio::TMMCDReader &reader = *chain.CD1;
            if (!reader.DeviceOpen()) {
                // Index 0 and the combo's "no selection" index of -1 both end as device 0, as does
                // a missing combo.
                reader.SetDeviceID(DevCombo && DevCombo->currentIndex() > 0 ? DevCombo->currentIndex() : 0);
                reader.OpenDevice();
            }
            // SetRange and NTReset work from the reader's own track list, so it has to be filled
            // before the first track.
            if (reader.TrackList().TrackCount() == 0)
                reader.ReadTOC();
            PostTrace("StreamStart:  Trigger closed");
        } catch (...) {
            error = platform::exceptionText(std::current_exception());
        }
        if (!error.empty()) {
            vcl::setScreenCursor(Qt::ArrowCursor);
            QApplication::beep();
            ShowMsg(QStringLiteral("Copy start error:\\n\\n") + qs(error), vcl::MsgDlgType::Error,
                    vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 13);
            SetStreamingUI(false);
            Timer1.setEnabled(true);
            PostTrace("Presumed failure in StreamStart");
            return;
        }
    }

    UpdateTrackSelection();
    // Disabled again after the selection was refreshed, so the button stays off whatever that
    // refresh did to it.
    if (DoCopyBtn)
        DoCopyBtn->setEnabled(false);
    // One before the first entry: NextSelectedRow increments before it reads, so the first track
    // taken is entry 0.
    SelectionPos = -1;
    TracksAttempted = TracksFiled = 0;
    AbortAsked = false;
    CopyStartTime = TrackStartTime = timeGetTime();
    OverallPercentShown = 0;
    // The identity of the disc the run belongs to. DiscChanged compares later readings with it,
    // and 0, meaning unknown, switches that comparison off for the whole run.
    RunDiscId = DriveDiscId();
    PostTrace("About to enter CopyNextTrack");
    CopyNextTrack();
}

// When the environment gives temporary roots, they replace the program and home folders entirely.
// Otherwise the program's folder comes first and the home folder is added if there is one.
std::vector<std::string> TPlatewiseFrm7::TempRootCandidates()
{
    if (std::optional<std::vector<std::string>> chosen = platform::env::tempRoots())
        return *chosen;
    std::vector<std::string> roots{ExeDir};
    if (std::optional<std::string> home = platform::env::homeFolder())
        roots.push_back(*home);
    return roots;
}

// Pairs each candidate with the free space of its volume, lets PickTempRoot choose, and takes a
// private folder inside the winner. A negative index means no candidate was suitable.
std::string TPlatewiseFrm7::TempWavFolder()
{
    std::vector<TempRootCandidate> candidates;
    for (const std::string &root : TempRootCandidates())
        candidates.push_back({root, VolumeFreeBytes(root)});
    std::string folder;
    const int best = PickTempRoot(candidates);
    if (best >= 0)
        folder = EnsurePrivateTempFolder(candidates[size_t(best)].folder);
    // No private folder: the program's own folder, which its user owns.
    return folder.empty() ? ExeDir : folder;
}

// All candidates are cleaned, not just the one TempWavFolder would pick now: the choice depends on
// free space, so an earlier run may have left its files under another root.
void TPlatewiseFrm7::RemoveLeftoverWorkFiles()
{
    // Another Tunemill (another desktop, another machine over a shared
    // folder) may be in a run over the same folders: what it holds stays,
    // and so does anything a catalogue title names.
    for (const std::string &root : TempRootCandidates())
        RemoveTempWavs(root);
    RemoveUnfinishedTitles(RAFilesDir, [this](const std::string &path) { return CatalogueNamesFile(path); });
}

// Size of what comes after the current track, which is itself left out. With four tracks selected
// and SelectionPos at 1, entries 2 and 3 are counted. On the last track the list of rows is empty.
int32_t TPlatewiseFrm7::RemainingSelectionMB()
{
    std::vector<int> rows;
    for (int i = SelectionPos + 1; i < SelectedTracks.size(); ++i)
        rows.push_back(SelectedTracks[i].toInt());
    return Disc.SelectionMB(rows);
}

// Makes a tiny copy from the start of the disc's last track into a scratch file and throws it
// away, before the real copy begins. It runs only with IsNT set and for rows 0 and 1 of the disc,
// as CurTrack counts from 0. Any failure is swallowed, and the track is then tried without it.
void TPlatewiseFrm7::NTReset()
{
    if (!IsNT || CurTrack > 1)
        return;
    StreamChain &chain = DigitalChain();
    const audio::TMMCDTrackList &toc = chain.CD1->TrackList();
    if (toc.TrackCount() == 0)
        return;
    // A CD has 75 frames a second, so 25 frames are a third of a second. This overwrites the
    // reader's range, which is why SetTrackLengths, setting the real one, must run after this
    // method.
    chain.CD1->SetRange(toc.Track(toc.TrackCount() - 1).Start, cdda::FramesToMSF(25));
    // A working file of its own: never a file of the user's called "X.wav",
    // nor the scratch copy of another Tunemill over the same folder.
    HeldWorkFile scratch = HeldWorkFile::create(ExeDir, "X", ".wav");
    if (!scratch.held())
        return;
    auto removeScratch = [&] {
        // The file is the chain's while it is open (only at a close of the program).
        if (!chain.Opened())
            vcl::silently([&] { chain.WaveFile.Wave().CloseFile(); });
        scratch.remove();
    };
    if (!vcl::silently([&] {
            chain.WaveFile.Wave().SetFileMustExist(false);
            chain.WaveFile.Wave().SetWriteInPlace(true);
            chain.WaveFile.Wave().SetFileName(scratch.path());
        })) {
        scratch.remove();
        return;
    }
    // Set before the start, because the chain's stop event can arrive at any time after it.
    // TriggerStop then just closes the chain; without the flag it would treat the scratch copy as
    // a finished track and send it to the encoder.
    NTResetRunning = true;
    try {
        chain.Trigger.Start();
    } catch (...) {
        vcl::silently([&] { chain.Trigger.Close(); });
        removeScratch();
        NTResetRunning = false;
        return;
    }
    waitUntil([&] { return !chain.Trigger.Opened() || UserAbort; }, Closing);
    // An abort leaves the scratch copy running: it ends before the file goes.
    chain.Trigger.Close();
    // Unlike the first wait this one does not end on an abort, since the file can only be removed
    // once the chain has let go of it.
    waitUntil([&] { return !chain.Trigger.Opened(); }, Closing);
    removeScratch();
    NTResetRunning = false;
}

// ---- one track --------------------------------------------------------------

void TPlatewiseFrm7::CopyNextTrack()
{
    // Takes one track from selection to a running capture and then returns; the copy goes on
    // through timers and chain events, and a later timer calls this again for the next track.
    // Steps that return early have either ended the run already or moved on to another track.
    PostTrace("CNT start");
    RAFileName.clear();
    // Cleared for each track, so the checks further down see only an abort made since this point.
    UserAbort = false;
    if (!NextSelectedRow()) {
        EndStreamRun();
        return;
    }
    TrackStartTime = timeGetTime();
    // Asked before each track, because the lengths and titles on the page belong to the disc the
    // run began with. On true the run has been aborted already, and nothing more may be started.
    if (EndRunIfDiscLeft())
        return;
    ResetDriveBeforeTrack();
    // NTReset handles events while it waits, so an abort may have run to its end inside it. Going
    // on would start a capture on an unlocked page.
    if (UserAbort)
        return;
    ShowTrackProgress();
    // The call to itself cannot go on without end: each call advances SelectionPos, and the run
    // ends after the last entry. With only data tracks selected it reaches EndStreamRun with
    // nothing filed.
    if (!SetTrackLengths()) {
        // Nothing to copy here: on to the next selected track.
        CopyNextTrack();
        return;
    }
    CopyTrackDetails();
    // On failure the method has shown the error and aborted the run itself.
    if (!PrepareTempWavFile())
        return;
    // The gauge moves on with each track, before its first progress tick.
    UpdateOverallProgress(CaptureRemainingMs(0, 0), -1);
    StartTrackCapture();
    vcl::setScreenCursor(Qt::ArrowCursor);
    PostTrace("CNT: done!");
}

// Moves to the next entry and makes its row the current track, or returns false at the end. With
// three entries, positions -1, 0 and 1 advance, and 2 does not. With none, -1 is already the end.
bool TPlatewiseFrm7::NextSelectedRow()
{
    if (SelectionPos >= SelectedTracks.size() - 1)
        return false;
    ++SelectionPos;
    CurTrack = SelectedTracks[SelectionPos].toInt();
    PostTrace("CNT: CurTrack is " + std::to_string(CurTrack));
    return true;
}

void TPlatewiseFrm7::ResetDriveBeforeTrack()
{
    if (DigitalMode()) {
        NTReset();
        PostTrace("CNT: NTReset done");
    } else {
        PostTrace("CNT: No NTReset needed");
    }
}

void TPlatewiseFrm7::ShowTrackProgress()
{
    if (QLabel *progress = CurrentProgress)
        progress->setText(QStringLiteral(" Processing track %1 of %2 selected ")
                              .arg(SelectionPos + 1)
                              .arg(SelectedTracks.size()));
    // CurTrack counts rows from 0 while people count tracks from 1. If row 4 is the first one
    // selected, the page says track 1 of the selection here above and track 5 here.
    ShowStatusText(QStringLiteral("Getting track %1 details...").arg(CurTrack + 1));
}

// Sets the range to capture on the device in use, and the size figures the gauges and estimates
// need. False means the row cannot be copied and is skipped, which is no error.
bool TPlatewiseFrm7::SetTrackLengths()
{
    const int n = CurTrack + 1;
    const CDDiscTrack *track = Disc.Track(CurTrack);
    if (MCIMode()) {
        PostTrace("CNT: MP params about to be set");
        if (!track) {
            PostTrace("CNT: Data track ---> CNT again");
            return false;
        }
        // Positions and lengths are read as milliseconds from here on, so the format comes before
        // them. The player numbers tracks from 1, hence n and not CurTrack.
        MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
        MediaPlayer1->StartPos = MediaPlayer1->TrackPosition(n);
        MediaPlayer1->EndPos = MediaPlayer1->StartPos + MediaPlayer1->TrackLength(n);
        PostTrace("CNT: MP params set");
    } else {
        PostTrace("CNT: CDDeviceFound and (not MPMode)");
        if (!track || !track->Audio) {
            PostTrace("CNT: Data track ---> CNT again");
            return false;
        }
        // Only digital extraction reads a range of frames. Creating the chain is avoided in
        // playback mode.
        if (DigitalMode())
            DigitalChain().CD1->SetRange(track->Start, track->Length);
        PostTrace("CNT: CDDevice params set");
    }
    TrackSeconds = track->Seconds();
    TrackKB = track->SizeKB();
    if (Meter1) {
        // One step of the gauge is one frame, which lets UpdateTimerTimer set it from the reader's
        // position and TriggerStop judge from it how much was read.
        Meter1->setRange(0, int(track->Frames()));
        Meter1->setValue(0);
    }
    return true;
}

// Takes copies of what describes the track at the moment its capture starts, so the later steps
// have one fixed set of values instead of rereading the page. Missing controls or tracks give
// empty texts.
void TPlatewiseFrm7::CopyTrackDetails()
{
    const CDDiscTrack *track = Disc.Track(CurTrack);
    TrackArtist = Disc.Artist;
    TrackTitle = track ? track->Title : std::string();
    TrackLengthText = track ? track->LengthText : std::string();
    TrackFlavor = FlavorCombo ? FlavorCombo->currentText().toStdString() : std::string();
    TrackCopyright = CopyrightInfo ? CopyrightInfo->text().toStdString() : std::string();
    ++TracksAttempted;
}

bool TPlatewiseFrm7::PrepareTempWavFile()
{
    ShowStatusText(QStringLiteral("Initializing temporary wav file..."));
    // Made new under a name of the program's own and held until the run
    // deletes it: never a file of the user's, and never one another
    // Tunemill's start clean-up takes.
    const std::string folder = TempWavFolder();
    // Drops the previous track's work file before the new one is created.
    WaveWork.remove();
    WaveWork = HeldWorkFile::create(folder, TempWavBaseName(TrackTitle), ".wav");
    // Read straight after the attempt, before another library call can overwrite it. It is used
    // only when no file is held.
    const int made = errno;
    // When creation failed, the name put together here serves the trace and the error message; no
    // file of that name was made.
    WaveFileName = WaveWork.held() ? WaveWork.path() : folder + TempWavBaseName(TrackTitle) + ".wav";
    PostTrace("CNT:  WaveFileName set to " + WaveFileName);
    RemainingMB = RemainingSelectionMB();

    std::string failure;
    if (!WaveWork.held())
        failure = std::string("The file cannot be created: ") + std::strerror(made);
    else if (DigitalMode()) {
        try {
            // Only the digital chain is given the file name here. In the playback modes the chain
            // stays out of it.
            DigitalChain().WaveFile.Wave().SetFileMustExist(false);
            DigitalChain().WaveFile.Wave().SetWriteInPlace(true);
            DigitalChain().WaveFile.Wave().SetFileName(WaveFileName);
        } catch (...) {
            failure = platform::exceptionText(std::current_exception());
        }
    }
    if (!failure.empty()) {
        ShowMsg(QStringLiteral("Error initializing ") + qs(WaveFileName) + QStringLiteral(" : \\n\\n")
                    + qs(failure) + QStringLiteral("\\n\\n") + kSupportSentence,
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        // Makes sbtnAbortClick skip its question, since the run cannot go on whatever the user
        // would answer.
        DirectAbort = true;
        sbtnAbortClick();
        return false;
    }
    PostTrace("CNT: WaveFile.Wave.Name set");
    return true;
}

// Starts the capture in the way the mode asks for. In digital mode an empty text from
// StartDigitalCopy means the copy is running, and the timer that follows its progress is turned on
// only then.
void TPlatewiseFrm7::StartTrackCapture()
{
    ShowStatusText(QStringLiteral("Copying track %1...").arg(CurTrack + 1));
    vcl::setScreenCursor(Qt::WaitCursor);
    NTResetRunning = false;
    // While this is set, a stop of the chain belongs to a start attempt: TriggerStop then neither
    // encodes nor reports a write error. In digital mode it is cleared only once the start has
    // succeeded.
    CopyStarting = true;
    ShortRead = false;
    CopyError = false;

    if (MCIMode()) {
        PostTrace("CNT: using MP");
        StartMCIPlaybackCapture();
    } else if (!Settings.CDDAMode) {
        PostTrace("CNT: using CDDevice");
        PostTrace("CNT: Playback mode about to start");
        StartReaderPlaybackCapture();
    } else {
        PostTrace("CNT: using CDDevice");
        PostTrace("CNT: Digital Audio extraction");
        ShortRead = false;
        const std::string error = StartDigitalCopy();
        if (error.empty()) {
            CopyStarting = false;
            UpdateTimer.setEnabled(true);
            NTEjectReady = true;
            ShowStatusText(QStringLiteral("Copying tracks(s)..."));
        } else {
            CopyStartFailed(error);
        }
    }
}

// Tries to start the copy, and on failure closes and reopens the drive and tries once more.
// Returns an empty text on success and a non-empty error when both attempts failed.
std::string TPlatewiseFrm7::StartDigitalCopy()
{
    StreamChain &chain = DigitalChain();
    try {
        chain.Trigger.Start();
        return {};
    } catch (...) {
        const std::string first = platform::exceptionText(std::current_exception());
        ShowStatusText(QStringLiteral("Please wait..."));
        try {
            chain.CD1->CloseDevice();
            chain.CD1->OpenDevice();
            chain.Trigger.Stop();
            ShortRead = false;
            chain.Trigger.Start();
            return {};
        } catch (...) {
            std::string error = platform::exceptionText(std::current_exception());
            // An empty result would be taken for success, so an exception without text falls back
            // to the first error, and then to a fixed sentence.
            if (error.empty())
                error = first.empty() ? std::string("Unable to start the copy") : first;
            return error;
        }
    }
}

void TPlatewiseFrm7::CopyStartFailed(const std::string &error)
{
    vcl::setScreenCursor(Qt::ArrowCursor);
    CopyError = true;
    UpdateTimer.setEnabled(false);
    // CopyStarting is still set here, so a stop event caused by this call does not send the
    // unfinished file to the encoder.
    vcl::silently([this] { DigitalChain().Trigger.Stop(); });
    // No drive advice: the drive is fine, the disc is gone or another one.
    if (EndRunIfDiscLeft())
        return;
    TCDDAErrFrm form(this);
    form.ErrorText = qs(error);
    CenterForm(&form);
    QApplication::beep();
    form.exec();
    DirectAbort = true;
    sbtnAbortClick();
}

// Returns false only on a definite answer. A closed player, an unavailable reader or a query that
// throws leaves the result at true, so a run is not ended just because the drive could not be
// asked.
bool TPlatewiseFrm7::DiscInDrive()
{
    bool present = true;
    vcl::silently([&] {
        if (MCIMode()) {
            if (MediaPlayer1 && MediaPlayer1->IsOpen()) {
                const TMPModes mode = MediaPlayer1->Mode();
                present = mode != TMPModes::mpNotReady && mode != TMPModes::mpOpen;
            }
        } else if (CD1 && !CD1->Unavailable()) {
            present = CD1->GetDeviceReady();
        }
    });
    return present;
}

// Reads the identity of the disc now in the drive. 0 stands for unknown: no open device, an
// unreadable table of contents, an exception, or a negative value from the device.
int TPlatewiseFrm7::DriveDiscId()
{
    int id = 0;
    vcl::silently([&] {
        if (MCIMode()) {
            if (MediaPlayer1 && MediaPlayer1->IsOpen())
                id = GetMCIDiscId();
        } else if (CD1 && !CD1->Unavailable() && CD1->ReadTOC()) {
            id = int(CD1->GetDiscID());
        }
    });
    return std::max(id, 0);
}

// Needs two known identities that differ. If the run began with 5000 and the drive now gives 0,
// that is no answer and counts as unchanged; 6000 counts as another disc.
bool TPlatewiseFrm7::DiscChanged()
{
    if (RunDiscId == 0)
        return false;
    const int now = DriveDiscId();
    return now != 0 && now != RunDiscId;
}

// True means the user was told and the run was aborted, so the caller must return at once.
// Presence is checked first, because a missing disc has no identity to compare.
bool TPlatewiseFrm7::EndRunIfDiscLeft()
{
    if (!DiscInDrive())
        DiscLeftDuringRun(false);
    else if (DiscChanged())
        DiscLeftDuringRun(true);
    else
        return false;
    return true;
}

// Both cases end the run without asking. Files of earlier tracks are left alone here, as the
// message promises.
void TPlatewiseFrm7::DiscLeftDuringRun(bool changed)
{
    PostTrace(changed ? "Another disc went into the drive during the run" : "The disc left the drive during the run");
    vcl::setScreenCursor(Qt::ArrowCursor);
    ShowMsg(changed ? QStringLiteral("The CD in the drive has been changed!\\n\\n"
                                     "Streaming has stopped. The titles streamed before the CD was changed are kept.")
                    : QStringLiteral("The CD has been removed from the drive!\\n\\n"
                                     "Streaming has stopped. The titles streamed before the CD was removed are kept."),
            vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    DirectAbort = true;
    sbtnAbortClick();
}

// Reached from CopyNextTrack when the selection is used up. It reports the result, unlocks the
// page, puts the device back in order and restarts the page's timer. An aborted run is wound up by
// sbtnAbortClick instead.
void TPlatewiseFrm7::EndStreamRun()
{
    vcl::setScreenCursor(Qt::ArrowCursor);
    if (!UserAbort) {
        // A run that filed nothing is no success, whatever it was given.
        if (TracksFiled == 0)
            ShowMsg(QStringLiteral("None of the selected CD tracks could be streamed."), vcl::MsgDlgType::Error,
                    vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        else
            ShowMsg(QStringLiteral("Streaming of selected CD track(s) is complete!\\n\\n"
                                   "Click on the 'Jukecrate' tab to view and play these titles."),
                    vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
    SetStreamingUI(false);
    if (MCIMode()) {
        vcl::silently([this] {
            MediaPlayer1->Wait = true;
            MediaPlayer1->Stop();
        });
        vcl::silently([this] { DoShortPlay(); });
        PostTrace("CNT: DoShortPlay complete");
    } else if (CD1) {
        // The drive is opened afresh for the page and the next run.
        vcl::silently([this] { CD1->CloseDevice(); });
        vcl::silently([this] { CD1->OpenDevice(); });
        if (m_chain)
            vcl::silently([this] { m_chain->Trigger.Stop(); });
    }
    UpdateTimer.setEnabled(false);
    vcl::silently([this] { UpdateCDButtons(Disc.TrackCount() == 0); });
    ShowIdleStreamFigures();
    Timer1.setEnabled(true);
    PostTrace("CNT COMPLETE!");
}

// Plays the first ten milliseconds of track 1 on the MCI device.
void TPlatewiseFrm7::DoShortPlay()
{
    const TMPTimeFormats saved = MediaPlayer1->TimeFormat();
    // Puts the player's time format back on each way out, including an exception from the calls
    // below. The destructor swallows its own errors, as throwing while another exception unwinds
    // would end the program.
    struct Restore {
        TMediaPlayer *player;
        TMPTimeFormats format;
        ~Restore() { vcl::silently([this] { player->SetTimeFormat(format); }); }
    } restore{MediaPlayer1, saved};
    MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    MediaPlayer1->StartPos = MediaPlayer1->TrackPosition(1);
    // Ten units are ten milliseconds only because the format was set just before.
    MediaPlayer1->EndPos = MediaPlayer1->StartPos + 10;
    MediaPlayer1->Wait = true;
    MediaPlayer1->Notify = false;
    MediaPlayer1->Play();
}

void TPlatewiseFrm7::Timer2Timer()
{
    // The timer repeats by nature, so it is turned off first and fires once for each time it is
    // armed.
    Timer2.setEnabled(false);
    if (HoldWhileAskingAbort([this] { Timer2Timer(); }))
        return;
    CopyNextTrack();
}

void TPlatewiseFrm7::tmrDoNextTrackTimer()
{
    tmrDoNextTrack.setEnabled(false);
    // If the abort question is open, the step is kept and this returns without starting a track.
    // After a No the whole method runs again; turning the timer off a second time does no harm.
    if (HoldWhileAskingAbort([this] { tmrDoNextTrackTimer(); }))
        return;
    vcl::setScreenCursor(Qt::ArrowCursor);
    ShowStatusText(QStringLiteral("Processing next track . . ."));
    CopyNextTrack();
}

// ---- the digital copy -------------------------------------------------------

void TPlatewiseFrm7::TriggerStart()
{
    ShortRead = false;
    // Elapsed time for the speed figure counts from the actual start of the chain, so preparing
    // the track does not lower the measured rate.
    ClockStart = timeGetTime();
}

void TPlatewiseFrm7::UpdateTimerTimer()
{
    ClockElapsed = timeGetTime() - ClockStart;
    const int rows = Disc.TrackCount();
    StreamChain &chain = DigitalChain();
    const audio::TMMCDReader &reader = *chain.CD1;
    // The test is true only for the last row. On a disc of 12 tracks that is CurTrack 11, and with
    // an end frame of 300000 the copy is stopped once the reader reaches 299998.
    if (rows == CurTrack + 1 && reader.CurrentFrame() >= reader.EndFrame() - 2) {
        // The last track of a disc ends two frames early.
        chain.Trigger.Stop();
        return;
    }
    if (!Meter1)
        return;
    Meter1->setValue(reader.CurrentFrame() - reader.FirstFrame());
    const CopyFigures f = CopyProgressFigures(TrackKB, Meter1->value(), Meter1->maximum(), int32_t(ClockElapsed));
    // A rate of 0, as may come before anything is read, must not replace the last good one:
    // CaptureRemainingMs divides by it to estimate tracks that have not begun to move.
    if (f.kbps > 0)
        Settings.CDDAKBPS = f.kbps;
    Label7->setText(qs(f.speedText));
    Label9->setText(qs(MillisecondsText(f.remainingMs)));
    UpdateOverallProgress(CaptureRemainingMs(f.remainingMs, Meter1->value()), -1);
    setLabelColours({Label6, Label7, Label8, Label9}, Qt::darkGreen);
}

void TPlatewiseFrm7::TriggerStop()
{
    // Runs when the chain stops for whatever reason, and sorts out which: a scratch copy is just
    // closed, an abort removes the work file, a write error ends the run, and anything else goes
    // on to the encoder, with ShortRead telling whether the copy is incomplete.
    StreamChain &chain = DigitalChain();
    if (NTResetRunning) {
        chain.Trigger.Close();
        return;
    }
    UpdateTimer.setEnabled(false);
    // The progress of the last tick decides about a short copy, unless the
    // copy ran to its end between two ticks; a copy that a read error ended
    // is always short.
    const bool reachedEnd = chain.CD1->CurrentFrame() >= chain.CD1->EndFrame() - 2;
    chain.Trigger.Close();
    const std::string writeError = chain.WriteError();
    const bool readFailed = !chain.ReadError().empty();
    if (UserAbort) {
        // The wave file is closed before its work file is removed, as an open file cannot be
        // deleted on every platform.
        vcl::silently([&] {
            chain.WaveFile.Wave().CloseFile();
            WaveWork.remove();
        });
        QApplication::beep();
        vcl::setScreenCursor(Qt::ArrowCursor);
        ShowMsg(QStringLiteral("Copy stopped at your request!\\n\\nAll working files have been deleted."),
                vcl::MsgDlgType::Information, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        Timer1.setEnabled(true);
    }
    setLabelColours({Label6, Label7, Label8, Label9}, Qt::black);
    if (Label9)
        Label9->setText(QStringLiteral("0:00"));
    // A copy that did not reach its end is short below 92 percent of the track. With 20000 frames
    // the limit is 18400: 18399 is short, 18400 is not. The gauge holds the count, so this has to
    // come before it is set back to 0.
    if (Meter1 && !UserAbort
        && (readFailed || (!reachedEnd && int64_t(Meter1->value()) * 100 < int64_t(Meter1->maximum()) * 92)))
        ShortRead = true;
    if (Meter1)
        Meter1->setValue(0);
    if (!writeError.empty() && !UserAbort && !CopyStarting) {
        CopyWriteFailed(writeError);
        return;
    }
    // The encoder gets only a real, finished capture. After an abort the file is gone, and during
    // a start StartDigitalCopy may still try again.
    if (!UserAbort && !CopyStarting)
        DoEncoding();
}

void TPlatewiseFrm7::CopyWriteFailed(const std::string &error)
{
    // The error text is captured by value, because the step may run long after this call has
    // returned.
    if (HoldWhileAskingAbort([this, error] { CopyWriteFailed(error); }))
        return;
    // A full disk: the copy is incomplete, nothing of it is kept, and the
    // run ends as aborted by the error.
    WaveWork.remove();
    // WaveFileName is a separate copy of the path, so the message can still name the file after it
    // was removed.
    AbortForFullDisk(WaveFileName, error);
}

void TPlatewiseFrm7::AbortForFullDisk(const std::string &fileName, const std::string &reason)
{
    ShowMsg(QStringLiteral("Unable to write ") + qs(fileName) + QStringLiteral(" :\\n\\n") + qs(reason)
                + QStringLiteral("\\n\\nPlease free some disk space and try again."),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    DirectAbort = true;
    sbtnAbortClick();
}

// ---- estimates --------------------------------------------------------------

int32_t TPlatewiseFrm7::CaptureRemainingMs(int32_t measuredMs, int progress) const
{
    // Before the copy has moved nothing is measured: a remaining time of 0
    // would count the track's capture as done.
    if (progress > 0)
        return measuredMs;
    // Estimates from the track's size and the last measured rate: 30000 KB at 1500 KB/s give 20000
    // ms. The product is formed in 64 bits because it passes the 32-bit limit above about 2.1
    // million KB. Without a known rate the result is 0.
    return Settings.CDDAKBPS > 0 ? int32_t(int64_t(TrackKB) * 1000 / Settings.CDDAKBPS) : 0;
}

void TPlatewiseFrm7::ShowIdleStreamFigures()
{
    for (QProgressBar *gauge : {Meter1, MMGauge2, gOverall})
        if (gauge)
            gauge->setValue(0);
    if (Label7)
        Label7->setText(QStringLiteral("0.0 X"));
    if (Label11)
        Label11->setText(QStringLiteral("0 KB/s"));
    for (QLabel *remaining : {Label9, Label13, Label18})
        if (remaining)
            remaining->setText(QStringLiteral("0:00"));
    // The highest percentage shown goes back with the gauge; otherwise the next run could not show
    // anything lower.
    OverallPercentShown = 0;
}

void TPlatewiseFrm7::UpdateOverallProgress(int32_t trackRemaining, int32_t encodeRemaining)
{
    // After the run (a late progress report) nothing is shown any more.
    if (UserAbort || !m_streamRunning)
        return;
    // Collects the run's figures for OverallProgress, which does the arithmetic. Callers on the
    // capture side pass -1 for the encoder's remaining time, as they have no measurement of it.
    OverallInput in;
    in.trackRemainingMs = trackRemaining;
    in.encodeRemainingMs = encodeRemaining;
    const int64_t now = timeGetTime();
    in.elapsedMs = now - CopyStartTime;
    in.trackElapsedMs = now - TrackStartTime;
    // Equals the number of selected tracks before the current one: at position 2, two are behind.
    // The position of -1 before the first track counts as 0.
    in.tracksDone = std::max(SelectionPos, 0);
    in.trackCount = int32_t(SelectedTracks.size());
    in.trackKB = TrackKB;
    in.remainingMB = RemainingMB;
    in.cddaKBPS = Settings.CDDAKBPS;
    in.raKBPS = Settings.RAKBPS;
    const OverallFigures f = OverallProgress(in);
    if (Label13)
        Label13->setText(qs(MillisecondsText(f.encodeRemainingMs)));
    if (Label11)
        Label11->setText(QString::number(Settings.RAKBPS) + QStringLiteral(" KB/s"));
    // Estimates vary, but the bar never moves back within a run: after 40 percent, a new figure of
    // 37 still shows 40.
    OverallPercentShown = std::max(OverallPercentShown, f.percent);
    if (gOverall)
        gOverall->setValue(OverallPercentShown);
    if (Label18)
        Label18->setText(qs(MillisecondsText(f.totalRemainingMs)));
}

// ---- abort ------------------------------------------------------------------

bool TPlatewiseFrm7::HoldWhileAskingAbort(std::function<void()> step)
{
    // For steps that would carry the run on. While the abort question is open the step is stored
    // and true tells the caller to return without acting. The answer decides whether it runs later
    // or is dropped.
    if (!AbortAsking)
        return false;
    HeldRunSteps.push_back(std::move(step));
    PostTrace("Step held while asking about the abort");
    return true;
}

// Ends a run at the user's request, after a question, or directly when DirectAbort was set by an
// error. The teardown is the same for both: flag the abort, stop timers and devices, cancel the
// encoder, wait for the chain to close, then unlock the page.
void TPlatewiseFrm7::sbtnAbortClick()
{
    if (DirectAbort) {
        PostTrace("DIRECT ABORT");
        // Tells an abort caused by an error from one the user asked for.
        AbortAsked = false;
    } else {
        // The question handles events, so the button can be clicked again while it is open. The
        // second click is ignored instead of asking twice.
        if (AbortAsking)
            return;
        // The question's own loop runs the run's timers and messages: what
        // comes due while it is open waits for the answer.
        struct Asking {
            TPlatewiseFrm7 *form;
            bool yes = false;
            ~Asking()
            {
                form->AbortAsking = false;
                // Swapped out first, so the list is empty for the next question whatever becomes
                // of these steps. After a Yes they are dropped, as each would carry on a run that
                // is ending.
                std::vector<std::function<void()>> held;
                held.swap(form->HeldRunSteps);
                if (yes)
                    return;
                // Posted to the event loop, so they run in their old order after this method has
                // returned and not inside the destructor. With the window as context, Qt drops
                // them if it is destroyed first.
                for (std::function<void()> &step : held)
                    QTimer::singleShot(0, form, [step = std::move(step)] { vcl::guard(step); });
            }
        } asking{this};
        AbortAsking = true;
        asking.yes = ShowMsg(QStringLiteral("Are you sure you want to abort?"), vcl::MsgDlgType::Confirmation,
                             vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0)
                     == 6;
        if (!asking.yes)
            return;
        AbortAsked = true;
        repaint();
        PostTrace("ABORT REQUESTED");
    }
    tmrCDR.setEnabled(false);
    // Set before anything is stopped, because stopping the chain leads to TriggerStop, which must
    // find the flag to delete the work file instead of encoding it.
    UserAbort = true;
    // A next track that was due would start the run again.
    Timer2.setEnabled(false);
    tmrDoNextTrack.setEnabled(false);
    if (MCIMode()) {
        vcl::silently([this] {
            MediaPlayer1->Notify = false;
            MediaPlayer1->Stop();
        });
        PostTrace("ABORT: MP stopped");
        vcl::silently([this] { StopCDRecorder(); });
        PostTrace("ABORT: CDR Stopped");
    } else if (!Settings.CDDAMode && CD1) {
        vcl::silently([this] { CD1->StopAudio(); });
        vcl::silently([this] { StopCDRecorder(); });
        vcl::silently([this] { CD1->LockMedia(false); });
    }
    // Used up by this abort. If it stayed set, the next click on the button would end a run
    // without asking.
    DirectAbort = false;
    if (sbtnAbort)
        sbtnAbort->setEnabled(false);
    ShowStatusText(QStringLiteral("Please wait . . ."));
    UpdateTimer.setEnabled(false);
    if (Meter1)
        Meter1->setValue(0);
    setLabelColours({Label6, Label7, Label8, Label9}, Qt::black);
    if (Label13)
        Label13->setText(QStringLiteral("0:00"));
    if (Label9)
        Label9->setText(QStringLiteral("0:00"));
    SendEncoderCancel();
    PostTrace("ABORT: RACancelMsg sent");
    // Tests m_chain itself, so an abort before any digital work does not create a chain merely to
    // stop it.
    const bool digital = DigitalMode() && m_chain;
    if (digital)
        m_chain->Trigger.Stop();
    DoPostEncoding();
    ShowIdleStreamFigures();
    vcl::setScreenCursor(Qt::WaitCursor);
    // The chain closes while events are handled. Only then may DevComboChange use the drive, and
    // only then is the page unlocked for a new run.
    if (digital)
        waitUntil([this] { return !m_chain->Opened(); }, Closing);
    // A failure here must not keep the page locked, so it is swallowed and the rest still runs.
    vcl::silently([this] { DevComboChange(); });
    SetStreamingUI(false);
    // The drive was just asked again: a disc that went shows as gone.
    vcl::silently([this] { UpdateCDButtons(Disc.TrackCount() == 0); });
    Timer1.setEnabled(true);
    vcl::setScreenCursor(Qt::ArrowCursor);
    PostTrace("ABORT COMPLETE");
}
