// The program entry with real processes: the first start keeps running with its mailbox, a
// second start hands its command line over and ends at once without a window.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../mixer/privatepulse.h"
#include "tests/audio/testaudio.h"
#include "tests/support/httpserver.h"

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
        // A program folder of the test's own, under a name CP932 cannot hold: the jukebox
        // writes its settings beside itself.
        m_folder = m_root / "jos\xC3\xA9 \xF0\xA0\xAE\xB7";
        fs::create_directories(m_folder);
        m_program = m_folder / "Ruvobox";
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

    pid_t Spawn(const std::vector<std::string>& args, const std::string& audio = "null",
        const fs::path& currentFolder = {})
    {
        // A private instance folder, private desktop folders (the AutoPlay registration) and
        // an empty virtual drive (no "[No CD Drive]" box).
        const std::vector<std::string> own { "XDG_RUNTIME_DIR=" + (m_runtime.empty() ? (m_root / "run").string() : m_runtime),
            "XDG_CONFIG_HOME=" + (m_root / "config").string(),
            "XDG_DATA_HOME=" + (m_root / "data").string(),
            "XDG_CACHE_HOME=" + (m_root / "cache").string(),
            "DBUS_SESSION_BUS_ADDRESS="
                + (m_bus.empty() ? "unix:path=" + (m_root / "no-bus").string() : m_bus) };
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
        env.push_back("TMPDIR=" + (m_tmp.empty() ? m_root.string() : m_tmp));
        env.push_back("RUVOBOX_VIRTUAL_CD=" + (m_root / "cd").string());
        env.push_back("RUVOBOX_REAL_CD=0");
        env.push_back("QT_QPA_PLATFORM=" + m_platform);
        env.push_back("RUVOBOX_AUDIO=" + audio);
        // The window saves a picture of itself once it is shown: a test can wait for that.
        env.push_back("RUVOBOX_SCREENSHOT=" + (m_root / "shown.png").string());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argvStore { m_program.string() };
        if (m_asNobody) {
            // An ordinary user: the one with no rights to anything of the test's.
            argvStore.insert(argvStore.begin(),
                { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
        }
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argvStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!currentFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, currentFolder.c_str());
        if (!m_stderr.empty())
            posix_spawn_file_actions_addopen(
                &actions, 2, m_stderr.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = 0;
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0)
            return -1;
        m_started.push_back(pid);
        return pid;
    }

    // Waits (bounded) until the running instance's mailbox is open.
    bool WaitForMailbox() const
    {
        const fs::path socket = m_root / "run" / "Dsapbi203dap.sock";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(socket) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::exists(socket);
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

    // Waits (bounded) until the capture file holds at least bytes (a file not made yet holds
    // none), lets what follows them be heard for settle, then ends the jukebox as the
    // session's end does. Its exit status, or -1 if it did not end.
    static int HearThenEnd(pid_t jukebox, const fs::path& capture, uintmax_t bytes,
        std::chrono::seconds limit, std::chrono::milliseconds settle = std::chrono::milliseconds(500))
    {
        auto heardSoFar = [&capture] {
            std::error_code error;
            const uintmax_t size = fs::file_size(capture, error);
            return error ? 0 : size;
        };
        const auto until = std::chrono::steady_clock::now() + limit;
        while (heardSoFar() < bytes && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(settle);
        kill(jukebox, SIGTERM);
        return WaitEnd(jukebox, std::chrono::seconds(30));
    }

    fs::path m_root;
    fs::path m_folder; // the program folder
    bool m_asNobody = false; // Spawn runs the program as the unprivileged user "nobody"
    std::string m_runtime; // XDG_RUNTIME_DIR when not the default
    std::string m_tmp; // TMPDIR when not the default
    std::string m_platform = "offscreen"; // Qt's platform plugin (xcb with DISPLAY given)
    std::string m_bus; // DBUS_SESSION_BUS_ADDRESS when not a bus that is not there
    std::string m_stderr; // where the started programs' standard error goes, when not here
    fs::path m_program;
    std::vector<pid_t> m_started;
};

TEST_F(EntryTest, SecondStartsHandOverAndEndWhileTheFirstKeepsRunning)
{
    ASSERT_TRUE(fs::exists(m_program)) << m_program;
    const pid_t first = Spawn({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForMailbox());

    for (const std::vector<std::string>& args :
        { std::vector<std::string> { "/music/a b.mp3", "list.txt" },
            std::vector<std::string> {} }) {
        const pid_t second = Spawn(args);
        ASSERT_GT(second, 0);
        EXPECT_EQ(WaitEnd(second, std::chrono::seconds(30)), 0);
        EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first instance ended";
    }
    // The settings of the program folder were never touched by the second starts.
    EXPECT_FALSE(fs::exists(m_folder / "Ruvobox.ini"));
    kill(first, SIGTERM);
    EXPECT_NE(WaitEnd(first, std::chrono::seconds(30)), -1);
}

TEST_F(EntryTest, TheEndOfTheSessionClosesTheWindowAsTheUserWould)
{
    for (int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        fs::remove(m_folder / "Ruvobox.ini");
        const pid_t pid = Spawn({});
        ASSERT_GT(pid, 0);
        // Running with its window once the mailbox is there.
        ASSERT_TRUE(WaitForMailbox());
        kill(pid, signal);
        EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(30)), 0);
        // Closed, not killed: the settings were saved.
        EXPECT_TRUE(fs::exists(m_folder / "Ruvobox.ini"));
    }
}

// A WAV file of 1.2 s (or frames), 44.1 kHz stereo, every sample at one level (the capture holds
// it exactly).
void WriteLevelWav(const fs::path& path, int16_t level, uint32_t frames = 52920)
{
    std::string bytes = "RIFF";
    auto u32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&bytes](uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    };
    u32(36 + frames * 4);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    bytes += "data";
    u32(frames * 4);
    for (uint32_t i = 0; i < frames * 2; ++i)
        u16(static_cast<uint16_t>(level));
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(EntryTest, SongsOfEveryNameAreHeardFromTheCommandLineAndAHandOff)
{
    const fs::path music = m_root / "Sigur R\xC3\xB3s";
    fs::create_directories(music);
    // Started from the music folder with relative names, as a user types them.
    const std::vector<std::pair<std::string, int16_t>> given { { "Caf\xC3\xA9.wav", 1000 },
        { "\xED\x95\x9C\xEA\xB5\xAD.wav", 2000 } };
    // Handed over from elsewhere: a quote and a tick in one name, Latin-1 bytes in another.
    const std::vector<std::pair<std::string, int16_t>> handed { { "a\"b'c \xE2\x9C\x93.wav", 3000 },
        { "Caf\xE9 latin-1.wav", 4000 } };
    for (const auto& [name, level] : given)
        WriteLevelWav(music / name, level);
    for (const auto& [name, level] : handed)
        WriteLevelWav(music / name, level);
    // An MP3 of a tone (lame), whose samples are none of the levels.
    const std::string mp3 = "Bj\xC3\xB6rk \xF0\x9F\x8E\xB5.mp3";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + (m_root / "tone.wav").string()
                              + "' synth 1.2 sine 1000 vol 0.5 && lame --quiet '"
                              + (m_root / "tone.wav").string() + "' '" + (music / mp3).string()
                              + "'")
                              .c_str()),
        0);

    const fs::path capture = m_root / "heard.wav";
    const pid_t first = Spawn({ given[0].first, given[1].first, mp3 }, "capture:" + capture.string(),
        music);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForMailbox());
    // From another folder, by relative paths.
    const pid_t second = Spawn({ "Sigur R\xC3\xB3s/" + handed[0].first,
                                   "./Sigur R\xC3\xB3s/../Sigur R\xC3\xB3s/" + handed[1].first },
        "null", m_root);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitEnd(second, std::chrono::seconds(30)), 0);

    // Five songs of 1.2 s each, played in real time.
    const uintmax_t whole = 44 + 5 * 52920 * 4;
    EXPECT_EQ(HearThenEnd(first, capture, whole, std::chrono::seconds(90)), 0);
    EXPECT_TRUE(fs::exists(m_folder / "Ruvobox.ini"));

    std::ifstream in(capture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    std::map<int, size_t> frames;
    size_t other = 0;
    for (size_t pos = 44; pos + 4 <= bytes.size(); pos += 4) {
        const auto left = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos])
            | (static_cast<uint8_t>(bytes[pos + 1]) << 8));
        const auto right = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos + 2])
            | (static_cast<uint8_t>(bytes[pos + 3]) << 8));
        if (left == right && left % 1000 == 0 && left >= 1000 && left <= 4000)
            ++frames[left];
        else
            ++other;
    }
    // Each WAV whole, once; the MP3 whole (a few of its samples may hit a level by chance).
    for (int level : { 1000, 2000, 3000, 4000 }) {
        SCOPED_TRACE(level);
        EXPECT_GE(frames[level], 52920u);
        EXPECT_LE(frames[level], 52920u + 200u);
    }
    EXPECT_GE(other, 52920u - 200u);
    EXPECT_LE(other, 52920u + 2000u);
}

