// The real window (offscreen) on a private session bus, driven by the real client playerctl:
// the demo disc named from its CD-Text is played, paused and skipped from the bus, and the
// desktop sees its Japanese titles.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "demodiscfixture.h"
#include "platform/mixer/mixer_memory.h"

namespace {

class MprisWindowTest : public DemoDiscFixture
{
protected:
    void SetUp() override
    {
        DemoDiscFixture::SetUp();
        // A session bus of this test's own: "dbus-daemon --fork" prints its address and pid.
        FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_NE(daemon, nullptr);
        char address[512] = {};
        char pid[64] = {};
        const bool read
            = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
        ::pclose(daemon);
        ASSERT_TRUE(read) << "dbus-daemon gave no address";
        m_busPid = std::atoi(pid);
        std::string bus = address;
        bus.erase(bus.find_last_not_of("\r\n") + 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ruvobox-system-bus", 1);
    }
    void TearDown() override
    {
        DemoDiscFixture::TearDown();
        if (m_busPid > 0)
            ::kill(m_busPid, SIGTERM);
    }
    // Runs playerctl for this player while the window answers on this thread; its output.
    std::string Playerctl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("playerctl"), QStringList { "-p", "ruvobox" } + arguments);
        EXPECT_TRUE(process.waitForStarted(20000));
        QElapsedTimer timer;
        timer.start();
        while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000)
            QCoreApplication::processEvents(
                QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(process.state(), QProcess::NotRunning) << "playerctl did not finish";
        // The request it made is carried out after its answer, as a queued call.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
    }

    int m_busPid = -1;
};

TEST_F(MprisWindowTest, PlayerctlPlaysPausesSkipsAndSeesTheJapaneseNames)
{
    Start();
    m_form->UseRealPlayer = true;
    TForm1& f = *m_form;
    ASSERT_EQ(f.TrackCount, 3);
    EXPECT_EQ(Playerctl({ "status" }), "Paused"); // the loaded disc stands paused until Play
    EXPECT_EQ(Playerctl({ "metadata", "--format",
                  "{{title}}|{{artist}}|{{album}}|{{xesam:trackNumber}}" }),
        "朝の表通り|ルボックス楽団|ルボックス・デモ盤|1");

    Playerctl({ "play" });
    EXPECT_EQ(Playerctl({ "status" }), "Playing");
    Playerctl({ "next" });
    EXPECT_EQ(f.CurrentIndex, 1);
    EXPECT_EQ(
        Playerctl({ "metadata", "--format", "{{title}}|{{artist}}" }), "ソの字のワルツ|ゲスト歌手");
    Playerctl({ "play-pause" });
    EXPECT_EQ(Playerctl({ "status" }), "Paused");
    EXPECT_EQ(Playerctl({ "loop" }), "None");
    EXPECT_EQ(Playerctl({ "shuffle" }), "Off");
}

TEST_F(MprisWindowTest, AMixerThatFailsInTheBackgroundShowsNoBoxAndTheLastVolumeStands)
{
    namespace mx = platform::mixer;
    mx::MemoryMixerSystem system(m_clock.get());
    const uint32_t device = system.AddDevice(mx::MemoryMixerSystem::SpeakersDevice({ 32768, 32768 }, false));
    mx::InstallMixerSystem(&system);
    Start();
    const std::string before = Playerctl({ "volume" });
    ASSERT_FALSE(before.empty());

    // The sound server goes away: every read of the volume fails now.
    system.Spec(device).destinations[0].line.controls[0].result = mx::kInvalidLine;
    EXPECT_EQ(Playerctl({ "volume" }), before);
    EXPECT_FALSE(Playerctl({ "status" }).empty());
    Playerctl({ "play" });
    m_clock->Advance(2000);
    EXPECT_EQ(Playerctl({ "volume" }), before);
    EXPECT_TRUE(m_dialogs.Boxes().empty()) << m_dialogs.Boxes()[0].text;
    Finish();
    mx::InstallMixerSystem(nullptr);
}

} // namespace

