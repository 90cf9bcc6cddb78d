#pragma once

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace vcl {

// Labels that show their text as the characters it holds: catalogue, CD and
// server texts never turn into markup.
QLabel *plainLabel(const QString &text, QWidget *parent);
void setPlainText(QLabel *label, const QString &text);

// A plain-text label that wraps its text at word breaks. It asks a layout
// for no more width than its longest word and for the height of all its
// lines at the width it gets, so the controls beside it, not an 80-column
// guess, decide how wide its dialog is.
QLabel *wrappedLabel(const QString &text, QWidget *parent);

// Lines for one message box, CR LF between them: the first ten, then
// "(and N more)", so a long list still gives a box that fits a screen.
QString listedLines(const QStringList &lines);

} // namespace vcl
