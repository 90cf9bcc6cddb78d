#include "mainwindow/OnceOnly.h"

#include "platform/base/Text.h"
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"

namespace {
constexpr winmsg::Msg kRestoreInstance = 1455;
}

std::string JoinInstanceParameters(const std::vector<std::string> &parameters)
{
    std::string joined;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            joined += "\r\n";
        joined += parameters[i];
        if (platform::charCount(joined) >= winmsg::kMaxAtomChars)
            break;
    }
    return platform::leftChars(joined, winmsg::kMaxAtomChars);
}

bool CheckPreviousInstance(const std::string &className, const std::vector<std::string> &parameters)
{
    const winmsg::WindowHandle running = winmsg::findWindow(className);
    if (!running)
        return false;
    // A full atom table, or parameters that join to nothing, leave lParam 0.
    const winmsg::Atom atom =
        parameters.empty() ? winmsg::kNoAtom : winmsg::globalAddAtom(JoinInstanceParameters(parameters));
    const winmsg::Param lParam = atom == winmsg::kNoAtom ? winmsg::Param(0) : winmsg::Param(atom);
    winmsg::sendMessage(running, kRestoreInstance, parameters.size(), lParam);
    return true;
}
