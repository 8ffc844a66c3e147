#pragma once

// Loading an audio CD into the jukebox and unloading it: the disc of the selected drive is
// identified, its track lengths read from the track stubs, its names taken from the naming
// pipeline (stored in the local database when they were learned), its play order handed to
// the player and its tracks shown in the grid and the song information panel. Also the window's
// answers to media changes and to the desktop's AutoPlay question.
//
// The window owns the state (TDiscState holds references into it) and the display; the loader
// reaches the display, the options and the other parts through TDiscLoaderHost. Everything
// runs on the dispatcher's thread. The naming pipeline and the autoplay delay dispatch events,
// so a media change or a click can run in the middle of a load: a load asked for meanwhile is
// run once the current one is over, and a load overtaken by a tray opening stops short.

#include <string>
#include <vector>

#include "common/cdtrack.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/songinfo/songinfo.h"

namespace ruvobox {

// The window state the loader reads and writes.
struct TDiscState
{
    const bool& CdMode;
    bool& IsAudioCd; // the selected drive held an audio CD at the last check
    std::string& DiscKey; // key of the loaded disc; empty: none
    TLocalCDDB& CurrentDisc; // titles and tracks of the loaded disc
    std::vector<std::string>& CdaTimes; // lines of ReadCdaTrackTimes
    std::vector<int>& TrackSeconds; // length of each track stub, in seconds
    int& TrackCount; // tracks of the loaded disc; 0: none
    std::vector<std::string>& PlayOrder; // track numbers (decimal) in playing order
    std::vector<std::string>& TrackLabels; // "performer / title" per position of PlayOrder
    int& CurrentIndex; // position in PlayOrder of the current track
};

// Codes of the naming sources (what AcquireCdInfo returns).
enum TCdInfoSource { cisDefaults = -1, cisLocalDb = 0, cisCdText = 1, cisMetaFetcher = 2 };

// What the loader needs of the window and of the other parts.
class TDiscLoaderHost
{
public:
    virtual ~TDiscLoaderHost() = default;

    // The drive selector: the selected entry ("D:\") and its position (-1: none).
    virtual std::string SelectedDrive() = 0;
    virtual int SelectedDriveIndex() = 0;

    // Display: the mode display and empty grid of the window, the grid's cells and row,
    // lblStatusBar1..3, lblMode, lblCdTrack, lblAutoRun, Gauge1, Memo2, and the song
    // information panel's fields.
    virtual void ShowPlayMode(bool cdMode) = 0;
    virtual void ResetPlaylistGrid() = 0;
    virtual void SetGridCell(int col, int row, const std::string& text) = 0;
    virtual void SelectGridRow(int row) = 0;
    virtual void ShowStatus(int field, const std::string& text) = 0; // field 1, 2 or 3
    virtual void ShowModeLetter(const std::string& letter) = 0;
    virtual void ShowTrackText(const std::string& text) = 0;
    virtual void ShowAutoRunText(const std::string& text) = 0;
    virtual void ShowGauge(int percent) = 0;
    virtual void SetLogLines(const std::vector<std::string>& lines) = 0;
    virtual TSongFields SongFields() = 0;
    virtual void SetSongFields(const TSongFields& fields) = 0;

    // Options: "savetoldb", "shuffleplay", "autoplay", "cdautoplay", "sysautoplay".
    virtual bool IsSaveToLocalDb() = 0;
    virtual bool IsShufflePlay() = 0;
    virtual bool IsAutoStartPlay() = 0;
    virtual bool IsCdAutoPlay() = 0;
    virtual bool IsRefusingAutoPlay() = 0;

    // Other parts: the naming pipeline (fills CurrentDisc, returns a TCdInfoSource), storing a
    // disc in the local database, the AutoPlay registration check, the playback tick and the
    // state letter.
    virtual int AcquireCdInfo() = 0;
    virtual void SaveToLocalDb(const std::string& discKey, const TLocalCDDB& disc) = 0;
    virtual bool IsAutoPlayRegistered() = 0;
    virtual void SetTickEnabled(bool enabled) = 0;
    virtual void ShowStateLetter() = 0;
};

// The media change kinds of the device-change notice.
inline constexpr unsigned kDeviceArrival = 0x8000;
inline constexpr unsigned kDeviceRemoveComplete = 0x8004;

class TDiscLoader
{
public:
    // cdp outlives the loader.
    TDiscLoader(TCDP& cdp, TDiscLoaderHost& host, TDiscState state);
    TDiscLoader(const TDiscLoader&) = delete;
    TDiscLoader& operator=(const TDiscLoader&) = delete;

    // Loads the disc of the selected drive (in file mode only enters the mode).
    void LoadDisc();
    // Unloads the disc after its tray was opened or it was taken out.
    void CdTrayOpened();
    // Writes the loaded disc into the grid and the status line.
    void ShowCdTrackList();
    // Writes the track at position index of the play order into the song information panel.
    void ShowTrackInformation(int index);
    // Empties the song information panel.
    void ClearSongPanel();
    // The empty drive's texts: no tracks, "NO CD", the tray message and the letter given.
    void ShowTrayOpened(const char* letter);
    // A media change notice (kDeviceArrival, kDeviceRemoveComplete or another event code).
    void WMDeviceChange(unsigned event);
    // The desktop asks whether to cancel its AutoPlay for an inserted disc: 1 cancels it (the
    // jukebox loads the disc itself), 0 lets it go on.
    int QueryCancelAutoPlay();

    // True while a load runs (its pipeline may be dispatching events).
    bool IsLoading() const { return m_loading; }

private:
    void LoadOnce();
    int TrackAt(int position) const;

    TCDP& m_cdp;
    TDiscLoaderHost& m_host;
    TDiscState m_state;
    bool m_loading = false;
    bool m_reloadPending = false;
    unsigned m_generation = 0; // counts loads and unloads, so a load can tell it was overtaken
    unsigned m_trayOpenedGeneration = 0; // the generation the last tray opening began
};

} // namespace ruvobox
