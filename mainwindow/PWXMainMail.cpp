// "&Mail to...": the e-mail window filled with the selected titles, and its
// freeing once the user closed it and its send has ended.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"
#include "internet/EMailSendCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/PlainText.h"
#include "platform/vcl/ScreenCursor.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace {
QString qs(const std::string &text) { return QString::fromStdString(text); }
} // namespace

void TPlatewiseFrm7::BuildMailMenu()
{
    if (!MainPopUp)
        return;
    Mail1 = new QAction(QStringLiteral("&Mail to..."), MainPopUp);
    Mail1->setObjectName(QStringLiteral("Mail1"));
    // Before the separator above "&Cancel".
    const QList<QAction *> items = MainPopUp->actions();
    QAction *before = nullptr;
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        if (items[i]->isSeparator()) {
            before = items[i];
            break;
        }
    }
    MainPopUp->insertAction(before, Mail1);
    connect(Mail1, &QAction::triggered, this, [this] { vcl::guard([this] { Mail1Click(); }); });
}

void TPlatewiseFrm7::Mail1Click()
{
    repaint();
    // A window the user closed waits for the timer to free it; the next
    // mail gets a window of its own unless that one's send still runs.
    const bool closed = EMailSendFrm && std::any_of(ClosedEMailFrms.begin(), ClosedEMailFrms.end(),
                                                    [](const QPointer<TEMailSendFrm> &f) { return f == EMailSendFrm; });
    if (EMailSendFrm && closed && !EMailSendFrm->Sending)
        EMailSendFrm = nullptr;
    if (!EMailSendFrm) {
        EMailSendFrm = new TEMailSendFrm(this);
        EMailSendFrm->OnHidden = [this](TEMailSendFrm *form) { EMailSendFrmHidden(form); };
    }
    TEMailSendFrm *form = EMailSendFrm;
    if (form->Sending) {
        ShowMsg(QStringLiteral("Please wait until current email task is complete!"), vcl::MsgDlgType::Warning,
                vcl::buttonBit(vcl::MsgDlgBtn::OK), 0);
        return;
    }
    form->ClearMessage();
    form->AddressDir = qs(Settings.EMailDir);
    form->SettingsFile = qs(SettingsFile);
    vcl::centerOver(form, this);
    QStringList refused;
    {
        vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
        for (const QString &id : GetSelectedTitleIds()) {
            std::string author, title, length, streamMode, copyright, fileName;
            int32_t fileSize = 0, seconds = 0;
            RAInfoManager->GetTitleInfo(id.toStdString(), author, title, length, streamMode, copyright, fileName,
                                        fileSize, seconds);
            if (const QString refusal =
                    form->AddAttachment(qs(author), qs(title), qs(length), qs(streamMode), qs(fileName), fileSize);
                !refusal.isEmpty())
                refused << refusal;
        }
    }
    form->show();
    form->raise();
    if (!refused.isEmpty())
        form->ShowMsg(QStringLiteral("These titles are left out of the mail:\r\n\r\n") + vcl::listedLines(refused),
                      vcl::MsgDlgType::Warning, vcl::buttonBit(vcl::MsgDlgBtn::OK));
}

void TPlatewiseFrm7::EMailSendFrmHidden(TEMailSendFrm *form)
{
    if (std::find(ClosedEMailFrms.begin(), ClosedEMailFrms.end(), form) == ClosedEMailFrms.end())
        ClosedEMailFrms.emplace_back(form);
    tmrEMailSendFrmNil.setEnabled(true);
}

void TPlatewiseFrm7::tmrEMailSendFrmNilTimer()
{
    tmrEMailSendFrmNil.setEnabled(false);
    // Only the windows the timer was started for, each once its send ended.
    std::vector<QPointer<TEMailSendFrm>> waiting;
    for (const QPointer<TEMailSendFrm> &form : ClosedEMailFrms) {
        if (!form)
            continue;
        if (form->SendRunning() || form->isVisible()) {
            if (!form->isVisible())
                waiting.push_back(form);
            continue;
        }
        vcl::silently([&form] { delete form.data(); });
    }
    ClosedEMailFrms = waiting;
    if (!ClosedEMailFrms.empty())
        tmrEMailSendFrmNil.setEnabled(true);
}

bool TPlatewiseFrm7::EMailWindowFolder(std::string &folder)
{
    if (!EMailSendFrm)
        return false;
    folder = EMailSendFrm->AddressDir.toStdString();
    return true;
}

void TPlatewiseFrm7::FreeEMailWindows()
{
    std::vector<QPointer<TEMailSendFrm>> forms = ClosedEMailFrms;
    forms.emplace_back(EMailSendFrm);
    ClosedEMailFrms.clear();
    // Each window stops its worker from waiting on it, cancels the transfer
    // and waits for the worker before it goes.
    for (const QPointer<TEMailSendFrm> &form : forms)
        delete form.data();
    EMailSendFrm = nullptr;
}
