// The e-mail window driven as a user drives it, sending to a real mail
// server on 127.0.0.1: what arrives, what the window shows on the way, its
// refusals and failures, and closing or freeing it while a send runs.

#include "internet/EMailSendCode.h"
#include "internet/EMailDestCode.h"
#include "dialogs/SaveCode.h"
#include "internet/MailSetupCode.h"
#include "platform/ini/IniFile.h"
#include "platform/net/DialUp.h"
#include "platform/net/MailMessage.h"
#include "tests/platform/net/SmtpTestServer.h"
#include "tests/support/ModalScript.h"
#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::SmtpTestServer;
using testsupport::writeFile;

namespace {

// A fresh fixture per test holds a temporary folder, scripted answers to message boxes and the
// window under test. A test starts a local server where it needs one, lets settings() point the
// window at it through an ini file, lists titles with add() and runs sendAndWait(). What happened
// is then read from three sides: the messages the server kept, the boxes the presenter recorded
// and the status texts collected in order. Near the end, idle() tells whether the window has
// unlocked itself. Replies to boxes have to be queued before the send, because the boxes are
// answered while it runs.
class EMailSendTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    vcl::ScriptedMessagePresenter presenter;
    // Held by pointer so that a test can free the window halfway through with form.reset().
    // Declared after dir and presenter, it is destroyed before them, so the folder and the
    // presenter still exist while the window goes down.
    std::unique_ptr<TEMailSendFrm> form = std::make_unique<TEMailSendFrm>(nullptr);
    // Status texts in the order shown, recorded only from the moment settings() has connected the
    // status bar. A test that skips settings() finds this empty.
    QStringList statuses;

    fs::path ini() const { return dir / "Tunemill.ini"; }

    // Settings with a server and the dial-up entry, so no setup dialog opens.
    void settings(const std::string &server, int ras = 1)
    {
        platform::IniFile file(ini());
        file.writeString("EMail", "Server", server);
        file.writeString("EMail", "EMail Address", "me@example.org");
        file.writeString("EMail", "Name", "Me");
        // The tests rely on three kinds of value here: 0 makes the setup dialog open on Send, -1
        // is what that dialog stores when no entry was chosen, and 1 picks the first dial-up
        // entry, "Modem" in the scripted lists below.
        file.writeInteger("EMail", "RAS", ras);
        file.writePath("EMail", "Log File", (dir / "smtp.log").string());
        // The values must be on disk before the window is given the path and shown.
        file.flush();
        form->SettingsFile = QString::fromStdString(ini().string());
        // A further call to settings() would connect a second recorder and note each text twice.
        // Tests that loop over several servers therefore call it in the first round only and
        // afterwards change form->Server directly.
        QObject::connect(form->StatusBar1, &QStatusBar::messageChanged,
                         [this](const QString &text) { statuses << text; });
        form->show();
    }

    fs::path title(const std::string &name, size_t size)
    {
        std::string bytes(size, '\0');
        // The i / 97 term keeps the pattern from repeating every 256 bytes: i * 13 alone would
        // give byte 256 the value 0 again, as byte 0 has, but with the term it becomes 3328 + 2,
        // which is 2 as a byte. A block lost, doubled or moved in transit is thus likely to show
        // in the comparison with the file.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(i * 13 + i / 97);
        writeFile(dir / name, bytes);
        return dir / name;
    }

    // Creates the file first, since a title whose file is missing is refused and not listed. The
    // name serves as both title and file name, and the size handed over is the file's real one;
    // tests that need the two to differ call AddAttachment themselves.
    void add(const std::string &author, const std::string &name, size_t size)
    {
        const fs::path path = title(name, size);
        form->AddAttachment(QString::fromStdString(author), QString::fromStdString(name), "1:00", "Stereo",
                            QString::fromStdString(path.string()), int64_t(size));
    }

    // Events are processed while waiting, because the send reports to the window through the event
    // loop. A send refused by the checks beforehand is not running afterwards, so the wait ends at
    // once. The ASSERT leaves only this helper: after a timeout the test is marked as failed but
    // goes on with its next line.
    void sendAndWait()
    {
        form->SendButton->click();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return !form->SendRunning(); }, 60000));
    }

    // The state after a send that really ran, whether it succeeded or failed: inputs unlocked,
    // Cancel off, time label and bar reset. A send stopped by the checks keeps the estimate in
    // Label3, so tests of such refusals look at SendButton instead of calling this.
    bool idle() const
    {
        return form->SendButton->isEnabled() && form->SetupButton->isEnabled() && form->comboTo->isEnabled() &&
               form->SubjectEdit->isEnabled() && !form->CancelButton->isEnabled() && !form->Sending &&
               form->Label3->text() == "Idle" && form->ProgressBar1->value() == 0;
    }
};

} // namespace

