#pragma once

// Desktop media control: the jukebox as an MPRIS 2 media player on the D-Bus session bus
// (bus name "org.mpris.MediaPlayer2.ruvobox", object "/org/mpris/MediaPlayer2"), so the
// desktop's media keys, panels and command-line clients can drive it.
//
// The service reads the player's state from a host (the main window) and carries every
// request out through the host's button handlers, one at a time on the main thread, after the
// caller has had its answer: a handler may show a message box or wait, and a client must not
// hang on that, nor may a second request run inside the first one's waits. Texts from the host
// are ANSI (CP932) and become UTF-8 here, at the bus.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QString>

namespace platform {

enum class TMprisStatus { Stopped, Playing, Paused };

// The song or CD track the player has now.
struct TMprisTrack
{
    // Tells one song or track from another (a path, or the disc key and track number); empty:
    // no song and no track. A new key is a new track for the clients.
    std::string key; // ANSI
    std::string title; // ANSI; the CD track's name, or the song's title
    std::string artist; // ANSI
    std::string album; // ANSI; the disc's title
    int trackNumber = 0; // 0: none
    int64_t lengthUs = 0; // microseconds; 0: not known
    std::string artPath; // ANSI host path of the jacket picture shown; empty: none

    bool operator==(const TMprisTrack&) const = default;
};

// What the service needs of the player. Called on the main thread only.
class TMprisHost
{
public:
    virtual ~TMprisHost() = default;

    virtual TMprisStatus PlaybackStatus() = 0;
    virtual TMprisTrack CurrentTrack() = 0;
    virtual int64_t PositionUs() = 0; // in the current track
    virtual bool IsRepeatPlay() = 0; // "repeatplay"
    virtual bool IsShufflePlay() = 0; // "shuffleplay"
    // The output's volume as the window's volume bar shows it (0-100 %); false when there is
    // no mixer.
    virtual bool ReadVolume(int& percent) = 0;
    // True while the player moves from one song or track to the next (the end of one, Next,
    // Previous): the state it passes through on the way (a stop, a pause) is not the clients'.
    virtual bool IsMovingOn() { return false; }
    // True while the player asks whether to end (the exit question is open).
    virtual bool IsAskingToQuit() { return false; }

    // The transport buttons: Play, Pause (pauses and resumes), Stop, Next, and Rewind (the
    // previous CD track, or the song from its start).
    virtual void PlayButton() = 0;
    virtual void PauseButton() = 0;
    virtual void StopButton() = 0;
    virtual void NextButton() = 0;
    virtual void PreviousButton() = 0;
    // Moves the current track or song to this position (0 <= positionUs < its length).
    virtual void JumpTo(int64_t positionUs) = 0;
    virtual void SetVolume(int percent) = 0; // as the volume bar sets it, 0-100
    virtual void SetRepeatPlay(bool on) = 0;
    virtual void SetShufflePlay(bool on) = 0;
    // Adds a song file and starts it when nothing plays; ansiPath is absolute and exists.
    virtual void OpenFile(const std::string& ansiPath) = 0;
    virtual void Raise() = 0; // the hand-off's come-to-front
    virtual void Quit() = 0; // the exit path of the window
};

struct TMprisOptions
{
    std::string busName = "org.mpris.MediaPlayer2.ruvobox";
    // Desktop file ids (names without ".desktop"), in order of preference: the first one found
    // under applications/ of the XDG data folders is the player's DesktopEntry; none found, the
    // property is left out.
    std::vector<std::string> desktopEntries { "ruvobox" };
};

class TMprisObject;

class TMprisService
{
public:
    // Offers the player on bus. Null when the bus cannot be reached or the object cannot be
    // registered; the reason goes to errorText, and to stderr once per process. When the bus
    // name is taken, "<busName>.instance<pid>" is used. host outlives the service.
    static std::unique_ptr<TMprisService> Start(TMprisHost& host,
        QDBusConnection bus = QDBusConnection::sessionBus(), TMprisOptions options = {},
        std::string* errorText = nullptr);
    ~TMprisService();
    TMprisService(const TMprisService&) = delete;
    TMprisService& operator=(const TMprisService&) = delete;

    // The desktop file id reported as DesktopEntry; empty: none of the candidates exists.
    std::string DesktopEntry() const;

    // The name the service holds on the bus.
    const QString& BusName() const { return m_busName; }
    // The object path of the current track's id ("/org/mpris/MediaPlayer2/TrackList/NoTrack"
    // without a track).
    QString TrackId();

    // The host tells of changes; each sends PropertiesChanged for what differs from what the
    // clients were last told (nothing when nothing does).
    void StateChanged();
    void SongChanged();
    void VolumeChanged();
    void OptionsChanged();
    // After a jump inside the track (the Forward and Back buttons, a seek): Seeked.
    void Seeked(int64_t positionUs);

    // Requests taken from the bus but not yet carried out.
    std::size_t PendingCount() const { return m_queue.size(); }

    // Longest queue of requests; more are refused with a D-Bus error until it drains.
    static constexpr std::size_t kMaxPending = 10000;

private:
    friend class TMprisObject;
    TMprisService(TMprisHost& host, QDBusConnection bus, TMprisOptions options);

    struct TSnapshot
    {
        TMprisStatus status = TMprisStatus::Stopped;
        bool repeat = false;
        bool shuffle = false;
        bool hasVolume = false;
        int volume = 0;
        TMprisTrack track;
        QString trackId;
        bool operator==(const TSnapshot&) const = default;
    };

    TSnapshot Read();
    void Publish();
    void SendSeeked(int64_t positionUs);
    bool Enqueue(std::function<void()> action);
    void PostRun();
    void RunNext();

    TMprisHost& m_host;
    QDBusConnection m_bus;
    TMprisOptions m_options;
    QString m_busName;
    std::unique_ptr<TMprisObject> m_object;
    std::deque<std::function<void()>> m_queue;
    bool m_running = false;
    bool m_posted = false;
    bool m_published = false;
    TSnapshot m_told; // what the clients were last told
    // The position at the last publication, to tell a jump from the play moving on.
    static constexpr int64_t kJumpUs = 1500000;
    bool m_positionKnown = false;
    int64_t m_lastPositionUs = 0;
    std::chrono::steady_clock::time_point m_lastPositionAt {};
    bool m_lastPlaying = false;
    bool m_inSeek = false;
    int m_lastVolume = 0; // the volume last read, reported while there is no mixer
    bool m_quitQueued = false; // a Quit waits in the queue or runs
    std::string m_trackKey; // the key the track id belongs to
    uint64_t m_trackSerial = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// MPRIS volume (1.0 = full) to the mixer's percent, and back. NaN gives -1 (nothing to set).
int MprisToMixerVolume(double volume);
double MixerToMprisVolume(int percent);

} // namespace platform
