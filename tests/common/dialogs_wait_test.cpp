#include <gtest/gtest.h>

#include "common/messagebox.h"
#include "common/wait.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/ui/scriptedanswerer.h"

namespace {

using namespace platform;

TEST(MessageBoxes, GoThroughTheProviderAndCancelMeansNo)
{
    ScriptedAnswerer answers;
    ScopedDialogProvider scope(answers);
    answers.Answer(kIdYes);
    EXPECT_EQ(ShowMessageBox("text", "caption", kMbYesNo | kMbIconQuestion), kIdYes);
    answers.Answer(kIdOk);
    EXPECT_TRUE(ConfirmOkCancel("q", "c"));
    answers.Answer(kIdCancel);
    EXPECT_FALSE(ConfirmOkCancel("q", "c"));
    // A box nobody scripted counts as closed: Cancel.
    EXPECT_FALSE(ConfirmOkCancel("unexpected", "c"));
    EXPECT_EQ(answers.UnexpectedCount(), 1u);
    ASSERT_EQ(answers.Boxes().size(), 4u);
    EXPECT_EQ(answers.Boxes()[1].flags, kMbOkCancel | kMbIconInformation);
    EXPECT_EQ(answers.Boxes()[0].caption, "caption");
}

TEST(MessageBoxes, ScriptedAnswerForAGivenText)
{
    ScriptedAnswerer answers;
    answers.AnswerWhen("second", kIdOk);
    EXPECT_EQ(answers.MessageBox("first", "", kMbOkCancel), kIdCancel);
    EXPECT_EQ(answers.PendingAnswers(), 1u);
    EXPECT_EQ(answers.MessageBox("second", "", kMbOkCancel), kIdOk);
    EXPECT_EQ(DefaultCloseResult(kMbYesNo), kIdNo);
    EXPECT_EQ(FirstButtonResult(kMbRetryCancel), kIdRetry);
}

TEST(WaitWithMessages, DispatchesTimersUntilMoreThanTheTimeHasPassed)
{
    ManualDispatcher d;
    ScopedDispatcher scope(d);
    std::vector<uint64_t> ticks;
    d.StartTimer(200, [&] { ticks.push_back(d.Now()); });
    bool posted = false;
    d.Post([&] { posted = true; });
    WaitWithMessages(1000);
    EXPECT_TRUE(posted);
    EXPECT_EQ(ticks, (std::vector<uint64_t> { 200, 400, 600, 800, 1000 }));
    EXPECT_EQ(d.Now(), 1001u) << "returns once more than the time has passed";
}

TEST(WaitWithMessages, AcrossTheTickCounterWrapRound)
{
    ManualDispatcher d(0xFFFFFFFFu - 100);
    ScopedDispatcher scope(d);
    WaitWithMessages(500);
    EXPECT_EQ(d.Now(), 501u);
    WaitWithMessages(0);
    EXPECT_EQ(d.Now(), 502u);
    WaitWithMessages(-5);
    EXPECT_EQ(d.Now(), 503u);
}

TEST(WaitWithMessages, NestedWaitInsideATimer)
{
    ManualDispatcher d;
    ScopedDispatcher scope(d);
    int ticks = 0;
    d.StartTimer(500, [&] {
        if (++ticks == 1)
            WaitWithMessages(250);
    });
    WaitWithMessages(1500);
    EXPECT_EQ(d.Now(), 1501u);
    EXPECT_EQ(ticks, 3);
}

} // namespace