TEST_F(EMailSendTest, SendingMailsTheTitlesWithTheirSummaryAndShowsEachStage)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    settings(server.address());
    // The sizes are chosen for the summary lines below, which count in thousands: 50,000 bytes
    // appear as "50 KB" (dividing by 1024 would give 48) and 2,345 bytes as "2 KB".
    add("Alpha", "one.ra", 50'000);
    add("Beta", "two.ra", 2'345);
    form->comboTo->addItem("to@example.org");
    form->comboCC->addItem("cc@example.org");
    form->comboBCC->addItem("hidden@example.org");
    form->SubjectEdit->setText("Two titles");
    form->BodyMemo->setPlainText("Listen to these.");

    form->SendButton->click();
    // A second press starts nothing while the first send is on.
    form->SendButtonClick();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !form->SendRunning(); }, 60000));

    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    // The envelope names To, CC and BCC recipients in that order. The hidden one must appear here
    // and yet leave no Bcc header in the mail, which the check after inspect() covers.
    EXPECT_EQ(received[0].recipients,
              (std::vector<std::string>{"to@example.org", "cc@example.org", "hidden@example.org"}));
    const auto mail = SmtpTestServer::inspect(received[0].file);
    EXPECT_FALSE(mail.hasHeader("Bcc"));
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].second, readFile(dir / "one.ra"));
    EXPECT_EQ(mail.attachments[1].second, readFile(dir / "two.ra"));
    const std::string ruler(76, '=');
    const std::vector<std::string> expectedText = {
        "Listen to these.", "", "", ruler, "Attachment(s):",
        "1.  \"one.ra\" by Alpha (1:00 --- 50 KB --- Stereo)",
        "2.  \"two.ra\" by Beta (1:00 --- 2 KB --- Stereo)",
        ruler, "Created and sent using Tunemill (tm)", ruler};
    // Guards the range below, which would run past the end of a shorter text. Lines after the
    // expected ones are ignored.
    ASSERT_GE(mail.text.size(), expectedText.size());
    EXPECT_EQ(std::vector<std::string>(mail.text.begin(), mail.text.begin() + expectedText.size()), expectedText);

    EXPECT_TRUE(statuses.contains("Loading attachments..."));
    const QStringList stages = {"Mail server connection open.", "Preparing message...", "Sending message...",
                                "Mail sent!", "Closing connection...", "Connection closed."};
    // Each search starts just behind the previous hit, so the stages must come in this order while
    // other texts, such as byte counts, may lie between them. A missing stage gives -1, which
    // fails the comparison and lets the next search start from the beginning again.
    qsizetype at = -1;
    for (const QString &stage : stages) {
        const qsizetype found = statuses.indexOf(stage, at + 1);
        EXPECT_GT(found, at) << stage.toStdString();
        at = found;
    }
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
                            [](const QString &s) { return s.endsWith("bytes sent (100%)"); }));
    EXPECT_TRUE(idle());
    EXPECT_TRUE(presenter.requests.empty());
    EXPECT_NE(readFile(dir / "smtp.log").find("RCPT TO:<hidden@example.org>"), std::string::npos);
}

