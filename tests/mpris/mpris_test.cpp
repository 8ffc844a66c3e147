// The media control service on a private session bus of its own (a dbus-daemon started here and
// stopped by its pid), driven by the desktop's own client, playerctl, and by plain D-Bus calls.
// The host is a small player that keeps its state the way the window does and tells the service
// of every change, as the window must.

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "platform/mpris/mprisservice.h"

namespace {

using platform::TMprisHost;
using platform::TMprisService;
using platform::TMprisStatus;
using platform::TMprisTrack;

// The name the service takes when it is the first player on the bus; a second player gets a
// suffixed name, as the last test checks.
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.ruvobox");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// MPRIS positions and lengths are in microseconds.
constexpr int64_t kSecond = 1000000;

// CP932 texts as the host holds them.
const std::string kTitleAnsi = "\x8D\xF7\x82\xCC\x89\xBA\x82\xC5"; // 桜の下で
const std::string kArtistAnsi = "\x8E\x52\x93\x63\x89\xD4\x8E\x71"; // 山田花子
const std::string kAlbumAnsi = "\x8F\x74\x82\xCC\x89\xCC\x8F\x57"; // 春の歌集
// /tmp/ジャケット/表紙.jpg; 表 ends in the byte 0x5C, a "\" in ASCII.
const std::string kArtAnsi = "/tmp/\x83\x57\x83\x83\x83\x50\x83\x62\x83\x67/\x95\x5C\x8E\x86.jpg";

// The private bus, for the whole program.
struct TPrivateBus
{
    // Filled in by TBusEnvironment::SetUp and read by every test that opens a connection of its
    // own.
    pid_t pid = -1;
    std::string address;
};
TPrivateBus g_bus;
// Made once, after the bus address is in the environment, and deleted in TearDown; tests assert
// that it exists.
QApplication* g_app = nullptr;

// Spins the Qt event loop until done holds or limitMs passes, and returns false on timeout so
// callers can assert. The service answers on this thread, so any other kind of wait would keep it
// from answering.
bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // WaitForMoreEvents with a 50 ms cap sleeps while idle but still checks done at least that
        // often.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

class TBusEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // The daemon's address comes back to the parent through this pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Taken before the fork so the child can check it against its parent.
        const pid_t parent = ::getpid();
        g_bus.pid = ::fork();
        ASSERT_GE(g_bus.pid, 0);
        if (g_bus.pid == 0) {
            // The daemon ends with this program, also when a test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died between fork and prctl, no death signal would ever come, so the
            // child gives up.
            if (::getppid() != parent)
                ::_exit(1);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The daemon prints its address once it listens.
        std::string line;
        // Reads until a whole line has arrived. Each poll waits up to 20 seconds, and end of file
        // or an error stops the loop.
        pollfd pfd { fds[0], POLLIN, 0 };
        while (line.find('\n') == std::string::npos && ::poll(&pfd, 1, 20000) > 0) {
            char buffer[512];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ASSERT_NE(line.find('\n'), std::string::npos) << "dbus-daemon gave no address";
        // Only the first line is the address.
        g_bus.address = line.substr(0, line.find('\n'));
        // Everything here, Qt and the clients, uses the private bus and never the user's own;
        // playerctl also looks on the system bus, which the tests keep out of reach.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", g_bus.address.c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/ruvobox-system-bus", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static, because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "mpris_test";
        static char* args[] = { name, nullptr };
        g_app = new QApplication(argc, args);
    }

    void TearDown() override
    {
        // The application is deleted first; then the daemon is terminated and reaped.
        delete g_app;
        g_app = nullptr;
        if (g_bus.pid > 0) {
            ::kill(g_bus.pid, SIGTERM);
            ::waitpid(g_bus.pid, nullptr, 0);
        }
    }
};

// Registered during static initialisation, before main; gtest takes ownership and runs SetUp
// before any test.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new TBusEnvironment);

// A player like the window: the buttons change its state, and it tells the service.
class TFakePlayer : public TMprisHost
{
public:
    // Set once the service has started and cleared before it is destroyed; Notify does nothing
    // while it is null.
    TMprisService* service = nullptr;
    TMprisStatus status = TMprisStatus::Stopped;
    std::vector<TMprisTrack> queue; // front: the current song
    int64_t position = 0;
    bool repeat = false;
    bool shuffle = false;
    bool hasMixer = true;
    int volume = 50; // percent
    // Every button press and request, in order, which is what the assertions compare.
    std::vector<std::string> calls;
    std::vector<std::string> opened;
    // Press clears it if a request ever runs off the application's main thread.
    bool allOnMainThread = true;
    // depth counts presses still running; maxDepth above 1 means a request ran inside another one.
    int depth = 0;
    int maxDepth = 0;
    bool dispatchInPause = false; // Pause waits with events dispatched, as the window's waits do
    std::function<void()> onQuit;
    bool failButtons = false; // the buttons raise an error, as a failing click handler would
    bool failReads = false; // reading the volume raises an error
    bool movingOn = false; // on the way to the next song
    bool askingToQuit = false; // the exit question is open

    TMprisStatus PlaybackStatus() override { return status; }
    TMprisTrack CurrentTrack() override { return queue.empty() ? TMprisTrack {} : queue.front(); }
    int64_t PositionUs() override { return position; }
    bool IsRepeatPlay() override { return repeat; }
    bool IsShufflePlay() override { return shuffle; }
    bool IsMovingOn() override { return movingOn; }
    bool IsAskingToQuit() override { return askingToQuit; }
    // v is written even without a mixer; only the return value says whether it holds a reading.
    bool ReadVolume(int& v) override
    {
        if (failReads)
            throw std::runtime_error("no mixer");
        v = volume;
        return hasMixer;
    }

