// The main window's side of the sound control window: opening it once,
// freeing it after it closed, and the mixer device the player's sliders use.

#include "mainwindow/PWXMainCode.h"
#include "mainwindow/RecordCode.h"
#include "mainwindow/finalMain.h"

#include "platform/vcl/ExceptionGuard.h"

void TPlatewiseFrm7::SpeedButton1Click()
{
    ShowMixerForm(false);
}

TMixerFrmF *TPlatewiseFrm7::CreateMixerForm()
{
    return new TMixerFrmF(this, MainMixerDevice);
}

void TPlatewiseFrm7::ShowRecordingMixer()
{
    ShowMixerForm(true);
}

QWidget *TPlatewiseFrm7::RecordMonitorWindow()
{
    return RecordFrm;
}

void TPlatewiseFrm7::ShowMixerForm(bool FromRecording)
{
    if (MixerFrmF) {
        // Hidden and waiting to be freed, or open: either way no second one,
        // and nothing brought to front.
        if (FromRecording)
            MixerFrmF->EP1->setCurrentWidget(MixerFrmF->TabSheet2);
        return;
    }
    try {
        MixerFrmF = CreateMixerForm();
        // The main window owns it, though it stands on the desktop.
        connect(this, &QObject::destroyed, MixerFrmF, [form = MixerFrmF] { delete form; });
        CenterForm(MixerFrmF);
        MixerFrmF->FromRecording = FromRecording;
        MixerFrmF->show();
        if (FromRecording)
            MixerFrmF->EP1->setCurrentWidget(MixerFrmF->TabSheet2);
    } catch (...) {
        const std::string reason = vcl::exceptionText(std::current_exception());
        // No half-made window stays behind, and the global says none.
        delete MixerFrmF;
        MixerFrmF = nullptr;
        ShowMsg(QStringLiteral("Unable to open Sound Control\r\n\r\n") + QString::fromStdString(reason),
                vcl::MsgDlgType::Error, vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
    }
}

void TPlatewiseFrm7::tmrMixerFrmNilTimer()
{
    tmrMixerFrmNil.setEnabled(false);
    if (!MixerFrmF)
        return;
    if (MixerFrmF->FromRecording) {
        vcl::silently([this] {
            if (QWidget *monitor = RecordMonitorWindow()) {
                monitor->raise();
                monitor->activateWindow();
            }
        });
    }
    TMixerFrmF *form = MixerFrmF;
    MixerFrmF = nullptr;
    vcl::silently([form] { delete form; });
}

void TPlatewiseFrm7::SetMainMixerDevice(int device)
{
    if (device == MainMixerDevice && PlayerMixer)
        return;
    MainMixerDevice = device;
    // Before the player page made its mixer, the device waits for it.
    if (!PlayerMixer)
        return;
    PlayerMixer = platform::mixer::Mixer::open(device);
    PlayerMixer->setOnChange([this] { ShowMixerValues(); });
    ShowMixerValues();
}