TEST_F(EMailSendTest, RefusedRecipientsAreNamedWithTheServersTextOnceTheSendIsOver)
{
    const QString accented = QString::fromUtf8("n\xc3\xa9@example.org");
    const QString gone = "gone@example.org rejected: \"550 5.1.1 <gone@example.org>: Recipient address rejected\"";
    const QString noUtf8 = accented + " rejected: \"not sent: the mail server does not offer SMTPUTF8 for non-ASCII "
                                      "addresses\"";
    // Two kinds of refusal are mixed: the server's own 550 reply, and an address the client holds
    // back because the server lacks SMTPUTF8. In both, the remaining recipients still get the
    // mail. With the held-back address as the only one, the box gains the extra line "No valid
    // recipient address."
    const struct {
        SmtpTestServer::Options server;
        QStringList to;
        std::vector<std::string> received; // empty: nothing arrives
        QString box;                       // empty: none
        const char *why;
    } cases[] = {
        {{.refuse = {"gone@example.org"}, .drop = {}, .dataReply = {}}, {"gone@example.org", "to@example.org"},
         {"to@example.org"}, gone, "one of two refused"},
        {{.refuse = {"gone@example.org"}, .drop = {}, .dataReply = {}}, {"gone@example.org"}, {}, gone,
         "the only one refused"},
        {{}, {accented, "to@example.org"}, {"to@example.org"}, noUtf8, "non-ASCII, no SMTPUTF8"},
        {{}, {accented}, {}, noUtf8 + "\r\n\r\nNo valid recipient address.", "only non-ASCII, no SMTPUTF8"},
        {{.refuse = {}, .drop = {}, .dataReply = {}, .utf8 = true}, {accented}, {accented.toStdString()}, {},
         "SMTPUTF8 offered"},
    };
    bool first = true;
    for (const auto &c : cases) {
        SmtpTestServer server(c.server);
        ASSERT_TRUE(server.started());
        if (first)
            settings(server.address());
        first = false;
        // Every round has a server of its own, so the window is pointed at the new address here
        // and not through the ini file.
        form->Server = QString::fromStdString(server.address());
        // Removes the previous round's log, so that an address found in it at the end of this
        // round was written by this round. In the first round there is nothing to remove, which
        // fs::remove accepts.
        fs::remove(dir / "smtp.log");
        presenter.requests.clear();
        form->comboTo->clear();
        form->comboTo->addItems(c.to);
        form->SubjectEdit->setText("Hi");
        sendAndWait();

        const auto received = server.messages();
        if (c.received.empty()) {
            EXPECT_TRUE(received.empty()) << c.why;
        } else {
            ASSERT_EQ(received.size(), 1u) << c.why;
            EXPECT_EQ(received[0].recipients, c.received) << c.why;
        }
        if (c.box.isEmpty()) {
            EXPECT_TRUE(presenter.requests.empty()) << c.why;
        } else {
            EXPECT_EQ(presenter.texts(), std::vector<QString>{c.box}) << c.why;
            // The comparison above is an EXPECT and does not stop the test, so without this guard
            // an empty list would be indexed.
            if (!presenter.requests.empty()) {
                EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Warning) << c.why;
            }
        }
        // A non-ASCII address reaches the wire only for a server that takes it.
        const bool sentRaw = readFile(dir / "smtp.log").find("RCPT TO:<n\xc3\xa9") != std::string::npos;
        // Holds for all five cases: only the last offers SMTPUTF8, and it is also the only one
        // where the accented address may appear in a RCPT command. The first two have no such
        // address and expect false.
        EXPECT_EQ(sentRaw, c.server.utf8) << c.why;
        EXPECT_TRUE(idle()) << c.why;
    }
}

TEST_F(EMailSendTest, AFailedSendShowsTheServersOrTheClientsTextAndUnlocksTheWindow)
{
    // A connection dropped at DATA leaves no server reply to quote, so only a non-empty text is
    // required there. A 554 reply has to reach the user word for word.
    const struct {
        SmtpTestServer::Options server;
        const char *text; // nullptr: the client's own, whatever it says
    } cases[] = {
        {{.refuse = {}, .drop = "data", .dataReply = {}}, nullptr},
        {{.refuse = {}, .drop = {}, .dataReply = "554 5.7.1 Message refused by policy"},
         "554 5.7.1 Message refused by policy"},
    };
    bool first = true;
    for (const auto &c : cases) {
        SmtpTestServer server(c.server);
        ASSERT_TRUE(server.started());
        presenter.requests.clear();
        if (first)
            settings(server.address());
        form->Server = QString::fromStdString(server.address());
        first = false;
        form->comboTo->clear();
        form->comboTo->addItem("to@example.org");
        form->SubjectEdit->setText("Hi");
        sendAndWait();

        EXPECT_TRUE(server.messages().empty());
        const auto texts = presenter.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FALSE(texts[0].isEmpty());
        if (c.text) {
            EXPECT_EQ(texts[0], c.text);
        }
        EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Warning);
        // The reason stays in the status bar after the box is closed, even though the rest of the
        // window is back to idle.
        EXPECT_EQ(form->StatusText(), texts[0]);
        EXPECT_TRUE(idle());
    }
}

