// Status-bar texts written on every mouse move over a few controls; the
// application's hint event writes the same line from the controls' hints.

#include "mainwindow/PWXMainCode.h"

#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/ExceptionGuard.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTreeWidget>

#include <functional>

// Writes status-bar texts as the mouse moves over the wired controls. WireMouseMoveTexts registers
// each control with one MouseMoveTexts object, together with a closure that calls the control's
// handler. The handlers pass ShowStatusText a fixed text or one picked from the form's state, such
// as playing or paused. The catalogue list's handler also puts the title under the mouse into the
// window caption.
void TPlatewiseFrm7::WireMouseMoveTexts()
{
    auto *texts = new vcl::MouseMoveTexts(this);
    // A disabled list lets the moves through to the picture behind it.
    if (RADBLV)
        texts->add(RADBLV->viewport(), [this](QPoint pos) {
            // Enabled state is asked at each move, not at wiring, because ShowDatabase switches
            // the list on and off.
            if (RADBLV->isEnabled())
                RADBLVMouseMove(pos);
            else
                Image1MouseMove();
        });
    if (TreeView2)
        texts->add(TreeView2->viewport(), [this](QPoint) { TreeView2MouseMove(); });
    texts->add(comboImage, [this](QPoint) { comboImageMouseMove(); });
    const std::pair<QWidget *, void (TPlatewiseFrm7::*)()> plain[] = {
        {sbtnPlayMany, &TPlatewiseFrm7::sbtnPlayManyMouseMove},
        {sbtnPlayRandom, &TPlatewiseFrm7::sbtnPlayRandomMouseMove},
        {sbtnOnePlay, &TPlatewiseFrm7::sbtnOnePlayMouseMove},
        {sbtnStop, &TPlatewiseFrm7::sbtnStopMouseMove},
        {sbtnPrevious, &TPlatewiseFrm7::sbtnPreviousMouseMove},
        {sbtnNext, &TPlatewiseFrm7::sbtnNextMouseMove},
        {ShrinkFrm, &TPlatewiseFrm7::ShrinkFrmMouseMove},
        {DoCopyBtn, &TPlatewiseFrm7::DoCopyBtnMouseMove},
    };
    // Control and handler are copied into the closure, since the array is gone once this method
    // returns while the closures live on.
    for (const auto &[control, handler] : plain)
        texts->add(control, [this, control = control, handler = handler](QPoint) {
            // A disabled control takes no mouse moves: its hint stands.
            if (control->isEnabled())
                (this->*handler)();
        });
}

void TPlatewiseFrm7::RADBLVMouseMove(QPoint pos)
{
    if (!RADBLV->isEnabled())
        return;
    ShowStatusText(QStringLiteral("Right-mouse click for pop-up menu options"));
    const QTreeWidgetItem *item = RADBLV->itemAt(pos);
    // Below the last row itemAt gives null and the index becomes -1; the cast is there because
    // indexOfTopLevelItem takes a non-const pointer.
    const int index = item ? RADBLV->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
    // List position and ShownRows position must agree: with 3 rows, index 2 passes and 3 would be
    // refused before At is reached.
    if (index < 0 || static_cast<size_t>(index) >= ShownRows.Count())
        return;
    ShowTitleCaption(ShownRows.At(static_cast<size_t>(index)));
}

void TPlatewiseFrm7::Image1MouseMove()
{
    // With an enabled list nothing is written, so the previous text stays.
    if (RADBLV && !RADBLV->isEnabled())
        ShowStatusText(QStringLiteral("Playlist is disabled while playing"));
}

void TPlatewiseFrm7::sbtnPlayManyMouseMove()
{
    ShowStatusText(QStringLiteral("Play selected playlist as ordered"));
}

void TPlatewiseFrm7::sbtnPlayRandomMouseMove()
{
    ShowStatusText(QStringLiteral("Play selected playlist in random order"));
}

void TPlatewiseFrm7::sbtnOnePlayMouseMove()
{
    // One button serves three states, and RAPaused counts only while RAPlaying is set.
    if (!RAPlaying)
        ShowStatusText(QStringLiteral("Play the title selected below"));
    else if (RAPaused)
        ShowStatusText(QStringLiteral("Resume play"));
    else
        ShowStatusText(QStringLiteral("Pause play"));
}

void TPlatewiseFrm7::sbtnStopMouseMove()
{
    ShowStatusText(QStringLiteral("Stop play"));
}

void TPlatewiseFrm7::sbtnPreviousMouseMove()
{
    ShowStatusText(QStringLiteral("Play the previous title in the playlist"));
}

void TPlatewiseFrm7::sbtnNextMouseMove()
{
    ShowStatusText(QStringLiteral("Play the next title in the playlist"));
}

void TPlatewiseFrm7::ShrinkFrmMouseMove()
{
    // A hidden status bar marks the shrunken window here.
    if (!StatusBar1->isHidden())
        ShowStatusText(QStringLiteral("Shrink window to size of Jukecrate controls"));
    else
        ShowStatusText(QStringLiteral("Expand window to full size"));
}

void TPlatewiseFrm7::DoCopyBtnMouseMove()
{
    ShowStatusText(QStringLiteral("Copy selected CD tracks.  This will take a few minutes."));
}

void TPlatewiseFrm7::TreeView2MouseMove()
{
    ShowStatusText(QStringLiteral("Right-mouse click for pop-up menu options"));
}

void TPlatewiseFrm7::comboImageMouseMove()
{
    // While the combo is missing or disabled the line keeps its text.
    if (FlavorCombo && FlavorCombo->isEnabled())
        ShowStatusText(QStringLiteral("Select Dual ISDN Stereo for highest fidelity recording"));
}
