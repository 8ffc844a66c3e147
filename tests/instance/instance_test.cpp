#include "platform/instance/instance.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dispatcher/eventloopdispatcher.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/text/text.h"

namespace {

using platform::BuildCommandLine;
using platform::InstanceLock;
using platform::InstanceMailbox;
using platform::MailboxClient;
using platform::MailboxStatus;

constexpr const char* kName = "Dsapbi203dap";
constexpr int kHandOffControl = 1100;
const std::string kProbe = INSTANCE_PROBE_PATH;

class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/instance-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr)
            m_path = made;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

struct ChildResult
{
    int exitCode = -1;
    std::string output;
};

// A started probe process whose standard output is collected through a pipe.
class Child
{
public:
    // Starts the probe with args after the program path; with runAsUid it drops to that user
    // (and its group) before exec. Returns false when the process could not be started.
    bool Start(const std::vector<std::string>& args, const std::string& folder,
        const char* mode = nullptr, std::optional<uid_t> runAsUid = {})
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> argStore { kProbe };
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore { "INSTANCE_PROBE_FOLDER=" + folder };
        if (mode != nullptr)
            envStore.push_back(std::string("INSTANCE_PROBE_MODE=") + mode);
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        m_pid = ::fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            if (runAsUid) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(*runAsUid) != 0
                    || ::setuid(*runAsUid) != 0)
                    ::_exit(126);
            }
            ::execve(kProbe.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
        return true;
    }

    // Keeps the dispatcher turning (the test process is the running instance) until the
    // probe has ended, then collects its output.
    ChildResult Finish(platform::Dispatcher& dispatcher)
    {
        ChildResult result;
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
                break;
            dispatcher.ProcessEvents(5);
        }
        m_pid = -1;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.output = ReadAvailable();
        return result;
    }

    // Reads one line (up to a newline) from the probe's output.
    std::string ReadLine()
    {
        std::string line;
        char c;
        while (::read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    void Kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    ~Child()
    {
        Kill();
        if (m_out >= 0)
            ::close(m_out);
    }

private:
    std::string ReadAvailable()
    {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    pid_t m_pid = -1;
    int m_out = -1;
};

// The running instance as the main window sets it up: the lock, the mailbox, a memo for
// control 1100 and a count of the requests to come to the front.
class RunningInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.Path().empty());
        m_lock.emplace(InstanceLock::Acquire(kName, m_folder.Path()));
        ASSERT_TRUE(m_lock->IsHeld()) << m_lock->ErrorText();
        std::string error;
        m_mailbox = InstanceMailbox::Open(kName, m_dispatcher, m_folder.Path(), &error);
        ASSERT_NE(m_mailbox, nullptr) << error;
        m_mailbox->SetTextHandler(
            kHandOffControl, [this](const std::string& text) { m_memo.push_back(text); });
        m_mailbox->SetComeToFrontHandler([this] { ++m_frontRequests; });
    }

    ChildResult RunProbe(const std::vector<std::string>& args)
    {
        Child child;
        EXPECT_TRUE(child.Start(args, m_folder.Path()));
        return child.Finish(m_dispatcher);
    }

    TempFolder m_folder;
    platform::EventLoopDispatcher m_dispatcher;
    std::optional<InstanceLock> m_lock;
    std::unique_ptr<InstanceMailbox> m_mailbox;
    std::vector<std::string> m_memo;
    int m_frontRequests = 0;
};