TEST_F(EMailSendTest, OnlyValidAddressesReachTheMailAndTheRefusedOnesAreNamed)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    settings(server.address());
    add("Alpha", "one.ra", 5'000);
    add("Beta", "two.ra", 3'000);
    // As a recipient list file can bring them in.
    form->comboTo->addItems({"a@b.org\r\nBcc: injected@evil.org\r\nX-Injected: yes", "to@example.org"});
    form->comboCC->addItems({QString::fromUtf8("list@example.org\xc2\x85X: y"), "Some One <one@example.org>"});
    form->comboBCC->addItem("x@y.org\r\n\r\nbody");
    form->SubjectEdit->setText("Two titles");
    // Line breaks inside an address are made visible, CR LF as ^M^J and the control character
    // U+0085 as [U+0085], so a pasted header cannot pass for a line of the box. The real CR LF
    // pairs here separate the entries, which follow the order To, CC, BCC.
    const QString named = "\"a@b.org^M^JBcc: injected@evil.org^M^JX-Injected: yes\" is not a valid email address !\r\n"
                          "\"list@example.org[U+0085]X: y\" is not a valid email address !\r\n"
                          "\"Some One <one@example.org>\" is not a valid email address !\r\n"
                          "\"x@y.org^M^J^M^Jbody\" is not a valid email address !";

    // No sends nothing.
    presenter.answer(vcl::modalResultOf(vcl::MsgDlgBtn::No));
    sendAndWait();
    ASSERT_EQ(presenter.texts().size(), 1u);
    EXPECT_EQ(presenter.texts()[0], named + "\r\n\r\nSend to the other recipients anyway?");
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Warning);
    EXPECT_TRUE(server.messages().empty());
    // Refused addresses are not removed from the list: both entries are still there for the user
    // to correct or for the next send.
    EXPECT_EQ(form->comboTo->count(), 2);

    // Yes sends to the one valid address, with the whole message.
    presenter.answer(vcl::modalResultOf(vcl::MsgDlgBtn::Yes));
    sendAndWait();
    const auto received = server.messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].recipients, std::vector<std::string>{"to@example.org"});
    const auto mail = SmtpTestServer::inspect(received[0].file);
    EXPECT_EQ(mail.header("To"), "to@example.org");
    // Both CC entries were refused, so the header is left out altogether instead of being sent
    // empty.
    EXPECT_FALSE(mail.hasHeader("Cc"));
    EXPECT_FALSE(mail.hasHeader("Bcc"));
    EXPECT_FALSE(mail.hasHeader("X-Injected"));
    EXPECT_EQ(mail.header("Subject"), "Two titles");
    EXPECT_EQ(mail.attachments.size(), 2u);
    EXPECT_TRUE(idle());

    // With no valid address left nothing is asked and nothing sent.
    form->comboTo->removeItem(1);
    // Entry 1 was the only valid address. The boxes of the two earlier sends are dropped as well,
    // so the list compared below holds this send's box alone: an error without the question,
    // because there is nobody left to send to.
    presenter.requests.clear();
    sendAndWait();
    EXPECT_EQ(presenter.texts(), std::vector<QString>{named});
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Error);
    // Still the one message from the Yes round; the server counts over the whole test.
    EXPECT_EQ(server.messages().size(), 1u);
    EXPECT_TRUE(form->SendButton->isEnabled());
}

TEST_F(EMailSendTest, ANamedPipeAsTheLogFileLeavesTheSendWithoutALog)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    settings(server.address());
    const fs::path pipe = dir / "smtp.log";
    // The pipe takes the path settings() wrote as the log file. Opening a pipe for writing
    // normally waits until someone reads it, and nobody does here, so a plain open would keep the
    // send from ending.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    form->comboTo->addItem("to@example.org");
    form->SubjectEdit->setText("Hi");
    sendAndWait();
    EXPECT_EQ(server.messages().size(), 1u);
    EXPECT_TRUE(presenter.requests.empty());
    EXPECT_TRUE(statuses.contains("Connection closed."));
    EXPECT_TRUE(idle());
}

