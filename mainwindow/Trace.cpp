#include "mainwindow/Trace.h"

void PostTrace(const std::string &) {}
void RegisterTraceMessage() {}
unsigned TraceMessage() { return 0; }
