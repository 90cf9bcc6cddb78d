/*
 * Builds the extraction warning and composes its message each time the program shows it. The
 * constructor lays out an empty label and clears ErrorText; a caller then sets ErrorText, and
 * showing the window joins it with the shared drive advice.
 */
#include "mainwindow/CDDAErrCode.h"

#include "mainwindow/CDErrorCode.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/PlainText.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TCDDAErrFrm::TCDDAErrFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("CDDAErrFrm"), QStringLiteral("Digital Audio Extraction Warning"),
                                  QSize(332, 193), vcl::designFontPixels(QStringLiteral("Arial"), 12)})
{
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    Label1 = vcl::wrappedLabel(QString(), frame);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    auto *inFrame = new QVBoxLayout(frame);
    inFrame->addWidget(Label1);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto *column = new QVBoxLayout(this);
    column->addWidget(frame, 1);
    column->addWidget(btnOK, 0, Qt::AlignHCenter);
    fitToControls();
    // Runs inside the constructor, so an ErrorText assigned after creation is not cleared again.
    FormCreate();
}

void TCDDAErrFrm::FormCreate()
{
    ErrorText.clear();
}

void TCDDAErrFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        vcl::guard([this] { FormShow(); });
}

void TCDDAErrFrm::FormShow()
{
    ErrorText = ErrorText.trimmed();
    QString text;
    // A blank text adds nothing, so the advice then starts without empty lines above it.
    if (!ErrorText.isEmpty())
        text = ErrorText + QStringLiteral("\r\n\r\n");
    Label1->setText(text + ReadErrorAdviceText());
    // The constructor fitted the window around an empty label, so it is fitted again here.
    fitToControls();
}