    void PlayButton() override
    {
        // Play starts only when a song is queued; otherwise it presses the button and changes
        // nothing.
        Press("Play");
        if (!queue.empty())
            SetStatus(TMprisStatus::Playing);
    }
    void PauseButton() override
    {
        // Pause toggles between Playing and Paused and does nothing when stopped. Press counted it
        // in, so it counts itself out last, after any events dispatched in between.
        Press("Pause");
        if (dispatchInPause)
            QCoreApplication::processEvents();
        if (status == TMprisStatus::Playing)
            SetStatus(TMprisStatus::Paused);
        else if (status == TMprisStatus::Paused)
            SetStatus(TMprisStatus::Playing);
        --depth;
    }
    void StopButton() override
    {
        Press("Stop");
        SetStatus(TMprisStatus::Stopped);
    }
    void NextButton() override
    {
        Press("Next");
        // The error comes after the press is recorded, so calls still shows Next.
        if (failButtons)
            throw std::runtime_error("the button failed");
        // Rotates the queue: the first song goes to the back, so with two songs two presses bring
        // the first one back.
        if (!queue.empty()) {
            queue.push_back(queue.front());
            queue.erase(queue.begin());
        }
        position = 0;
        Notify(&TMprisService::SongChanged);
    }
    void PreviousButton() override
    {
        Press("Previous");
        position = 0;
    }
    void JumpTo(int64_t positionUs) override
    {
        Press("JumpTo " + std::to_string(positionUs));
        position = positionUs;
    }
    void SetVolume(int v) override
    {
        // Each setter tells the service, as the window's own controls must.
        Press("SetVolume " + std::to_string(v));
        volume = v;
        Notify(&TMprisService::VolumeChanged);
    }
    void SetRepeatPlay(bool on) override
    {
        Press(on ? "Repeat on" : "Repeat off");
        repeat = on;
        Notify(&TMprisService::OptionsChanged);
    }
    void SetShufflePlay(bool on) override
    {
        Press(on ? "Shuffle on" : "Shuffle off");
        shuffle = on;
        Notify(&TMprisService::OptionsChanged);
    }
    void OpenFile(const std::string& ansiPath) override
    {
        Press("OpenFile");
        // Only the path is recorded; the fake player does not check it.
        opened.push_back(ansiPath);
    }
    void Raise() override { Press("Raise"); }
    void Quit() override
    {
        Press("Quit");
        if (onQuit)
            onQuit();
    }

    // Every press but Pause leaves at once; Pause counts itself out after its wait.
    void Press(const std::string& name)
    {
        calls.push_back(name);
        // The application's thread is the one it was created on, the main thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            allOnMainThread = false;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (name != "Pause")
            --depth;
    }
    // Changes the state and notifies the service, as every state change in the window must.
    void SetStatus(TMprisStatus s)
    {
        status = s;
        Notify(&TMprisService::StateChanged);
    }
    void Notify(void (TMprisService::*notifier)())
    {
        // Calls the service notifier through the member pointer, or does nothing when there is no
        // service.
        if (service)
            (service->*notifier)();
    }
};

// The key doubles as the title, so tests can see which song the metadata names. The 100 s default
// is the length the seek cases rely on.
TMprisTrack Song(const std::string& key, int64_t lengthUs = 100 * kSecond)
{
    TMprisTrack track;
    track.key = key;
    track.title = key;
    track.lengthUs = lengthUs;
    return track;
}

// What a client saw: PropertiesChanged of the player and Seeked, in order.
class TSignalLog : public QObject
{
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> seeks;

    // The changes that name this property, each with its value.
    std::vector<QVariant> ValuesOf(const QString& name) const
    {
        std::vector<QVariant> values;
        for (const QVariantMap& change : changes) {
            if (change.contains(name))
                values.push_back(change.value(name));
        }
        return values;
    }

public slots:
    // Keeps only the player interface's changes; root property changes and the invalidated list
    // are dropped.
    void PropertiesChanged(
        const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        Q_UNUSED(invalidated);
        if (interface == kPlayer)
            changes.push_back(changed);
    }
    void Seeked(qlonglong position) { seeks.push_back(position); }
};

QVariantMap MapOf(const QVariant& value)
{
    // A map inside a D-Bus variant arrives as a QDBusArgument that must be demarshalled; a plain
    // QVariantMap is converted as it is.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

struct TProcessResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

class MprisTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(g_app, nullptr);
        // Every test starts stopped, with two songs and a service of its own on the private
        // session bus.
        player.queue = { Song("first"), Song("second") };
        std::string error;
        service = TMprisService::Start(player, QDBusConnection::sessionBus(), {}, &error);
        ASSERT_NE(service, nullptr) << error;
        player.service = service.get();
        static int clients = 0;
        // Each test gets a fresh connection name, because connectToBus with a name already in use
        // returns that connection rather than a new one.
        m_clientName = QStringLiteral("client%1").arg(++clients);
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(g_bus.address), m_clientName));
        ASSERT_TRUE(client->isConnected());
        // The subscriptions are on the client's own connection, so signals are seen as any other
        // program on the bus would see them.
        ASSERT_TRUE(
            client->connect(kBusName, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client->connect(
            kBusName, kPath, kPlayer, QStringLiteral("Seeked"), &log, SLOT(Seeked(qlonglong))));
        // The bus answers this call after the match rules sent before it: from here on, every
        // signal reaches the log.
        const QDBusMessage id = client->call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();
    }

    void TearDown() override
    {
        // The player forgets the service before it is destroyed, so no notice reaches it
        // afterwards; the client connection is closed after the service is gone.
        player.service = nullptr;
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(m_clientName);
    }

    // A call from the client; waits (bounded) for its answer.
    QDBusMessage Call(
        const QString& interface, const QString& member, const QList<QVariant>& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kBusName, kPath, interface, member);
        message.setArguments(arguments);
        // Asynchronous because the service answers on this same thread: a blocking call would
        // stall the event loop the answer needs.
        QDBusPendingCall pending = client->asyncCall(message);
        EXPECT_TRUE(WaitUntil([&]() { return pending.isFinished(); }));
        return pending.reply();
    }
    QDBusMessage SetProperty(const QString& name, const QVariant& value)
    {
        return Call(kProperties, QStringLiteral("Set"),
            { kPlayer, name, QVariant::fromValue(QDBusVariant(value)) });
    }
    QVariant GetProperty(const QString& interface, const QString& name)
    {
        // The value comes wrapped in a QDBusVariant. An error reply fails the test and gives an
        // empty QVariant.
        const QDBusMessage reply = Call(kProperties, QStringLiteral("Get"), { interface, name });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().at(0).value<QDBusVariant>().variant();
    }

    // Requests run in the order they came; once Raise has run, every earlier one has too.
    void Settle()
    {
        // Raise goes through the same queue as every other request, so seeing it last in calls
        // means every earlier request has run. It is then popped so calls can be compared.
        const std::size_t before = player.calls.size();
        Call(kRoot, QStringLiteral("Raise"));
        ASSERT_TRUE(WaitUntil(
            [&]() { return player.calls.size() > before && player.calls.back() == "Raise"; }));
        player.calls.pop_back();
    }

    TProcessResult Run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        TProcessResult result;
        if (!process.waitForStarted(20000)) {
            ADD_FAILURE() << program.toStdString() << " did not start";
            return result;
        }
        // The service answers on this thread, so the loop runs while the client waits.
        if (!WaitUntil([&]() { return process.state() == QProcess::NotRunning; })) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " did not finish";
        }
        // A crashed program counts as exit code -1.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        result.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return result;
    }
    TProcessResult Playerctl(const QStringList& arguments)
    {
        // -p ruvobox picks this player out of any others on the bus.
        return Run(QStringLiteral("playerctl"), QStringList { "-p", "ruvobox" } + arguments);
    }

    TFakePlayer player;
    std::unique_ptr<TMprisService> service;
    std::unique_ptr<QDBusConnection> client;
    TSignalLog log;

