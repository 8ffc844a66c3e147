/*
 * Starts, watches and stops the helper processes that sound tests run against a private PulseAudio
 * daemon. Spawn is the one way a process is started here: it sends the child's standard output and
 * error to files, and the other functions build on it, with polling loops of waitpid and
 * StopProcess putting an upper bound on every wait. StartServer points HOME, the XDG folders and
 * PULSE_SERVER at a folder of its own and then polls pactl through RunProgram until the daemon
 * answers, so the pactl readers and the parec recorders only work after it. ServerEnvironment
 * records those variables when it is made and puts them back when it is destroyed, so it must be
 * made before StartServer changes them.
 */
#include "privatepulse.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testpulse {

namespace {

    // The variables StartServer overwrites and ServerEnvironment records and restores.
    constexpr const char* kVariables[]
        = { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_SERVER" };

    // Starts a program with its standard output and error going to files; -1 on failure.
    pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile,
        const std::string& errFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is truncated, so the file holds only this run; standard error is
        // appended, so an existing log keeps what it had. Both are created readable by the owner
        // only (0600).
        posix_spawn_file_actions_addopen(
            &actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(
            &actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawnp looks argv[0] up on PATH, and the child gets this process's environment,
        // including whatever StartServer set.
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // Creates a unique empty file under TMPDIR, or under /tmp when TMPDIR is unset or empty. The
    // descriptor is closed so Spawn can open the file by name. Returns an empty string on failure.
    std::string TempFile(const char* stem)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            return {};
        close(fd);
        return pattern;
    }

} // namespace

ServerEnvironment::ServerEnvironment()
{
    // Records either the value or the fact that the variable was unset, so the destructor can
    // restore exactly that state.
    for (const char* name : kVariables) {
        if (const char* value = std::getenv(name))
            m_saved.emplace_back(name, value);
        else
            m_unset.emplace_back(name);
    }
}

ServerEnvironment::~ServerEnvironment()
{
    for (const auto& [name, value] : m_saved)
        setenv(name.c_str(), value.c_str(), 1);
    for (const auto& name : m_unset)
        unsetenv(name.c_str());
}

void StopProcess(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    // 100 polls 50 ms apart give the process about five seconds to end on the first signal before
    // SIGKILL; the last, blocking waitpid reaps it.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int RunProgram(const std::vector<std::string>& args, std::string* output)
{
    // A missing output file makes the run fail before anything is started.
    const std::string out = TempFile("ruvobox-pactl");
    if (out.empty())
        return -1;
    pid_t pid = Spawn(args, out, "/dev/null");
    int exitStatus = -1;
    if (pid > 0) {
        // 200 polls 50 ms apart bound the run to about ten seconds.
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // A program ended by a signal counts as -1, like one that could not be run.
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                // Once the child is reaped, pid -1 makes the StopProcess below return at once; a
                // program that overran is killed and reaped there instead.
                pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        StopProcess(pid, SIGKILL);
    }
    // The output is read even when the program failed or was killed, and the temporary file is
    // removed in every case.
    if (output) {
        std::ifstream file(out);
        std::ostringstream text;
        text << file.rdbuf();
        *output = text.str();
    }
    std::filesystem::remove(out);
    return exitStatus;
}

pid_t StartServer(const std::string& folder, bool rewinds)
{
    std::filesystem::create_directories(folder + "/run");
    std::filesystem::create_directories(folder + "/home/.config");
    // Only the owner may use the runtime folder.
    std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/home/.config").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + folder + "/pulse.sock").c_str(), 1);
    // -n skips the default startup script, so the daemon has only the two modules loaded here: the
    // null sink ci_sink and a Unix socket at folder/pulse.sock that clients reach without
    // authentication. rewinds false adds norewinds=1.
    pid_t pid = Spawn(
        { "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
            "--disallow-exit",
            std::string("--load=module-null-sink sink_name=ci_sink ")
                + (rewinds ? "" : "norewinds=1 ") + "rate=44100 channels=2",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/pulse.sock",
            "--log-target=stderr" },
        "/dev/null", folder + "/pulse.log");
    // Up to 50 tries 200 ms apart, and each pactl info may itself take up to ten seconds. A daemon
    // that never answers is killed, and -1 is returned.
    for (int i = 0; i < 50 && pid > 0; ++i) {
        if (RunProgram({ "pactl", "info" }) == 0)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    StopProcess(pid, SIGKILL);
    return -1;
}

std::vector<unsigned> SinkVolume(const std::string& sink)
{
    std::string text;
    if (RunProgram({ "pactl", "get-sink-volume", sink }, &text) != 0)
        return {};
    // "Volume: front-left: 19660 /  30% / -31.37 dB,   front-right: 19660 /  30% / ..."
    static const std::regex channel(R"(([a-z][a-z0-9-]*): +([0-9]+) +/)");
    // Each match is a channel name followed by its raw volume, and group 2 holds the number, so
    // the sample line above gives {19660, 19660}.
    std::vector<unsigned> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), channel);
         it != std::sregex_iterator(); ++it)
        values.push_back(static_cast<unsigned>(std::stoul((*it)[2].str())));
    return values;
}

int SinkMuted(const std::string& sink)
{
    std::string text;
    if (RunProgram({ "pactl", "get-sink-mute", sink }, &text) != 0)
        return -1;
    // Output that names neither state counts as a failure, -1.
    if (text.find("Mute: yes") != std::string::npos)
        return 1;
    if (text.find("Mute: no") != std::string::npos)
        return 0;
    return -1;
}

int LoudestHeard()
{
    std::string raw;
    // timeout ends parec after one second, and its exit status is ignored because only the
    // captured bytes matter.
    RunProgram({ "timeout", "1", "parec", "-d", "ci_sink.monitor", "--raw", "--format=s16le",
                   "--rate=44100", "--channels=2" },
        &raw);
    int loudest = 0;
    // Samples are little-endian 16-bit values, two bytes each, with both channels interleaved; an
    // odd trailing byte is skipped.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(raw[i])
            | static_cast<uint16_t>(static_cast<uint8_t>(raw[i + 1]) << 8));
        // The absolute value is taken as an int, so -32768 counts as 32768.
        loudest = std::max(loudest, std::abs(int { sample }));
    }
    return loudest;
}

