/*
 * Lets the user write a mail with the listed files attached and sends it over SMTP on a worker
 * thread. A press of Send starts the worker, which runs SendMail; steps that touch the window are
 * handed to the UI thread through Synchronize while the worker waits. Recipients, subject and
 * files are checked, the message is copied out of the controls, a dial-up entry is dialled if
 * needed, and the transfer reports back through the client's events. Afterwards the window is
 * unlocked and FinishSend, posted last, joins the worker. Settings are loaded when the window is
 * shown and saved at close and after setup.
 */
#include "internet/EMailSendCode.h"

#include "dialogs/MsgDlg.h"
#include "dialogs/TimeTexts.h"
#include "internet/EMailDestCode.h"
#include "internet/MailSetupCode.h"
#include "library/CatalogRows.h"
#include "platform/ini/IniFile.h"
#include "platform/net/DialUp.h"
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/EscapeCloses.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/PlainText.h"
#include "platform/vcl/ScreenCursor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

// The destructor sets this back to null if it still points at the window being destroyed.
TEMailSendFrm *EMailSendFrm = nullptr;

namespace {

constexpr const char *kSection = "EMail";
// The attachment list's hidden columns: size in bytes, full path.
constexpr int kSizeColumn = 5;
constexpr int kPathColumn = 6;

QString qs(const std::string &text) { return QString::fromStdString(text); }
std::string ss(const QString &text) { return text.toStdString(); }

QStringList itemsOf(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// The list's addresses that the mail client takes; the others are left to
// RefusedRecipients to name.
std::vector<std::string> addressesOf(const QComboBox *list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        if (platform::net::IsSafeMailAddress(ss(list->itemText(i))))
            out.push_back(ss(list->itemText(i)));
    return out;
}

// A child dialog is open for the scope's life: the window's activation
// does not bring it to the front meanwhile.
struct ChildOpenScope {
    // Cleared, not restored, at the end of the scope, so two scopes must not overlap: the end of
    // the inner one would already report that no dialog is open.
    bool &flag;
    explicit ChildOpenScope(bool &childOpen) : flag(childOpen) { flag = true; }
    ~ChildOpenScope() { flag = false; }
    ChildOpenScope(const ChildOpenScope &) = delete;
    ChildOpenScope &operator=(const ChildOpenScope &) = delete;
};

QString sizeKBText(int64_t bytes)
{
    // SizeText gets a 32-bit count, so a negative size becomes 0 and a very large one stops at
    // 2147483647 bytes instead of wrapping round to a wrong figure.
    const int32_t clamped = int32_t(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
    return qs(SizeText(clamped, ss(QLocale().groupSeparator())));
}

} // namespace

// ---- the worker ---------------------------------------------------------------

TSMTPThread::TSMTPThread(TEMailSendFrm *form) : Form(form) {}

// The order matters: a worker waiting in Synchronize needs the UI thread, which is itself stuck in
// join here. Abandon first wakes the worker and cancels its transfer, so that the join can end.
TSMTPThread::~TSMTPThread()
{
    Abandon();
    m_thread.join();
}

// The return value tells only whether the thread was started, not how the send went. The thread
// body runs SendMail to its end and then asks the UI thread to clean up, since a thread cannot
// join itself.
bool TSMTPThread::Start()
{
    return m_thread.start([this] {
        try {
            Form->SendMail(*this);
        } catch (...) {
            // Nothing leaves the worker.
        }
        // Set before the call is posted, because FinishSend does nothing unless it finds the
        // thread finished.
        m_finished = true;
        // Held across the test and the post, so the window's destructor cannot get through Abandon
        // in between and leave a call posted to a dead window.
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->abandoned) {
            // The pointer is copied because FinishSend destroys this thread object; the posted
            // call must not read Form through it.
            TEMailSendFrm *form = Form;
            form->Mailbox().postCall([form] { vcl::guard([form] { form->FinishSend(); }); });
        }
    });
}

// Runs the step on the UI thread and waits until it has finished or the thread is abandoned. Call
// it from the worker only: on the UI thread it would wait for a call that this very wait keeps
// from running. After Abandon it returns without running the step, so a caller must give its
// results a fitting value beforehand, as SendMail does with go = false.
void TSMTPThread::Synchronize(const std::function<void()> &step)
{
    struct Call {
        std::function<void()> step;
        bool done = false;
        std::exception_ptr error;
    };
    // Owned jointly by the posted call and the waiting worker, for after Abandon the worker stops
    // waiting while the call may still be queued. The state is copied from m_shared for the same
    // reason: a queued call must not reach into a destroyed thread object.
    auto call = std::make_shared<Call>();
    call->step = step;
    std::shared_ptr<Shared> shared = m_shared;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->abandoned)
            return;
        Form->Mailbox().postCall([shared, call] {
            {
                // The lock covers only the test. A step can keep a modal box open for minutes, and
                // Abandon must be able to take the mutex meanwhile.
                std::lock_guard inner(shared->mutex);
                if (shared->abandoned)
                    return;
            }
            try {
                call->step();
            } catch (...) {
                // Carried over to the worker and thrown again there, so a failing step ends up in
                // the worker's own try blocks and not in the event loop.
                call->error = std::current_exception();
            }
            std::lock_guard inner(shared->mutex);
            call->done = true;
            shared->changed.notify_all();
        });
    }
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return call->done || shared->abandoned; });
    if (call->done && call->error)
        std::rethrow_exception(call->error);
}