// The frames of a capture file (16-bit stereo after a 44-byte header) as runs of one class each:
// a level of 1000, 2000, ... when both channels hold it, else 0 (anything else heard).
std::vector<std::pair<int, size_t>> HeardRuns(const fs::path& capture)
{
    std::ifstream in(capture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<int, size_t>> runs;
    for (size_t pos = 44; pos + 4 <= bytes.size(); pos += 4) {
        const auto left = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos])
            | (static_cast<uint8_t>(bytes[pos + 1]) << 8));
        const auto right = static_cast<int16_t>(static_cast<uint8_t>(bytes[pos + 2])
            | (static_cast<uint8_t>(bytes[pos + 3]) << 8));
        const int kind = left == right && left > 0 && left % 1000 == 0 ? left : 0;
        if (runs.empty() || runs.back().first != kind)
            runs.emplace_back(kind, 0);
        ++runs.back().second;
    }
    // A tone crosses a level now and then: such short runs belong to the tone around them.
    std::vector<std::pair<int, size_t>> merged;
    for (const auto& run : runs) {
        const int kind = run.second < 100 ? 0 : run.first;
        if (!merged.empty() && merged.back().first == kind)
            merged.back().second += run.second;
        else
            merged.emplace_back(kind, run.second);
    }
    return merged;
}

