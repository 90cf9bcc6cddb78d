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
    // Held for the program's life when it runs; empty where no lock can be
    // had, and the window lookup alone decides.
    std::unique_ptr<winmsg::InstanceLock> lock;
};

// The single-instance rule made safe against starts at the same moment: the
// desktop's lock on `className` is taken before the window lookup, so of
// two starts one runs and the other finds it. A start that finds the lock
// held waits for the holder's window to hand it the parameters, or for the
// lock to come free; it gives up after `patience` (the holder never showed
// a window) and ends all the same. Works before the Qt application exists.
InstanceStart ClaimInstance(const std::string &className, const std::vector<std::string> &parameters,
                            std::chrono::milliseconds patience = std::chrono::seconds(60));
