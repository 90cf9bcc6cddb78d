/*
 * Runs the dialog that looks up a CD's artist, title and track titles on a CDDB server over HTTP.
 * A lookup checks the mail address, dials if a phone book entry is set, and sends a query;
 * depending on the reply code, a second request then reads the chosen entry. The outcome is kept
 * in the labels and the track rows, and Result() reads it back from there. m_busy marks the time
 * an exchange runs inside a handler, during which the window refuses to close. Found marks a
 * complete result, which Exit discards only after asking. The first show must have loaded the
 * servers and track rows before a lookup can use them.
 */
#include "internet/CDDBCode.h"

#include "internet/CDDBProtocol.h"
#include "internet/CDDBSUCode.h"
#include "platform/base/Text.h"
#include "platform/net/DialUp.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/PlainText.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/TerminationSignals.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <stdexcept>

namespace {

using vcl::MsgDlgBtn;
using vcl::MsgDlgType;
using vcl::buttonBit;

// Placeholders for values not looked up yet. Result() reads the widgets as they stand, so it
// returns these texts if no lookup has replaced them.
constexpr const char *NoValue = ". . .";
constexpr const char *NoTrackTitle = "...";

QString qs(const std::string &text) { return QString::fromStdString(text); }

// The 32 x 32 faces beside the buttons: a smile after a complete result, a
// frown after a lookup that found nothing usable.
QPixmap facePicture(bool happy)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(happy ? QColor(255, 221, 0) : QColor(150, 190, 255));
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    painter.setBrush(Qt::black);
    painter.drawEllipse(QRectF(10, 10, 3, 4));
    painter.drawEllipse(QRectF(19, 10, 3, 4));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // smile runs from 200 to 340 degrees, the lower part of its ellipse; the frown runs from 20 to
    // 160, the upper part.
    if (happy)
        painter.drawArc(QRectF(9, 12, 14, 11), 200 * 16, 140 * 16);
    else
        painter.drawArc(QRectF(9, 20, 14, 9), 20 * 16, 140 * 16);
    return picture;
}

} // namespace

