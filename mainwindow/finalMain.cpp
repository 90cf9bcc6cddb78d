/*
 * Shows a mixer device as columns of sliders on a playback and a recording page and writes the
 * user's changes back to it. TMixerBlock::bind ties a block to a device, a side and a line;
 * refresh reads the device into the widgets with their signals blocked, while volumeMoved and
 * checkBoxClicked go the other way. The form owns the device, and the blocks hold plain pointers
 * to it, so columns are deleted and master blocks unbound before the device is replaced. While the
 * device is active, its change callback runs RefreshControls, and a timer feeds the meters while
 * the form is visible.
 */
#include "mainwindow/finalMain.h"

#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/EscapeCloses.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/ScreenCursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>

TMixerFrmF *MixerFrmF = nullptr;

using platform::mixer::ChannelVolumes;
using platform::mixer::Control;
using platform::mixer::Line;
using platform::mixer::Mixer;
using platform::mixer::MixerResult;
using platform::mixer::Side;

namespace {

// Only the starting size: BuildPlaybackColumns later sets the width from the number of columns.
constexpr QSize kDesignClient(460, 253);
// Used by buildPage and again by eventFilter, which splits the page height between columns and
// bottom panel at every resize.
constexpr int kBottomPanelHeight = 46;
constexpr int kToneSteps = 100;
// Length of the thumb along the slider's travel. The groove starts and ends half of this inside
// the slider, under the middle of the thumb at either end position.
constexpr int kThumbLength = 14;
// 40 dB over the volume slider's travel.
constexpr double kVolumeDecades = 2.0;

QString lineName(Line line)
{
    switch (line) {
    case Line::Speakers: return QStringLiteral("Master");
    case Line::Wave: return QStringLiteral("Wave");
    case Line::CdAudio: return QStringLiteral("CD Audio");
    case Line::LineIn: return QStringLiteral("Line In");
    case Line::Microphone: return QStringLiteral("Microphone");
    case Line::WaveIn: return QStringLiteral("Master");
    }
    // A value outside the cases above gets an empty name.
    return {};
}

// Sizes the label to its text first, since the position depends on the width; y is kept. A label
// 30 wide in a block of 81 lands at x = 25. Call it again after any change of the text.
void centreLabel(QLabel *label, const QWidget *block)
{
    label->adjustSize();
    label->move((block->width() - label->width()) / 2, label->y());
}

// A raised or sunken 1-pixel frame.
void frameRect(QPainter &p, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so the two corners that both colours share, bottom left and top right, end up
    // in this one.
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

// ---- TMixerSlider ----------------------------------------------------------

TMixerSlider::TMixerSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) {}

// Follows sliderPosition(), the place where the thumb is being dragged. On a vertical slider 117
// high the span is 103, so the maximum puts the thumb at y = 0 and the minimum at y = 103. A
// slider shorter than the thumb has span 0 and its thumb stays at the start.
QRect TMixerSlider::thumbRect() const
{
    const bool vertical = orientation() == Qt::Vertical;
    const int span = std::max((vertical ? height() : width()) - kThumbLength, 0);
    // The top is the loudest on a vertical slider.
    const int pos = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), span, vertical);
    return vertical ? QRect(0, pos, width(), kThumbLength) : QRect(pos, 0, kThumbLength, height());
}

void TMixerSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    const bool vertical = orientation() == Qt::Vertical;
    const QRect groove = vertical ? QRect(width() / 2 - 2, kThumbLength / 2, 4, height() - kThumbLength)
                                  : QRect(kThumbLength / 2, height() / 2 - 2, width() - kThumbLength, 4);
    frameRect(p, groove, pal.color(QPalette::Dark), pal.color(QPalette::Light));

    // Outer frame: highlight at top and left, the window frame's colour at
    // bottom and right; within it the thumb colour and the button shadow;
    // 2 pixels further in a sunken frame round a green face.
    const QRect thumb = thumbRect().adjusted(0, 0, -1, -1);
    const QColor face = isEnabled() ? pal.color(QPalette::Button) : pal.color(QPalette::Disabled, QPalette::Button);
    p.fillRect(thumb, face);
    frameRect(p, thumb, pal.color(QPalette::Light), Qt::black);
    frameRect(p, thumb.adjusted(1, 1, -1, -1), face, pal.color(QPalette::Dark));
    const QRect inner = thumb.adjusted(4, 4, -4, -4);
    // Along the travel the thumb measures 13 here and 5 after the inset, which leaves a green face
    // of 3. A slider 10 pixels thick or less gets neither the inner frame nor the face.
    if (inner.width() > 1 && inner.height() > 1) {
        frameRect(p, inner, pal.color(QPalette::Dark), pal.color(QPalette::Light));
        p.fillRect(inner.adjusted(1, 1, -1, -1), isSliderDown() ? QColor(0, 255, 0) : QColor(0, 128, 0));
    }
}

// ---- TMixerBlock -----------------------------------------------------------

TMixerBlock::TMixerBlock(QWidget *parent) : QFrame(parent)
{
    Label = new QLabel(this);
    PanLeft = new QLabel(QStringLiteral("L"), this);
    PanRight = new QLabel(QStringLiteral("R"), this);
    PanSlider = new TMixerSlider(Qt::Horizontal, this);
    PanSlider->setObjectName(QStringLiteral("PanSlider"));
    // Negative is towards the left and 0 is the middle; panOf and channelsOf rely on these signs.
    PanSlider->setRange(-PanRange, PanRange);
    PanSlider->setAccessibleName(QStringLiteral("Balance"));
    VolumeSlider = new TMixerSlider(Qt::Vertical, this);
    VolumeSlider->setObjectName(QStringLiteral("VolumeSlider"));
    VolumeSlider->setRange(0, VolumeSteps);
    VolumeSlider->setAccessibleName(QStringLiteral("Volume"));
    MeterLeft = new QProgressBar(this);
    MeterRight = new QProgressBar(this);
    for (QProgressBar *meter : {MeterLeft, MeterRight}) {
        meter->setOrientation(Qt::Vertical);
        // showPeaks passes the peaks on unscaled, and a QProgressBar ignores a value outside its
        // range, so this range has to cover what the mixer delivers.
        meter->setRange(0, 32767);
        meter->setValue(0);
        meter->setTextVisible(false);
        meter->setAccessibleName(QStringLiteral("Peak level"));
        meter->hide();
    }
    CheckBox = new QCheckBox(QStringLiteral("Mute/Sel."), this);
    CheckBox->setObjectName(QStringLiteral("CheckBox"));
    // The template's wider caption needs more room than a column's.
    CheckBox->setGeometry(4, 0, 75, 18);
    resize(DesignWidth, 160);
    // Both sliders lead to the same handler, because the left and right volumes can only be worked
    // out from volume and balance together.
    connect(VolumeSlider, &QSlider::valueChanged, this, [this] { vcl::guard([this] { volumeMoved(); }); });
    connect(PanSlider, &QSlider::valueChanged, this, [this] { vcl::guard([this] { volumeMoved(); }); });
    // Any change of the box by the user counts (mouse, keyboard, assistive
    // tool); the refresh from the mixer sets it with its signals blocked.
    connect(CheckBox, &QCheckBox::toggled, this,
            [this](bool checked) { vcl::guard([this, checked] { checkBoxClicked(checked); }); });
}

// Copies looks and captions only. Device, side and line are not taken over, so the new block shows
// nothing real until bind() is called on it.
void TMixerBlock::copySettings(const TMixerBlock &from)
{
    setFont(from.font());
    setFrameShape(from.frameShape());
    resize(from.size());
    Label->setText(from.Label->text());
    CheckBox->setText(from.CheckBox->text());
}

// Qt holds back the resize event of a hidden widget until it is shown, so a block built before
// that gets its layout then.
void TMixerBlock::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutChildren();
}

