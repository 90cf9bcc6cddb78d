/*
 * Builds and shows message boxes from the settings held in the dialog object. ExecuteMsg and
 * Execute both end in ExecuteText, which has BuildRequest turn the settings into a request, then
 * sets the cursor, plays the sound, runs OnShow and hands the request to the presenter; OnClose
 * runs after the box. The box's place is not worked out up front: the request carries a function
 * that calls MessageBoxPlace with the size it is given.
 */
#include "dialogs/MsgDlg.h"

#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/ScreenCursor.h"

#include <QApplication>
#include <QScreen>

TMessageDialog::TMessageDialog(QWidget *owner)
    : m_owner(owner)
{
}

int TMessageDialog::Execute()
{
    return ExecuteText(Text);
}

int TMessageDialog::ExecuteMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext)
{
    Text = text;
    Buttons = buttons;
    SetMsgType(type);
    HelpContext = helpContext;
    return Execute();
}

void TMessageDialog::SetMsgType(vcl::MsgDlgType type)
{
    if (type != MsgType)
        MsgType = type;
}

QString ReplaceLineSeparator(const QString &text, const QString &separator)
{
    qsizetype first = 0, last = separator.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(separator[first]))
        ++first;
    while (last > first && blank(separator[last - 1]))
        --last;
    const QString token = separator.mid(first, last - first);
    // An empty token would be found at every position without moving the scan on, and the loop
    // below would not end.
    if (token.isEmpty())
        return text;
    QString out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(token); at >= 0; at = text.indexOf(token, from)) {
        out += text.mid(from, at - from);
        out += QStringLiteral("\r\n");
        from = at + token.size();
    }
    out += text.mid(from);
    return out;
}

std::optional<QPoint> MessageBoxPlace(const MessageBoxPlacement &p, QSize box)
{
    switch (p.position) {
    case TMsgDlgPosition::poScreenCenter:
        return std::nullopt;
    case TMsgDlgPosition::poDesigned:
        if (p.positionLeft == -1 && p.positionTop == -1)
            return std::nullopt;
        {
            // -1 keeps the standard (screen-centred) coordinate.
            const QRect &s = p.screen;
            // On a 1920 x 1080 screen at 0, 0 a 400 x 200 box gets 760, 440; a left position of
            // 100 alone makes that 100, 440.
            QPoint where(s.left() + (s.width() - box.width()) / 2, s.top() + (s.height() - box.height()) / 2);
            if (p.positionLeft != -1)
                where.setX(p.positionLeft);
            if (p.positionTop != -1)
                where.setY(p.positionTop);
            return where;
        }
    case TMsgDlgPosition::poParentCenter:
        break;
    }
    if (!p.owner)
        return std::nullopt;
    const QRect &o = *p.owner;
    const QRect &s = p.screen;
    // An 800 x 600 owner at 100, 100 puts a 400 x 200 box at 300, 300.
    int left = o.left() + o.width() / 2 - box.width() / 2;
    int top = o.top() + o.height() / 2 - box.height() / 2;
    if (left < s.left())
        left = s.left();
    if (left > s.left() + s.width() - box.width())
        left = s.left() + s.width() - box.width();
    if (top < s.top())
        top = s.top();
    if (top > s.top() + s.height() - box.height())
        top = s.top() + s.height() - box.height();
    return QPoint(left, top);
}

namespace {
void playSound(TMsgDlgBeepType beep, const QString &waveFile)
{
    switch (beep) {
    case TMsgDlgBeepType::mbNone:
        return;
    case TMsgDlgBeepType::mbWaveFile:
        // No wave player is wired to boxes: a named file plays nothing, as a
        // missing one does (no default sound either way).
        (void)waveFile;
        return;
    default:
        QApplication::beep();
        return;
    }
}
} // namespace

vcl::MessageBoxRequest TMessageDialog::BuildRequest(const QString &text) const
{
    vcl::MessageBoxRequest request;
    request.text = ReplaceLineSeparator(text, LineSeparator);
    request.type = MsgType;
    request.buttons = vcl::buttonsOf(Buttons);
    // A default button that is not among the shown buttons is not passed on; the request then
    // keeps its own default.
    if (Buttons & vcl::buttonBit(DefaultButton))
        request.defaultButton = DefaultButton;
    request.caption = Caption.isEmpty() ? vcl::standardCaption(MsgType) : Caption;
    request.helpContext = HelpContext;

    // m_owner turns null when its widget is destroyed, and the box then has no owner.
    QWidget *ownerForm = m_owner ? m_owner->window() : nullptr;
    request.owner = ownerForm;
    request.stayOnTop = StayOnTop == TMsgDlgStayOnTop::stAlways
        || (ownerForm && (ownerForm->windowFlags() & Qt::WindowStaysOnTopHint));

    MessageBoxPlacement placement;
    placement.position = Position;
    placement.positionLeft = PositionLeft;
    placement.positionTop = PositionTop;
    QScreen *screen = ownerForm ? ownerForm->screen() : QGuiApplication::primaryScreen();
    placement.screen = screen ? screen->geometry() : QRect();
    if (ownerForm && ownerForm->isVisible() && !(ownerForm->windowState() & Qt::WindowMinimized))
        placement.owner = ownerForm->frameGeometry();
    // The placement is captured by value, so the function does not depend on this object when it
    // is called.
    request.place = [placement](QSize box) { return MessageBoxPlace(placement, box); };
    return request;
}

int TMessageDialog::ExecuteText(const QString &text)
{
    // Built before OnShow runs, so a setting that OnShow changes does not reach this box.
    const vcl::MessageBoxRequest request = BuildRequest(text);
    vcl::ScreenCursorScope cursor(Cursor);
    playSound(MsgBeep, WaveFile.left(259));
    struct AfterBox {
        const TMessageDialog &dialog;
        ~AfterBox()
        {
            // Runs also while an exception unwinds: it must not throw again.
            if (dialog.OnClose)
                vcl::silently(dialog.OnClose);
        }
    };
    if (OnShow)
        OnShow();
    // Made only after OnShow has returned: when OnShow throws, OnClose does not run. From here on
    // it runs on a normal return and on an exception alike, before the cursor scope ends.
    AfterBox after{*this};
    return vcl::messagePresenter().present(request);
}