// Builds the controls and connects the handlers, but loads no data: servers, track rows and proxy
// wait for FormShow. `settings` is kept and written back by LoadServerList and RunSetup, while the
// disc record is moved into the window.
TCDDBFrm::TCDDBFrm(QWidget *owner, CddbSettings &settings, CddbDiscRecord disc, const std::string &exeDir)
    : vcl::DesignedDialog(owner, {QStringLiteral("CDDBFrm"), QStringLiteral("Get CD information via the Internet"),
                                  QSize(392, 318), vcl::designFontPoints(QStringLiteral("Arial"), 8)}),
      MD1(this), m_settings(settings), m_disc(std::move(disc))
{
    MD1.StayOnTop = TMsgDlgStayOnTop::stAlways;

    auto *artistCaption = new QLabel(QStringLiteral("Artist"), this);
    auto *titleCaption = new QLabel(QStringLiteral("Title"), this);
    lblArtist = vcl::plainLabel(QString::fromLatin1(NoValue), this);
    lblArtist->setObjectName(QStringLiteral("lblArtist"));
    lblTitle = vcl::plainLabel(QString::fromLatin1(NoValue), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    for (QLabel *label : {lblArtist, lblTitle}) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setMinimumWidth(150);
    }

    // The busy animation and the two faces share one place.
    Animate1 = new QProgressBar(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    // A range of 0 to 0 turns the progress bar into a busy indicator without a percentage.
    Animate1->setRange(0, 0);
    Animate1->setTextVisible(false);
    Animate1->setFixedSize(48, 32);
    Animate1->hide();
    imgHappy = new QLabel(this);
    imgHappy->setObjectName(QStringLiteral("imgHappy"));
    imgHappy->setPixmap(facePicture(true));
    imgHappy->setFixedSize(32, 32);
    imgHappy->hide();
    imgSad = new QLabel(this);
    imgSad->setObjectName(QStringLiteral("imgSad"));
    imgSad->setPixmap(facePicture(false));
    imgSad->setFixedSize(32, 32);
    imgSad->hide();
    auto *faces = new QWidget(this);
    // The holder has a fixed size, so the layout does not shift when the animation or a face is
    // shown or hidden.
    faces->setFixedSize(48, 32);
    auto *facesLayout = new QGridLayout(faces);
    facesLayout->setContentsMargins(0, 0, 0, 0);
    facesLayout->addWidget(Animate1, 0, 0, Qt::AlignCenter);
    facesLayout->addWidget(imgHappy, 0, 0, Qt::AlignCenter);
    facesLayout->addWidget(imgSad, 0, 0, Qt::AlignCenter);

    ListView2 = new QTreeWidget(this);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setAccessibleName(QStringLiteral("Track titles"));
    ListView2->setRootIsDecorated(false);
    ListView2->setHeaderLabels({QStringLiteral("Track"), QStringLiteral("Track title"), QStringLiteral("Length")});
    ListView2->setColumnWidth(0, 40);
    ListView2->setColumnWidth(1, 146);
    ListView2->setColumnWidth(2, 46);
    ListView2->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    ListView2->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView2->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto makeButton = [this](const char *name, const char *caption) {
        auto *button = new QPushButton(QString::fromLatin1(caption), this);
        button->setObjectName(QString::fromLatin1(name));
        // In a dialog Qt makes push buttons auto-default, so Enter would press the one with the
        // focus. With that off, Enter goes to btnAccept, and does nothing while that button is
        // disabled.
        button->setAutoDefault(false);
        return button;
    };
    Button3 = makeButton("Button3", "&Get info");
    btnSetup = makeButton("btnSetup", "&Setup");
    btnCancel = makeButton("btnCancel", "&Cancel");
    btnAccept = makeButton("btnAccept", "&Accept");
    btnExit = makeButton("btnExit", "&Exit");
    btnAccept->setDefault(true);
    btnCancel->setEnabled(false);
    btnAccept->setEnabled(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = vcl::plainLabel(QString(), StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // The index doubles as the stretch factor: panel 0 gets 0 and keeps its fixed width, panel
        // 1 gets 1 and takes the rest.
        StatusBar1->addWidget(m_panels[i], i);
    }
    m_panels[0]->setFixedWidth(150);
    m_panels[1]->setMinimumWidth(50);

    auto *names = new QGridLayout;
    names->addWidget(artistCaption, 0, 0);
    names->addWidget(lblArtist, 0, 1);
    names->addWidget(titleCaption, 1, 0);
    names->addWidget(lblTitle, 1, 1);
    names->setColumnStretch(1, 1);
    auto *top = new QHBoxLayout;
    top->addLayout(names, 1);
    top->addWidget(faces);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {Button3, btnSetup, btnCancel, btnAccept, btnExit})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(ListView2, 1);
    middle->addLayout(buttons);
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addLayout(middle, 1);
    column->addWidget(StatusBar1);

    // Each handler runs inside vcl::guard because a slot must not throw into Qt's signal delivery,
    // and QueryDisc, for one, passes its exceptions on after cleaning up.
    auto clicked = [this](QPushButton *button, void (TCDDBFrm::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { vcl::guard([this, handler] { (this->*handler)(); }); });
    };
    clicked(Button3, &TCDDBFrm::btnInvisibleClick);
    clicked(btnSetup, &TCDDBFrm::btnSetupClick);
    clicked(btnCancel, &TCDDBFrm::btnCancelClick);
    clicked(btnExit, &TCDDBFrm::btnExitClick);
    connect(btnAccept, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    // These callbacks report the state of a transfer in panel 1. Panel 0 is left to the steps of
    // the lookup itself, apart from HTTPError, which writes both.
    agHTTP1.OnOpen = [this] { SetPanel(1, QStringLiteral("Connection open")); };
    agHTTP1.OnProgress = [this](int percent, int64_t) {
        SetPanel(1, QStringLiteral("Retrieving...  %1%").arg(percent));
    };
    agHTTP1.OnClosing = [this] { SetPanel(1, QStringLiteral("Closing connection...")); };
    agHTTP1.OnClosed = [this] { SetPanel(1, QStringLiteral("Connection closed.")); };
    agHTTP1.OnError = [this](const std::string &message) { HTTPError(message); };

    fitToControls();
    setFixedSize(size());

    // The scratch file exists only between a reply and the window's closing.
    ReplyFile = exeDir + "content.txt";
    // `exeDir` is joined to the file name without a separator, so it has to end with one. Removing
    // the file here clears a reply left over from an earlier run.
    std::remove(ReplyFile.c_str());
}

TCDDBFrm::~TCDDBFrm()
{
    // done() has normally cleaned up already. This covers a window destroyed without passing
    // through it, and m_closed keeps FormClose from running a second time.
    if (!m_closed)
        vcl::silently([this] { FormClose(); });
}

// Reads the result from the widgets, so the texts are as LimitText left them and the titles follow
// the order of the track rows. It still works after done(), since FormClose touches only the
// server list and the reply file.
TCDDBResult TCDDBFrm::Result() const
{
    TCDDBResult result;
    result.Artist = lblArtist->text().toStdString();
    result.Title = lblTitle->text().toStdString();
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i)
        result.TrackTitles.push_back(ListView2->topLevelItem(i)->text(1).toStdString());
    return result;
}

// `panel` must be 0 or 1: the array is indexed without a check, here and in SetPanel.
QString TCDDBFrm::PanelText(int panel) const
{
    return m_panels[panel]->text();
}

void TCDDBFrm::SetPanel(int panel, const QString &text)
{
    vcl::setPlainText(m_panels[panel], text);
}

int TCDDBFrm::ShowMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    return MD1.ExecuteMsg(text, type, buttons, helpContext);
}

