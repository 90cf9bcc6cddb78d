#pragma once

#include <QDialog>
#include <QFont>
#include <QSize>
#include <QString>

#include <optional>

namespace vcl {

// How a dialog was designed: its object name, caption, client area and font.
struct DialogDesign {
    QString objectName;
    QString caption;
    QSize clientSize;          // the designed client area, in pixels
    std::optional<QFont> font; // none: the application's font
};

// A font of the designs, by its pixel height or its point size.
QFont designFontPixels(const QString &family, int pixelSize);
QFont designFontPoints(const QString &family, int pointSize);

// The base of the program's designed dialogs: applies the design when made,
// and keeps every control whole where fonts and styles need more room than
// the design gave. UI thread only.
class DesignedDialog : public QDialog {
    Q_OBJECT
public:
    QSize designedClientSize() const { return m_designed; }

protected:
    DesignedDialog(QWidget *owner, const DialogDesign &design);

    // Fixes the client area at the designed size, or larger where the
    // layout needs it: wider for the controls' size hints, taller for the
    // lines of word-wrapped texts at that width. Never smaller than the
    // design. Call it once the controls are built and again whenever their
    // texts or their visibility change.
    void fitToControls();

private:
    QSize m_designed;
};

} // namespace vcl
