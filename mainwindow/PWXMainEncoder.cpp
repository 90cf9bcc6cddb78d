// Tunemill's side of the encoding service that the shell runs: starting
// Tonepress and telling it to cancel and close.

#include "mainwindow/PWXMainCode.h"

#include "mainwindow/MessageLayer.h"

#include <QApplication>
#include <QProcess>

#include <filesystem>

namespace {
constexpr const char *kTonepressWindowClass = "TTonepressFrm";

// Sends a registered message to Tonepress's window when there is one; a
// message that was never registered (number 0) goes nowhere.
void SendToEncoder(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message == 0)
        return;
    if (auto window = msglayer::findWindow(kTonepressWindowClass))
        msglayer::sendMessage(*window, message, wParam, lParam);
}
} // namespace

void TPlatewiseFrm7::StartEncoderHelper()
{
    const std::string helper = ExeDir + "Tonepress.exe";
    std::error_code ec;
    if (std::filesystem::exists(helper, ec)) {
        // Tonepress keeps its own window hidden; it is never waited for.
        QProcess::startDetached(QString::fromStdString(helper), {}, QString());
        RADoEncodeMsg = msglayer::registerMessage("TonepressDoEncode");
        RARAXErrMsg = msglayer::registerMessage("TonepressRAXErr");
        RACancelMsg = msglayer::registerMessage("TonepressCancel");
        RAProgressMsg = msglayer::registerMessage("TonepressProgress");
        RAFlavorsMsg = msglayer::registerMessage("TonepressFlavors");
        RACloseMsg = msglayer::registerMessage("TonepressClose");
        RADoneMsg = msglayer::registerMessage("TonepressDone");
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
    DoPostEncoding();
}
