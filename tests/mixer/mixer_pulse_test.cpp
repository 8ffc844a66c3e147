// The mixer and the panel logic against a real PulseAudio server: a private daemon with a null
// sink "ci_sink" is started for this program (the user's server is never touched). Values are
// checked with pactl; changes made with pactl must reach the panel as change notices on the
// dispatcher's thread. Every wait is bounded and waits for the notice it then asserts on.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/dispatcher/manualdispatcher.h"
#include "privatepulse.h"
#include "ruvobox/playback/mixerpanel.h"
#include "ruvobox/playback/mixertexts.h"

using namespace ruvobox;
namespace mx = platform::mixer;
using testpulse::RunProgram;
using testpulse::SinkMuted;
using testpulse::SinkVolume;

namespace {

using Levels = std::vector<unsigned>;

// A fresh folder for a server; removed by the destructor.
class Folder
{
public:
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        // TMPDIR is used when it is set and non-empty, otherwise /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ruvobox-mixer-XXXXXX";
        // mkdtemp fills in the XXXXXX of the buffer in place. On failure m_path stays empty,
        // Path() returns "" and the destructor removes nothing.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Folder()
    {
        // The error_code overload of remove_all reports failures there instead of throwing from
        // the destructor.
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The panel's three controls as plain fields. Tests set a field and then call the panel's handler,
// or read a field after the panel has written to it.
class Host : public TMixerPanelHost
{
public:
    int VolumePosition() override { return volume; }
    void SetVolumePosition(int position) override { volume = position; }
    int BalancePosition() override { return balance; }
    void SetBalancePosition(int position) override { balance = position; }
    bool MuteChecked() override { return mute; }
    void SetMuteChecked(bool checked) override { mute = checked; }

    // The fields start at the design values, so any other value a test sees was written by the
    // panel.
    int volume = kVolumeDesignValue;
    int balance = kBalanceDesignValue;
    bool mute = kMuteDesignValue;
};

// A mixer, its panel and what reached them, all on this thread's manual dispatcher.
struct Jukebox
{
    // One entry per callback. thread records which thread delivered it, so tests can check that it
    // was the dispatcher's thread.
    struct Notice
    {
        bool isLine = false;
        TMixerControlType type = ctUnknown;
        std::thread::id thread;
    };

    // Members are built in declaration order (dispatcher, system, host, mixer, panel), so the
    // dispatcher exists before its address is passed, and the mixer and host exist before the
    // panel takes them.
    Jukebox()
        : system(mx::CreatePulseMixerSystem(&dispatcher))
        , mixer(TMixerPanel::CreateMixer1(system.get()))
        , panel(*mixer, host)
    {
        panel.FormCreate();
        panel.FollowChanges();
        // The handler present after FollowChanges is copied, so the wrapper first records the
        // notice and then still passes it on to the panel. The line handler below is set outright
        // and only records.
        auto show = mixer->OnControlChange;
        mixer->OnControlChange
            = [this, show](TMixer* m, TMixerDev* dev, TMixerItem* item, TMixerCtrl* ctrl) {
                  notices.push_back({ false, ctrl->ControlType, std::this_thread::get_id() });
                  show(m, dev, item, ctrl);
              };
        mixer->OnLineChange = [this](TMixer*, TMixerDev*, TMixerItem*) {
            notices.push_back({ true, ctUnknown, std::this_thread::get_id() });
        };
    }

    // Runs the dispatcher until a notice for a control of that type (or a line notice) has
    // arrived after the first `seen` notices; at most ten seconds.
    bool WaitForNotice(size_t seen, bool isLine, TMixerControlType type = ctUnknown)
    {
        // Each round first runs the queued work on this thread, then looks only at notices after
        // the first seen ones. Notices from earlier actions therefore cannot satisfy the wait. A
        // line notice matches whatever its type, and the loop sleeps 5 ms between rounds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            dispatcher.RunPending();
            for (size_t i = seen; i < notices.size(); ++i)
                if (notices[i].isLine == isLine && (isLine || notices[i].type == type))
                    return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    platform::ManualDispatcher dispatcher;
    std::unique_ptr<mx::MixerSystem> system;
    Host host;
    std::unique_ptr<TMixer> mixer;
    TMixerPanel panel;
    std::vector<Notice> notices;
};

int Pactl(const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::vector<std::string> command { "pactl" };
    command.insert(command.end(), args.begin(), args.end());
    // Returns what RunProgram returns for the command; the tests treat 0 as success. Output, when
    // asked for, receives the program's text.
    return RunProgram(command, output);
}

class PulseMixer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // One private server serves every PulseMixer test. The environment is created before the
        // server, and teardown stops the server before deleting the folder and then the
        // environment.
        s_environment = new testpulse::ServerEnvironment;
        s_folder = new Folder;
        s_server = testpulse::StartServer(s_folder->Path());
    }
    static void TearDownTestSuite()
    {
        testpulse::StopProcess(s_server, SIGTERM);
        s_server = -1;
        delete s_folder;
        s_folder = nullptr;
        delete s_environment;
        s_environment = nullptr;
    }

    void SetUp() override
    {
        // A failed start is reported here, per test, with the path of the server's log, instead of
        // failing inside SetUpTestSuite.
        ASSERT_GT(s_server, 0) << "the private PulseAudio server did not start; see "
                               << s_folder->Path() << "/pulse.log";
        // Each test starts from ci_sink as the default at full level on both channels and unmuted,
        // so changes from earlier tests do not leak in.
        ASSERT_EQ(Pactl({ "set-default-sink", "ci_sink" }), 0);
        ASSERT_EQ(Pactl({ "set-sink-volume", "ci_sink", "65535", "65535" }), 0);
        ASSERT_EQ(Pactl({ "set-sink-mute", "ci_sink", "0" }), 0);
    }

    static testpulse::ServerEnvironment* s_environment;
    static Folder* s_folder;
    static pid_t s_server;
};

testpulse::ServerEnvironment* PulseMixer::s_environment = nullptr;
Folder* PulseMixer::s_folder = nullptr;
pid_t PulseMixer::s_server = -1;

} // namespace

TEST_F(PulseMixer, TheSpeakersLineIsTheDefaultSink)
{
    Jukebox j;
    ASSERT_NE(j.mixer->MainItem(), nullptr);
    TMixerItem* item = j.mixer->MainItem();
    EXPECT_EQ(item->LineType, dtSpeakers);
    EXPECT_EQ(item->Channels, 2u);
    EXPECT_EQ(item->ShortName, "ci_sink");
    EXPECT_TRUE(item->HasVolume());
    EXPECT_TRUE(item->HasMute());
    // Full and equal levels read as volume 100 and a centred balance of 50.
    EXPECT_EQ(j.host.volume, 100);
    EXPECT_EQ(j.host.balance, 50);
    EXPECT_FALSE(j.host.mute);
}

TEST_F(PulseMixer, VolumeAndBalanceReachTheSink)
{
    Jukebox j;
    j.host.volume = 30;
    j.panel.TrackBarVolumeChangedValue();
    // 30 % of 65535 is 19660.5, which lands on the sink as 19660.
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 19660, 19660 }));
    EXPECT_EQ(j.mixer->GetVolume(), 30);

    j.host.volume = 100;
    j.panel.TrackBarVolumeChangedValue();
    j.host.balance = 75;
    j.panel.TrackBarBalanceChange();
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 21845, 65535 }));
    EXPECT_EQ(j.mixer->GetVolume(), 100);
    EXPECT_EQ(j.mixer->MainItem()->GetBalance(), 75);

    j.host.balance = 0;
    j.panel.TrackBarBalanceChange();
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 65535, 0 }));
}

