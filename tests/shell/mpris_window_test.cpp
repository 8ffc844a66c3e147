// The real window (offscreen) on a private session bus, driven by the real client playerctl:
// the demo disc named from its CD-Text is played, paused and skipped from the bus, the desktop
// sees its Japanese titles, and what it is told matches the window while a disc plays through;
// a song's own picture reaches the desktop as a cached copy.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <sys/stat.h>

#include "../audio/testaudio.h"
#include "../images/songpictures.h"
#include "demodiscfixture.h"
#include "platform/mixer/mixer_memory.h"
#include "platform/text/text.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/playback/transport.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/playlistgrid.h"

namespace {

// What a client of the bus heard the player say: its states and track numbers, in order.
class TPlayerSignals : public QObject
{
    Q_OBJECT
public:
    std::vector<std::string> statuses;
    std::vector<int> tracks;

    ~TPlayerSignals() override { Stop(); }
    // Listens on a connection of its own to the session bus, until Stop.
    bool Listen()
    {
        m_bus = QDBusConnection::connectToBus(
            QString::fromStdString(std::getenv("DBUS_SESSION_BUS_ADDRESS")), kConnection);
        m_listening = m_bus.connect(kService, kPath, kProperties, "PropertiesChanged", this,
            SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        return m_listening;
    }
    void Stop()
    {
        if (!m_listening)
            return;
        m_bus.disconnect(kService, kPath, kProperties, "PropertiesChanged", this,
            SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
        QDBusConnection::disconnectFromBus(kConnection);
        m_listening = false;
    }
    // Dispatches events until done() holds (bounded): signals arrive in the order they were sent.
    void HearUntil(const std::function<bool()>& done)
    {
        QElapsedTimer wait;
        wait.start();
        while (!done() && wait.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }

public slots:
    void PropertiesChanged(const QString&, const QVariantMap& changed, const QStringList&)
    {
        if (changed.contains("PlaybackStatus"))
            statuses.push_back(changed.value("PlaybackStatus").toString().toStdString());
        if (changed.contains("Metadata")) {
            const QVariantMap metadata
                = qdbus_cast<QVariantMap>(changed.value("Metadata").value<QDBusArgument>());
            tracks.push_back(metadata.value("xesam:trackNumber").toInt());
        }
    }

private:
    static constexpr const char* kConnection = "observer";
    static constexpr const char* kService = "org.mpris.MediaPlayer2.ruvobox";
    static constexpr const char* kPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
    QDBusConnection m_bus { QString() };
    bool m_listening = false;
};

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
        return Client(QStringLiteral("playerctl"), QStringList { "-p", "ruvobox" } + arguments);
    }
    // A property of the player as the bus gives it (playerctl says 0 for the position of a
    // stopped player, and nothing for a player without a track).
    std::string Property(const QString& name)
    {
        return Client(QStringLiteral("gdbus"),
            { "call", "--session", "--dest", "org.mpris.MediaPlayer2.ruvobox", "--object-path",
                "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get",
                "org.mpris.MediaPlayer2.Player", name });
    }
    std::string Client(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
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

    // The demo disc cut to three tracks of 2 s, its names kept.
    void ShortenTheDisc()
    {
        std::ifstream in(m_disc + "/demo.cue", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        in.close();
        std::string cue = text.str();
        cue = std::regex_replace(cue, std::regex("INDEX 01 00:09:20"), "INDEX 01 00:02:00");
        cue = std::regex_replace(cue, std::regex("INDEX 00 00:16:60"), "INDEX 00 00:03:60");
        cue = std::regex_replace(cue, std::regex("INDEX 01 00:17:60"), "INDEX 01 00:04:00");
        WriteFile(m_disc + "/demo.cue", cue);
        std::filesystem::resize_file(m_disc + "/demo.bin", 6 * 75 * 2352);
    }
    // The window's clock keeps pace with the real one while the disc plays; until the player
    // has stopped and its tick is off (bounded). Each moment's sample is taken on the way.
    bool PlayUntilStopped(const std::function<void()>& sample)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 40000) {
            if (m_form->CDP1->Mode() == ruvobox::cdpStopped && !m_form->Timer1.Enabled())
                return true;
            sample();
            m_clock->Advance(100);
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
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

TEST_F(MprisWindowTest, ADiscPlayedThroughIsDescribedAsTheWindowShowsIt)
{
    ShortenTheDisc();
    Start();
    m_form->UseRealPlayer = true;
    TForm1& f = *m_form;
    ASSERT_EQ(f.TrackCount, 3);
    TPlayerSignals heard;
    ASSERT_TRUE(heard.Listen());
    EXPECT_EQ(Playerctl({ "metadata", "xesam:trackNumber" }), "1");

    Playerctl({ "play" });
    int samples = 0;
    ASSERT_TRUE(PlayUntilStopped([&]() {
        // The track the desktop names is the one the track display names (a sample whose
        // display changed meanwhile says nothing).
        const std::string before = f.lblCdTrack->Caption();
        const std::string number = Playerctl({ "metadata", "xesam:trackNumber" });
        if (f.lblCdTrack->Caption() != before || ruvobox::TrackOfText(before) == 0)
            return;
        EXPECT_EQ(number, std::to_string(ruvobox::TrackOfText(before))) << "display " << before;
        ++samples;
    })) << "the disc did not play through";
    EXPECT_GT(samples, 10);

    // The window stands at the top of the disc, where Play begins again; so does the desktop.
    EXPECT_EQ(f.lblCdTrack->Caption(), "T:01");
    EXPECT_EQ(f.lblTime->Caption(), "000:00/000:02");
    EXPECT_EQ(Playerctl({ "status" }), "Stopped");
    EXPECT_EQ(Playerctl({ "metadata", "--format", "{{xesam:trackNumber}}|{{title}}" }),
        "1|朝の表通り");
    EXPECT_EQ(Property("Position"), "(<int64 0>,)");
    // Through the whole disc the clients heard it play, then stop: no pause between tracks.
    heard.HearUntil([&]() { return heard.statuses.size() >= 2 && heard.tracks.size() >= 3; });
    heard.Stop();
    EXPECT_EQ(heard.statuses, (std::vector<std::string> { "Playing", "Stopped" }));
    EXPECT_EQ(heard.tracks, (std::vector<int> { 2, 3, 1 }));

    // Play begins the disc again, and the desktop names its first track.
    Playerctl({ "play" });
    EXPECT_EQ(f.lblCdTrack->Caption(), "T:01");
    EXPECT_EQ(Playerctl({ "metadata", "--format", "{{status}}|{{xesam:trackNumber}}" }),
        "Playing|1");
    Playerctl({ "stop" });

    // The tray opens: the window names no disc and no track, nor does the desktop's player.
    WriteFile(m_disc + "/.tray-open", "");
    platform::CurrentDriveTable().CheckMediaChanges();
    m_clock->RunPending();
    EXPECT_EQ(f.TrackCount, 0);
    EXPECT_EQ(Playerctl({ "status" }), "Stopped");
    EXPECT_EQ(Property("Metadata"),
        "(<{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}>,)");
}

TEST_F(MprisWindowTest, OpenPlaysTheSongWhenNothingPlaysAndTheDesktopNamesTheHeadSong)
{
    WriteFile(SettingsPath(), "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\n");
    Start();
    m_form->UseRealPlayer = true;
    TForm1& f = *m_form;
    ASSERT_FALSE(f.CdMode);
    EXPECT_EQ(Playerctl({ "status" }), "Stopped");
    const std::string music = (m_root / "music").string();
    std::filesystem::create_directories(music);
    const std::string first = music + "/夜の歌(山田).wav";
    const std::string second = music + "/b.wav";
    for (const std::string& path : { first, second })
        ASSERT_TRUE(testaudio::WriteWav(path, testaudio::MakeSignal(44100 * 20, 44100, 2), 44100, 2));
    auto url = [](const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    };

    // Nothing plays: the song opened plays now.
    Playerctl({ "open", url(first) });
    EXPECT_EQ(f.TrackCount, 1);
    EXPECT_EQ(f.CDP1->GetFileState(), ruvobox::cdpPlaying);
    EXPECT_EQ(Playerctl({ "status" }), "Playing");
    // Named as the window's title caption names it (a WAV file without a tag: its name).
    EXPECT_EQ(f.TagTitle, platform::Utf8ToAnsi("夜の歌(山田)"));
    EXPECT_EQ(Playerctl({ "metadata", "title" }), "夜の歌(山田)");

    // A song plays: the one opened comes next, the one playing plays on.
    Playerctl({ "open", url(second) });
    EXPECT_EQ(f.TrackCount, 2);
    EXPECT_EQ(f.StringGrid1->Cell(ruvobox::kColPath, 2), platform::HostPathToAnsi(second));
    EXPECT_EQ(f.CDP1->Filename(), platform::HostPathToAnsi(first));
    EXPECT_EQ(f.CDP1->GetFileState(), ruvobox::cdpPlaying);
    while (f.Playlist().IdlePass()) { } // the idle pass measures it

    // The panel shows the row the user clicked; the desktop names the song that plays.
    f.StringGrid1->SetRow(2);
    f.StringGrid1Click();
    EXPECT_EQ(f.TagTitle, "b");
    EXPECT_EQ(Playerctl({ "metadata", "title" }), "夜の歌(山田)");

    // Positions to the millisecond: paused and moved to 12.5 s, the song stands there and the
    // window shows it; Play goes on from there with the same song.
    Playerctl({ "pause" });
    Playerctl({ "position", "12.5" });
    EXPECT_EQ(Property("Position"), "(<int64 12500000>,)");
    EXPECT_EQ(f.lblTime->Caption(), "000:12/000:20");
    EXPECT_EQ(Playerctl({ "status" }), "Paused");
    Playerctl({ "play" });
    m_clock->Advance(500); // the tick looks at the song
    EXPECT_EQ(f.CDP1->Filename(), platform::HostPathToAnsi(first));
    EXPECT_EQ(f.CDP1->GetFileState(), ruvobox::cdpPlaying);
    EXPECT_EQ(Playerctl({ "status" }), "Playing");
    EXPECT_GE(f.CDP1->FilePosition().milliseconds, 12500);
    EXPECT_EQ(f.TrackCount, 2);

    // Next: the next song plays; the clients never hear the stop on the way.
    TPlayerSignals heard;
    ASSERT_TRUE(heard.Listen());
    Playerctl({ "next" });
    EXPECT_EQ(f.CDP1->Filename(), platform::HostPathToAnsi(second));
    EXPECT_EQ(Playerctl({ "metadata", "title" }), "b");
    // The song change is the last signal sent; once it is heard, all before it are too.
    heard.HearUntil([&]() { return !heard.tracks.empty(); });
    EXPECT_EQ(heard.tracks.size(), 1u);
    EXPECT_EQ(heard.statuses, std::vector<std::string> {});
}

TEST_F(MprisWindowTest, AFlacSongIsNamedFromItsTagsInTheWindowTitleAndOnTheDesktop)
{
    WriteFile(SettingsPath(), "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\n");
    Start();
    m_form->UseRealPlayer = true;
    TForm1& f = *m_form;
    const std::string music = (m_root / "music").string();
    std::filesystem::create_directories(music);
    const std::string wav = music + "/source.wav";
    const std::string flac = music + "/01 track.flac";
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(44100 * 20 + 11025, 44100, 2), 44100, 2));
    ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, flac, "-c:a flac"));
    const std::string tagger = "/usr/bin/python3 -c 'import sys; from mutagen.flac import FLAC; f = FLAC(sys.argv[1]); "
                               "f[\"title\"] = \"朝の表通り\"; f[\"artist\"] = \"山田花子\"; "
                               "f[\"album\"] = \"街の音\"; f.save()' '"
        + flac + "'";
    ASSERT_EQ(std::system(tagger.c_str()), 0);

