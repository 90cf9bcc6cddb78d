// The information page: name and version over the logo, one tip at a time,
// the help file and the two web sites.

#include "mainwindow/PWXMainCode.h"

#include "dialogs/PaintedLogo.h"
#include "dialogs/WebAddress.h"
#include "mainwindow/SunkenLabel.h"
#include "platform/base/ProgramVersion.h"
#include "platform/help/HelpEngine.h"
#include "platform/vcl/ControlEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/Hints.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

// Builds the information page on first need and answers its buttons. EnsureInfoPage calls
// BuildInfoPage once, fills in the current tip and lets LayoutInfoTab place the name and version
// lines against the logo. ShowTip steps through Tips in either direction and shares the counter
// Settings.TipNumber with EnsureInfoPage, so both agree on which tip is current. The remaining
// clicks open the help file or pass a web address to OpenURL.
const QString TPlatewiseFrm7::MakerWebAddress = QStringLiteral("https://www.tunemill.example.org/");
const QString TPlatewiseFrm7::RealWebAddress = QStringLiteral("https://www.streamingaudio.example.org/");
const QString TPlatewiseFrm7::CopyrightNotice = QStringLiteral("\u00A9 1998-1999 The Tunemill makers");
// Measured inside pnlLogo: the 84 by 40 picture placed here ends at x 290 and y 50, within the 300
// by 180 panel.
const QPoint TPlatewiseFrm7::InfoRealLogoPos(206, 10);

namespace {

// The page becomes the button's parent and so owns it; place is in the page's coordinates.
QPushButton *pageButton(QWidget *page, const char *name, const QString &caption, QRect place)
{
    auto *button = new QPushButton(caption, page);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}

} // namespace

