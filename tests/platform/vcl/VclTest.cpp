/*
 * Checks the small pieces that carry class library behaviour over to Qt: hints, trimming, window
 * placement, the screen cursor, exception handling, timers, application events, style icons and
 * message boxes. Several of them keep state for the whole application, such as the cursor, the
 * exception handler and the AppEvents instance, so the cases put that state back before they end.
 * Cases that depend on timers or a modal box run the event loop themselves.
 */
#include "platform/vcl/AppEvents.h"
#include "platform/vcl/ExceptionGuard.h"
#include "platform/vcl/FormGeometry.h"
#include "platform/vcl/Hints.h"
#include "platform/vcl/MessagePresenter.h"
#include "platform/vcl/PlainText.h"
#include "platform/vcl/ScreenCursor.h"
#include "platform/vcl/StyleIcons.h"
#include "platform/vcl/Trim.h"
#include "platform/vcl/VclTimer.h"

#include "tests/support/QtWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>

#include <stdexcept>

using namespace vcl;

// A hint has the form "short|long": the short part becomes the tooltip, the long part the status
// line text.
TEST(Hints, ShortAndLongPartsFeedTooltipAndStatusLine)
{
    QWidget parent;
    auto *child = new QWidget(&parent);
    auto *grandChild = new QWidget(child);
    setHint(&parent, QStringLiteral("Panel|The whole panel"));
    setHint(child, QStringLiteral("Play|Play the title selected below"));
    EXPECT_EQ(child->toolTip(), "Play");
    EXPECT_EQ(effectiveLongHint(child), "Play the title selected below");
    // A control without a hint shows its nearest parent's.
    EXPECT_EQ(effectiveLongHint(grandChild), "Play the title selected below");
    // With its own hint cleared the child is passed over too, so the search from the grandchild
    // goes up two levels to the parent.
    setHint(child, QString());
    EXPECT_EQ(effectiveLongHint(grandChild), "The whole panel");
    // One text serves both; a bar at the end leaves an empty status line.
    EXPECT_EQ(longHint("Stop"), "Stop");
    // A bar with nothing after it differs from no bar at all: "Stop" serves as its own long hint,
    // "Stop|" has an empty one.
    EXPECT_EQ(longHint("Stop|"), "");
    EXPECT_EQ(shortHint("|long"), "");
}

TEST(Hints, TooltipShowsMarkupAsCharacters)
{
    QWidget w;
    setHint(&w, QStringLiteral("<b>AC/DC</b>|x"));
    // Escaped inside a rich-text wrapper, so the tags show as typed.
    EXPECT_TRUE(w.toolTip().contains("&lt;b&gt;AC/DC&lt;/b&gt;")) << w.toolTip().toStdString();
    QLabel *label = plainLabel(QStringLiteral("<i>Title</i>"), &w);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// The cases pair input with expected result; control characters and Unicode blanks go at both ends
// but stay between other characters, and a string of blanks alone becomes empty.
TEST(Trim, DropsBlanksAndControlCharactersAtTheEndsOnly)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("  Abbey Road \t"), QStringLiteral("Abbey Road")},
        {QStringLiteral("\x01\x1f x \r\n"), QStringLiteral("x")},
        {QStringLiteral("a \x02 b"), QStringLiteral("a \x02 b")},
        // Unicode blanks go as the blank does, wherever they stand at an end.
        {QString::fromUtf8("\u00a0Caf\u00e9\u2003"), QString::fromUtf8("Caf\u00e9")},
        {QString::fromUtf8("\u00a0\u2003\u3000\u202f"), QString()},
        {QString::fromUtf8("\u2003\x01 Caf\u00e9 \u00a0 Noir\t\u00a0"), QString::fromUtf8("Caf\u00e9 \u00a0 Noir")},
        // Other characters above the blank stay, visible or not.
        {QString::fromUtf8("\u200bx\u00ad"), QString::fromUtf8("\u200bx\u00ad")},
        {QStringLiteral(" \t\r\n"), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trim(c.in), c.out) << c.in.toStdString();
}