void TMixerBlock::layoutChildren()
{
    const int h = height();
    Label->move(Label->x(), 2);
    Label->adjustSize();
    centreLabel(Label, this);
    PanLeft->setGeometry(4, 20, 10, 16);
    PanSlider->setGeometry(14, 19, 51, 18);
    PanRight->setGeometry(67, 20, 10, 16);
    // The name and balance row take 40 pixels above and the box 26 below: a block 183 high gives
    // sliders and meters of 117. They never get shorter than 20.
    const int sliderHeight = std::max(h - 40 - 26, 20);
    VolumeSlider->setGeometry(26, 40, 20, sliderHeight);
    MeterLeft->setGeometry(50, 40, 6, sliderHeight);
    MeterRight->setGeometry(57, 40, 6, sliderHeight);
    // Only y and height are set. AddMixerColumn gives a column's box another x and width than the
    // constructor does, and both must survive a resize.
    CheckBox->setGeometry(CheckBox->x(), h - 22, CheckBox->width(), 18);
}

// True where the box chooses the recording source instead of muting. The recording master is no
// source to choose; its box takes the mute branch of refresh(), which disables it because mute is
// offered on the playback side only.
bool TMixerBlock::selectKind() const
{
    return m_side == Side::Recording && m_line != Mixer::masterLine(Side::Recording);
}

bool TMixerBlock::hasMeter() const
{
    return m_mixer && m_side == Side::Playback && m_mixer->hasControl(m_line, Control::PeakMeter);
}

// Logarithmic scale, so that equal slider steps sound about equally large. Adding 1 before the
// logarithm makes volume 0 fall on position 0, and 0xFFFF gives log10(100) = 2, the full travel.
// Half volume, 0x8000, gives log10(50.5) = 1.70 and so stands at about 85 percent of the travel.
int TMixerBlock::volumeToPosition(int value)
{
    const double ratio = std::log10(1.0 + double(value) / 0xFFFF * (std::pow(10.0, kVolumeDecades) - 1.0));
    return std::clamp(int(std::lround(ratio / kVolumeDecades * VolumeSteps)), 0, VolumeSteps);
}

// Inverse of volumeToPosition. The middle of the travel gives (10 - 1) / 99 of 0xFFFF, which is
// 5958. Both directions round, so a volume read from the device and written back may change
// slightly; refresh() therefore must not trigger a write.
int TMixerBlock::positionToVolume(int position)
{
    const double level = std::pow(10.0, double(position) / VolumeSteps * kVolumeDecades) - 1.0;
    return std::clamp(int(std::lround(level / (std::pow(10.0, kVolumeDecades) - 1.0) * 0xFFFF)), 0, 0xFFFF);
}

// The louder channel counts as the volume, and the balance is how far the other falls short of it.
// Left 40000 and right 10000 give 1 - 0.25, so three quarters of PanRange to the left, as a
// negative number. Equal channels give 0.
int TMixerBlock::panOf(ChannelVolumes volumes, int previousPan)
{
    const int loud = std::max(volumes.left, volumes.right);
    // Silence keeps whatever balance the slider had.
    if (loud == 0)
        return previousPan;
    if (volumes.left >= volumes.right)
        return -int(std::lround(PanRange * (1.0 - double(volumes.right) / loud)));
    return int(std::lround(PanRange * (1.0 - double(volumes.left) / loud)));
}

// Inverse of panOf: the side the balance points to keeps the full volume and the other is reduced.
// Volume 40000 at three quarters to the left gives left 40000 and right 10000; at the end of the
// range the other side is 0.
ChannelVolumes TMixerBlock::channelsOf(int volume, int pan)
{
    const auto scaled = [volume](int towards) { return int(std::lround(volume * (1.0 - double(towards) / PanRange))); };
    return {pan > 0 ? scaled(pan) : volume, pan < 0 ? scaled(-pan) : volume};
}

// A null mixer detaches the block: the meters are hidden and the controls disabled. The pointer is
// neither owned nor watched, so the caller must bind again or delete the block before the device
// goes.
void TMixerBlock::bind(Mixer *mixer, Side side, Line line)
{
    m_mixer = mixer;
    m_side = side;
    m_line = line;
    const bool meter = hasMeter();
    MeterLeft->setVisible(meter);
    MeterRight->setVisible(meter);
    refresh();
}