// ---- opening and closing -----------------------------------------------------

void TCDDBFrm::showEvent(QShowEvent *event)
{
    vcl::DesignedDialog::showEvent(event);
    // A window can get several show events. Running FormShow again would rebuild the track rows
    // and lose the titles already looked up.
    if (m_shown)
        return;
    m_shown = true;
    vcl::guard([this] { FormShow(); });
}

void TCDDBFrm::FormShow()
{
    // A failing server list is reported but does not stop the opening: the track rows and the
    // proxy are still set up, and Setup can still be reached.
    try {
        LoadServerList();
    } catch (const std::exception &error) {
        ShowMsg(QStringLiteral("Loading CDDB server:\r\n\r\n") + QString::fromStdString(error.what()),
                MsgDlgType::Error, buttonBit(MsgDlgBtn::Cancel), 0);
    }
    CopyTrackList();
    SetProxy();
    Found = false;
}

// Fills Servers and derives ServerHost from the chosen entry. An index outside 0 to 9 is set back
// to 0 in the caller's settings. An index within that range but past the end of the list throws:
// with 5 entries, 7 throws, while 12 becomes 0 and selects the first.
void TCDDBFrm::LoadServerList()
{
    Servers.clear();
    for (const std::string &entry : cddb::ServerEntries())
        Servers << qs(entry);
    if (m_settings.ServerIndex < 0 || m_settings.ServerIndex > 9)
        m_settings.ServerIndex = 0;
    if (m_settings.ServerIndex >= Servers.size())
        throw std::runtime_error("The server list has no entry " + std::to_string(m_settings.ServerIndex));
    ServerHost = cddb::ServerHostOf(Servers[m_settings.ServerIndex].toStdString());
}

// Makes one row per track of the disc. The number of rows matters later: QueryDisc accepts a reply
// only if it brings exactly that many titles.
void TCDDBFrm::CopyTrackList()
{
    ListView2->clear();
    for (const CddbDiscRecord::Row &row : m_disc.Tracks) {
        auto *item = new QTreeWidgetItem(ListView2);
        item->setText(0, qs(row.Number));
        item->setText(1, QString::fromLatin1(NoTrackTitle));
        item->setText(2, row.Length.empty() ? QString::fromLatin1(NoTrackTitle) : qs(row.Length));
        item->setTextAlignment(2, Qt::AlignCenter);
    }
}

void TCDDBFrm::SetProxy()
{
    // A proxy the client refuses makes every GET fail, saying why.
    (void)agHTTP1.SetProxy(m_settings.Firewall ? m_settings.ProxyName : std::string());
}

// Drops what the open window needed. m_closed is set first, so neither done() nor the destructor
// comes here again, even if a later step throws.
void TCDDBFrm::FormClose()
{
    m_closed = true;
    Servers.clear();
    std::remove(ReplyFile.c_str());
}

