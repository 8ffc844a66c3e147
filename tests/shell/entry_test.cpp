// The program entry with real processes: the first start keeps running with its mailbox, a
// second start hands its command line over and ends at once without a window.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class EntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/rbentry-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        fs::create_directories(m_root / "cd");
        // A program folder of the test's own: the jukebox writes its settings beside itself.
        fs::create_directories(m_root / "prog");
        m_program = m_root / "prog" / "Ruvobox";
        fs::copy_file(fs::path(RUVOBOX_BINARY_DIR) / "dist/Ruvobox/Ruvobox", m_program);
    }

    void TearDown() override
    {
        for (pid_t pid : m_started) {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    pid_t Spawn(const std::vector<std::string>& args)
    {
        // A private instance folder, private desktop folders (the AutoPlay registration) and
        // an empty virtual drive (no "[No CD Drive]" box).
        const std::vector<std::string> own { "XDG_RUNTIME_DIR=" + (m_root / "run").string(),
            "XDG_CONFIG_HOME=" + (m_root / "config").string(),
            "XDG_DATA_HOME=" + (m_root / "data").string(),
            "XDG_CACHE_HOME=" + (m_root / "cache").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_root / "no-bus").string() };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& o : own)
                replaced
                    = replaced || entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), own.begin(), own.end());
        env.push_back("TMPDIR=" + m_root.string());
        env.push_back("RUVOBOX_VIRTUAL_CD=" + (m_root / "cd").string());
        env.push_back("RUVOBOX_REAL_CD=0");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("RUVOBOX_AUDIO=null");
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvStore { m_program.string() };
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            return -1;
        m_started.push_back(pid);
        return pid;
    }

    // Waits (bounded) for the process to end; its exit status, or -1 if it did not end.
    static int WaitEnd(pid_t pid, std::chrono::seconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    fs::path m_root;
    fs::path m_program;
    std::vector<pid_t> m_started;
};

TEST_F(EntryTest, SecondStartsHandOverAndEndWhileTheFirstKeepsRunning)
{
    ASSERT_TRUE(fs::exists(m_program)) << m_program;
    const pid_t first = Spawn({});
    ASSERT_GT(first, 0);
    const fs::path socket = m_root / "run" / "Dsapbi203dap.sock";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket));

    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "/music/a b.mp3", "list.txt" },
            std::vector<std::string> {} }) {
        const pid_t second = Spawn(args);
        ASSERT_GT(second, 0);
        EXPECT_EQ(WaitEnd(second, std::chrono::seconds(30)), 0);
        EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance ended";
    }
    // The settings of the program folder were never touched by the second starts.
    EXPECT_FALSE(fs::exists(m_root / "prog" / "Ruvobox.ini"));
    kill(first, SIGTERM);
    EXPECT_NE(WaitEnd(first, std::chrono::seconds(30)), -1);
}

TEST_F(EntryTest, TheEndOfTheSessionClosesTheWindowAsTheUserWould)
{
    for (int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        fs::remove(m_root / "prog" / "Ruvobox.ini");
        const pid_t pid = Spawn({});
        ASSERT_GT(pid, 0);
        // Running with its window once the mailbox is there.
        const fs::path socket = m_root / "run" / "Dsapbi203dap.sock";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(socket) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(socket));
        kill(pid, signal);
        EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(30)), 0);
        // Closed, not killed: the settings were saved.
        EXPECT_TRUE(fs::exists(m_root / "prog" / "Ruvobox.ini"));
    }
}

} // namespace
