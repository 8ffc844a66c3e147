// `cmake --install` of this build into a staging root (DESTDIR, prefix /usr): the program folder
// under /usr/lib/ruvobox, the command, and the files that make the jukebox a desktop application.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/audio/songtypes.h"
#include "tests/install/installcheck.h"

namespace fs = std::filesystem;
using installcheck::Quoted;
using installcheck::RunCommand;

namespace {

class InstalledTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto install = RunCommand("DESTDIR=" + Quoted(m_folder.Path().string()) + " "
            + Quoted(RUVOBOX_CMAKE_COMMAND) + " --install " + Quoted(RUVOBOX_BINARY_DIR)
            + " --prefix /usr 2>&1");
        ASSERT_EQ(install.status, 0) << install.output;
    }

    fs::path Root() const { return m_folder.Path(); }
    fs::path ProgramFolder() const { return Root() / "usr/lib/ruvobox"; }

private:
    installcheck::TempFolder m_folder;
};

bool IsElfExecutable(const fs::path& path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) != 0111)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 4> magic {};
    in.read(magic.data(), magic.size());
    return in && magic == std::array<char, 4> { '\x7f', 'E', 'L', 'F' };
}

TEST_F(InstalledTree, HoldsTheProgramFolderTheCommandAndTheDesktopFilesOnly)
{
    // Nothing of the tests, the benchmarks or the demo disc, and not the build's desktop entry.
    const std::set<std::string> installed = installcheck::EntriesUnder(Root());
    const std::set<std::string> expected = installcheck::ExpectedEntries();
    std::set<std::string> extra;
    std::set<std::string> missing;
    for (const std::string& entry : installed)
        if (!expected.count(entry))
            extra.insert(entry);
    for (const std::string& entry : expected)
        if (!installed.count(entry))
            missing.insert(entry);
    EXPECT_TRUE(extra.empty()) << "not expected: " << installcheck::Joined(extra);
    EXPECT_TRUE(missing.empty()) << "missing: " << installcheck::Joined(missing);
    EXPECT_FALSE(fs::exists(ProgramFolder() / "VirtualCD"));

    for (const char* program : { "Ruvobox", "RuvoTrax", "RuvoMeta" })
        EXPECT_TRUE(IsElfExecutable(ProgramFolder() / program)) << program;
    EXPECT_TRUE(fs::is_directory(ProgramFolder() / "jacket"));
}

TEST_F(InstalledTree, TheCommandIsARelativeLinkToTheJukeboxInItsProgramFolder)
{
    // The jukebox finds its folder through /proc/self/exe, which names the link's target.
    const fs::path command = Root() / "usr/bin/ruvobox";
    ASSERT_TRUE(fs::is_symlink(command));
    EXPECT_EQ(fs::read_symlink(command), fs::path("../lib/ruvobox/Ruvobox"));
    EXPECT_EQ(fs::canonical(command), fs::canonical(ProgramFolder() / "Ruvobox"));
    EXPECT_TRUE(IsElfExecutable(command));
}

