/*
 * These tests check how TMessageDialog turns its properties into a message box request and an
 * integer result. A ScriptedMessagePresenter takes the request in place of a real box, stores it
 * in requests and supplies the answer. The dialog is not handed the presenter, so one has to be
 * alive before ExecuteText is called. ReplaceLineSeparator and MessageBoxPlace are checked
 * directly against tables of cases.
 */
#include "dialogs/MsgDlg.h"

#include <gtest/gtest.h>

#include <QApplication>

using vcl::MsgDlgBtn;
using vcl::MsgDlgType;
using vcl::buttonBit;

namespace {
// Sums of one bit per button: Yes 1, No 2, OK 4, Cancel 8, Help 1024. So 11 is 1 + 2 + 8 and 1028
// is 4 + 1024.
constexpr vcl::MsgDlgButtons kOK = 4, kYesNo = 3, kYesNoCancel = 11, kOKCancel = 12, kOKHelp = 1028;
}

TEST(MessageDialog, TypesAndButtonSetsGiveCaptionButtonsDefaultAndResult)
{
    // The Custom type has no caption of its own and takes the application name, so that is set
    // first.
    QApplication::setApplicationName("Tunemill");
    struct Case {
        MsgDlgType type;
        vcl::MsgDlgButtons buttons;
        const char *caption;
        std::vector<MsgDlgBtn> shown;
        std::optional<MsgDlgBtn> defaultButton; // named by the component
        int answerWithDefault;                  // result when the default is taken
    };
    const Case cases[] = {
        {MsgDlgType::Warning, kOK, "Warning", {MsgDlgBtn::OK}, MsgDlgBtn::OK, 1},
        {MsgDlgType::Error, kOK, "Error", {MsgDlgBtn::OK}, MsgDlgBtn::OK, 1},
        {MsgDlgType::Information, kOKCancel, "Information", {MsgDlgBtn::OK, MsgDlgBtn::Cancel}, MsgDlgBtn::OK, 1},
        // Without OK the component names no default: the standard box's Yes.
        {MsgDlgType::Confirmation, kYesNo, "Confirm", {MsgDlgBtn::Yes, MsgDlgBtn::No}, std::nullopt, 6},
        {MsgDlgType::Confirmation, kYesNoCancel, "Confirm",
         {MsgDlgBtn::Yes, MsgDlgBtn::No, MsgDlgBtn::Cancel}, std::nullopt, 6},
        {MsgDlgType::Custom, kOKHelp, "Tunemill", {MsgDlgBtn::OK, MsgDlgBtn::Help}, MsgDlgBtn::OK, 1},
    };
    for (const Case &c : cases) {
        // New for each case, so requests[0] is this case's box. With no answer scripted, the
        // default button is taken.
        vcl::ScriptedMessagePresenter presenter;
        TMessageDialog dialog;
        dialog.Buttons = c.buttons;
        dialog.SetMsgType(c.type);
        EXPECT_EQ(dialog.ExecuteText("text"), c.answerWithDefault);
        ASSERT_EQ(presenter.requests.size(), 1u);
        const auto &r = presenter.requests[0];
        EXPECT_EQ(r.caption, c.caption);
        EXPECT_EQ(r.buttons, c.shown);
        EXPECT_EQ(r.defaultButton, c.defaultButton);
        EXPECT_EQ(r.type, c.type);
    }
    // Each button's modal result.
    const std::pair<MsgDlgBtn, int> results[] = {
        {MsgDlgBtn::OK, 1}, {MsgDlgBtn::Cancel, 2}, {MsgDlgBtn::Abort, 3}, {MsgDlgBtn::Retry, 4},
        {MsgDlgBtn::Ignore, 5}, {MsgDlgBtn::Yes, 6}, {MsgDlgBtn::No, 7}, {MsgDlgBtn::All, 8},
        {MsgDlgBtn::NoToAll, 9}, {MsgDlgBtn::YesToAll, 10}};
    // Results are numbered apart from the mask bits: Yes is bit 1 but gives 6.
    for (auto [button, result] : results)
        EXPECT_EQ(vcl::modalResultOf(button), result);
    EXPECT_EQ(buttonBit(MsgDlgBtn::Help), 1024u);
}