namespace {

    std::vector<int16_t> ReadRecording(const std::string& rawFile)
    {
        std::ifstream in(rawFile, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Same decoding as LoudestHeard; the division drops an odd last byte.
        std::vector<int16_t> samples(raw.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i])
                | static_cast<uint16_t>(static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        return samples;
    }

} // namespace

pid_t StartRecording(const std::string& rawFile)
{
    const pid_t pid = Spawn({ "parec", "-d", "ci_sink.monitor", "--raw", "--format=s16le",
                                "--rate=44100", "--channels=2", "--latency-msec=20" },
        rawFile, "/dev/null");
    // 4410 * 4 bytes is 4410 stereo frames of two bytes per channel, a tenth of a second at 44.1
    // kHz. The wait is at most 200 polls 50 ms apart.
    for (int i = 0; i < 200 && pid > 0; ++i) {
        std::error_code error;
        if (std::filesystem::file_size(rawFile, error) >= 4410 * 4 && !error)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    StopProcess(pid, SIGKILL);
    return -1;
}

std::vector<int16_t> FinishRecording(pid_t recorder, const std::string& rawFile)
{
    std::vector<int16_t> samples;
    // Up to 600 reads 100 ms apart, about a minute; if that runs out, whatever was recorded is
    // returned.
    for (int i = 0; i < 600; ++i) {
        samples = ReadRecording(rawFile);
        // This finds the last sample above 1000 in magnitude. loud - rbegin counts the interleaved
        // samples after it, so more than 44100 of them is half a second of stereo at 44.1 kHz. A
        // recording with no loud sample keeps the loop waiting.
        const auto loud = std::find_if(
            samples.rbegin(), samples.rend(), [](int16_t v) { return std::abs(int { v }) > 1000; });
        if (loud != samples.rend() && loud - samples.rbegin() > 44100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // SIGINT first; SIGKILL only if parec does not end within StopProcess's wait.
    StopProcess(recorder, SIGINT);
    return samples;
}

} // namespace testpulse
