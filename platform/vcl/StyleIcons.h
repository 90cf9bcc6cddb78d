#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

namespace vcl {

// The style's standard picture for `which`, as `control` is drawn. The style
// reads every size of a picture from its image files each time it is asked;
// the windows ask for the same few pictures many times, so each is read once
// per style and shared from then on. UI thread only.
QIcon styleIcon(const QWidget *control, QStyle::StandardPixmap which);

} // namespace vcl
