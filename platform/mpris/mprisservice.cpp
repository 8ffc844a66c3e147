/*
 * Exposes the player to the desktop's media controls over the D-Bus session bus through the MPRIS
 * root and player interfaces. TMprisService::Start registers a TMprisObject at the fixed MPRIS
 * path, claims a bus name and takes a first snapshot of the host. The object decodes each incoming
 * call and checks its signature. It then either answers at once from a fresh snapshot (properties,
 * introspection) or hands an action to the service's bounded queue and replies straight away. The
 * service runs queued actions one per posted event and publishes after each one. Publish compares
 * a new snapshot with the last one told and emits PropertiesChanged, plus Seeked when the position
 * jumps; every host notification ends in Publish.
 */
#include "platform/mpris/mprisservice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include "platform/audio/songtypes.h"
#include "platform/text/text.h"
#include "platform/ui/qtansi.h"
#include "platform/ui/handlerguard.h"

namespace platform {

namespace {

    // The single object path used by the protocol: Start registers it, the destructor and a failed
    // Start unregister it, and every signal is sent from it.
    constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
    constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
    constexpr const char* kIntrospectableInterface = "org.freedesktop.DBus.Introspectable";
    // Track id reported while there is no current track; Read chooses it whenever the track key is
    // empty.
    constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    // Paths under /org/mpris are reserved for the protocol's own names (NoTrack above is one):
    // the tracks are named under the program's own prefix.
    constexpr const char* kTrackPrefix = "/org/ruvobox/Ruvobox/track/";

    // Standard D-Bus error names: every refused call is answered through Error with one of them
    // and a readable text.
    constexpr const char* kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    constexpr const char* kErrorNotSupported = "org.freedesktop.DBus.Error.NotSupported";
    constexpr const char* kErrorUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
    constexpr const char* kErrorUnknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
    constexpr const char* kErrorUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
    constexpr const char* kErrorReadOnly = "org.freedesktop.DBus.Error.PropertyReadOnly";
    // Answered when Enqueue refuses an action because kMaxPending actions are already waiting.
    constexpr const char* kErrorLimits = "org.freedesktop.DBus.Error.LimitsExceeded";
    // Sent by Handle for any exception that escapes a handler.
    constexpr const char* kErrorFailed = "org.freedesktop.DBus.Error.Failed";

    constexpr int kMaxVolume = 100; // the mixer's volume is in percent

    // Introspection data without the enclosing node element; HandleCall adds the wrapper. The
    // methods and properties listed here have to match what HandleRoot, HandlePlayer,
    // AllProperties and SetProperty accept, since clients rely on this list.
    const char* const kIntrospection = R"(  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg name="Offset" type="x" direction="in"/>
    </method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri">
      <arg name="Uri" type="s" direction="in"/>
    </method>
    <signal name="Seeked">
      <arg name="Position" type="x"/>
    </signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

    // Gives the MPRIS PlaybackStatus text; Stopped breaks to the final return, so any value
    // outside the two other named cases also reads as "Stopped".
    QString StatusText(TMprisStatus status)
    {
        switch (status) {
        case TMprisStatus::Playing:
            return QStringLiteral("Playing");
        case TMprisStatus::Paused:
            return QStringLiteral("Paused");
        case TMprisStatus::Stopped:
            break;
        }
        return QStringLiteral("Stopped");
    }

    QString LoopText(bool repeat)
    {
        // "repeatplay" sends a finished song to the end of the queue and wraps the CD order round:
        // the whole list repeats, there is no repeat of one track.
        return repeat ? QStringLiteral("Playlist") : QStringLiteral("None");
    }

    // A file URL of the path's own bytes, percent-encoded (a name need not be valid UTF-8).
    QString FileUrl(const std::string& ansiPath)
    {
        const std::string host = AnsiToUtf8(ansiPath);
        // toPercentEncoding keeps letters, digits, '-', '.', '_', '~' and the excluded '/', and
        // writes every other byte as %XX. The result is therefore pure ASCII, and fromLatin1 loses
        // nothing; a space in the name becomes %20.
        return QStringLiteral("file://")
            + QString::fromLatin1(QByteArray(host.data(), static_cast<qsizetype>(host.size()))
                                      .toPercentEncoding("/"));
    }

