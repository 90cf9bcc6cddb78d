#pragma once

// Jukecrate's program entry: no arguments, no single-instance rule.
int ProgramMain(int argc, char **argv);
