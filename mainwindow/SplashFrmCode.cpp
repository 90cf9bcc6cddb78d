/*
 * Builds a frameless splash window and sizes it around the logo. The constructor creates the
 * nested frames and labels, makes this widget their event filter and then calls FormCreate, which
 * lays them out from the inside outwards. Showing the window starts Timer1, and either its tick or
 * a mouse release on the contents closes the window.
 */
#include "mainwindow/SplashFrmCode.h"

#include "mainwindow/SunkenLabel.h"
#include "platform/base/ProgramVersion.h"

#include "platform/vcl/ExceptionGuard.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>

namespace {
const QString kCopyrightNotice = QStringLiteral("\u00A9 1998-1999 The Tunemill makers");
} // namespace

TSplashFrm::TSplashFrm(const QPixmap &logo, const QPixmap &real, QPoint realPos)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashFrm"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setFocusPolicy(Qt::StrongFocus);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->move(6, 6);
    borderPanel = new QFrame(Panel2);
    borderPanel->setObjectName(QStringLiteral("borderPanel"));
    borderPanel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    borderPanel->setLineWidth(4);
    borderPanel->move(8, 8);
    Image1 = new QLabel(borderPanel);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Created after its sibling Image1, so it stacks above it and is drawn over the logo.
    imgReal = new QLabel(borderPanel);
    imgReal->setObjectName(QStringLiteral("imgReal"));
    MMLabel2 = new SunkenLabel(QStringLiteral("Tunemill"), Panel2);
    MMLabel2->setObjectName(QStringLiteral("MMLabel2"));
    QFont big(QStringLiteral("Comic Sans MS"));
    big.setPixelSize(32);
    big.setBold(true);
    MMLabel2->setFont(big);
    MMLabel2->setAlignment(Qt::AlignCenter);
    // The name's box reaches 10 pixels into the logo's foot and the version
    // line 8 pixels into the name's: those bands stay free of letters in
    // any font.
    MMLabel2->setContentsMargins(0, 10, 0, 8);
    Label1 = new QLabel(kCopyrightNotice, Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    QFont small(QStringLiteral("Arial"));
    small.setPointSize(8);
    Label1->setFont(small);
    // Child widgets receive the clicks, so the form watches them here. imgReal needs no filter: a
    // plain label ignores the release, which then passes up to borderPanel.
    for (QWidget *control : std::initializer_list<QWidget *>{Panel1, Panel2, Label1, MMLabel2, borderPanel, Image1})
        control->installEventFilter(this);
    Timer1.onTimer = [this] { Timer1Timer(); };
    vcl::guard([&] { FormCreate(logo, real, realPos); });
}

void TSplashFrm::FormCreate(const QPixmap &logo, const QPixmap &real, QPoint realPos)
{
    Image1->setPixmap(logo);
    Image1->resize(logo.size());
    Image1->move(0, 0);
    imgReal->setPixmap(real);
    imgReal->setGeometry(QRect(realPos, real.size()));
    borderPanel->resize(Image1->width() + 3, Image1->height() + 3);
    // Only the width is final here; the height has to wait until Label1 is placed below. A logo
    // 300 wide gives borderPanel 303 and Panel2 303 + 2 * 8 = 319.
    Panel2->resize(borderPanel->width() + 2 * borderPanel->x(), Panel2->height());
    MMLabel2->adjustSize();
    MMLabel2->move((Panel2->width() - MMLabel2->width()) / 2, borderPanel->y() + borderPanel->height() - 10);
    // Puts the version before the notice already in the label, so FormCreate must run only once or
    // the version would appear twice.
    Label1->setText(QStringLiteral("Version %1 ").arg(QLatin1String(platform::TunemillVersion)) + Label1->text());
    Label1->adjustSize();
    Label1->move((Panel2->width() - Label1->width()) / 2, MMLabel2->y() + MMLabel2->height() - 8);
    Panel2->resize(Panel2->width(), Label1->y() + Label1->height() + 5);
    // Panel2's offset of 6 is repeated on the far side, less 1 in width and plus 1 in height: a
    // Panel2 319 wide gives 330.
    const QSize client(Panel2->width() + 2 * Panel2->x() - 1, Panel2->height() + 2 * Panel2->y() + 1);
    setFixedSize(client);
    Panel1->setGeometry(QRect(QPoint(0, 0), client));
    MMLabel2->raise();
    Label1->raise();
}

void TSplashFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    vcl::guard([this] { FormShow(); });
}

void TSplashFrm::FormShow()
{
    Panel1->setFocus();
    Timer1.setEnabled(true);
}

void TSplashFrm::Timer1Timer()
{
    // Stopped before closing, so each showing gets a single tick.
    Timer1.setEnabled(false);
    close();
}

void TSplashFrm::FormClick()
{
    close();
}

bool TSplashFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        vcl::guard([this] { FormClick(); });
        // Consumes the release. Passed on, it could climb to the enclosing frames, which are
        // filtered too, and run FormClick again for the same click.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
