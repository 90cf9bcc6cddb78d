/*
 * Asks what to do with a partly copied track and answers by itself if nobody does. Showing the
 * window arms a first timer; when that fires it starts a second one, which counts down on the OK
 * button and finally accepts the dialog. Both the button and the countdown end in accept(), so the
 * decision lies in the radio buttons and not in the dialog's result.
 */
#include "mainwindow/CDErrorCode.h"

#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/PlainText.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

QString ReadErrorAdviceText()
{
    return QStringLiteral("Please make sure that your Windows CD player is closed.\r\n\r\n"
                          "If the error persists, click the Setup button and change the "
                          "device type to ATAPI or to your CD-ROM manufacturer, or change"
                          " Audio reading to 'Playback mode' or CD-ROM drive to 'Default' (please see the Help file for"
                          " details).");
}

TCDErrorFrm::TCDErrorFrm(QWidget *owner)
    : vcl::DesignedDialog(owner, {QStringLiteral("CDErrorFrm"), QStringLiteral("Error reading CD audio"),
                                  QSize(323, 240), vcl::designFontPixels(QStringLiteral("Arial"), 12)})
{
    Label1 = vcl::wrappedLabel(QString(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(QStringLiteral("Please choose one of the following options:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = font();
    bold.setBold(true);
    rbPartialStream = new QRadioButton(QStringLiteral("&Stream partially copied track anyway"), this);
    rbPartialStream->setObjectName(QStringLiteral("rbPartialStream"));
    rbPartialStream->setFont(bold);
    rbSkipTrack = new QRadioButton(QStringLiteral("Skip to the &next selected track"), this);
    rbSkipTrack->setObjectName(QStringLiteral("rbSkipTrack"));
    rbSkipTrack->setFont(bold);
    // This is the choice an unattended countdown ends with, unless the user has checked the other
    // option.
    rbSkipTrack->setChecked(true);
    Button2 = new QPushButton(QStringLiteral("&OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setCursor(Qt::PointingHandCursor);
    Button2->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);

    auto *column = new QVBoxLayout(this);
    column->addWidget(Label1, 1);
    column->addWidget(Label2);
    column->addWidget(rbPartialStream);
    column->addWidget(rbSkipTrack);
    column->addWidget(Button2, 0, Qt::AlignHCenter);
    fitToControls();

    tmrStartCountdown.setParent(this);
    tmrDoCountdown.setParent(this);
    // The first timer gives a quiet period, the second ticks once a second.
    tmrStartCountdown.onTimer = [this] { tmrStartCountdownTimer(); };
    tmrDoCountdown.onTimer = [this] { tmrDoCountdownTimer(); };
}

void TCDErrorFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing;
    // they must not start the countdown afresh.
    if (!event->spontaneous())
        vcl::guard([this] { FormShow(); });
}

void TCDErrorFrm::FormShow()
{
    Label1->setText(ReadErrorAdviceText());
    fitToControls();
    // One more than the first number shown, because each tick subtracts before it displays: the
    // button starts at 60. With the ten-second wait before it, the window closes after about 71
    // seconds.
    SecondsLeft = 61;
    tmrStartCountdown.setEnabled(true);
}

void TCDErrorFrm::tmrStartCountdownTimer()
{
    // Makes the first timer fire once per showing.
    tmrStartCountdown.setEnabled(false);
    tmrDoCountdown.setEnabled(true);
    QFont font = Button2->font();
    font.setBold(true);
    Button2->setFont(font);
}

void TCDErrorFrm::tmrDoCountdownTimer()
{
    --SecondsLeft;
    Button2->setText(QString::number(SecondsLeft));
    if (SecondsLeft <= 0) {
        // Stopped before accept() so that no further tick can count below zero.
        tmrDoCountdown.setEnabled(false);
        // The option checked now decides, as if OK had been pressed.
        accept();
    }
}
