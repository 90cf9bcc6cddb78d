/*
 * Builds and runs the modal window for the server, proxy, e-mail address and dial-up entry. Each
 * show goes through FormShow, which clears Accepted and starts a short timer that finishes the
 * proxy field's state and moves the focus. "&OK" checks the address first, then the proxy, and
 * sets Accepted only when both pass; a failed check leaves the window open at the field concerned.
 * Nothing is stored here: the values stay in the controls for the caller to read.
 */
#include "internet/CDDBSUCode.h"

#include "platform/base/Text.h"
#include "platform/shell/Shell.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/PlainText.h"
#include "platform/vcl/ScreenCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

const QString TCDDBSUFrm::CDDBWebAddress = QStringLiteral("https://gnudb.org/");
const QString TCDDBSUFrm::DirectConnectionText = QStringLiteral("Direct Internet connection");
// The angle brackets make IsValidProxyName refuse this text, so "&OK" cannot accept a prompt that
// was left unchanged.
const QString TCDDBSUFrm::ProxyPrompt = QStringLiteral("<enter proxy server address:port>");
// Has no "@", so SplitEMailAddress refuses it in the same way when it is still in the field.
const QString TCDDBSUFrm::EMailPrompt = QStringLiteral("<your email address>");

bool SplitEMailAddress(const std::string &address, std::string &user, std::string &host)
{
    const size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size())
        return false;
    user = address.substr(0, at);
    host = address.substr(at + 1);
    const size_t dot = host.find('.');
    return dot != std::string::npos && dot != 0 && dot + 1 != host.size();
}

bool IsValidProxyName(const std::string &text)
{
    if (text.find_first_of("<>@") != std::string::npos)
        return false;
    // Finds nothing in an empty text as well as in one of blanks, so both are refused.
    return text.find_first_not_of(' ') != std::string::npos;
}