TEST(Geometry, CentringTruncatesTowardsZeroAndKeepsWindowsReachable)
{
    struct Case { QRect owner; QSize size; QPoint expected; const char *what; };
    // Each coordinate is the owner's plus half the difference in size. First case: 100 + (600 -
    // 300) / 2 = 250 and 100 + (414 - 200) / 2 = 207. Third case: (100 - 105) / 2 gives -2 and
    // (100 - 103) / 2 gives -1, hence 8 and 9; rounding down would give 7 and 8.
    const Case cases[] = {
        {{100, 100, 600, 414}, {300, 200}, {250, 207}, "even differences"},
        {{0, 0, 600, 414}, {301, 201}, {149, 106}, "odd differences round down"},
        {{10, 10, 100, 100}, {105, 103}, {8, 9}, "a bigger form: -2.5 truncates to -2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(centeredOver(c.owner, c.size), c.expected) << c.what;

    const std::vector<QRect> screens = {{0, 0, 1280, 1024}, {1280, 0, 1024, 768}};
    const QSize window(600, 414);
    // The middle of the first screen: (1280 - 600) / 2 = 340 and (1024 - 414) / 2 = 305. A stored
    // place that cannot be used falls back to it.
    const QPoint centred(340, 305);
    struct Place { QPoint stored; QPoint expected; const char *what; };
    const Place places[] = {
        {{40, 40}, {40, 40}, "the default place"},
        {{1500, 100}, {1500, 100}, "on the second screen"},
        {{-550, 10}, {-550, 10}, "50 pixels of caption still on the screen"},
        {{-580, 10}, centred, "20 pixels of caption are too little to grab"},
        {{5000, 5000}, centred, "off every screen"},
        {{100, -400}, centred, "caption above the screen"},
    };
    for (const Place &p : places)
        EXPECT_EQ(keepOnScreen(p.stored, window, screens), p.expected) << p.what;
    // With an empty screen list there is nothing to judge by, so the stored place comes back
    // unchanged.
    EXPECT_EQ(keepOnScreen({5000, 5000}, window, {}), QPoint(5000, 5000)) << "no screens known";
    // The frame takes 8 pixels off the width and 27 off the height.
    EXPECT_EQ(clientSizeFromOuter(QSize(600, 414)), QSize(592, 387));
}

// Qt keeps override cursors on a stack, where two sets would need two restores. setScreenCursor
// must replace the current one instead, so that a single return to the arrow leaves no override
// behind.
TEST(ScreenCursor, OneCursorNotAStack)
{
    setScreenCursor(Qt::WaitCursor);
    setScreenCursor(Qt::BusyCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // One reset removes it, however often it was set.
    setScreenCursor(Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // The scope sets its cursor for the block and on leaving puts back the one before, here
        // the arrow, which again means no override at all.
        ScreenCursorScope scope(Qt::WaitCursor);
        EXPECT_EQ(screenCursor(), Qt::WaitCursor);
    }
    EXPECT_EQ(screenCursor(), Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

namespace {
// Records the text of each exception that reaches the application handler and reinstalls the
// earlier handler at the end. The handler holds a pointer to this object, so the object must not
// be copied or moved while it is installed.
struct HandlerScope {
    std::vector<std::string> seen;
    ExceptionHandler old;
    HandlerScope()
    {
        old = setExceptionHandler([this](std::exception_ptr e) { seen.push_back(exceptionText(e)); });
    }
    ~HandlerScope() { setExceptionHandler(old); }
};

class ThrowingObject : public QObject {
public:
    bool event(QEvent *e) override
    {
        // Only the event the test posts throws; others take the normal way, so the object can be
        // created and destroyed without trouble.
        if (e->type() == QEvent::User)
            throw std::runtime_error("thrown in an event handler");
        return QObject::event(e);
    }
};

} // namespace

// Sends one exception each through guard(), event delivery and a timer, and expects their texts in
// that order.
TEST(ExceptionGuard, EveryRouteReachesTheApplicationHandler)
{
    HandlerScope handler;
    EXPECT_FALSE(guard([] { throw std::runtime_error("in a slot"); }));
    EXPECT_TRUE(guard([] {}));
    // silently() reports the failure only by its result: the 42 must not appear in the handler's
    // list, which is why three entries are expected and not four.
    EXPECT_FALSE(silently([] { throw 42; }));

    ThrowingObject object;
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    // Delivers the posted event at once, so its text is recorded before the timer has been
    // started.
    QCoreApplication::sendPostedEvents(&object, QEvent::User);

    Timer timer;
    timer.setInterval(1);
    timer.onTimer = [&timer] {
        // Switched off before the throw, since a statement after it would not run; a repeating
        // timer would otherwise add further entries to the list.
        timer.setEnabled(false);
        throw std::runtime_error("in a timer");
    };
    timer.setEnabled(true);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return handler.seen.size() == 3; }));
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"in a slot", "thrown in an event handler", "in a timer"}));
    // An exception not derived from std::exception, here an int, has no text of its own and gets
    // this one.
    EXPECT_EQ(exceptionText(std::make_exception_ptr(7)), "Unknown error");
}

// enabled() is what was asked for, running() is whether it ticks. The two part at interval 0,
// where the timer stays enabled but stands still, and for that reason the later interval of 5
// starts it again without another setEnabled().
TEST(Timer, ClassLibraryRulesForEnablingAndIntervals)
{
    Timer timer(nullptr, 500);
    timer.setInterval(2500);
    EXPECT_FALSE(timer.running()) << "a new interval leaves a stopped timer stopped";
    timer.setEnabled(true);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(timer.interval(), 2500);
    timer.setInterval(0);
    EXPECT_TRUE(timer.enabled());
    EXPECT_FALSE(timer.running()) << "interval 0 never ticks";
    timer.setInterval(5);
    EXPECT_TRUE(timer.running()) << "a new interval restarts an enabled timer";
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    // Waiting for the second tick shows that the timer repeats; a single shot would stop at one.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return ticks >= 2; })) << "repeating until switched off";
    timer.setEnabled(false);
    EXPECT_FALSE(timer.running());
}

