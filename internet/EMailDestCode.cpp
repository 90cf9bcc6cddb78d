/*
 * Lets the user edit one list of mail addresses in a modal dialog and loads or saves that list as
 * a UTF-8 text file. The free functions check an address, make it displayable and do the file
 * work; the dialog's button handlers call them and show a file error in a box. Add checks what is
 * typed, whereas items loaded from a file or handed in by SetItems go into the list unchecked, so
 * whoever takes Items has to check them. The caller fills the dialog before exec and reads Items
 * and AddressDir back once it was accepted.
 */
#include "internet/EMailDestCode.h"

#include "dialogs/MsgDlg.h"
#include "dialogs/SaveCode.h"
#include "platform/base/Text.h"
#include "platform/ini/FileIo.h"
#include "platform/net/MailMessage.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/ScreenCursor.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace {

// Put into the edit field in place of a refused address. It holds no "@", so pressing Add on it is
// refused as well.
const QString kInvalidPrompt = QStringLiteral("<invalid email address format>");

// Keeps the last "/": "/home/list.txt" gives "/home/", and a name without any "/" gives an empty
// string.
QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

// Only spaces are trimmed, not tabs or line ends. The result is stored in trimmed even when the
// answer is false, and text made of spaces alone ends as an empty string.
bool IsEMailAddressText(const QString &text, QString &trimmed)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    trimmed = text.mid(begin, end - begin);
    return platform::net::IsSafeMailAddress(trimmed.toStdString());
}