TEST_F(PulseMixer, MuteReachesTheSink)
{
    Jukebox j;
    j.host.mute = true;
    j.panel.CheckBoxMuteClick();
    EXPECT_EQ(SinkMuted("ci_sink"), 1);
    EXPECT_TRUE(j.mixer->GetMute());
    j.host.mute = false;
    j.panel.CheckBoxMuteClick();
    EXPECT_EQ(SinkMuted("ci_sink"), 0);
    EXPECT_FALSE(j.mixer->GetMute());
}

// 26214 is 40 % of 65535 and is the louder channel, which matches the expected volume of 40.
TEST_F(PulseMixer, PactlChangesReachThePanelOnTheDispatchersThread)
{
    Jukebox j;
    ASSERT_EQ(j.host.volume, 100);
    size_t seen = j.notices.size();
    ASSERT_EQ(Pactl({ "set-sink-volume", "ci_sink", "26214", "13107" }), 0);
    ASSERT_TRUE(j.WaitForNotice(seen, false, ctVolume)) << "no volume change notice";
    // The notice was delivered by RunPending inside WaitForNotice, that is, on this thread.
    EXPECT_EQ(j.notices.back().thread, std::this_thread::get_id());
    EXPECT_EQ(j.host.volume, 40);
    EXPECT_EQ(j.host.balance, 33);

    seen = j.notices.size();
    ASSERT_EQ(Pactl({ "set-sink-mute", "ci_sink", "1" }), 0);
    ASSERT_TRUE(j.WaitForNotice(seen, false, ctMute)) << "no mute change notice";
    EXPECT_EQ(j.notices.back().thread, std::this_thread::get_id());
    EXPECT_TRUE(j.host.mute);
    // Muting leaves the channel levels as they were.
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 26214, 13107 }));
}

