// The CD page's player: play, pause, resume, previous, next and stop of the
// disc's tracks, through the CD reader or the MCI CD device.

#include "mainwindow/PWXMainCode.h"

#include "audio/MMCDRead.h"
#include "platform/cdrom/MediaPlayer.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/StyleIcons.h"

#include <QAbstractButton>
#include <QStyle>
#include <QTreeWidget>

// Runs CD playback from the page's buttons, with Settings.MPMode sending each action either to the
// media player or to the CD reader. CDPlayTrack is shared by play and step: between clicks it is a
// row index from 0 in reader mode, but a track number from 1 in MCI mode. CDPlaying and CDPaused
// record the state, and a paused disc has both set. The reader's poll relies on them: a stopped
// drive with CDPlaying set and CDPaused clear counts as the end of play.
void TPlatewiseFrm7::SetPlayPauseButton(bool pausePicture, const QString &hint)
{
    QAbstractButton *picture = pausePicture ? sbtnPause : sbtnPlay;
    // The picture is borrowed from the player panel's own button; a style icon stands in while
    // that button is null.
    CDPlayPause->setIcon(picture ? picture->icon()
                                 : vcl::styleIcon(this, pausePicture ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    vcl::setHint(CDPlayPause, hint);
}

void TPlatewiseFrm7::SelectPlayingRow(int row)
{
    if (row < 0 || row >= CDLV->topLevelItemCount())
        return;
    CDLV->clearSelection();
    QTreeWidgetItem *item = CDLV->topLevelItem(row);
    item->setSelected(true);
    // NoUpdate moves the current item without touching the selection, which was just reduced to
    // this row.
    CDLV->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    CDLV->scrollToItem(item);
    CDLV->setFocus();
}

void TPlatewiseFrm7::CDPlayPauseClick()
{
    int first = -1;
    // The topmost selected row wins; with no selection the click does nothing, not even stop the
    // title player.
    for (int i = 0; i < CDLV->topLevelItemCount() && first < 0; ++i)
        if (CDLV->topLevelItem(i)->isSelected())
            first = i;
    if (first < 0)
        return;
    vcl::silently([this] { StopRAPlay(); });
    CDPlayTrack = first;
    if (Settings.MPMode) {
        MCIPlayPause();
        // MCIPlayTrack adds 1 to the row itself, so the change to counting from 1 must come after
        // the call. Row 2 plays as track 3, and CDPlayTrack is then 3, as MCIStepTrack expects.
        CDPlayTrack = CDPlayTrack + 1;
        return;
    }
    const CDDiscTrack *track = Disc.Track(CDPlayTrack);
    if (!track)
        return;
    if (!track->Audio) {
        ShowMsg(QStringLiteral("Cannot play CD data as audio!"), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        return;
    }
    audio::TMMCDReader &reader = Reader();
    // The flags alone choose between resume, pause and a fresh start; the selected row's range is
    // used only for the last.
    if (CDPlaying && CDPaused) {
        reader.ResumeAudio();
        SetPlayPauseButton(true, QStringLiteral("Pause|Pause CD play"));
        CDPaused = false;
    } else if (CDPlaying) {
        reader.PauseAudio();
        SetPlayPauseButton(false, QStringLiteral("Resume|Resume CD play"));
        CDPaused = true;
    } else {
        vcl::ScreenCursorScope cursor(Qt::WaitCursor);
        reader.PlayAudio(track->Start, track->Length);
        NTEjectReady = true;
        SetPlayPauseButton(true, QStringLiteral("Pause|Pause CD play"));
        CDStop->setEnabled(true);
        CDPrevious->setEnabled(true);
        CDNext->setEnabled(true);
        CDPlaying = true;
        CDPaused = false;
        SelectPlayingRow(CDPlayTrack);
    }
}

void TPlatewiseFrm7::MCIPlayPause()
{
    // Asks the device for its mode instead of going by CDPlaying; modes other than these three are
    // ignored.
    switch (MediaPlayer1->Mode()) {
    case TMPModes::mpStopped: MCIPlayTrack(); break;
    case TMPModes::mpPlaying: MCIPause(); break;
    case TMPModes::mpPaused: MCIResume(); break;
    default: break;
    }
}

void TPlatewiseFrm7::MCIPlayTrack()
{
    // A device that reports stopped while CDPaused is set is resumed where it was, not started
    // from the track's beginning.
    if (CDPaused) {
        MediaPlayer1->Resume();
        CDPaused = false;
        SetPlayPauseButton(true, QStringLiteral("Pause|Pause play"));
        return;
    }
    struct Restore {
        TMediaPlayer *player;
        // Puts the time format back on every way out, including an exception from Play; silently
        // keeps an error from escaping the destructor.
        ~Restore() { vcl::silently([this] { player->SetTimeFormat(TMPTimeFormats::tfMSF); }); }
    } restore{MediaPlayer1};
    vcl::ScreenCursorScope cursor(Qt::WaitCursor);
    // Must precede the position calls, so that start and length are both plain milliseconds and
    // can be added: 2000 + 180000 ends at 182000.
    MediaPlayer1->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    MediaPlayer1->StartPos = MediaPlayer1->TrackPosition(CDPlayTrack + 1);
    MediaPlayer1->EndPos = MediaPlayer1->StartPos + MediaPlayer1->TrackLength(CDPlayTrack + 1);
    MediaPlayer1->Notify = true;
    MediaPlayer1->Play();
    CDPlaying = true;
    SetPlayPauseButton(true, QStringLiteral("Pause|Pause play"));
    CDStop->setEnabled(true);
    CDPrevious->setEnabled(true);
    CDNext->setEnabled(true);
}

void TPlatewiseFrm7::MCIPause()
{
    MediaPlayer1->Notify = true;
    MediaPlayer1->Pause();
    // CDPlaying stays set, so the pause is not taken for a stop.
    CDPaused = true;
    SetPlayPauseButton(false, QStringLiteral("Resume|Resume play"));
}

void TPlatewiseFrm7::MCIResume()
{
    MediaPlayer1->Notify = true;
    MediaPlayer1->Resume();
    CDPaused = false;
    SetPlayPauseButton(true, QStringLiteral("Pause|Pause play"));
}

namespace {

// Plays MCI track `track` (1-based) over its whole range.
void playMCITrack(TMediaPlayer *player, int track)
{
    struct Restore {
        TMediaPlayer *player;
        // Restores the format even when a call below throws.
        ~Restore() { vcl::silently([this] { player->SetTimeFormat(TMPTimeFormats::tfMSF); }); }
    } restore{player};
    vcl::ScreenCursorScope cursor(Qt::WaitCursor);
    player->SetTimeFormat(TMPTimeFormats::tfMilliseconds);
    player->StartPos = player->TrackPosition(track);
    player->EndPos = player->StartPos + player->TrackLength(track);
    player->Notify = true;
    player->Play();
}

} // namespace

void TPlatewiseFrm7::MCIStepTrack(int step)
{
    if (MediaPlayer1->Mode() == TMPModes::mpNotReady)
        return;
    // The player counts tracks from 1; past either end is the other end.
    const int tracks = MediaPlayer1->Tracks();
    CDPlayTrack += step;
    // Only the end being stepped towards is tested. With 12 tracks, 12 + 1 = 13 becomes 1, and 1 -
    // 1 = 0 becomes 12.
    if (step < 0 ? CDPlayTrack <= 0 : CDPlayTrack > tracks)
        CDPlayTrack = step < 0 ? tracks : 1;
    playMCITrack(MediaPlayer1, CDPlayTrack);
    SetPlayPauseButton(true, QStringLiteral("Pause|Pause CD play"));
    CDPaused = false;
    // Rows count from 0, so track 1 is row 0.
    SelectPlayingRow(CDPlayTrack - 1);
}

void TPlatewiseFrm7::StepCDTrack(int step)
{
    if (Settings.MPMode) {
        MCIStepTrack(step);
        return;
    }
    audio::TMMCDReader &reader = Reader();
    if (!reader.GetDeviceReady())
        return;
    const int last = Disc.TrackCount() - 1;
    CDPlayTrack += step;
    // The same wrap counted from 0: with 12 tracks last is 11, so 12 becomes 0 and -1 becomes 11.
    if (step < 0 ? CDPlayTrack < 0 : CDPlayTrack > last)
        CDPlayTrack = step < 0 ? last : 0;
    const CDDiscTrack *track = Disc.Track(CDPlayTrack);
    if (!track)
        return;
    vcl::ScreenCursorScope cursor(Qt::WaitCursor);
    reader.PlayAudio(track->Start, track->Length);
    SetPlayPauseButton(true, QStringLiteral("Pause|Pause CD play"));
    // Stepping from a paused track starts the new one playing, so the pause ends here.
    CDPaused = false;
    SelectPlayingRow(CDPlayTrack);
}

void TPlatewiseFrm7::CDPreviousClick()
{
    StepCDTrack(-1);
}

void TPlatewiseFrm7::CDNextClick()
{
    StepCDTrack(1);
}
