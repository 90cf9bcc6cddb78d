// The CD page's "&Get from Web": the CDDB lookup window over the disc in the
// drive, and what an accepted lookup leaves on the page and in cdplayer.ini.

#include "mainwindow/PWXMainCode.h"

#include "internet/CDDBCode.h"
#include "platform/base/WindowsVersion.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/ScreenCursor.h"

#include <QTreeWidget>

void TPlatewiseFrm7::sbtnCDDBClick()
{
    // Only the 95 family stops a playing title for a lookup.
    if (!platform::isWindowsNT() && RAPlaying) {
        const int answer = ShowMsg(QStringLiteral("Audio playback will stop.  Continue?"), vcl::MsgDlgType::Information,
                                   vcl::buttonBit(vcl::MsgDlgBtn::Yes) | vcl::buttonBit(vcl::MsgDlgBtn::No), 0);
        if (answer != vcl::modalResultOf(vcl::MsgDlgBtn::Yes))
            return;
        vcl::silently([this] { StopRAPlay(); });
    }

    CddbSettings cddb;
    cddb.ServerIndex = Settings.CddbServerIndex;
    cddb.RASIndex = Settings.CddbRASIndex;
    cddb.Firewall = Settings.CddbFirewall;
    cddb.ProxyName = Settings.CddbProxyName;
    cddb.EMailName = Settings.CddbEMailName;
    cddb.EMailServer = Settings.CddbEMailServer;

    CddbDiscRecord disc;
    disc.DiscIdText = CddbDiscIdText.toStdString();
    for (const QString &offset : TrackOffsets)
        disc.TrackOffsets.push_back(offset.toStdString());
    disc.DiscSeconds = DiscSeconds;
    for (int i = 0; i < CDLV->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = CDLV->topLevelItem(i);
        disc.Tracks.push_back({row->text(0).toStdString(), row->text(2).toStdString()});
    }

    auto form = std::make_unique<TCDDBFrm>(this, cddb, std::move(disc), ExeDir);
    Timer1.setEnabled(false);
    {
        vcl::ScreenCursorScope hourglass(Qt::WaitCursor);
        vcl::centerOver(form.get(), this);
    }
    const int result = form->exec();
    update();

    // The settings dialog may have changed the values, whatever the result.
    Settings.CddbServerIndex = cddb.ServerIndex;
    Settings.CddbRASIndex = cddb.RASIndex;
    Settings.CddbFirewall = cddb.Firewall;
    Settings.CddbProxyName = cddb.ProxyName;
    Settings.CddbEMailName = cddb.EMailName;
    Settings.CddbEMailServer = cddb.EMailServer;

    if (result == QDialog::Accepted)
        StoreCDDBResult(form->Result());
    vcl::silently([&form] { form.reset(); });
    Timer1.setEnabled(true);
}