void TMixerBlock::refresh()
{
    ChannelVolumes volumes;
    // When the volumes cannot be read, the sliders are greyed out but keep their last positions.
    const bool hasVolume = m_mixer && m_mixer->volumes(m_side, m_line, volumes) == MixerResult::Ok;
    for (QWidget *w : {static_cast<QWidget *>(VolumeSlider), static_cast<QWidget *>(PanSlider),
                       static_cast<QWidget *>(PanLeft), static_cast<QWidget *>(PanRight)})
        w->setEnabled(hasVolume);
    if (hasVolume) {
        // Without the blockers setValue would run volumeMoved, which would write the rounded
        // position back to the device, and with only one of the two sliders up to date.
        const QSignalBlocker quietVolume(VolumeSlider);
        const QSignalBlocker quietPan(PanSlider);
        // A slider the user holds stays where the user has it.
        if (!VolumeSlider->isSliderDown())
            VolumeSlider->setValue(volumeToPosition(std::max(volumes.left, volumes.right)));
        if (!PanSlider->isSliderDown())
            PanSlider->setValue(panOf(volumes, PanSlider->value()));
    }

    const QSignalBlocker quietBox(CheckBox);
    if (selectKind()) {
        // The starting value has no meaning; source is compared with m_line only when the call
        // succeeded.
        Line source = Line::CdAudio;
        const bool chooses = m_mixer->recordingSource(source) == MixerResult::Ok;
        CheckBox->setEnabled(chooses);
        CheckBox->setChecked(chooses && source == m_line);
        return;
    }
    int mute = 0;
    const bool hasMute = m_mixer && m_side == Side::Playback
        && m_mixer->value(m_line, Control::Mute, mute) == MixerResult::Ok;
    CheckBox->setEnabled(hasMute);
    CheckBox->setChecked(hasMute && mute != 0);
}

void TMixerBlock::showPeaks(const platform::wave::PeakLevels &peaks)
{
    MeterLeft->setValue(peaks.left);
    MeterRight->setValue(peaks.right);
}

void TMixerBlock::volumeMoved()
{
    if (!m_mixer)
        return;
    // Both sliders are read whichever one moved. The result of the write is dropped, so after a
    // failure the slider stays where the user put it until the next refresh().
    const ChannelVolumes volumes = channelsOf(positionToVolume(VolumeSlider->value()), PanSlider->value());
    (void)m_mixer->setVolumes(m_side, m_line, volumes);
}

void TMixerBlock::checkBoxClicked(bool checked)
{
    if (!m_mixer)
        return;
    if (selectKind()) {
        // One source is always chosen: clearing the chosen one keeps it.
        if (checked)
            (void)m_mixer->setRecordingSource(m_line);
    } else {
        (void)m_mixer->setValue(m_line, Control::Mute, checked ? 1 : 0);
    }
    // Brings the box back in line with the device. After clearing the chosen source nothing was
    // written, so the device still names this line and the box is checked again. Other columns are
    // not touched here; they follow when the device reports a change and RefreshControls runs.
    refresh();
}

// ---- TMixerFrmF ------------------------------------------------------------