// Releases a worker blocked in Synchronize and makes steps that have not begun yet do nothing. The
// client is cancelled after the lock has been let go.
void TSMTPThread::Abandon()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->abandoned = true;
        m_shared->changed.notify_all();
    }
    Client.cancel();
}

bool TSMTPThread::Abandoned() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->abandoned;
}

// ---- the window -------------------------------------------------------------------

TEMailSendFrm::TEMailSendFrm(QWidget *owner) : QWidget(nullptr), m_owner(owner)
{
    // The owner is only remembered and not made the Qt parent, so this is a top-level window of
    // its own that Qt does not delete together with the owner.
    setObjectName(QStringLiteral("EMailSendFrm"));
    setWindowTitle(QStringLiteral("E-mail streamed file(s)"));
    // The font its dialogs and the main window are drawn in.
    setFont(vcl::designFontPoints(QStringLiteral("Arial"), 8));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(vcl::clientSizeFromOuter(QSize(520, 460)));
    vcl::closeOnEscape(this);

    auto *toolBar = new QToolBar(this);
    auto tool = [&](QToolButton *&b, const char *name, const char *caption, const char *hint) {
        b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        vcl::setHint(b, QString::fromLatin1(hint));
        toolBar->addWidget(b);
    };
    tool(SendButton, "SendButton", "Send", "Send|Send email");
    tool(CancelButton, "CancelButton", "Cancel", "Cancel|Canel email being sent");
    toolBar->addSeparator();
    tool(SetupButton, "SetupButton", "Setup", "Setup|Email setup");
    CancelButton->setEnabled(false);

    auto *grid = new QGridLayout;
    auto row = [&](QPushButton *&b, QComboBox *&list, const char *name, const char *caption, const char *listName,
                   int at) {
        b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        list = new QComboBox(this);
        list->setObjectName(QString::fromLatin1(listName));
        list->setEditable(false);
        // Turns a caption such as "&BCC..." into "BCC".
        list->setAccessibleName(QString(QString::fromLatin1(caption)).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
        grid->addWidget(b, at, 0);
        grid->addWidget(list, at, 1);
    };
    row(Button1, comboTo, "Button1", "&To...", "comboTo", 0);
    row(Button2, comboCC, "Button2", "&CC...", "comboCC", 1);
    row(Button3, comboBCC, "Button3", "&BCC...", "comboBCC", 2);
    auto *subjectLabel = new QLabel(QStringLiteral("&Subject"), this);
    SubjectEdit = new QLineEdit(this);
    SubjectEdit->setObjectName(QStringLiteral("SubjectEdit"));
    subjectLabel->setBuddy(SubjectEdit);
    grid->addWidget(subjectLabel, 3, 0);
    grid->addWidget(SubjectEdit, 3, 1);

    BodyMemo = new QPlainTextEdit(this);
    BodyMemo->setObjectName(QStringLiteral("BodyMemo"));
    BodyMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vcl::setHint(BodyMemo, QStringLiteral("Message text|Enter email message text"));
    BodyMemo->setAccessibleName(vcl::shortHint(vcl::hintOf(BodyMemo)));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setColumnCount(7);
    ListView1->setHeaderLabels({QStringLiteral("Author"), QStringLiteral("Title"), QStringLiteral("Length"),
                                QStringLiteral("Size (KB)"), QStringLiteral("Stream mode"), QString(), QString()});
    // The -1 leaves the Length column at Qt's default width.
    const int widths[] = {80, 100, -1, 60, 90};
    for (int c = 0; c < 5; ++c)
        if (widths[c] > 0)
            ListView1->setColumnWidth(c, widths[c]);
    ListView1->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    ListView1->headerItem()->setTextAlignment(3, Qt::AlignCenter);
    ListView1->setColumnHidden(kSizeColumn, true);
    ListView1->setColumnHidden(kPathColumn, true);
    vcl::setHint(ListView1, QStringLiteral("Files|Files being sent as attachments"));
    ListView1->setAccessibleName(vcl::shortHint(vcl::hintOf(ListView1)));

    Label2 = new QLabel(QStringLiteral("Estimated time left"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("Idle"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel *label : {Label2, Label3})
        label->setTextFormat(Qt::PlainText);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(toolBar);
    layout->addLayout(grid);
    layout->addWidget(BodyMemo, 1);
    layout->addWidget(ListView1, 1);
    auto *estimate = new QHBoxLayout;
    estimate->addWidget(Label2);
    estimate->addStretch(1);
    estimate->addWidget(Label3);
    layout->addLayout(estimate);
    layout->addWidget(ProgressBar1);
    layout->addWidget(StatusBar1);

    auto guarded = [this](auto *sender, auto signal, std::function<void()> handler) {
        connect(sender, signal, this, [handler] { vcl::guard(handler); });
    };
    guarded(SendButton, &QToolButton::clicked, [this] { SendButtonClick(); });
    guarded(CancelButton, &QToolButton::clicked, [this] { CancelButtonClick(); });
    guarded(SetupButton, &QToolButton::clicked, [this] { SetupButtonClick(); });
    guarded(Button1, &QPushButton::clicked, [this] { EditRecipients(comboTo, QStringLiteral("To")); });
    guarded(Button2, &QPushButton::clicked, [this] { EditRecipients(comboCC, QStringLiteral("CC")); });
    guarded(Button3, &QPushButton::clicked, [this] { EditRecipients(comboBCC, QStringLiteral("BCC")); });

    // The dial-up entry the window dials through: its connection going
    // down is shown.
    m_disconnectListener = platform::net::addDisconnectListener([this](const std::string &entry) {
        vcl::guard([this, &entry] {
            // RASIndex counts from 1, with 0 for no dial-up, so 2 means book.at(1). The book is
            // read afresh, and an index beyond its end matches nothing.
            const QStringList book = PhoneBook();
            if (RASIndex >= 1 && RASIndex <= book.size() && book.at(RASIndex - 1) == qs(entry))
                ShowStatus(QStringLiteral("RAS disconnected."));
        });
    });
}

TEMailSendFrm::~TEMailSendFrm()
{
    // The worker must not outlive the window it reports to: stop it from
    // waiting on this window, cancel its transfer, and wait for it.
    SMTPThread.reset();
    platform::net::removeDisconnectListener(m_disconnectListener);
    if (EMailSendFrm == this)
        EMailSendFrm = nullptr;
}

void TEMailSendFrm::ClearMessage()
{
    comboTo->clear();
    comboCC->clear();
    comboBCC->clear();
    ListView1->clear();
    BodyMemo->clear();
    SubjectEdit->clear();
    // The sum belongs to the attachment list; left standing, it would lengthen the estimate of the
    // next mail.
    TotalBytes = 0;
}

// Returns an empty string when the file was added and otherwise the reason for refusing it, in
// which case list and total stay unchanged. The file is judged alone, with 0 bytes attached before
// it; TakeAttachments judges the files together at sending time.
QString TEMailSendFrm::AddAttachment(const QString &author, const QString &title, const QString &length,
                                     const QString &streamMode, const QString &filePath, int64_t fileSize)
{
    // Only a regular file (also through a link) is listed and mailed: a
    // pipe would hold the send up and a device such as /dev/zero never ends.
    if (const std::string refusal = platform::net::AttachmentRefusal(ss(filePath), 0); !refusal.empty())
        return qs(refusal);
    auto *item = new QTreeWidgetItem(ListView1);
    item->setText(0, author);
    item->setText(1, title);
    item->setText(2, length);
    item->setText(3, sizeKBText(fileSize));
    item->setText(4, streamMode);
    item->setText(kSizeColumn, QString::number(fileSize));
    item->setText(kPathColumn, filePath);
    item->setTextAlignment(2, Qt::AlignCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
    TotalBytes += fileSize;
    // The estimate is in tenths of a second, so the factor allows 1.375 sent bytes for each file
    // byte: 600000 bytes at 3000 bytes/s give 2750 tenths, or 275 seconds. A Speed of 100 or less
    // leaves the label as it was, which also keeps zero out of the division.
    if (Speed > 100)
        Label3->setText(qs(TenthsToTimeText(int64_t(double(TotalBytes) * 13.75 / Speed))));
    return {};
}

// Keys missing from the file take the defaults given here: no server, no dial-up entry and a speed
// of 3000 bytes/s, which UpdateTimeEstimate later replaces by a measured one.
void TEMailSendFrm::LoadSettings()
{
    platform::IniFile ini(ss(SettingsFile));
    Server = qs(ini.readString(kSection, "Server", ""));
    SenderAddress = qs(ini.readString(kSection, "EMail Address", ""));
    SenderName = qs(ini.readString(kSection, "Name", ""));
    RASIndex = ini.readInteger(kSection, "RAS", 0);
    LogFile = qs(ini.readPath(kSection, "Log File", ""));
    CharSet = ini.readInteger(kSection, "CharSet", 0);
    Encoding = ini.readInteger(kSection, "Encoding", 0);
    Speed = ini.readInteger(kSection, "Speed", 3000);
}

void TEMailSendFrm::SaveSettings()
{
    platform::IniFile ini(ss(SettingsFile));
    ini.writeString(kSection, "Server", ss(Server));
    ini.writeString(kSection, "EMail Address", ss(SenderAddress));
    ini.writeString(kSection, "Name", ss(SenderName));
    ini.writeInteger(kSection, "RAS", RASIndex);
    ini.writePath(kSection, "Log File", ss(LogFile));
    ini.writeInteger(kSection, "CharSet", CharSet);
    ini.writeInteger(kSection, "Encoding", Encoding);
    ini.writeInteger(kSection, "Speed", Speed);
    ini.flush();
}

void TEMailSendFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Loading then would overwrite values that are not saved yet, such as a Speed just
    // measured.
    if (!event->spontaneous())
        vcl::guard([this] { LoadSettings(); });
}

// Closing hides the window. A running transfer is told to cancel but is not waited for; the worker
// ends in its own time. OnHidden comes last, after the settings are saved and the window is
// hidden.
void TEMailSendFrm::closeEvent(QCloseEvent *event)
{
    vcl::guard([this] {
        if (Sending && SMTPThread)
            SMTPThread->Client.cancel();
        SaveSettings();
    });
    event->accept();
    hide();
    if (OnHidden)
        OnHidden(this);
}

bool TEMailSendFrm::event(QEvent *event)
{
    // While a child dialog is open the window does not come to the front
    // itself, but whatever raised it to be activated, the dialogs go above.
    if (event->type() == QEvent::WindowActivate) {
        if (ChildOpen)
            vcl::raiseOpenDialogs(this);
        else
            RaiseWithDialogs();
    }
    return QWidget::event(event);
}

void TEMailSendFrm::RaiseWithDialogs()
{
    raise();
    vcl::raiseOpenDialogs(this);
}

void TEMailSendFrm::BringToFront()
{
    RaiseWithDialogs();
    activateWindow();
}

int TEMailSendFrm::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    BringToFront();
    TMessageDialog dialog(this);
    dialog.Position = TMsgDlgPosition::poParentCenter;
    dialog.StayOnTop = TMsgDlgStayOnTop::stAlways;
    dialog.MsgType = type;
    dialog.Buttons = buttons;
    dialog.HelpContext = helpContext;
    const int result = dialog.ExecuteText(text);
    BringToFront();
    return result;
}

void TEMailSendFrm::ShowStatus(const QString &text) { StatusBar1->showMessage(text); }

QString TEMailSendFrm::StatusText() const { return StatusBar1->currentMessage(); }

// Cancel is enabled exactly when the other controls are not. A second call with false changes
// nothing, which matters because both the closed connection and EndSend make one.
void TEMailSendFrm::SetSending(bool sending)
{
    CancelButton->setEnabled(sending);
    for (QWidget *control : std::initializer_list<QWidget *>{SendButton, SetupButton, Button1, Button2, Button3,
                                                             comboTo, comboCC, comboBCC, SubjectEdit, BodyMemo,
                                                             ListView1})
        control->setEnabled(!sending);
    if (!sending) {
        ProgressBar1->setValue(0);
        Label2->setText(QStringLiteral("Estimated time left"));
        Label3->setText(QStringLiteral("Idle"));
    }
}

bool TEMailSendFrm::NoRecipients()
{
    if (comboTo->count() > 0 || comboCC->count() > 0 || comboBCC->count() > 0)
        return false;
    ShowMsg(QStringLiteral("Please specify at least one recipient!"), vcl::MsgDlgType::Error,
            vcl::buttonBit(vcl::MsgDlgBtn::OK));
    BringToFront();
    return true;
}

// Refused entries stay in the lists; addressesOf skips them by the same test when the message is
// built.
bool TEMailSendFrm::AcceptRecipients()
{
    // Whatever put an item into a list (the editor, a list file), only what
    // the mail client takes as an address reaches a header or the server.
    QStringList refused;
    bool anyValid = false;
    for (const QComboBox *list : {comboTo, comboCC, comboBCC}) {
        for (int i = 0; i < list->count(); ++i) {
            if (platform::net::IsSafeMailAddress(ss(list->itemText(i))))
                anyValid = true;
            else
                refused << QStringLiteral("\"") + VisibleAddressText(list->itemText(i)) +
                               QStringLiteral("\" is not a valid email address !");
        }
    }
    if (refused.isEmpty())
        return true;
    const QString text = vcl::listedLines(refused);
    // With one good and one bad address the user may go on without the bad one. With bad ones
    // alone there is nobody to send to, so the box offers only OK and the send ends.
    if (!anyValid) {
        ShowMsg(text, vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK));
        return false;
    }
    return ShowMsg(text + QStringLiteral("\r\n\r\nSend to the other recipients anyway?"), vcl::MsgDlgType::Warning,
                   vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No)) ==
           vcl::modalResultOf(vcl::MsgDlgBtn::Yes);
}

