// Tunemill's side of the encoding service that the shell runs: starting
// Tonepress, watching it come up, and telling it to cancel and close.

#include "mainwindow/PWXMainCode.h"

#include "encoder/protocol/EncoderPairing.h"
#include "encoder/protocol/MessageNames.h"
#include "mainwindow/TonepressProcess.h"
#include "mainwindow/Trace.h"
#include "platform/threads/Mailbox.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/TerminationSignals.h"
#include "platform/winmsg/Messages.h"
#include "platform/winmsg/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <chrono>
#include <sys/stat.h>

namespace {

// How often a Tonepress that is starting, or a Tonepress.exe that could not
// be started, is looked at again.
constexpr int kEncoderStartCheckMs = 500;

QString statusText(const std::string &text)
{
    return QString::fromStdString(text);
}

// What tells a changed Tonepress.exe from the one that failed: put back,
// replaced, or made executable.
std::string fileStamp(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":"
           + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

QString endedAsItStarted(const TonepressProcess &tonepress)
{
    return QStringLiteral("Stream is off: Tonepress.exe ended as it started (") + statusText(tonepress.howItEnded())
           + QStringLiteral(")");
}

} // namespace

std::optional<encoder::JobChannel> TPlatewiseFrm7::EncoderJobChannel() const
{
    return encoder::pairedJobChannel(EncoderKey);
}

std::string TPlatewiseFrm7::EncoderWindowPath() const
{
    // Only the Tonepress this run started bears its key: another one on the
    // desktop (a Tunemill's that ended a moment ago) never gets its jobs.
    return winmsg::findWindow(encoder::kTonepressWindowClass, EncoderKey).socketPath();
}

bool TPlatewiseFrm7::StartTonepress(QString &why)
{
    const std::string helper = ExeDir + "Tonepress.exe";
    std::error_code ec;
    if (!std::filesystem::exists(helper, ec)) {
        FailedTonepressStamp = fileStamp(helper);
        why = QStringLiteral("Stream is off: Tonepress.exe is missing");
        return false;
    }
    // Tonepress sends its flavor list as soon as its window is there: the
    // names must be known by then.
    RADoEncodeMsg = winmsg::registerWindowMessage(encoder::kMsgDoEncode);
    RARAXErrMsg = winmsg::registerWindowMessage(encoder::kMsgRaxErr);
    RACancelMsg = winmsg::registerWindowMessage(encoder::kMsgCancel);
    RAProgressMsg = winmsg::registerWindowMessage(encoder::kMsgProgress);
    RAFlavorsMsg = winmsg::registerWindowMessage(encoder::kMsgFlavors);
    RACloseMsg = winmsg::registerWindowMessage(encoder::kMsgClose);
    RADoneMsg = winmsg::registerWindowMessage(encoder::kMsgDone);
    std::string error;
    // Tonepress keeps its own window hidden; it is never waited for here.
    Tonepress = TonepressProcess::start(helper, EncoderKey, error);
    if (!Tonepress) {
        FailedTonepressStamp = fileStamp(helper);
        why = QStringLiteral("Stream is off: Tonepress.exe cannot be started: ") + statusText(error);
        return false;
    }
    PostTrace("Tonepress started");
    FailedTonepressStamp.clear();
    SilentEncoder.clear();
    tmrEncoderStart.setEnabled(true);
    return true;
}

void TPlatewiseFrm7::StartEncoderHelper()
{
    tmrEncoderStart.setParent(this);
    tmrEncoderStart.setInterval(kEncoderStartCheckMs);
    tmrEncoderStart.onTimer = [this] { tmrEncoderStartTimer(); };
    if (EncoderKey.empty())
        EncoderKey = encoder::newPairingKey();
    QString why;
    if (StartTonepress(why))
        return;
    ShowEncoderUnavailable(why);
    std::error_code ec;
    if (std::filesystem::exists(ExeDir + "Tonepress.exe", ec))
        return;
    QApplication::beep();
    ShowMsg(QStringLiteral("A critical file (\"Tonepress.exe\") is missing from Tunemill's directory!\\n\\n"
                           "Tunemill cannot stream CD tracks without Tonepress.exe being present.\\n\\n"
                           "Please reinstall Tunemill if necessary."),
            vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
}

bool TPlatewiseFrm7::EncoderReady()
{
    if (!EncoderWindowPath().empty()) {
        EncoderBack();
        return true;
    }
    if (!Tonepress || Tonepress->ended()) {
        // The one that ran before has ended (it died, or was ended): a new
        // one takes the jobs, and sends its flavor list as the first did.
        QString why;
        if (!StartTonepress(why)) {
            ShowEncoderUnavailable(why);
            return false;
        }
    }
    // This run's Tonepress is still starting: it is waited for, never
    // started a second time.
    if (DoCopyBtn)
        DoCopyBtn->setEnabled(false);
    ShowStatusText(QStringLiteral("Starting Tonepress.exe . . ."));
    vcl::setScreenCursor(Qt::WaitCursor);
    const std::shared_ptr<TonepressProcess> starting = Tonepress;
    platform::processEventsUntil(
        [&] {
            return !EncoderWindowPath().empty() || starting->ended() || Closing || vcl::terminationSignalled()
                   || QCoreApplication::closingDown();
        },
        kEncoderStartLimitMs);
    vcl::setScreenCursor(Qt::ArrowCursor);
    if (Closing || vcl::terminationSignalled())
        return false;
    ShowStatusText(QString());
    if (!EncoderWindowPath().empty()) {
        EncoderBack();
        return true;
    }
    if (starting->ended()) {
        FailedTonepressStamp = fileStamp(ExeDir + "Tonepress.exe");
        ShowEncoderUnavailable(endedAsItStarted(*starting));
    } else {
        // It may still come up: the watch then makes Stream usable again.
        ShowEncoderUnavailable(QStringLiteral("Stream is off: Tonepress.exe did not start within %1 seconds")
                                   .arg(kEncoderStartLimitMs / 1000));
    }
    return false;
}

void TPlatewiseFrm7::tmrEncoderStartTimer()
{
    if (Closing) {
        tmrEncoderStart.setEnabled(false);
        return;
    }
    if (!EncoderWindowPath().empty()) {
        tmrEncoderStart.setEnabled(false);
        EncoderBack();
        return;
    }
    if (Tonepress && !Tonepress->ended())
        return; // still starting
    if (Tonepress && FailedTonepressStamp.empty()) {
        // It ended before it showed its window: the same file is not
        // started over and over.
        FailedTonepressStamp = fileStamp(ExeDir + "Tonepress.exe");
        if (EncoderUnavailable)
            ShowEncoderUnavailable(endedAsItStarted(*Tonepress));
    }
    if (!EncoderUnavailable) {
        // Gone before it showed its window, with nobody waiting for it: the
        // next Stream starts another.
        tmrEncoderStart.setEnabled(false);
        return;
    }
    // Stream is off: a Tonepress.exe put back, replaced or made runnable
    // since is tried again.
    const std::string stamp = fileStamp(ExeDir + "Tonepress.exe");
    if (stamp == FailedTonepressStamp || stamp == "missing") {
        FailedTonepressStamp = stamp;
        return;
    }
    QString why;
    if (!StartTonepress(why))
        ShowEncoderUnavailable(why);
}

void TPlatewiseFrm7::EncoderBack()
{
    if (!EncoderUnavailable)
        return;
    EncoderUnavailable = false;
    if (StatusBar1)
        if (auto *label = StatusBar1->findChild<QLabel *>(QStringLiteral("EncoderUnavailable")))
            label->clear();
    UpdateStreamButton();
    PostTrace("Tonepress is there: Stream is on");
}

void TPlatewiseFrm7::ShowEncoderUnavailable(const QString &reason)
{
    EncoderUnavailable = true;
    UpdateStreamButton();
    // Watched from now on: a Tonepress that comes up, or a Tonepress.exe
    // that comes back, makes Stream usable again.
    tmrEncoderStart.setEnabled(true);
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

TPlatewiseFrm7::EncoderAnswer TPlatewiseFrm7::SendToEncoder(unsigned message, uintptr_t wParam, intptr_t lParam,
                                                            bool mayWaitAgain)
{
    // A message that was never registered (number 0) goes nowhere.
    if (message == 0)
        return EncoderAnswer::NoWindow;
    const std::string path = EncoderWindowPath();
    if (path.empty())
        return EncoderAnswer::NoWindow;
    const winmsg::WindowHandle window(path);
    if (!mayWaitAgain && path == SilentEncoder) {
        // Handled whenever it answers again; nobody waits for that.
        (void)winmsg::postMessage(window, message, wParam, lParam);
        return EncoderAnswer::NoAnswer;
    }
    // A stopped Tonepress, or one stuck on a disk that does not answer,
    // never holds up the window, nor the end of the program.
    const std::optional<winmsg::LResult> answer =
        winmsg::sendMessageTimeout(window, message, wParam, lParam, std::chrono::milliseconds(kEncoderAnswerLimitMs),
                                   [] { return vcl::terminationSignalled(); });
    if (answer) {
        SilentEncoder.clear();
        return EncoderAnswer::Answered;
    }
    if (!winmsg::isWindow(window))
        return EncoderAnswer::NoWindow;
    SilentEncoder = path;
    PostTrace("Tonepress does not answer");
    return EncoderAnswer::NoAnswer;
}

void TPlatewiseFrm7::SendEncoderCancel()
{
    SendToEncoder(RACancelMsg, 0, 0, false);
}

void TPlatewiseFrm7::SendEncoderClose()
{
    SendToEncoder(RACloseMsg, 0, 0, false);
}

void TPlatewiseFrm7::PostTonepressTimerTimer()
{
    PostTonepressTimer.setEnabled(false);
    if (HoldWhileAskingAbort([this] { PostTonepressTimerTimer(); }))
        return;
    DoPostEncoding();
}
