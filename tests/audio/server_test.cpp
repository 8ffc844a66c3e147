// Playback when the sound server goes away and comes back: a private PulseAudio daemon (the
// user's own server is never touched) started late, killed mid-song and started again. What
// the server plays is read back from its sink's monitor with parec.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../mixer/privatepulse.h"
#include "platform/audio/decoder.h"
#include "platform/audio/player.h"
#include "platform/audio/sink.h"
#include "testaudio.h"

using namespace platform::audio;

namespace {

// Whether a stream of ours is connected to the server; polled at most ten seconds.
bool WaitForStream()
{
    for (int i = 0; i < 100; ++i) {
        std::string streams;
        if (testpulse::RunProgram({ "pactl", "list", "short", "sink-inputs" }, &streams) == 0
            && !streams.empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(SoundServer, ASongStartedWithoutTheServerIsHeardOnceItComesAndEndsWhenItGoes)
{
    testpulse::ServerEnvironment environment;
    testaudio::TempFolder folder;
    const std::string song = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(song, testaudio::MakeSignal(44100 * 30, 44100, 2), 44100, 2));
    // The server's socket path, with nobody listening yet.
    setenv("PULSE_SERVER", ("unix:" + folder.Path() + "/pulse.sock").c_str(), 1);

    Player player(OpenFileDecoder(song), SinkChoice {});
    std::promise<Player::End> ended;
    player.Play(0, player.LengthFrames(), [&](Player::End end) { ended.set_value(end); });
    for (int i = 0; i < 400 && player.Position() < 4410; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(player.Position(), 4410) << "the song does not go on in silence";

    const pid_t server = testpulse::StartServer(folder.Path());
    ASSERT_GT(server, 0) << "see " << folder.Path() << "/pulse.log";
    struct Stop
    {
        pid_t pid;
        ~Stop() { testpulse::StopProcess(pid, SIGKILL); }
    } stop { server };
    ASSERT_TRUE(WaitForStream()) << "the song never moved to the server";
    const int64_t before = player.Position();
    EXPECT_GT(testpulse::LoudestHeard(), 8000);
    // The position goes on from the silence, and moves with what is heard.
    EXPECT_GT(player.Position(), before);
    EXPECT_EQ(player.CurrentState(), Player::State::Playing);

    // The server goes: the song ends as at a read error, in bounded time.
    testpulse::StopProcess(server, SIGKILL);
    stop.pid = -1;
    auto end = ended.get_future();
    ASSERT_EQ(end.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(end.get(), Player::End::Failed);
    EXPECT_EQ(player.CurrentState(), Player::State::Stopped);
}

TEST(SoundServer, APausedSongWhoseServerWasRestartedGoesOnFromWhereItWasPaused)
{
    testpulse::ServerEnvironment environment;
    testaudio::TempFolder folder;
    const std::string song = folder.File("song.wav");
    ASSERT_TRUE(testaudio::WriteWav(song, testaudio::MakeSignal(44100 * 30, 44100, 2), 44100, 2));
    pid_t server = testpulse::StartServer(folder.Path());
    ASSERT_GT(server, 0);
    struct Stop
    {
        pid_t* pid;
        ~Stop() { testpulse::StopProcess(*pid, SIGKILL); }
    } stop { &server };

    Player player(OpenFileDecoder(song), SinkChoice {});
    std::promise<Player::End> ended;
    player.Play(0, player.LengthFrames(), [&](Player::End end) { ended.set_value(end); });
    ASSERT_TRUE(WaitForStream());
    for (int i = 0; i < 400 && player.Position() < 44100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.Pause();
    const int64_t paused = player.Position();
    ASSERT_GT(paused, 0);

    // The server is restarted while the song stands paused; then the song is resumed.
    testpulse::StopProcess(server, SIGKILL);
    server = testpulse::StartServer(folder.Path());
    ASSERT_GT(server, 0);
    player.Resume();
    ASSERT_TRUE(WaitForStream()) << "the resumed song did not reach the server";
    EXPECT_GT(testpulse::LoudestHeard(), 8000);
    EXPECT_EQ(player.CurrentState(), Player::State::Playing);
    EXPECT_GT(player.Position(), paused);
    EXPECT_LT(player.Position(), paused + 44100 * 5) << "the song did not go on from the pause";
    auto end = ended.get_future();
    EXPECT_NE(end.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    player.Stop();
}

} // namespace