TEST(BuildCommandLine, QuotesArgumentsWithBlanksAndConvertsToAnsi)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        { "program path alone", { "/opt/Ruvobox/Ruvobox" }, "/opt/Ruvobox/Ruvobox" },
        { "plain arguments", { "/opt/r/Ruvobox", "/m/a.mp3", "/m/b.wav" },
            "/opt/r/Ruvobox /m/a.mp3 /m/b.wav" },
        { "blank in argument", { "/opt/r/Ruvobox", "/m/My Song.mp3" },
            "/opt/r/Ruvobox \"/m/My Song.mp3\"" },
        { "blank in program path", { "/opt/my apps/Ruvobox", "a.mp3" },
            "\"/opt/my apps/Ruvobox\" a.mp3" },
        { "tab counts as blank", { "R", "a\tb.mp3" }, "R \"a\tb.mp3\"" },
        { "empty argument keeps its place", { "R", "", "x.mp3" }, "R \"\" x.mp3" },
        // 曲 is 0x8B 0xC8 in CP932; the ideographic space is 0x81 0x40 and is a blank.
        { "japanese name", { "R", "/m/曲.mp3" }, "R /m/\x8B\xC8.mp3" },
        { "ideographic space",
            { "R",
                "/m/曲\xE3\x80\x80"
                "2.mp3" },
            "R \"/m/\x8B\xC8\x81\x40"
            "2.mp3\"" },
        // A character CP932 lacks, and a quote in a name, are held by codes of their own.
        { "character without cp932 form", { "R", "/m/\xF0\x9F\x8E\xB5.mp3" },
            "R " + platform::HostPathToAnsi("/m/\xF0\x9F\x8E\xB5.mp3") },
        { "quote in a name", { "R", "/m/a\"b.mp3" }, "R " + platform::HostPathToAnsi("/m/a\"b.mp3") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildCommandLine(c.args), c.expected);
    }
}

TEST(InstanceLock, HeldByOneProcessAtATimeAndFreedWhenItEnds)
{
    TempFolder folder;
    Child holder;
    ASSERT_TRUE(holder.Start({}, folder.Path(), "hold"));
    ASSERT_EQ(holder.ReadLine(), "held");

    InstanceLock second = InstanceLock::Acquire(kName, folder.Path());
    EXPECT_TRUE(second.IsAlreadyRunning());
    EXPECT_FALSE(second.IsHeld());

    // The kernel drops the lock of a process that is killed, so a crash leaves no stale lock.
    holder.Kill();
    InstanceLock third = InstanceLock::Acquire(kName, folder.Path());
    EXPECT_TRUE(third.IsHeld());
    EXPECT_FALSE(third.IsAlreadyRunning());

    // Moving the lock keeps it held; destroying the last owner frees it.
    std::optional<InstanceLock> moved(std::move(third));
    EXPECT_TRUE(InstanceLock::Acquire(kName, folder.Path()).IsAlreadyRunning());
    moved.reset();
    EXPECT_TRUE(InstanceLock::Acquire(kName, folder.Path()).IsHeld());
}

TEST(InstanceLock, UnusableFolderStartsAsFirstInstanceWithoutLock)
{
    InstanceLock lock = InstanceLock::Acquire(kName, "/nonexistent-folder-for-instance-test");
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_FALSE(lock.IsAlreadyRunning());
    EXPECT_FALSE(lock.ErrorText().empty());
}

TEST(InstanceFolder, UsesRuntimeFolderOnlyWhenPrivate)
{
    TempFolder runtime;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedValue
        = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;

    ::chmod(runtime.Path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    EXPECT_EQ(platform::InstanceFolder(), runtime.Path() + "/");

    // Others could plant a socket in a folder they may write to.
    ::chmod(runtime.Path().c_str(), 0777);
    const std::string fallback = platform::InstanceFolder();
    EXPECT_NE(fallback, runtime.Path() + "/");
    EXPECT_FALSE(fallback.empty());

    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::InstanceFolder(), fallback);

    if (savedValue)
        ::setenv("XDG_RUNTIME_DIR", savedValue->c_str(), 1);
}

TEST_F(RunningInstance, SecondStartHandsOverItsCommandLineAndBringsTheWindowForward)
{
    ChildResult r = RunProbe({ "/music/My Song.mp3", "/music/b.wav" });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "found=1 sent=1 text=Delivered front=Delivered\n");
    EXPECT_THAT(m_memo, ::testing::ElementsAre(kProbe + " \"/music/My Song.mp3\" /music/b.wav"));
    EXPECT_EQ(m_frontRequests, 1);
}

TEST_F(RunningInstance, SecondStartWithoutParametersOnlyBringsTheWindowForward)
{
    ChildResult r = RunProbe({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "found=1 sent=0 text=NoInstance front=Delivered\n");
    EXPECT_TRUE(m_memo.empty());
    EXPECT_EQ(m_frontRequests, 1);
}

TEST_F(RunningInstance, FiftyHandOffsInARowArriveInOrder)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        std::vector<std::string> args;
        // Different files each time: blanks, Japanese names, one or two files.
        args.push_back("/music/曲 " + std::to_string(i) + ".mp3");
        if (i % 3 == 0)
            args.push_back("/music/track" + std::to_string(i) + ".wav");
        std::string line = kProbe;
        for (const auto& a : args)
            line += " " + BuildCommandLine(std::vector<std::string> { a });
        expected.push_back(line);

        ChildResult r = RunProbe(args);
        ASSERT_EQ(r.exitCode, 0) << "start " << i;
        ASSERT_EQ(r.output, "found=1 sent=1 text=Delivered front=Delivered\n") << "start " << i;
    }
    EXPECT_EQ(m_memo, expected);
    EXPECT_EQ(m_frontRequests, 50);
    EXPECT_EQ(platform::AnsiToUtf8(m_memo[7]), kProbe + " \"/music/曲 7.mp3\"");
}

