/*
 * Gives Tonepress its message window and carries messages between it and Tunemill's. The
 * constructor fills a table from message name to registered id, and sending and recognising both
 * go through that table. Texts travel as global atoms, so the sending and the taking side each
 * settle who deletes the atom.
 */
#include "encoder/service/TonepressWindow.h"

#include "encoder/protocol/MessageNames.h"

namespace encoder {

TonepressWindow::TonepressWindow(Handler handler, const std::string &windowName)
{
    // The ids are registered before the window exists, so is() can already name the first message
    // the handler gets.
    for (const char *name : kAllMessages)
        m_messages[name] = winmsg::registerWindowMessage(name);
    m_window = winmsg::Window::createNamed(
        kTonepressWindowClass, windowName,
        [handler = std::move(handler)](winmsg::Msg message, winmsg::WParam wParam, winmsg::LParam lParam) {
            handler(message, wParam, lParam);
            return winmsg::LResult(0);
        },
        &m_error);
}

bool TonepressWindow::is(winmsg::Msg message, const char *name) const
{
    auto it = m_messages.find(name);
    // An id of 0 matches no name, even if the table holds 0 for one.
    return message != 0 && it != m_messages.end() && it->second == message;
}

winmsg::WindowHandle TonepressWindow::findTunemill() const
{
    return winmsg::findWindow(kTunemillWindowClass);
}

void TonepressWindow::send(const winmsg::WindowHandle &to, const char *name, winmsg::WParam wParam,
                           winmsg::LParam lParam)
{
    // A name outside the table sends nothing and reports nothing.
    auto it = m_messages.find(name);
    if (it != m_messages.end())
        (void)winmsg::sendMessage(to, it->second, wParam, lParam);
}

void TonepressWindow::sendText(const winmsg::WindowHandle &to, const char *name, winmsg::WParam wParam,
                               const std::string &text)
{
    auto it = m_messages.find(name);
    if (it == m_messages.end())
        return;
    winmsg::Atom atom = text.empty() ? winmsg::kNoAtom : winmsg::globalAddAtom(text);
    // A text for which no atom could be made also goes out with lParam 0, so the receiver still
    // gets the message.
    if (atom == winmsg::kNoAtom) {
        (void)winmsg::sendMessage(to, it->second, wParam, 0);
        return;
    }
    (void)winmsg::sendMessage(to, it->second, wParam, atom);
    // The receiver owns an atom it got; one that never arrived is still ours.
    if (winmsg::globalGetAtomName(atom))
        winmsg::globalDeleteAtom(atom);
}

std::optional<std::string> TonepressWindow::takeAtomText(winmsg::LParam lParam)
{
    winmsg::Atom atom = winmsg::atomFromParam(uint64_t(lParam));
    if (atom == winmsg::kNoAtom)
        return std::nullopt;
    // The text has to be read before the delete, which may free the atom.
    auto text = winmsg::globalGetAtomName(atom);
    winmsg::globalDeleteAtom(atom);
    return text;
}

} // namespace encoder