TEST(MessageDialog, TheAnswerPressedIsReturnedAndTheCaptionReplacesTheStandardOne)
{
    vcl::ScriptedMessagePresenter presenter;
    // Answers are used up in order, one for each box: 7 is No for the first.
    presenter.answer(7);
    presenter.answer(0); // closed without a button
    TMessageDialog dialog;
    dialog.Buttons = kYesNo;
    dialog.Caption = "Delete titles";
    dialog.HelpContext = 42;
    int shown = 0, closed = 0;
    dialog.OnShow = [&] { ++shown; };
    dialog.OnClose = [&] { ++closed; };
    EXPECT_EQ(dialog.ExecuteText("Delete?"), 7);
    EXPECT_EQ(dialog.ExecuteText("Delete?"), 0);
    EXPECT_EQ(presenter.requests[0].caption, "Delete titles");
    EXPECT_EQ(presenter.requests[0].helpContext, 42);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(closed, 2);

    // OnClose runs even when the box fails.
    presenter.failWhen = [](const vcl::MessageBoxRequest &) { return true; };
    // The exception reaches the caller, yet the count still goes from 2 to 3.
    EXPECT_THROW(dialog.ExecuteText("x"), std::runtime_error);
    EXPECT_EQ(closed, 3);
}

TEST(MessageDialog, LineSeparatorBecomesCRLF)
{
    struct Case { const char *separator; const char *text; const char *shown; };
    // "\\n" in these literals is two characters, a backslash and an n, not a line break. With "nn"
    // in "nnn", the first two letters become CRLF and the third stays, as it has no partner left.
    const Case cases[] = {
        {"\\n", "first\\nsecond", "first\r\nsecond"},
        {"\\n", "a\\n\\nb\\n", "a\r\n\r\nb\r\n"},
        {"   ", "a\\nb", "a\\nb"},                 // blanks only: unchanged
        {" \\n ", "a\\nb", "a\r\nb"},               // blanks around the token are dropped
        {"\t\\n", "x\\n", "x\r\n"},
        {"nn", "nnn", "\r\nn"},                    // the scan goes on behind an insertion
        {"\\n", "no token", "no token"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceLineSeparator(c.text, c.separator), QString(c.shown)) << c.separator << " / " << c.text;
}

TEST(MessageDialog, PlacementOverTheOwnerStaysOnTheScreen)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize box(300, 120);
    struct Case { TMsgDlgPosition pos; std::optional<QRect> owner; int left, top; std::optional<QPoint> expected; const char *what; };
    // Centring gives 100 + (600 - 300) / 2 = 250 and 100 + (414 - 120) / 2 = 247. The last owner
    // position would give 1250, 1047, which is held to 1280 - 300 = 980 and 1024 - 120 = 904. A
    // designed coordinate of -1 is unset and centred on the screen: (1024 - 120) / 2 = 452. No
    // value leaves the box to the screen centre.
    const Case cases[] = {
        {TMsgDlgPosition::poParentCenter, QRect(100, 100, 600, 414), -1, -1, QPoint(250, 247), "centred over the owner"},
        {TMsgDlgPosition::poParentCenter, std::nullopt, -1, -1, std::nullopt, "no visible owner: screen centre"},
        {TMsgDlgPosition::poParentCenter, QRect(-500, -300, 600, 414), -1, -1, QPoint(0, 0), "owner off the top left"},
        {TMsgDlgPosition::poParentCenter, QRect(1100, 900, 600, 414), -1, -1, QPoint(980, 904), "owner off the bottom right"},
        {TMsgDlgPosition::poScreenCenter, QRect(100, 100, 600, 414), -1, -1, std::nullopt, "screen centre"},
        {TMsgDlgPosition::poDesigned, std::nullopt, 10, 20, QPoint(10, 20), "designed place"},
        {TMsgDlgPosition::poDesigned, std::nullopt, 10, -1, QPoint(10, 452), "designed left only"},
    };
    for (const Case &c : cases) {
        MessageBoxPlacement p;
        p.position = c.pos;
        p.owner = c.owner;
        p.screen = screen;
        p.positionLeft = c.left;
        p.positionTop = c.top;
        EXPECT_EQ(MessageBoxPlace(p, box), c.expected) << c.what;
    }
}

TEST(MessageDialog, HiddenOrMinimisedOwnerLeavesTheBoxInTheScreenCentre)
{
    vcl::ScriptedMessagePresenter presenter;
    QWidget owner;
    owner.setGeometry(100, 100, 600, 414);
    TMessageDialog dialog(&owner);
    dialog.ExecuteText("hidden owner");
    ASSERT_TRUE(presenter.requests.back().place);
    EXPECT_FALSE(presenter.requests.back().place(QSize(300, 120)).has_value());
    // The dialog is reused, so the owner's state has to be looked up for each box and not once at
    // construction.
    owner.show();
    dialog.ExecuteText("visible owner");
    EXPECT_TRUE(presenter.requests.back().place(QSize(300, 120)).has_value());
    // Qt still counts a minimised window as visible, so isVisible() alone would not tell this case
    // apart.
    owner.showMinimized();
    dialog.ExecuteText("minimised owner");
    EXPECT_FALSE(presenter.requests.back().place(QSize(300, 120)).has_value());
}
