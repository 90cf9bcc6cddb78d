/*
 * Reduces each recorded buffer to what two small displays need: a level meter keeps one decaying
 * peak per channel, an oscilloscope a row of averaged points. TRecordFrm passes the buffer to
 * both; they store their results and ask for a repaint, and painting works from the stored values
 * alone. Visibility switches the work: showing the window enables both displays, hiding or closing
 * it disables them, and a disabled display ignores buffers and drops what it held.
 */
#include "mainwindow/RecordCode.h"

#include "audio/MMDSPObj.h"
#include "platform/vcl/ExceptionGuard.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

// Null until a monitor is assigned, so test it before use.
TRecordFrm *RecordFrm = nullptr;

namespace {

// Peak speed 10 and a decay of 10 steps: a level falls a tenth of the
// scale per buffer it is not renewed.
constexpr int DecayStep = 32767 / 10;

// `index` counts samples, not bytes, and must stay below dwBytesRecorded / 2.
int sampleAt(const char *data, std::size_t index)
{
    // Low byte first. Going through uint8_t keeps a negative char from spreading its sign over the
    // high byte: bytes 00 80 give -32768.
    return std::int16_t(std::uint16_t(std::uint8_t(data[2 * index]) | std::uint8_t(data[2 * index + 1]) << 8));
}

bool sixteenBit(const audio::TWaveFormatEx *format)
{
    // Besides guarding the pointer, this rules out zero channels, by which the oscilloscope would
    // divide.
    return format && format->wBitsPerSample == 16 && format->nChannels >= 1;
}

} // namespace

TMMLevel::TMMLevel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MMLevel1"));
    setAccessibleName(QStringLiteral("Level"));
    setEnabled(false);
}

void TMMLevel::ShowBuffer(const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer)
{
    if (!isEnabled() || !sixteenBit(format) || !buffer)
        return;
    const int channels = format->nChannels;
    const std::size_t samples = buffer->dwBytesRecorded / 2;
    int peak[2] = {0, 0};
    for (std::size_t i = 0; i < samples; ++i) {
        // Stereo samples alternate, so the lowest bit of the index picks the channel.
        const int channel = channels == 2 ? int(i & 1) : 0;
        // The cap matters for -32768, whose absolute value is one above the scale and would draw
        // past the bar.
        peak[channel] = std::max(peak[channel], std::min(std::abs(sampleAt(buffer->lpData, i)), 32767));
    }
    if (channels == 1)
        peak[1] = peak[0];
    // A louder peak shows at once, a quieter one only after the fall: from 32767, a silent buffer
    // leaves 29491. As a peak is at least 0, the level cannot go negative.
    for (int c = 0; c < 2; ++c)
        m_level[c] = std::max(peak[c], m_level[c] - DecayStep);
    setAccessibleDescription(QStringLiteral("%1 %2").arg(m_level[0]).arg(m_level[1]));
    update();
}

void TMMLevel::changeEvent(QEvent *event)
{
    // Cleared here so that the next showing does not start with the levels of an earlier
    // recording.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_level[0] = m_level[1] = 0;
        update();
    }
    QWidget::changeEvent(event);
}

void TMMLevel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The 6 pixels are the top margin, the gap and the bottom margin, 2 each: a height of 30 gives
    // bars of 12, starting at 2 and 16.
    const int barHeight = (height() - 6) / 2;
    for (int c = 0; c < 2; ++c) {
        const QRect bar(2, 2 + c * (barHeight + 2), width() - 4, barHeight);
        p.fillRect(bar, QColor(0, 128, 0));
        // Multiplied before dividing, or integer division would give 0 below full level. Width 200
        // at level 16383 lights 99 pixels.
        const int lit = bar.width() * m_level[c] / 32767;
        p.fillRect(QRect(bar.left(), bar.top(), lit, bar.height()), QColor(0, 255, 0));
    }
}

TMMOscope::TMMOscope(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MMOscope1"));
    setAccessibleName(QStringLiteral("Oscilloscope"));
    setEnabled(false);
}

