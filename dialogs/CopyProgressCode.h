#pragma once

// "Copying files": the modeless copy-progress window of the export, save to
// disk and Jukecrate's copy to disk. The stores step it through
// TCopyProgress; the caller creates it, sets the overall maximum, shows it,
// and hides and frees it when the copy ends. Always on top; its close box
// only hides it. UI thread only.
//
// A chunk is copied far faster than a window paints, so the per-file steps
// let pending events run at most every EventGapMs; the start and the last
// step of a file and the steps between titles run them at once. The window
// paints at most every EventGapMs, at a run of events, and shows what it
// last painted in between; the bars' values are always current.

#include "catalog/CopyProgress.h"
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/MessagePresenter.h"

#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

// The moving sheet between two folders, the file-copy animation. Frame 34
// is the stop frame.
class TCopyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int StopFrame = 34;
    explicit TCopyAnimation(QWidget *parent);
    void setActive(bool on);
    bool isActive() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }
    QSize sizeHint() const override { return {272, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    int m_frame = StopFrame;
};

// The message a copy of titles to a folder ends with: "File copy
// canceled!" when it was cancelled, else the files it could not copy when
// there are any (a warning), else "File copy completed!".
struct CopyEndMessage {
    QString text;
    vcl::MsgDlgType type;
};
CopyEndMessage CopyEndMessageOf(bool cancelled, const std::vector<std::string> &notCopied);

class TCopyProgressFrm : public vcl::DesignedDialog, public TCopyProgress {
    Q_OBJECT
public:
    // No owner for the export's window, the main window for save to disk.
    explicit TCopyProgressFrm(QWidget *owner);

    void SetAnimate(bool on);
    void SetOverallMax(int n);
    void StepOverall() override;
    void SetFileName(const std::string &name) override;
    void StartFile(int steps) override;
    void StepFile() override;
    bool Cancelled() const override { return m_cancelled; }
    void ProcessPendingEvents() override;

    void FormCreate();
    void Button1Click();

    TCopyAnimation *Animate1 = nullptr;
    QLabel *Label2 = nullptr, *Label1 = nullptr;
    QProgressBar *pbFile = nullptr, *pbOverall = nullptr;
    QPushButton *Button1 = nullptr;

    // The least time between two runs of pending events while chunks are
    // stepped, and between two paints of the window.
    static constexpr int EventGapMs = 50;

private:
    void runEvents();

    bool m_cancelled = false;
    QElapsedTimer m_sinceEvents, m_sincePaint;
};