    // Builds the Metadata map. mpris:trackid is always present; a track with an empty key gets
    // that field alone. Every other field is added only when it has a value, so clients never see
    // an empty title or a zero length. xesam:artist goes out as a one-element string list, as its
    // MPRIS type is an array of strings.
    QVariantMap MetadataOf(const TMprisTrack& track, const QString& trackId)
    {
        QVariantMap map;
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId)));
        if (track.key.empty())
            return map;
        // The length is in microseconds; qlonglong makes it an int64 (x) on the bus.
        if (track.lengthUs > 0)
            map.insert(
                QStringLiteral("mpris:length"), QVariant::fromValue(qlonglong(track.lengthUs)));
        if (!track.title.empty())
            map.insert(QStringLiteral("xesam:title"), AnsiToQString(track.title));
        if (!track.artist.empty())
            map.insert(QStringLiteral("xesam:artist"), QStringList { AnsiToQString(track.artist) });
        if (!track.album.empty())
            map.insert(QStringLiteral("xesam:album"), AnsiToQString(track.album));
        if (track.trackNumber > 0)
            map.insert(QStringLiteral("xesam:trackNumber"), track.trackNumber);
        if (!track.artPath.empty()) {
            map.insert(QStringLiteral("mpris:artUrl"), FileUrl(track.artPath));
        }
        return map;
    }

    // A track is present exactly when its key is non-empty, the same test MetadataOf uses. Seeking
    // additionally needs a positive length, because Seek and SetPosition compare their targets
    // against lengthUs.
    bool HasTrack(const TMprisTrack& track) { return !track.key.empty(); }
    bool CanSeek(const TMprisTrack& track) { return HasTrack(track) && track.lengthUs > 0; }

    // A number given for a double property: clients send "d", some send integers.
    std::optional<double> NumberOf(const QVariant& value)
    {
        // Only numeric types pass: an integer 1 sent for Volume is read as 1.0, while a string
        // "0.5" or a boolean gives nullopt and the caller refuses it.
        switch (value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return value.toDouble();
        default:
            return std::nullopt;
        }
    }

    // Adds with clamping instead of wrapping. Overflow is only possible when both operands have
    // the same sign, so the sign of b tells which bound was crossed. For example, a = INT64_MAX -
    // 5 and b = 10 gives INT64_MAX. This keeps a huge Seek offset from turning into a position at
    // the other end.
    int64_t SaturatingAdd(int64_t a, int64_t b)
    {
        int64_t sum = 0;
        if (__builtin_add_overflow(a, b, &sum))
            return b > 0 ? std::numeric_limits<int64_t>::max()
                         : std::numeric_limits<int64_t>::min();
        return sum;
    }

    // Prints at most once per process, whatever the text: a second call with a different message
    // prints nothing, so repeated failed starts do not flood standard error.
    void ReportOnce(const std::string& text)
    {
        static std::once_flag once;
        std::call_once(once, [&text]() { std::fprintf(stderr, "%s\n", text.c_str()); });
    }

} // namespace

// Converts an MPRIS volume (0.0 to 1.0) to mixer percent. NaN gives -1; values outside the range
// are clamped; values between are rounded to the nearest percent, so 0.5 gives 50 and 0.756 gives
// 76. SetProperty refuses NaN before calling this, so -1 does not reach the mixer from there.
int MprisToMixerVolume(double volume)
{
    if (std::isnan(volume))
        return -1;
    if (volume <= 0.0)
        return 0;
    if (volume >= 1.0)
        return kMaxVolume;
    return static_cast<int>(std::lround(volume * kMaxVolume));
}

// The inverse mapping, clamped at both ends: 75 gives 0.75. A percent from 0 to 100 survives the
// round trip through MprisToMixerVolume, for example 33 to 0.33 and back to 33.
double MixerToMprisVolume(int percent)
{
    if (percent <= 0)
        return 0.0;
    if (percent >= kMaxVolume)
        return 1.0;
    return static_cast<double>(percent) / kMaxVolume;
}

// The object on the bus. Messages are answered on the service's thread (the main thread).
class TMprisObject : public QDBusVirtualObject
{
public:
    // Keeps only a reference back to the service, which owns this object through m_object and so
    // lives at least as long.
    explicit TMprisObject(TMprisService& service)
        : m_service(service)
    {
    }

    QString introspect(const QString&) const override
    {
        // The path argument is ignored: the object is registered as a single node, so every path
        // it answers has the same interfaces.
        return QString::fromLatin1(kIntrospection);
    }

    // Only method calls are handled; signals and replies return false. A call that arrives on a
    // thread other than the object's own is re-posted to the object's thread with a copy of the
    // message. True is returned at once, and Handle sends the reply later. This keeps every touch
    // of the host on the main thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(
                this, [this, message]() { Handle(message); }, Qt::QueuedConnection);
            return true;
        }
        Handle(message);
        return true;
    }

private:
    void Handle(const QDBusMessage& message);
    void HandleCall(const QDBusMessage& message);
    void HandleRoot(const QDBusMessage& message);
    void HandlePlayer(const QDBusMessage& message);
    void HandleProperties(const QDBusMessage& message);
    void HandleOpenUri(const QDBusMessage& message);
    QVariantMap AllProperties(const QString& interface);
    void SetProperty(const QDBusMessage& message, const QString& interface, const QString& name,
        const QVariant& value);

    // Callers that flagged their call as needing no reply get nothing, neither a reply nor an
    // error.
    void Reply(const QDBusMessage& message, const QList<QVariant>& arguments = {})
    {
        if (message.isReplyRequired())
            m_service.m_bus.send(message.createReply(arguments));
    }
    void Error(const QDBusMessage& message, const char* name, const QString& text)
    {
        if (message.isReplyRequired())
            m_service.m_bus.send(message.createErrorReply(QString::fromLatin1(name), text));
    }
    // Queues the action and answers; a full queue is an error.
    void Run(const QDBusMessage& message, std::function<void()> action)
    {
        // The reply only says the action was accepted: it runs later from RunNext, and whatever
        // happens there is not reported to this caller.
        if (!m_service.Enqueue(std::move(action))) {
            Error(message, kErrorLimits, QStringLiteral("Too many requests are waiting"));
            return;
        }
        Reply(message);
    }

    // The owning service; through it the handlers reach the bus, the host, the queue and the quit
    // flag.
    TMprisService& m_service;
};

