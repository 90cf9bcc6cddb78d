#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What one Tunemill and the Tonepress it starts share with no other
// program: a key Tunemill makes at its start and hands to Tonepress in its
// environment (platform::env::encoderKey). The key names the job file, which
// lies in the desktop's private folder rather than in the program folder
// other desktops share, and it is the name of Tonepress's window, so a
// Tunemill reaches only the Tonepress it started and a job only the
// Tonepress it was written for.
namespace encoder {

inline constexpr size_t kPairingKeyChars = 24;

// A fresh key: kPairingKeyChars lowercase hexadecimal digits from the
// system's random source.
std::string newPairingKey();

// True for a text newPairingKey could have made.
bool validPairingKey(std::string_view key);

// Where a pair hands its jobs over.
struct JobChannel {
    std::filesystem::path folder;
    // The job file's name: kJobFileName (then looked up without regard to
    // case) or the pair's own, taken as it stands.
    std::string fileName;
    // The name of Tonepress's window; empty for a Tonepress found by its
    // class alone.
    std::string windowName;

    bool paired() const { return !windowName.empty(); }
    std::filesystem::path file() const { return folder / fileName; }
};

// The job file RAXDAT.txt in the program folder, and Tonepress found by
// its window class alone: for a Tonepress started without a key.
JobChannel sharedJobChannel(const std::filesystem::path &programFolder);

// "RAXDAT-<key>.txt" in the desktop's private folder, and the key as the
// window's name. Nothing, with the reason in `error`, when the key is not
// one newPairingKey makes or the desktop's folder is unusable.
std::optional<JobChannel> pairedJobChannel(std::string_view key, std::string *error = nullptr);

} // namespace encoder