TEST(AppEvents, MinimiseRestoreAndHintsReachTheirSignals)
{
    QWidget form;
    AppEvents &events = AppEvents::instance();
    // The events object outlives this test while the form is a local, so the main form is set back
    // to null at the end.
    events.setMainForm(&form);
    form.show();
    std::vector<std::string> seen;
    auto c1 = QObject::connect(&events, &AppEvents::minimized, [&] { seen.push_back("minimized"); });
    auto c2 = QObject::connect(&events, &AppEvents::restored, [&] { seen.push_back("restored"); });
    // Must leave no trace: the list compared below holds one "restored", from the second call.
    events.restore(); // not minimised: nothing happens
    events.minimize();
    EXPECT_TRUE(events.isMinimized());
    events.restore();
    EXPECT_FALSE(events.isMinimized());
    EXPECT_EQ(seen, (std::vector<std::string>{"minimized", "restored"}));

    auto *button = new QPushButton(&form);
    setHint(button, QStringLiteral("Stop|Stop play"));
    QString hint;
    auto c3 = QObject::connect(&events, &AppEvents::hintChanged, [&](const QString &h) { hint = h; });
    events.setShowHint(true);
    // Enter and leave are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_EQ(hint, "Stop play");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    // Leaving the button moves on to its parent's hint; the form has none, so the text is emptied.
    EXPECT_EQ(hint, "") << "back over a form without a hint";
    // The slots refer to local variables, so they have to be disconnected before those go out of
    // scope.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    events.setShowHint(false);
    events.setMainForm(nullptr);
}

// One picture per style: asked again, the same icon comes back; under
// another style, that style's picture.
TEST(StyleIcons, EachPictureIsTakenOncePerStyle)
{
    QWidget control;
    const QIcon play = vcl::styleIcon(&control, QStyle::SP_MediaPlay);
    ASSERT_FALSE(play.isNull());
    // Equal cache keys mean the very same icon data, not merely a picture that looks alike.
    EXPECT_EQ(vcl::styleIcon(&control, QStyle::SP_MediaPlay).cacheKey(), play.cacheKey());
    EXPECT_NE(vcl::styleIcon(&control, QStyle::SP_MediaStop).cacheKey(), play.cacheKey());

    QStyle *other = QStyleFactory::create(QStringLiteral("Windows"));
    ASSERT_TRUE(other);
    // setStyle does not take ownership, so the test deletes the style itself, and only after the
    // widget has let go of it.
    control.setStyle(other);
    const QIcon otherPlay = vcl::styleIcon(&control, QStyle::SP_MediaPlay);
    EXPECT_NE(otherPlay.cacheKey(), play.cacheKey());
    EXPECT_FALSE(otherPlay.isNull());
    control.setStyle(nullptr);
    delete other;
    // Back under the application's style, the icon taken from the deleted style must not be handed
    // out again.
    EXPECT_NE(vcl::styleIcon(&control, QStyle::SP_MediaPlay).cacheKey(), otherPlay.cacheKey());
}

// present() does not return until the box is closed, so the box is examined and answered from a
// timer callback that runs inside its modal loop; the results are compared afterwards.
TEST(MessagePresenter, QtBoxShowsPlainTextAndReturnsThePressedButton)
{
    QWidget owner;
    owner.show();
    MessageBoxRequest request;
    request.caption = "Confirm";
    request.text = "Delete <b>AC/DC</b>?\r\nSure";
    request.type = MsgDlgType::Confirmation;
    request.buttons = buttonsOf(buttonBit(MsgDlgBtn::Yes) | buttonBit(MsgDlgBtn::No));
    request.owner = &owner;
    // Supplies a fixed position whatever the size of the box, so the place where it appears can be
    // compared exactly.
    request.place = [](QSize) { return std::optional<QPoint>(QPoint(33, 44)); };

    QStringList captions;
    QString shownText, defaultCaption, title;
    Qt::TextFormat format = Qt::AutoText;
    QPoint where;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        where = box->pos();
        // Labels without text, such as one that shows only an icon, are skipped so that they do
        // not overwrite the message text.
        for (QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty()) {
                shownText = label->text();
                format = label->textFormat();
            }
        QPushButton *no = nullptr;
        for (QPushButton *b : box->findChildren<QPushButton *>()) {
            captions << b->text();
            if (b->isDefault())
                defaultCaption = b->text();
            if (b->text() == "&No")
                no = b;
        }
        ASSERT_NE(no, nullptr);
        // Closes the box and so lets present() return.
        no->click();
    });
    // 7 is the result for the No button, the one clicked above.
    EXPECT_EQ(messagePresenter().present(request), 7);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(captions, QStringList({"&Yes", "&No"}));
    EXPECT_EQ(defaultCaption, "&Yes") << "the standard default without a named one";
    // The line break given as "\r\n" reaches the label as a plain "\n", and the tags stay visible
    // characters.
    EXPECT_EQ(shownText, "Delete <b>AC/DC</b>?\nSure");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(where, QPoint(33, 44));
}