TCDDBSUFrm::TCDDBSUFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("CDDBSUFrm"), QStringLiteral(" CDDB setup"), QSize(346, 262),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)}),
      MD1(this), tmrFocus(this, 5)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    MD1.StayOnTop = TMsgDlgStayOnTop::stAlways;

    auto *upper = new QFrame(this);
    upper->setObjectName(QStringLiteral("Panel1"));
    upper->setFrameShape(QFrame::StyledPanel);
    Label1 = vcl::wrappedLabel(QString(), upper);
    Label1->setObjectName(QStringLiteral("Label1"));
    lblCDDBlink = vcl::plainLabel(CDDBWebAddress, upper);
    lblCDDBlink->setObjectName(QStringLiteral("lblCDDBlink"));
    lblCDDBlink->setCursor(Qt::PointingHandCursor);
    QPalette link = lblCDDBlink->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    lblCDDBlink->setPalette(link);
    QFont underlined = lblCDDBlink->font();
    underlined.setUnderline(true);
    lblCDDBlink->setFont(underlined);
    // A QLabel has no clicked signal, so the mouse release is picked up in eventFilter.
    lblCDDBlink->installEventFilter(this);
    auto *upperColumn = new QVBoxLayout(upper);
    upperColumn->addWidget(Label1);
    upperColumn->addWidget(lblCDDBlink);

    auto *lower = new QFrame(this);
    lower->setObjectName(QStringLiteral("Panel2"));
    lower->setFrameShape(QFrame::StyledPanel);
    comboServers = new QComboBox(lower);
    comboServers->setObjectName(QStringLiteral("comboServers"));
    chbxProxy = new QCheckBox(QStringLiteral("Use &proxy"), lower);
    chbxProxy->setObjectName(QStringLiteral("chbxProxy"));
    // Starts with the text that belongs to the unchecked proxy box, since chbxProxyClick runs only
    // when the box changes.
    edProxy = new QLineEdit(DirectConnectionText, lower);
    edProxy->setObjectName(QStringLiteral("edProxy"));
    edProxy->setAccessibleName(QStringLiteral("Proxy server"));
    edEmail = new QLineEdit(lower);
    edEmail->setObjectName(QStringLiteral("edEmail"));
    comboRAS = new QComboBox(lower);
    comboRAS->setObjectName(QStringLiteral("comboRAS"));
    auto *serverLabel = new QLabel(QStringLiteral("&CDDB server"), lower);
    serverLabel->setBuddy(comboServers);
    auto *emailLabel = new QLabel(QStringLiteral("Your &email"), lower);
    emailLabel->setBuddy(edEmail);
    auto *rasLabel = new QLabel(QStringLiteral("&RAS"), lower);
    rasLabel->setBuddy(comboRAS);
    auto *grid = new QGridLayout(lower);
    grid->addWidget(serverLabel, 0, 0);
    grid->addWidget(comboServers, 0, 1);
    grid->addWidget(chbxProxy, 1, 0);
    grid->addWidget(edProxy, 1, 1);
    grid->addWidget(emailLabel, 2, 0);
    grid->addWidget(edEmail, 2, 1);
    grid->addWidget(rasLabel, 3, 0);
    grid->addWidget(comboRAS, 3, 1);
    grid->setColumnStretch(1, 1);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Buttons in a Qt dialog are auto-default unless told otherwise, and Enter in a text field
    // could then press one.
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto *column = new QVBoxLayout(this);
    column->addWidget(upper);
    column->addWidget(lower);
    column->addLayout(buttons);

    // toggled also fires when code changes the box, and chbxProxyClick then overwrites edProxy.
    // Code that fills the window must set the box first and the proxy text after it.
    connect(chbxProxy, &QCheckBox::toggled, this, [this] { vcl::guard([this] { chbxProxyClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { vcl::guard([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { vcl::guard([this] { Button2Click(); }); });
    tmrFocus.onTimer = [this] { tmrFocusTimer(); };
    setTabOrder(comboServers, chbxProxy);
    setTabOrder(chbxProxy, edProxy);
    setTabOrder(edProxy, edEmail);
    setTabOrder(edEmail, comboRAS);
    setTabOrder(comboRAS, Button1);
    setTabOrder(Button1, Button2);

    // The order matters: FormCreate puts the text into Label1, fitToControls needs that text to
    // find the size, and only then is the size fixed.
    FormCreate();
    fitToControls();
    setFixedSize(size());
}

void TCDDBSUFrm::FormCreate()
{
    vcl::setPlainText(Label1, QStringLiteral("Tunemill uses CDDB, a worldwide network")
                                  + QStringLiteral(" created and maintained")
                                  + QStringLiteral(" by its founders and by the music lovers who add their discs to it.")
                                  + QStringLiteral("\r\nClick the link below for more information about CDDB:"));
}

void TCDDBSUFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimized window
    // is restored. Running FormShow then would reset Accepted and move the focus while the user is
    // at work.
    if (!event->spontaneous())
        vcl::guard([this] { FormShow(); });
}

void TCDDBSUFrm::FormShow()
{
    // Clears the result of an earlier showing, so closing the window by any way other than a valid
    // "&OK" leaves it false.
    Accepted = false;
    // Needed although chbxProxyClick does the same, because a box that was never toggled has not
    // run that handler.
    edProxy->setReadOnly(!chbxProxy->isChecked());
    tmrFocus.setEnabled(true);
}

void TCDDBSUFrm::tmrFocusTimer()
{
    // Makes the timer fire once per showing. Left running, it would keep pulling the focus back to
    // the server list.
    tmrFocus.setEnabled(false);
    edProxy->setEnabled(chbxProxy->isChecked());
    vcl::silently([this] { comboServers->setFocus(Qt::OtherFocusReason); });
}

void TCDDBSUFrm::chbxProxyClick()
{
    if (chbxProxy->isChecked()) {
        // The field must be enabled before setFocus below, as a disabled widget does not take the
        // keyboard focus.
        edProxy->setReadOnly(false);
        edProxy->setEnabled(true);
        edProxy->setText(ProxyPrompt);
        vcl::silently([this] { edProxy->setFocus(Qt::OtherFocusReason); });
    } else {
        // Replaces whatever proxy was typed, so switching the box off and on again ends with the
        // prompt and not with the earlier entry.
        edProxy->setText(DirectConnectionText);
        edProxy->setReadOnly(true);
        edProxy->setEnabled(false);
    }
}

void TCDDBSUFrm::Button1Click()
{
    Accepted = false;
    std::string user, host;
    const QString email = edEmail->text();
    // Only the result counts here; user and host are dropped, and the caller gets the address from
    // edEmail.
    if (!SplitEMailAddress(email.toStdString(), user, host)) {
        QApplication::beep();
        ShowMsg(QStringLiteral("\"") + email + QStringLiteral("\" is not a valid email address !"),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        edEmail->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString proxy = edProxy->text();
    // The proxy text is checked only with the box on; with it off the field just shows
    // DirectConnectionText.
    if (chbxProxy->isChecked() && !IsValidProxyName(proxy.toStdString())) {
        QApplication::beep();
        ShowMsg(QStringLiteral("\"") + proxy + QStringLiteral("\" is not a valid proxy name !"),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::Cancel), 0);
        edProxy->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Set before accept() ends the modal run, so the caller finds it in place when it gets control
    // back.
    Accepted = true;
    accept();
}

void TCDDBSUFrm::Button2Click()
{
    Accepted = false;
    reject();
}

void TCDDBSUFrm::lblCDDBlinkClick()
{
    // The label's caption is itself the address that is opened, so changing the caption changes
    // the target.
    vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
    (void)platform::shell::shellExecute(QStringLiteral("open"), lblCDDBlink->text());
}

int TCDDBSUFrm::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    return MD1.ExecuteMsg(text, type, buttons, helpContext);
}

bool TCDDBSUFrm::eventFilter(QObject *watched, QEvent *event)
{
    // The type test stands before the cast, so only a mouse event is read as one. Releases of
    // other buttons go on to the base class.
    if (watched == lblCDDBlink && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        vcl::guard([this] { lblCDDBlinkClick(); });
        return true;
    }
    return vcl::DesignedDialog::eventFilter(watched, event);
}