TEST_F(PulseMixer, ASwitchOfTheDefaultSinkIsFollowed)
{
    std::string index;
    // load-module prints the new module's index; only its first line is kept for unloading.
    ASSERT_EQ(Pactl({ "load-module", "module-null-sink", "sink_name=other_sink" }, &index), 0);
    struct Unload
    {
        std::string module;
        // Runs even when an assertion returns early, so the suite's server gets ci_sink back as
        // default and other_sink is removed.
        ~Unload()
        {
            Pactl({ "set-default-sink", "ci_sink" });
            Pactl({ "unload-module", module });
        }
    } unload { index.substr(0, index.find('\n')) };
    ASSERT_EQ(Pactl({ "set-sink-volume", "other_sink", "45875", "45875" }), 0);

    Jukebox j;
    ASSERT_EQ(j.host.volume, 100);
    const size_t seen = j.notices.size();
    ASSERT_EQ(Pactl({ "set-default-sink", "other_sink" }), 0);
    ASSERT_TRUE(j.WaitForNotice(seen, true)) << "no line change notice";
    ASSERT_TRUE(j.WaitForNotice(seen, false, ctVolume)) << "no volume change notice";
    // 45875 is 70 % of 65535, so the panel now shows other_sink's level.
    EXPECT_EQ(j.host.volume, 70);
    EXPECT_EQ(j.mixer->MainItem()->ShortName, "ci_sink"); // the line as scanned

    j.host.volume = 30;
    j.panel.TrackBarVolumeChangedValue();
    EXPECT_EQ(SinkVolume("other_sink"), (Levels { 19660, 19660 }));
    // The write went to the new default sink, and ci_sink kept the full level set in SetUp.
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 65535, 65535 }));

    // Removing the default sink makes the server fall back to the other one, and so do we.
    const size_t before = j.notices.size();
    ASSERT_EQ(Pactl({ "unload-module", unload.module }), 0);
    ASSERT_TRUE(j.WaitForNotice(before, true)) << "no line change notice";
    ASSERT_TRUE(j.WaitForNotice(before, false, ctVolume)) << "no volume change notice";
    // ci_sink is still at full level from SetUp, so following it shows 100.
    EXPECT_EQ(j.host.volume, 100);
    j.host.volume = 50;
    j.panel.TrackBarVolumeChangedValue();
    // 50 % of 65535 is 32767.5, which the sink receives as 32768.
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 32768, 32768 }));
}

TEST(PulseMixerServer, ARemovedSinkFailsCleanlyAndANewOneIsFollowed)
{
    testpulse::ServerEnvironment environment;
    Folder folder;
    // A server of this test's own is used, since this test removes its sink. Stop kills it with
    // SIGKILL at scope exit.
    const pid_t server = testpulse::StartServer(folder.Path());
    ASSERT_GT(server, 0);
    struct Stop
    {
        pid_t pid;
        ~Stop() { testpulse::StopProcess(pid, SIGKILL); }
    } stop { server };

    Jukebox j;
    ASSERT_NE(j.mixer->MainItem(), nullptr);
    ASSERT_EQ(Pactl({ "unload-module", "module-null-sink" }), 0);
    std::string info;
    ASSERT_EQ(Pactl({ "info" }, &info), 0);
    // Checks that the server really has no default sink before the error cases are tried.
    ASSERT_NE(info.find("Default Sink: (null)"), std::string::npos) << info;

    // Without a sink every call fails with the line error; nothing is written or shown.
    try {
        j.mixer->SetVolume(50);
        FAIL() << "no error raised";
    } catch (const EMixerError& e) {
        EXPECT_EQ(e.Code, 1024u);
        EXPECT_EQ(std::string(e.what()), std::string(kMixerErrInvalidLine) + "(Master Volume)");
    }
    EXPECT_THROW(j.mixer->GetVolume(), EMixerError);
    EXPECT_THROW(j.mixer->GetMute(), EMixerError);
    j.host.volume = 60;
    EXPECT_THROW(j.panel.TrackBarVolumeChangedValue(), EMixerError);
    j.host.mute = true;
    EXPECT_THROW(j.panel.CheckBoxMuteClick(), EMixerError);
    EXPECT_FALSE(j.panel.MixerUpdating);

    // A sink that comes back as the default is the speakers line again.
    const size_t seen = j.notices.size();
    ASSERT_EQ(Pactl({ "load-module", "module-null-sink", "sink_name=new_sink" }), 0);
    ASSERT_TRUE(j.WaitForNotice(seen, true)) << "no line change notice";
    j.host.volume = 50;
    j.panel.TrackBarVolumeChangedValue();
    EXPECT_EQ(SinkVolume("new_sink"), (Levels { 32768, 32768 }));
    EXPECT_EQ(j.mixer->GetVolume(), 50);

    // A server that has gone fails with the driver error.
    testpulse::StopProcess(server, SIGKILL);
    // The server is already killed, so the guard's pid is cleared for the destructor.
    stop.pid = -1;
    try {
        j.mixer->SetVolume(20);
        FAIL() << "no error raised";
    } catch (const EMixerError& e) {
        EXPECT_EQ(e.Code, 6u);
        EXPECT_EQ(std::string(e.what()), std::string(kMixerErrNoDriver) + "(Master Volume)");
    }
}