// rows holds the list rows that are really sent, and the numbering follows their place in it: rows
// 0 and 2 appear as "1." and "2.". The two empty lines at the start set the block off from the
// message text.
QStringList TEMailSendFrm::BuildAttachmentSummary(const std::vector<int> &rows) const
{
    const QString ruler(76, QLatin1Char('='));
    QStringList lines = {QString(), QString(), ruler, QStringLiteral("Attachment(s):")};
    for (size_t i = 0; i < rows.size(); ++i) {
        const QTreeWidgetItem *item = ListView1->topLevelItem(rows[i]);
        lines << QString::number(i + 1) + QStringLiteral(".  \"") + item->text(1) + QStringLiteral("\" by ") +
                     item->text(0) + QStringLiteral(" (") + item->text(2) + QStringLiteral(" --- ") + item->text(3) +
                     QStringLiteral(" KB --- ") + item->text(4) + QStringLiteral(")");
    }
    lines << ruler << QStringLiteral("Created and sent using Tunemill (tm)") << ruler;
    return lines;
}

bool TEMailSendFrm::TakeAttachments(std::vector<std::string> &files, std::vector<int> &rows)
{
    // A listed title's file may have gone, changed kind or grown since.
    QStringList refused;
    // Grows by the accepted files only and is passed to AttachmentRefusal, so a file is judged
    // together with those taken before it. A refused one takes up no room for the next.
    uint64_t attached = 0;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const std::string path = ss(ListView1->topLevelItem(i)->text(kPathColumn));
        uint64_t size = 0;
        if (const std::string refusal = platform::net::AttachmentRefusal(path, attached, &size); !refusal.empty()) {
            refused << qs(refusal);
            continue;
        }
        attached += size;
        // files and rows grow together, so files[i] is the path of list row rows[i]; this way the
        // summary names just the files that are attached.
        files.push_back(path);
        rows.push_back(i);
    }
    return refused.isEmpty() ||
           ShowMsg(vcl::listedLines(refused) + QStringLiteral("\r\n\r\nSend the mail without them?"),
                   vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No)) ==
               vcl::modalResultOf(vcl::MsgDlgBtn::Yes);
}

