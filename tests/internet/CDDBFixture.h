/*
 * Gives the CDDB window tests a fixture and helpers that run a real TCDDBFrm lookup against a
 * local server. SetUp points TUNEMILL_CDDB_HOST at that server before a window opens; a test then
 * sets the server's rules, calls open() and getInfo(), and reads back labels, requests and
 * presenter texts. The window works on the fixture's settings object itself, so a test sees stored
 * changes there and can alter it between lookups. Code that has to work a modal dialog is armed
 * with onModalDialog before the call that opens it.
 */
#pragma once

// A lookup window over a made-up disc, asking a local CDDB server process,
// with its boxes answered by script.

#include "internet/CDDBCode.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cddbtest {

using Rule = testsupport::HttpTestServer::Rule;

// An entry as a server sends it, one TTITLE line per title.
inline std::string entryBody(const std::vector<std::string> &titles)
{
    // The names say Ignored because the window takes artist and title from the query reply, not
    // from DTITLE.
    std::string body = "210 rock 7a09b50a CD database entry follows (until terminating `.')\r\n"
                       "# xmcd\r\nDISCID=7a09b50a\r\nDTITLE=Ignored / Ignored\r\n";
    // Keys count from 0 while numberedTitles counts from 1, so TTITLE0 carries Song 1.
    for (size_t i = 0; i < titles.size(); ++i)
        body += "TTITLE" + std::to_string(i) + "=" + titles[i] + "\r\n";
    return body + "EXTD=\r\nPLAYORDER=\r\n.\r\n";
}

inline std::vector<std::string> numberedTitles(int count, const std::string &stem = "Song ")
{
    std::vector<std::string> titles;
    for (int i = 1; i <= count; ++i)
        titles.push_back(stem + std::to_string(i));
    return titles;
}

// Runs `act` on the first modal dialog that shows up, from the event loop.
inline void onModalDialog(const std::function<void(QWidget *)> &act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopping first keeps a second tick from calling act again while act runs events of
            // its own; deleteLater is needed because this runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
}

class CDDBWindowTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    testsupport::HttpTestServer server;
    vcl::ScriptedMessagePresenter presenter;
    CddbSettings settings;

    void SetUp() override
    {
        setenv("TUNEMILL_CDDB_HOST", server.address().c_str(), 1);
        settings.EMailName = "jo+x";
        settings.EMailServer = "mail.example.org";
    }
    void TearDown() override { unsetenv("TUNEMILL_CDDB_HOST"); }

    static CddbDiscRecord disc(int tracks, const std::string &id = "7A09B50A")
    {
        CddbDiscRecord d;
        d.DiscIdText = id;
        for (int i = 0; i < tracks; ++i) {
            // Three tracks give offsets 150, 4650 and 9150 and 180 seconds, the numbers the
            // exact-match test expects in its query.
            d.TrackOffsets.push_back(std::to_string(150 + i * 4500));
            d.Tracks.push_back({QString::asprintf("%.2d", i + 1).toStdString(), "1:00"});
        }
        d.DiscSeconds = tracks * 60;
        return d;
    }
    std::unique_ptr<TCDDBFrm> open(int tracks, const std::string &id = "7A09B50A")
    {
        auto form = std::make_unique<TCDDBFrm>(nullptr, settings, disc(tracks, id), program.path().string() + "/");
        form->show();
        return form;
    }
    // "&Get info": the whole lookup runs inside the click.
    static void getInfo(TCDDBFrm &form) { form.Button3->click(); }

    static QStringList trackTitles(const TCDDBFrm &form)
    {
        QStringList out;
        for (int i = 0; i < form.ListView2->topLevelItemCount(); ++i)
            out << form.ListView2->topLevelItem(i)->text(1);
        return out;
    }
    std::vector<QString> texts() const { return presenter.texts(); }
};

} // namespace cddbtest
