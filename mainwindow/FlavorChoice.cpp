/*
 * Picks flavor list indices by searching names for keywords; an unusable stored index falls back,
 * and an empty list gives 0.
 */
#include "mainwindow/FlavorChoice.h"

#include "platform/base/Text.h"

int DefaultFlavorIndex(const std::vector<std::string> &flavors)
{
    for (size_t i = 0; i < flavors.size(); ++i) {
        const std::string upper = platform::toUpperAscii(flavors[i]);
        if (upper.find("DUAL") != std::string::npos && upper.find("ISDN") != std::string::npos
            && upper.find("STEREO") != std::string::npos)
            return int(i);
    }
    return 0;
}

FlavorSelection ChooseFlavors(const std::vector<std::string> &flavors, int flavorIndex, int wavFlavorIndex)
{
    // With three flavors, indices -1 and 5 both fail: cd takes the default, and wav copies the
    // finished s.cd.
    const int count = int(flavors.size());
    FlavorSelection s;
    s.cd = (flavorIndex < 0 || flavorIndex >= count) ? DefaultFlavorIndex(flavors) : flavorIndex;
    s.wav = (wavFlavorIndex < 0 || wavFlavorIndex >= count) ? s.cd : wavFlavorIndex;
    return s;
}