// The first report only shows "Calculating...". Later ones recompute when the percentage has
// changed, and 0 is skipped because it is the divisor.
void TEMailSendFrm::UpdateTimeEstimate(int percent, int64_t bytes)
{
    if (FirstProgress) {
        Label3->setText(QStringLiteral("Calculating..."));
    } else if (percent != 0 && percent != LastPercent) {
        LastPercent = percent;
        const int64_t elapsedMs = std::max<int64_t>(0, SendStart.msecsTo(QDateTime::currentDateTime()));
        // Assumes an even rate: 25 percent after 30000 ms gives 30000 * 75 / 25 = 90000 ms, passed
        // on as 900 tenths.
        const int64_t remainingMs = elapsedMs * (100 - percent) / percent;
        Label3->setText(qs(TenthsToTimeText(remainingMs / 100)));
        // No time has passed yet: no rate to learn.
        if (elapsedMs > 0) {
            const double rate = double(bytes) / (double(elapsedMs) / 1000.0);
            // Kept for the next estimate in AddAttachment and saved with the settings; 600000
            // bytes in 30 seconds give 20000. The cap keeps the value within an int.
            Speed = int(std::min<double>(std::llround(rate), std::numeric_limits<int32_t>::max()));
            // Grouped like the size column, whatever the locale's default.
            QLocale locale;
            locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
            Label2->setText(QStringLiteral("Estimated time left (at ") + locale.toString(qlonglong(Speed)) +
                            QStringLiteral(" bytes/s)"));
        }
    }
    FirstProgress = false;
}

