#pragma once

// The two read-error windows of a digital extraction. TCDErrorFrm asks what
// to do with a track whose copy ended early and decides by itself after a
// countdown, so an unattended run goes on; TCDDAErrFrm says why a copy
// could not start before the run is aborted. UI thread only.

#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/VclTimer.h"

#include <QString>

class QLabel;
class QPushButton;
class QRadioButton;

// The drive advice both windows give.
QString ReadErrorAdviceText();

class TCDErrorFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TCDErrorFrm(QWidget *owner = nullptr);

    void FormShow();
    void tmrStartCountdownTimer();
    void tmrDoCountdownTimer();

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QRadioButton *rbPartialStream = nullptr;
    QRadioButton *rbSkipTrack = nullptr;
    QPushButton *Button2 = nullptr;
    vcl::Timer tmrStartCountdown{nullptr, 10000};
    vcl::Timer tmrDoCountdown{nullptr, 1000};
    int SecondsLeft = 0;

protected:
    void showEvent(QShowEvent *event) override;
};