TMixerFrmF::TMixerFrmF(TPlatewiseFrm7 *owner, int device) : QWidget(nullptr), DeviceIndex(device), m_owner(owner)
{
    setObjectName(QStringLiteral("MixerFrmF"));
    setWindowTitle(QStringLiteral("Sound control"));
    // Single border with system menu and minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    if (owner)
        setFont(owner->font());
    resize(kDesignClient);
    vcl::closeOnEscape(this);

    EP1 = new QTabWidget(this);
    EP1->setObjectName(QStringLiteral("EP1"));
    EP1->setGeometry(0, 0, width(), height());
    EP1->setDocumentMode(true);
    EP1->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 70px; }"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    EP1->addTab(TabSheet1, QStringLiteral("Playback"));
    EP1->addTab(TabSheet2, QStringLiteral("Recording"));
    // Fills the block, label, panel and slider members through its reference parameters, so both
    // calls must come before the lines below that name them and before the tone connections.
    buildPage(TabSheet1, MasterBlock, lblMasterPlayback, Panel2, BassSlider, TrebleSlider);
    buildPage(TabSheet2, RecordBlock, Label4, Panel3, MasterBass_R, MasterTreble_R);
    MasterBlock->setObjectName(QStringLiteral("MasterBlock"));
    RecordBlock->setObjectName(QStringLiteral("RecordBlock"));
    lblMasterPlayback->setText(QStringLiteral("Volume Control"));
    Label4->setText(QStringLiteral("Master"));
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel3->setObjectName(QStringLiteral("Panel3"));
    BassSlider->setObjectName(QStringLiteral("BassSlider"));
    TrebleSlider->setObjectName(QStringLiteral("TrebleSlider"));
    MasterBass_R->setObjectName(QStringLiteral("MasterBass_R"));
    MasterTreble_R->setObjectName(QStringLiteral("MasterTreble_R"));

    // A child of the form and not of a page, so it stays visible on both tabs. FormShow places it,
    // once the columns have settled the form's width.
    MMDCB1 = new QComboBox(this);
    MMDCB1->setObjectName(QStringLiteral("MMDCB1"));
    MMDCB1->setAccessibleName(QStringLiteral("Mixer device"));
    for (const std::string &name : Mixer::deviceNames())
        MMDCB1->addItem(QString::fromStdString(name));
    MMDCB1->resize(145, 21);
    Panel4 = new QLabel(QStringLiteral("&Mixer device"), this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setBuddy(MMDCB1);
    Panel4->adjustSize();

    // The two playback sliders act on the Speakers line and the two recording sliders on WaveIn;
    // RefreshControls reads the same four pairs back.
    const struct {
        TMixerSlider *slider;
        Line line;
        Control control;
    } tones[] = {{BassSlider, Line::Speakers, Control::Bass},
                 {TrebleSlider, Line::Speakers, Control::Treble},
                 {MasterBass_R, Line::WaveIn, Control::Bass},
                 {MasterTreble_R, Line::WaveIn, Control::Treble}};
    for (const auto &tone : tones) {
        TMixerSlider *slider = tone.slider;
        const Line line = tone.line;
        const Control control = tone.control;
        connect(slider, &QSlider::valueChanged, this,
                [this, slider, line, control] { vcl::guard([=, this] { toneMoved(slider, line, control); }); });
    }
    tmrMeter.onTimer = [this] { tmrMeterTimer(); };

    MMMixerDevice1 = Mixer::open(DeviceIndex);
    // A throw from here skips the form's own destructor, but the QWidget base still deletes the
    // child widgets made so far.
    if (!MMMixerDevice1->hasDevice())
        throw std::runtime_error("No mixer device is available.");
    {
        const QSignalBlocker quiet(MMDCB1);
        MMDCB1->setCurrentIndex(std::clamp(DeviceIndex, 0, MMDCB1->count() - 1));
    }
    // Connected after the first index is set, so that choosing the starting device does not open
    // it a second time through MMDCB1Change.
    connect(MMDCB1, &QComboBox::currentIndexChanged, this, [this] { vcl::guard([this] { MMDCB1Change(); }); });

    // The columns are built with the device on only for the build.
    SetDeviceActive(true);
    RebuildColumns();
    SetDeviceActive(false);
}

// The change callback holds this form's pointer and is removed first. The columns go next, while
// the device they point to still exists; the device itself is a member and is released after this
// body.
TMixerFrmF::~TMixerFrmF()
{
    SetDeviceActive(false);
    FreeColumns();
    // Cleared only when it still names this form, so a form that has taken its place stays
    // reachable.
    if (MixerFrmF == this)
        MixerFrmF = nullptr;
}

