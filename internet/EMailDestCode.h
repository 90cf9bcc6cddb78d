#pragma once

// The recipient editor TEMDestFrm: edits one of the e-mail window's three
// address lists (To, CC or BCC) and loads or saves such a list as a text
// file, one address a line. Modal; UI thread only.

#include "platform/vcl/DesignedDialog.h"

#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

// Trimmed := the text without blanks at either end; true when the mail
// client takes it as an address (platform::net::IsSafeMailAddress): its
// first "@" at the second position or later, and nothing that could break
// a header or the SMTP dialogue.
bool IsEMailAddressText(const QString &text, QString &trimmed);
// The address as a message names it: control characters and line
// separators shown as ^X or [U+XXXX], cut to `limit` characters.
QString VisibleAddressText(const QString &address, qsizetype limit = 80);

// The largest recipient list file Load takes: some forty thousand
// addresses, far more than a mail goes to.
constexpr qint64 MaxRecipientListBytes = 1024 * 1024;

// A recipient list file: one item per line (CR LF, LF or CR), empty lines
// as empty items. Throws platform::FileIoError, naming the file and the
// reason, for a file that cannot be read, is no regular file (a pipe, a
// device) or is larger than MaxRecipientListBytes.
QStringList ReadRecipientList(const QString &path);
// Writes the items, each followed by CR LF, replacing the file atomically;
// throws platform::FileIoError naming the file and the reason when that
// fails.
void WriteRecipientList(const QString &path, const QStringList &items);

class TEMDestFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    explicit TEMDestFrm(QWidget *owner);

    // The caption: Edit list of "<name>" recipients.
    void SetListName(const QString &name);
    QStringList Items() const;
    void SetItems(const QStringList &items);

    void Button1Click(); // &Add
    void Button2Click(); // &Remove
    void Button3Click(); // &Clear
    void Button4Click(); // &Load
    void Button5Click(); // &Save

    // The folder Load and Save offer first, with its trailing "/".
    QString AddressDir;

    QLineEdit *Edit1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr,
                *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The program's file dialog, as Load and Save use it: caption and start
    // folder given, "Text files (*.txt)" and "All files (*.*)" offered, the
    // first in force. True when it was accepted with a file named, with the
    // chosen path.
    bool RunFileDialog(const QString &caption, QString &chosenFile);
    // An error box over the editor, which stays on top.
    void ShowError(const QString &text);
};