void TEMailSendFrm::msSMTP1Progress(int percent, int64_t bytes)
{
    ShowStatus(QString::number(bytes) + QStringLiteral(" bytes sent (") + QString::number(percent) +
               QStringLiteral("%)"));
    ProgressBar1->setValue(percent);
    UpdateTimeEstimate(percent, bytes);
}

// The editor works on a copy of the list. Cancel drops it together with any change of folder, and
// OK replaces the whole list.
void TEMailSendFrm::EditRecipients(QComboBox *list, const QString &name)
{
    TEMDestFrm editor(this);
    editor.AddressDir = AddressDir;
    editor.SetListName(name);
    editor.SetItems(itemsOf(list));
    vcl::centerOver(&editor, this);
    ChildOpenScope childOpen{ChildOpen};
    if (editor.exec() == QDialog::Accepted) {
        list->clear();
        list->addItems(editor.Items());
        if (list->count() > 0)
            list->setCurrentIndex(0);
        AddressDir = editor.AddressDir;
    }
}

void TEMailSendFrm::SetupButtonClick()
{
    TSetupDlg dialog(this);
    vcl::centerOver(&dialog, this);
    ChildOpenScope childOpen{ChildOpen};
    dialog.ServerEdit->setText(Server);
    dialog.UserAddressEdit->setText(SenderAddress);
    dialog.UserNameEdit->setText(SenderName);
    // With "None" at index 0 the box index equals RASIndex, and phone-book entry k sits at index
    // k.
    dialog.RASComboBox->addItem(QStringLiteral("None"));
    dialog.RASComboBox->addItems(PhoneBook());
    dialog.LogFileNameEdit->setText(LogFile);
    auto select = [&] {
        // An index beyond the phone book, say 4 with two entries left, selects nothing rather than
        // a wrong entry. Encoding and CharSet offer only 0 and 1 here, so other stored values are
        // pulled to the nearer one.
        dialog.RASComboBox->setCurrentIndex(RASIndex >= 0 && RASIndex < dialog.RASComboBox->count() ? RASIndex : -1);
        dialog.EncodingComboBox->setCurrentIndex(std::clamp(Encoding, 0, 1));
        dialog.CharSetComboBox->setCurrentIndex(std::clamp(CharSet, 0, 1));
    };
    select();
    if (dialog.exec() != QDialog::Accepted)
        return;
    Server = dialog.ServerEdit->text();
    SenderAddress = dialog.UserAddressEdit->text().left(255);
    SenderName = dialog.UserNameEdit->text().left(255);
    RASIndex = dialog.RASIndex();
    LogFile = dialog.LogFileNameEdit->text();
    Encoding = dialog.EncodingComboBox->currentIndex();
    CharSet = dialog.CharSetComboBox->currentIndex();
    SaveSettings();
}

