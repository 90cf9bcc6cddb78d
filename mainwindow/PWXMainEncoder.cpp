// Tunemill's side of the encoding service that the shell runs: starting
// Tonepress and telling it to cancel and close.

#include "mainwindow/PWXMainCode.h"

#include "encoder/protocol/MessageNames.h"
#include "platform/base/Environment.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <vector>
#include <unistd.h>

extern char **environ;

namespace {

// How long a Tonepress started anew may take to open its window.
constexpr int kEncoderStartLimitMs = 10000;

bool encoderWindowThere()
{
    return bool(winmsg::findWindow(encoder::kTonepressWindowClass));
}

// Starts Tonepress without parameters and without waiting for it, telling
// it this process's id in its environment so that it ends when this process
// does, whoever takes it over then. A spawn does not copy this process as a
// fork would, which keeps the start-up short; a thread of its own collects
// the program's exit, so no zombie stays behind whichever program ends first.
bool startDetached(const std::string &path)
{
    const std::string prefix = std::string(platform::env::kStarterVariable) + "=";
    std::vector<std::string> settings;
    for (char **entry = environ; *entry; ++entry)
        if (std::string_view(*entry).substr(0, prefix.size()) != prefix)
            settings.emplace_back(*entry);
    settings.push_back(prefix + std::to_string(::getpid()));
    std::vector<char *> envp;
    for (std::string &setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    char *const argv[] = {const_cast<char *>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// Sends a registered message to Tonepress's window when there is one; a
// message that was never registered (number 0) goes nowhere.
void SendToEncoder(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == 0)
        return;
    if (const winmsg::WindowHandle window = winmsg::findWindow(encoder::kTonepressWindowClass))
        winmsg::sendMessage(window, message, wParam, lParam);
}
} // namespace

void TPlatewiseFrm7::StartEncoderHelper()
{
    const std::string helper = ExeDir + "Tonepress.exe";
    std::error_code ec;
    if (std::filesystem::exists(helper, ec)) {
        // Tonepress keeps its own window hidden; it is never waited for.
        startDetached(helper);
        RADoEncodeMsg = winmsg::registerWindowMessage(encoder::kMsgDoEncode);
        RARAXErrMsg = winmsg::registerWindowMessage(encoder::kMsgRaxErr);
        RACancelMsg = winmsg::registerWindowMessage(encoder::kMsgCancel);
        RAProgressMsg = winmsg::registerWindowMessage(encoder::kMsgProgress);
        RAFlavorsMsg = winmsg::registerWindowMessage(encoder::kMsgFlavors);
        RACloseMsg = winmsg::registerWindowMessage(encoder::kMsgClose);
        RADoneMsg = winmsg::registerWindowMessage(encoder::kMsgDone);
        return;
    }
    ShowEncoderUnavailable(QStringLiteral("Stream is off: Tonepress.exe is missing"));
    QApplication::beep();
    ShowMsg(QStringLiteral("A critical file (\"Tonepress.exe\") is missing from Tunemill's directory!\\n\\n"
                           "Tunemill cannot stream CD tracks without Tonepress.exe being present.\\n\\n"
                           "Please reinstall Tunemill if necessary."),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

bool TPlatewiseFrm7::EncoderReady()
{
    if (!EncoderUnavailable && encoderWindowThere())
        return true;
    const std::string helper = ExeDir + "Tonepress.exe";
    std::error_code ec;
    const bool present = std::filesystem::exists(helper, ec);
    if (!EncoderUnavailable && present && startDetached(helper)) {
        // The one that ran before has ended (it died, or was ended): a new
        // one takes the jobs, and sends its flavor list as the first did.
        if (DoCopyBtn)
            DoCopyBtn->setEnabled(false);
        ShowStatusText(QStringLiteral("Starting Tonepress.exe . . ."));
        vcl::setScreenCursor(Qt::WaitCursor);
        const bool started = platform::processEventsUntil(
            [this] { return encoderWindowThere() || Closing || QCoreApplication::closingDown(); },
            kEncoderStartLimitMs);
        vcl::setScreenCursor(Qt::ArrowCursor);
        if (started && encoderWindowThere()) {
            ShowStatusText(QString());
            UpdateStreamButton();
            return true;
        }
    }
    ShowEncoderUnavailable(present ? QStringLiteral("Stream is off: Tonepress.exe did not start within %1 seconds")
                                         .arg(kEncoderStartLimitMs / 1000)
                                   : QStringLiteral("Stream is off: Tonepress.exe is missing"));
    ShowStatusText(QString());
    return false;
}

void TPlatewiseFrm7::ShowEncoderUnavailable(const QString &reason)
{
    EncoderUnavailable = true;
    UpdateStreamButton();
    if (!StatusBar1)
        return;
    // A part of the status line of its own: hints that come and go leave it.
    auto *label = StatusBar1->findChild<QLabel *>(QStringLiteral("EncoderUnavailable"));
    if (!label) {
        label = new QLabel(StatusBar1);
        label->setObjectName(QStringLiteral("EncoderUnavailable"));
        StatusBar1->addPermanentWidget(label);
    }
    label->setText(reason);
}

void TPlatewiseFrm7::SendEncoderCancel()
{
    SendToEncoder(RACancelMsg, 0, 0);
}

void TPlatewiseFrm7::SendEncoderClose()
{
    SendToEncoder(RACloseMsg, 0, 0);
}

void TPlatewiseFrm7::PostTonepressTimerTimer()
{
    PostTonepressTimer.setEnabled(false);
    if (HoldWhileAskingAbort([this] { PostTonepressTimerTimer(); }))
        return;
    DoPostEncoding();
}