// A title's file that cannot go into a mail (gone, no regular file, larger
// than a mail may carry) is never read: it is named, and the mail goes
// without it only when the user says so.
TEST_F(EMailSendTest, AttachmentsThatCannotGoIntoAMailAreNamedAndLeftOut)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    settings(server.address());
    const std::string limit = "more than the 26,214,400 bytes a mail may carry)";
    auto notRegular = [](const fs::path &path) { return "Cannot read the file: " + path.string() + " (not a regular file)"; };
    auto gone = [](const fs::path &path) {
        return "Cannot open the file for reading: " + path.string() + " (No such file or directory)";
    };

    // Catalogue records that are no attachments are not listed, each with its reason.
    testsupport::WatchedPipe named(dir / "named.ra");
    // Through the link the name looks like an ordinary title, but reading it would never reach an
    // end. The refusal has to come from the kind of file behind the name.
    fs::create_symlink("/dev/zero", dir / "zero.ra");
    writeFile(dir / "huge.ra", "");
    fs::resize_file(dir / "huge.ra", 20ull << 30); // sparse
    const struct {
        fs::path path;
        std::string refusal;
    } unlisted[] = {
        {named.path(), notRegular(named.path())},
        {"/dev/zero", notRegular("/dev/zero")},
        {dir / "zero.ra", notRegular(dir / "zero.ra")},
        {dir / "gone.ra", gone(dir / "gone.ra")},
        {dir / "huge.ra", "Cannot attach the file: " + (dir / "huge.ra").string() + " (21,474,836,480 bytes, " + limit},
    };
    // The size passed is 1000 for all of them, so a refusal cannot come from the catalogue's
    // figure: huge.ra is turned down for the 21,474,836,480 bytes found on disk. AddAttachment
    // returns the reason as text and lists nothing.
    for (const auto &c : unlisted)
        EXPECT_EQ(form->AddAttachment("X", "Y", "1:00", "Stereo", QString::fromStdString(c.path.string()), 1000)
                      .toStdString(),
                  c.refusal);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);

    // Listed titles whose files changed by the time of the send.
    add("Alpha", "one.ra", 5'000);
    add("Beta", "two.ra", 3'000);
    add("Gamma", "three.ra", 3'000);
    add("Delta", "four.ra", 3'000);
    add("Epsilon", "five.ra", 2'000);
    // Three of the five listed titles go bad only now: two.ra becomes a pipe, three.ra disappears
    // and four.ra grows one byte past the limit of 26,214,400. The check made when they were
    // listed is therefore not enough, and the send has to look at the files again.
    fs::remove(dir / "two.ra");
    testsupport::WatchedPipe swapped(dir / "two.ra");
    fs::remove(dir / "three.ra");
    fs::resize_file(dir / "four.ra", platform::net::MaxMailAttachmentBytes + 1);
    form->comboTo->addItem("to@example.org");
    form->SubjectEdit->setText("Hi");
    // One line per unusable title, in the order of the list, followed by the question after a
    // blank line.
    const QString asked = QString::fromStdString(notRegular(dir / "two.ra") + "\r\n" + gone(dir / "three.ra") +
                                                 "\r\nCannot attach the file: " + (dir / "four.ra").string() +
                                                 " (26,214,401 bytes, " +
                                                 limit + "\r\n\r\nSend the mail without them?");

    // No: nothing is sent and the window is as it was.
    presenter.answer(vcl::modalResultOf(vcl::MsgDlgBtn::No));
    sendAndWait();
    ASSERT_EQ(presenter.texts(), std::vector<QString>{asked});
    EXPECT_EQ(presenter.requests[0].type, vcl::MsgDlgType::Warning);
    EXPECT_TRUE(server.messages().empty());
    EXPECT_TRUE(form->SendButton->isEnabled());

    // Yes: the mail carries the others, and its text lists only them.
    presenter.answer(vcl::modalResultOf(vcl::MsgDlgBtn::Yes));
    sendAndWait();
    EXPECT_FALSE(swapped.heldUp());
    EXPECT_FALSE(named.heldUp());
    ASSERT_EQ(server.messages().size(), 1u);
    const auto mail = SmtpTestServer::inspect(server.messages()[0].file);
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].second, readFile(dir / "one.ra"));
    EXPECT_EQ(mail.attachments[1].second, readFile(dir / "five.ra"));
    ASSERT_GE(mail.text.size(), 8u);
    EXPECT_EQ(mail.text[5], "1.  \"one.ra\" by Alpha (1:00 --- 5 KB --- Stereo)");
    EXPECT_EQ(mail.text[6], "2.  \"five.ra\" by Epsilon (1:00 --- 2 KB --- Stereo)");
    EXPECT_EQ(mail.text[7], std::string(76, '='));
    EXPECT_EQ(presenter.texts().size(), 2u);
    EXPECT_TRUE(idle());
}

TEST_F(EMailSendTest, ChecksBeforeSendingStopItWithoutTouchingTheWindow)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    settings(server.address());
    add("Alpha", "one.ra", 300'000);
    // Kept for comparison after the refusals: a send that never starts must leave the estimate for
    // the listed title in place and not reset the label to "Idle".
    const QString estimate = form->Label3->text();

    // No recipients.
    sendAndWait();
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"Please specify at least one recipient!"});
    // No subject, and the user says No.
    form->comboTo->addItem("to@example.org");
    presenter.answer(vcl::modalResultOf(vcl::MsgDlgBtn::No));
    sendAndWait();
    // The boxes are not cleared between the sends, so the question about the subject is the second
    // one.
    ASSERT_EQ(presenter.texts().size(), 2u);
    EXPECT_EQ(presenter.texts()[1], "There is not subject.  Send anyway?");
    EXPECT_TRUE(server.messages().empty());
    EXPECT_EQ(form->Label3->text(), estimate);
    EXPECT_TRUE(form->SendButton->isEnabled());

    // Yes sends it.
    presenter.answer(vcl::modalResultOf(vcl::MsgDlgBtn::Yes));
    sendAndWait();
    EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(EMailSendTest, WithoutADialUpEntryTheSetupDialogOpensBeforeTheSend)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    // No server and no dial-up choice yet: the 0 is what brings up the setup dialog when Send is
    // pressed. The dialog script has to be in place before that, as the click does not get past
    // the dialog until it is closed.
    settings("", 0);
    form->comboTo->addItem("to@example.org");
    form->SubjectEdit->setText("Hi");
    testsupport::ModalScript<TSetupDlg> script([&](TSetupDlg &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Tunemill mail setup");
        EXPECT_EQ(dialog.RASComboBox->currentIndex(), 0);
        EXPECT_EQ(dialog.RASComboBox->itemText(0), "None");
        dialog.ServerEdit->setText(QString::fromStdString(server.address()));
        // A text that matches no entry counts as no dial-up: RASIndex becomes -1 and is saved as
        // -1. That differs from the 0 of an unanswered setup, so the second send below goes out
        // without asking.
        dialog.RASComboBox->setEditText("Not an entry");
        dialog.EncodingComboBox->setCurrentIndex(1);
        dialog.BitBtn1->click();
    });
    sendAndWait();
    EXPECT_TRUE(script.shown);
    EXPECT_EQ(form->RASIndex, -1);
    ASSERT_EQ(server.messages().size(), 1u);
    // UUCode: the text holds no MIME parts.
    EXPECT_TRUE(SmtpTestServer::inspect(server.messages()[0].file).attachments.empty());
    platform::IniFile file(ini());
    EXPECT_EQ(file.readString("EMail", "Server", ""), server.address());
    EXPECT_EQ(file.readInteger("EMail", "RAS", 0), -1);
    EXPECT_EQ(file.readInteger("EMail", "Encoding", 0), 1);

    // With -1 no dialog opens by itself any more.
    sendAndWait();
    EXPECT_EQ(server.messages().size(), 2u);
}