void TMixerFrmF::buildPage(QWidget *page, TMixerBlock *&block, QLabel *&label, QFrame *&panel, TMixerSlider *&bass,
                           TMixerSlider *&treble)
{
    // Height estimated for the time before the first layout: 253 - 24 = 229, of which the block
    // gets 183 and the panel 46. The page's resize events, caught by the filter installed below,
    // later set the real sizes.
    const int pageHeight = kDesignClient.height() - 24;
    block = new TMixerBlock(page);
    block->setGeometry(0, 0, TMixerBlock::DesignWidth, pageHeight - kBottomPanelHeight);
    label = block->Label;
    panel = new QFrame(page);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(0, pageHeight - kBottomPanelHeight, kDesignClient.width(), kBottomPanelHeight);
    page->installEventFilter(this);
    auto *bassLabel = new QLabel(QStringLiteral("Master Bass Level"), panel);
    bassLabel->setGeometry(8, 5, 124, 16);
    auto *trebleLabel = new QLabel(QStringLiteral("Master Treble Level"), panel);
    trebleLabel->setGeometry(8, 25, 124, 16);
    bass = new TMixerSlider(Qt::Horizontal, panel);
    treble = new TMixerSlider(Qt::Horizontal, panel);
    bass->setAccessibleName(bassLabel->text());
    treble->setAccessibleName(trebleLabel->text());
    bass->setGeometry(134, 4, 100, 18);
    treble->setGeometry(134, 24, 100, 18);
    for (TMixerSlider *s : {bass, treble})
        s->setRange(0, kToneSteps);
}

void TMixerFrmF::RebuildColumns()
{
    // Drawing locked and the hourglass shown, both back also after a failure.
    const vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    setUpdatesEnabled(false);
    struct Unlock {
        QWidget *w;
        ~Unlock() { w->setUpdatesEnabled(true); }
    } unlock{this};
    // The order matters: the playback build sets the form's width outright, and the recording
    // build only widens it where its columns need more.
    FreeColumns();
    BuildPlaybackColumns();
    BuildRecordingColumns();
    // Replaces the caption from the constructor; the text has another width, hence the centring
    // after it.
    lblMasterPlayback->setText(QStringLiteral("Master"));
    centreLabel(lblMasterPlayback, MasterBlock);
    RefreshControls();
}

// Deleting a panel deletes the block inside it. A panel that Qt has already deleted reads as null
// in its QPointer, and deleting null does nothing.
void TMixerFrmF::FreeColumns()
{
    for (const QPointer<QFrame> &panel : Columns)
        delete panel.data();
    Columns.clear();
}

void TMixerFrmF::BuildPlaybackColumns()
{
    MasterBlock->bind(MMMixerDevice1.get(), Side::Playback, Mixer::masterLine(Side::Playback));
    int x = MasterBlock->width() + 1;
    for (Line line : MMMixerDevice1->sourceLines(Side::Playback))
        x = AddMixerColumn(x, TabSheet1, Side::Playback, line);
    // x is the right edge of the last column. With blocks of width W and three source lines it is
    // 4W + 1, so the form becomes 4W + 5 wide.
    resize(x + 4, height());
}

void TMixerFrmF::BuildRecordingColumns()
{
    RecordBlock->bind(MMMixerDevice1.get(), Side::Recording, Mixer::masterLine(Side::Recording));
    centreLabel(Label4, RecordBlock);
    int x = RecordBlock->width() + 1;
    for (Line line : MMMixerDevice1->sourceLines(Side::Recording))
        x = AddMixerColumn(x, TabSheet2, Side::Recording, line);
    if (width() < x + 3)
        resize(x + 4, height());
}

int TMixerFrmF::AddMixerColumn(int left, QWidget *page, Side side, Line line)
{
    auto *panel = new QFrame(page);
    panel->setFrameShape(QFrame::NoFrame);
    Columns.emplace_back(panel);
    auto *block = new TMixerBlock(panel);
    // Comes first because the panel takes its size from the block, and because it copies the
    // master's captions, which are replaced below.
    block->copySettings(*MasterBlock);
    panel->setGeometry(left, 0, block->width(), block->height());
    block->move(0, 0);
    block->Label->setText(lineName(line));
    block->bind(MMMixerDevice1.get(), side, line);
    // selectKind() depends on side and line, so this has to follow bind().
    block->CheckBox->setText(block->selectKind() ? QStringLiteral("&Select") : QStringLiteral("&Mute"));
    block->CheckBox->setGeometry(12, block->CheckBox->y(), 65, block->CheckBox->height());
    centreLabel(block->Label, block);
    // A child added to a page that is already on screen stays hidden until it is shown, as happens
    // after a change of device.
    panel->show();
    return panel->x() + panel->width();
}

