/*
 * Translates button sets, modal results and captions, and decides who shows a message box.
 * messagePresenter() gives the presenter held in current(), or the built-in Qt one when that is
 * null; the Qt one builds a MessageBoxForm for the length of a single call. A
 * ScriptedMessagePresenter installs itself when constructed and puts back the one it found when
 * destroyed, so nested ones must go in reverse order.
 */
#include "platform/vcl/MessagePresenter.h"

#include <QDialog>

#include "platform/vcl/MessageBoxForm.h"

#include <QApplication>

#include <stdexcept>

namespace vcl {

std::vector<MsgDlgBtn> buttonsOf(MsgDlgButtons set)
{
    std::vector<MsgDlgBtn> out;
    // Set 6 has bits 1 and 2 and gives No, OK. Bits above Help's ordinal, 10, are ignored.
    for (unsigned i = 0; i <= static_cast<unsigned>(MsgDlgBtn::Help); ++i)
        if (set & (1u << i))
            out.push_back(static_cast<MsgDlgBtn>(i));
    return out;
}

int modalResultOf(MsgDlgBtn b)
{
    // The results do not follow the ordinals (Yes is ordinal 0 but gives 6), so a cast cannot
    // replace this table.
    switch (b) {
    case MsgDlgBtn::Yes: return 6;
    case MsgDlgBtn::No: return 7;
    case MsgDlgBtn::OK: return 1;
    case MsgDlgBtn::Cancel: return 2;
    case MsgDlgBtn::Abort: return 3;
    case MsgDlgBtn::Retry: return 4;
    case MsgDlgBtn::Ignore: return 5;
    case MsgDlgBtn::All: return 8;
    case MsgDlgBtn::NoToAll: return 9;
    case MsgDlgBtn::YesToAll: return 10;
    case MsgDlgBtn::Help: return 0;
    }
    return 0;
}

QString standardCaption(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning: return QStringLiteral("Warning");
    case MsgDlgType::Error: return QStringLiteral("Error");
    case MsgDlgType::Information: return QStringLiteral("Information");
    case MsgDlgType::Confirmation: return QStringLiteral("Confirm");
    case MsgDlgType::Custom: break;
    }
    return QApplication::applicationName();
}

QString buttonCaption(MsgDlgBtn b)
{
    switch (b) {
    case MsgDlgBtn::Yes: return QStringLiteral("&Yes");
    case MsgDlgBtn::No: return QStringLiteral("&No");
    case MsgDlgBtn::OK: return QStringLiteral("OK");
    case MsgDlgBtn::Cancel: return QStringLiteral("Cancel");
    case MsgDlgBtn::Abort: return QStringLiteral("&Abort");
    case MsgDlgBtn::Retry: return QStringLiteral("&Retry");
    case MsgDlgBtn::Ignore: return QStringLiteral("&Ignore");
    case MsgDlgBtn::All: return QStringLiteral("&All");
    // The shortcut is O here, which keeps it apart from the N of "&No" in the same box.
    case MsgDlgBtn::NoToAll: return QStringLiteral("N&o to All");
    case MsgDlgBtn::YesToAll: return QStringLiteral("Yes to &All");
    case MsgDlgBtn::Help: return QStringLiteral("&Help");
    }
    return {};
}

std::optional<MsgDlgBtn> standardDefaultButton(const std::vector<MsgDlgBtn> &buttons)
{
    // The wanted button is the outer loop, so OK wins wherever it stands: Yes, No, OK gives OK,
    // not Yes.
    for (MsgDlgBtn wanted : {MsgDlgBtn::OK, MsgDlgBtn::Yes})
        for (MsgDlgBtn b : buttons)
            if (b == wanted)
                return b;
    if (!buttons.empty())
        return buttons.front();
    return std::nullopt;
}

namespace {
class QtMessagePresenter : public MessagePresenter {
public:
    int present(const MessageBoxRequest &request) override
    {
        MessageBoxForm form(request);
        return form.run();
    }
};

QtMessagePresenter &qtPresenter()
{
    static QtMessagePresenter presenter;
    return presenter;
}

// Holds a bare pointer and owns nothing: a presenter must stay alive for as long as it is in
// place.
MessagePresenter *&current()
{
    static MessagePresenter *presenter = nullptr;
    return presenter;
}
} // namespace

MessagePresenter &messagePresenter()
{
    return current() ? *current() : qtPresenter();
}

MessagePresenter *setMessagePresenter(MessagePresenter *presenter)
{
    MessagePresenter *old = current();
    current() = presenter;
    return old;
}

ScriptedMessagePresenter::ScriptedMessagePresenter()
    : m_previous(setMessagePresenter(this))
{
}

ScriptedMessagePresenter::~ScriptedMessagePresenter()
{
    setMessagePresenter(m_previous);
}

int ScriptedMessagePresenter::present(const MessageBoxRequest &request)
{
    // Recorded before anything can throw, so a request that fails by failWhen still shows up in
    // requests. Such a failure leaves the script untouched, and the next request gets the answer.
    requests.push_back(request);
    if (failWhen && failWhen(request))
        throw std::runtime_error("scripted failure");
    if (!m_script.empty()) {
        int result = m_script.front();
        m_script.pop_front();
        return result;
    }
    auto def = request.defaultButton ? request.defaultButton : standardDefaultButton(request.buttons);
    // Without a default button and with an empty button list the answer is 0.
    return def ? modalResultOf(*def) : 0;
}

int MessagePresenter::presentForm(QDialog &form)
{
    return form.exec();
}

int ScriptedMessagePresenter::presentForm(QDialog &form)
{
    forms.push_back(form.objectName());
    return QDialog::Accepted;
}

std::vector<QString> ScriptedMessagePresenter::texts() const
{
    std::vector<QString> out;
    for (const MessageBoxRequest &r : requests)
        out.push_back(r.text);
    return out;
}

} // namespace vcl