TEST_F(EntryTest, FlacOggOpusAndM4aFromTheCommandLineAreHeardWholeAndInOrder)
{
    const fs::path music = m_root / "album";
    fs::create_directories(music);
    // A level in the lossless FLAC, the test sweep in the lossy ones; each one's own length.
    struct Song
    {
        std::string name;
        int rate;
        int64_t frames;
        const char* options;
    };
    const Song songs[] = {
        { "1.flac", 44100, 44100, "-c:a flac" },
        { "2.ogg", 44100, 52920 + 7, "-c:a libvorbis -q:a 4" },
        { "3.opus", 48000, 48000 + 11, "-c:a libopus -b:a 96k" },
        { "4.m4a", 44100, 44100 + 3, "-c:a aac -b:a 128k" },
    };
    for (const Song& song : songs) {
        const fs::path wav = m_root / (song.name + ".wav");
        if (song.name == "1.flac") {
            WriteLevelWav(wav, 1000, static_cast<uint32_t>(song.frames));
        } else {
            ASSERT_TRUE(testaudio::WriteWav(
                wav.string(), testaudio::MakeSignal(song.frames, song.rate, 2), song.rate, 2));
        }
        ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav.string(), (music / song.name).string(), song.options));
    }

    // The Opus song (48 kHz) goes to heard-2.wav, the M4A after it to heard-3.wav.
    const fs::path capture = m_root / "heard.wav";
    const fs::path captures[] = { capture, m_root / "heard-2.wav", m_root / "heard-3.wav" };
    const pid_t jukebox
        = Spawn({ "1.flac", "2.ogg", "3.opus", "4.m4a" }, "capture:" + capture.string(), music);
    ASSERT_GT(jukebox, 0);
    const uintmax_t last = 44 + static_cast<uintmax_t>(songs[3].frames) * 4;
    EXPECT_EQ(HearThenEnd(jukebox, captures[2], last, std::chrono::seconds(60)), 0);

    // Each song whole, once, in the order given: the FLAC's level first, then the Ogg song.
    const std::vector<std::pair<int, size_t>> runs = HeardRuns(capture);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<int, size_t> { 1000, 44100 }));
    EXPECT_EQ(runs[1], (std::pair<int, size_t> { 0, 52920 + 7 }));
    for (int i : { 1, 2 }) {
        SCOPED_TRACE(songs[i + 1].name);
        int rate = 0;
        const std::vector<int16_t> heard = testaudio::ReadWav(captures[i].string(), &rate);
        EXPECT_EQ(rate, songs[i + 1].rate);
        EXPECT_EQ(static_cast<int64_t>(heard.size()), songs[i + 1].frames * 2);
    }
    EXPECT_FALSE(fs::exists(m_root / "heard-4.wav"));
}

TEST_F(EntryTest, WithTrackReplayGainASongWithAGainIsHeardScaledAndOneWithoutUnchanged)
{
    const fs::path music = m_root / "gain";
    fs::create_directories(music);
    // Levels in lossless FLAC files; the first says -6.02 dB, the second has no gain.
    const std::pair<std::string, int16_t> songs[] = { { "1.flac", 4000 }, { "2.flac", 3000 } };
    for (const auto& [name, level] : songs) {
        const fs::path wav = m_root / (name + ".wav");
        WriteLevelWav(wav, level, 44100);
        ASSERT_TRUE(
            testaudio::EncodeWithFfmpeg(wav.string(), (music / name).string(), "-c:a flac"));
    }
    ASSERT_EQ(
        testaudio::Run("/usr/bin/python3 -c \"import sys, mutagen.flac; f = "
                       "mutagen.flac.FLAC(sys.argv[1]); f['REPLAYGAIN_TRACK_GAIN'] = '-6.02 dB'; "
                       "f.save()\" "
            + testaudio::ShellQuote((music / "1.flac").string())),
        0);
    std::ofstream(m_folder / "Ruvobox.ini", std::ios::binary)
        << "[COMMON]\r\nautoplay=\"True\"\r\nreplaygain=\"track\"\r\n";

    const fs::path capture = m_root / "heard.wav";
    const pid_t jukebox = Spawn({ "1.flac", "2.flac" }, "capture:" + capture.string(), music);
    ASSERT_GT(jukebox, 0);
    const uintmax_t whole = 44 + 2 * 44100 * 4;
    EXPECT_EQ(HearThenEnd(jukebox, capture, whole, std::chrono::seconds(60)), 0);

    // 4000 at -6.02 dB is 2000; the song without a gain keeps its level.
    const std::vector<std::pair<int, size_t>> runs = HeardRuns(capture);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (std::pair<int, size_t> { 2000, 44100 }));
    EXPECT_EQ(runs[1], (std::pair<int, size_t> { 3000, 44100 }));
    // The setting stays as it was read.
    std::ifstream in(m_folder / "Ruvobox.ini", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("replaygain=\"track\""), std::string::npos);
}