// Accept and Exit both end here. The cleanup runs silently, so that a failure in it cannot keep
// the dialog open.
void TCDDBFrm::done(int result)
{
    // Nothing closes the window while an exchange runs inside one of its
    // handlers.
    if (m_busy)
        return;
    if (!m_closed)
        vcl::silently([this] { FormClose(); });
    vcl::DesignedDialog::done(result);
}

// Escape arrives here as well. When idle it takes the same way as the Exit button, so a found
// result is not lost without a question; btnExitClick then ends in done() and does not come back
// here.
void TCDDBFrm::reject()
{
    if (m_busy) {
        // The program is ending (a termination signal ends every modal
        // window this way): the transfer is cancelled, so the lookup and the
        // program's close run on instead of waiting for a slow server.
        if (vcl::terminationRequested()) {
            Cancelled = true;
            vcl::silently([this] { agHTTP1.Cancel(); });
        }
        return;
    }
    vcl::guard([this] { btnExitClick(); });
}

void TCDDBFrm::closeEvent(QCloseEvent *event)
{
    // The same rule as in done(): QueryDisc or DialIfNeeded is still on the call stack and goes on
    // using the window when its call returns.
    if (m_busy) {
        event->ignore();
        return;
    }
    vcl::DesignedDialog::closeEvent(event);
}

