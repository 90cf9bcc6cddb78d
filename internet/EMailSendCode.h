#pragma once

// The e-mail window TEMailSendFrm ("E-mail streamed file(s)"): the titles
// the main window put in as attachments, recipients, subject and text, and
// a send on its own worker thread TSMTPThread with progress, estimate and
// the connection's state. Keeps its own keys in section EMail of the
// settings file. Modeless; lives on the UI thread.
//
// Threads: every member runs on the UI thread except SendMail, which the
// worker runs; it hands every step that shows a dialog or touches a widget
// to the UI thread and waits for it (TSMTPThread::Synchronize). The window
// joins its worker before it goes away, so a worker never reports to a
// freed window; the main window frees a closed window only once its send
// has ended (SendRunning).

#include "platform/net/SmtpClient.h"
#include "platform/threads/Mailbox.h"
#include "platform/threads/WorkerThread.h"
#include "platform/vcl/MessagePresenter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class TEMailSendFrm;

// One send: the worker thread that runs TEMailSendFrm::SendMail, and the
// SMTP client it sends through. Created and destroyed on the UI thread.
class TSMTPThread {
public:
    explicit TSMTPThread(TEMailSendFrm *form);
    ~TSMTPThread(); // abandons the send and joins the worker
    TSMTPThread(const TSMTPThread &) = delete;
    TSMTPThread &operator=(const TSMTPThread &) = delete;

    // Starts the worker; false when no thread could be had.
    bool Start();
    // Worker: runs `step` on the UI thread and waits until it is done,
    // passing on what it throws. Once abandoned, runs nothing and returns.
    void Synchronize(const std::function<void()> &step);
    // UI thread: no further step runs, a waiting worker goes on, and the
    // SMTP transfer is cancelled. For closing the program.
    void Abandon();
    bool Abandoned() const;
    // The worker has left SendMail (step 9 done or skipped).
    bool Finished() const { return m_finished; }
    void Join() { m_thread.join(); }

    TEMailSendFrm *const Form;
    platform::net::SmtpClient Client;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool abandoned = false;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::atomic<bool> m_finished{false};
    platform::WorkerThread m_thread;
};

// The window the main window's "&Mail to..." fills, or nothing.
extern TEMailSendFrm *EMailSendFrm;

class TEMailSendFrm : public QWidget {
public:
    // No parent: the window has its own task bar button. `owner` is the
    // main window it is centred over.
    explicit TEMailSendFrm(QWidget *owner);
    ~TEMailSendFrm() override;

    // ---- called by the main window ----
    void ClearMessage();
    // Lists a title to attach; one whose file cannot go into a mail (gone,
    // no regular file, too large) is not listed, and the reason comes back
    // ("" when it was listed).
    QString AddAttachment(const QString &author, const QString &title, const QString &length,
                          const QString &streamMode, const QString &filePath, int64_t fileSize);
    QString SettingsFile;
    QString AddressDir;
    bool Sending = false;
    // Called when the user closed the window (it is hidden then), so the
    // main window can free it later.
    std::function<void(TEMailSendFrm *)> OnHidden;
    // A send's worker still exists (it may be ending).
    bool SendRunning() const { return SMTPThread != nullptr; }

    // ---- the window's own work ----
    void LoadSettings();
    void SaveSettings();
    void SendButtonClick();
    void CancelButtonClick();
    void SetupButtonClick();
    void EditRecipients(QComboBox *list, const QString &name);
    void SetSending(bool sending);
    bool NoRecipients();
    // Names every listed item the mail client refuses as an address; false
    // when none is left to send to or the user does not send to the others.
    bool AcceptRecipients();
    // The text's list of the attachments, for the listed rows `rows`.
    QStringList BuildAttachmentSummary(const std::vector<int> &rows) const;
    // The files of the listed titles that can go into the mail, and the
    // rows they are on; names the others in a box. False when the user
    // then does not send without them.
    bool TakeAttachments(std::vector<std::string> &files, std::vector<int> &rows);
    void UpdateTimeEstimate(int percent, int64_t bytes);
    void msSMTP1Progress(int percent, int64_t bytes);
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext = 0);
    void ShowStatus(const QString &text);
    QString StatusText() const;
    // The send itself; the worker runs it.
    void SendMail(TSMTPThread &thread);

    // Fields.
    int RASIndex = 0;
    int Speed = 3000;
    int64_t TotalBytes = 0;
    QDateTime SendStart;
    bool FirstProgress = false;
    int LastPercent = 0;
    bool ChildOpen = false;
    std::unique_ptr<TSMTPThread> SMTPThread;
    // The SMTP client's and message's settings.
    QString Server, SenderAddress, SenderName, LogFile;
    int CharSet = 0;
    int Encoding = 0;

    // Controls.
    QToolButton *SendButton = nullptr, *CancelButton = nullptr, *SetupButton = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QComboBox *comboTo = nullptr, *comboCC = nullptr, *comboBCC = nullptr;
    QLineEdit *SubjectEdit = nullptr;
    QPlainTextEdit *BodyMemo = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QLabel *Label2 = nullptr, *Label3 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    platform::Mailbox &Mailbox() { return m_mailbox; }

protected:
    // The dial-up phone book's entries (counted from 1).
    QStringList PhoneBook() const;
    // Step 7 of a send, on the worker: dials the chosen entry when its
    // connection is not up; false when dialling failed.
    bool DialUp(TSMTPThread &thread);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TSMTPThread;
    void FinishSend();
    // The steps of SendMail. On the UI thread: the checks before a send
    // (false: nothing is sent), the message from the window's fields, the
    // window locked while the attachments go into the message, the
    // client's settings, and the window unlocked again once the send is
    // over (`locked`: LockForSending began). On the worker: the transfer,
    // with a box for what it could not deliver.
    bool ReadyToSend(std::vector<std::string> &files, std::vector<int> &rows);
    platform::net::MailMessage ComposeMessage() const;
    void LockForSending(platform::net::MailMessage &message, const std::vector<std::string> &files,
                        const std::vector<int> &rows);
    void PrepareClient(platform::net::SmtpClient &client) const;
    void TransferMessage(TSMTPThread &thread, const platform::net::MailMessage &message);
    void EndSend(bool locked);
    void BringToFront();
    // Raises the window and then the dialogs open over it.
    void RaiseWithDialogs();
    QWidget *m_owner;
    platform::Mailbox m_mailbox;
    int m_disconnectListener = 0;
};