TEST_F(EntryTest, APartlyCopiedMp3ThenTwoSongsFromRelativeNamesAndAHandOffAreHeardInOrder)
{
    const fs::path music = m_root / "music";
    const fs::path other = m_root / "elsewhere";
    fs::create_directories(music);
    fs::create_directories(other);
    // A 4 s MP3 (constant bit rate, its header says 4 s) of which only the first half arrived.
    const fs::path tone = m_root / "tone.wav";
    ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + tone.string()
                              + "' synth 4 sine 1000 vol 0.5 && lame --quiet --cbr -b 128 '"
                              + tone.string() + "' '" + (m_root / "whole.mp3").string() + "'")
                              .c_str()),
        0);
    const auto whole = fs::file_size(m_root / "whole.mp3");
    fs::copy_file(m_root / "whole.mp3", music / "cut.mp3");
    fs::resize_file(music / "cut.mp3", whole / 2);
    WriteLevelWav(music / "two.wav", 2000);
    WriteLevelWav(music / "three.wav", 3000);
    WriteLevelWav(other / "four.wav", 4000);

    const fs::path capture = m_root / "heard.wav";
    const pid_t first = Spawn({ "cut.mp3", "two.wav", "./three.wav" }, "capture:" + capture.string(),
        music);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForMailbox());
    const pid_t second = Spawn({ "four.wav" }, "null", other);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitEnd(second, std::chrono::seconds(30)), 0);

    // About 2 s of the cut file, then three songs of 1.2 s.
    const uintmax_t heard = 44 + (88200 + 3 * 52920) * 4;
    EXPECT_EQ(HearThenEnd(first, capture, heard - 44100, std::chrono::seconds(90),
                  std::chrono::milliseconds(1500)),
        0);

    const auto runs = HeardRuns(capture);
    std::vector<int> order;
    for (const auto& [kind, frames] : runs) {
        order.push_back(kind);
        if (kind != 0)
            EXPECT_EQ(frames, 52920u) << kind;
        else
            EXPECT_GT(frames, 44100u);
    }
    // The cut file first; the song handed over goes in behind the playing one.
    EXPECT_EQ(order, (std::vector<int> { 0, 4000, 2000, 3000 }));
}

// Waits (bounded) until the window of the started process has been shown.
bool WaitShown(const fs::path& shot)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(shot) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(shot);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(EntryTest, TheEndOfTheSessionSavesThePlaylistWithoutAskingAndItComesBack)
{
    const fs::path music = m_root / "music";
    fs::create_directories(music);
    for (const char* name : { "b.wav", "a.wav", "c.wav" })
        WriteLevelWav(music / name, 1000);
    std::ofstream(m_folder / "Ruvobox.ini", std::ios::binary)
        << "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\nsavelist=\"True\"\r\n";

    const pid_t first = Spawn({ "b.wav", "a.wav", "c.wav" }, "null", music);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    kill(first, SIGTERM);
    // Nobody answers the save dialog at a logout: the process ends by itself.
    EXPECT_EQ(WaitEnd(first, std::chrono::seconds(20)), 0);

    std::vector<fs::path> lists;
    for (const auto& e : fs::directory_iterator(m_folder / "playlist"))
        lists.push_back(e.path());
    ASSERT_EQ(lists.size(), 1u);
    const std::string saved = ReadText(lists[0]);
    EXPECT_EQ(saved, "../music/b.wav\r\n../music/a.wav\r\n../music/c.wav\r\n");
    const std::string settings = ReadText(m_folder / "Ruvobox.ini");
    EXPECT_NE(settings.find("lastPlayList=\"" + lists[0].string() + "\""), std::string::npos)
        << settings;

    // The next start brings the list back, in its order: its own end saves the same songs.
    fs::remove(m_root / "shown.png");
    const pid_t second = Spawn({}, "null", m_root);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    kill(second, SIGTERM);
    EXPECT_EQ(WaitEnd(second, std::chrono::seconds(20)), 0);
    lists.clear();
    for (const auto& e : fs::directory_iterator(m_folder / "playlist"))
        lists.push_back(e.path());
    ASSERT_EQ(lists.size(), 2u);
    for (const fs::path& list : lists)
        EXPECT_EQ(ReadText(list), saved) << list;
}

