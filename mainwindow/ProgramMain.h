#pragma once

// The program entry of Tunemill.exe: the single-instance rule, then the
// application, the main window and the recording monitor, then the message
// loop until the main window closes. Returns the exit code (always 0).
int ProgramMain(int argc, char **argv);
