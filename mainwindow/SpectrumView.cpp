/*
 * Turns blocks of PCM into a bar display. AddSamples mixes a block to mono, measures the strength
 * at one frequency per band, and updates the bar levels and peak marks that paintEvent later
 * draws. Falling is counted in calls to AddSamples, not in time, so the display stands still when
 * no blocks arrive, until Clear empties it.
 */
#include "mainwindow/SpectrumView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Upper limit on frames analysed per block, which bounds the work at 24 bands times 512 frames;
// later frames of a longer block are ignored.
constexpr int kWindow = 512;
const QColor kBarColour(0, 255, 0);      // lime
const QColor kInactiveColour(0, 128, 0); // green
} // namespace

SpectrumView::SpectrumView(QWidget *parent)
    : QWidget(parent), m_levels(kBands, 0.0), m_peaks(kBands, 0.0), m_peakHold(kBands, 0)
{
    // Qt no longer erases the background, so paintEvent must cover the whole widget, which its
    // black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SpectrumView::AddSamples(const char *samples, std::uint32_t bytes, int channels, int bitsPerSample,
                              int sampleRate)
{
    if (!samples || channels < 1 || (bitsPerSample != 8 && bitsPerSample != 16) || sampleRate <= 0)
        return;
    const int frameBytes = channels * bitsPerSample / 8;
    const int frames = std::min<int>(int(bytes) / frameBytes, kWindow);
    // Too short a block leaves the bars as they are. This also keeps the window's divisor, frames
    // - 1, above zero.
    if (frames < 16)
        return;
    std::vector<double> mono(size_t(frames), 0.0);
    for (int f = 0; f < frames; ++f) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
            const char *p = samples + f * frameBytes + c * bitsPerSample / 8;
            if (bitsPerSample == 8) {
                // Unsigned 8-bit silence is 128, which maps to 0.
                sum += (double(static_cast<unsigned char>(*p)) - 128.0) / 128.0;
            } else {
                int16_t v;
                // Copied bytewise because the buffer may not be aligned for int16_t.
                std::memcpy(&v, p, 2);
                sum += double(v) / 32768.0;
            }
        }
        // A Hann window keeps one loud band from spilling into all others.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * f / (frames - 1));
        mono[size_t(f)] = sum / channels * w;
    }
    // Bands spaced evenly in octaves around the reference frequency, from
    // three octaves below it to just under half the sample rate.
    const double low = kReferenceFrequency / 8.0;
    // At 44100 Hz the scale runs from 62.5 to 19845 Hz; the low * 2 floor keeps it rising at very
    // low sample rates.
    const double high = std::max(low * 2, sampleRate / 2.0 * 0.9);
    for (int b = 0; b < kBands; ++b) {
        // The centre of the band on the logarithmic scale: about 70 Hz for band 0 at 44100 Hz.
        const double freq = low * std::pow(high / low, (b + 0.5) / kBands);
        double re = 0, im = 0;
        const double step = 2 * M_PI * freq / sampleRate;
        for (int f = 0; f < frames; ++f) {
            re += mono[size_t(f)] * std::cos(step * f);
            im -= mono[size_t(f)] * std::sin(step * f);
        }
        // A sine of amplitude A sums to about A * frames / 4 under the Hann window, so the factor
        // 4 restores A.
        const double magnitude = 4 * std::sqrt(re * re + im * im) / frames;
        // Logarithmic amplitude: 60 dB span.
        const double db = 20 * std::log10(std::max(magnitude, 1e-6));
        // 0 dB gives 1, -30 dB gives 0.5, and -60 dB or less gives 0.
        const double level = std::clamp((db + 60) / 60, 0.0, 1.0);
        double &bar = m_levels[size_t(b)];
        // Rises at once, but drops by at most 1/9 per block.
        bar = level >= bar ? level : std::max(level, bar - 1.0 / kDecay);
        double &peak = m_peaks[size_t(b)];
        if (bar >= peak) {
            peak = bar;
            // The mark stays put for five blocks below the peak, then sinks by 1/18 per block,
            // never under the bar.
            m_peakHold[size_t(b)] = kPeakSpeed;
        } else if (m_peakHold[size_t(b)] > 0) {
            --m_peakHold[size_t(b)];
        } else {
            peak = std::max(bar, peak - 1.0 / (kDecay * 2));
        }
    }
    update();
}

void SpectrumView::Clear()
{
    // The hold counts need no reset: with peaks at 0, the next block's bar is at or above them and
    // sets the counts anew.
    std::fill(m_levels.begin(), m_levels.end(), 0.0);
    std::fill(m_peaks.begin(), m_peaks.end(), 0.0);
    update();
}

void SpectrumView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const int w = width(), h = height();
    const double barWidth = double(w) / kBands;
    for (int b = 0; b < kBands; ++b) {
        const int x = int(b * barWidth) + 1;
        // Leaves about a pixel free on both sides, yet stays visible in a very narrow widget.
        const int bw = std::max(1, int(barWidth) - 2);
        const int bar = int(m_levels[size_t(b)] * (h - 2));
        painter.fillRect(x, 1, bw, h - 2, kInactiveColour.darker(300));
        painter.fillRect(x, h - 1 - bar, bw, bar, kBarColour);
        const int peak = int(m_peaks[size_t(b)] * (h - 2));
        // A zero peak would be drawn in the bottom border row.
        if (peak > 0)
            painter.fillRect(x, h - 1 - peak, bw, 1, kInactiveColour);
    }
}