QStringList TEMailSendFrm::PhoneBook() const
{
    QStringList entries;
    for (const std::string &entry : platform::net::dialUp().PhoneBook())
        entries << qs(entry);
    return entries;
}

// True means the send may go on: no entry of the phone book is chosen, the entry is already
// connected, or dialling worked. A failed dial gives false, after the user has closed the error
// box.
bool TEMailSendFrm::DialUp(TSMTPThread &thread)
{
    // The dial-up component lives on the UI thread: the dial runs there,
    // with its event loop, while the worker waits.
    bool ok = true;
    thread.Synchronize([this, &ok] {
        platform::net::DialUp &dial = platform::net::dialUp();
        const std::vector<std::string> book = dial.PhoneBook();
        if (RASIndex < 1 || int(book.size()) < RASIndex)
            return;
        const std::string entry = book[size_t(RASIndex - 1)];
        if (dial.Connected(entry))
            return;
        ShowStatus(QStringLiteral("Connecting to Internet..."));
        // Captures this window, so it is taken off again as soon as Dial returns.
        dial.OnStatusChange = [this](const std::string &name, const std::string &) {
            ShowStatus(QStringLiteral("Dialing ") + qs(name) + QStringLiteral("..."));
        };
        const std::string error = dial.Dial(entry);
        dial.OnStatusChange = {};
        if (error.empty())
            return;
        ok = false;
        ShowStatus(QStringLiteral("Connection failed!"));
        ShowMsg(QStringLiteral("Dialing error:\r\n\r\n") + qs(error), vcl::MsgDlgType::Error,
                vcl::buttonBit(vcl::MsgDlgBtn::Cancel));
    });
    return ok;
}