private:
    QString m_clientName;
};

TEST(MprisStart, WithoutABusItDoesNothingAndSaysWhy)
{
    ASSERT_NE(g_app, nullptr);
    TFakePlayer player;
    QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/ruvobox-bus"), QStringLiteral("nobus"));
    ASSERT_FALSE(none.isConnected());
    std::string error;
    // With no bus the service does not start, explains why, and presses no button.
    EXPECT_EQ(TMprisService::Start(player, none, {}, &error), nullptr);
    EXPECT_NE(error.find("desktop media control is off"), std::string::npos) << error;
    EXPECT_TRUE(player.calls.empty());
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

TEST_F(MprisTest, ClientsFindThePlayerAndItsIdentity)
{
    // -l lists every player on the bus.
    const TProcessResult list = Run(QStringLiteral("playerctl"), { "-l" });
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.split('\n').contains(QStringLiteral("ruvobox"))) << list.out.toStdString();

    // No desktop file of ours anywhere the desktop looks (whatever this machine has installed).
    QTemporaryDir noData;
    ::setenv("XDG_DATA_HOME", noData.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_DIRS", noData.path().toLocal8Bit().constData(), 1);
    // The root properties are read while both data folder variables point at an empty folder; the
    // variables are removed right after.
    const QDBusMessage reply = Call(kProperties, QStringLiteral("GetAll"), { kRoot });
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap root = MapOf(reply.arguments().at(0));
    EXPECT_EQ(root.value("Identity").toString(), QStringLiteral("Ruvobox"));
    // DesktopEntry names a desktop file that exists, or is left out.
    EXPECT_FALSE(root.contains("DesktopEntry")) << root.value("DesktopEntry").toString().toStdString();
    EXPECT_TRUE(root.value("CanQuit").toBool());
    EXPECT_TRUE(root.value("CanRaise").toBool());
    EXPECT_FALSE(root.value("HasTrackList").toBool());
    EXPECT_EQ(root.value("SupportedUriSchemes").toStringList(), QStringList { "file" });
    const QStringList mimeTypes = root.value("SupportedMimeTypes").toStringList();
    for (const char* type : { "audio/mpeg", "audio/x-wav", "audio/flac", "audio/x-vorbis+ogg",
             "audio/x-opus+ogg", "audio/mp4" })
        EXPECT_TRUE(mimeTypes.contains(QString::fromLatin1(type))) << type;

    // GLib's client reads the object's description.
    const TProcessResult xml = Run(QStringLiteral("gdbus"),
        { "introspect", "--session", "--dest", kBusName, "--object-path", kPath });
    ASSERT_EQ(xml.exitCode, 0) << xml.err.toStdString();
    // Some lines of gdbus's rendering of the introspection data, among them the readwrite Volume
    // and the Seeked signal.
    for (const char* line :
        { "interface org.mpris.MediaPlayer2.Player {", "SetPosition(in  o TrackId,",
            "readwrite d Volume", "Seeked(x Position);", "Raise();" }) {
        EXPECT_TRUE(xml.out.contains(QString::fromLatin1(line))) << line;
    }
}

TEST_F(MprisTest, PlayerctlPressesTheButtonsThatMatchTheState)
{
    struct Case
    {
        const char* name;
        TMprisStatus before;
        const char* command;
        std::vector<std::string> presses;
        TMprisStatus after;
        const char* shown; // what `playerctl status` prints afterwards
    };
    const TMprisStatus stopped = TMprisStatus::Stopped;
    const TMprisStatus playing = TMprisStatus::Playing;
    const TMprisStatus paused = TMprisStatus::Paused;
    // Play on a paused player presses Pause, which resumes playback. A command that would change
    // nothing presses nothing.
    const Case cases[] = {
        { "play when stopped starts", stopped, "play", { "Play" }, playing, "Playing" },
        { "play when playing does nothing", playing, "play", {}, playing, "Playing" },
        { "play when paused resumes", paused, "play", { "Pause" }, playing, "Playing" },
        { "pause when playing", playing, "pause", { "Pause" }, paused, "Paused" },
        { "pause when paused stays", paused, "pause", {}, paused, "Paused" },
        { "pause when stopped does nothing", stopped, "pause", {}, stopped, "Stopped" },
        { "play-pause when stopped starts", stopped, "play-pause", { "Play" }, playing, "Playing" },
        { "play-pause when playing pauses", playing, "play-pause", { "Pause" }, paused, "Paused" },
        { "play-pause when paused resumes", paused, "play-pause", { "Pause" }, playing, "Playing" },
        { "stop", playing, "stop", { "Stop" }, stopped, "Stopped" },
        { "next", playing, "next", { "Next" }, playing, "Playing" },
        { "previous", paused, "previous", { "Previous" }, paused, "Paused" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetStatus also notifies the service, so each case starts from a state the service has
        // been told.
        player.SetStatus(c.before);
        player.calls.clear();
        const TProcessResult result = Playerctl({ QString::fromLatin1(c.command) });
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The command's request may still be queued when playerctl exits; Settle waits until it
        // has run.
        Settle();
        EXPECT_EQ(player.calls, c.presses);
        EXPECT_EQ(player.status, c.after);
        // Reading the status back through playerctl checks that the service reports what the
        // player holds.
        EXPECT_EQ(Playerctl({ "status" }).out, QString::fromLatin1(c.shown));
    }
}

TEST_F(MprisTest, PropertiesChangedTellsEachChangeOnce)
{
    player.SetStatus(TMprisStatus::Playing);
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("PlaybackStatus").empty(); }));
    EXPECT_EQ(log.ValuesOf("PlaybackStatus").back().toString(), QStringLiteral("Playing"));

    // A notice without a change sends nothing: the next signal is the volume's own.
    service->StateChanged();
    service->SongChanged();
    player.volume = 100;
    service->VolumeChanged();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Volume").empty(); }));
    // Two changes in all, the Playing one and the volume's, and volume 100 is reported as 1.0.
    ASSERT_EQ(log.changes.size(), 2u);
    EXPECT_EQ(log.changes.back().keys(), QStringList { "Volume" });
    EXPECT_DOUBLE_EQ(log.changes.back().value("Volume").toDouble(), 1.0);

    player.shuffle = true;
    player.repeat = true;
    // repeat is reported as LoopStatus Playlist, and both options arrive in one change.
    service->OptionsChanged();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Shuffle").empty(); }));
    EXPECT_TRUE(log.changes.back().value("Shuffle").toBool());
    EXPECT_EQ(log.changes.back().value("LoopStatus").toString(), QStringLiteral("Playlist"));

    // Next moves to "second", which must come with a new track id that the service now reports.
    const QString firstId = service->TrackId();
    player.NextButton();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Metadata").empty(); }));
    const QVariantMap metadata = MapOf(log.ValuesOf("Metadata").back());
    EXPECT_EQ(metadata.value("xesam:title").toString(), QStringLiteral("second"));
    const QString secondId = metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(secondId, service->TrackId());
    // Track ids are the program's own: /org/mpris is reserved for the protocol's names.
    EXPECT_TRUE(secondId.startsWith(QStringLiteral("/org/ruvobox/"))) << secondId.toStdString();

    // The list emptied: no track, and nothing to play, pause or skip.
    player.queue.clear();
    service->SongChanged();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("CanPlay").empty(); }));
    EXPECT_FALSE(log.changes.back().value("CanPlay").toBool());
    EXPECT_FALSE(log.changes.back().value("CanGoNext").toBool());
    EXPECT_FALSE(log.changes.back().value("CanSeek").toBool());
    EXPECT_EQ(MapOf(log.changes.back().value("Metadata")).keys(), QStringList { "mpris:trackid" });
    // The protocol's own id for no track.
    EXPECT_EQ(service->TrackId(), QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
}

