#pragma once

#include <QString>

class QWidget;

namespace vcl {

// A hint is "short|long" (or one text for both): the short part is the
// tooltip, the long part the status-bar line. setHint changes both at once.
void setHint(QWidget *control, const QString &hint);
QString hintOf(const QWidget *control);            // the whole "short|long" text
QString shortHint(const QString &hint);
QString longHint(const QString &hint);
// The long hint shown for a control: its own, else the nearest parent's
// that has one, else empty.
QString effectiveLongHint(const QWidget *control);

} // namespace vcl
