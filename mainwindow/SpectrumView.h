#pragma once

// The WAV page's spectrum display: bars over logarithmic frequency bands of
// the blocks the preview has just played, with logarithmic amplitude, bars
// that rise at once and fall in steps, and peak marks that fall slower.
// UI thread only.

#include <QWidget>

#include <cstdint>
#include <vector>

class SpectrumView : public QWidget {
    Q_OBJECT
public:
    explicit SpectrumView(QWidget *parent = nullptr);

    // One played block of interleaved PCM (8-bit unsigned or 16-bit signed).
    void AddSamples(const char *samples, std::uint32_t bytes, int channels, int bitsPerSample, int sampleRate);
    // All bars down (the preview stopped).
    void Clear();
    // The bars' heights, 0 to 1, lowest band first.
    const std::vector<double> &Levels() const { return m_levels; }

    static constexpr int kBands = 24;
    static constexpr int kReferenceFrequency = 500; // Hz, the middle of the scale
    static constexpr int kDecay = 9;                // falling steps of a bar, per block
    static constexpr int kPeakSpeed = 5;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<double> m_levels;
    std::vector<double> m_peaks;
    std::vector<int> m_peakHold;
};
