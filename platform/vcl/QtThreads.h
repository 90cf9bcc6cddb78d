#pragma once

namespace vcl {

// Qt makes threads of its own (the painting pool, the display connection's
// reader, the bus connection) and goes on without one it cannot make: the
// work handed to it never runs, and the program hangs later, past any
// signal. Installed on the UI thread before the Qt application exists, this
// ends the program at once when Qt cannot make a thread, naming the cause
// on stderr: no window could be painted to say it. Other Qt messages go on
// to the handler that was there before.
void endWhenQtCannotMakeAThread();

} // namespace vcl
