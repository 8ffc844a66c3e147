// The application-wide error report: the class name and message of an error that escapes an
// event handler end in one message box, and the application goes on.

#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>

#include <QKeyEvent>

#include "guitestapp.h"
#include "platform/ui/controls.h"
#include "platform/ui/imgbtn.h"
#include "platform/ui/qtdispatcher.h"
#include "platform/ui/stringgrid.h"
#include "ruvobox/shell/appexception.h"

namespace jukebox_test {
// An error type inside a named namespace, so the class-name checks can see that the namespace
// qualifier is kept, as in "jukebox_test::DiscUnreadable".
struct DiscUnreadable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
} // namespace jukebox_test

namespace {

// A QObject whose User event runs whatever `action` holds. When an error escapes its event, the
// report names its class, "ThrowingObject".
class ThrowingObject : public QObject
{
public:
    // Set this before a User event is sent. An empty std::function, when called, throws
    // std::bad_function_call.
    std::function<void()> action;

protected:
    bool event(QEvent* event) override
    {
        // Only QEvent::User is consumed here. Returning true marks it handled, and the final part
        // of the second test reads that through sendEvent's result.
        if (event->type() == QEvent::User) {
            // A throw from here leaves event() before `return true`, so the handled flag is never
            // set.
            action();
            return true;
        }
        return QObject::event(event);
    }
};

class AppExceptionTest : public FormFixture
{
};

// The report text is the heading with the class name in parentheses, then CRLF, then the message,
// all in the Ansi encoding.
TEST_F(AppExceptionTest, ReportTextNamesTheErrorClassAndMessage)
{
    EXPECT_EQ(ErrorReportText("std::runtime_error", "bad"),
        Ansi("例外処理発生しました(std::runtime_error)\r\nbad"));
    // ErrorClassName gives the qualified name of the error's dynamic type, for standard and user
    // types alike.
    EXPECT_EQ(ErrorClassName(std::out_of_range("x")), "std::out_of_range");
    EXPECT_EQ(ErrorClassName(jukebox_test::DiscUnreadable("x")), "jukebox_test::DiscUnreadable");
}

TEST_F(AppExceptionTest, ErrorEscapingAHandlerIsReportedAndTheApplicationGoesOn)
{
    ThrowingObject target;
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        std::string expected;
    };
    // The report names the object whose event the error escaped from.
    const Case cases[] = {
        { "error object", []() { throw jukebox_test::DiscUnreadable(Ansi("読めません")); },
            Ansi("例外処理発生しました(ThrowingObject)\r\n読めません") },
        { "standard error", []() { throw std::invalid_argument("no such track"); },
            Ansi("例外処理発生しました(ThrowingObject)\r\nno such track") },
        { "not an error object", []() { throw 42; },
            Ansi("例外処理発生しました(ThrowingObject)\r\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so each case counts only the boxes it raised.
        m_dialogs.Clear();
        target.action = c.thrower;
        QEvent event(QEvent::User);
        // sendEvent returns false because event() never reached `return true`. The error is
        // reported inside delivery and does not come out of sendEvent, so the loop goes on.
        EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
        // ASSERT so that Boxes()[0] below is never read when no box was shown.
        ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
        EXPECT_EQ(m_dialogs.Boxes()[0].text, c.expected);
        EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Ruvobox");
        EXPECT_EQ(m_dialogs.Boxes()[0].flags, platform::kMbOk);
    }
    // The next event is handled as usual.
    bool ran = false;
    target.action = [&ran]() { ran = true; };
    QEvent event(QEvent::User);
    // After three errors in a row, the same object still handles an event and reports it handled.
    EXPECT_TRUE(QCoreApplication::sendEvent(&target, &event));
    EXPECT_TRUE(ran);
}

TEST_F(AppExceptionTest, WithoutASenderTheErrorsOwnClassIsNamed)
{
    const struct
    {
        const char* name;
        std::function<void()> thrower;
        std::string expected;
    } cases[] = {
        { "error object", []() { throw jukebox_test::DiscUnreadable(Ansi("読めません")); },
            Ansi("例外処理発生しました(jukebox_test::DiscUnreadable)\r\n読めません") },
        { "not an error object", []() { throw 42; }, Ansi("例外処理発生しました(int)\r\n") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.Clear();
        try {
            c.thrower();
        } catch (...) {
            // Called inside catch(...), so the error in flight is the one AppException reports.
            // With no sender it names the error's own type, such as "int" with an empty message.
            AppException();
        }
        ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
        EXPECT_EQ(m_dialogs.Boxes()[0].text, c.expected);
    }
    ThrowingObject target;
    // SenderClassName takes the class name of the object passed in.
    EXPECT_EQ(SenderClassName(target), "ThrowingObject");
}

TEST_F(AppExceptionTest, ErrorInAWindowHandlerLeavesTheWindowUsable)
{
    Start();
    ThrowingObject target;
    // The handler first switches the form's screen and then throws, so the test can see whether
    // that half-finished change stays.
    target.action = [this]() {
        m_form->btnConfigClick();
        throw std::runtime_error("half done");
    };
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&target, &event);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, Ansi("例外処理発生しました(ThrowingObject)\r\nhalf done"));
    // The first click's change stays. A second click then moves on to Jacket, which shows the
    // form's state was not left broken by the error.
    EXPECT_EQ(m_form->CheckedScreen(), TScreen::SongInformation);
    m_form->btnConfigClick();
    EXPECT_EQ(m_form->CheckedScreen(), TScreen::Jacket);
    EXPECT_TRUE(m_form->isVisible());
}

TEST_F(AppExceptionTest, AHandlersErrorIsReportedWhereQtHandsOverAndUnwindsNoQtFrame)
{
    // Each control's handler is made to fail and the control is worked directly, without the
    // application's event delivery around it: the error must be caught and reported at the
    // handler's edge, naming the control, and must not come out of Qt's own call.
    QWidget parent;
    platform::TButton button(&parent, "OK");
    platform::TImgBtn picture(&parent);
    platform::TTransparentButton caption(&parent, "x");
    platform::TMenuItem item(&parent, "item");
    platform::TMemo memo(&parent);
    platform::TStringGrid grid(&parent);
    // Three rows give a Down key from row 1 somewhere to go. Row still being 1 afterwards shows
    // the key's own action did not run once the handler failed.
    grid.SetRowCount(3);
    const auto fail = []() { throw std::runtime_error(Ansi("書き込めません")); };
    button.OnClick = fail;
    picture.OnClick = fail;
    caption.OnClick = fail;
    item.OnClick = fail;
    memo.OnChange = fail;
    // The grid's key handler has a different signature, so this lambda adapts it to the shared
    // failing action.
    grid.OnKeyDown = [&](int&, Qt::KeyboardModifiers) { fail(); };
    struct Case
    {
        const char* name;
        std::function<void()> work;
        const char* className;
    };
    const Case cases[] = {
        { "button", [&] { button.click(); }, "TButton" },
        { "picture button", [&] { picture.click(); }, "TImgBtn" },
        { "caption button", [&] { caption.click(); }, "TTransparentButton" },
        { "menu item", [&] { item.trigger(); }, "TMenuItem" },
        { "memo", [&] { memo.setPlainText(QStringLiteral("a")); }, "TMemo" },
        { "grid key", [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             // QWidget::event is protected, so the call goes through QObject's public event();
             // virtual dispatch still reaches the grid's override.
             static_cast<QObject&>(grid).event(&key);
         },
            "TStringGrid" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.Clear();
        // Not throwing is the check that the error stopped at the handler's edge and unwound no Qt
        // frame.
        EXPECT_NO_THROW(c.work());
        ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
        EXPECT_EQ(m_dialogs.Boxes()[0].text,
            Ansi((std::string("例外処理発生しました(") + c.className + ")\r\n書き込めません").c_str()));
    }
    // The key whose handler failed did nothing more: the selection stayed.
    EXPECT_EQ(grid.Row(), 1);

    // A timer and a queued call of the event loop report the same way and keep running.
    platform::QtDispatcher dispatcher;
    m_dialogs.Clear();
    int ticks = 0;
    // A 0 ms timer fires on each loop pass. It throws every time, so ticks reaching 2 proves it
    // kept running after its first error.
    const auto timer = dispatcher.StartTimer(0, [&ticks]() {
        ++ticks;
        throw std::runtime_error("tick");
    });
    bool posted = false;
    dispatcher.Post([&posted]() {
        posted = true;
        throw std::runtime_error("posted");
    });
    // At most 1000 passes of up to 5 ms each bound the wait. The loop stops early once there are
    // two ticks and the post has run.
    for (int i = 0; i < 1000 && (ticks < 2 || !posted); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    dispatcher.StopTimer(timer);
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(posted);
    // Two tick reports plus the posted one make at least three. More ticks may fire before
    // StopTimer, hence GE.
    ASSERT_GE(m_dialogs.Boxes().size(), 3u);
    // Only the start of the first box is checked, since the order of timer and posted reports is
    // not fixed.
    EXPECT_EQ(m_dialogs.Boxes()[0].text.find(Ansi("例外処理発生しました(")), 0u);
}

} // namespace
