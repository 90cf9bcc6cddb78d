#pragma once

#include "platform/vcl/MessagePresenter.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The message dialog component shared by Tunemill's and Jukecrate's windows:
// the standard message box with line-break tokens, centring over the owner,
// stay-on-top, a sound and the screen cursor under control. Every box goes
// through vcl::messagePresenter(), so tests script the answers.

enum class TMsgDlgBeepType {
    mbNone, mbStandard, mbCriticalStop, mbQuestion, mbExclamation, mbAsterisk, mbInformation, mbWaveFile
};
enum class TMsgDlgPosition { poScreenCenter, poParentCenter, poDesigned };
enum class TMsgDlgStayOnTop { stAuto, stAlways };

class TMessageDialog {
public:
    // `owner`: the window the component lies on (its form is the box's owner).
    explicit TMessageDialog(QWidget *owner = nullptr);

    QString Text;
    vcl::MsgDlgType MsgType = vcl::MsgDlgType::Custom;
    vcl::MsgDlgButtons Buttons = vcl::buttonBit(vcl::MsgDlgBtn::OK);
    vcl::MsgDlgBtn DefaultButton = vcl::MsgDlgBtn::OK;
    int HelpContext = 0;
    QString LineSeparator = QStringLiteral("\\n");
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    TMsgDlgBeepType MsgBeep = TMsgDlgBeepType::mbNone;
    TMsgDlgPosition Position = TMsgDlgPosition::poParentCenter;
    int PositionLeft = -1;
    int PositionTop = -1;
    QString Caption;
    TMsgDlgStayOnTop StayOnTop = TMsgDlgStayOnTop::stAuto;
    QString WaveFile; // at most 259 characters are used
    std::function<void()> OnShow;
    std::function<void()> OnClose;

    // Shows Text; returns the modal result (0 without one). Throws what the
    // presenter throws.
    int Execute();
    int ExecuteText(const QString &text);
    // What a window's ShowMsg does with its component: sets the text, the
    // buttons, the type and the help context, then shows the box.
    int ExecuteMsg(const QString &text, vcl::MsgDlgType type, vcl::MsgDlgButtons buttons, int helpContext);
    // At run time only the type changes; the sound follows the type only in
    // a form designer, which this program does not have.
    void SetMsgType(vcl::MsgDlgType type);

    // The request ExecuteText would present for `text` (no box shown).
    vcl::MessageBoxRequest BuildRequest(const QString &text) const;

private:
    QPointer<QWidget> m_owner;
};

// Replaces each occurrence of the separator (blanks and tabs around it
// dropped) with CR LF, scanning on behind each insertion; an empty token
// leaves the text as it is.
QString ReplaceLineSeparator(const QString &text, const QString &separator);

// Where a box of `box` (outer size) goes. poParentCenter: centred over a
// visible, not minimised owner (`owner` set), kept on the screen with the
// left and top edges last; poDesigned: the given coordinates, -1 keeping
// the standard place; otherwise (and without an owner) the standard place,
// which is no value.
struct MessageBoxPlacement {
    TMsgDlgPosition position = TMsgDlgPosition::poParentCenter;
    std::optional<QRect> owner; // only for a visible, not minimised owner
    QRect screen;
    int positionLeft = -1;
    int positionTop = -1;
};
std::optional<QPoint> MessageBoxPlace(const MessageBoxPlacement &placement, QSize box);
