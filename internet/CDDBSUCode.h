#pragma once

// " CDDB setup": the CDDB server, the proxy, the e-mail address the CDDB
// greeting sends and the dial-up entry. The lookup window fills it, shows
// it modally and stores what it gives back when Accepted is set (see
// TCDDBFrm::RunSetup). UI thread only.

#include "dialogs/MsgDlg.h"
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/VclTimer.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Splits at the first "@": false when there is none or it is the first or
// last character. Otherwise user and host are set, and the result says
// whether the first "." of the host exists and is neither its first nor its
// last character.
bool SplitEMailAddress(const std::string &address, std::string &user, std::string &host);
// True for a text with neither "<" nor ">" nor "@" (credentials are not
// stored) that is not empty after trimming blanks.
bool IsValidProxyName(const std::string &text);

class TCDDBSUFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    static const QString CDDBWebAddress;
    static const QString DirectConnectionText; // "Direct Internet connection"
    static const QString ProxyPrompt;          // "<enter proxy server address:port>"
    static const QString EMailPrompt;          // "<your email address>"

    explicit TCDDBSUFrm(QWidget *owner);

    // True only after a valid "&OK"; the caller reads this, not the modal result.
    bool Accepted = false;

    void FormCreate();
    void FormShow();
    void tmrFocusTimer();
    // The proxy box changed (also when set from the program).
    void chbxProxyClick();
    void Button1Click();
    void Button2Click();
    void lblCDDBlinkClick();
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);

    QLabel *Label1 = nullptr, *lblCDDBlink = nullptr;
    QComboBox *comboServers = nullptr, *comboRAS = nullptr;
    QCheckBox *chbxProxy = nullptr;
    QLineEdit *edProxy = nullptr, *edEmail = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    TMessageDialog MD1;
    vcl::Timer tmrFocus;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