TEST_F(EntryTest, AReadOnlySettingsFileIsNotAskedAboutAtTheEndOfTheSession)
{
    const fs::path ini = m_folder / "Ruvobox.ini";
    const std::string kept = "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\n";
    std::ofstream(ini, std::ios::binary) << kept;
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const pid_t pid = Spawn({}, "null", m_root);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(20)), 0);
    // The file the user keeps read-only stays as it was; the settings went to the private
    // temporary folder instead.
    EXPECT_EQ(ReadText(ini), kept);
    bool fallback = false;
    for (const auto& e : fs::recursive_directory_iterator(m_root)) {
        if (e.path().extension() == ".ini" && e.path() != ini
            && e.path().string().find("ruvobox-") != std::string::npos)
            fallback = ReadText(e.path()).find("cdplaymode=\"False\"") != std::string::npos;
    }
    EXPECT_TRUE(fallback);
}

TEST_F(EntryTest, AStartRemovesOldLeftoversOfOursAndKeepsEverythingElse)
{
    const fs::path temp = m_root / ("ruvobox-" + std::to_string(::geteuid()));
    fs::create_directories(temp);
    fs::permissions(temp, fs::perms::owner_all);
    fs::create_directories(m_root / "config");
    const std::vector<fs::path> stale { m_folder / ".Ruvobox.ini.Ab12Cd", temp / "h20260101120000123.htmres.dat",
        m_root / "config" / ".mimeapps.list.Zz9Yy8" };
    const std::vector<fs::path> kept { m_folder / ".Ruvobox.ini.Fresh1", m_folder / "notes.txt",
        m_root / "config" / ".other.list.Zz9Yy8", temp / "h2026.htmres.dat.keep" };
    for (const auto& path : stale)
        std::ofstream(path) << "x";
    for (const auto& path : kept)
        std::ofstream(path) << "x";
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& path : stale)
        fs::last_write_time(path, hourAgo);
    fs::last_write_time(m_folder / "notes.txt", hourAgo);

    const pid_t pid = Spawn({}, "null", m_root);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    for (const auto& path : stale)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(20)), 0);
}

TEST_F(EntryTest, ARuntimeFolderTooLongForASocketStillTakesHandOffs)
{
    // A socket's path has room for about 108 bytes.
    const fs::path deep = m_root / std::string(60, 'r') / std::string(60, 'u');
    fs::create_directories(deep);
    fs::permissions(deep, fs::perms::owner_all);
    m_runtime = deep.string();
    fs::path music = m_root / "music";
    fs::create_directories(music);
    WriteLevelWav(music / "a.wav", 1000);
    const pid_t first = Spawn({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    // The mailbox went to the private temporary folder instead.
    EXPECT_TRUE(fs::exists(m_root / ("ruvobox-" + std::to_string(::geteuid())) / "Dsapbi203dap.sock"));
    const pid_t second = Spawn({ (music / "a.wav").string() });
    EXPECT_EQ(WaitEnd(second, std::chrono::seconds(30)), 0);
    kill(first, SIGTERM);
    EXPECT_EQ(WaitEnd(first, std::chrono::seconds(20)), 0);

    // With no folder short enough, the second start opens the files itself instead of losing
    // them.
    const fs::path deepTmp = m_root / std::string(60, 't') / std::string(60, 'm');
    fs::create_directories(deepTmp);
    m_tmp = deepTmp.string();
    fs::remove(m_root / "shown.png");
    const pid_t one = Spawn({});
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    fs::remove(m_root / "shown.png");
    const pid_t two = Spawn({ (music / "a.wav").string() });
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    EXPECT_EQ(waitpid(two, nullptr, WNOHANG), 0) << "the second start ended";
    for (pid_t pid : { two, one }) {
        kill(pid, SIGTERM);
        EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(20)), 0);
    }
}

// Runs playerctl for the jukebox; its output, or nullopt when it failed or got no answer.
std::optional<std::string> Playerctl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { "playerctl", "-p", "ruvobox" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    if (testpulse::RunProgram(command, &output) != 0)
        return std::nullopt;
    output.erase(output.find_last_not_of("\r\n") + 1);
    return output;
}

