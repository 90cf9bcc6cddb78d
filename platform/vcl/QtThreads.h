#pragma once

namespace vcl {

// Qt makes threads of its own (the painting pool, the display connection's
// reader, the bus connection) and goes on without one it cannot make: the
// work handed to it never runs, and the program hangs later, past any
// signal. Installed on the UI thread before the Qt application exists, this
// ends the program at once when Qt cannot make a thread during the start,
// naming the cause on stderr: no window could be painted to say it, and
// nothing the user made exists yet. Other Qt messages go on to the handler
// that was there before.
void endWhenQtCannotMakeAThread();

// Called once the start is over (the application's loop runs): from then on
// a thread Qt cannot make no longer ends the program at once, which would
// skip its close sequence in the middle of a run. It is named on stderr and,
// on the UI thread, in the application's exception handling as any failed
// step is ("A thread cannot be made (<reason>)."), and the program goes on
// to be closed as the user chooses. Does nothing without the handler above.
void reportWhenQtCannotMakeAThread();

} // namespace vcl
