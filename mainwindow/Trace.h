#pragma once

#include <string>

// The trace channel: each text goes, cut after 255 characters, in a global
// atom with the registered message "LoglarkMsg" to the first window of class
// TLoglarkFrm, an optional tracing tool. Posted, never waited for; dropped
// without a word when no tracer runs or the atom cannot be added. The atom
// is the receiver's to delete.
void PostTrace(const std::string &text);
// Registers "LoglarkMsg"; done once while the program's units start.
void RegisterTraceMessage();
unsigned TraceMessage(); // 0 while not registered