void TMprisObject::Handle(const QDBusMessage& message)
{
    // A read that fails (the player could not answer) is the caller's error, not the user's:
    // no box, an error reply, a line on standard error.
    try {
        HandleCall(message);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Ruvobox: a desktop request failed: %s\n", error.what());
        // The exception's text becomes the error reply's message; a throw that is not a
        // std::exception gets a fixed text and no line on standard error.
        Error(message, kErrorFailed, QString::fromUtf8(error.what()));
    } catch (...) {
        Error(message, kErrorFailed, QStringLiteral("The request failed"));
    }
}

// Dispatches on the interface name. Properties and Introspectable are answered here or in
// HandleProperties; the two MPRIS interfaces go to their own handlers.
void TMprisObject::HandleCall(const QDBusMessage& message)
{
    const QString interface = message.interface();
    const QString member = message.member();
    if (interface == QLatin1String(kPropertiesInterface)) {
        HandleProperties(message);
    } else if (interface == QLatin1String(kIntrospectableInterface)) {
        if (member == QLatin1String("Introspect")) {
            // The interface list from introspect is wrapped in a node element to make a complete
            // introspection document.
            Reply(message,
                { QStringLiteral("<node>\n") + introspect(message.path())
                    + QStringLiteral("</node>\n") });
        } else {
            Error(message, kErrorUnknownMethod, member);
        }
    } else if (interface == QLatin1String(kRootInterface)) {
        HandleRoot(message);
    } else if (interface == QLatin1String(kPlayerInterface)) {
        HandlePlayer(message);
    } else if (interface.isEmpty()) {
        // A call without an interface: the member names of the two interfaces do not overlap.
        if (member == QLatin1String("Raise") || member == QLatin1String("Quit"))
            HandleRoot(message);
        else
            HandlePlayer(message);
    } else {
        // Any other named interface is unknown; the error carries its name.
        Error(message, kErrorUnknownInterface, interface);
    }
}

// Both root methods take no arguments, so a non-empty signature is refused before the member is
// looked at. An unknown member sent with arguments therefore gets InvalidArgs rather than
// UnknownMethod.
void TMprisObject::HandleRoot(const QDBusMessage& message)
{
    const QString member = message.member();
    TMprisHost& host = m_service.m_host;
    if (!message.signature().isEmpty()) {
        Error(message, kErrorInvalidArgs, QStringLiteral("%1 takes no arguments").arg(member));
    } else if (member == QLatin1String("Raise")) {
        // Raise is queued like every action, so it runs after the requests that came before it.
        Run(message, [&host]() { host.Raise(); });
    } else if (member == QLatin1String("Quit")) {
        // The exit question asks once: a Quit while it is open, or while another Quit waits,
        // is that same request.
        TMprisService& service = m_service;
        // m_quitQueued is set only after a successful enqueue and cleared by the action just
        // before host.Quit runs. While Quit is asking, IsAskingToQuit covers the gap. Two Quit
        // calls in a row: the first queues and sets the flag, the second only replies.
        if (service.m_quitQueued || host.IsAskingToQuit()) {
            Reply(message);
            return;
        }
        const bool queued = service.Enqueue([&service, &host]() {
            // Cleared before Quit, so the flag never stays set once the queued action has been
            // taken, even if Quit returns without ending the player.
            service.m_quitQueued = false;
            host.Quit();
        });
        if (!queued) {
            Error(message, kErrorLimits, QStringLiteral("Too many requests are waiting"));
            return;
        }
        // Set only here, after Enqueue succeeded: when the queue is full nothing is flagged, and a
        // later Quit can try again.
        service.m_quitQueued = true;
        Reply(message);
    } else {
        Error(message, kErrorUnknownMethod, member);
    }
}

