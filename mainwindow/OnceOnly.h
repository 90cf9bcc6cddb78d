#pragma once

#include "platform/winmsg/InstanceLock.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The single-instance rule. When a window of `className` exists, hands it
// message 1455 (wParam: the parameter count; lParam: a global atom holding
// the parameters joined by CR LF, cut after 255 characters, or 0 without
// parameters), waits until it has been handled and returns true; returns
// false when no such window exists. Works before the Qt application exists.
bool CheckPreviousInstance(const std::string &className, const std::vector<std::string> &parameters);

// The atom text for a parameter list: joined by CR LF, no separator after
// the last, cut after its 255th character.
std::string JoinInstanceParameters(const std::vector<std::string> &parameters);

// What a start of the program is to do.
struct InstanceStart {
    // Another instance runs on this desktop (it has been handed the
    // parameters when it shows its window): this process ends.
    bool endNow = false;
    // Held for the program's life when it runs.
    std::unique_ptr<winmsg::InstanceLock> lock;
    // Why no lock can be had (the desktop folder or the lock file is
    // unusable): this start ends with a message saying so, since without
    // the lock two starts could both run.
    std::string refusal;
};

// The single-instance rule made safe against starts at the same moment: the
// desktop's lock on `className` is taken before the window lookup, so of
// two starts one runs and the other finds it. A start that finds the lock
// held waits for the holder's window to hand it the parameters, or for the
// lock to come free; it gives up after `patience` (the holder never showed
// a window, or does not answer: a stopped process) and ends all the same.
// `patience` bounds the whole wait, the hand-over included, and so does it
// a desktop folder that another program keeps locked while a stray lock
// file is to be replaced (the start then ends with a refusal saying so).
// Works before the Qt application exists.
inline constexpr std::chrono::seconds kInstancePatience{60};
InstanceStart ClaimInstance(const std::string &className, const std::vector<std::string> &parameters,
                            std::chrono::milliseconds patience = kInstancePatience);
