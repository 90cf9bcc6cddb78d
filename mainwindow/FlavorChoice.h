#pragma once

// Which flavor the two flavor lists select when Tonepress's list arrives.

#include <string>
#include <vector>

// The index of the first name holding "DUAL", "ISDN" and "STEREO" (any
// case, anywhere); 0 when none does.
int DefaultFlavorIndex(const std::vector<std::string> &flavors);

struct FlavorSelection {
    int cd = 0;  // FlavorCombo
    int wav = 0; // comboWavFlavors
};
// A stored index of -1 or past the list takes the default; the WAV page
// follows the CD page's choice when its own is unusable.
FlavorSelection ChooseFlavors(const std::vector<std::string> &flavors, int flavorIndex, int wavFlavorIndex);
