#pragma once

#include <array>
#include <cstdint>

// The names both sides of the encoding service register and look each
// other up by. Registered messages travel by name; both programs register
// all seven.
namespace encoder {

inline constexpr const char *kMsgDoEncode = "TonepressDoEncode";  // Tunemill -> Tonepress (1, 1)
inline constexpr const char *kMsgCancel = "TonepressCancel";      // Tunemill -> Tonepress (0, 0)
inline constexpr const char *kMsgClose = "TonepressClose";        // Tunemill -> Tonepress (0, 0)
inline constexpr const char *kMsgFlavors = "TonepressFlavors";    // Tonepress -> Tunemill (0 more / 1 last, atom)
inline constexpr const char *kMsgProgress = "TonepressProgress";  // Tonepress -> Tunemill (v, v), v in 0..500
inline constexpr const char *kMsgDone = "TonepressDone";          // Tonepress -> Tunemill (0, 0)
inline constexpr const char *kMsgRaxErr = "TonepressRAXErr";      // Tonepress -> Tunemill (1, 1)

inline constexpr std::array<const char *, 7> kAllMessages = {
    kMsgDoEncode, kMsgCancel, kMsgClose, kMsgFlavors, kMsgProgress, kMsgDone, kMsgRaxErr};

// A plain (unregistered) message number: a whole job in a global atom.
inline constexpr uint32_t kAtomJobMessage = 1455;

inline constexpr const char *kTunemillWindowClass = "TPlatewiseFrm7";
inline constexpr const char *kTonepressWindowClass = "TTonepressFrm";

// The highest progress value of an encode.
inline constexpr int kProgressMax = 500;

} // namespace encoder