TEST_F(MprisTest, MetadataCarriesTheJapaneseNamesOfTheCdTrack)
{
    // A CD track: the disc's title as the album, the track's number and names.
    TMprisTrack track;
    track.key = "CD 0x00001700 3";
    track.title = kTitleAnsi;
    track.artist = kArtistAnsi;
    track.album = kAlbumAnsi;
    track.trackNumber = 3;
    track.lengthUs = 245 * kSecond;
    track.artPath = kArtAnsi;
    player.queue = { track };
    player.SetStatus(TMprisStatus::Playing);
    service->SongChanged();

    // mpris:length is in microseconds (245 s), the picture path becomes a percent-encoded file
    // URL, and playerctl prints the track id in quotes.
    const TProcessResult result = Playerctl({ "metadata", "--format",
        "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:trackNumber}}|{{mpris:length}}|"
        "{{mpris:artUrl}}|{{mpris:trackid}}" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out.toStdString(),
        "桜の下で|山田花子|春の歌集|3|245000000|"
        "file:///tmp/%E3%82%B8%E3%83%A3%E3%82%B1%E3%83%83%E3%83%88/%E8%A1%A8%E7%B4%99.jpg|'"
            + service->TrackId().toStdString() + "'");

    // The same values read straight from D-Bus; xesam:artist is a list of strings.
    const QVariantMap metadata = MapOf(GetProperty(kPlayer, QStringLiteral("Metadata")));
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList { "山田花子" });
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 245 * kSecond);

    // Names CP932 lacks, and a picture path with a quote and a question mark in it.
    track.key = "CD 0x00001700 4";
    // Utf8ToAnsi and HostPathToAnsi give the host's form of names CP932 cannot hold, and the
    // metadata must bring back the same UTF-8.
    track.title = platform::Utf8ToAnsi("Caf\xC3\xA9 \xF0\x9F\x8E\xB5");
    track.artPath = platform::HostPathToAnsi("/tmp/Bj\xC3\xB6rk/a\"b?.jpg");
    player.queue = { track };
    service->SongChanged();
    const TProcessResult other
        = Playerctl({ "metadata", "--format", "{{xesam:title}}|{{mpris:artUrl}}" });
    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    // In the URL the quote becomes %22 and the question mark %3F.
    EXPECT_EQ(other.out.toStdString(),
        "Caf\xC3\xA9 \xF0\x9F\x8E\xB5|file:///tmp/Bj%C3%B6rk/a%22b%3F.jpg");
}

