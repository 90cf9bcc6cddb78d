#include "dialogs/SaveCode.h"
#include "dialogs/TEdTitleFrm.h"
#include "mainwindow/CDDAErrCode.h"
#include "mainwindow/CDErrorCode.h"
#include "mainwindow/CoTipCode.h"
#include "mainwindow/SetupCode.h"
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/MessageBoxForm.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

// Every dialog of the program, in the states that change what it shows, is
// checked for controls cut by its size: fonts and styles differ from the
// design's, so a designed size is where a dialog starts, not where it stops.

namespace {

void expectWholeText(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "wrapped text cut off";
        } else if (!label->text().isEmpty()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << "text cut off";
            EXPECT_GE(label->height(), label->sizeHint().height()) << "text cut off";
        }
        return;
    }
    if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        // Scroll arrows on a bar of two pages hide a caption.
        EXPECT_GE(tabs->width(), tabs->sizeHint().width()) << "page captions cut off";
        return;
    }
    if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
        || qobject_cast<QGroupBox *>(w)) {
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << "squeezed";
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << "squeezed";
    }
}

// Each shown control lies inside its parent and has the room its text needs.
void expectEveryControlWhole(QWidget &dialog)
{
    for (QWidget *w : dialog.findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow())
            continue;
        SCOPED_TRACE(w->metaObject()->className() + (" '" + w->objectName().toStdString()) + "'");
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << "sticks out of its parent";
        expectWholeText(w);
    }
}

QString copyrightHintText()
{
    // What the CD page puts into the copyright hint.
    return QStringLiteral("Please enter the copyright information to be embedded in the RealAudio\u00AE stream files "
                          "you are creating.\r\n\r\nThe default copyright information is the CD title followed by the "
                          "disc ID.");
}

struct Case {
    const char *what;
    // Makes the dialog; `prepare` runs once it is shown and may change it.
    std::function<QDialog *(QWidget *owner)> make;
    std::function<void(QDialog &)> prepare;
};

template<class Form> Form &as(QDialog &dialog)
{
    return static_cast<Form &>(dialog);
}

QDialog *setupForm(QWidget *owner, bool mciOnly, int cdMode, int readMode)
{
    auto *form = new TSetupFrm(owner);
    form->MCIOnly = mciOnly;
    form->rgCDMode->SetItemIndex(cdMode);
    form->rgReadMode->SetItemIndex(readMode);
    return form;
}

QDialog *messageBox(QWidget *owner, const QString &text)
{
    vcl::MessageBoxRequest request;
    request.owner = owner;
    request.caption = QStringLiteral("Tunemill");
    request.type = vcl::MsgDlgType::Warning;
    request.text = text;
    request.buttons = {vcl::MsgDlgBtn::Yes, vcl::MsgDlgBtn::No, vcl::MsgDlgBtn::Help};
    auto *box = new vcl::MessageBoxForm(request);
    box->adjustSize();
    return box;
}

const Case kCases[] = {
    {"read error", [](QWidget *owner) { return new TCDErrorFrm(owner); }, {}},
    {"read error counting down", [](QWidget *owner) { return new TCDErrorFrm(owner); },
     [](QDialog &d) {
         auto &form = as<TCDErrorFrm>(d);
         form.tmrStartCountdownTimer();
         form.tmrDoCountdownTimer();
     }},
    {"extraction warning without an error text", [](QWidget *owner) { return new TCDDAErrFrm(owner); }, {}},
    {"extraction warning with a long error text",
     [](QWidget *owner) {
         auto *form = new TCDDAErrFrm(owner);
         form->ErrorText = QStringLiteral("The drive did not answer the read of frame 123456 after several attempts; "
                                          "the disc may be scratched or dirty near that place.");
         return form;
     },
     {}},
    {"copyright hint",
     [](QWidget *owner) {
         auto *form = new TCoTipFrm(owner);
         form->Label1->setText(copyrightHintText());
         return form;
     },
     {}},
    {"setup, digital extraction",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); }, {}},
    {"setup, selectable drive played back",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmPlayback); }, {}},
    {"setup, default drive only",
     [](QWidget *owner) { return setupForm(owner, true, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); }, {}},
    {"setup, streaming page",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); },
     [](QDialog &d) { as<TSetupFrm>(d).EP1->setCurrentIndex(1); }},
    {"title editor",
     [](QWidget *owner) {
         auto *form = new TEdTitleFrm(owner);
         form->SetInfo(QStringLiteral("An author"), QStringLiteral("A title"), QStringLiteral("(c) 2026"));
         return form;
     },
     {}},
    {"file dialog",
     [](QWidget *owner) {
         auto *form = new TSaveFrm(owner);
         form->setWindowTitle(QStringLiteral("Load email addresses from file"));
         form->SetFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*.*)")});
         return form;
     },
     {}},
    {"message box", [](QWidget *owner) { return messageBox(owner, QStringLiteral("Delete the selected title?")); },
     {}},
    {"message box of several lines",
     [](QWidget *owner) {
         return messageBox(owner, QStringLiteral("The file could not be written.\r\n\r\nPlease check the free space "
                                                 "of the drive and try again."));
     },
     {}},
};

} // namespace

TEST(DialogLayout, EveryDialogHoldsItsControlsWhole)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QDialog> dialog(c.make(nullptr));
        QDialog &d = *dialog;
        bool checked = false;
        QTimer::singleShot(0, &d, [&] {
            if (c.prepare)
                c.prepare(d);
            QApplication::processEvents();
            expectEveryControlWhole(d);
            if (auto *designed = qobject_cast<vcl::DesignedDialog *>(&d)) {
                EXPECT_GE(d.width(), designed->designedClientSize().width());
                EXPECT_GE(d.height(), designed->designedClientSize().height());
            }
            checked = true;
            d.reject();
        });
        d.exec();
        EXPECT_TRUE(checked);
    }
}
