// A second start as the jukebox's program entry makes it: take the instance lock and, when
// another process holds it, hand the command line to the running instance. Prints what
// happened on one line. The folder of the lock and the socket comes from
// INSTANCE_PROBE_FOLDER. With INSTANCE_PROBE_MODE=hold it takes the lock instead, prints
// "held" and waits until it is killed; with INSTANCE_PROBE_MODE=send it skips the lock and
// goes straight to the hand-off (another user's process cannot open this user's lock file).

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/instance/instance.h"

namespace {
constexpr const char* kName = "Dsapbi203dap";
constexpr int kHandOffControl = 1100;
}

int main(int argc, char** argv)
{
    const char* folderEnv = std::getenv("INSTANCE_PROBE_FOLDER");
    const std::string folder = folderEnv != nullptr ? folderEnv : "";
    const char* mode = std::getenv("INSTANCE_PROBE_MODE");

    auto lock = platform::InstanceLock::Acquire(kName, folder);
    if (mode != nullptr && std::string(mode) == "hold") {
        std::printf("%s\n", lock.IsHeld() ? "held" : "busy");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    const bool sendOnly = mode != nullptr && std::string(mode) == "send";
    if (!sendOnly && !lock.IsAlreadyRunning()) {
        std::printf("first %s\n", lock.ErrorText().c_str());
        return 3;
    }
    auto result = platform::HandOffCommandLine(kName, kHandOffControl, argc, argv, folder);
    std::printf("found=%d sent=%d text=%s front=%s\n", result.instanceFound ? 1 : 0,
        result.textSent ? 1 : 0, platform::MailboxStatusName(result.textStatus),
        platform::MailboxStatusName(result.frontStatus));
    return 0;
}
