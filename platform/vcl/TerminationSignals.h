#pragma once

class QWidget;

namespace vcl {

// A session that ends, or a kill that asks politely (SIGTERM, SIGHUP,
// SIGINT), closes the main form the way the user would, so its close
// sequence runs and nothing is lost. Call once on the UI thread, after the
// Qt application exists; the form must outlive the event loop.
void closeOnTerminationSignals(QWidget *mainForm);

} // namespace vcl