void TPlatewiseFrm7::BuildInfoPage()
{
    QWidget *page = TabSheet3;
    pnlLogo = new QFrame(page);
    pnlLogo->setObjectName(QStringLiteral("pnlLogo"));
    pnlLogo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlLogo->setLineWidth(2);
    pnlLogo->setGeometry(24, 16, 300, 180);
    imgLogo = new QLabel(pnlLogo);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    // The panel's 2 pixel frame leaves 300 - 4 = 296 by 180 - 4 = 176 for the picture, the size
    // InfoLogo asks for. Change the panel, this rectangle and InfoLogo together.
    imgLogo->setGeometry(2, 2, 296, 176);
    imgLogo->setPixmap(InfoLogo());
    // Made after imgLogo under the same parent, so it stacks above that picture and receives the
    // clicks on its area.
    imgReal = new QLabel(pnlLogo);
    imgReal->setObjectName(QStringLiteral("imgReal"));
    imgReal->setGeometry(QRect(InfoRealLogoPos, InfoRealLogo().size()));
    imgReal->setPixmap(InfoRealLogo());
    imgReal->setCursor(Qt::PointingHandCursor);
    imgReal->setAttribute(Qt::WA_TranslucentBackground);
    // A QLabel has no clicked signal, so a filter delivers the click.
    new vcl::ClickFilter(imgReal, [this] { imgRealClick(); });

    mmlblProgName = new SunkenLabel(QStringLiteral("Tunemill"), page);
    mmlblProgName->setObjectName(QStringLiteral("mmlblProgName"));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(32);
    big.setBold(true);
    mmlblProgName->setFont(big);
    mmlblProgName->setAlignment(Qt::AlignCenter);
    // The name's box reaches 10 pixels into the logo's foot and the version
    // line 5 pixels into the name's: those bands stay free of letters in
    // any font.
    mmlblProgName->setContentsMargins(0, 10, 0, 5);
    // The size follows from font, text and margins, so this comes after all of them; LayoutInfoTab
    // centres by the resulting width.
    mmlblProgName->adjustSize();
    lblTMXCopyright = new QLabel(page);
    lblTMXCopyright->setObjectName(QStringLiteral("lblTMXCopyright"));
    lblTMXCopyright->setTextFormat(Qt::PlainText);

    BitBtn1 = pageButton(page, "BitBtn1", QStringLiteral("&Open help file contents"), QRect(360, 8, 190, 26));
    BitBtn3 = pageButton(page, "BitBtn3", QStringLiteral("&Search help file"), QRect(360, 38, 190, 26));
    BitBtn6 = pageButton(page, "BitBtn6", QStringLiteral("&Visit our Web site"), QRect(360, 68, 190, 26));
    BitBtn6->setCursor(Qt::PointingHandCursor);
    Button6 = pageButton(page, "Button6", QStringLiteral("<<<"), QRect(363, 100, 40, 22));
    vcl::setHint(Button6, QStringLiteral("Previous tip"));
    Button5 = pageButton(page, "Button5", QStringLiteral(">>>"), QRect(506, 100, 40, 22));
    vcl::setHint(Button5, QStringLiteral("Next tip"));
    Image2 = new QLabel(page);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(440, 98, 32, 26);
    Image2->setPixmap(PaintedLogo(Image2->size(), QColor(230, 200, 40), QColor(250, 240, 150), QStringLiteral("?"), 16));
    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setAccessibleName(QStringLiteral("Tip"));
    // The tip memo keeps its 200 pixels of height within the page.
    Memo1->setGeometry(363, 128, 183, 200);

    const std::pair<QAbstractButton *, void (TPlatewiseFrm7::*)()> clicks[] = {
        {BitBtn1, &TPlatewiseFrm7::BitBtn1Click}, {BitBtn3, &TPlatewiseFrm7::BitBtn3Click},
        {BitBtn6, &TPlatewiseFrm7::BitBtn6Click}, {Button5, &TPlatewiseFrm7::Button5Click},
        {Button6, &TPlatewiseFrm7::Button6Click},
    };
    // The handler pointer is copied into each closure because the array ends with this method, and
    // the call runs inside vcl::guard.
    for (const auto &[button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this,
                [this, handler = handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
}

const QPixmap &TPlatewiseFrm7::InfoLogo()
{
    return PaintedLogoOnce(m_infoLogo, QSize(296, 176), QColor(0, 40, 110), QColor(40, 140, 200), QString(), 10);
}

const QPixmap &TPlatewiseFrm7::InfoRealLogo()
{
    return PaintedLogoOnce(m_infoRealLogo, QSize(84, 40), QColor(160, 20, 20), QColor(230, 110, 30),
                           QStringLiteral("Real"), 16);
}

// pnlLogo doubles as the mark that the page exists, so a repeated call changes nothing.
void TPlatewiseFrm7::EnsureInfoPage()
{
    if (pnlLogo)
        return;
    BuildInfoPage();
    // Made while the page may already be shown: they show with it.
    for (QWidget *control : TabSheet3->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        control->setVisible(true);
    // TipNumber counts from 1: a value of 3 shows Tips.at(2). With 0 or a number past the list the
    // memo stays blank, and the counter is not moved here.
    if (const int shown = Settings.TipNumber - 1; shown >= 0 && shown < Tips.size())
        Memo1->appendPlainText(Tips.at(shown));
    LayoutInfoTab();
}

// Does nothing until the page is built. The order matters: the version line is centred on the
// name, so the name has to be moved first.
void TPlatewiseFrm7::LayoutInfoTab()
{
    if (!pnlLogo)
        return;
    // With the panel at x 24 and 300 wide, a name 140 wide lands at 24 + 80 = 104, and its top at
    // 16 + 180 - 10 = 186.
    mmlblProgName->move(pnlLogo->x() + (pnlLogo->width() - mmlblProgName->width()) / 2,
                        pnlLogo->y() + pnlLogo->height() - 10);
    lblTMXCopyright->setText(QStringLiteral("Version %1 ").arg(QLatin1String(platform::TunemillVersion)) + CopyrightNotice);
    // The label must take the width of its new text before the move below centres it.
    lblTMXCopyright->adjustSize();
    lblTMXCopyright->move(mmlblProgName->x() + (mmlblProgName->width() - lblTMXCopyright->width()) / 2,
                          mmlblProgName->y() + mmlblProgName->height() - 5);
    // The name overlaps the logo's foot, the version the name's.
    lblTMXCopyright->raise();
    // Raised last, the name ends up above the version line where their boxes overlap.
    mmlblProgName->raise();
}

// Between calls the counter holds the shown tip's number from 1, which is also the index of the
// tip after it. With 5 tips and tip 3 shown, forward takes index 3 and leaves 4, while back takes
// index 1 and leaves 2.
void TPlatewiseFrm7::ShowTip(bool Forward)
{
    // Before the page is built there is no memo, yet the counter still steps, and EnsureInfoPage
    // later shows the tip it points to.
    if (Memo1)
        Memo1->clear();
    const int n = static_cast<int>(Tips.size());
    // A reference, so each change below goes straight into the settings.
    int &number = Settings.TipNumber;
    // An empty list has no tip to show; a counter outside the list (stored
    // by hand, or from a longer list) restarts where the step would wrap.
    if (n == 0) {
        number = 0;
        return;
    }
    if (Forward) {
        // After the last of 5 tips the counter is 5, which is past index 4, so the first tip
        // follows.
        if (number > n - 1 || number < 0)
            number = 0;
    } else {
        // One step undoes the increment of the last call and one goes back. From the first tip 1 -
        // 2 gives -1, which wraps to the last index.
        number -= 2;
        if (number < 0 || number > n - 1)
            number = n - 1;
    }
    if (Memo1)
        Memo1->appendPlainText(Tips.at(number));
    // Turns the index just shown back into a number counted from 1.
    ++number;
}

void TPlatewiseFrm7::Button5Click()
{
    ShowTip(true);
}

void TPlatewiseFrm7::Button6Click()
{
    ShowTip(false);
}

// The help file's name is read from the application's property at each click, so a value set after
// the page was built still counts.
void TPlatewiseFrm7::BitBtn1Click()
{
    (void)platform::help::winHelp(qApp->property("helpFile").toString(), platform::help::HelpContents, 0, this);
}

void TPlatewiseFrm7::BitBtn3Click()
{
    (void)platform::help::winHelp(qApp->property("helpFile").toString(), platform::help::HelpFinder, 0, this);
}

void TPlatewiseFrm7::BitBtn6Click()
{
    OpenURL(MakerWebAddress);
}

void TPlatewiseFrm7::imgRealClick()
{
    OpenURL(RealWebAddress);
}

// OpenWebAddress answers with a message text; an empty one means there is nothing to report, and
// any other is shown as an error.
void TPlatewiseFrm7::OpenURL(const QString &address)
{
    const QString text = OpenWebAddress(address);
    if (!text.isEmpty())
        ShowMsg(text, vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}