void TCDDBFrm::btnExitClick()
{
    if (Found) {
        const int answer = ShowMsg(QStringLiteral("Are you sure you wish to discard this CD information?"),
                                   MsgDlgType::Confirmation, buttonBit(MsgDlgBtn::Yes) | buttonBit(MsgDlgBtn::No), 0);
        // Any answer but Yes keeps the window open, including closing the question, and moves the
        // focus to Accept.
        if (answer != vcl::modalResultOf(MsgDlgBtn::Yes)) {
            btnAccept->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    done(QDialog::Rejected);
}

// ---- a lookup ------------------------------------------------------------------

void TCDDBFrm::ResetLookupTexts()
{
    vcl::setPlainText(lblArtist, QString::fromLatin1(NoValue));
    vcl::setPlainText(lblTitle, QString::fromLatin1(NoValue));
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i)
        ListView2->topLevelItem(i)->setText(1, QString::fromLatin1(NoTrackTitle));
}

// The whole lookup, started by Button3. Accept is disabled first, so that an older result cannot
// be taken while the texts are being reset. Each step may end it: setup that is not accepted, or a
// dialing error.
void TCDDBFrm::btnInvisibleClick()
{
    imgHappy->hide();
    imgSad->hide();
    btnAccept->setEnabled(false);
    ResetLookupTexts();

    std::string user, host;
    if (!SplitEMailAddress(m_settings.EMailName + "@" + m_settings.EMailServer, user, host)) {
        QApplication::beep();
        ShowMsg(QStringLiteral("Please verify your setup information !"), MsgDlgType::Information,
                buttonBit(MsgDlgBtn::OK), 0);
        if (!RunSetup())
            return;
    }
    // A successful dial returns with the three buttons still disabled; SetBusy(false) at the end
    // of QueryDisc enables them again.
    if (!DialIfNeeded())
        return;
    ResetLookupTexts();
    SetProxy();
    QueryDisc();
}

// Returns true when the lookup may go on: no entry chosen, entry already connected, or dialing
// without an error. RASIndex counts from 1, with 0 for none: 2 means book[1], and if the book
// holds just one entry, 2 counts as no entry and nothing is dialed.
bool TCDDBFrm::DialIfNeeded()
{
    platform::net::DialUp &ras = platform::net::dialUp();
    const std::vector<std::string> book = ras.PhoneBook();
    const int index = m_settings.RASIndex;
    if (index <= 0 || book.size() < size_t(index))
        return true;
    const std::string entry = book[size_t(index - 1)];
    if (ras.Connected(entry))
        return true;
    SetPanel(0, QStringLiteral("Connecting to Internet..."));
    for (QPushButton *b : {Button3, btnSetup, btnExit})
        b->setEnabled(false);
    // Set directly and not through SetBusy, which would also enable Cancel; that button cancels
    // the HTTP transfer, not the dialing.
    m_busy = true;
    ras.OnStatusChange = [this](const std::string &name, const std::string &) {
        SetPanel(1, QStringLiteral("Dialing ") + qs(name) + QStringLiteral("..."));
    };
    std::string error;
    vcl::guard([&] { error = ras.Dial(entry); });
    // The dialer does not belong to this window, and the callback captures `this`, so it must be
    // taken off before the window can go away.
    ras.OnStatusChange = nullptr;
    m_busy = false;
    if (error.empty())
        return true;
    SetPanel(1, QStringLiteral("RAS dialing error!"));
    SetPanel(0, QStringLiteral("Connection failed!"));
    ShowMsg(QStringLiteral("Dialing error:\r\n\r\n") + qs(error), MsgDlgType::Error, buttonBit(MsgDlgBtn::Cancel), 0);
    for (QPushButton *b : {Button3, btnSetup, btnExit})
        b->setEnabled(true);
    return false;
}

// Switches everything that depends on a running exchange together: the close guard, the cursor,
// the animation and the buttons. Cancel is enabled exactly when the other three are disabled.
// Accept is not touched, since it depends on the result.
void TCDDBFrm::SetBusy(bool busy)
{
    m_busy = busy;
    vcl::setScreenCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
    Animate1->setVisible(busy);
    btnCancel->setEnabled(busy);
    for (QPushButton *b : {Button3, btnSetup, btnExit})
        b->setEnabled(!busy);
}

// Sends the query, lets HandleQueryReply collect the answer in a local Lookup, and only then
// writes it to the widgets. Hello and URLPrefix have to be set before the first Fetch, because
// ReadEntry builds the second request from them.
void TCDDBFrm::QueryDisc()
{
    Hello = cddb::HelloTail(m_settings.EMailName, m_settings.EMailServer);
    URLPrefix = cddb::URLPrefix(ServerHost);
    QueryURL = URLPrefix + cddb::QueryCommand(m_disc.DiscIdText, m_disc.TrackOffsets, m_disc.DiscSeconds) + Hello;

    Cancelled = false;
    SetBusy(true);
    SetPanel(0, QStringLiteral("Handshaking..."));
    // Whatever goes wrong below, the window leaves its busy state.
    try {
        const platform::net::HttpReply reply = Fetch(QueryURL);
        if (reply.Ok) {
            const std::vector<std::string> lines = KeepReply(reply.Body);
            Found = false;
            Lookup found;
            HandleQueryReply(lines, found);
            vcl::setPlainText(lblArtist, qs(cddb::LimitText(found.Artist)));
            vcl::setPlainText(lblTitle, qs(cddb::LimitText(found.Title)));
            btnExit->setFocus(Qt::OtherFocusReason);
            // Titles are matched to rows by position, so the counts must agree. For a disc of 12
            // tracks, 12 titles fill the rows and enable Accept; 11 bring the error message and
            // leave every row at its placeholder, though artist and title are shown.
            if (found.TrackTitles.size() == size_t(ListView2->topLevelItemCount())) {
                for (size_t i = 0; i < found.TrackTitles.size(); ++i)
                    ListView2->topLevelItem(int(i))->setText(1, qs(cddb::LimitText(found.TrackTitles[i])));
                btnAccept->setEnabled(true);
                btnAccept->setFocus(Qt::OtherFocusReason);
                SetPanel(0, QStringLiteral("Done."));
                Found = true;
                imgHappy->show();
            } else if (!found.TrackTitles.empty()) {
                ShowMsg(QStringLiteral("Title count error!"), MsgDlgType::Error, buttonBit(MsgDlgBtn::Cancel), 0);
            }
        }
    } catch (...) {
        // Without this the window would stay busy and could not be closed, as done() and reject()
        // return early while m_busy is set.
        SetBusy(false);
        throw;
    }
    // A lookup the user cancelled gets no frown.
    if (!imgHappy->isVisible() && !Found && !Cancelled)
        imgSad->show();
    SetBusy(false);
}

// Picks the next step by the number that starts the first line. Only 200 and 211 lead to a second
// request; the other codes just tell the user and leave `found` empty, so QueryDisc puts no titles
// in the rows. An empty reply, or one without a leading number, counts as a refused connection.
void TCDDBFrm::HandleQueryReply(const std::vector<std::string> &lines, Lookup &found)
{
    const std::vector<std::string> words = lines.empty() ? std::vector<std::string>() : cddb::SplitWords(lines[0]);
    const std::optional<int> code = words.empty() ? std::nullopt : cddb::ReplyCode(words[0]);
    if (!code) {
        SetPanel(0, QStringLiteral("Server connection refused!"));
        ShowMsg(QStringLiteral("Server connection refused!"), MsgDlgType::Error, buttonBit(MsgDlgBtn::Cancel), 0);
        return;
    }
    const auto ok = buttonBit(MsgDlgBtn::OK);
    switch (*code) {
    case 200:
        SetPanel(0, QStringLiteral("Found exact match..."));
        ReadExactMatch(words, found);
        break;
    case 211:
        SetPanel(0, QStringLiteral("Matching..."));
        ReadBestMatch(lines, found);
        break;
    case 202:
        SetPanel(0, QStringLiteral("No matches found!"));
        ShowMsg(QStringLiteral("No matches found!\r\n\r\nPlease enter the CD information manually."),
                MsgDlgType::Information, ok, 0);
        break;
    case 403:
        SetPanel(0, QStringLiteral("Database entry is corrupt!"));
        ShowMsg(QStringLiteral("Database entry is corrupt!\r\n\r\nPlease try another server."), MsgDlgType::Warning,
                ok, 0);
        break;
    case 409:
        SetPanel(0, QStringLiteral("No handshake!"));
        ShowMsg(QStringLiteral("No handshake!\r\n\r\nPlease verify your setup data or try another server."),
                MsgDlgType::Warning, ok, 0);
        break;
    case 500:
        SetPanel(0, QStringLiteral("Protocol error code = 500"));
        ShowMsg(QStringLiteral("Handshake refused because of bad email data!\r\n\r\n"
                               "Please verify your email address in CDDB setup."),
                MsgDlgType::Error, ok, 0);
        break;
    default:
        SetPanel(0, QStringLiteral("Protocol error code = %1").arg(*code));
        ShowMsg(QStringLiteral("Protocol error with code = %1").arg(*code), MsgDlgType::Error, ok, 0);
        break;
    }
}

// The whole match stands on the status line: word 0 is the code, word 1 the category, word 2 the
// disc id, and artist and title start at word 3. Missing words become empty strings.
void TCDDBFrm::ReadExactMatch(const std::vector<std::string> &words, Lookup &found)
{
    auto word = [&](size_t i) { return i < words.size() ? platform::trim(words[i]) : std::string(); };
    const std::string category = word(1);
    const std::string discId = word(2);
    cddb::DiscTitleSplit(words, 3, found.Artist, found.Title);
    found.TrackTitles = ReadEntry(category, discId);
}

void TCDDBFrm::ReadBestMatch(const std::vector<std::string> &lines, Lookup &found)
{
    if (lines.size() < 2)
        return;
    const std::string sentId = platform::toLowerAscii(m_disc.DiscIdText);
    int best = 100;
    std::string category, discId;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> words = cddb::SplitWords(lines[i]);
        if (words.size() < 2)
            continue;
        const int distance = cddb::IdDistance(sentId, words[1]);
        // Only a smaller distance replaces the choice, so the first of equal ones wins: distances
        // 5, 3, 3 select the second match. A distance of 100 or more is never chosen.
        if (distance < best) {
            best = distance;
            category = words[0];
            discId = words[1];
            cddb::DiscTitleSplit(words, 2, found.Artist, found.Title);
        }
    }
    SetPanel(0, QStringLiteral("Getting best match..."));
    found.TrackTitles = ReadEntry(category, discId);
}