TEST_F(EMailSendTest, TheEstimateFollowsTheLearnedSpeedAndNeverDividesByZero)
{
    form->Speed = 3000;
    // The estimate uses the size given, 300,000, and not the one byte on disk. "2:17.5" is 137.5
    // seconds, which at 3000 bytes/s makes 412,500 bytes, or 1.375 times the title's size: the
    // time allows for more than the bare file.
    form->AddAttachment("A", "T", "1:00", "M", QString::fromStdString(title("a.ra", 1).string()), 300'000);
    EXPECT_EQ(form->Label3->text(), "2:17.5");
    EXPECT_EQ(form->ListView1->topLevelItem(0)->text(3), "300");
    // A vanished file adds nothing.
    form->AddAttachment("A", "T", "1:00", "M", QString::fromStdString((dir / "gone.ra").string()), 5);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 1);
    form->ClearMessage();
    form->Label3->setText("Idle");
    // At a speed this low no estimate is made, so the label keeps the text set just before.
    form->Speed = 100;
    form->AddAttachment("A", "T", "1:00", "M", QString::fromStdString(title("b.ra", 1).string()), 300'000);
    EXPECT_EQ(form->Label3->text(), "Idle");

    // First report, then one at the very moment the transfer started.
    form->Speed = 3000;
    // The progress handler is called directly here, without a send, so the state it works from has
    // to be set by hand.
    form->FirstProgress = true;
    form->LastPercent = 0;
    form->msSMTP1Progress(0, 0);
    EXPECT_EQ(form->Label3->text(), "Calculating...");
    // A start five seconds ahead means no time has passed yet, however slowly the test runs. No
    // speed can be worked out from that, so the time shown is zero and the learned 3000 has to
    // survive.
    form->SendStart = QDateTime::currentDateTime().addSecs(5);
    form->msSMTP1Progress(50, 1000);
    EXPECT_EQ(form->Label3->text(), "0:00.0");
    EXPECT_EQ(form->Speed, 3000);
    EXPECT_EQ(form->StatusText(), "1000 bytes sent (50%)");
    // The same percentage again changes only status and bar.
    form->SendStart = QDateTime::currentDateTime().addSecs(-2);
    form->msSMTP1Progress(50, 1200);
    // The percentage is still 50, so the time is not worked out again, although the start now lies
    // two seconds back and more bytes are reported.
    EXPECT_EQ(form->Label3->text(), "0:00.0");
    form->msSMTP1Progress(80, 100'000);
    // About 50,000 bytes/s, with the thousands separator of the size column.
    EXPECT_GT(form->Speed, 40'000);
    // 100,000 bytes in at least two seconds give at most 50,000 bytes/s. The lower bound of 40,000
    // leaves the test half a second of delay, as it is reached at 2.5 seconds.
    EXPECT_LE(form->Speed, 50'000);
    // The part below one thousand is padded to three digits: a speed of 49,050 has to read 49,
    // separator, 050 and not 49, separator, 50.
    EXPECT_EQ(form->Label2->text(), "Estimated time left (at " + QString::number(form->Speed / 1000) +
                                        QLocale().groupSeparator() +
                                        QString::number(form->Speed % 1000).rightJustified(3, '0') + " bytes/s)");
}

TEST_F(EMailSendTest, ClosingDuringATransferCancelsItAndFreeingWaitsForTheWorker)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    settings(server.address());
    // Large enough for the transfer to be still under way when the close request arrives.
    add("Big", "big.ra", 8'000'000);
    form->comboTo->addItem("to@example.org");
    form->SubjectEdit->setText("Big");
    bool hidden = false;
    form->OnHidden = [&](TEMailSendFrm *) { hidden = true; };
    // The timer puts the close off until the status bar has finished its signal. Because the form
    // is the timer's context, a close still pending when the form is freed is dropped. This
    // connection stays for the second send too, but that one ends at the earlier stage "Preparing
    // message...".
    QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, [&](const QString &text) {
        if (text == "Sending message...")
            QTimer::singleShot(0, form.get(), [&] { form->close(); });
    });
    sendAndWait();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(statuses.contains("Message cancelled!"));
    EXPECT_TRUE(server.messages().empty());
    EXPECT_TRUE(presenter.requests.empty());

    // Freeing the window in the middle of a send (the program closing)
    // waits for the worker, which then reports to nothing.
    form->show();
    // Freeing the form inside the handler would destroy the status bar while it is still emitting,
    // so this too waits for the event loop.
    QObject::connect(form->StatusBar1, &QStatusBar::messageChanged, [&](const QString &text) {
        if (text == "Preparing message...")
            QTimer::singleShot(0, [&] { form.reset(); });
    });
    form->SendButton->click();
    // sendAndWait() cannot be used here: it asks the form whether it is sending, and the form
    // disappears during the wait. The pointer itself is watched instead.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return !form; }, 60000));
    EXPECT_TRUE(server.messages().empty());
}

// Escape from whatever control has the focus closes the window as its close
// button does: it hides, keeps its settings and tells the main window.
TEST_F(EMailSendTest, EscapeClosesTheWindowAsItsCloseButtonDoes)
{
    settings("mail.example.org");
    add("A", "a.ra", 1000);
    form->comboTo->addItem("to@example.org");
    int hidden = 0;
    form->OnHidden = [&](TEMailSendFrm *) { ++hidden; };
    const std::pair<const char *, QWidget *> controls[] = {
        {"the subject", form->SubjectEdit}, {"the text", form->BodyMemo},       {"the To list", form->comboTo},
        {"the attachments", form->ListView1}, {"the Send button", form->SendButton},
    };
    for (const auto &[what, control] : controls) {
        SCOPED_TRACE(what);
        form->show();
        form->activateWindow();
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape, Qt::ShiftModifier);
        ASSERT_TRUE(form->isVisible()) << "a modified Escape is no way out";
        // With the old file gone, the server name read back below can only come from settings
        // written by this very close.
        fs::remove(ini());
        const int before = hidden;
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(hidden, before + 1);
        EXPECT_EQ(platform::IniFile(ini()).readString("EMail", "Server", ""), "mail.example.org")
            << "the settings are written as on every close";
    }
}

TEST_F(EMailSendTest, AFailedDialEndsTheSendBeforeTheServerHearsOfIt)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    platform::net::ScriptedDialUp dial({{.Name = "Modem", .Connected = false, .DialError = "No carrier",
                                         .DialDelayMs = 0}});
    settings(server.address());
    form->comboTo->addItem("to@example.org");
    form->SubjectEdit->setText("Hi");
    sendAndWait();
    // Default settings choose entry 1, the scripted "Modem", which is not connected and so has to
    // be dialled. Dialling comes before the mail server is contacted, hence the server must have
    // no message at the end.
    EXPECT_EQ(dial.Dialled, std::vector<std::string>{"Modem"});
    EXPECT_EQ(presenter.texts(), std::vector<QString>{"Dialing error:\r\n\r\nNo carrier"});
    EXPECT_TRUE(statuses.contains("Connection failed!"));
    EXPECT_TRUE(server.messages().empty());
    EXPECT_TRUE(idle());
}

