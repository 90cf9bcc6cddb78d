#pragma once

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