void TMMOscope::ShowBuffer(const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer)
{
    if (!isEnabled() || !sixteenBit(format) || !buffer)
        return;
    const int channels = format->nChannels;
    const std::size_t frames = buffer->dwBytesRecorded / 2 / std::size_t(channels);
    // As many points as the width shows, taken from the buffer's start.
    const std::size_t points = std::min<std::size_t>(frames, std::size_t(std::max(width(), 32)));
    // An empty buffer leaves no points, and just the middle line is drawn.
    m_points.assign(points, 0.0f);
    for (std::size_t f = 0; f < points; ++f) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(buffer->lpData, f * std::size_t(channels) + std::size_t(c));
        // The channel average scaled to -1 up to just under 1: left 16384 and right 0 give 0.25.
        m_points[f] = float(sum) / float(channels) / 32768.0f;
    }
    // Counts the buffers taken since the display was last switched on or off.
    ++m_shown;
    update();
}

void TMMOscope::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_points.clear();
        m_shown = 0;
        update();
    }
    QWidget::changeEvent(event);
}

void TMMOscope::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const double middle = height() / 2.0;
    p.setPen(QColor(0, 96, 0));
    p.drawLine(QPointF(0, middle), QPointF(width(), middle));
    // One point would make the step below a division by zero, and with none the unsigned size
    // minus 1 would wrap round.
    if (m_points.size() < 2)
        return;
    QPainterPath path;
    const double step = double(width()) / double(m_points.size() - 1);
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        // y grows downwards, hence the minus: at height 100 a value of 0.5 lands at 25.
        const QPointF point(double(i) * step, middle - double(m_points[i]) * middle);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setPen(QColor(0, 255, 0));
    p.drawPath(path);
}

TRecordFrm::TRecordFrm() : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("RecordFrm"));
    setWindowTitle(QStringLiteral("Recording"));
    setFixedSize(299, 192);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);

    MMLevel1 = new TMMLevel(this);
    MMOscope1 = new TMMOscope(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    BitBtn1 = new QPushButton(QStringLiteral("&Recording settings"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("&Hide"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Qt does not support exceptions leaving a slot, so both handlers run inside the guard.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { vcl::guard([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { vcl::guard([this] { BitBtn2Click(); }); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    column->addWidget(MMLevel1);
    column->addWidget(MMOscope1, 1);
    column->addWidget(Label1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    column->addLayout(buttons);
}

void TRecordFrm::ShowBuffer(const audio::TWaveFormatEx *format, const audio::TMMChainBuffer *buffer)
{
    // Neither display keeps the pointers, so the buffer is needed only during this call.
    MMLevel1->ShowBuffer(format, buffer);
    MMOscope1->ShowBuffer(format, buffer);
}

void TRecordFrm::FormShow()
{
    MMLevel1->setEnabled(true);
    MMOscope1->setEnabled(true);
    Label1->setText(QStringLiteral("Please click the 'Recording settings' button below if neither display shows any "
                                   "activity.  Then, verify that 'CD Audio' or 'CD in' is selected (and not muted) "
                                   "with the volume slider close to its maximum value."));
}

void TRecordFrm::FormHide()
{
    MMLevel1->setEnabled(false);
    MMOscope1->setEnabled(false);
}

void TRecordFrm::BitBtn1Click()
{
    // Without a handler set, the click does nothing.
    if (OnRecordingSettings)
        OnRecordingSettings();
}

void TRecordFrm::BitBtn2Click()
{
    close();
}

void TRecordFrm::showEvent(QShowEvent *event)
{
    vcl::guard([this] { FormShow(); });
    QWidget::showEvent(event);
}

void TRecordFrm::hideEvent(QHideEvent *event)
{
    vcl::guard([this] { FormHide(); });
    QWidget::hideEvent(event);
}

void TRecordFrm::closeEvent(QCloseEvent *event)
{
    // Hidden, never freed: the program keeps its one monitor.
    vcl::guard([this] { FormHide(); });
    // Accepting hides the window, so FormHide runs again through hideEvent; disabling a disabled
    // widget changes nothing.
    event->accept();
}

bool TRecordFrm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        raise();
    return QWidget::event(event);
}
