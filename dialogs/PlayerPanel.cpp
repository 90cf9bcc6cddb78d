/*
 * Sets the texts, hints, icons and enabled states of a player panel's widgets for each stage of
 * playback. The stage itself is not held here: the caller picks the show method, and tells
 * showPosition on each call whether play is paused, idle or dragged. showStarted leaves the status
 * at Buffering until showPosition gets a position above zero. The widget pointers and regMark have
 * to be set before the show methods run.
 */
#include "dialogs/PlayerPanel.h"

#include "dialogs/TimeTexts.h"
#include "library/LabelText.h"
#include "platform/vcl/Hints.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QSlider>

namespace {

// Cuts the text by the label's font and width at this moment; a label resized later is not fitted
// again.
void fitLabelText(QLabel *label, const QString &text)
{
    const QFontMetrics metrics(label->font());
    label->setText(library::FitLabelText(text, label->width(),
                                         [&metrics](const QString &t) { return metrics.horizontalAdvance(t); }));
}

} // namespace

// For "Pause|Pause play" the name becomes "Pause". An earlier name is replaced, unlike in
// nameControls, as the play button changes its meaning.
void SetPlayerHint(QWidget *control, const QString &hint)
{
    vcl::setHint(control, hint);
    control->setAccessibleName(vcl::shortHint(hint));
}

int ShrunkClientHeight(QWidget *window, QWidget *pageControl, QWidget *page, QWidget *panel, int panelHeight)
{
    // Pending layout changes are applied first, the window's before the page's, because the
    // coordinates below are read from the widgets' current geometry.
    if (QLayout *layout = window->layout())
        layout->activate();
    if (QLayout *layout = page->layout())
        layout->activate();
    const int panelTop = panel->mapTo(window, QPoint(0, 0)).y();
    const int pageBottom = page->mapTo(window, QPoint(0, page->height())).y();
    const int controlBottom = pageControl->mapTo(window, QPoint(0, pageControl->height())).y();
    const int margin = page->layout() ? page->layout()->contentsMargins().bottom() : 0;
    // A panel top of 40, a height of 200, a margin of 9 and 4 pixels of frame give 253.
    return panelTop + panelHeight + margin + (controlBottom - pageBottom);
}

void PlayerPanel::nameControls(std::initializer_list<QWidget *> others) const
{
    auto name = [](QWidget *control) {
        // The hints have to be set already, as the name is read from the hint just once, at this
        // call.
        if (control && control->accessibleName().isEmpty())
            control->setAccessibleName(vcl::shortHint(vcl::hintOf(control)));
    };
    for (QWidget *control : std::initializer_list<QWidget *>{playButton, stopButton, playManyButton, playRandomButton,
                                                              previousButton, nextButton, position})
        name(control);
    for (QWidget *control : others)
        name(control);
}

void PlayerPanel::showPauseButton() const
{
    playButton->setIcon(pausePicture->icon());
    SetPlayerHint(playButton, QStringLiteral("Pause|Pause play"));
}

void PlayerPanel::showResumeButton() const
{
    playButton->setIcon(playPicture->icon());
    SetPlayerHint(playButton, QStringLiteral("Resume|Resume play"));
}

void PlayerPanel::showPlaySingleButton() const
{
    playButton->setIcon(playPicture->icon());
    SetPlayerHint(playButton, QStringLiteral("Play single|Play single title"));
}

void PlayerPanel::showTitle(const QString &authorText, const QString &titleText) const
{
    fitLabelText(author, authorText);
    vcl::setHint(author, QStringLiteral("Author = '") + authorText + QStringLiteral("'"));
    fitLabelText(title, titleText);
    vcl::setHint(title, QStringLiteral("Title = '") + titleText + QStringLiteral("'"));
}