TEST_F(MprisTest, PlayerctlReadsAndMovesThePosition)
{
    // Paused: while playing, the client adds the time gone by since it last read the position.
    player.SetStatus(TMprisStatus::Paused);
    // 12 s plus 500000 µs, which playerctl prints as 12.5.
    player.position = 12 * kSecond + 500000;
    TProcessResult result = Playerctl({ "position" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_DOUBLE_EQ(result.out.toDouble(), 12.5);

    // Moving to 30 s presses JumpTo once and is reported with Seeked at 30000000 µs.
    result = Playerctl({ "position", "30" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_TRUE(WaitUntil([&]() { return !log.seeks.empty(); }));
    EXPECT_EQ(log.seeks.back(), 30 * kSecond);
    EXPECT_EQ(player.calls, std::vector<std::string> { "JumpTo 30000000" });

    // "5-" moves relative to the current position: 5 s back from 30 s is 25 s.
    result = Playerctl({ "position", "5-" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_TRUE(WaitUntil([&]() { return log.seeks.size() == 2; }));
    EXPECT_EQ(log.seeks.back(), 25 * kSecond);
}

TEST_F(MprisTest, ATrackThatRestartsIsToldWithSeekedAndOneThatPlaysOnIsNot)
{
    player.SetStatus(TMprisStatus::Paused);
    player.position = 30 * kSecond;
    player.Notify(&TMprisService::StateChanged); // moved there while paused: a jump
    ASSERT_TRUE(WaitUntil([&]() { return !log.seeks.empty(); }));
    log.seeks.clear();
    // Paused, the position stands: a look at the same place is no jump.
    player.Notify(&TMprisService::StateChanged);
    // The song starts again from its beginning (Previous, or "repeatplay" with one song).
    player.position = 0;
    player.SetStatus(TMprisStatus::Playing);
    ASSERT_TRUE(WaitUntil([&]() { return !log.seeks.empty(); }));
    // Only the restart is reported, with Seeked at 0.
    EXPECT_EQ(log.seeks, std::vector<qlonglong> { 0 });
    // A seek the window reports itself is told once.
    player.position = 40 * kSecond;
    service->Seeked(player.position);
    ASSERT_TRUE(WaitUntil([&]() { return log.seeks.size() == 2; }));
    // The pause that follows is no jump, so after Settle only the two seeks remain.
    player.SetStatus(TMprisStatus::Paused);
    Settle();
    EXPECT_EQ(log.seeks, (std::vector<qlonglong> { 0, 40 * kSecond }));
}

TEST_F(MprisTest, SeekAndSetPositionKeepInsideTheTrack)
{
    struct Case
    {
        const char* name;
        bool relative; // Seek(offset), else SetPosition(current or stale id, position)
        bool staleId;
        int64_t value;
        std::vector<std::string> presses;
    };
    // Each case starts 10 s into a 100 s song. Seek by +20 s goes to 30 s, by -60 s stops at 0,
    // and by +90 s reaches the end and becomes Next; the int64 extremes must not overflow into a
    // jump. SetPosition accepts only times in [0, length), so 100 s and -1 are ignored.
    const Case cases[] = {
        { "seek forward", true, false, 20 * kSecond, { "JumpTo 30000000" } },
        { "seek back before the start goes to 0", true, false, -60 * kSecond, { "JumpTo 0" } },
        { "seek past the end is the next song", true, false, 90 * kSecond, { "Next" } },
        { "seek by the largest offset is the next song", true, false,
            std::numeric_limits<int64_t>::max(), { "Next" } },
        { "seek back by the largest offset", true, false, std::numeric_limits<int64_t>::min(),
            { "JumpTo 0" } },
        { "set position", false, false, 42 * kSecond, { "JumpTo 42000000" } },
        { "set position to the start", false, false, 0, { "JumpTo 0" } },
        { "set position past the end is ignored", false, false, 100 * kSecond, {} },
        { "set position before the start is ignored", false, false, -1, {} },
        { "set position of a stale track is ignored", false, true, 42 * kSecond, {} },
    };
    player.SetStatus(TMprisStatus::Playing);
    // The id of a track that was current once: after a full round the same song has a new id.
    const QString staleId = service->TrackId();
    player.NextButton();
    player.NextButton();
    ASSERT_NE(service->TrackId(), staleId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.position = 10 * kSecond;
        // The queue is reset and the service told each time, so every case starts on the first
        // song.
        player.queue = { Song("first"), Song("second") };
        service->SongChanged();
        player.calls.clear();
        log.seeks.clear();
        QDBusMessage reply;
        if (c.relative) {
            reply = Call(
                kPlayer, QStringLiteral("Seek"), { QVariant::fromValue(qlonglong(c.value)) });
        } else {
            const QString id = c.staleId ? staleId : service->TrackId();
            reply = Call(kPlayer, QStringLiteral("SetPosition"),
                { QVariant::fromValue(QDBusObjectPath(id)),
                    QVariant::fromValue(qlonglong(c.value)) });
        }
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        Settle();
        EXPECT_EQ(player.calls, c.presses);
        // Only jumps are reported with Seeked, at the position the player took.
        const bool jumped = !c.presses.empty() && c.presses.front().rfind("JumpTo", 0) == 0;
        if (jumped) {
            ASSERT_TRUE(WaitUntil([&]() { return !log.seeks.empty(); }));
            EXPECT_EQ(log.seeks.back(), player.position);
        }
    }
}

TEST_F(MprisTest, VolumeIsTheMixersVolume)
{
    // The host's volume is in percent and the bus's runs from 0 to 1, so 50 is 0.5.
    player.volume = 50;
    TProcessResult result = Playerctl({ "volume" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_DOUBLE_EQ(result.out.toDouble(), 0.5);

    // 0.25 becomes SetVolume 25, and the change comes back as a Volume signal.
    result = Playerctl({ "volume", "0.25" });
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Volume").empty(); }));
    EXPECT_EQ(player.calls, std::vector<std::string> { "SetVolume 25" });
    EXPECT_NEAR(log.ValuesOf("Volume").back().toDouble(), 0.25, 0.0001);

    struct Case
    {
        const char* name;
        QVariant value;
        bool mixer;
        const char* error; // nullptr: accepted
        std::vector<std::string> presses;
    };
    // Values are held within [0, 1] and rounded to whole percent, so 0.335 becomes 34. An integer
    // 0 is accepted. NaN and text get InvalidArgs, and no mixer gets NotSupported; none of these
    // presses anything.
    const Case cases[] = {
        { "full", 1.0, true, nullptr, { "SetVolume 100" } },
        { "above full is full", 2.5, true, nullptr, { "SetVolume 100" } },
        { "rounded to the bar's steps", 0.335, true, nullptr, { "SetVolume 34" } },
        { "negative is silence", -0.5, true, nullptr, { "SetVolume 0" } },
        { "an integer", 0, true, nullptr, { "SetVolume 0" } },
        { "not a number", std::nan(""), true, "org.freedesktop.DBus.Error.InvalidArgs", {} },
        { "a text", QStringLiteral("loud"), true, "org.freedesktop.DBus.Error.InvalidArgs", {} },
        { "no mixer", 0.75, false, "org.freedesktop.DBus.Error.NotSupported", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.hasMixer = c.mixer;
        player.calls.clear();
        const QDBusMessage reply = SetProperty(QStringLiteral("Volume"), c.value);
        if (c.error)
            EXPECT_EQ(reply.errorName().toStdString(), c.error);
        else
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        Settle();
        EXPECT_EQ(player.calls, c.presses);
    }

    // Without a mixer the volume last read stands; the mixer back, its volume is told.
    player.hasMixer = true;
    player.volume = 60;
    EXPECT_EQ(Playerctl({ "volume" }).out, QStringLiteral("0.600000"));
    player.hasMixer = false;
    player.volume = 10;
    // With no mixer the service keeps the 0.6 it last read rather than the 10 the player now
    // holds, and it refuses to set the volume.
    EXPECT_EQ(Playerctl({ "volume" }).out, QStringLiteral("0.600000"));
    EXPECT_NE(Playerctl({ "volume", "0.3" }).exitCode, 0);
    log.changes.clear();
    player.hasMixer = true;
    // Once the mixer is back, VolumeChanged reads 10 % and reports 0.1.
    service->VolumeChanged();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Volume").empty(); }));
    EXPECT_NEAR(log.ValuesOf("Volume").back().toDouble(), 0.1, 0.0001);
}

TEST_F(MprisTest, ShuffleAndLoopAreTheShuffleAndRepeatOptions)
{
    // The fixture's defaults: shuffle off and repeat off.
    EXPECT_EQ(Playerctl({ "shuffle" }).out, QStringLiteral("Off"));
    EXPECT_EQ(Playerctl({ "loop" }).out, QStringLiteral("None"));

    EXPECT_EQ(Playerctl({ "shuffle", "On" }).exitCode, 0);
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Shuffle").empty(); }));
    EXPECT_TRUE(player.shuffle);
    EXPECT_EQ(Playerctl({ "shuffle" }).out, QStringLiteral("On"));

    EXPECT_EQ(Playerctl({ "loop", "Playlist" }).exitCode, 0);
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("LoopStatus").empty(); }));
    EXPECT_TRUE(player.repeat);
    EXPECT_EQ(Playerctl({ "loop" }).out, QStringLiteral("Playlist"));

    // The repeat option repeats the whole list; there is no repeat of one track.
    player.calls.clear();
    // Track is a valid LoopStatus that the player cannot do, so NotSupported; Always is no
    // LoopStatus at all, so InvalidArgs.
    EXPECT_EQ(SetProperty(QStringLiteral("LoopStatus"), QStringLiteral("Track")).errorName(),
        QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
    EXPECT_EQ(SetProperty(QStringLiteral("LoopStatus"), QStringLiteral("Always")).errorName(),
        QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(SetProperty(QStringLiteral("Shuffle"), QStringLiteral("yes")).errorName(),
        QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    Settle();
    EXPECT_TRUE(player.calls.empty());
    EXPECT_TRUE(player.repeat);

    EXPECT_EQ(Playerctl({ "loop", "None" }).exitCode, 0);
    EXPECT_EQ(Playerctl({ "shuffle", "Off" }).exitCode, 0);
    Settle();
    // Two commands give two presses, in order.
    EXPECT_EQ(player.calls, (std::vector<std::string> { "Repeat off", "Shuffle off" }));
}

TEST_F(MprisTest, OpenUriAddsLocalSongsOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    // Empty files are enough for these cases. A folder named like a song is added next to them.
    for (const char* name :
        { "歌.mp3", "表 紙.WAV", "notes.txt", "picture.jpg", "café 한.mp3", "a\"b?.mp3", "1.flac",
            "2.OGG", "3.opus", "4.m4a", "5.mp4" }) {
        QFile file(folder + "/" + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder.mp3")));
    // Builds each file URI with Qt's own percent-encoding.
    auto fileUri = [&](const char* name) {
        return QUrl::fromLocalFile(folder + "/" + QString::fromUtf8(name)).toString();
    };
    const std::string folderAnsi = folder.toStdString(); // an ASCII temporary folder
    struct Case
    {
        const char* name;
        QString uri;
        const char* error; // nullptr: added
        std::string added; // ANSI path given to the window
    };
    const std::string invalid = "org.freedesktop.DBus.Error.InvalidArgs";
    // Accepted are existing local files with an audio suffix, in either letter case. Other schemes
    // and other hosts get NotSupported; missing files, folders, other suffixes including mp4, and
    // text that is no URI get InvalidArgs.
    const Case cases[] = {
        { "Japanese name", fileUri("歌.mp3"), nullptr, folderAnsi + "/\x89\xCC.mp3" },
        { "blank and trail byte 0x5C, upper-case extension", fileUri("表 紙.WAV"), nullptr,
            folderAnsi + "/\x95\x5C \x8E\x86.WAV" },
        { "remote", QStringLiteral("http://example.com/a.mp3"),
            "org.freedesktop.DBus.Error.NotSupported", "" },
        { "file on another host", QStringLiteral("file://otherhost/tmp/a.mp3"),
            "org.freedesktop.DBus.Error.NotSupported", "" },
        { "not audio", fileUri("notes.txt"), invalid.c_str(), "" },
        { "a picture", fileUri("picture.jpg"), invalid.c_str(), "" },
        { "missing", fileUri("missing.mp3"), invalid.c_str(), "" },
        { "a folder", fileUri("folder.mp3"), invalid.c_str(), "" },
        { "a character CP932 lacks", fileUri("café 한.mp3"), nullptr,
            folderAnsi + "/" + platform::HostPathToAnsi("café 한.mp3") },
        { "a double quote and a question mark", fileUri("a\"b?.mp3"), nullptr,
            folderAnsi + "/" + platform::HostPathToAnsi("a\"b?.mp3") },
        { "FLAC", fileUri("1.flac"), nullptr, folderAnsi + "/1.flac" },
        { "Ogg, upper-case extension", fileUri("2.OGG"), nullptr, folderAnsi + "/2.OGG" },
        { "Opus", fileUri("3.opus"), nullptr, folderAnsi + "/3.opus" },
        { "M4A", fileUri("4.m4a"), nullptr, folderAnsi + "/4.m4a" },
        { "a video's suffix", fileUri("5.mp4"), invalid.c_str(), "" },
        { "not a URI", QStringLiteral("just words"), invalid.c_str(), "" },
        { "empty", QString(), invalid.c_str(), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.calls.clear();
        player.opened.clear();
        const QDBusMessage reply = Call(kPlayer, QStringLiteral("OpenUri"), { c.uri });
        if (c.error)
            EXPECT_EQ(reply.errorName().toStdString(), c.error);
        else
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        Settle();
        // A refused URI opens nothing.
        if (c.error) {
            EXPECT_TRUE(player.opened.empty());
        } else {
            EXPECT_EQ(player.opened, std::vector<std::string> { c.added });
        }
    }

    // The desktop's client opens the same way.
    player.opened.clear();
    // playerctl open sends the same kind of URI.
    const TProcessResult result = Playerctl({ "open", fileUri("歌.mp3") });
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    Settle();
    EXPECT_EQ(player.opened, std::vector<std::string> { folderAnsi + "/\x89\xCC.mp3" });
}

TEST_F(MprisTest, AThousandPlayPausePressesRunOneAfterAnotherOnTheMainThread)
{
    player.SetStatus(TMprisStatus::Playing);
    player.calls.clear();
    // The window's waits dispatch events: the next request must still wait for this one.
    player.dispatchInPause = true;
    std::vector<QDBusPendingCall> pending;
    // All 1000 PlayPause calls are queued before any is answered. While playing, each presses
    // Pause, and an even number of toggles ends on Playing.
    for (int i = 0; i < 1000; ++i) {
        pending.push_back(client->asyncCall(
            QDBusMessage::createMethodCall(kBusName, kPath, kPlayer, QStringLiteral("PlayPause"))));
    }
    // Up to a minute for all 1000 presses.
    ASSERT_TRUE(WaitUntil([&]() { return player.calls.size() == 1000; }, 60000));
    for (const QDBusPendingCall& call : pending) {
        ASSERT_TRUE(WaitUntil([&]() { return call.isFinished(); }));
        ASSERT_FALSE(call.isError()) << call.error().message().toStdString();
    }
    EXPECT_EQ(player.calls, std::vector<std::string>(1000, "Pause"));
    EXPECT_EQ(player.status, TMprisStatus::Playing);
    // A depth of 1 shows that no request started while Pause was dispatching events.
    EXPECT_EQ(player.maxDepth, 1);
    EXPECT_TRUE(player.allOnMainThread);
    // No request is left queued.
    EXPECT_EQ(service->PendingCount(), 0u);
}

TEST_F(MprisTest, AnotherUsersClientIsRefusedByTheBus)
{
    // setpriv needs root to change the user id.
    if (::getuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    // Sends Stop as another user; the session bus must refuse it, so dbus-send fails and no button
    // is pressed.
    const TProcessResult result = Run(QStringLiteral("setpriv"),
        { "--reuid=65534", "--regid=65534", "--clear-groups", "dbus-send", "--session",
            "--print-reply", "--dest=org.mpris.MediaPlayer2.ruvobox", "/org/mpris/MediaPlayer2",
            "org.mpris.MediaPlayer2.Player.Stop" });
    EXPECT_NE(result.exitCode, 0) << result.out.toStdString();
    Settle();
    EXPECT_TRUE(player.calls.empty());
}

TEST_F(MprisTest, BadRequestsGetTheDBusErrorsAndPressNothing)
{
    struct Case
    {
        const char* name;
        QString interface;
        QString member;
        QList<QVariant> arguments;
        const char* error;
    };
    const auto variant = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
    // Each bad request gets its matching standard D-Bus error.
    const Case cases[] = {
        { "unknown property", kProperties, "Get", { kPlayer, QStringLiteral("Colour") },
            "org.freedesktop.DBus.Error.UnknownProperty" },
        { "property of an unknown interface", kProperties, "Get",
            { QStringLiteral("org.example.Other"), QStringLiteral("Volume") },
            "org.freedesktop.DBus.Error.UnknownInterface" },
        { "read-only property", kProperties, "Set",
            { kPlayer, QStringLiteral("PlaybackStatus"), variant(QStringLiteral("Playing")) },
            "org.freedesktop.DBus.Error.PropertyReadOnly" },
        { "read-only root property", kProperties, "Set",
            { kRoot, QStringLiteral("Identity"), variant(QStringLiteral("Other")) },
            "org.freedesktop.DBus.Error.PropertyReadOnly" },
        { "another rate", kProperties, "Set", { kPlayer, QStringLiteral("Rate"), variant(2.0) },
            "org.freedesktop.DBus.Error.NotSupported" },
        { "seek by a text", kPlayer, "Seek", { QStringLiteral("10") },
            "org.freedesktop.DBus.Error.InvalidArgs" },
        { "play with an argument", kPlayer, "Play", { 1 },
            "org.freedesktop.DBus.Error.InvalidArgs" },
        { "set position without a track id", kPlayer, "SetPosition",
            { QVariant::fromValue(qlonglong(5)) }, "org.freedesktop.DBus.Error.InvalidArgs" },
        { "unknown method", kPlayer, "Rewind", {}, "org.freedesktop.DBus.Error.UnknownMethod" },
        { "unknown interface", QStringLiteral("org.example.Other"), "Play", {},
            "org.freedesktop.DBus.Error.UnknownInterface" },
    };
    player.calls.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDBusMessage reply = Call(c.interface, c.member, c.arguments);
        EXPECT_EQ(reply.errorName().toStdString(), c.error);
    }
    Settle();
    // None of them reached a button.
    EXPECT_TRUE(player.calls.empty());
}

TEST(MprisDesktopEntry, NamesTheFirstDesktopFileThatExists)
{
    ASSERT_NE(g_app, nullptr);
    QTemporaryDir home;
    QTemporaryDir system;
    ASSERT_TRUE(home.isValid() && system.isValid());
    ::setenv("XDG_DATA_HOME", home.path().toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_DIRS", system.path().toLocal8Bit().constData(), 1);
    TFakePlayer player;
    platform::TMprisOptions options;
    options.busName = "org.mpris.MediaPlayer2.ruvobox-entry";
    // The names are tried in this order.
    options.desktopEntries = { "ruvobox", "ruvobox-autoplay-handler" };
    std::unique_ptr<TMprisService> service
        = TMprisService::Start(player, QDBusConnection::sessionBus(), options);
    ASSERT_NE(service, nullptr);
    auto write = [](const QString& folder, const QString& id) {
        QDir().mkpath(folder + "/applications");
        QFile file(folder + "/applications/" + id + ".desktop");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Ruvobox\nExec=ruvobox\n");
    };
    // No desktop file yet, so the entry is empty.
    EXPECT_EQ(service->DesktopEntry(), "");
    write(home.path(), QStringLiteral("ruvobox-autoplay-handler")); // written while registered
    // The file is found on the next read, without a restart.
    EXPECT_EQ(service->DesktopEntry(), "ruvobox-autoplay-handler");
    write(system.path(), QStringLiteral("ruvobox")); // installed
    // ruvobox comes first in desktopEntries, so it wins once it exists, even though it lives in
    // the system folder.
    EXPECT_EQ(service->DesktopEntry(), "ruvobox");
    service.reset();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
}

TEST_F(MprisTest, AQuitWhileTheExitQuestionIsOpenIsThatQuestion)
{
    // The window asks; a Quit from the desktop meanwhile asks nothing more.
    player.askingToQuit = true;
    // While the window is asking, a Quit is answered but presses nothing.
    EXPECT_EQ(Call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    Settle();
    EXPECT_TRUE(player.calls.empty());
    player.askingToQuit = false;

    // The desktop's Quit asks; more Quits while it is open are the same request, and the
    // user's Cancel ends them all. Other requests wait their turn.
    int inQuestion = 0;
    // Inside the Quit press, three more Quits and a Play are sent. A PendingCount of 1 shows that
    // the Quits were answered as part of the open question, leaving only the Play queued. An
    // ASSERT here ends only the lambda.
    player.onQuit = [this, &inQuestion]() {
        ++inQuestion;
        player.askingToQuit = true;
        for (int i = 0; i < 3; ++i)
            client->asyncCall(
                QDBusMessage::createMethodCall(kBusName, kPath, kRoot, QStringLiteral("Quit")));
        client->asyncCall(
            QDBusMessage::createMethodCall(kBusName, kPath, kPlayer, QStringLiteral("Play")));
        // The Quits were answered before the Play behind them was taken in.
        ASSERT_TRUE(WaitUntil([&]() { return service->PendingCount() == 1; }));
        player.askingToQuit = false; // Cancel
    };
    EXPECT_EQ(Call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitUntil([&]() { return player.calls.size() == 2; }));
    Settle();
    // Quit is pressed once, then the queued Play after the Cancel.
    EXPECT_EQ(player.calls, (std::vector<std::string> { "Quit", "Play" }));
    EXPECT_EQ(inQuestion, 1);
    // Asked again after the Cancel, it asks again.
    player.onQuit = [&inQuestion]() { ++inQuestion; };
    EXPECT_EQ(Call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(WaitUntil([&]() { return inQuestion == 2; }));
}

TEST_F(MprisTest, OnTheWayToTheNextSongTheStateStaysWhatTheClientsWereTold)
{
    player.SetStatus(TMprisStatus::Playing);
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("PlaybackStatus").empty(); }));
    log.changes.clear();
    // The player stops for a moment and takes the next song; clients see the song change only.
    player.movingOn = true;
    player.SetStatus(TMprisStatus::Stopped);
    player.queue.erase(player.queue.begin());
    service->SongChanged();
    // While moving on, clients are still told Playing, although the player is stopped.
    EXPECT_EQ(Playerctl({ "status" }).out, QStringLiteral("Playing"));
    player.SetStatus(TMprisStatus::Playing);
    player.movingOn = false;
    service->StateChanged();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("Metadata").empty(); }));
    Settle();
    // Only Metadata changed; the brief stop was never sent.
    EXPECT_TRUE(log.ValuesOf("PlaybackStatus").empty());

    // At the end of the list the stop is the state after the step.
    player.movingOn = true;
    player.SetStatus(TMprisStatus::Stopped);
    player.queue.clear();
    service->SongChanged();
    player.movingOn = false;
    service->StateChanged();
    ASSERT_TRUE(WaitUntil([&]() { return !log.ValuesOf("PlaybackStatus").empty(); }));
    // A single Stopped.
    EXPECT_EQ(log.ValuesOf("PlaybackStatus"), std::vector<QVariant> { QStringLiteral("Stopped") });
}

TEST_F(MprisTest, QuitThatEndsThePlayerDropsTheRequestsBehindIt)
{
    // An empty pending call until the lambda replaces it.
    QDBusPendingCall play = QDBusPendingCall::fromError(QDBusError());
    // Inside the Quit press, the service is destroyed while a Play waits in its queue.
    player.onQuit = [this, &play]() {
        // The window's exit question dispatches events; a Play sent meanwhile waits its turn.
        play = client->asyncCall(
            QDBusMessage::createMethodCall(kBusName, kPath, kPlayer, QStringLiteral("Play")));
        ASSERT_TRUE(WaitUntil([&]() { return service->PendingCount() == 1; }));
        player.service = nullptr;
        service.reset();
    };
    const QDBusMessage quit = Call(kRoot, QStringLiteral("Quit"));
    EXPECT_EQ(quit.type(), QDBusMessage::ReplyMessage) << quit.errorMessage().toStdString();
    ASSERT_TRUE(WaitUntil([&]() { return !service; }));
    ASSERT_TRUE(WaitUntil([&]() { return play.isFinished(); }));
    // The dropped Play still gets a normal reply, and nothing is pressed for it.
    EXPECT_FALSE(play.isError()) << play.error().message().toStdString();
    // Delivers posted events, so anything still queued on this thread has run before calls is
    // checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(player.calls, std::vector<std::string> { "Quit" });
    // The name is gone with the player.
    const TProcessResult list = Run(QStringLiteral("playerctl"), { "-l" });
    // The bus name went away with the service.
    EXPECT_FALSE(list.out.split('\n').contains(QStringLiteral("ruvobox")));
}

TEST_F(MprisTest, AFailingButtonOrReadStopsNothingBehindIt)
{
    player.SetStatus(TMprisStatus::Playing);
    player.failButtons = true;
    player.calls.clear();
    // playerctl's next succeeds even though the button throws.
    EXPECT_EQ(Playerctl({ "next" }).exitCode, 0);
    Settle();
    // The requests after the failed one still run.
    player.failButtons = false;
    EXPECT_EQ(Playerctl({ "pause" }).exitCode, 0);
    Settle();
    EXPECT_EQ(player.calls, (std::vector<std::string> { "Next", "Pause" }));
    EXPECT_EQ(player.status, TMprisStatus::Paused);

    // A read that fails is answered with an error, at once; the next read works again.
    player.failReads = true;
    const QDBusMessage failed
        = Call(kProperties, QStringLiteral("Get"), { kPlayer, QStringLiteral("Volume") });
    EXPECT_EQ(failed.type(), QDBusMessage::ErrorMessage);
    // The failed read is answered with org.freedesktop.DBus.Error.Failed.
    EXPECT_EQ(failed.errorName(), QStringLiteral("org.freedesktop.DBus.Error.Failed"));
    player.failReads = false;
    // 50 % again, now that reads work.
    EXPECT_EQ(Playerctl({ "volume" }).out, QStringLiteral("0.500000"));
}

TEST_F(MprisTest, ASecondPlayerOnTheBusTakesANameOfItsOwn)
{
    // A second connection to the private bus, for a second player.
    QDBusConnection other = QDBusConnection::connectToBus(
        QString::fromStdString(g_bus.address), QStringLiteral("second-player"));
    ASSERT_TRUE(other.isConnected());
    {
        TFakePlayer second;
        std::unique_ptr<TMprisService> two = TMprisService::Start(second, other);
        ASSERT_NE(two, nullptr);
        // The second player's name ends in .instance followed by the process id, and the first
        // keeps the plain name.
        EXPECT_EQ(two->BusName(), kBusName + QStringLiteral(".instance%1").arg(::getpid()));
        EXPECT_EQ(service->BusName(), kBusName);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second-player"));
}

} // namespace

#include "mpris_test.moc"