void TEMailSendFrm::SendButtonClick()
{
    // One send at a time: a second press while one is prepared or runs
    // starts nothing.
    if (SMTPThread)
        return;
    // The button is disabled at once and the worker does the rest. If the thread cannot be
    // started, both steps are undone, for a leftover SMTPThread would block every later press.
    SendButton->setEnabled(false);
    SMTPThread = std::make_unique<TSMTPThread>(this);
    if (!SMTPThread->Start()) {
        SMTPThread.reset();
        SendButton->setEnabled(true);
    }
}

void TEMailSendFrm::CancelButtonClick()
{
    if (SMTPThread)
        SMTPThread->Client.cancel(); // disconnecting is part of the client's cancel
}

void TEMailSendFrm::FinishSend()
{
    // Ignores a posted call that arrives when the thread object is already gone or belongs to a
    // send still running, which the reset below would cut off.
    if (!SMTPThread || !SMTPThread->Finished())
        return;
    SMTPThread.reset(); // joins the worker, which has left SendMail
    // A send refused by ReadyToSend does not get to EndSend, so its Send button is enabled again
    // here.
    if (!Sending)
        SendButton->setEnabled(true);
}

// Runs on the worker thread and touches the window only through Synchronize. A refusal by
// ReadyToSend returns straight away; a failed dial, a finished transfer and an exception all go on
// to EndSend.
void TEMailSendFrm::SendMail(TSMTPThread &thread)
{
    bool sendingSet = false;
    try {
        std::vector<std::string> files;
        std::vector<int> rows;
        bool go = false;
        thread.Synchronize([&] { go = ReadyToSend(files, rows); });
        if (!go)
            return;
        platform::net::MailMessage message;
        // One step copies the message and locks the window, so the user cannot change a field
        // between the two.
        thread.Synchronize([&] {
            message = ComposeMessage();
            // Set before LockForSending, so that an exception thrown halfway through it still gets
            // the window unlocked by EndSend.
            sendingSet = true;
            LockForSending(message, files, rows);
            PrepareClient(thread.Client);
        });
        if (DialUp(thread))
            TransferMessage(thread, message);
    } catch (...) {
        // Ends the send quietly; the window is still unlocked below.
    }
    thread.Synchronize([this, sendingSet] { EndSend(sendingSet); });
}

bool TEMailSendFrm::ReadyToSend(std::vector<std::string> &files, std::vector<int> &rows)
{
    // Setup opens first when the server is blank or RASIndex is 0. Its outcome is not tested; the
    // checks below go on after a Cancel too.
    if (Server.trimmed().isEmpty() || RASIndex == 0)
        SetupButtonClick();
    if (NoRecipients() || !AcceptRecipients())
        return false;
    if (SubjectEdit->text().trimmed().isEmpty() &&
        ShowMsg(QStringLiteral("There is not subject.  Send anyway?"), vcl::MsgDlgType::Warning,
                vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No)) !=
            vcl::modalResultOf(vcl::MsgDlgBtn::Yes))
        return false;
    return TakeAttachments(files, rows);
}

// Copies what the mail needs out of the controls, so the worker can send it without reading a
// widget. The subject is cut at 255 characters, and an empty body still gives one empty line.
platform::net::MailMessage TEMailSendFrm::ComposeMessage() const
{
    platform::net::MailMessage message;
    message.to = addressesOf(comboTo);
    message.cc = addressesOf(comboCC);
    message.bcc = addressesOf(comboBCC);
    message.subject = ss(SubjectEdit->text().left(255));
    for (const QString &line : BodyMemo->toPlainText().split(QLatin1Char('\n')))
        message.lines.push_back(ss(line));
    message.fromAddress = ss(SenderAddress);
    message.fromName = ss(SenderName);
    // Only 1 picks the second choice; any other stored number falls back to US-ASCII and MIME.
    message.charSet = CharSet == 1 ? platform::net::MailCharSet::Iso8859_1 : platform::net::MailCharSet::UsAscii;
    message.encoding = Encoding == 1 ? platform::net::MailEncoding::UUCode : platform::net::MailEncoding::Mime;
    return message;
}

