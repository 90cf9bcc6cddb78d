#include "mainwindow/OnceOnly.h"

#include "platform/base/Text.h"

std::string JoinInstanceParameters(const std::vector<std::string> &parameters)
{
    std::string joined;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            joined += "\r\n";
        joined += parameters[i];
        if (platform::charCount(joined) >= 255)
            break;
    }
    return platform::leftChars(joined, 255);
}

bool CheckPreviousInstance(const std::string &, const std::vector<std::string> &)
{
    return false;
}
