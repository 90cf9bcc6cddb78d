#pragma once

// The program entry of Tunemill.exe: the single-instance rule, then the
// application, the main window and the recording monitor, then the message
// loop until the main window closes. Returns the exit code: 0, or 1 for a
// start refused with a box (no program folder known, no instance lock to
// be had).
int ProgramMain(int argc, char **argv);
