/*
 * Builds a modal welcome box from a raised panel with a text and three coloured dots, above an OK
 * button that accepts. The constructor makes the controls, then calls FormCreate to put the text
 * in, and fits the window last, so the fitting sees the final text.
 */
#include "mainwindow/IntroCode.h"

#include "platform/vcl/PlainText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// A small round picture in one colour.
QPixmap dot(QColor colour)
{
    QPixmap pixmap(32, 32);
    // A new pixmap holds undefined pixels, so it is cleared before painting; the circle's corners
    // stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker());
    // The 28-pixel circle starts at 2, leaving a 2-pixel margin in the 32-pixel square for the
    // outline and its smoothed edge.
    painter.drawEllipse(2, 2, 28, 28);
    return pixmap;
}
} // namespace

TIntroFrm::TIntroFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("IntroFrm"), QStringLiteral("Welcome to Tunemill !"), QSize(289, 219),
                                  std::nullopt})
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label1 = vcl::wrappedLabel(QString(), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumSize(239, 125);
    auto *pictures = new QHBoxLayout;
    // Pointers to the members let one loop create all three labels. Array order is screen order:
    // Image1, Image3, then Image2.
    const std::pair<QLabel **, QColor> images[] = {
        {&Image1, QColor(200, 40, 40)}, {&Image3, QColor(230, 190, 40)}, {&Image2, QColor(40, 110, 200)}};
    for (const auto &[image, colour] : images) {
        *image = new QLabel(panel);
        (*image)->setPixmap(dot(colour));
        pictures->addWidget(*image, 0, Qt::AlignHCenter);
    }
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2->setObjectName(QStringLiteral("Image2"));
    Image3->setObjectName(QStringLiteral("Image3"));
    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto *column = new QVBoxLayout(panel);
    column->addWidget(Label1, 1);
    column->addLayout(pictures);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->addWidget(panel, 1);
    outer->addWidget(Button1, 0, Qt::AlignHCenter);
    FormCreate();
    fitToControls();
}

// Needs Label1 to exist, so the constructor calls it after building the panel.
void TIntroFrm::FormCreate()
{
    Label1->setText(QStringLiteral("As of now, you have no streamed titles to play.\r\n\r\n"
                                   "The first thing to do is to stream tracks from a favorite CD onto your PC hard "
                                   "drive.  At first, try a short track.\r\n\r\n"
                                   "Please insert a CD into your CD-ROM drive and click OK."));
}
