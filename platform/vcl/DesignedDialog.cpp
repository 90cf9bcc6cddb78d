/*
 * Gives dialogs a fixed designed size and lets them grow when their layout needs more room.
 */
#include "platform/vcl/DesignedDialog.h"

#include <QLayout>

#include <algorithm>

namespace vcl {

QFont designFontPixels(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

QFont designFontPoints(const QString &family, int pointSize)
{
    QFont font(family);
    font.setPointSize(pointSize);
    return font;
}

DesignedDialog::DesignedDialog(QWidget *owner, const DialogDesign &design)
    : QDialog(owner), m_designed(design.clientSize)
{
    setObjectName(design.objectName);
    setWindowTitle(design.caption);
    if (design.font)
        setFont(*design.font);
    // Controls are added after this, so the size holds until fitToControls() measures them.
    setFixedSize(m_designed);
}

void DesignedDialog::fitToControls()
{
    QLayout *box = layout();
    if (!box) {
        setFixedSize(m_designed);
        return;
    }
    // Hidden or shown controls and new texts are measured afresh.
    box->invalidate();
    // Width comes first because wrapped text gets its height from it. With a 300 by 200 design and
    // a layout asking for 340, text is measured at 340; a resulting height of 180 still gives 340
    // by 200.
    const int width = std::max({m_designed.width(), box->totalSizeHint().width(), box->totalMinimumSize().width()});
    const int height = box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
    setFixedSize(width, std::max(m_designed.height(), height));
}

} // namespace vcl