void TMprisObject::HandlePlayer(const QDBusMessage& message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QList<QVariant> args = message.arguments();
    TMprisService& service = m_service;
    TMprisHost& host = m_service.m_host;

    // The shared check for the six argument-less player methods: a wrong signature is refused at
    // once, otherwise the action is queued.
    auto noArguments = [&](std::function<void()> action) {
        if (!signature.isEmpty())
            Error(message, kErrorInvalidArgs, QStringLiteral("%1 takes no arguments").arg(member));
        else
            Run(message, std::move(action));
    };

    // Each request is decided when it runs, from the state the earlier ones left.
    if (member == QLatin1String("Play")) {
        // A paused song is resumed through PauseButton and a stopped one started through
        // PlayButton. While playing nothing happens, so repeated Play calls do no harm.
        noArguments([&host]() {
            const TMprisStatus status = host.PlaybackStatus();
            if (status == TMprisStatus::Paused)
                host.PauseButton(); // resumes where the song was paused
            else if (status == TMprisStatus::Stopped)
                host.PlayButton();
        });
    } else if (member == QLatin1String("Pause")) {
        // Acts only while playing: PauseButton on a paused song resumes it (as Play relies on), so
        // an unconditional press would turn Pause into a toggle.
        noArguments([&host]() {
            if (host.PlaybackStatus() == TMprisStatus::Playing)
                host.PauseButton();
        });
    } else if (member == QLatin1String("PlayPause")) {
        // Stopped starts playback; Playing and Paused both go through PauseButton, which flips
        // between them.
        noArguments([&host]() {
            if (host.PlaybackStatus() == TMprisStatus::Stopped)
                host.PlayButton();
            else
                host.PauseButton();
        });
    } else if (member == QLatin1String("Stop")) {
        noArguments([&host]() { host.StopButton(); });
    } else if (member == QLatin1String("Next")) {
        noArguments([&host]() { host.NextButton(); });
    } else if (member == QLatin1String("Previous")) {
        noArguments([&host]() { host.PreviousButton(); });
    } else if (member == QLatin1String("Seek")) {
        // Checking the signature first guarantees that args.at(0) exists and holds a 64-bit
        // integer.
        if (signature != QLatin1String("x")) {
            Error(message, kErrorInvalidArgs, QStringLiteral("Seek takes an offset (x)"));
            return;
        }
        const int64_t offset = args.at(0).toLongLong();
        // The offset is captured by value; the track and the current position are read only when
        // the action runs, so earlier queued requests are taken into account.
        Run(message, [&host, &service, offset]() {
            const TMprisTrack track = host.CurrentTrack();
            if (!CanSeek(track))
                return;
            // At 30 s with an offset of -45 s the target is -15 s and is clamped to 0. With a 200
            // s track at 30 s and an offset of +180 s, the target of 210 s is past the end, so the
            // next track is played instead of a jump.
            int64_t target = SaturatingAdd(host.PositionUs(), offset);
            if (target < 0)
                target = 0;
            if (target >= track.lengthUs) {
                host.NextButton();
                return;
            }
            host.JumpTo(target);
            // Seeked reports the position the host actually reached after JumpTo, which may differ
            // from the requested target.
            service.Seeked(host.PositionUs());
        });
    } else if (member == QLatin1String("SetPosition")) {
        if (signature != QLatin1String("ox")) {
            Error(message, kErrorInvalidArgs,
                QStringLiteral("SetPosition takes a track id (o) and a position (x)"));
            return;
        }
        // The track id is kept as its path string and compared with service.TrackId(), which reads
        // fresh state, so a song change since the call was queued makes the request stale.
        const QString trackId = args.at(0).value<QDBusObjectPath>().path();
        const int64_t position = args.at(1).toLongLong();
        Run(message, [&host, &service, trackId, position]() {
            // A request for a track that is no longer the current one is stale: ignored.
            if (trackId != service.TrackId())
                return;
            const TMprisTrack track = host.CurrentTrack();
            // A negative position or one at or past the end is ignored silently; the caller
            // already received a plain reply when the action was queued.
            if (!CanSeek(track) || position < 0 || position >= track.lengthUs)
                return;
            host.JumpTo(position);
            service.Seeked(host.PositionUs());
        });
    } else if (member == QLatin1String("OpenUri")) {
        HandleOpenUri(message);
    } else {
        Error(message, kErrorUnknownMethod, member);
    }
}

// Every check runs before anything is queued, in order: signature, URI syntax, a file scheme with
// an empty or localhost host, an absolute path, a regular file, a known song suffix, and a path
// the playlist encoding can hold. Any failure is returned to the caller as an error reply.
void TMprisObject::HandleOpenUri(const QDBusMessage& message)
{
    if (message.signature() != QLatin1String("s")) {
        Error(message, kErrorInvalidArgs, QStringLiteral("OpenUri takes a URI (s)"));
        return;
    }
    const QString uri = message.arguments().at(0).toString();
    const QUrl url(uri);
    // A bare name such as "song.mp3" parses but has no scheme, so it is refused here.
    if (!url.isValid() || url.scheme().isEmpty()) {
        Error(message, kErrorInvalidArgs, QStringLiteral("Not a URI: %1").arg(uri));
        return;
    }
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0
        || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
        Error(message, kErrorNotSupported, QStringLiteral("Only local files can be opened"));
        return;
    }
    // The path's own bytes: a name need not be valid UTF-8.
    const QByteArray hostPath = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // The decoded name is used only in messages and for the suffix check; stat and the conversion
    // below work on the raw bytes.
    const QString path = QFile::decodeName(hostPath);
    // "file:relative/x.mp3" is a valid file URL, but its path "relative/x.mp3" has no leading
    // slash and is refused.
    if (hostPath.isEmpty() || !hostPath.startsWith('/')) {
        Error(message, kErrorInvalidArgs, QStringLiteral("Not a file path: %1").arg(uri));
        return;
    }
    struct stat st { };
    // stat follows symbolic links, so a link to a regular song file is accepted.
    if (::stat(hostPath.constData(), &st) != 0) {
        Error(message, kErrorInvalidArgs, QStringLiteral("No such file: %1").arg(path));
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        Error(message, kErrorInvalidArgs, QStringLiteral("Not a song file: %1").arg(path));
        return;
    }
    // QFileInfo::suffix takes the part after the last dot, so "/music/a.tar.flac" is checked as
    // "flac".
    const QByteArray suffix = QFileInfo(path).suffix().toUtf8();
    if (!audio::IsSongFileSuffix(std::string_view(suffix.constData(), static_cast<size_t>(suffix.size())))) {
        Error(message, kErrorInvalidArgs, QStringLiteral("Not a song file the player plays: %1").arg(path));
        return;
    }
    const std::string ansi
        = HostPathToAnsi(std::string_view(hostPath.constData(), static_cast<size_t>(hostPath.size())));
    if (ansi.find('?') != std::string::npos) {
        // Only when no code was left for a character the name holds.
        Error(message, kErrorInvalidArgs,
            QStringLiteral("The path has characters the playlist cannot hold: %1").arg(path));
        return;
    }
    TMprisHost& host = m_service.m_host;
    // The converted path is moved into the action; OpenFile receives it when the action runs, not
    // the URI.
    Run(message, [&host, ansiPath = ansi]() { host.OpenFile(ansiPath); });
}