// Waits until condition holds, up to a minute; whether it held.
template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST_F(InstalledTree, TheJukeboxStartedThroughTheCommandKeepsItsSettingsInItsProgramFolder)
{
    // The staging root is this user's, so the program folder can be written: the copy is a
    // portable one and keeps its settings beside the programs, where the link leads, not beside
    // the link.
    installcheck::TempFolder home;
    const fs::path runtime = home.Path() / "run";
    ASSERT_TRUE(fs::create_directory(runtime));
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path shot = home.Path() / "shown.png";
    const std::string homeText = home.Path().string();
    std::vector<std::string> environment = { "PATH=/usr/bin:/bin", "HOME=" + homeText,
        "XDG_CONFIG_HOME=" + homeText + "/config", "XDG_DATA_HOME=" + homeText + "/data",
        "XDG_CACHE_HOME=" + homeText + "/cache", "XDG_RUNTIME_DIR=" + runtime.string(),
        "QT_QPA_PLATFORM=offscreen", "RUVOBOX_AUDIO=null", "RUVOBOX_REAL_CD=0",
        "RUVOBOX_VIRTUAL_CD=" + homeText + "/no-disc", "RUVOBOX_SCREENSHOT=" + shot.string() };
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string command = (Root() / "usr/bin/ruvobox").string();
    char* argv[] = { command.data(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(started, 0);

    // The window is up once its screenshot is there; then the end of the session closes it and
    // the settings are saved.
    const bool shown = WaitUntil([&]() { return fs::exists(shot); });
    ::kill(pid, SIGTERM);
    int status = 0;
    const bool ended = WaitUntil([&]() { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(shown);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::is_regular_file(ProgramFolder() / "Ruvobox.ini"));
    EXPECT_FALSE(fs::exists(Root() / "usr/bin/Ruvobox.ini"));
}

TEST_F(InstalledTree, TheDesktopEntryAndTheCatalogueEntryValidate)
{
    const fs::path desktop = Root() / "usr/share/applications/ruvobox.desktop";
    const auto desktopCheck
        = RunCommand("desktop-file-validate " + Quoted(desktop.string()) + " 2>&1");
    EXPECT_EQ(desktopCheck.status, 0) << desktopCheck.output;
    EXPECT_EQ(desktopCheck.output, "");

    std::ifstream in(desktop);
    const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line :
        { "\nExec=ruvobox %F\n", "\nIcon=ruvobox\n", "\nStartupWMClass=Ruvobox\n",
            "\nMimeType=" })
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    // Every song file the player takes, and audio CDs; nothing else.
    std::string mimeTypes;
    for (const platform::audio::SongFileType& type : platform::audio::kSongFileTypes)
        mimeTypes += std::string(type.mimeTypes) + ";";
    EXPECT_NE(entry.find("\nMimeType=" + mimeTypes + "x-content/audio-cdda;\n"), std::string::npos)
        << mimeTypes;

    // Warnings fail too: appstreamcli ends with status 3 for them.
    const fs::path metainfo = Root() / "usr/share/metainfo/org.ruvobox.Ruvobox.metainfo.xml";
    const auto catalogueCheck = RunCommand(
        "appstreamcli validate --no-net --no-color " + Quoted(metainfo.string()) + " 2>&1");
    EXPECT_EQ(catalogueCheck.status, 0) << catalogueCheck.output;
    std::ifstream metaIn(metainfo);
    const std::string meta(
        (std::istreambuf_iterator<char>(metaIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">ruvobox.desktop</launchable>"),
        std::string::npos);
    EXPECT_NE(meta.find("<release version=\"" RUVOBOX_VERSION "\""), std::string::npos);
    EXPECT_NE(meta.find("<content_rating type=\"oars-1.1\""), std::string::npos);
}

TEST_F(InstalledTree, EveryManualPageFormatsWithoutWarnings)
{
    for (const char* page : { "ruvobox", "ruvotrax", "ruvometa" }) {
        const fs::path file = Root() / "usr/share/man/man1" / (std::string(page) + ".1.gz");
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // Only the warnings: the formatted page goes away.
        const auto man = RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "
            + Quoted(file.string()) + " 2>&1 >/dev/null");
        EXPECT_EQ(man.status, 0) << page << ": " << man.output;
        EXPECT_EQ(man.output, "") << page;
        const auto groff
            = RunCommand("gzip -dc " + Quoted(file.string()) + " | groff -ww -man -z 2>&1");
        EXPECT_EQ(groff.status, 0) << page << ": " << groff.output;
        EXPECT_EQ(groff.output, "") << page;
        const auto text = RunCommand("gzip -dc " + Quoted(file.string())
            + " | LC_ALL=C.UTF-8 MANWIDTH=80 "
              "man -l - 2>/dev/null");
        EXPECT_NE(text.output.find("ENVIRONMENT"), std::string::npos) << page;
        EXPECT_NE(text.output.find("/usr/lib/ruvobox/"), std::string::npos) << page;
    }
}

uint32_t BigEndian32(const unsigned char* bytes)
{
    return (uint32_t { bytes[0] } << 24) | (uint32_t { bytes[1] } << 16)
        | (uint32_t { bytes[2] } << 8) | uint32_t { bytes[3] };
}

TEST_F(InstalledTree, TheIconsArePngsOfTheirSizes)
{
    for (int size : installcheck::kIconSizes) {
        const std::string side = std::to_string(size);
        const fs::path icon
            = Root() / "usr/share/icons/hicolor" / (side + "x" + side) / "apps/ruvobox.png";
        std::ifstream in(icon, std::ios::binary);
        ASSERT_TRUE(in) << icon;
        // The signature, then the header chunk: width, height, bit depth, colour type.
        std::array<unsigned char, 26> head {};
        in.read(reinterpret_cast<char*>(head.data()), head.size());
        ASSERT_TRUE(in) << icon;
        const std::array<unsigned char, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a,
            '\n' };
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), head.begin())) << icon;
        EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "IHDR") << icon;
        EXPECT_EQ(BigEndian32(&head[16]), static_cast<uint32_t>(size)) << icon;
        EXPECT_EQ(BigEndian32(&head[20]), static_cast<uint32_t>(size)) << icon;
        EXPECT_EQ(head[25], 6) << icon << ": not RGBA";
    }
}

} // namespace
