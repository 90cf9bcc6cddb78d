#pragma once

// Jukecrate's splash: the logos, the program's name and the version line,
// borderless and on top. It closes itself after 1250 ms or at a click and
// frees itself when closed. UI thread only.

#include "platform/vcl/VclTimer.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;

class TSplashFrm : public QWidget {
    Q_OBJECT
public:
    // `copyright` is the main window's version line, `logo` and `raLogo`
    // its logo pictures, `raLogoPos` the second one's place on the first.
    TSplashFrm(const QString &copyright, const QPixmap &logo, const QPixmap &raLogo, QPoint raLogoPos);

    void Timer1Timer();

    QFrame *pnlMain = nullptr, *pnlCenter = nullptr, *pnlLogo = nullptr;
    QLabel *Image1 = nullptr, *imgRALogo = nullptr, *MMLabel2 = nullptr, *Label1 = nullptr;
    vcl::Timer Timer1{this, 1250};

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