TEST(PulseMixerServer, WithoutAServerThereIsNoMainItemAndTheControlsKeepTheirDesignValues)
{
    testpulse::ServerEnvironment environment;
    Folder folder;
    // PULSE_SERVER points at a socket that does not exist inside the fresh folder, so no server
    // can be reached.
    setenv("PULSE_SERVER", ("unix:" + folder.Path() + "/no-such-socket").c_str(), 1);
    setenv("HOME", folder.Path().c_str(), 1);

    platform::ManualDispatcher dispatcher;
    auto system = mx::CreatePulseMixerSystem(&dispatcher);
    std::unique_ptr<mx::Device> device;
    // Opening fails with kNoDriver and leaves the device unset.
    EXPECT_EQ(system->Open(0, nullptr, &device), mx::kNoDriver);
    EXPECT_EQ(device, nullptr);

    Jukebox j;
    EXPECT_EQ(j.mixer->DeviceCount(), 0);
    EXPECT_EQ(j.mixer->MainItem(), nullptr);
    EXPECT_EQ(j.mixer->GetVolume(), -1);
    // These are the values the host fields were initialized with, so the panel wrote nothing to
    // them.
    EXPECT_EQ(j.host.volume, 30);
    EXPECT_EQ(j.host.balance, 0);
    EXPECT_FALSE(j.host.mute);
    j.host.volume = 90;
    j.host.mute = true;
    // With no main item, the handlers do nothing and raise no error, unlike the removed-sink case
    // above.
    EXPECT_NO_THROW(j.panel.TrackBarVolumeChangedValue());
    EXPECT_NO_THROW(j.panel.TrackBarBalanceChange());
    EXPECT_NO_THROW(j.panel.CheckBoxMuteClick());
}

TEST(PulseMixerServer, AServerThatGoesAndComesBackIsFollowedAgain)
{
    testpulse::ServerEnvironment environment;
    Folder folder;
    pid_t server = testpulse::StartServer(folder.Path());
    ASSERT_GT(server, 0);
    struct Stop
    {
        // A pointer, so the guard kills whichever server is current at scope exit, including the
        // restarted one. The test sets server to -1 after its own kill.
        pid_t* pid;
        ~Stop() { testpulse::StopProcess(*pid, SIGKILL); }
    } stop { &server };

    Jukebox j;
    ASSERT_NE(j.mixer->MainItem(), nullptr);
    testpulse::StopProcess(server, SIGKILL);
    server = -1;
    try {
        j.mixer->GetVolume();
        FAIL() << "no error raised";
    } catch (const EMixerError& e) {
        EXPECT_EQ(e.Code, 6u);
    }

    // The server comes back on the same socket: the line is reported, and the controls reach
    // the new server.
    const size_t seen = j.notices.size();
    // The folder is reused, so the new server listens on the same socket as the old one.
    server = testpulse::StartServer(folder.Path());
    ASSERT_GT(server, 0);
    ASSERT_TRUE(j.WaitForNotice(seen, true)) << "no line change notice after the restart";
    j.host.volume = 40;
    j.panel.TrackBarVolumeChangedValue();
    EXPECT_EQ(SinkVolume("ci_sink"), (Levels { 26214, 26214 }));
    EXPECT_EQ(j.mixer->GetVolume(), 40);
    // Changes made by others are followed on the new connection too.
    const size_t later = j.notices.size();
    ASSERT_EQ(Pactl({ "set-sink-mute", "ci_sink", "1" }), 0);
    ASSERT_TRUE(j.WaitForNotice(later, false, ctMute));
    EXPECT_TRUE(j.host.mute);
}