    Playerctl({ "open", QUrl::fromLocalFile(QString::fromStdString(flac)).toString(QUrl::FullyEncoded) });
    EXPECT_EQ(f.CDP1->GetFileState(), ruvobox::cdpPlaying);
    EXPECT_EQ(f.windowTitle().toStdString(), "♪朝の表通り(山田花子)");
    EXPECT_EQ(f.TagTitle, platform::Utf8ToAnsi("朝の表通り"));
    EXPECT_EQ(Playerctl({ "metadata", "title" }), "朝の表通り");
    EXPECT_EQ(Playerctl({ "metadata", "artist" }), "山田花子");
    EXPECT_EQ(Playerctl({ "metadata", "album" }), "街の音");
    // Its length to the millisecond (the list shows 000:20): the desktop can move into the
    // last quarter second.
    EXPECT_EQ(Playerctl({ "metadata", "mpris:length" }), "20250000");
    Playerctl({ "position", "20.1" });
    EXPECT_GE(f.CDP1->FilePosition().milliseconds, 20100);
}

TEST_F(MprisWindowTest, ASongsOwnPictureIsGivenAsACopyInTheCacheAndAFolderPictureAsItself)
{
    WriteFile(SettingsPath(), "[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay=\"False\"\r\n");
    // The jacket folder has a picture for the second song only.
    std::filesystem::create_directories(ProgramFolder() + "jacket");
    QImage folderPicture(64, 48, QImage::Format_RGB32);
    folderPicture.fill(Qt::yellow);
    ASSERT_TRUE(folderPicture.save(QString::fromStdString(ProgramFolder() + "jacket/other.jpg"), "JPG"));
    Start();
    m_form->UseRealPlayer = true;
    TForm1& f = *m_form;
    ASSERT_FALSE(f.CdMode);
    const std::string music = (m_root / "music").string();
    std::filesystem::create_directories(music);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(10, 150, 90));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const std::string cover = buffer.data().toStdString();
    WriteFile(music + "/cover.png", cover);
    const std::string wav = music + "/tune.wav";
    const std::string song = music + "/tune.m4a";
    const std::string other = music + "/other.m4a";
    ASSERT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(44100 * 20, 44100, 2), 44100, 2));
    for (const std::string& path : { song, other }) {
        ASSERT_TRUE(testaudio::EncodeWithFfmpeg(wav, path, "-c:a aac -b:a 96k"));
        ASSERT_TRUE(AttachPictures(path, { "3:image/png:" + music + "/cover.png" }));
    }

    // No picture in the folder for the first song: its own picture, read off the main thread.
    f.Playlist().AddSongFiles({ platform::HostPathToAnsi(song), platform::HostPathToAnsi(other) });
    while (f.Playlist().IdlePass()) { }
    f.btnPlayClick();
    ASSERT_EQ(f.CDP1->GetFileState(), ruvobox::cdpPlaying);
    m_clock->Advance(500);
    std::string art;
    QElapsedTimer waited;
    waited.start();
    while (art.empty() && waited.elapsed() < 20000) {
        m_clock->RunPending();
        art = Playerctl({ "metadata", "mpris:artUrl" });
    }
    ASSERT_FALSE(art.empty()) << "the desktop was never given the picture";
    const QUrl url(QString::fromStdString(art));
    ASSERT_TRUE(url.isLocalFile()) << art;
    const std::string copy = url.toLocalFile().toStdString();
    const std::string folder = (m_root / "cache" / "Ruvobox" / "art").string();
    EXPECT_EQ(copy.substr(0, folder.size() + 1), folder + "/");
    EXPECT_EQ(copy.substr(copy.size() - 4), ".png");
    EXPECT_EQ(ReadFile(copy), cover);
    struct stat st { };
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The next song has a picture in the folder: that one is given as it is.
    Playerctl({ "next" });
    ASSERT_EQ(f.CDP1->Filename(), platform::HostPathToAnsi(other));
    m_clock->Advance(500);
    const QUrl folderUrl(QString::fromStdString(Playerctl({ "metadata", "mpris:artUrl" })));
    EXPECT_EQ(folderUrl.toLocalFile().toStdString(), ProgramFolder() + "jacket/other.jpg");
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


#include "mpris_window_test.moc"