// Builds every property of one interface from fresh state on each call. Get uses it and picks one
// entry, so reading a single property still reads the whole snapshot. An unknown interface gives
// an empty map. Root values are fixed apart from DesktopEntry, which is looked up on the file
// system each time.
QVariantMap TMprisObject::AllProperties(const QString& interface)
{
    QVariantMap map;
    if (interface == QLatin1String(kRootInterface)) {
        map.insert(QStringLiteral("CanQuit"), true);
        map.insert(QStringLiteral("CanRaise"), true);
        map.insert(QStringLiteral("HasTrackList"), false);
        map.insert(QStringLiteral("Identity"), QStringLiteral("Ruvobox"));
        // Only a desktop file that exists: clients look it up for the name and the icon.
        const std::string entry = m_service.DesktopEntry();
        if (!entry.empty())
            map.insert(QStringLiteral("DesktopEntry"), QString::fromStdString(entry));
        map.insert(QStringLiteral("SupportedUriSchemes"), QStringList { QStringLiteral("file") });
        QStringList mimeTypes;
        // Each song type's mimeTypes text holds its types separated by ';'; splitting makes one
        // list entry per type.
        for (const audio::SongFileType& type : audio::kSongFileTypes) {
            mimeTypes += QString::fromLatin1(type.mimeTypes.data(), static_cast<qsizetype>(type.mimeTypes.size()))
                             .split(QLatin1Char(';'));
        }
        map.insert(QStringLiteral("SupportedMimeTypes"), mimeTypes);
    } else if (interface == QLatin1String(kPlayerInterface)) {
        // Read also moves the track serial on when the song changed, so the id given here matches
        // the one Publish tells.
        const TMprisService::TSnapshot now = m_service.Read();
        map.insert(QStringLiteral("PlaybackStatus"), StatusText(now.status));
        map.insert(QStringLiteral("LoopStatus"), LoopText(now.repeat));
        // The rate is fixed at 1.0, with the minimum and maximum equal to it; SetProperty accepts
        // only 1.0 and 0.0.
        map.insert(QStringLiteral("Rate"), 1.0);
        map.insert(QStringLiteral("Shuffle"), now.shuffle);
        map.insert(QStringLiteral("Metadata"), MetadataOf(now.track, now.trackId));
        map.insert(QStringLiteral("Volume"), MixerToMprisVolume(now.volume));
        // Position is read live from the host, not from the snapshot, and is 0 without a track;
        // qlonglong gives it the x type.
        map.insert(QStringLiteral("Position"),
            QVariant::fromValue(
                qlonglong(HasTrack(now.track) ? m_service.m_host.PositionUs() : 0)));
        map.insert(QStringLiteral("MinimumRate"), 1.0);
        map.insert(QStringLiteral("MaximumRate"), 1.0);
        map.insert(QStringLiteral("CanGoNext"), HasTrack(now.track));
        map.insert(QStringLiteral("CanGoPrevious"), HasTrack(now.track));
        map.insert(QStringLiteral("CanPlay"), HasTrack(now.track));
        map.insert(QStringLiteral("CanPause"), HasTrack(now.track));
        map.insert(QStringLiteral("CanSeek"), CanSeek(now.track));
        // CanControl is always true, so clients keep showing the controls even without a track.
        map.insert(QStringLiteral("CanControl"), true);
    }
    return map;
}

void TMprisObject::HandleProperties(const QDBusMessage& message)
{
    const QString member = message.member();
    const QString signature = message.signature();
    const QList<QVariant> args = message.arguments();
    // Only the two MPRIS interfaces have properties: Get and Set refuse any other name with
    // UnknownInterface, while GetAll answers an empty map.
    auto knownInterface = [](const QString& name) {
        return name == QLatin1String(kRootInterface) || name == QLatin1String(kPlayerInterface);
    };
    if (member == QLatin1String("GetAll")) {
        if (signature != QLatin1String("s")) {
            Error(message, kErrorInvalidArgs, QStringLiteral("GetAll takes an interface (s)"));
            return;
        }
        const QString interface = args.at(0).toString();
        // An unknown interface has no properties (an empty answer, as for Introspectable).
        Reply(message, { AllProperties(interface) });
    } else if (member == QLatin1String("Get")) {
        if (signature != QLatin1String("ss")) {
            Error(message, kErrorInvalidArgs, QStringLiteral("Get takes an interface and a name"));
            return;
        }
        const QString interface = args.at(0).toString();
        const QString name = args.at(1).toString();
        if (!knownInterface(interface)) {
            Error(message, kErrorUnknownInterface, interface);
            return;
        }
        const QVariantMap all = AllProperties(interface);
        const auto found = all.constFind(name);
        if (found == all.constEnd()) {
            Error(message, kErrorUnknownProperty, name);
            return;
        }
        // Wrapped in QDBusVariant so the value goes on the wire with the v type the signature
        // promises.
        Reply(message, { QVariant::fromValue(QDBusVariant(found.value())) });
    } else if (member == QLatin1String("Set")) {
        if (signature != QLatin1String("ssv")) {
            Error(message, kErrorInvalidArgs,
                QStringLiteral("Set takes an interface, a name and a value"));
            return;
        }
        const QString interface = args.at(0).toString();
        if (!knownInterface(interface)) {
            Error(message, kErrorUnknownInterface, interface);
            return;
        }
        // The value arrives wrapped in a variant; it is unwrapped here so SetProperty sees the
        // plain value.
        SetProperty(
            message, interface, args.at(1).toString(), args.at(2).value<QDBusVariant>().variant());
    } else {
        Error(message, kErrorUnknownMethod, member);
    }
}

