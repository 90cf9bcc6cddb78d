#pragma once

#include <QString>

class QTextBrowser;
class QWidget;

namespace platform::help {

// Commands of the help engine the programs use.
constexpr unsigned HelpContents = 3;  // the contents topic
constexpr unsigned HelpFinder = 11;   // the topics window: every topic by its title

// A help file `<folder>/<NAME>.HLP` stands for the HTML topics in the folder
// `<folder>/<NAME>.help/`: `contents.html` is the contents topic, and every
// other `.html` file there is a topic, titled by its <title>.
QString topicFolder(const QString &helpFile);

// Runs a help command for the help file: shows the help window (one per
// process, made at the first call, parented to nothing) with the topic the
// command asks for. A window that comes up (is not shown yet) is centred
// over `owner`, the program's window that asks; one already shown stays
// where the user put it. Returns false, showing nothing, for a command it
// does not know or a help file whose topics are missing. UI thread only.
bool winHelp(const QString &helpFile, unsigned command, unsigned data, const QWidget *owner = nullptr);

// The help window's browser while the window exists (tests read its page).
QTextBrowser *helpBrowser();
// Closes and frees the help window, if there is one.
void closeHelp();

} // namespace platform::help
