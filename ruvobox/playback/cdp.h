#pragma once

// TCDP: the player component. Audio CD tracks through the CD audio device's command messages
// (own play order, a 200 ms poll for disc arrival and removal, moving on when a track's play
// range ends) and song files through command strings under the alias "music".
// All calls, callbacks and timers run on the dispatcher's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatcher/dispatcher.h"
#include "platform/mci/mci.h"

namespace ruvobox {

class TCDP;
using TNotifyEvent = std::function<void(TCDP* sender)>;

// Mode of the CD device, and state of the "music" file.
enum TCDPMode {
    cdpPlaying = 0,
    cdpStopped = 1,
    cdpPaused = 2,
    cdpSeeking = 3,
    cdpNotReady = 4,
    cdpDoorOpen = 5,
};

enum TCDPTimeMode { cdpTrackPast, cdpTrackLeft, cdpTotalPast, cdpTotalLeft, cdpNone };

// A measured time: whole seconds and the text "%.03d:%.02d" (minutes, seconds).
struct TFileTime
{
    int seconds = 0;
    std::string text;
    int64_t milliseconds = 0; // the same time, to the millisecond
};

class TCDP
{
public:
    // Starts the 200 ms poll on dispatcher and lists the CD drives (EnumerateDrives).
    TCDP(platform::mci::Mci& mci, platform::Dispatcher& dispatcher);
    // Closes the CD device if one is open. An open "music" file stays open (the owner closes it).
    ~TCDP();
    TCDP(const TCDP&) = delete;
    TCDP& operator=(const TCDP&) = delete;

    // Properties
    bool IntroPlay = false;
    int IntroTime = 10;
    bool RepeatPlay = false;
    int Seconds = 3;
    std::string TimeFormat = "%.2d:%.2d";
    TCDPTimeMode TimeMode = cdpTrackPast;
    bool IsCdMode = true;
    TNotifyEvent OnCDInsert;
    TNotifyEvent OnCDExit;
    TNotifyEvent OnSongChange;
    TNotifyEvent OnTime;
    // A track played to its end (the device's notice) or an intro that has run its time. When
    // set, it decides what comes next; when not, the player goes on in its own order.
    TNotifyEvent OnTrackEnd;

    int NotifyAt() const { return m_notifyAt; }
    void SetNotifyAt(int seconds); // re-arms OnTime
    const std::vector<std::string>& PlayList() const { return m_playList; }
    void SetPlayList(const std::vector<std::string>& lines);
    bool ShufflePlay() const { return m_shufflePlay; }
    void SetShufflePlay(bool value);
    const std::string& Filename() const { return m_filename; }

    // CD device
    void EnumerateDrives();
    const std::vector<std::string>& DriveList() const { return m_driveList; }
    void OpenDevice(int index);
    void OpenDrive(int index);
    void SetTimeFormat(uint32_t format);
    void SetDoor(bool open);
    void CloseDevice();
    void PauseDevice();
    void StopDevice();
    void PlayFrom(uint32_t position);
    void SeekTo(uint32_t position);

    // CD queries
    TCDPMode Mode();
    bool IsReady();
    int DiscTrackCount();
    uint32_t Position();
    uint32_t TrackStart(int track);
    uint32_t TrackLengthMsf(int track);
    int TrackLength(int track);
    int CurrentTrackOrZero() const;
    int TrackElapsed();
    // The time into the current track in milliseconds, within 0 and the track's length; 0 when
    // the device is elsewhere.
    int64_t TrackElapsedMs();
    int FirstInOrder() const;
    int NextInOrder() const;
    int PreviousInOrder() const;

    // CD transport
    void Play();
    void PauseToggle();
    void Stop();
    void PlayTrack(int track);
    void SelectTrack(int track);
    void FirstTrack();
    void NextTrack();
    void SkipForward();
    void SkipBack();
    void Shuffle();

    // Files
    void PlayFile(const std::string& file);
    void StopFile();
    void PauseResumeFile();
    // Moves the open song to ms: a playing song plays on from there; a paused one stays paused
    // there and the next resume plays from it.
    void SeekFile(int64_t ms);
    void RestartFile();
    void ForwardFile(int lengthSeconds);
    void BackFile();
    TFileTime FilePosition();
    TFileTime FileLength(const std::string& file);

    // Gapless play: the song file the open one goes on with, sample for sample (same sample
    // format only). True when cued. When its first sample is heard, Filename() is the cued
    // file and OnFileJoined fires. Any stop, seek or other song played drops the cue.
    bool CueFile(const std::string& file);
    // Takes the cue back: true when none of it will be heard (or nothing was cued), false when
    // it is being heard already (OnFileJoined is on its way).
    bool DropFileCue();
    const std::string& CuedFile() const { return m_cuedFile; }
    TNotifyEvent OnFileJoined;
    // The same for CD tracks: the track that follows the playing one in the same run.
    bool CueTrack(int track);
    bool DropTrackCue();
    int CuedTrack() const { return m_cuedTrack; }
    // The cued track is heard: CurrentTrack and OrderIndex are it now.
    TNotifyEvent OnTrackJoined;
    TCDPMode GetFileState() const { return FileState; }
    void SetFileState(TCDPMode state) { FileState = state; }

    // The poll, run by the timer every 200 ms (also callable between the owner's actions).
    void PollTick();

    // State, readable for the owner and for tests.
    platform::mci::DeviceId DeviceId = 0;
    int OrderIndex = 0;
    int CurrentTrack = 1;
    bool Paused = false;
    bool MediaPresent = false;
    int PollCount = 0;
    bool Notified = false;
    bool TickBusy = false;
    platform::mci::MciError LastError = 0;
    TCDPMode FileState = cdpPlaying;

    // Draws a whole number in [0, n) for Shuffle; without one, each Shuffle seeds a generator
    // from the clock. Tests put their own.
    void SetRandomSource(std::function<int(int n)> random) { m_random = std::move(random); }

private:
    uint32_t Status(uint32_t item, int track = 0, bool withTrack = false);
    platform::mci::MciError SendString(const std::string& command, std::string* answer = nullptr);
    void OnMciNotify(platform::mci::NotifyCode code);
    void CdInserted();
    void CdRemoved();
    void FillPlayListInOrder();
    int OrderEntry(int index) const;
    int PositionInOrder(int track) const;
    void SetCurrentTrack(int track);
    platform::mci::NotifyHandler NotifyHandler();
    TFileTime ToFileTime(const std::string& answer) const;
    void Fire(const TNotifyEvent& event);

    platform::mci::Mci& m_mci;
    platform::Dispatcher& m_dispatcher;
    platform::Dispatcher::TimerId m_pollTimer = 0;
    std::shared_ptr<TCDP*> m_self;
    std::vector<std::string> m_driveList;
    std::vector<std::string> m_playList;
    std::string m_filename;
    // A seek while paused leaves the device stopped at the new place, where resume does
    // nothing: the next resume is a play from there.
    bool m_resumeByPlay = false;
    std::string m_cuedFile;
    int m_cuedTrack = 0;
    // Counts cues and the commands that end them, so a join reported for an older one is
    // ignored.
    uint64_t m_cueTurn = 0;
    void ForgetCues();
    int m_notifyAt = 0;
    bool m_shufflePlay = false;
    std::function<int(int)> m_random;
};

} // namespace ruvobox
