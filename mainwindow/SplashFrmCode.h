#pragma once

// The splash window shown while the main window is created: the logos, the
// program's name and the version. It hides itself after four seconds or at
// a click; hiding does not free it. UI thread only.

#include "platform/vcl/VclTimer.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;

class TSplashFrm : public QWidget {
    Q_OBJECT
public:
    // `logo` and `real` are the main window's logo pictures, `realPos` the
    // second one's place on its logo. The window has no owner.
    TSplashFrm(const QPixmap &logo, const QPixmap &real, QPoint realPos);

    void FormCreate(const QPixmap &logo, const QPixmap &real, QPoint realPos);
    void FormShow();
    void Timer1Timer();
    void FormClick();

    QFrame *Panel1 = nullptr, *Panel2 = nullptr, *borderPanel = nullptr;
    QLabel *Image1 = nullptr, *imgReal = nullptr, *MMLabel2 = nullptr, *Label1 = nullptr;
    vcl::Timer Timer1{this, 4000};

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