std::vector<TMixerBlock *> TMixerFrmF::ColumnBlocks() const
{
    std::vector<TMixerBlock *> blocks;
    for (const QPointer<QFrame> &panel : Columns) {
        if (panel)
            blocks.push_back(panel->findChild<TMixerBlock *>());
    }
    return blocks;
}

void TMixerFrmF::RefreshControls()
{
    MasterBlock->refresh();
    RecordBlock->refresh();
    for (TMixerBlock *block : ColumnBlocks())
        block->refresh();
    refreshTone(BassSlider, Line::Speakers, Control::Bass);
    refreshTone(TrebleSlider, Line::Speakers, Control::Treble);
    refreshTone(MasterBass_R, Line::WaveIn, Control::Bass);
    refreshTone(MasterTreble_R, Line::WaveIn, Control::Treble);
}

void TMixerFrmF::refreshTone(TMixerSlider *slider, Line line, Control control)
{
    int value = 0;
    const bool present = MMMixerDevice1 && MMMixerDevice1->value(line, control, value) == MixerResult::Ok;
    slider->setEnabled(present);
    if (present && !slider->isSliderDown()) {
        const QSignalBlocker quiet(slider);
        // Rounds to the nearest step, while toneMoved rounds down, so a step survives the way
        // there and back: 33 is written as 21626, and (2162600 + 32767) / 65535 gives 33 again.
        slider->setValue(int((int64_t(value) * kToneSteps + 0x7FFF) / 0xFFFF));
    }
}

void TMixerFrmF::toneMoved(TMixerSlider *slider, Line line, Control control)
{
    if (MMMixerDevice1)
        (void)MMMixerDevice1->setValue(line, control, int(int64_t(slider->value()) * 0xFFFF / kToneSteps));
}

// Hooks the form to the device or releases it, and notes the state in m_active so that a change of
// device can restore it. The callback uses this form and its blocks, so switch it off before
// either goes.
void TMixerFrmF::SetDeviceActive(bool on)
{
    m_active = on;
    if (!MMMixerDevice1)
        return;
    if (on)
        MMMixerDevice1->setOnChange([this] { RefreshControls(); });
    else
        MMMixerDevice1->setOnChange({});
    // During the constructor the form is not visible yet, so the timer stays off until FormShow
    // activates the device again.
    tmrMeter.setEnabled(on && isVisible());
}

void TMixerFrmF::tmrMeterTimer()
{
    std::vector<TMixerBlock *> blocks = ColumnBlocks();
    // ColumnBlocks holds the source columns only, so the playback master is added. Recording
    // blocks have no meter and are passed over; a failed reading leaves the bars as they were.
    blocks.push_back(MasterBlock);
    for (TMixerBlock *block : blocks) {
        platform::wave::PeakLevels peaks;
        if (block->hasMeter() && MMMixerDevice1->peaks(block->line(), peaks) == MixerResult::Ok)
            block->showPeaks(peaks);
    }
}

void TMixerFrmF::MMDCB1Change()
{
    const int device = MMDCB1->currentIndex();
    // Read before the next line overwrites m_active; the last line of this method restores it for
    // the new device.
    const bool active = m_active;
    SetDeviceActive(false);
    // The columns go before the device they show.
    FreeColumns();
    // The master blocks outlive the device, so they have to drop their pointers before the
    // assignment to MMMixerDevice1 releases the old one. RebuildColumns binds them to the new
    // device.
    MasterBlock->bind(nullptr, Side::Playback, Line::Speakers);
    RecordBlock->bind(nullptr, Side::Recording, Line::WaveIn);
    DeviceIndex = device;
    MMMixerDevice1 = Mixer::open(device);
    MMMixerDevice1Change();
    RebuildColumns();
    SetDeviceActive(active);
}