void PlayerPanel::showStreamMode(const QString &text) const
{
    streamMode->setText(QStringLiteral("RealAudio") + *regMark + QStringLiteral(" ") + text);
    if (streamModeHint)
        vcl::setHint(streamMode, text);
    // The label must take its new size before the box is measured from it.
    streamMode->adjustSize();
    // The label's gap to the box's left edge is repeated on the right: a box at 10 and a label at
    // 14, 100 wide, give 4 * 2 + 100 - 1 = 107. Both x values have to count from the same parent.
    streamModeBox->resize((streamMode->x() - streamModeBox->x()) * 2 + streamMode->width() - 1,
                          streamModeBox->height());
}

void PlayerPanel::showStarted(const QString &authorText, const QString &titleText,
                              const QString &streamModeText) const
{
    position->setEnabled(true);
    status->setText(QStringLiteral("Buffering"));
    showTitle(authorText, titleText);
    showStreamMode(streamModeText);
    showPauseButton();
    stopButton->setEnabled(true);
}

void PlayerPanel::showResumed() const
{
    status->setText(QStringLiteral("Playing"));
    showPauseButton();
}

void PlayerPanel::showPaused() const
{
    status->setText(QStringLiteral("Paused"));
    showResumeButton();
}

void PlayerPanel::showListStarting() const
{
    playManyButton->setEnabled(false);
    playRandomButton->setEnabled(false);
    previousButton->setEnabled(true);
    nextButton->setEnabled(true);
    stopButton->setEnabled(true);
    showPauseButton();
}

// Unlike showStopped, this leaves previous, next and the slider's value as they are.
void PlayerPanel::showEnded() const
{
    playManyButton->setEnabled(true);
    playRandomButton->setEnabled(true);
    showPlaySingleButton();
    stopButton->setEnabled(false);
    position->setEnabled(false);
}

void PlayerPanel::showStopped() const
{
    stopButton->setEnabled(false);
    showPlaySingleButton();
    playManyButton->setEnabled(true);
    playRandomButton->setEnabled(true);
    previousButton->setEnabled(false);
    nextButton->setEnabled(false);
    position->setValue(0);
    position->setEnabled(false);
}

void PlayerPanel::showListPlace(const QString &caption, const QString &hint) const
{
    playList->setText(caption);
    vcl::setHint(playList, hint);
}

void PlayerPanel::resetLabels() const
{
    author->setText(QStringLiteral("Author"));
    vcl::setHint(author, QStringLiteral("Author"));
    title->setText(QStringLiteral("Title"));
    vcl::setHint(title, QStringLiteral("Title"));
    showStreamMode(QStringLiteral("Stream mode"));
    status->setText(QStringLiteral("Idle"));
    playList->setText(QStringLiteral("Playlist"));
    if (playListHint)
        vcl::setHint(playList, QStringLiteral("Playlist"));
    posLen->setText(QStringLiteral("0:00.0 / 0:00.0"));
}

void PlayerPanel::showPosition(int32_t positionTenths, int32_t lengthTenths, bool paused, bool idle,
                               bool dragging) const
{
    // At 0 the status keeps what it shows, such as Buffering after showStarted.
    if (positionTenths > 0 && !paused)
        status->setText(QStringLiteral("Playing"));
    // The maximum comes before the value, as a slider limits its value to its range: with 100
    // still set, a position of 250 would be cut to 100.
    if (position->maximum() != lengthTenths)
        position->setMaximum(lengthTenths);
    // During a drag the slider stays with the user, and the time label is left to
    // showDragPosition.
    if (!dragging) {
        position->setValue(positionTenths);
        posLen->setText(idle ? QStringLiteral("0:00 / 0:00") : positionText(positionTenths, lengthTenths));
    }
}

void PlayerPanel::showDragPosition() const
{
    // sliderPosition follows the drag even where tracking is off and value() waits for the
    // release; the maximum is the length showPosition last set.
    posLen->setText(positionText(position->sliderPosition(), position->maximum()));
}

QString PlayerPanel::positionText(int32_t positionTenths, int32_t lengthTenths)
{
    return QString::fromStdString(TenthsToTimeText(positionTenths)) + QStringLiteral(" / ") +
           QString::fromStdString(TenthsToTimeText(lengthTenths));
}
