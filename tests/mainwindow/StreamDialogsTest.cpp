/*
 * Runs the error, warning and setup dialogs modally and checks what they show and how they end. A
 * test sets the dialog's inputs, then hands execWith a function that works the controls while
 * exec() is running; some checks follow once it returns. That function has to bring about the
 * closing of the dialog, or exec() would go on waiting.
 */
#include "mainwindow/CDDAErrCode.h"
#include "mainwindow/CDErrorCode.h"
#include "mainwindow/SetupCode.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace {
// Shows a dialog modally and runs `act` once it is up.
int execWith(QDialog &dialog, const std::function<void()> &act)
{
    // Queued before exec() because that call blocks; its event loop then runs act. Placed after
    // exec(), act would come only when the dialog had closed.
    QTimer::singleShot(0, &dialog, act);
    return dialog.exec();
}

// Every shown control of `dialog` gets at least the room it needs and lies
// inside the dialog; a word-wrapped text gets the height of all its lines.
void expectEveryControlWhole(QDialog &dialog)
{
    for (QWidget *w : dialog.findChildren<QWidget *>()) {
        // A child that is a window of its own, such as a combo box's popup list, may lie outside
        // the dialog and is not measured.
        if (!w->isVisible() || w->isWindow())
            continue;
        SCOPED_TRACE(w->metaObject()->className() + (" " + w->objectName().toStdString()));
        // A widget's position counts from its parent, so it is mapped to the dialog first; a
        // control inside a group box would otherwise be measured from the wrong corner.
        EXPECT_TRUE(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())));
        if (auto *label = qobject_cast<QLabel *>(w); label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QSpinBox *>(w)) {
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
        }
    }
}
} // namespace

TEST(CDErrorFrm, CountdownDecidesWithTheCheckedOption)
{
    for (bool partial : {false, true}) {
        TCDErrorFrm form;
        bool sawNormalOk = false;
        int closedAt = -1;
        const int result = execWith(form, [&] {
            EXPECT_TRUE(form.Label1->text().startsWith("Please make sure that your Windows CD player is closed.\r\n\r\n"));
            EXPECT_TRUE(form.rbSkipTrack->isChecked()) << "skipping is the default";
            if (partial)
                form.rbPartialStream->setChecked(true);
            EXPECT_TRUE(form.tmrStartCountdown.enabled());
            sawNormalOk = form.Button2->text() == "&OK" && !form.Button2->font().bold();
            // The handlers are called by hand so that the test need not wait for the timers.
            form.tmrStartCountdownTimer();
            EXPECT_TRUE(form.Button2->font().bold());
            EXPECT_TRUE(form.tmrDoCountdown.enabled());
            // Tick 0 shows 60 and each later tick counts one down, so tick 60 reaches 0 and closes
            // the form; 61 passes are just enough.
            for (int tick = 0; tick < 61 && form.isVisible(); ++tick) {
                form.tmrDoCountdownTimer();
                if (tick == 0) {
                    EXPECT_EQ(form.Button2->text(), "60");
                }
                if (!form.isVisible())
                    closedAt = tick;
            }
        });
        EXPECT_TRUE(sawNormalOk);
        EXPECT_EQ(closedAt, 60) << "closes when the count reaches 0";
        EXPECT_EQ(result, QDialog::Accepted);
        // Running out accepts the form with the option as it was set; it does not fall back to
        // skipping.
        EXPECT_EQ(form.rbSkipTrack->isChecked(), !partial);
        EXPECT_FALSE(form.tmrDoCountdown.enabled());
    }
}

TEST(CDDAErrFrm, ErrorTextThenAdvice)
{
    struct Case { QString error; bool withError; };
    // The error is trimmed first, so three blanks count as none and the advice stands alone,
    // without an empty line before it.
    for (const Case &c : {Case{"  Read failed  ", true}, Case{"   ", false}}) {
        TCDDAErrFrm form;
        EXPECT_EQ(form.windowTitle(), "Digital Audio Extraction Warning");
        form.ErrorText = c.error;
        execWith(form, [&] {
            expectEveryControlWhole(form);
            form.btnOK->click();
        });
        const QString advice = ReadErrorAdviceText();
        EXPECT_EQ(form.Label1->text(), c.withError ? "Read failed\r\n\r\n" + advice : advice);
    }
}

TEST(SetupFrm, McIOnlyOffersDefaultDriveAndPlayback)
{
    TSetupFrm form;
    form.MCIOnly = true;
    // Both modes start at values that MCIOnly rules out, so the checks show that the form itself
    // changes them.
    form.rgCDMode->SetItemIndex(TSetupFrm::cdSelectable);
    form.rgReadMode->SetItemIndex(TSetupFrm::rmDigital);
    execWith(form, [&] { form.reject(); });
    EXPECT_EQ(form.rgCDMode->Items(), QStringList{"&Default only"});
    EXPECT_EQ(form.rgCDMode->ItemIndex(), TSetupFrm::cdDefaultOnly);
    EXPECT_EQ(form.rgReadMode->ItemIndex(), TSetupFrm::rmPlayback);
    EXPECT_FALSE(form.rgReadMode->Box()->isEnabled());
    EXPECT_TRUE(form.lblComment->text().endsWith("\r\n\r\nThis is the only option available on your system."));
    EXPECT_EQ(form.EP1->tabText(1), QString::fromUtf8("RealAudio\xC2\xAE streaming"));
}

TEST(SetupFrm, ControlsFollowTheModes)
{
    TSetupFrm form;
    form.ReaderBlockCount = 12;
    form.ReaderDeviceType = 3;
    form.rgCDMode->SetItemIndex(TSetupFrm::cdSelectable);
    form.rgReadMode->SetItemIndex(TSetupFrm::rmDigital);
    execWith(form, [&] {
        // The indexes run from 0 to 23, the range ReadSettings keeps for DeviceType.
        EXPECT_EQ(form.comboDeviceType->count(), 24);
        EXPECT_EQ(form.comboDeviceType->currentIndex(), 3);
        EXPECT_EQ(form.BlockCount->value(), 12);
        EXPECT_TRUE(form.comboDeviceType->isVisible());
        EXPECT_FALSE(form.lblComment->isVisible());
        expectEveryControlWhole(form);
        // The comment now takes the place of the device controls, so the layout is measured a
        // second time.
        form.rgReadMode->Button(TSetupFrm::rmPlayback)->click();
        expectEveryControlWhole(form);
        EXPECT_FALSE(form.comboDeviceType->isVisible());
        EXPECT_FALSE(form.BlockCount->isVisible());
        EXPECT_TRUE(form.lblComment->text().startsWith("From the CD-ROM drive you select"));
        form.rgCDMode->Button(TSetupFrm::cdDefaultOnly)->click();
        EXPECT_FALSE(form.rgReadMode->Box()->isEnabled());
        EXPECT_EQ(form.lblComment->text(), "Tunemill will play and record CD tracks from the default CD-ROM drive.");
        // The spin box limits what it is given, even while hidden: 99 becomes 50, the same upper
        // limit as for the stored BlockCount.
        form.BlockCount->setValue(99);
        EXPECT_EQ(form.BlockCount->value(), 50);
        form.accept();
    });
}