TEST_F(EMailSendTest, TheChosenEntrysConnectionGoingDownIsShownAndTheNextSendDialsAgain)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    platform::net::ScriptedDialUp dial({{.Name = "Modem", .Connected = true, .DialError = {}, .DialDelayMs = 0},
                                        {.Name = "Other", .Connected = true, .DialError = {}, .DialDelayMs = 0}});
    settings(server.address(), 1);
    // A marker text: it must survive when "Other" goes down, because entry 1 is "Modem", and be
    // replaced once "Modem" itself does.
    form->ShowStatus("Idle here");
    dial.Disconnect("Other");
    EXPECT_EQ(form->StatusText(), "Idle here");
    dial.Disconnect("Modem");
    EXPECT_EQ(form->StatusText(), "RAS disconnected.");

    form->comboTo->addItem("to@example.org");
    form->SubjectEdit->setText("Hi");
    sendAndWait();
    // "Modem" started out connected, so the single dial noted here is due to the disconnect above.
    EXPECT_EQ(dial.Dialled, std::vector<std::string>{"Modem"});
    EXPECT_TRUE(statuses.contains("Dialing Modem..."));
    EXPECT_EQ(server.messages().size(), 1u);

    // A window that is gone hears of nothing.
    form.reset();
    // Must not reach the freed form: the window has to have given up listening to the dial-up by
    // the time it is destroyed.
    dial.Disconnect("Modem");
}

