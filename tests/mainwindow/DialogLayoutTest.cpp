#include "dialogs/SaveCode.h"
#include "dialogs/TEdTitleFrm.h"
#include "mainwindow/CDDAErrCode.h"
#include "mainwindow/CDErrorCode.h"
#include "mainwindow/CoTipCode.h"
#include "mainwindow/PWXMainCode.h"
#include "mainwindow/SetupCode.h"
#include "mainwindow/SplashFrmCode.h"
#include "platform/vcl/DesignedDialog.h"
#include "platform/vcl/MessageBoxForm.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/mainwindow/ProgramWindows.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>

// Every dialog of the program, in the states that change what it shows, is
// checked for controls cut by its size and for controls painted over each
// other: fonts and styles differ from the design's, so a designed size is
// where a dialog starts, not where it stops. The same holds for the splash
// and the main window's pages.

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
    if (auto *push = qobject_cast<QPushButton *>(w); push && push->icon().isNull()) {
        // The style's least width for a push button is a habit, not a need:
        // a small button of a short caption is whole when its caption is.
        const QString caption = QString(push->text()).remove(QLatin1Char('&'));
        EXPECT_GE(push->width(), push->fontMetrics().horizontalAdvance(caption) + 8) << "caption cut off";
        EXPECT_GE(push->height(), push->minimumSizeHint().height()) << "squeezed";
        return;
    }
    if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
        || qobject_cast<QGroupBox *>(w)) {
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << "squeezed";
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << "squeezed";
    }
}

std::string nameOf(const QWidget *w)
{
    return w->metaObject()->className() + (" '" + w->objectName().toStdString()) + "'";
}

// The pixels a control paints, with its children, over a clear ground.
QImage inkOf(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool isPicture(const QWidget *w)
{
    auto *label = qobject_cast<const QLabel *>(w);
    return label && !label->pixmap().isNull();
}

// No two shown controls of one parent paint the same pixel. Boxes may
// overlap where one of them paints nothing there (a label's free band), and
// a picture may lie on a picture (a logo on a logo). The parts Qt makes
// inside its own compound controls are left out.
void expectChildrenApart(QWidget &parent)
{
    std::vector<QWidget *> shown;
    for (QObject *child : parent.children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow() && w->isVisible() && !w->objectName().startsWith(QLatin1String("qt_")))
            shown.push_back(w);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            QWidget *a = shown[i], *b = shown[j];
            const QRect both = a->geometry() & b->geometry();
            if (both.isEmpty() || (isPicture(a) && isPicture(b)))
                continue;
            const QImage inkA = inkOf(a), inkB = inkOf(b);
            int shared = 0;
            for (int y = both.top(); y <= both.bottom(); ++y)
                for (int x = both.left(); x <= both.right(); ++x)
                    if (qAlpha(inkA.pixel(QPoint(x, y) - a->pos())) && qAlpha(inkB.pixel(QPoint(x, y) - b->pos())))
                        ++shared;
            EXPECT_EQ(shared, 0) << nameOf(a) << " and " << nameOf(b) << " paint over each other";
        }
    }
}

// Each shown control lies inside its parent, has the room its text needs
// and paints over none of its siblings.
void expectEveryControlWhole(QWidget &root)
{
    expectChildrenApart(root);
    for (QWidget *w : root.findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow())
            continue;
        SCOPED_TRACE(nameOf(w));
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << "sticks out of its parent";
        expectWholeText(w);
        expectChildrenApart(*w);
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
    // The dialog keeps its designed size in this state, not only fits.
    bool designedSize = false;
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
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); }, {},
     true},
    {"setup, selectable drive played back",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmPlayback); }, {},
     true},
    {"setup, digital extraction chosen after playback",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmPlayback); },
     [](QDialog &d) { as<TSetupFrm>(d).rgReadMode->Button(TSetupFrm::rmDigital)->click(); }, true},
    {"setup, default drive chosen after digital extraction",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); },
     [](QDialog &d) { as<TSetupFrm>(d).rgCDMode->Button(TSetupFrm::cdDefaultOnly)->click(); }, true},
    {"setup, digital extraction again after the default drive",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdDefaultOnly, TSetupFrm::rmPlayback); },
     [](QDialog &d) {
         auto &form = as<TSetupFrm>(d);
         form.rgCDMode->Button(TSetupFrm::cdSelectable)->click();
         form.rgReadMode->Button(TSetupFrm::rmDigital)->click();
     },
     true},
    {"setup, default drive only",
     [](QWidget *owner) { return setupForm(owner, true, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); }, {}, true},
    {"setup, streaming page",
     [](QWidget *owner) { return setupForm(owner, false, TSetupFrm::cdSelectable, TSetupFrm::rmDigital); },
     [](QDialog &d) { as<TSetupFrm>(d).EP1->setCurrentIndex(1); }, true},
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
                if (c.designedSize) {
                    EXPECT_EQ(d.size(), designed->designedClientSize());
                }
            }
            checked = true;
            d.reject();
        });
        d.exec();
        EXPECT_TRUE(checked);
    }
}

namespace {

class WindowLayoutTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;
};

} // namespace

// The splash over its logo and the main window's pages, as first shown.
TEST_F(WindowLayoutTest, SplashAndPagesHoldTheirControlsWhole)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    form.show();
    QApplication::processEvents();
    std::unique_ptr<TSplashFrm> splash;
    struct WindowCase {
        const char *what;
        std::function<QWidget *()> show;
    };
    const WindowCase cases[] = {
        {"splash",
         [&]() -> QWidget * {
             // One of its own: the window's may be freed by the welcome box.
             splash = std::make_unique<TSplashFrm>(form.InfoLogo(), form.InfoRealLogo(),
                                                   TPlatewiseFrm7::InfoRealLogoPos);
             splash->show();
             return splash.get();
         }},
        {"information page",
         [&]() -> QWidget * {
             form.EP1->setCurrentWidget(form.TabSheet3);
             return form.TabSheet3;
         }},
        {"WAV page",
         [&]() -> QWidget * {
             form.EP1->setCurrentWidget(form.tsWav);
             return form.tsWav;
         }},
        {"CD page",
         [&]() -> QWidget * {
             form.EP1->setCurrentWidget(form.TabSheet1);
             return form.TabSheet1;
         }},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget *root = c.show();
        ASSERT_TRUE(root);
        QApplication::processEvents();
        ASSERT_TRUE(root->isVisible());
        expectEveryControlWhole(*root);
    }
}

// The windows and boxes the dialog table above does not make, as first
// shown.
TEST_F(WindowLayoutTest, OtherWindowsHoldTheirControlsWhole)
{
    TPlatewiseFrm7 form(program.path().string() + "/");
    form.show();
    QApplication::processEvents();
    CddbSettings cddb;
    const auto windows = testsupport::programWindows(form, program.path().string() + "/", cddb);
    testsupport::checkEachShown(windows, [](QWidget &window) { expectEveryControlWhole(window); });
}
