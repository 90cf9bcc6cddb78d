#pragma once

namespace platform {

// Tunemill's version: what its information page and welcome box show after
// "Version " and what it names itself with to a CDDB server.
constexpr const char *TunemillVersion = "1.1.4";

} // namespace platform
