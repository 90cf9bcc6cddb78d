#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QDialog;

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vcl {

// Dialog types and buttons with the class library's ordinals; a button set
// passes as bits (1 << ordinal): Yes 1, No 2, OK 4, Cancel 8, ..., Help 1024.
enum class MsgDlgType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };
enum class MsgDlgBtn { Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help };
using MsgDlgButtons = unsigned;

constexpr MsgDlgButtons buttonBit(MsgDlgBtn b) { return 1u << static_cast<unsigned>(b); }
// The members of a set in ordinal order.
std::vector<MsgDlgBtn> buttonsOf(MsgDlgButtons set);
// Modal results: OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7,
// All 8, No to all 9, Yes to all 10; Help closes nothing and has 0.
int modalResultOf(MsgDlgBtn b);
// The standard box's caption for a type ("Warning", "Error", ...); Custom
// takes the application's title.
QString standardCaption(MsgDlgType type);
QString buttonCaption(MsgDlgBtn b);

// One modal message box, fully described. The text is always shown as plain
// text. `place`, when set, is asked for the box's top-left corner once its
// outer size is known; no value keeps the screen centre.
struct MessageBoxRequest {
    QString caption;
    QString text;
    MsgDlgType type = MsgDlgType::Custom;
    std::vector<MsgDlgBtn> buttons;
    std::optional<MsgDlgBtn> defaultButton; // none: the standard box's own choice
    int helpContext = 0;
    QPointer<QWidget> owner;
    std::function<std::optional<QPoint>(QSize boxSize)> place;
    bool stayOnTop = false;
    // The plain fallback box (text and OK, no icon) of the main window.
    bool plainBox = false;
};

// Every modal box goes through the one presenter. present() shows the box
// modally on the UI thread and returns the modal result of the button
// pressed, or 0 when the box closed without one. It may throw.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual int present(const MessageBoxRequest &request) = 0;
    // A designed modal form that only informs (a welcome box): shown with
    // exec(), its modal result returned.
    virtual int presentForm(QDialog &form);
};

// The presenter in use: the Qt one unless a test put another in place.
MessagePresenter &messagePresenter();
// Puts a presenter in place (nullptr: back to the Qt one); returns the old
// one, which the caller keeps owning.
MessagePresenter *setMessagePresenter(MessagePresenter *presenter);

// The button the standard box focuses when the caller names none: OK when
// present, else Yes, else the first button.
std::optional<MsgDlgBtn> standardDefaultButton(const std::vector<MsgDlgBtn> &buttons);

// For tests: records every request and answers from a script. An answer is a
// modal result; with the script empty the default button's result is given.
// A request for which `failWhen` says true throws std::runtime_error.
class ScriptedMessagePresenter : public MessagePresenter {
public:
    ScriptedMessagePresenter();
    ~ScriptedMessagePresenter() override; // puts the previous presenter back

    void answer(int result) { m_script.push_back(result); }
    int present(const MessageBoxRequest &request) override;
    // Records the form's object name and accepts it without showing it.
    int presentForm(QDialog &form) override;

    std::vector<MessageBoxRequest> requests;
    std::vector<QString> forms;
    // The texts of the boxes shown so far, in order.
    std::vector<QString> texts() const;
    std::function<bool(const MessageBoxRequest &)> failWhen;

private:
    std::deque<int> m_script;
    MessagePresenter *m_previous;
};

} // namespace vcl
