#include "mainwindow/CoTipCode.h"

#include "platform/vcl/PlainText.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TCoTipFrm::TCoTipFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("CoTipFrm"), QStringLiteral("Copyright"), QSize(250, 181),
                                  vcl::designFontPoints(QStringLiteral("Arial"), 8)})
{

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Label1 = vcl::wrappedLabel(QString(), panel);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Reserves room for the text, since the label is still empty when fitToControls() measures the
    // window below.
    Label1->setMinimumSize(203, 89);
    CB1 = new QCheckBox(QStringLiteral("Do &not show this message again"), panel);
    CB1->setObjectName(QStringLiteral("CB1"));
    Button1 = new QPushButton(QStringLiteral("&Close"), panel);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    // Closing by the button accepts the dialog whether or not CB1 is checked, so the check box has
    // to be read separately.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto *column = new QVBoxLayout(panel);
    column->addWidget(Label1, 1);
    column->addWidget(CB1);
    column->addWidget(Button1, 0, Qt::AlignHCenter);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->addWidget(panel);
    fitToControls();
}
