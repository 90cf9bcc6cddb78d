#include "mainwindow/OnceOnly.h"

#include "platform/base/Text.h"
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"

#include <cstdio>
#include <thread>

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

InstanceStart ClaimInstance(const std::string &className, const std::vector<std::string> &parameters,
                            std::chrono::milliseconds patience)
{
    InstanceStart start;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::string why;
        switch (winmsg::InstanceLock::tryTake(className, start.lock, &why)) {
        case winmsg::InstanceLock::Outcome::Taken:
            break;
        case winmsg::InstanceLock::Outcome::Failed:
            std::fprintf(stderr, "Tunemill: cannot tell whether another Tunemill starts: %s\n", why.c_str());
            break;
        case winmsg::InstanceLock::Outcome::Held:
            // The holder makes its window early in its start; until then
            // there is nobody to hand the parameters to.
            if (CheckPreviousInstance(className, parameters)) {
                start.endNow = true;
                return start;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "Tunemill: another Tunemill runs on this desktop without a window; "
                                     "this start ends\n");
                start.endNow = true;
                return start;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // A window without the lock (a program that does not take it) still
        // counts as the running instance.
        start.endNow = CheckPreviousInstance(className, parameters);
        if (start.endNow)
            start.lock.reset();
        return start;
    }
}
