// The splash the main window shows while it starts, and the welcome box of
// a start with an empty catalogue.

#include "mainwindow/PWXMainCode.h"

#include "mainwindow/IntroCode.h"
#include "mainwindow/SplashFrmCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/MessagePresenter.h"

#include <QLabel>
#include <QTabWidget>

QWidget *TPlatewiseFrm7::CreateSplashForm()
{
    auto *splash = new TSplashFrm(InfoLogo(), InfoRealLogo(), InfoRealLogoPos);
    // Without an owner nothing else frees it: it goes with the main window,
    // unless the welcome box released it before.
    QPointer<QWidget> kept(splash);
    connect(this, &QObject::destroyed, [kept] { delete kept.data(); });
    return splash;
}

void TPlatewiseFrm7::tmrScreen1Timer()
{
    tmrScreen1.setEnabled(false);
    // Freed now, not later: a deferred delete waits out the modal box below
    // and would leave the splash standing behind it. SplashFrm follows the
    // window, so a splash freed already is not freed again.
    if (SplashFrm)
        vcl::silently([this] { delete SplashFrm.data(); });
    {
        TIntroFrm intro(this);
        CenterForm(&intro);
        vcl::messagePresenter().presentForm(intro);
    }
    EP1->setCurrentWidget(TabSheet1);
    Timer1.setEnabled(true);
}
