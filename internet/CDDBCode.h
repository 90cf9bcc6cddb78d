#pragma once

// "Get CD information via the Internet": asks a CDDB server over HTTP for
// the artist, disc title and track titles of the disc in the drive, shows
// them beside the disc's track list, and hands them back through Result()
// when the window closes with "&Accept" (modal result Accepted). The main
// window passes in its CDDB values, which RunSetup changes, and the disc's
// record; the window reads nothing else of it. UI thread only.

#include "catalog/CDDBResult.h"
#include "dialogs/MsgDlg.h"
#include "internet/CddbSettings.h"
#include "platform/net/HttpClient.h"
#include "platform/vcl/DesignedDialog.h"

#include <QStringList>

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTreeWidget;

// The disc as the CD page has it when the window opens.
struct CddbDiscRecord {
    std::string DiscIdText;                // eight upper-case hexadecimal digits
    std::vector<std::string> TrackOffsets; // track starts in frames, lead-in included
    int DiscSeconds = 0;                   // the page's total, in whole seconds
    struct Row {
        std::string Number; // the "Track" column
        std::string Length; // the "Length" column; empty when it cannot be read
    };
    std::vector<Row> Tracks;
};

class TCDDBFrm : public vcl::DesignedDialog {
    Q_OBJECT
public:
    // `settings` outlives the window; `exeDir` is the program folder with
    // its trailing "/", where the scratch file content.txt goes.
    TCDDBFrm(QWidget *owner, CddbSettings &settings, CddbDiscRecord disc, const std::string &exeDir);
    ~TCDDBFrm() override;

    // What "&Accept" hands on: the two labels and the "Track title" column.
    TCDDBResult Result() const;
    // The status bar: panel 0 the lookup's state, panel 1 the connection's.
    QString PanelText(int panel) const;

    QStringList Servers;
    std::string ServerHost;
    std::string URLPrefix;
    std::string Hello;
    std::string QueryURL;
    std::string ReplyFile;
    bool Found = false;
    bool Cancelled = false;

    void FormShow();
    void LoadServerList();
    void CopyTrackList();
    // "&Get info".
    void btnInvisibleClick();
    void QueryDisc();
    void btnCancelClick();
    void btnExitClick();
    void btnSetupClick();
    // Runs the settings dialog and stores what it gives back; true when it
    // was accepted.
    bool RunSetup();
    void FormClose();
    int ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);

    QLabel *lblArtist = nullptr, *lblTitle = nullptr;
    QTreeWidget *ListView2 = nullptr;
    QPushButton *Button3 = nullptr, *btnSetup = nullptr, *btnCancel = nullptr, *btnAccept = nullptr,
                *btnExit = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QProgressBar *Animate1 = nullptr;
    QLabel *imgHappy = nullptr, *imgSad = nullptr;
    platform::net::HttpClient agHTTP1;
    TMessageDialog MD1;

public slots:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Lookup {
        std::string Artist;
        std::string Title;
        std::vector<std::string> TrackTitles;
    };
    void HandleQueryReply(const std::vector<std::string> &lines, Lookup &found);
    void ReadExactMatch(const std::vector<std::string> &words, Lookup &found);
    void ReadBestMatch(const std::vector<std::string> &lines, Lookup &found);
    // GETs the entry and collects its track titles; none when the GET fails.
    std::vector<std::string> ReadEntry(const std::string &category, const std::string &discId);
    // GETs the URL through agHTTP1, unless the program is ending.
    platform::net::HttpReply Fetch(const std::string &url);
    // The reply written to ReplyFile and read back from it as lines.
    std::vector<std::string> KeepReply(const std::string &body);
    bool DialIfNeeded();
    void SetProxy();
    void ResetLookupTexts();
    void SetBusy(bool busy);
    void SetPanel(int panel, const QString &text);
    void HTTPError(const std::string &message);

    CddbSettings &m_settings;
    CddbDiscRecord m_disc;
    QLabel *m_panels[2] = {nullptr, nullptr};
    bool m_busy = false;
    bool m_shown = false;
    bool m_closed = false;
};