// Polls (at most twenty seconds) until the condition holds.
template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST_F(EntryTest, TheSoundServerGoesAndComesBackUnderAPlayingJukeboxWithoutABox)
{
    // A private sound server and a private session bus, as on a desktop.
    testpulse::ServerEnvironment environment;
    const fs::path pulse = m_root / "pulse";
    fs::create_directories(pulse);
    pid_t server = testpulse::StartServer(pulse.string());
    ASSERT_GT(server, 0) << "see " << (pulse / "pulse.log");
    struct Stop
    {
        pid_t* pid;
        ~Stop() { testpulse::StopProcess(*pid, SIGKILL); }
    } stopServer { &server };
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(daemon, nullptr);
    char address[512] = {};
    char busPid[64] = {};
    const bool read = std::fgets(address, sizeof address, daemon)
        && std::fgets(busPid, sizeof busPid, daemon);
    ::pclose(daemon);
    ASSERT_TRUE(read);
    pid_t bus = std::atoi(busPid);
    struct StopBus
    {
        pid_t* pid;
        ~StopBus() { kill(*pid, SIGTERM); }
    } stopBus { &bus };
    m_bus = address;
    m_bus.erase(m_bus.find_last_not_of("\r\n") + 1);
    const std::string savedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", m_bus.c_str(), 1);
    struct RestoreBus
    {
        std::string value;
        ~RestoreBus()
        {
            if (value.empty())
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
            else
                setenv("DBUS_SESSION_BUS_ADDRESS", value.c_str(), 1);
        }
    } restoreBus { savedBus };

    const fs::path music = m_root / "music";
    fs::create_directories(music);
    for (const auto& [name, level] : { std::pair { "a.wav", 1000 }, { "b.wav", 2000 }, { "c.wav", 3000 } })
        WriteLevelWav(music / name, static_cast<int16_t>(level), 44100 * 10);
    std::ofstream(m_folder / "Ruvobox.ini", std::ios::binary)
        << "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\n";
    m_stderr = (m_root / "stderr.txt").string();
    const pid_t pid = Spawn({ "a.wav", "b.wav", "c.wav" }, "pulse", music);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([] { return Playerctl({ "status" }).has_value(); }));
    ASSERT_TRUE(Playerctl({ "play" }));
    ASSERT_TRUE(WaitUntil([] { return testpulse::LoudestHeard() == 1000; })) << "the first song is not heard";

    // The server goes: no box, every question from the desktop is answered, the next song plays.
    testpulse::StopProcess(server, SIGKILL);
    server = -1;
    EXPECT_TRUE(Playerctl({ "volume" }));
    EXPECT_TRUE(WaitUntil([] { return Playerctl({ "metadata", "title" }) == "b"; }))
        << "the queue did not go on";
    EXPECT_EQ(Playerctl({ "status" }), "Playing");
    // The next song has started, without a server to play on.
    const fs::path errorsPath = m_root / "stderr.txt";
    EXPECT_TRUE(WaitUntil([&] { return ReadText(errorsPath).find("playing silently") != std::string::npos; }))
        << ReadText(errorsPath);
    EXPECT_TRUE(Playerctl({ "volume" }));

    // It comes back: the song playing is heard again, and the volume is the server's.
    server = testpulse::StartServer(pulse.string());
    ASSERT_GT(server, 0);
    EXPECT_TRUE(WaitUntil([] { return testpulse::LoudestHeard() == 2000; })) << "no sound after the restart";
    ASSERT_EQ(testpulse::RunProgram({ "pactl", "set-sink-volume", "ci_sink", "50%" }), 0);
    EXPECT_TRUE(WaitUntil([] { return Playerctl({ "volume" }) == "0.500000"; }));

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(20)), 0);
    const std::string errors = ReadText(m_root / "stderr.txt");
    EXPECT_EQ(errors.find("message box"), std::string::npos) << errors;
    EXPECT_NE(errors.find("the sound server is back"), std::string::npos) << errors;
}

TEST_F(EntryTest, ALostDisplayEndsAsTheSessionsEndDoesWithThePlaylistAndSettingsSaved)
{
    // A display of the test's own: Xvfb names its free display number on the descriptor given.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const std::string fdText = std::to_string(pipeFds[1]);
    std::vector<std::string> xArgs { "Xvfb", "-displayfd", fdText, "-screen", "0", "800x600x24",
        "-nolisten", "tcp" };
    std::vector<char*> xArgv;
    for (std::string& a : xArgs)
        xArgv.push_back(a.data());
    xArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t xvfb = -1;
    ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, xArgv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    struct StopX
    {
        pid_t* pid;
        ~StopX()
        {
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        }
    } stopX { &xvfb };
    std::string display;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb named no display";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    m_platform = "xcb";

    const fs::path music = m_root / "music";
    fs::create_directories(music);
    WriteLevelWav(music / "a.wav", 1000);
    WriteLevelWav(music / "b.wav", 2000);
    std::ofstream(m_folder / "Ruvobox.ini", std::ios::binary)
        << "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\nsavelist=\"True\"\r\n";
    m_stderr = (m_root / "stderr.txt").string();
    const pid_t pid = Spawn({ "b.wav", "a.wav" }, "null", music);
    unsetenv("DISPLAY");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png")) << ReadText(m_root / "stderr.txt");

    // The display goes away under the running jukebox.
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    xvfb = -1;
    EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(20)), 0) << ReadText(m_root / "stderr.txt");
    std::vector<fs::path> lists;
    if (fs::exists(m_folder / "playlist"))
        for (const auto& e : fs::directory_iterator(m_folder / "playlist"))
            lists.push_back(e.path());
    ASSERT_EQ(lists.size(), 1u) << ReadText(m_root / "stderr.txt");
    EXPECT_EQ(ReadText(lists[0]), "../music/b.wav\r\n../music/a.wav\r\n");
    EXPECT_NE(ReadText(m_folder / "Ruvobox.ini").find("lastPlayList="), std::string::npos);
    // The mailbox went with the process.
    EXPECT_FALSE(fs::exists(m_root / "run" / "Dsapbi203dap.sock"));
}

