#include "platform/shell/shell.h"

#include <fstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dispatcher/eventloopdispatcher.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "fakeopener.h"
#include "tempfolder.h"

using namespace platform;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Shell, ArgumentsArriveAsTheyAreWithoutAShell)
{
    TempFolder temp;
    ProcessOptions options;
    options.stdoutPath = temp.Path() + "out.txt";
    // Characters a shell would act on, and CP932 text that arrives as UTF-8.
    std::vector<std::string> argv { "/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "a b", "$(id)", "'q'\"", ";rm x", "",
        "\x8B\xC8" };
    auto child = StartProcess(argv, options);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForProcess(*child, 10000), WaitResult::Exited);
    EXPECT_EQ(child->ExitCode(), 0);
    EXPECT_EQ(ReadFile(temp.Path() + "out.txt"), "a b|$(id)|'q'\"|;rm x||\xE6\x9B\xB2|");
}

TEST(Shell, ExitCodeWorkingFolderAndPathSearch)
{
    TempFolder temp;
    ProcessOptions options;
    options.workingFolder = temp.Path();
    options.searchPath = true;
    auto child = StartProcess({ "sh", "-c", "touch here; exit 3" }, options);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForProcess(*child, 10000), WaitResult::Exited);
    EXPECT_EQ(child->ExitCode(), 3);
    EXPECT_TRUE(std::ifstream(temp.Path() + "here").good());
}

TEST(Shell, OnlyTheStandardStreamsAreInherited)
{
    TempFolder temp;
    int fd = ::open((temp.Path() + "lock").c_str(), O_CREAT | O_RDWR, 0600); // no close-on-exec
    ASSERT_GE(fd, 3);
    std::string check = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 1; [ -e /proc/self/fd/2 ] || exit 2; exit 0";
    auto child = StartProcess({ "/bin/sh", "-c", check });
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForProcess(*child, 10000), WaitResult::Exited);
    EXPECT_EQ(child->ExitCode(), 0);
    ::close(fd);
}

TEST(Shell, MissingProgramIsAClearFailure)
{
    std::string error;
    EXPECT_FALSE(StartProcess({ "/nonexistent/RuvoTrax" }, {}, &error));
    EXPECT_NE(error.find("RuvoTrax"), std::string::npos) << error;
    EXPECT_FALSE(StartProcess({}, {}, &error));
}

TEST(Shell, WaitDispatchesEventsAndStopsAtTheLimit)
{
    EventLoopDispatcher d;
    ScopedDispatcher scope(d);
    int ticks = 0;
    auto id = d.StartTimer(10, [&] { ++ticks; });
    auto child = StartProcess({ "/bin/sleep", "30" });
    ASSERT_TRUE(child);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForProcess(*child, 300), WaitResult::TimedOut);
    auto waited = std::chrono::steady_clock::now() - start;
    d.StopTimer(id);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_GT(ticks, 0) << "timers ran during the wait";
    EXPECT_TRUE(child->IsRunning());
    TerminateProcess(*child, 1000);
    EXPECT_FALSE(child->IsRunning());
    EXPECT_EQ(child->ExitCode(), 128 + SIGTERM);
}

TEST(Shell, TerminateEndsWhatTheChildStarted)
{
    TempFolder temp;
    std::string pidFile = temp.Path() + "grandchild.pid";
    // The shell starts a grandchild that ignores nothing and then waits for it.
    auto child = StartProcess({ "/bin/sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile });
    ASSERT_TRUE(child);
    std::string pidText;
    for (int i = 0; i < 200 && pidText.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pidText = ReadFile(pidFile);
    }
    ASSERT_FALSE(pidText.empty());
    pid_t grandchild = std::stoi(pidText);
    TerminateProcess(*child, 1000);
    EXPECT_FALSE(child->IsRunning());
    // The grandchild got the signal too (it may linger briefly as a zombie of init).
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::string stat = ReadFile("/proc/" + std::to_string(grandchild) + "/stat");
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(Shell, DestroyingARunningChildLeavesNoProcess)
{
    pid_t pid;
    {
        auto child = StartProcess({ "/bin/sleep", "30" });
        ASSERT_TRUE(child);
        pid = child->Pid();
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

class DesktopOpenTest : public FakeOpenerTest
{
protected:
    DesktopOpenTest()
        : FakeOpenerTest(true)
    {
    }
};

TEST_F(DesktopOpenTest, TargetIsOneArgument)
{
    EXPECT_GT(OpenWithDesktop("https://ruvobox.example.org/a b?x=1&y=2"), 32);
    EXPECT_EQ(Opened(), "1\nhttps://ruvobox.example.org/a b?x=1&y=2\n");
}

TEST_F(DesktopOpenTest, ProgramNameWithTrailByte5CIsSearchedInPath)
{
    // "表示" is 0x95 0x5C 0x8E 0xA6: its second byte is no "\" separator, so the name is
    // looked up in PATH like any bare program name.
    std::string script = m_bin.Path() + "\xE8\xA1\xA8\xE7\xA4\xBA";
    std::ofstream(script) << "#!/bin/sh\nexit 7\n";
    ::chmod(script.c_str(), 0755);
    ProcessOptions options;
    options.searchPath = true;
    std::string error;
    auto child = StartProcess({ "\x95\x5C\x8E\xA6" }, options, &error);
    ASSERT_TRUE(child) << error;
    EXPECT_EQ(WaitForProcess(*child, 10000), WaitResult::Exited);
    EXPECT_EQ(child->ExitCode(), 7);
}

TEST_F(DesktopOpenTest, NoOpenerFound)
{
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(OpenWithDesktop("https://ruvobox.example.org/"), kOpenNoHandler);
}

} // namespace
