// The application-wide error report: the class name and message of an error that escapes an
// event handler end in one message box, and the application goes on.

#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>

#include "guitestapp.h"
#include "ruvobox/shell/appexception.h"

namespace jukebox_test {
struct DiscUnreadable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
} // namespace jukebox_test

namespace {

class ThrowingObject : public QObject
{
public:
    std::function<void()> action;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            action();
            return true;
        }
        return QObject::event(event);
    }
};

class AppExceptionTest : public FormFixture
{
};

TEST_F(AppExceptionTest, ReportTextNamesTheErrorClassAndMessage)
{
    EXPECT_EQ(ErrorReportText("std::runtime_error", "bad"),
        Ansi("例外処理発生しました(std::runtime_error)\r\nbad"));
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
        m_dialogs.Clear();
        target.action = c.thrower;
        QEvent event(QEvent::User);
        EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
        ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
        EXPECT_EQ(m_dialogs.Boxes()[0].text, c.expected);
        EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Ruvobox");
        EXPECT_EQ(m_dialogs.Boxes()[0].flags, platform::kMbOk);
    }
    // The next event is handled as usual.
    bool ran = false;
    target.action = [&ran]() { ran = true; };
    QEvent event(QEvent::User);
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
            AppException();
        }
        ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
        EXPECT_EQ(m_dialogs.Boxes()[0].text, c.expected);
    }
    ThrowingObject target;
    EXPECT_EQ(SenderClassName(target), "ThrowingObject");
}

TEST_F(AppExceptionTest, ErrorInAWindowHandlerLeavesTheWindowUsable)
{
    Start();
    ThrowingObject target;
    target.action = [this]() {
        m_form->btnConfigClick();
        throw std::runtime_error("half done");
    };
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&target, &event);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, Ansi("例外処理発生しました(ThrowingObject)\r\nhalf done"));
    EXPECT_EQ(m_form->CheckedScreen(), TScreen::SongInformation);
    m_form->btnConfigClick();
    EXPECT_EQ(m_form->CheckedScreen(), TScreen::Jacket);
    EXPECT_TRUE(m_form->isVisible());
}

} // namespace