QString VisibleAddressText(const QString &address, qsizetype limit)
{
    QString out;
    for (const QChar c : address) {
        // The length is tested before each character is added, so a marker that starts just under
        // the limit is written whole: 79 characters plus "[U+2028]" make 87, and the dots follow
        // if more text is left.
        if (out.size() >= limit) {
            out += QStringLiteral("...");
            break;
        }
        const char16_t u = c.unicode();
        // Flipping bit 0x40 gives the usual caret form: a tab, 0x09, becomes "^I" (0x49), and 0x7F
        // becomes "^?" (0x3F).
        if (u < 0x20 || u == 0x7F)
            out += QLatin1Char('^') + QChar(char16_t(u ^ 0x40));
        else if ((u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("[U+%1]").arg(unsigned(u), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QStringList ReadRecipientList(const QString &path)
{
    // Only a regular file: a pipe would hold the editor up and a device such
    // as /dev/zero never ends. The size is looked at before anything is read.
    const std::string name = QFile::encodeName(path).toStdString();
    platform::InputFile file(name);
    auto tooLarge = [&](uint64_t size) {
        return platform::FileIoError(name, "Cannot load the recipient list",
                                     platform::byteCountText(size) + ", more than the " +
                                         platform::byteCountText(MaxRecipientListBytes) +
                                         " a list of addresses may have");
    };
    if (file.size() > uint64_t(MaxRecipientListBytes))
        throw tooLarge(file.size());
    // One byte past the limit tells a file that grew since it was opened.
    std::string bytes(size_t(MaxRecipientListBytes) + 1, '\0');
    bytes.resize(file.read(bytes.data(), bytes.size()));
    if (bytes.size() > size_t(MaxRecipientListBytes))
        throw tooLarge(bytes.size());
    const QString text = QString::fromUtf8(bytes);
    QStringList items;
    QString line;
    // Each line end closes one item, so "a", CR LF, CR LF, "b" gives "a", "" and "b". A CR LF pair
    // counts as one end; without the skip its LF would add an empty item.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            items << line;
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts, while a file that ends in one gets no extra
    // empty item.
    if (!line.isEmpty())
        items << line;
    return items;
}

void WriteRecipientList(const QString &path, const QStringList &items)
{
    QByteArray bytes;
    for (const QString &item : items)
        bytes += (item + QStringLiteral("\r\n")).toUtf8();
    platform::saveFileAtomically(QFile::encodeName(path).toStdString(),
                                 std::string_view(bytes.data(), size_t(bytes.size())));
}

TEMDestFrm::TEMDestFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("EMDestFrm"), QString(), QSize(313, 260),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Recipient address"));
    Edit1->installEventFilter(this);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Recipients"));
    auto button = [this](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        // Qt makes buttons in a dialog auto-default, so Enter could press one of them; here Enter
        // in Edit1 belongs to eventFilter.
        b->setAutoDefault(false);
    };
    button(Button1, "Button1", "&Add");
    button(Button2, "Button2", "&Remove");
    button(Button3, "Button3", "&Clear");
    button(Button4, "Button4", "&Load");
    button(Button5, "Button5", "&Save");
    button(Button7, "Button7", "&OK");
    button(Button6, "Button6", "&Cancel");
    auto guarded = [this](QPushButton *b, void (TEMDestFrm::*handler)()) {
        // The handlers run through vcl::guard because a C++ exception must not travel out of a
        // slot into Qt's event loop.
        connect(b, &QPushButton::clicked, this, [this, handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
    };
    guarded(Button1, &TEMDestFrm::Button1Click);
    guarded(Button2, &TEMDestFrm::Button2Click);
    guarded(Button3, &TEMDestFrm::Button3Click);
    guarded(Button4, &TEMDestFrm::Button4Click);
    guarded(Button5, &TEMDestFrm::Button5Click);
    connect(Button7, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button6, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Edit1, 0, 0);
    grid->addWidget(Button1, 0, 1);
    grid->addWidget(ListBox1, 1, 0, 6, 1);
    grid->addWidget(Button2, 1, 1);
    grid->addWidget(Button3, 2, 1);
    grid->addWidget(Button4, 3, 1);
    grid->addWidget(Button5, 4, 1);
    grid->setRowStretch(5, 1);
    grid->addWidget(Button7, 6, 1);
    grid->addWidget(Button6, 7, 1);
    Edit1->setFocus();
    fitToControls();
}

void TEMDestFrm::SetListName(const QString &name)
{
    setWindowTitle(QStringLiteral("Edit list of \"") + name + QStringLiteral("\" recipients"));
}

QStringList TEMDestFrm::Items() const
{
    QStringList items;
    for (int i = 0; i < ListBox1->count(); ++i)
        items << ListBox1->item(i)->text();
    return items;
}

void TEMDestFrm::SetItems(const QStringList &items)
{
    ListBox1->clear();
    ListBox1->addItems(items);
}

// The trimmed form is added, and an address that is already listed is added again. On a refusal
// the typed text is replaced by the prompt.
void TEMDestFrm::Button1Click()
{
    QString trimmed;
    if (IsEMailAddressText(Edit1->text(), trimmed)) {
        ListBox1->addItem(trimmed);
        Edit1->clear();
    } else {
        QApplication::beep();
        Edit1->setText(kInvalidPrompt);
    }
}

void TEMDestFrm::Button2Click()
{
    const int row = ListBox1->currentRow();
    // The current row can be an unselected one, and it is -1 when there is none; nothing is
    // removed then. takeItem hands the item over to the caller, which has to delete it.
    if (row >= 0 && ListBox1->item(row)->isSelected())
        delete ListBox1->takeItem(row);
}

void TEMDestFrm::Button3Click() { ListBox1->clear(); }

void TEMDestFrm::Button4Click()
{
    QString chosen;
    if (!RunFileDialog(QStringLiteral("Load email addresses from file"), chosen))
        return;
    // A list that cannot be loaded leaves the one shown as it is.
    QStringList items;
    try {
        // The hourglass scope lies inside the try block, so it ends before the error box opens.
        vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
        items = ReadRecipientList(chosen);
    } catch (const platform::FileIoError &error) {
        ShowError(QString::fromStdString(error.what()));
        return;
    }
    // The file's items replace the list instead of being added to it, and they go in as read,
    // empty lines included. AddressDir moves only after a successful load.
    ListBox1->clear();
    ListBox1->addItems(items);
    AddressDir = folderOf(chosen);
}

void TEMDestFrm::Button5Click()
{
    QString chosen;
    if (!RunFileDialog(QStringLiteral("Save email addresses to file"), chosen))
        return;
    // An empty list writes no file, yet the chosen folder is still remembered below.
    if (ListBox1->count() > 0) {
        if (!FileNameHasPoint(chosen))
            chosen += QStringLiteral(".txt");
        try {
            WriteRecipientList(chosen, Items());
        } catch (const platform::FileIoError &error) {
            ShowError(QString::fromStdString(error.what()));
            return;
        }
    }
    AddressDir = folderOf(chosen);
}

void TEMDestFrm::ShowError(const QString &text)
{
    TMessageDialog box(this);
    // The editor itself stays on top, so an ordinary box could open hidden behind it.
    box.StayOnTop = TMsgDlgStayOnTop::stAlways;
    box.LineSeparator.clear();
    (void)box.ExecuteMsg(text, vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

bool TEMDestFrm::RunFileDialog(const QString &caption, QString &chosenFile)
{
    TSaveFrm dialog(this);
    dialog.setWindowTitle(caption);
    dialog.StartDir = AddressDir;
    dialog.SetFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")});
    vcl::centerOver(&dialog, this);
    // The result of exec is not looked at; HasChosenFile alone decides, and chosenFile is left
    // untouched when it says no.
    dialog.exec();
    // OK with nothing typed or selected leaves only the default extension,
    // which names no file: Load would read and Save would write a file of
    // that name in the working folder.
    if (!dialog.HasChosenFile())
        return false;
    chosenFile = dialog.ChosenFile;
    return true;
}

bool TEMDestFrm::event(QEvent *event)
{
    // Its file dialog stays above it, whatever raised the editor.
    if (event->type() == QEvent::WindowActivate)
        vcl::raiseOpenDialogs(this);
    return vcl::DesignedDialog::event(event);
}

bool TEMDestFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            vcl::guard([this] { Button1Click(); });
            // The key is swallowed here, so it adds the address and does not reach the dialog's
            // own handling of Enter.
            return true;
        }
    }
    return vcl::DesignedDialog::eventFilter(watched, event);
}