TEST_F(EntryTest, TheEndOfTheSessionDuringASlowDiscLookupIsQuickAndStoresNoName)
{
    // The demo disc without its CD-Text in the drive, the helpers beside the program, and a
    // metadata server that takes a minute to answer.
    std::ifstream in(std::string(DEMODISC_DIR) + "/demo.cue", std::ios::binary);
    std::ofstream cue(m_root / "cd" / "demo.cue", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.find("TITLE") == std::string::npos && line.find("PERFORMER") == std::string::npos
            && line.find("REM") == std::string::npos && line.find("MESSAGE") == std::string::npos)
            cue << line << "\n";
    }
    cue.close();
    fs::copy_file(std::string(DEMODISC_DIR) + "/demo.bin", m_root / "cd" / "demo.bin");
    for (const char* helper : { "RuvoTrax", "RuvoMeta" })
        fs::copy_file(fs::path(RUVOBOX_BINARY_DIR) / "dist/Ruvobox" / helper, m_folder / helper);
    TestHttpServer server;
    TestHttpServer::Response slow { 503, "" };
    slow.delay = std::chrono::milliseconds(60000);
    server.Respond("/ws/2/", slow);
    setenv("RUVOBOX_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    std::ofstream(m_folder / "Ruvobox.ini", std::ios::binary)
        << "[COMMON]\r\ncdplaymode=\"True\"\r\nautoplay=\"False\"\r\nsavetoldb=\"True\"\r\n";

    const pid_t pid = Spawn({}, "null", m_root);
    unsetenv("RUVOBOX_MUSICBRAINZ_URL");
    ASSERT_GT(pid, 0);
    // The server has been asked: the lookup is under way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.RequestCount() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(server.RequestCount(), 1u);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitEnd(pid, std::chrono::seconds(30)), 0);
    // Not held up by the helper's wait for the server (which would take its whole limit).
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    // A lookup cut short names nothing: the disc is not stored as unknown.
    const fs::path database = m_folder / "LocalCDDB" / "CdPlayer.ini";
    EXPECT_TRUE(!fs::exists(database) || ReadText(database).find("numplay") == std::string::npos)
        << ReadText(database);
}