void TMixerFrmF::MMMixerDevice1Change()
{
    if (m_owner)
        m_owner->SetMainMixerDevice(DeviceIndex);
}

void TMixerFrmF::Panel2Resize()
{
    // From the sliders' left edge to 8 pixels before the panel's right edge: 460 - 134 - 8 = 318.
    // The sliders of both pages are set, since all four start at the same x.
    const int w = Panel2->width() - BassSlider->x() - 8;
    for (TMixerSlider *s : {BassSlider, TrebleSlider, MasterBass_R, MasterTreble_R})
        s->resize(w, s->height());
}

void TMixerFrmF::Panel3Resize()
{
    const int w = Panel3->width() - BassSlider->x() - 8;
    for (TMixerSlider *s : {BassSlider, TrebleSlider, MasterBass_R, MasterTreble_R})
        s->resize(w, s->height());
}

void TMixerFrmF::FormShow()
{
    vcl::silently([this] {
        SetDeviceActive(true);
        RefreshControls();
        // Right-aligned beside the tabs, 11 pixels from the edge, with the caption to its left.
        // Both are raised because the tab widget fills the whole form beneath them.
        MMDCB1->move(width() - MMDCB1->width() - 11, 1);
        Panel4->move(MMDCB1->x() - Panel4->width() - 3, 1 + (MMDCB1->height() - Panel4->height()) / 2);
        MMDCB1->raise();
        Panel4->raise();
        raise();
    });
}

void TMixerFrmF::FormActivate()
{
    raise();
    activateWindow();
}

void TMixerFrmF::FormClose()
{
    if (m_owner)
        m_owner->SetMainMixerDevice(DeviceIndex);
    // The device falls silent before the owner's timer is started. The form does not delete itself
    // here, as it is still inside its own close event.
    SetDeviceActive(false);
    if (m_owner)
        m_owner->tmrMixerFrmNil.setEnabled(true);
}

void TMixerFrmF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TMixerFrmF::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    vcl::guard([this] { FormClose(); });
}

bool TMixerFrmF::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        vcl::guard([this] { FormActivate(); });
    // No layout manages the tab widget, so it follows by hand. Its pages are resized in turn, and
    // eventFilter passes that on to panels, blocks and sliders.
    if (e->type() == QEvent::Resize)
        EP1->setGeometry(0, 0, width(), height());
    return QWidget::event(e);
}

bool TMixerFrmF::eventFilter(QObject *watched, QEvent *e)
{
    // The bottom panels span their page; the columns stand above them.
    if (e->type() == QEvent::Resize && (watched == TabSheet1 || watched == TabSheet2)) {
        vcl::guard([this, watched] {
            auto *page = static_cast<QWidget *>(watched);
            QFrame *panel = page == TabSheet1 ? Panel2 : Panel3;
            const int columnHeight = std::max(page->height() - kBottomPanelHeight, 60);
            panel->setGeometry(0, columnHeight, page->width(), kBottomPanelHeight);
            (page == TabSheet1 ? MasterBlock : RecordBlock)->resize(TMixerBlock::DesignWidth, columnHeight);
            // Columns holds the columns of both pages, so the parent tells which belong to this
            // one. Panel and block are both resized, as no layout links them.
            for (const QPointer<QFrame> &column : Columns) {
                if (column && column->parentWidget() == page) {
                    column->resize(column->width(), columnHeight);
                    if (auto *block = column->findChild<TMixerBlock *>())
                        block->resize(block->width(), columnHeight);
                }
            }
            // Must follow the panel's setGeometry above, because the slider width is worked out
            // from the panel's new width.
            if (page == TabSheet1)
                Panel2Resize();
            else
                Panel3Resize();
        });
    }
    // The event is not swallowed: the page still handles its own resize.
    return QWidget::eventFilter(watched, e);
}