TEST_F(RunningInstance, UnknownControlIsReportedAndNothingElseHappens)
{
    std::optional<MailboxStatus> textStatus;
    std::atomic<bool> done { false };
    std::thread sender([&] {
        auto client = MailboxClient::Connect(kName, m_folder.Path(), 5000);
        if (client)
            textStatus = client->SetText(999, "x");
        done = true;
    });
    while (!done)
        m_dispatcher.ProcessEvents(5);
    sender.join();
    EXPECT_EQ(textStatus, MailboxStatus::UnknownControl);
    EXPECT_TRUE(m_memo.empty());
    EXPECT_EQ(m_frontRequests, 0);
}

// Writes raw bytes to the mailbox's socket and reads what comes back until it hangs up.
std::string RawExchange(const std::string& socketPath, const std::string& bytes)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char buffer[64];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

std::string Header(uint8_t kind, int32_t control, uint32_t length, uint32_t magic = 0x58425652)
{
    std::string h(16, '\0');
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<char>(magic >> (8 * i));
        h[8 + i] = static_cast<char>(static_cast<uint32_t>(control) >> (8 * i));
        h[12 + i] = static_cast<char>(length >> (8 * i));
    }
    h[4] = static_cast<char>(kind);
    return h;
}

TEST_F(RunningInstance, MalformedRequestsAreAnsweredAndTheMailboxKeepsServing)
{
    const std::string greeting("RVBX\0\0\0\0", 8);
    const std::string failed("RVBX\3\0\0\0", 8);
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string answer;
    };
    const Case cases[] = {
        { "wrong magic", Header(1, kHandOffControl, 1, 0x12345678) + "a", greeting + failed },
        { "unknown kind", Header(7, kHandOffControl, 0), greeting + failed },
        { "text longer than allowed", Header(1, kHandOffControl, (1u << 20) + 1),
            greeting + failed },
        { "come to front with a text", Header(2, 0, 3) + "abc", greeting + failed },
        // A sender that stops in the middle is dropped without an answer.
        { "truncated text", Header(1, kHandOffControl, 10) + "abc", greeting },
        { "truncated header", std::string("RVBX\1", 5), greeting },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer;
        std::thread sender([&] { answer = RawExchange(m_mailbox->SocketPath(), c.bytes); });
        sender.join();
        EXPECT_EQ(answer, c.answer);
    }
    m_dispatcher.ProcessEvents(0);
    EXPECT_TRUE(m_memo.empty());

    ChildResult r = RunProbe({ "/music/a.mp3" });
    EXPECT_EQ(r.output, "found=1 sent=1 text=Delivered front=Delivered\n");
    EXPECT_THAT(m_memo, ::testing::ElementsAre(kProbe + " /music/a.mp3"));
}

TEST_F(RunningInstance, HandOffFromAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process under another user id";
    const uid_t nobody = 65534;

    // As set up, the socket is reachable by its owner only.
    {
        Child child;
        ASSERT_TRUE(child.Start({ "/music/a.mp3" }, m_folder.Path(), "send", nobody));
        ChildResult r = child.Finish(m_dispatcher);
        if (r.exitCode == 126 || r.exitCode == 127)
            GTEST_SKIP() << "cannot run the probe as uid " << nobody;
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, "found=0 sent=0 text=Refused front=Refused\n");
    }

    // Even with the folder and the socket opened to everybody, the peer check refuses.
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(m_mailbox->SocketPath().c_str(), 0666), 0);
    {
        Child child;
        ASSERT_TRUE(child.Start({ "/music/a.mp3" }, m_folder.Path(), "send", nobody));
        ChildResult r = child.Finish(m_dispatcher);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.output, "found=0 sent=0 text=Refused front=Refused\n");
    }
    // The client also checks the server's user id and may hang up before the server has
    // looked at it; the server's refusal is counted on its own thread.
    for (int i = 0; i < 4000 && m_mailbox->RefusedPeerCount() == 0; ++i)
        m_dispatcher.ProcessEvents(5);
    EXPECT_EQ(m_mailbox->RefusedPeerCount(), 1);
    m_dispatcher.ProcessEvents(0);
    EXPECT_TRUE(m_memo.empty());
    EXPECT_EQ(m_frontRequests, 0);

    // The owner's own second start still gets through.
    ChildResult r = RunProbe({ "/music/b.mp3" });
    EXPECT_THAT(m_memo, ::testing::ElementsAre(kProbe + " /music/b.mp3"));
}