// Only Volume, Shuffle, LoopStatus and Rate of the player interface are writable. Any other name
// falls to the end: a name Get would know is read-only, the rest are unknown. Values are validated
// now and refused at once; the change itself is queued.
void TMprisObject::SetProperty(const QDBusMessage& message, const QString& interface,
    const QString& name, const QVariant& value)
{
    TMprisHost& host = m_service.m_host;
    if (interface == QLatin1String(kPlayerInterface)) {
        if (name == QLatin1String("Volume")) {
            const std::optional<double> volume = NumberOf(value);
            if (!volume || std::isnan(*volume)) {
                Error(message, kErrorInvalidArgs, QStringLiteral("Volume is a number"));
                return;
            }
            // Without a mixer there is nothing to set: the request is refused, not dropped.
            int current = 0;
            // The mixer is checked when the call arrives; the queued action checks again, because
            // the mixer may be gone by the time it runs. The value read into current is not used.
            if (!host.ReadVolume(current)) {
                Error(message, kErrorNotSupported, QStringLiteral("There is no volume control"));
                return;
            }
            // Out-of-range values are clamped, not refused: 1.7 gives 100, -0.2 gives 0, 0.5 gives
            // 50.
            const int units = MprisToMixerVolume(*volume);
            Run(message, [&host, units]() {
                int now = 0;
                if (host.ReadVolume(now))
                    host.SetVolume(units);
            });
            return;
        }
        if (name == QLatin1String("Shuffle")) {
            // Only a real boolean is accepted; an integer 1 is refused here, unlike for Volume.
            if (value.metaType().id() != QMetaType::Bool) {
                Error(message, kErrorInvalidArgs, QStringLiteral("Shuffle is a boolean"));
                return;
            }
            const bool on = value.toBool();
            Run(message, [&host, on]() { host.SetShufflePlay(on); });
            return;
        }
        if (name == QLatin1String("LoopStatus")) {
            // A value that is not a string becomes empty text, which matches none of the names
            // below and is refused with InvalidArgs.
            const QString text
                = value.metaType().id() == QMetaType::QString ? value.toString() : "";
            // Track is a valid MPRIS value the player cannot honour, so it is NotSupported rather
            // than InvalidArgs.
            if (text == QLatin1String("Track")) {
                Error(message, kErrorNotSupported,
                    QStringLiteral("Only the whole list repeats (Playlist)"));
                return;
            }
            if (text != QLatin1String("None") && text != QLatin1String("Playlist")) {
                Error(message, kErrorInvalidArgs,
                    QStringLiteral("LoopStatus is None, Track or Playlist"));
                return;
            }
            const bool on = text == QLatin1String("Playlist");
            Run(message, [&host, on]() { host.SetRepeatPlay(on); });
            return;
        }
        if (name == QLatin1String("Rate")) {
            const std::optional<double> rate = NumberOf(value);
            // A rate of 1.0, also when sent as an integer, is already in force and is answered
            // without queueing anything. 0.0 is queued as a pause. Any other number, and anything
            // that is not a number, is NotSupported.
            if (rate && *rate == 1.0) {
                Reply(message);
            } else if (rate && *rate == 0.0) {
                // A rate of 0 is a pause.
                Run(message, [&host]() {
                    if (host.PlaybackStatus() == TMprisStatus::Playing)
                        host.PauseButton();
                });
            } else {
                Error(message, kErrorNotSupported, QStringLiteral("Only the rate 1.0 plays"));
            }
            return;
        }
    }
    // AllProperties is built here only to tell a read-only name from an unknown one; for the
    // player it reads the host's state.
    if (AllProperties(interface).contains(name))
        Error(message, kErrorReadOnly, name);
    else
        Error(message, kErrorUnknownProperty, name);
}

