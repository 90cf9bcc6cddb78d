#pragma once

// The "Sound control" window TMixerFrmF: a playback and a recording page,
// each with a master column, one column per source line of the mixer and
// the side's bass and treble sliders. Modeless, at most one (MixerFrmF),
// opened and freed by the main window. UI thread only.

#include "platform/mixer/Mixer.h"
#include "platform/vcl/VclTimer.h"

#include <QFrame>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QTabWidget;
class TPlatewiseFrm7;

// The mixer sliders of this window: a raised thumb with a green face,
// bright while it is dragged.
class TMixerSlider : public QSlider {
    Q_OBJECT
public:
    explicit TMixerSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect thumbRect() const;
};

// One column: the line's name, a pan slider, a logarithmic volume slider,
// the wave line's peak meter and a mute (playback) or select (recording)
// check box. A block shows and sets one line of one side of a mixer.
class TMixerBlock : public QFrame {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 79;
    static constexpr int PanRange = 100;    // pan slider: -100 (left) to 100 (right)
    static constexpr int VolumeSteps = 100; // volume slider positions

    explicit TMixerBlock(QWidget *parent = nullptr);
    // A copy of the template's settings (size, font, captions), as the
    // component manager copied the designed block.
    void copySettings(const TMixerBlock &from);
    // Binds the block to a line (no mixer: unbound) and shows its values.
    void bind(platform::mixer::Mixer *mixer, platform::mixer::Side side, platform::mixer::Line line);
    // Reads the mixer again (a change made anywhere).
    void refresh();
    // The wave line's meter, when the block has one, takes these peaks.
    void showPeaks(const platform::wave::PeakLevels &peaks);
    bool hasMeter() const;
    platform::mixer::Line line() const { return m_line; }
    platform::mixer::Side side() const { return m_side; }
    // Recording sources are chosen with the check box rather than muted.
    bool selectKind() const;

    // The volume slider's position for a mixer value and back, on a
    // logarithmic scale (40 dB over the slider's travel).
    static int volumeToPosition(int value);
    static int positionToVolume(int position);
    // The pan and louder channel of a pair of channel volumes, and back.
    static int panOf(platform::mixer::ChannelVolumes volumes, int previousPan);
    static platform::mixer::ChannelVolumes channelsOf(int volume, int pan);

    QLabel *Label = nullptr;
    QLabel *PanLeft = nullptr, *PanRight = nullptr;
    TMixerSlider *PanSlider = nullptr, *VolumeSlider = nullptr;
    QProgressBar *MeterLeft = nullptr, *MeterRight = nullptr;
    QCheckBox *CheckBox = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutChildren();
    void volumeMoved();
    void checkBoxClicked(bool checked);
    platform::mixer::Mixer *m_mixer = nullptr;
    platform::mixer::Side m_side = platform::mixer::Side::Playback;
    platform::mixer::Line m_line = platform::mixer::Line::Speakers;
};

class TMixerFrmF : public QWidget {
    Q_OBJECT
public:
    // FormCreate: builds the window on the main window's mixer device and
    // its columns. Throws when the device has no mixer. The window has no
    // parent widget (a taskbar button of its own); the main window owns it.
    explicit TMixerFrmF(TPlatewiseFrm7 *owner, int device = 0);
    ~TMixerFrmF() override; // FormDestroy

    void RebuildColumns();
    void FreeColumns();
    void BuildPlaybackColumns();
    void BuildRecordingColumns();
    // A column at `left` on the page for the line; returns its right edge.
    int AddMixerColumn(int left, QWidget *page, platform::mixer::Side side, platform::mixer::Line line);
    void MMDCB1Change();
    void MMMixerDevice1Change();
    void FormShow();
    void FormActivate();
    void FormClose();
    void Panel2Resize();
    void Panel3Resize();
    // The mixer device on (changes made elsewhere and the meter show) or off.
    void SetDeviceActive(bool on);
    bool DeviceActive() const { return m_active; }
    // Every control read again from the mixer.
    void RefreshControls();
    void tmrMeterTimer();
    // The blocks of the columns, left to right, playback first.
    std::vector<TMixerBlock *> ColumnBlocks() const;

    bool FromRecording = false;
    int DeviceIndex = 0;
    std::unique_ptr<platform::mixer::Mixer> MMMixerDevice1;
    QTabWidget *EP1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr;
    TMixerBlock *MasterBlock = nullptr, *RecordBlock = nullptr;
    QLabel *lblMasterPlayback = nullptr, *Label4 = nullptr;
    QFrame *Panel2 = nullptr, *Panel3 = nullptr;
    QLabel *Panel4 = nullptr;
    TMixerSlider *BassSlider = nullptr, *TrebleSlider = nullptr, *MasterBass_R = nullptr, *MasterTreble_R = nullptr;
    QComboBox *MMDCB1 = nullptr;
    // The column panels (each with its block and the line it shows).
    std::vector<QPointer<QFrame>> Columns;
    vcl::Timer tmrMeter{this, 25};

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPage(QWidget *page, TMixerBlock *&block, QLabel *&label, QFrame *&panel, TMixerSlider *&bass,
                   TMixerSlider *&treble);
    void refreshTone(TMixerSlider *slider, platform::mixer::Line line, platform::mixer::Control control);
    void toneMoved(TMixerSlider *slider, platform::mixer::Line line, platform::mixer::Control control);
    TPlatewiseFrm7 *m_owner;
    bool m_active = false;
};

// The main window's one sound control window, or null.
extern TMixerFrmF *MixerFrmF;