TEST(InstanceMailbox, ClosingWhileARequestWaitsAnswersTheSenderAndRemovesTheSocket)
{
    TempFolder folder;
    platform::ManualDispatcher dispatcher;
    auto mailbox = InstanceMailbox::Open(kName, dispatcher, folder.Path());
    ASSERT_NE(mailbox, nullptr);
    bool handled = false;
    mailbox->SetTextHandler(kHandOffControl, [&](const std::string&) { handled = true; });
    const std::string socketPath = mailbox->SocketPath();

    std::optional<MailboxStatus> textStatus;
    std::thread sender([&] {
        auto client = MailboxClient::Connect(kName, folder.Path(), 10000);
        if (client)
            textStatus = client->SetText(kHandOffControl, "R a.mp3");
    });
    // The request reaches the main thread's queue, but the main thread is busy elsewhere and
    // does not run it before the mailbox closes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (dispatcher.PendingCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (dispatcher.PendingCount() == 0) {
        mailbox.reset();
        sender.join();
        FAIL() << "the request never reached the main thread's queue";
    }
    mailbox.reset();
    sender.join();
    EXPECT_EQ(textStatus, MailboxStatus::Failed);
    dispatcher.RunPending();
    EXPECT_FALSE(handled);
    struct stat st
    {
    };
    EXPECT_NE(::lstat(socketPath.c_str(), &st), 0);

    // Nobody answers now.
    MailboxStatus status = MailboxStatus::Delivered;
    EXPECT_EQ(MailboxClient::Connect(kName, folder.Path(), 1000, &status), nullptr);
    EXPECT_EQ(status, MailboxStatus::NoInstance);
}

TEST(InstanceMailbox, StaleSocketIsReplacedAndOtherFilesAreLeftAlone)
{
    TempFolder folder;
    platform::EventLoopDispatcher dispatcher;
    const std::string path = folder.Path() + "/" + kName + ".sock";
    // Socket files whose process is gone (bound, then closed without unlinking): the mailbox's
    // own, and the side name it is bound under before it is renamed into place.
    for (const std::string& stale : { path, path + ".new" }) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    MailboxStatus status = MailboxStatus::Delivered;
    EXPECT_EQ(MailboxClient::Connect(kName, folder.Path(), 1000, &status), nullptr);
    EXPECT_EQ(status, MailboxStatus::NoInstance);

    auto mailbox = InstanceMailbox::Open(kName, dispatcher, folder.Path());
    ASSERT_NE(mailbox, nullptr);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the listening socket is left, under its own name.
    EXPECT_NE(::lstat((path + ".new").c_str(), &st), 0);
    EXPECT_NE(MailboxClient::Connect(kName, folder.Path(), 1000, &status), nullptr);
    mailbox.reset();

    ASSERT_EQ(::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    std::string error;
    EXPECT_EQ(InstanceMailbox::Open(kName, dispatcher, folder.Path(), &error), nullptr);
    EXPECT_THAT(error, ::testing::HasSubstr("not a socket"));
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(HandOff, WithoutRunningInstanceNothingIsSent)
{
    TempFolder folder;
    // The lock is held but no window has opened its mailbox yet.
    InstanceLock lock = InstanceLock::Acquire(kName, folder.Path());
    ASSERT_TRUE(lock.IsHeld());
    platform::EventLoopDispatcher dispatcher;
    Child child;
    ASSERT_TRUE(child.Start({ "/music/a.mp3" }, folder.Path()));
    ChildResult r = child.Finish(dispatcher);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "found=0 sent=0 text=NoInstance front=NoInstance\n");
}

} // namespace