namespace {

// Notes the windows raised, in order.
class RaiseLog : public QObject {
public:
    // Since entries are added as the raises happen, the last one is the window that ends up on
    // top.
    std::vector<QObject *> raised;
    void watch(QObject *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event to a widget on raise(), so the order can be observed without a
        // window manager or a look at the screen.
        if (event->type() == QEvent::ZOrderChange)
            raised.push_back(watched);
        // Lets the event go on to the window; swallowing it would switch off the activation
        // handling that is being tested.
        return false;
    }
};

} // namespace

TEST_F(EMailSendTest, EveryDialogItOpensIsItsTransientAndStaysAboveItWhenItIsActivated)
{
    settings("127.0.0.1:1");
    // The scripted presenter would answer without opening a window, and the message box case needs
    // a real dialog to examine. The previous presenter is kept and put back at the end of the
    // test.
    vcl::MessagePresenter *scripted = vcl::setMessagePresenter(nullptr); // real boxes
    // A window manager that keeps transients on top is not to be relied on:
    // the dialog's window names its opener, and an activation that raises
    // the opener raises the dialog after it.
    auto check = [](QDialog &dialog, QWidget *opener) {
        ASSERT_TRUE(dialog.windowHandle());
        EXPECT_EQ(dialog.windowHandle()->transientParent(), opener->windowHandle());
        RaiseLog log;
        log.watch(opener);
        log.watch(&dialog);
        // The user clicks the opener: a window manager raises it and
        // activates it. The dialog must end above it.
        opener->raise();
        // Sent by hand so that the result does not depend on a window manager. The window's
        // reaction to this event has to raise the dialog again, after the raise of the opener just
        // before.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(opener, &activate);
        ASSERT_FALSE(log.raised.empty());
        EXPECT_EQ(log.raised.back(), &dialog) << "the opener stays above its dialog";
    };
    const struct {
        const char *what;
        std::function<void()> open;
    } cases[] = {
        {"mail setup", [&] { form->SetupButton->click(); }},
        {"recipient editor", [&] { form->Button1->click(); }},
        {"message box", [&] { form->ShowMsg("Hello", vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Created before open(), which does not return while the dialog is up. The reject() inside
        // is what ends the dialog and lets the loop continue.
        testsupport::ModalScript<QDialog> script([&](QDialog &dialog) {
            check(dialog, form.get());
            dialog.reject();
        });
        c.open();
        EXPECT_TRUE(script.shown);
    }

    // The recipient editor's file dialog is the editor's.
    bool fileDialogShown = false;
    testsupport::ModalScript<TEMDestFrm> editor([&](TEMDestFrm &dialog) {
        // The same pattern one level deeper: the inner script is set up while the editor is open
        // and before its button brings up the file dialog. The opener to check against is the
        // editor, not the e-mail window, and the dialogs are closed from the inside out.
        testsupport::ModalScript<TSaveFrm> files([&](TSaveFrm &fileDialog) {
            fileDialogShown = true;
            check(fileDialog, &dialog);
            fileDialog.reject();
        });
        dialog.Button5->click();
        dialog.reject();
    });
    form->Button1->click();
    EXPECT_TRUE(fileDialogShown);
    vcl::setMessagePresenter(scripted);
}
