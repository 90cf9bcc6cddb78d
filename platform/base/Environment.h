#pragma once

// The environment settings read outside the platform layer, named and
// parsed in one place. Each function reads the variable afresh on every
// call, so a test may change it between calls. Any thread.

#include <optional>
#include <string>
#include <vector>

namespace platform::env {

// TUNEMILL_TEMPROOTS: the folders a temporary WAV folder may go in,
// separated by colons, empty parts dropped. nullopt when the variable is not
// set; set but empty, it names no folder at all.
std::optional<std::vector<std::string>> tempRoots();

// TUNEMILL_ASPI_TIMEOUT_MS: how long an ASPI request may run, in
// milliseconds (the leading decimal digits of the value). nullopt when the
// variable is unset, empty or not a positive number.
std::optional<int> aspiTimeoutMs();

// TUNEMILL_AUDIO: "virtual" makes the sound devices the virtual card's
// (tests); "virtual:<factor>" also sets how fast its clock runs (1 real
// time, 0 as fast as fed). Anything else, or unset: ALSA where a device
// opens.
bool virtualAudio();
// The clock factor "virtual:<factor>" gives; nullopt when none is given
// or it is not a number.
std::optional<double> virtualAudioClock();

// TUNEMILL_ALSA_DEVICE: the ALSA PCM wave-out plays on; "default" when
// unset or empty.
std::string alsaDevice();
// TUNEMILL_ALSA_CAPTURE: the ALSA PCM wave-in records from; "default" when
// unset or empty.
std::string alsaCaptureDevice();

// TUNEMILL_CDDB_HOST: the host (and ":port") every CDDB server entry asks
// instead of its own, e.g. a private server or a test's; nullopt when unset
// or empty.
std::optional<std::string> cddbHost();

// TUNEMILL_STARTER: set by Tunemill for the Tonepress it starts, to its own
// process id, so that Tonepress knows whom not to outlive even when that
// process has ended before Tonepress got to look at its parent. nullopt
// when unset or not a process id above 1.
inline constexpr const char *kStarterVariable = "TUNEMILL_STARTER";
std::optional<int> starterProcess();

// TUNEMILL_ENCODER_KEY: set by Tunemill for the Tonepress it starts, to the
// key only the two share (encoder/protocol/EncoderPairing.h). nullopt when
// unset; the text as it stands otherwise (the reader checks it).
inline constexpr const char *kEncoderKeyVariable = "TUNEMILL_ENCODER_KEY";
std::optional<std::string> encoderKey();

// HOME: the user's home folder; nullopt when unset, empty or not an
// absolute path.
std::optional<std::string> homeFolder();

// TUNEMILL_RA_FAIL: "Function=code" items separated by commas (e.g.
// "RaOpen=23,RaBegin=-5") naming playback engine calls that fail with the
// given code; a name without "=code" fails with 1. The code for `function`
// (exact spelling), or nullopt when the variable does not name it.
std::optional<int> raFailure(const std::string &function);

// TUNEMILL_BOX_LOG: for tests of whole programs, the file a program
// appends the text of every message box to (one line each, line breaks as
// "|"), answering each box with its default button instead of showing it.
// nullopt when unset or empty.
std::optional<std::string> boxLog();

// TUNEMILL_REPORT_SHOWN: for benchmarks of whole programs, "1" makes a
// program write the line "shown" to its standard output once its main
// window is first shown. A main window calls this then; it writes the line
// when the variable asks for it and does nothing otherwise.
void reportShown();

} // namespace platform::env