// The second request of a lookup. A failed transfer gives an empty list, for which QueryDisc shows
// no title count error; HTTPError is the place where transfer errors are reported. The entry's
// reply replaces the query's in the scratch file.
std::vector<std::string> TCDDBFrm::ReadEntry(const std::string &category, const std::string &discId)
{
    const platform::net::HttpReply reply = Fetch(URLPrefix + cddb::ReadCommand(category, discId) + Hello);
    if (!reply.Ok)
        return {};
    return cddb::CollectTrackTitles(KeepReply(reply.Body));
}

platform::net::HttpReply TCDDBFrm::Fetch(const std::string &url)
{
    // Once the program is ending no transfer starts: one could outlast it.
    if (vcl::terminationRequested()) {
        platform::net::HttpReply none;
        none.Error = "Transfer cancelled";
        return none;
    }
    return agHTTP1.Get(url);
}

std::vector<std::string> TCDDBFrm::KeepReply(const std::string &body)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half reply under this name. The bytes read back go through the same decoding as
    // the direct way below.
    QSaveFile out(QString::fromStdString(ReplyFile));
    if (out.open(QIODevice::WriteOnly) && out.write(body.data(), qint64(body.size())) == qint64(body.size())
        && out.commit()) {
        QFile in(QString::fromStdString(ReplyFile));
        if (in.open(QIODevice::ReadOnly))
            return cddb::ReplyLines(cddb::DecodeReply(in.readAll().toStdString(), cddb::ProtocolLevel));
    }
    // A program folder that takes no file still gets its answer read.
    return cddb::ReplyLines(cddb::DecodeReply(body, cddb::ProtocolLevel));
}

