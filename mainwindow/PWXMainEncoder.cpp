// Tunemill's side of the encoding service that the shell runs: starting
// Tonepress and telling it to cancel and close.

#include "mainwindow/PWXMainCode.h"

#include "encoder/protocol/MessageNames.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <QApplication>

#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {

// Starts a program without arguments and without waiting for it. A spawn
// does not copy this process as a fork would, which keeps the start-up
// short; a thread of its own collects the program's exit, so no zombie
// stays behind whichever program ends first.
bool startDetached(const std::string &path)
{
    pid_t pid = 0;
    char *const argv[] = {const_cast<char *>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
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
    QApplication::beep();
    ShowMsg(QStringLiteral("A critical file (\"Tonepress.exe\") is missing from Tunemill's directory!\\n\\n"
                           "Tunemill cannot stream CD tracks without Tonepress.exe being present.\\n\\n"
                           "Please reinstall Tunemill if necessary."),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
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