// Steps run in a fixed order: check the connection, create the service, register the object, claim
// the bus name with a fallback, then take the first snapshot. The object is therefore in place
// before the name appears on the bus. Any failure returns null, stores the text when errorText is
// given, and prints it once.
std::unique_ptr<TMprisService> TMprisService::Start(
    TMprisHost& host, QDBusConnection bus, TMprisOptions options, std::string* errorText)
{
    auto fail = [errorText](const std::string& text) {
        const std::string line = "Ruvobox: desktop media control is off: " + text;
        if (errorText)
            *errorText = line;
        ReportOnce(line);
        return nullptr;
    };
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        return fail(reason.isEmpty() ? std::string("no D-Bus session bus")
                                     : "no D-Bus session bus (" + reason.toStdString() + ")");
    }
    std::unique_ptr<TMprisService> service(new TMprisService(host, bus, std::move(options)));
    if (!bus.registerVirtualObject(QString::fromLatin1(kObjectPath), service->m_object.get(),
            QDBusConnection::SingleNode)) {
        // m_busName is still empty here, so the service's destructor unregisters nothing when the
        // pointer is dropped.
        return fail("the object " + std::string(kObjectPath) + " is taken on the bus");
    }
    QString name = QString::fromStdString(service->m_options.busName);
    if (!bus.registerService(name)) {
        // Another player holds the name: MPRIS asks for a name of this instance then.
        name += QStringLiteral(".instance%1").arg(::getpid());
        if (!bus.registerService(name)) {
            // The object is unregistered here by hand because m_busName is still empty and the
            // destructor would skip it.
            bus.unregisterObject(QString::fromLatin1(kObjectPath));
            return fail("the bus name " + name.toStdString()
                + " was refused: " + bus.lastError().message().toStdString());
        }
    }
    service->m_busName = name;
    // The first snapshot is stored while m_published is still false, so Read does not replace the
    // status with an empty m_told. The first Publish then announces only what changed after
    // registration.
    service->m_told = service->Read();
    service->m_published = true;
    return service;
}

// The object is created with a reference back to the service; it appears on the bus only once
// Start registers it.
TMprisService::TMprisService(TMprisHost& host, QDBusConnection bus, TMprisOptions options)
    : m_host(host)
    , m_bus(std::move(bus))
    , m_options(std::move(options))
    , m_object(std::make_unique<TMprisObject>(*this))
{
}

// m_busName is set only at the end of a successful Start, so only a fully registered service
// undoes its registrations.
TMprisService::~TMprisService()
{
    if (!m_busName.isEmpty()) {
        m_bus.unregisterService(m_busName);
        m_bus.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

// Goes through Read, so it also moves the serial on if the song changed since the last look.
QString TMprisService::TrackId() { return Read().trackId; }

// Searches the data folders in order: XDG_DATA_HOME when it is absolute, otherwise
// $HOME/.local/share, then each absolute entry of XDG_DATA_DIRS, or the two default folders when
// that variable is unset or empty. It returns the first configured id, in option order, whose
// applications/<id>.desktop is a regular file in any folder. Empty ids and ids containing '/' are
// skipped. With no match the result is empty.
std::string TMprisService::DesktopEntry() const
{
    // The XDG data folders, as the desktop searches them for applications/<id>.desktop.
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home == '/')
        folders.push_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        folders.push_back(std::string(user) + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
    size_t start = 0;
    // "/a::b:/c" gives "/a" and "/c": the empty piece and the relative "b" are skipped. Allowing
    // start to equal the size handles a trailing ':', and the loop ends when start passes the
    // size.
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start && list[start] == '/')
            folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& id : m_options.desktopEntries) {
        if (id.empty() || id.find('/') != std::string::npos)
            continue;
        for (const std::string& folder : folders) {
            struct stat st { };
            const std::string path = folder + "/applications/" + id + ".desktop";
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return id;
        }
    }
    return {};
}

// A snapshot of the host, and not a pure read: it also updates m_lastVolume, m_trackKey and
// m_trackSerial. Start, Publish, AllProperties and TrackId all call it, so the ids they see agree.
TMprisService::TSnapshot TMprisService::Read()
{
    TSnapshot now;
    now.status = m_host.PlaybackStatus();
    now.repeat = m_host.IsRepeatPlay();
    now.shuffle = m_host.IsShufflePlay();
    now.hasVolume = m_host.ReadVolume(now.volume);
    // Without a mixer the last volume read stands (0 when there never was one).
    if (now.hasVolume)
        m_lastVolume = now.volume;
    else
        now.volume = m_lastVolume;
    // On the way from one song to the next the player stops or pauses for a moment: the
    // clients keep the state they were told.
    if (m_published && m_host.IsMovingOn())
        now.status = m_told.status;
    now.track = m_host.CurrentTrack();
    // Key "A" with serial 3, then key "B" gives serial 4. An empty key gives NoTrack and the
    // serial stays 4. Key "A" again gives serial 5 and the id ending in "/track/5".
    if (now.track.key != m_trackKey) {
        // A new song or track gets a new id, so a client's request for the old one is stale
        // even when the same song comes round again.
        m_trackKey = now.track.key;
        if (!m_trackKey.empty())
            ++m_trackSerial;
    }
    now.trackId = m_trackKey.empty()
        ? QString::fromLatin1(kNoTrack)
        : QString::fromLatin1(kTrackPrefix) + QString::number(m_trackSerial);
    return now;
}

