#pragma once

class QWidget;

namespace vcl {

// Plain Escape closes `window` as its close button does, for a keyboard user
// and where no window manager gives a button. Only an Escape that no control
// of the window took itself reaches it (an open drop-down list or an editor
// keeps its own). Call on the UI thread; lives as long as the window.
void closeOnEscape(QWidget *window);

} // namespace vcl