void TCDDBFrm::btnCancelClick()
{
    // Set before the transfer is stopped, because QueryDisc looks at it once the interrupted Get
    // has returned.
    Cancelled = true;
    vcl::silently([this] { agHTTP1.Cancel(); });
}

// Called by the HTTP client while Fetch is still running. Cancel is disabled, as there is nothing
// left to stop. Every error goes to the panels; only a message containing "found", such as "Host
// not found", also opens a dialog.
void TCDDBFrm::HTTPError(const std::string &message)
{
    btnCancel->setEnabled(false);
    SetPanel(0, QStringLiteral("Unable to connect!"));
    SetPanel(1, qs(message));
    if (message.find("found") != std::string::npos)
        ShowMsg(qs(message) + QStringLiteral("\r\n\r\nCheck your RAS service!"), MsgDlgType::Error,
                buttonBit(MsgDlgBtn::OK), 0);
}

// ---- settings ------------------------------------------------------------------

void TCDDBFrm::btnSetupClick()
{
    (void)RunSetup();
}

// Shows the setup dialog filled from the settings and returns true if it was accepted. Otherwise
// the settings stay as they were, and a lookup that opened it stops.
bool TCDDBFrm::RunSetup()
{
    TCDDBSUFrm form(this);
    form.comboServers->addItems(Servers);
    form.comboServers->setCurrentIndex(m_settings.ServerIndex);
    form.chbxProxy->setChecked(m_settings.Firewall);
    form.edProxy->setText(m_settings.Firewall ? qs(m_settings.ProxyName) : TCDDBSUFrm::DirectConnectionText);
    form.edEmail->setText(!m_settings.EMailName.empty() && !m_settings.EMailServer.empty()
                              ? qs(m_settings.EMailName + "@" + m_settings.EMailServer)
                              : TCDDBSUFrm::EMailPrompt);
    // "None" takes position 0, so the phone book entries start at 1 and the combo index is
    // RASIndex itself. With two entries the count is 3, and a stored index of 3 falls back to 0.
    form.comboRAS->addItem(QStringLiteral("None"));
    for (const std::string &entry : platform::net::dialUp().PhoneBook())
        form.comboRAS->addItem(qs(entry));
    const int ras = m_settings.RASIndex;
    form.comboRAS->setCurrentIndex(ras < 0 || ras >= form.comboRAS->count() ? 0 : ras);
    vcl::centerOver(&form, this);
    form.exec();
    update();
    if (!form.Accepted)
        return false;
    // An empty combo box reports -1, which is stored as 0.
    m_settings.ServerIndex = std::max(form.comboServers->currentIndex(), 0);
    m_settings.Firewall = form.chbxProxy->isChecked();
    // Without a proxy the field holds the direct connection text, which must not be saved as a
    // proxy name.
    m_settings.ProxyName = m_settings.Firewall ? form.edProxy->text().toStdString() : std::string();
    SetProxy();
    // ServerHost has to follow the new choice, as the next lookup builds its URL from it.
    if (m_settings.ServerIndex < Servers.size())
        ServerHost = cddb::ServerHostOf(Servers[m_settings.ServerIndex].toStdString());
    std::string user, host;
    // An address that does not split is still stored if it yielded a user part. With no user part
    // the old address is kept, so an untouched prompt text need not overwrite it.
    if (SplitEMailAddress(form.edEmail->text().toStdString(), user, host) || !user.empty()) {
        m_settings.EMailName = user;
        m_settings.EMailServer = host;
    }
    m_settings.RASIndex = form.comboRAS->currentIndex();
    return true;
}
