#include "mainwindow/OnceOnly.h"

#include "platform/base/Text.h"
#include "platform/winmsg/Atoms.h"
#include "platform/winmsg/Window.h"

#include <algorithm>
#include <cstdio>
#include <optional>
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

namespace {

enum class HandOver { NoWindow, Done, NoAnswer };

// Finds the running instance's window and hands it the parameters; waits
// for it to handle them until `deadline` at the latest (none: for good).
HandOver handOverTo(const std::string &className, const std::vector<std::string> &parameters,
                    std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const winmsg::WindowHandle running = winmsg::findWindow(className);
    if (!running)
        return HandOver::NoWindow;
    // A full atom table, or parameters that join to nothing, leave lParam 0.
    const winmsg::Atom atom =
        parameters.empty() ? winmsg::kNoAtom : winmsg::globalAddAtom(JoinInstanceParameters(parameters));
    const winmsg::Param lParam = atom == winmsg::kNoAtom ? winmsg::Param(0) : winmsg::Param(atom);
    if (!deadline) {
        winmsg::sendMessage(running, kRestoreInstance, parameters.size(), lParam);
        return HandOver::Done;
    }
    // A stopped or hung instance never answers; the wait ends with the
    // start's patience all the same.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    const bool answered = winmsg::sendMessageTimeout(running, kRestoreInstance, parameters.size(), lParam,
                                                     std::max(left, std::chrono::milliseconds(0)))
                              .has_value();
    return answered ? HandOver::Done : HandOver::NoAnswer;
}

} // namespace

bool CheckPreviousInstance(const std::string &className, const std::vector<std::string> &parameters)
{
    return handOverTo(className, parameters, std::nullopt) != HandOver::NoWindow;
}

InstanceStart ClaimInstance(const std::string &className, const std::vector<std::string> &parameters,
                            std::chrono::milliseconds patience)
{
    InstanceStart start;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto endsUnanswered = [&start] {
        std::fprintf(stderr, "Tunemill: another Tunemill runs on this desktop but does not answer; "
                             "this start ends\n");
        start.endNow = true;
        return std::move(start);
    };
    for (;;) {
        std::string why;
        switch (winmsg::InstanceLock::tryTake(className, start.lock, &why)) {
        case winmsg::InstanceLock::Outcome::Taken:
            break;
        case winmsg::InstanceLock::Outcome::Failed:
            // Without the lock two starts could both run: none does.
            start.endNow = true;
            start.refusal = why;
            return start;
        case winmsg::InstanceLock::Outcome::Busy:
            // Another start puts its lock file in place for a moment; a
            // program that keeps the folder locked holds this start up no
            // longer than its patience.
            if (std::chrono::steady_clock::now() >= deadline) {
                start.endNow = true;
                start.refusal = why + " for longer than " +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) +
                                " s";
                return start;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        case winmsg::InstanceLock::Outcome::Held:
            // The holder makes its window early in its start; until then
            // there is nobody to hand the parameters to.
            switch (handOverTo(className, parameters, deadline)) {
            case HandOver::Done:
                start.endNow = true;
                return start;
            case HandOver::NoAnswer:
                return endsUnanswered();
            case HandOver::NoWindow:
                break;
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
        const HandOver handed = handOverTo(className, parameters, deadline);
        if (handed == HandOver::NoAnswer)
            return endsUnanswered();
        start.endNow = handed == HandOver::Done;
        if (start.endNow)
            start.lock.reset();
        return start;
    }
}
