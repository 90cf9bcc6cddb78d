#pragma once

#include "platform/winmsg/Window.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace encoder {

// Tonepress's findable window on the message layer (class TTonepressFrm)
// with the seven registered messages, and the ways it reaches Tunemill's
// window. UI thread only.
class TonepressWindow {
public:
    using Handler = std::function<void(winmsg::Msg message, winmsg::WParam wParam, winmsg::LParam lParam)>;

    // Registers the seven names and creates the window, bearing
    // `windowName` when it is not empty; every message is answered with 0
    // after `handler` has seen it. ok() is false, with the reason in
    // error(), when the window cannot be made.
    explicit TonepressWindow(Handler handler, const std::string &windowName = {});

    bool ok() const { return m_window != nullptr; }
    const std::string &error() const { return m_error; }

    // True when `message` is the registered message `name`.
    bool is(winmsg::Msg message, const char *name) const;

    // The first window of class TPlatewiseFrm7, or an empty handle.
    winmsg::WindowHandle findTunemill() const;
    // Sends the registered message `name` and waits for it to be handled.
    void send(const winmsg::WindowHandle &to, const char *name, winmsg::WParam wParam, winmsg::LParam lParam);
    // Sends `text` in a new global atom as lParam (0 for an empty text).
    void sendText(const winmsg::WindowHandle &to, const char *name, winmsg::WParam wParam, const std::string &text);
    // The text of the atom a message carries; the atom is deleted in any case.
    static std::optional<std::string> takeAtomText(winmsg::LParam lParam);

private:
    std::map<std::string, winmsg::Msg> m_messages;
    std::unique_ptr<winmsg::Window> m_window;
    std::string m_error;
};

} // namespace encoder
