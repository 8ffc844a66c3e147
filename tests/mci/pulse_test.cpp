// Sound through a real PulseAudio server: a private daemon with a null sink is started for
// this test program, what the engine plays is recorded from the sink's monitor with parec,
// and the recording must hold the played samples. The daemon and parec are stopped by their
// process ids; every wait is bounded.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "platform/audio/decoder.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/mci/commandstring.h"
#include "platform/mci/mci.h"

// Passed to posix_spawnp so children inherit the variables the test sets with setenv, PULSE_SERVER
// among them.
extern char** environ;

using namespace platform::mci;
using platform::audio::SinkChoice;
using testaudio::TempFolder;

namespace {

// Starts a program with its standard output and error going to files; -1 on failure.
pid_t Spawn(
    const std::vector<std::string>& args, const std::string& outFile, const std::string& errFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is truncated on each spawn.
    posix_spawn_file_actions_addopen(
        &actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error is appended, so several programs can share one log file.
    posix_spawn_file_actions_addopen(
        &actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp looks the program up in PATH. A nonzero result means no process was started.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Ends a process: signal, then a bounded wait, then SIGKILL.
void Stop(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    for (int i = 0; i < 100; ++i) {
        // Polls up to 100 times at 50 ms, about 5 s, reaping the child once it has exited.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    // After SIGKILL the blocking wait reaps the child, so no zombie is left.
    waitpid(pid, nullptr, 0);
}

// Exit status of a program run to its end (bounded by the program itself).
int RunToEnd(const std::vector<std::string>& args, const std::string& log)
{
    // Output is discarded. Only the exit status and stderr in the log matter.
    pid_t pid = Spawn(args, "/dev/null", log);
    if (pid < 0)
        return -1;
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop(pid, SIGKILL);
    return -1;
}

class PulseServer : public ::testing::Test
{
protected:
    // Starts a daemon with a null sink "ci_sink" and its socket in folder; -1 when it did not
    // answer within ten seconds. Points this process (and its children) at it.
    static pid_t StartServer(const std::string& t, const std::string& log)
    {
        // Every path the daemon and its clients use lives under t, so the user's own sound
        // settings are neither read nor changed.
        std::filesystem::create_directories(t + "/run");
        std::filesystem::create_directories(t + "/home/.config");
        std::filesystem::permissions(t + "/run", std::filesystem::perms::owner_all);
        setenv("HOME", (t + "/home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (t + "/run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (t + "/home/.config").c_str(), 1);
        // Clients started after this, the engine, pactl and parec included, connect to this
        // socket.
        setenv("PULSE_SERVER", ("unix:" + t + "/pulse.sock").c_str(), 1);
        pid_t pid = Spawn(
            { "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                "--disallow-exit",
                "--load=module-null-sink sink_name=ci_sink norewinds=1 rate=44100 channels=2",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + t + "/pulse.sock",
                "--log-target=stderr" },
            "/dev/null", log);
        // Polls pactl info up to 50 times at 200 ms, about ten seconds, until the daemon answers.
        for (int i = 0; i < 50 && pid > 0; ++i) {
            if (RunToEnd({ "pactl", "info" }, log) == 0)
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Stop(pid, SIGKILL);
        return -1;
    }
    static void SetUpTestSuite()
    {
        // One server is shared by every test in the suite. Its folder stays until the suite ends.
        s_folder = new TempFolder;
        s_log = s_folder->File("pulse.log");
        s_server = StartServer(s_folder->Path(), s_log);
        // A failed start does not abort here; each test's SetUp reports it with the log path
        // instead.
        s_ready = s_server > 0;
    }
    static void TearDownTestSuite()
    {
        // SIGTERM gives the daemon a chance to exit cleanly, with Stop falling back to SIGKILL.
        Stop(s_server, SIGTERM);
        s_server = -1;
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        // With no server there is nothing to hear, so every test stops at this point.
        ASSERT_TRUE(s_ready) << "the private PulseAudio server did not start; see " << s_log;
        mci = CreateMci(&dispatcher, SinkChoice { SinkChoice::Kind::Pulse, "" });
    }
    void TearDown() override
    {
        mci.reset();
        platform::InstallDriveTable(nullptr);
    }

    static std::vector<int16_t> ReadRaw(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Matches parec's s16le output. A trailing odd byte is dropped.
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(
                static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        return samples;
    }
    // Records the monitor of the null sink while play runs, until done() (bounded), and then
    // until the recording holds as many samples after its leading silence as played has.
    std::vector<int16_t> Record(const std::function<void()>& play,
        const std::function<bool()>& done, const std::vector<int16_t>& played)
    {
        const std::string raw = folder.File("monitor.raw");
        // Records the sink's monitor in the same format the sink plays, so samples compare one to
        // one.
        pid_t parec = Spawn({ "parec", "-d", "ci_sink.monitor", "--latency-msec=20",
                                "--format=s16le", "--rate=44100", "--channels=2", "--raw" },
            raw, s_log);
        EXPECT_GT(parec, 0);
        // parec connects asynchronously; its file starts growing with silence once it records.
        for (int i = 0;
             i < 100 && (!std::filesystem::exists(raw) || std::filesystem::file_size(raw) < 8820);
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Counts underruns only during this play, so earlier tests do not affect the check.
        const int64_t underrunsBefore = platform::audio::PulseUnderrunCount();
        play();
        // done is polled for up to 3000 × 5 ms, about 15 s.
        for (int i = 0; i < 3000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done());
        // The monitor reaches the recorder a little after the sink played it; a busy machine
        // can make that late.
        const size_t wanted = played.size() - LeadingSilence(played);
        std::vector<int16_t> samples;
        // Rereads the file for up to 10 s until everything after the recording's own leading
        // silence can hold all the played sound.
        for (int i = 0; i < 500; ++i) {
            samples = ReadRaw(raw);
            if (samples.size() >= LeadingSilence(samples) + wanted)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // SIGINT lets parec end its recording normally.
        Stop(parec, SIGINT);
        EXPECT_EQ(platform::audio::PulseUnderrunCount() - underrunsBefore, 0)
            << "the stream ran dry while playing (the server played silence)";
        return samples;
    }
    // Zero samples at the start, in whole frames.
    static size_t LeadingSilence(const std::vector<int16_t>& samples)
    {
        size_t n = 0;
        while (n < samples.size() && samples[n] == 0)
            ++n;
        // Rounded down to whole stereo frames so the sound starts on a left-channel sample. For
        // example, 5 zero samples count as 4.
        return n - n % 2;
    }
    // Where the recording goes wrong: a gap of inserted silence (the stream underran) or
    // sound missing from the recording (the recorder lost data), by finding the played
    // frames from the first difference on elsewhere in the recording.
    static std::string DescribeDifference(const std::vector<int16_t>& recorded, size_t at,
        const std::vector<int16_t>& played, size_t from)
    {
        // Matches up to 256 samples (128 frames) of the played sound from the first difference on,
        // fewer near its end.
        const size_t probe = std::min<size_t>(256, played.size() - from);
        auto matchesAt = [&](size_t r) {
            return r + probe <= recorded.size()
                && std::equal(played.begin() + static_cast<std::ptrdiff_t>(from),
                    played.begin() + static_cast<std::ptrdiff_t>(from + probe),
                    recorded.begin() + static_cast<std::ptrdiff_t>(r));
        };
        // Searching forward in steps of 2 keeps the same channel. A match later than at means
        // extra samples were inserted.
        for (size_t r = at; r < recorded.size(); r += 2)
            if (matchesAt(r))
                return "the rest comes " + std::to_string((r - at) / 2)
                    + " frames late (silence or noise was inserted)";
        // Starting from at % 2 keeps the channel parity while searching earlier in the recording,
        // which shows that sound went missing.
        for (size_t r = at % 2; r < at; r += 2)
            if (matchesAt(r))
                return "the rest comes " + std::to_string((at - r) / 2)
                    + " frames early (the recording lost sound)";
        return "the rest is not in the recording";
    }
    // The played sound must appear in the recording sample for sample, after the silence.
    static void ExpectHeard(
        const std::vector<int16_t>& recorded, const std::vector<int16_t>& played)
    {
        // Both sides are aligned after their own leading silence. If the recording starts with
        // 1000 zero samples and the played sound with none, recorded[1000 + i] is compared with
        // played[i].
        const size_t start = LeadingSilence(recorded);
        const size_t firstPlayed = LeadingSilence(played);
        ASSERT_LT(start, recorded.size()) << "nothing was heard";
        // Guards the indexing below, so the loop never reads past the recording.
        ASSERT_GE(recorded.size() - start, played.size() - firstPlayed)
            << "the sound was cut short";
        size_t mismatches = 0;
        int maxDiff = 0;
        size_t firstMismatch = 0;
        for (size_t i = firstPlayed; i < played.size(); ++i) {
            const int diff = std::abs(recorded[start + i - firstPlayed] - played[i]);
            if (diff == 0)
                continue;
            // Only the first mismatch position is kept. It is where the description below starts
            // looking.
            if (mismatches++ == 0)
                firstMismatch = i;
            maxDiff = std::max(maxDiff, diff);
        }
        EXPECT_EQ(mismatches, 0u) << "first difference at sample " << firstMismatch << " of "
                                  << played.size() << ", largest " << maxDiff << "; "
                                  << (mismatches ? DescribeDifference(recorded,
                                          start + firstMismatch - firstPlayed, played,
                                          firstMismatch)
                                                 : "");
    }
    bool FileStopped()
    {
        std::string mode;
        // A failing status also counts as stopped.
        return mci->SendString("status music mode", &mode) != kMciOk || mode != "playing";
    }

    // Suite-wide state, set in SetUpTestSuite and read by every test and by Record's log.
    static inline TempFolder* s_folder = nullptr;
    static inline pid_t s_server = -1;
    static inline bool s_ready = false;
    static inline std::string s_log;

    TempFolder folder;
    platform::ManualDispatcher dispatcher;
    std::unique_ptr<Mci> mci;
};

TEST_F(PulseServer, WavAndMp3FilesAreHeardOnTheSink)
{
    const auto signal = testaudio::MakeSignal(44100, 44100, 2);
    const std::string wav = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, signal, 44100, 2));
    const std::string mp3 = folder.File("song.mp3");
    ASSERT_TRUE(testaudio::EncodeMp3(wav, mp3, "-b 192"));

    for (const std::string& path : { wav, mp3 }) {
        SCOPED_TRACE(path);
        const auto decoded = testaudio::DecodeWhole(path);
        ASSERT_TRUE(decoded);
        const std::vector<int16_t>& expected = *decoded;

        ASSERT_EQ(mci->SendString("open " + QuoteMciName(path) + " alias music", nullptr), kMciOk);
        const auto recorded
            = Record([&] { EXPECT_EQ(mci->SendString("play music", nullptr), kMciOk); },
                [&] { return FileStopped(); }, expected);
        std::string position;
        mci->SendString("status music position", &position);
        std::string length;
        mci->SendString("status music length", &length);
        // A play that ran to the end leaves the position equal to the length.
        EXPECT_EQ(position, length);
        ExpectHeard(recorded, expected);
        EXPECT_EQ(mci->SendString("close music", nullptr), kMciOk);
    }
}

TEST_F(PulseServer, DemoDiscTrackIsHeardOnTheSink)
{
    const std::string demo = RUVOBOX_DEMODISC_DIR;
    ASSERT_TRUE(std::filesystem::exists(demo + "/demo.cue")) << demo;
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ demo }, 'D'));
    Params open;
    open.deviceType = kDeviceTypeCdAudio;
    open.element = "D:";
    ASSERT_EQ(
        mci->SendCommand(0, Message::Open, kWait | kOpenType | kOpenTypeId | kOpenElement, open),
        kMciOk);
    const DeviceId id = open.deviceId;
    Params format;
    format.timeFormat = kFormatTmsf;
    ASSERT_EQ(mci->SendCommand(id, Message::Set, kWait | kSetTimeFormat, format), kMciOk);

    const auto toc = platform::FindDrive("D:")->ReadToc();
    ASSERT_TRUE(toc);
    ASSERT_GE(toc->tracks.size(), 2u);
    // Two seconds from the start of track 2.
    const int64_t firstByte = int64_t { toc->tracks[1].startLba } * 2352;
    std::ifstream bin(demo + "/demo.bin", std::ios::binary);
    bin.seekg(firstByte);
    // 150 sectors, 2 seconds at 75 sectors per second.
    std::vector<char> bytes(2 * 75 * 2352);
    bin.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(bin);
    std::vector<int16_t> expected(bytes.size() / 2);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int16_t>(
            static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));

    auto mode = [&] {
        Params p;
        p.item = kStatusMode;
        // The error is ignored. A failing query leaves whatever returnValue holds, and done then
        // compares that with kModePlay.
        mci->SendCommand(id, Message::Status, kStatusItem, p);
        return p.returnValue;
    };
    const auto recorded = Record(
        [&] {
            Params play;
            play.from = MakeTmsf(2, 0, 0, 0);
            // 2 seconds into track 2, matching the 150 sectors read as the expected sound.
            play.to = MakeTmsf(2, 0, 2, 0);
            EXPECT_EQ(mci->SendCommand(id, Message::Play, kFrom | kTo, play), kMciOk);
        },
        [&] { return mode() != kModePlay; }, expected);
    ExpectHeard(recorded, expected);
    Params close;
    EXPECT_EQ(mci->SendCommand(id, Message::Close, kWait, close), kMciOk);
}

TEST_F(PulseServer, ServerGoneWhilePlayingEndsThePlayWithFailureAndLaterPlaysAreSilent)
{
    // A server of its own, killed in the middle of the song.
    TempFolder own;
    struct RestoreEnvironment
    {
        std::vector<std::pair<std::string, std::string>> saved;
        // Saves the four variables StartServer overwrites. The destructor puts them back so later
        // tests reach the suite server again.
        RestoreEnvironment()
        {
            for (const char* name :
                { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_SERVER" })
                saved.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        }
        ~RestoreEnvironment()
        {
            for (const auto& [name, value] : saved)
                setenv(name.c_str(), value.c_str(), 1);
        }
    } restore;
    // StartServer repoints PULSE_SERVER at this new server, so this test's play is meant to go
    // there and not to the suite's server.
    const pid_t server = StartServer(own.Path(), s_log);
    ASSERT_GT(server, 0);
    const auto signal = testaudio::MakeSignal(44100 * 3, 44100, 2);
    const std::string wav = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(wav, signal, 44100, 2));
    std::vector<NotifyCode> codes;
    ASSERT_EQ(mci->SendString("open " + QuoteMciName(wav) + " alias music", nullptr), kMciOk);
    ASSERT_EQ(mci->SendString("play music notify", nullptr,
                  [&](DeviceId, NotifyCode c) { codes.push_back(c); }),
        kMciOk);
    std::string position = "0";
    // Waits until 200 ms have played, bounded at about 10 s, so the kill lands mid-song.
    for (int i = 0; i < 2000 && std::stoi(position) < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mci->SendString("status music position", &position);
    }
    ASSERT_GE(std::stoi(position), 200);
    // Killing the server without warning ends the stream under the engine.
    Stop(server, SIGKILL);
    for (int i = 0; i < 2000 && codes.empty(); ++i) {
        dispatcher.RunPending();
        if (codes.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Exactly one notice, a failure, for the play that lost its server.
    EXPECT_EQ(codes, (std::vector<NotifyCode> { NotifyCode::Failure }));
    EXPECT_TRUE(FileStopped());

    // Without a server the next run plays on the null device.
    ASSERT_EQ(mci->SendString("seek music to 2900", nullptr), kMciOk);
    ASSERT_EQ(mci->SendString("play music", nullptr), kMciOk);
    for (int i = 0; i < 2000 && !FileStopped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    mci->SendString("status music position", &position);
    // With no server the play still runs to its end, on the null device.
    EXPECT_EQ(position, "3000");
    EXPECT_EQ(mci->SendString("close music", nullptr), kMciOk);
}

} // namespace
