#pragma once

class QWidget;

namespace vcl {

// A session that ends, or a kill that asks politely (SIGTERM, SIGHUP,
// SIGINT), ends the program the way the user would close its main form, so
// its close sequence runs and nothing is lost. A modal box or dialog does not
// hold it up: every modal loop ends (the box as closed without a button), and
// one opened afterwards ends as soon as it shows.
//
// Call installTerminationSignals once on the UI thread right after the Qt
// application exists, so a signal during the main form's creation is kept.
void installTerminationSignals();

// Until the application's loop runs, the UI thread may be busy for long
// stretches that take up no signal (a drive that does not answer, a display
// that does not reply). Called before that, this makes a signal the UI
// thread has not taken up within StartSignalGraceSeconds end the program at
// once, without its close sequence (nothing the user made exists yet),
// saying so on stderr.
constexpr unsigned StartSignalGraceSeconds = 2;
void endStartOnUnansweredSignals();

// Names the main form the signal closes; installs the handlers when that has
// not been done. The form must outlive the event loop. When no modal loop
// runs and the application's loop does, the form is closed at once; otherwise
// the modal loops end, the application's loop is told to end, and the program
// entry closes the form once they have unwound (see terminationRequested).
void closeOnTerminationSignals(QWidget *mainForm);

// True once a termination signal has reached the UI thread: the program entry
// then skips or leaves its message loop and closes the main form itself.
bool terminationRequested();

// True as soon as a termination signal has arrived, before the UI thread
// has taken it up: for a wait that does not run the event loop (a send to
// another program) to give up at once, and for the long steps of a start,
// which run before any loop could take it up. Any thread.
bool terminationSignalled();

} // namespace vcl

namespace vcl {

// The program entry's run of its main form: names it to the signals, shows
// it and runs the application's loop unless a termination signal came
// first, and closes it after (for a close the user made already, the close
// does nothing).
void runMainForm(QWidget *mainForm);

} // namespace vcl