TEST_F(EntryTest, AnInstalledCopyKeepsItsSettingsAndDiscsInTheUsersFoldersElseInTheTemp)
{
    // The program folder as a package installs it: the programs, read-only, owned by root; the
    // user is "nobody", who owns the test's folders (home, runtime, temp) but not the program's.
    for (const char* helper : { "RuvoTrax", "RuvoMeta" })
        fs::copy_file(fs::path(RUVOBOX_BINARY_DIR) / "dist/Ruvobox" / helper, m_folder / helper);
    for (const char* name : { "demo.cue", "demo.bin" })
        fs::copy_file(std::string(DEMODISC_DIR) + "/" + name, m_root / "cd" / name);
    const fs::path music = m_root / "music";
    fs::create_directories(music);
    WriteLevelWav(music / "song.wav", 1000);
    m_tmp = (m_root / "tmp").string();
    m_runtime = (m_root / "nobody-run").string();
    for (const char* folder : { "tmp", "nobody-run", "config", "data", "cache" })
        fs::create_directories(m_root / folder);
    for (const auto& e : fs::recursive_directory_iterator(m_root)) {
        if (e.path().string().rfind(m_folder.string(), 0) != 0) {
            ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
        }
    }
    ASSERT_EQ(::chown(m_root.c_str(), 65534, 65534), 0);
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
            | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    m_asNobody = true;
    m_stderr = (m_root / "stderr.txt").string();

    // CD mode, the demo disc named from its CD-Text and stored.
    const pid_t first = Spawn({}, "null", m_root);
    ASSERT_GT(first, 0);
    const fs::path database = m_root / "data" / "Ruvobox" / "LocalCDDB" / "CdPlayer.ini";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(fs::exists(database) && ReadText(database).find("numplay") != std::string::npos)
        && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadText(database).find("numplay"), std::string::npos) << ReadText(m_root / "stderr.txt");
    kill(first, SIGTERM);
    EXPECT_EQ(WaitEnd(first, std::chrono::seconds(20)), 0);
    const fs::path settings = m_root / "config" / "Ruvobox" / "Ruvobox.ini";
    ASSERT_TRUE(fs::exists(settings)) << ReadText(m_root / "stderr.txt");
    EXPECT_NE(ReadText(settings).find("cdplaymode=\"True\""), std::string::npos);

    // The user turns to songs in the settings file: the next start reads it, plays the song
    // given, and its end saves the list into the data folder.
    std::string text = ReadText(settings);
    for (const auto& [from, to] : { std::pair<std::string, std::string> {
                                        "cdplaymode=\"True\"", "cdplaymode=\"False\"" },
             { "savelist=\"False\"", "savelist=\"True\"" } }) {
        const size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
    fs::remove(m_root / "shown.png");
    const pid_t second = Spawn({ (music / "song.wav").string() }, "null", m_root);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    kill(second, SIGTERM);
    EXPECT_EQ(WaitEnd(second, std::chrono::seconds(20)), 0);
    std::vector<fs::path> lists;
    if (fs::exists(m_root / "data" / "Ruvobox" / "playlist"))
        for (const auto& e : fs::directory_iterator(m_root / "data" / "Ruvobox" / "playlist"))
            lists.push_back(e.path());
    ASSERT_EQ(lists.size(), 1u) << ReadText(m_root / "stderr.txt");
    EXPECT_NE(ReadText(lists[0]).find("song.wav"), std::string::npos);
    EXPECT_NE(ReadText(settings).find("cdplaymode=\"False\""), std::string::npos);

    // Nothing went to the temp folder, and nothing into the program folder.
    std::vector<std::string> inTemp;
    for (const auto& e : fs::recursive_directory_iterator(m_root / "tmp"))
        if (e.is_regular_file())
            inTemp.push_back(e.path().string());
    EXPECT_EQ(inTemp, std::vector<std::string> {});
    std::vector<std::string> inProgram;
    for (const auto& e : fs::directory_iterator(m_folder))
        inProgram.push_back(e.path().filename().string());
    std::sort(inProgram.begin(), inProgram.end());
    EXPECT_EQ(inProgram, (std::vector<std::string> { "RuvoMeta", "RuvoTrax", "Ruvobox" }));

    // The user makes both folders read-only: the settings are still read from there, and what
    // the session saves (settings, the playlist) goes to the private temp folder, not lost.
    const std::string kept = ReadText(settings);
    for (const fs::path& folder : { m_root / "config" / "Ruvobox", m_root / "data" / "Ruvobox" })
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    fs::remove(m_root / "shown.png");
    const pid_t third = Spawn({ (music / "song.wav").string() }, "null", m_root);
    ASSERT_GT(third, 0);
    ASSERT_TRUE(WaitShown(m_root / "shown.png"));
    kill(third, SIGTERM);
    EXPECT_EQ(WaitEnd(third, std::chrono::seconds(20)), 0);
    EXPECT_EQ(ReadText(settings), kept);
    std::string tempSettings;
    bool tempList = false;
    for (const auto& e : fs::recursive_directory_iterator(m_root / "tmp")) {
        if (e.path().filename() == "Ruvobox.ini")
            tempSettings = ReadText(e.path());
        else if (e.is_regular_file() && ReadText(e.path()).find("song.wav") != std::string::npos)
            tempList = true;
    }
    EXPECT_NE(tempSettings.find("cdplaymode=\"False\""), std::string::npos)
        << ReadText(m_root / "stderr.txt");
    EXPECT_TRUE(tempList) << ReadText(m_root / "stderr.txt");
}

} // namespace

TEST_F(EntryTest, WithGaplessOnAnAlbumCutFromOneRecordingIsHeardWithoutAGapOnTheSoundServer)
{
    testpulse::ServerEnvironment environment;
    const fs::path pulse = m_root / "pulse";
    fs::create_directories(pulse);
    const pid_t server = testpulse::StartServer(pulse.string());
    ASSERT_GT(server, 0) << "see " << (pulse / "pulse.log");
    struct Stop
    {
        pid_t pid;
        ~Stop() { testpulse::StopProcess(pid, SIGKILL); }
    } stopServer { server };

    // One tone cut in three, none a whole number of seconds or periods long.
    const fs::path music = m_root / "album";
    fs::create_directories(music);
    const int64_t frames[] = { 44100 * 3 / 2 + 37, 44100 * 6 / 5 + 11, 44100 };
    const std::vector<int16_t> whole = testaudio::Sine(frames[0] + frames[1] + frames[2], 16000);
    int64_t at = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(testaudio::WriteWav((music / (std::to_string(i + 1) + ".wav")).string(),
            { whole.begin() + at * 2, whole.begin() + (at + frames[i]) * 2 }, 44100, 2));
        at += frames[i];
    }
    std::ofstream(m_folder / "Ruvobox.ini", std::ios::binary)
        << "[COMMON]\r\nautoplay=\"True\"\r\ngapless=\"True\"\r\n";

    const std::string raw = (m_root / "heard.raw").string();
    const pid_t recorder = testpulse::StartRecording(raw);
    ASSERT_GT(recorder, 0);
    const pid_t jukebox = Spawn({ "1.wav", "2.wav", "3.wav" }, "pulse", music);
    ASSERT_GT(jukebox, 0);
    const testaudio::ToneHeard heard
        = testaudio::MeasureTone(testpulse::FinishRecording(recorder, raw));
    // The whole tone (its first and last loud samples lie within a period of its ends), with
    // no silence and no step steeper than the sine's own (2 pi 16000 / 100).
    EXPECT_NEAR(heard.frames, at, 100);
    EXPECT_LE(heard.longestSilence, 2);
    EXPECT_LE(heard.largestStep, 1006);
}
