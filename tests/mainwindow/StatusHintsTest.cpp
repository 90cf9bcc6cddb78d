#include "mainwindow/PWXMainCode.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/MessagePresenter.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

class StatusHintsTest : public ::testing::Test {
protected:
    testsupport::IsolatedEnvironment env;
    testsupport::TempDir program;
    vcl::ScriptedMessagePresenter presenter;

    std::string exeDir() const { return program.path().string() + "/"; }

    static void showStill(TPlatewiseFrm7 &form)
    {
        form.show();
        form.tmrScreen1.setEnabled(false); // no welcome box in the way
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return form.isVisible(); }));
    }
    // The mouse enters the control and moves over it, as the window
    // delivers it (a disabled control's filters still see both); returns
    // the status line.
    static QString over(TPlatewiseFrm7 &form, QWidget *control, QPoint at = {})
    {
        for (QWidget *page : {form.TabSheet2, form.TabSheet1, form.tsWav, form.TabSheet3})
            if (page->isAncestorOf(control))
                form.EP1->setCurrentWidget(page);
        const QPoint pos = at.isNull() ? control->rect().center() : at;
        const QPointF global = control->mapToGlobal(QPointF(pos));
        const QPointF local(pos);
        QEnterEvent enter(local, local, global);
        QApplication::sendEvent(control, &enter);
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(control, &move);
        const QString line = form.StatusBar1->currentMessage();
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(control, &leave);
        return line;
    }
};

// Every main control, enabled or disabled: the line shows its long hint,
// and while enabled the controls with a text of their own show that; the
// mouse events are sent to the control, as the window would route them.
TEST_F(StatusHintsTest, EachMainControlShowsItsLineEnabledOrDisabled)
{
    TPlatewiseFrm7 form(exeDir());
    showStill(form);
    form.EnsureInfoPage(); // built on its first visit
    struct Case {
        QWidget *control;
        QString enabledText; // empty: the long hint
    };
    const Case cases[] = {
        {form.sbtnPlayMany, "Play selected playlist as ordered"},
        {form.sbtnPlayRandom, "Play selected playlist in random order"},
        {form.sbtnOnePlay, "Play the title selected below"},
        {form.sbtnStop, "Stop play"},
        {form.sbtnPrevious, "Play the previous title in the playlist"},
        {form.sbtnNext, "Play the next title in the playlist"},
        {form.ShrinkFrm, "Shrink window to size of Jukecrate controls"},
        {form.DoCopyBtn, "Copy selected CD tracks.  This will take a few minutes."},
        {form.mmsVolume, {}},
        {form.DevCombo, {}},
        {form.CDEject, {}},
        {form.sbtnCDDB, {}},
        {form.FlavorCombo, {}},
        {form.sbtnSetup, {}},
        {form.sbtnAbort, {}},
        {form.Button5, {}},
        {form.BitBtn1, {}}, // no hint on it or its page: the line is cleared
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.control);
        SCOPED_TRACE(c.control->objectName().toStdString());
        const QString longHint = vcl::longHint(vcl::hintOf(c.control));
        c.control->setEnabled(true);
        EXPECT_EQ(over(form, c.control).toStdString(), (c.enabledText.isEmpty() ? longHint : c.enabledText).toStdString());
        c.control->setEnabled(false);
        EXPECT_EQ(over(form, c.control).toStdString(), longHint.toStdString());
    }
}

// The playlist tree always names its menu; the picture beside the flavor
// list speaks for the list only while the list can be used.
TEST_F(StatusHintsTest, TheTreeAndTheFlavorPictureShowTheirOwnLines)
{
    TPlatewiseFrm7 form(exeDir());
    showStill(form);
    ASSERT_TRUE(form.TreeView2 && form.comboImage && form.FlavorCombo);
    EXPECT_EQ(over(form, form.TreeView2->viewport()).toStdString(), "Right-mouse click for pop-up menu options");
    const std::string flavorLine = "Select Dual ISDN Stereo for highest fidelity recording";
    form.FlavorCombo->setEnabled(true);
    EXPECT_EQ(over(form, form.comboImage).toStdString(), flavorLine);
    form.FlavorCombo->setEnabled(false);
    form.ShowStatusText(QString());
    EXPECT_NE(over(form, form.comboImage).toStdString(), flavorLine);
}

TEST_F(StatusHintsTest, PlayAndShrinkTextsFollowTheState)
{
    TPlatewiseFrm7 form(exeDir());
    showStill(form);
    form.sbtnOnePlay->setEnabled(true);
    const struct {
        bool playing, paused;
        const char *text;
    } states[] = {{false, false, "Play the title selected below"}, {true, false, "Pause play"}, {true, true, "Resume play"}};
    for (const auto &s : states) {
        RAPlaying = s.playing;
        RAPaused = s.paused;
        EXPECT_EQ(over(form, form.sbtnOnePlay).toStdString(), s.text);
    }
    RAPlaying = RAPaused = false;

    form.ShrinkFrm->setEnabled(true);
    form.StatusBar1->hide();
    form.ShrinkFrmMouseMove();
    EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), "Expand window to full size");
}

// Over the catalogue list: the pop-up text and the row under the mouse in
// the caption; while the list is disabled only the picture's text.
TEST_F(StatusHintsTest, CatalogueListNamesTheRowInTheCaption)
{
    TPlatewiseFrm7 form(exeDir());
    showStill(form);
    form.AddTitleRow(CatalogRow{"Some Author", "Some Title", "1:00", "mono", "(c)", "a.ra", "1", 1000, 60}, false);
    QTreeWidgetItem *item = form.RADBLV->topLevelItem(0);
    ASSERT_TRUE(item);
    form.EP1->setCurrentWidget(form.TabSheet2);
    const QPoint onRow = form.RADBLV->visualItemRect(item).center();
    EXPECT_EQ(over(form, form.RADBLV->viewport(), onRow).toStdString(), "Right-mouse click for pop-up menu options");
    EXPECT_EQ(form.windowTitle().toStdString(), "Some Author  Some Title");

    form.setWindowTitle("Tunemill");
    const QPoint below(onRow.x(), form.RADBLV->viewport()->height() - 2);
    EXPECT_EQ(over(form, form.RADBLV->viewport(), below).toStdString(), "Right-mouse click for pop-up menu options");
    EXPECT_EQ(form.windowTitle().toStdString(), "Tunemill") << "no row there: the caption stays";

    form.RADBLV->setEnabled(false);
    EXPECT_EQ(over(form, form.RADBLV->viewport(), onRow).toStdString(), "Playlist is disabled while playing");
    EXPECT_EQ(form.windowTitle().toStdString(), "Tunemill");
}

} // namespace
