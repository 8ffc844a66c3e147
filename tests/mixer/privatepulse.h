#pragma once

// A private PulseAudio daemon for tests: started in a folder of its own with a null sink
// "ci_sink" and an anonymous Unix socket, this process (and the programs it starts) pointed at
// it through HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME and PULSE_SERVER, and stopped by its process
// id. The user's own sound server is never touched. Every wait is bounded.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace testpulse {

// Restores the variables a private server changes when it goes out of scope.
class ServerEnvironment
{
public:
    ServerEnvironment();
    ~ServerEnvironment();
    ServerEnvironment(const ServerEnvironment&) = delete;
    ServerEnvironment& operator=(const ServerEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
    std::vector<std::string> m_unset;
};

// Starts a daemon in folder (which must exist) and points the environment at it; -1 when it
// did not answer within ten seconds. Its log goes to folder/pulse.log.
// rewinds: a sink that can take back what it has mixed, as a desktop's sound card can (the
// test sink cannot by default).
pid_t StartServer(const std::string& folder, bool rewinds = false);
// Ends a process: the signal, a bounded wait, then SIGKILL.
void StopProcess(pid_t pid, int signal);

// Runs a program to its end (at most ten seconds) with its standard output captured; the exit
// status, -1 when it could not be run or did not end.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);

// The per-channel volumes pactl reports for a sink ("get-sink-volume"); empty on failure.
std::vector<unsigned> SinkVolume(const std::string& sink);
// Whether pactl reports the sink muted; -1 on failure.
int SinkMuted(const std::string& sink);
// The loudest 16-bit sample the private server's "ci_sink" plays during about a second (parec
// on its monitor).
int LoudestHeard();

// Starts recording what "ci_sink" plays (parec on its monitor: raw 16-bit stereo at 44.1 kHz)
// into rawFile and returns once the recorder runs (its file grows); its process id, -1 on
// failure.
pid_t StartRecording(const std::string& rawFile);
// Waits (at most a minute) until the recording holds half a second of silence after its last
// sound, ends the recorder and returns the interleaved samples.
std::vector<int16_t> FinishRecording(pid_t recorder, const std::string& rawFile);

} // namespace testpulse
