#pragma once

// The player logic of the main window: what each transport button does in CD mode and in file
// mode, the order in which tracks and songs are played, and the 500 ms playback tick that shows
// the progress of the current track or song, notices its end and moves on.
//
// The window owns the state (TTransportState holds references into it) and the display; the
// transport reaches the display, the playlist grid, the tick timer, the idle hook, the settings
// and the operations of other parts through TTransportHost. Everything runs on the dispatcher's
// thread; the waits inside dispatch events, so ticks and clicks can run in the middle of a step.

#include <string>
#include <vector>

#include "common/cdtrack.h"
#include "platform/mci/mci.h"
#include "ruvobox/playback/cdp.h"

namespace ruvobox {

// The window state the transport reads and writes (owned by the window).
struct TTransportState
{
    bool& CdMode;
    int& TrackCount; // tracks of the loaded disc, or songs of the playlist (rows 1..TrackCount)
    std::vector<std::string>& PlayOrder; // CD track numbers as decimal text, in playing order
    int& CurrentIndex; // 0-based position in PlayOrder
    int& LastStartedTrack; // CD track last started or seen playing
    std::string& LastShownTitle; // title last put into the captions
    const std::vector<std::string>& SpinnerFrames; // the busy indicator's 8 frames
    int& SpinnerIndex;
    std::string& DiscKey; // key of the loaded disc; empty: none
    bool& IsAudioCd; // the selected drive held an audio CD at the last check
    bool& SongJacketsReady; // the jacket pictures match the current song
    const TLocalCDDB& CurrentDisc; // titles and artists of the loaded disc's tracks
    const std::string& TagTitle; // title and artist last read by the tag reader
    const std::string& TagArtist;
};

// What the transport needs of the window and of the other parts.
class TTransportHost
{
public:
    virtual ~TTransportHost() = default;

    // The playlist grid: column 1 time ("%.03d:%.02d"), 2 title, 3 path; song rows from 1.
    virtual std::string GridCell(int col, int row) = 0;
    virtual void SetGridCell(int col, int row, const std::string& text) = 0;
    virtual void SelectGridRow(int row) = 0;
    virtual void RepaintGrid() = 0;

    // Display elements: lblMode, lblStatusBar3, lblCdTrack, lblTime, Gauge1 (0..100) and
    // btnOnPlayingStr.
    virtual void ShowModeLetter(const std::string& letter) = 0;
    virtual void ShowStatusText(const std::string& text) = 0;
    virtual void ShowTrackText(const std::string& text) = 0;
    virtual void ShowTime(const std::string& text) = 0;
    virtual void ShowGauge(int percent) = 0;
    virtual void ShowSpinner(const std::string& frame) = 0;

    // The playback tick Timer1 (500 ms); the host calls TTransport::Timer1Timer on each tick.
    virtual void SetTickEnabled(bool enabled) = 0;
    virtual bool IsTickEnabled() = 0;

    // The application's idle hook, detached while the queue's rows move.
    virtual void DetachIdleHook() = 0;
    virtual void AttachIdleHook() = 0;

    // "repeatplay": a finished song goes to the end of the queue; the CD order wraps round.
    virtual bool IsRepeatPlay() = 0;
    // "gapless": the next song or track follows the playing one without a pause.
    virtual bool IsGapless() { return false; }

    // CheckAudioCd for the drive chosen in the drive list: true for an audio CD; key receives
    // the disc key of the volume in the drive (empty when none can be read).
    virtual bool CheckSelectedDrive(std::string& key) = 0;

    // Operations of other parts.
    virtual void LoadDisc() = 0;
    virtual void ShowTrackInformation(int index) = 0; // track display for an order position
    virtual void ShowSongInfo(int row) = 0; // song information of a grid row
    virtual void BuildRtfCaptions(const std::string& title, const std::string& artist) = 0;
    virtual void MatchSongJackets() = 0;
    virtual void RecomputePlaylistTotal() = 0;
    // The player has settled after a move to another track or song (IsMovingOn is false again).
    virtual void MovedOn() { }
};

// The track display's text for a CD track ("T:03"), and the track a display text names (0 for
// "T:00" or a text that names none).
std::string TrackText(int track);
int TrackOfText(const std::string& text);

class TTransport
{
public:
    // cdp and mci (the media control layer cdp talks to) outlive the transport.
    TTransport(TCDP& cdp, platform::mci::Mci& mci, TTransportHost& host, TTransportState state);
    ~TTransport();
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    // The buttons; each dispatches on CdMode.
    void btnPlayClick();
    void btnPauseClick();
    void btnStopClick();
    void btnRewindClick();
    void btnNextClick();
    void btnFowardClick();
    void btnBackClick();
    void btnEjectClick();
    // A double click on grid row R: in CD mode plays that track unless one is playing.
    void StringGrid1DblClick(int row);
    // The playback tick.
    void Timer1Timer();

