#include "internet/EMailDestCode.h"

#include "dialogs/SaveCode.h"
#include "platform/base/Paths.h"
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
#include <QSaveFile>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kInvalidPrompt = QStringLiteral("<invalid email address format>");

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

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
        if (out.size() >= limit) {
            out += QStringLiteral("...");
            break;
        }
        const char16_t u = c.unicode();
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
    // as /dev/zero never ends.
    const int fd = platform::openRegularFile(QFile::encodeName(path).toStdString(), O_RDONLY);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    QStringList items;
    QString line;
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
    if (!line.isEmpty())
        items << line;
    return items;
}

bool WriteRecipientList(const QString &path, const QStringList &items)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QString &item : items)
        file.write((item + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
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
    if (row >= 0 && ListBox1->item(row)->isSelected())
        delete ListBox1->takeItem(row);
}

void TEMDestFrm::Button3Click() { ListBox1->clear(); }

void TEMDestFrm::Button4Click()
{
    QString chosen;
    if (!RunFileDialog(QStringLiteral("Load email addresses from file"), chosen))
        return;
    ListBox1->clear();
    ListBox1->repaint();
    {
        vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
        ListBox1->addItems(ReadRecipientList(chosen));
    }
    AddressDir = folderOf(chosen);
}

void TEMDestFrm::Button5Click()
{
    QString chosen;
    if (!RunFileDialog(QStringLiteral("Save email addresses to file"), chosen))
        return;
    if (ListBox1->count() > 0) {
        if (!FileNameHasPoint(chosen))
            chosen += QStringLiteral(".txt");
        (void)WriteRecipientList(chosen, Items()); // a failure is not reported
    }
    AddressDir = folderOf(chosen);
}

bool TEMDestFrm::RunFileDialog(const QString &caption, QString &chosenFile)
{
    TSaveFrm dialog(this);
    dialog.setWindowTitle(caption);
    dialog.StartDir = AddressDir;
    dialog.SetFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")});
    vcl::centerOver(&dialog, this);
    dialog.exec();
    // OK with nothing typed or selected leaves only the default extension,
    // which names no file: Load would read and Save would write a file of
    // that name in the working folder.
    if (!dialog.HasChosenFile())
        return false;
    chosenFile = dialog.ChosenFile;
    return true;
}

bool TEMDestFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            vcl::guard([this] { Button1Click(); });
            return true;
        }
    }
    return vcl::DesignedDialog::eventFilter(watched, event);
}