// Adds the summary below the body and the files to the message, both only when there are
// attachments: a body of three lines with two files gets nine more lines, twelve in all.
void TEMailSendFrm::LockForSending(platform::net::MailMessage &message, const std::vector<std::string> &files,
                                   const std::vector<int> &rows)
{
    Sending = true;
    ShowStatus(QStringLiteral("Loading attachments..."));
    {
        vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
        if (!rows.empty()) {
            for (const QString &line : BuildAttachmentSummary(rows))
                message.lines.push_back(ss(line));
            message.attachments = files;
        }
    }
    SetSending(true);
}

// Copies the settings into the client while still on the UI thread, before the transfer starts.
// Port 25 is the standard SMTP port.
void TEMailSendFrm::PrepareClient(platform::net::SmtpClient &client) const
{
    client.server = ss(Server);
    client.port = 25;
    client.timeoutSeconds = 90;
    client.logFile = ss(LogFile);
}

void TEMailSendFrm::TransferMessage(TSMTPThread &thread, const platform::net::MailMessage &message)
{
    // Its events reach the window on the UI thread.
    thread.Synchronize([this] { FirstProgress = true; });
    platform::net::SmtpEvents &events = thread.Client.events;
    // Builds an event handler that shows a fixed text and then runs an optional second step, both
    // within one Synchronize. Only the pointer to the text is kept, so it has to be a string that
    // lives on, such as a literal.
    auto status = [this, &thread](const char *text, std::function<void()> also = {}) {
        return [this, &thread, text, also] {
            thread.Synchronize([this, text, &also] {
                ShowStatus(QString::fromLatin1(text));
                if (also)
                    also();
            });
        };
    };
    events.onOpen = status("Mail server connection open.");
    events.onPrepare = status("Preparing message...");
    // The clock for the time estimate starts here, so connecting and preparing do not lower the
    // measured rate.
    events.onSending = status("Sending message...", [this] { SendStart = QDateTime::currentDateTime(); });
    events.onMailSent = status("Mail sent!");
    events.onClosing = status("Closing connection...");
    // Unlocks the window as soon as the connection is closed, before the worker has ended;
    // SMTPThread is still set then, so a press of Send starts nothing yet.
    events.onClosed = status("Connection closed.", [this] { SetSending(false); });
    events.onCancel = status("Message cancelled!");
    events.onProgress = [this, &thread](int percent, int64_t bytes) {
        thread.Synchronize([this, percent, bytes] { msSMTP1Progress(percent, bytes); });
    };
    events.onError = [this, &thread](const std::string &text) {
        thread.Synchronize([this, &text] { ShowStatus(qs(text)); });
    };
    // The status bar moves on to the connection's end at once, so the
    // refusals are also kept for a box once the send is over.
    QStringList refusals;
    // Holds refusals by reference, so this handler may only be called while send below is running.
    events.onAddressRejected = [this, &thread, &refusals](const std::string &address, const std::string &reply) {
        thread.Synchronize([this, &address, &reply, &refusals] {
            const QString text = qs(address) + QStringLiteral(" rejected: \"") + qs(reply) + QStringLiteral("\"");
            ShowStatus(text);
            refusals << text;
        });
    };
    bool failed = false;
    QString failure;
    try {
        (void)thread.Client.send(message);
    } catch (const std::exception &error) {
        failed = true;
        failure = QString::fromUtf8(error.what());
    }
    // The box appears when the send failed, and also when it went through but an address was
    // rejected on the way.
    if (!failed && refusals.isEmpty())
        return;
    thread.Synchronize([this, &refusals, &failure] {
        // The rejected addresses come first; a failure text goes below them after an empty line,
        // or stands alone when no address was rejected.
        QString text = vcl::listedLines(refusals);
        // A send that failed on the refusals says no more than they do.
        if (text.isEmpty() || (!failure.isEmpty() && !text.contains(failure)))
            text += (text.isEmpty() ? QString() : QStringLiteral("\r\n\r\n")) + failure;
        ShowMsg(text, vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK));
    });
}

void TEMailSendFrm::EndSend(bool locked)
{
    // A send that ended before the window was locked leaves it as it was,
    // but for the Send button its press disabled.
    if (!locked) {
        SendButton->setEnabled(true);
        return;
    }
    // Reached whether the mail went out, failed or was cancelled. onClosed may have unlocked the
    // controls already; this does it for sends that never got that far, such as one whose dial
    // failed.
    Sending = false;
    SetSending(false);
    BringToFront();
}