// Every changed property goes out in a single PropertiesChanged signal, and nothing is sent when
// nothing changed. Position is never included; clients follow it through Seeked.
void TMprisService::Publish()
{
    const TSnapshot now = Read();
    QVariantMap changed;
    if (now.status != m_told.status)
        changed.insert(QStringLiteral("PlaybackStatus"), StatusText(now.status));
    if (now.repeat != m_told.repeat)
        changed.insert(QStringLiteral("LoopStatus"), LoopText(now.repeat));
    if (now.shuffle != m_told.shuffle)
        changed.insert(QStringLiteral("Shuffle"), now.shuffle);
    // Volumes are compared in mixer percent, so a change smaller than one percent is never told.
    if (now.volume != m_told.volume)
        changed.insert(QStringLiteral("Volume"), MixerToMprisVolume(now.volume));
    // Metadata is resent when either the track's data or its id changed, so a song coming round
    // again is announced with its new id.
    if (now.track != m_told.track || now.trackId != m_told.trackId)
        changed.insert(QStringLiteral("Metadata"), MetadataOf(now.track, now.trackId));
    // The four Can flags depend only on whether a track is present, so they are sent together when
    // that flips.
    if (HasTrack(now.track) != HasTrack(m_told.track)) {
        for (const char* name : { "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause" })
            changed.insert(QString::fromLatin1(name), HasTrack(now.track));
    }
    if (CanSeek(now.track) != CanSeek(m_told.track))
        changed.insert(QStringLiteral("CanSeek"), CanSeek(now.track));
    // Computed before m_told is overwritten, since it compares against the previous state.
    const bool sameTrack = now.trackId == m_told.trackId && HasTrack(now.track);
    m_told = now;
    if (!changed.isEmpty()) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
            QString::fromLatin1(kPropertiesInterface), QStringLiteral("PropertiesChanged"));
        // The invalidated list is empty because every changed value is sent in full.
        signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
        m_bus.send(signal);
    }
    // Clients move the position on by themselves while the track plays; when it jumps (the
    // song restarted by Previous, or by "repeatplay" with one song; a track rewound), they are
    // told with Seeked, as they are after a seek.
    // On the way to the next track the position is in between: it is not compared, and the
    // next look starts afresh.
    const bool movingOn = m_host.IsMovingOn();
    const int64_t position = m_host.PositionUs();
    const auto at = std::chrono::steady_clock::now();
    // Last time: 10 s while playing, so 2 s later 12 s is expected. A report of 3 s (Previous
    // restarted the song) is 9 s below that, and is told as Seeked if kJumpUs is under 9 s.
    if (sameTrack && !m_inSeek && m_positionKnown && !movingOn) {
        // While paused the expected position is the last one, without any advance.
        int64_t expected = m_lastPositionUs;
        if (m_lastPlaying)
            expected += std::chrono::duration_cast<std::chrono::microseconds>(at - m_lastPositionAt)
                            .count();
        // The clock of the clients and the player's differ a little: a smaller difference is
        // no jump.
        if (position < expected - kJumpUs || position > expected + kJumpUs)
            SendSeeked(position);
    }
    // The stored position counts as a baseline only with a track and outside a change of track;
    // otherwise the next call skips the comparison.
    m_positionKnown = HasTrack(now.track) && !movingOn;
    m_lastPositionUs = position;
    m_lastPositionAt = at;
    m_lastPlaying = now.status == TMprisStatus::Playing;
}

void TMprisService::SendSeeked(int64_t positionUs)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
        QString::fromLatin1(kPlayerInterface), QStringLiteral("Seeked"));
    // Seeked carries one 64-bit position in microseconds.
    signal << QVariant::fromValue(qlonglong(positionUs));
    m_bus.send(signal);
}

// Every host notification ends in the same full comparison, so which one arrived makes no
// difference to what is sent.
void TMprisService::StateChanged() { Publish(); }
void TMprisService::SongChanged() { Publish(); }
void TMprisService::VolumeChanged() { Publish(); }
void TMprisService::OptionsChanged() { Publish(); }

void TMprisService::Seeked(int64_t positionUs)
{
    // The track may have changed with the jump; clients learn that first. The jump is told
    // once, here.
    m_inSeek = true;
    Publish();
    m_inSeek = false;
    SendSeeked(positionUs);
}

// The limit counts only waiting actions: RunNext removes the running one from the queue before it
// runs.
bool TMprisService::Enqueue(std::function<void()> action)
{
    if (m_queue.size() >= kMaxPending)
        return false;
    m_queue.push_back(std::move(action));
    PostRun();
    return true;
}

void TMprisService::PostRun()
{
    // m_posted keeps at most one posted run in the event queue at any time.
    if (m_posted)
        return;
    m_posted = true;
    // Posted to the application, not to an object of this service: a request may end the
    // player, and the service with it, while its call is running.
    QObject* context = QCoreApplication::instance();
    // Without an application object, the service's own object serves as the context for the event.
    if (!context)
        context = m_object.get();
    // The weak copy lets the posted call find out whether the service is gone before it touches
    // this.
    const std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        context,
        [this, alive]() {
            if (alive.expired())
                return;
            // Cleared before RunNext so that the PostRun at the end of RunNext can post again.
            m_posted = false;
            RunNext();
        },
        Qt::QueuedConnection);
}

// Runs one action per posted event, then publishes so clients see its result at once, and posts
// again while actions remain.
void TMprisService::RunNext()
{
    // A handler that waits dispatches events, and with them this call: the request in hand
    // finishes first, then the next one is posted.
    if (m_running || m_queue.empty())
        return;
    std::function<void()> action = std::move(m_queue.front());
    m_queue.pop_front();
    // Taken before the action runs, because the action may destroy the service and with it
    // m_alive.
    const std::weak_ptr<bool> alive = m_alive;
    m_running = true;
    // What the desktop asked for is done as a click would be: an error is shown as a click's
    // would be, and the requests after it still run.
    Guarded(m_object.get(), action);
    if (alive.expired())
        return; // the action ended the player, and this service with it
    m_running = false;
    Publish();
    if (!m_queue.empty())
        PostRun();
}

} // namespace platform