    // CD mode.
    void PlayCd();
    void PauseCd();
    void StopCd();
    void PreviousCdTrack();
    void NextCdTrack(int index);
    void ForwardCd();
    void BackCd();

    // File mode: row 1 of the grid is the current song.
    void PlayHead();
    void PauseSong();
    void StopSong();
    void RestartSong();
    void NextSong();
    void ForwardSong();
    void BackSong();
    // Row from's song (row 1: the head) leaves its place: to the last row with "repeatplay",
    // else out of the queue.
    void RotateQueue(int from = 1);
    // The first row holding this song (path and name), 0 when none does.
    int RowOf(const std::string& path, const std::string& name);
    // Stops and closes the open song (playing or paused) without touching the queue, for a
    // list that is being emptied.
    void CloseSong();

    // Position of the track number in PlayOrder, -1 if absent; PlayOrder[index] as a number
    // (0 outside the order).
    int TrackPosition(int track) const;
    int TrackAt(int index) const;
    // 0: no disc loaded yet, or the loaded disc is in the drive; 1: another audio CD;
    // -1: no audio CD (the disc key is cleared).
    int DiscChangeCheck();
    void AdvanceSpinner();
    // The head song's position in the time display and the gauge (the tick shows them only
    // while it plays).
    void ShowSongPosition();
    // lblTime := "elapsed/total", both "%.03d:%.02d".
    void ShowTimeText(int elapsed, int total);
    // The state letter from the CD device's mode (CD mode) or the file state (file mode).
    void ShowStateLetter();
    // The file state's letter, a closed file showing like a paused one.
    void ShowFileStateLetter();

    // Gapless play: checks what is cued against what comes next (row 2 of the queue, the
    // lone head song itself with "repeatplay"; in CD mode the next track of the order), takes
    // back a cue that is no longer next and cues the next one in the playing song's last
    // seconds. Run by the tick, and by the window whenever the queue changes.
    void UpdateCue();

    // True while the player moves from one track or song to the next (a finished one's end
    // step, the Next button, the CD's Previous button): it stops or pauses on the way.
    bool IsMovingOn() const { return m_movingOn > 0 && !m_askingUser; }

private:
    void CdTick();
    // The player has played the current track to its last sector (or an intro its time).
    void CdTrackEnded();
    // The step from a finished track to the next of the order.
    void EndCdTrack(int track);
    void FileTick();
    void UpdateFileCue();
    void UpdateCdCue();
    // The cued song or track is heard: the step a finished one's end takes, without its
    // pauses (the played song leaves the queue, the display names the next).
    void FileJoined();
    void CdJoined();
    bool IsFileOpen() const;
    std::string SongDeviceMode(); // "closed" when the device cannot be asked
    std::string TrackTitle(int track) const;
    std::string TrackArtist(int track) const;
    // The track display, the time, the status line and the captions name this CD track, at its
    // beginning (a track chosen with Next or Previous).
    void ShowChosenTrack(int track);
    // The player stopped at this position of the order: the display names its track.
    void ShowStoppedAt(int index);

    TCDP& m_cdp;
    platform::mci::Mci& m_mci;
    TTransportHost& m_host;
    TTransportState m_state;
    bool m_inEndStep = false; // the tick is moving on from a finished track or song
    int m_movingOn = 0; // a button is moving on to another track or song
    bool m_askingUser = false; // a message box of the move is open
    std::string m_cuedName; // the name cell of the cued song's row
    std::string m_refusedCue; // a song the player could not cue (another sample format)
};

} // namespace ruvobox
