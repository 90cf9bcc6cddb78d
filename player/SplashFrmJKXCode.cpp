/*
 * Builds a splash window from nested frames and labels, sized from the logo picture and the text,
 * so there is no fixed window size. Showing it enables the timer, and the timer's tick or a mouse
 * press closes it. Closing also deletes the object, so it must be created with new and its pointer
 * not used after the close.
 */
#include "player/SplashFrmJKXCode.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>

TSplashFrm::TSplashFrm(const QString &copyright, const QPixmap &logo, const QPixmap &raLogo, QPoint raLogoPos)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setFrameShape(QFrame::Panel);
    pnlMain->setFrameShadow(QFrame::Raised);
    pnlMain->setFocusPolicy(Qt::StrongFocus);
    pnlCenter = new QFrame(pnlMain);
    pnlCenter->setObjectName(QStringLiteral("pnlCenter"));
    pnlCenter->move(8, 8);
    pnlLogo = new QFrame(pnlCenter);
    pnlLogo->setObjectName(QStringLiteral("pnlLogo"));
    pnlLogo->setFrameShape(QFrame::Panel);
    pnlLogo->setFrameShadow(QFrame::Sunken);
    pnlLogo->move(8, 8);
    Image1 = new QLabel(pnlLogo);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(logo);
    Image1->resize(logo.size());
    // The picture sits one pixel inside the sunken frame; the 3 pixels added to the frame's size
    // below leave room for the border on both sides.
    Image1->move(1, 1);
    imgRALogo = new QLabel(pnlLogo);
    imgRALogo->setObjectName(QStringLiteral("imgRALogo"));
    imgRALogo->setPixmap(raLogo);
    imgRALogo->resize(raLogo.size());
    imgRALogo->move(raLogoPos);

    MMLabel2 = new QLabel(QStringLiteral("Jukecrate"), pnlCenter);
    MMLabel2->setObjectName(QStringLiteral("MMLabel2"));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(32);
    big.setBold(true);
    MMLabel2->setFont(big);
    MMLabel2->adjustSize();
    Label1 = new QLabel(copyright, pnlCenter);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->adjustSize();

    // The design's layout, measured from the logo.
    pnlLogo->resize(Image1->width() + 3, Image1->height() + 3);
    // Only the width is known yet; the height stays 0 until both labels are placed. A logo 300
    // pixels wide gives a frame of 303, a centre panel of 319 and a window of 335.
    pnlCenter->resize(pnlLogo->width() + 2 * pnlLogo->x(), 0);
    // QRect's bottom() is y + height - 1, hence the + 1 to reach the true lower edge. The name is
    // then raised 13 pixels into the logo frame: a frame at y 8 and 203 high ends at 211, so the
    // label starts at 198. It is created after pnlLogo and so is drawn over it.
    MMLabel2->move(pnlLogo->x() + (pnlLogo->width() - MMLabel2->width()) / 2, pnlLogo->geometry().bottom() + 1 - 13);
    Label1->move(MMLabel2->x() + (MMLabel2->width() - Label1->width()) / 2, MMLabel2->geometry().bottom() + 1 - 2);
    pnlCenter->resize(pnlCenter->width(), Label1->geometry().bottom() + 1 + 10);
    resize(pnlCenter->width() + 2 * pnlCenter->x(), pnlCenter->height() + 2 * pnlCenter->y());
    pnlMain->resize(size());

    // A press on any of these closes the splash. imgRALogo needs no filter of its own: a plain
    // picture label ignores the press, which Qt then passes to its parent pnlLogo.
    for (QWidget *w : std::initializer_list<QWidget *>{this, pnlMain, pnlCenter, MMLabel2, Label1, pnlLogo, Image1})
        w->installEventFilter(this);
    Timer1.onTimer = [this] { Timer1Timer(); };
}

void TSplashFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    pnlMain->setFocus();
    Timer1.setEnabled(true);
}

void TSplashFrm::Timer1Timer()
{
    // Switched off before closing, because the deletion that follows a close is deferred and
    // another tick must not arrive in between.
    Timer1.setEnabled(false);
    close();
}

bool TSplashFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The guard keeps an exception from leaving the Qt event handler. Returning true
        // afterwards consumes the press; `this` still exists here, since Qt deletes a closed
        // window later from the event loop.
        vcl::guard([this] { close(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
