#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace vcl {

// Labels that show their text as the characters it holds: catalogue, CD and
// server texts never turn into markup.
QLabel *plainLabel(const QString &text, QWidget *parent);
void setPlainText(QLabel *label, const QString &text);

} // namespace vcl
