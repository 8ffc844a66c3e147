#include "ruvobox/playback/transport.h"

#include <algorithm>
#include <cstdio>

#include "common/messagebox.h"
#include "common/textroutines.h"
#include "common/wait.h"
#include "platform/fs/fs.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/timetext.h"
#include "ruvobox/shell/shelltexts.h"

namespace ruvobox {

namespace {

    constexpr int kCdEndWaitMs = 800;
    constexpr int kSongEndWaitMs = 300;
    constexpr int kNextSongWaitMs = 500;
    // Gapless play opens the next song this long before the playing one ends: late enough
    // that changes to the queue rarely meet an opened song, early enough for a busy machine.
    constexpr int kCueAheadSeconds = 8;

    // "%s: 演奏時間の取得ができません"
    constexpr char kNoPlayTimeSuffix[]
        = ": \x89\x89\x91t\x8E\x9E\x8A\xD4\x82\xCC\x8E\xE6\x93\xBE\x82\xAA\x82\xC5\x82\xAB\x82"
          "\xDC\x82\xB9\x82\xF1";

    // Decimal text of a whole number, else 0 (a play order entry).
    int ToTrackNumber(const std::string& text)
    {
        if (text.empty() || text.size() > 9)
            return 0;
        int value = 0;
        for (char ch : text) {
            if (ch < '0' || ch > '9')
                return 0;
            value = value * 10 + (ch - '0');
        }
        return value;
    }

    std::string NameWithoutExtension(const std::string& path)
    {
        std::string name = platform::ExtractFileName(path);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos)
            name.erase(dot);
        return name;
    }

    const char* CdModeLetter(TCDPMode mode)
    {
        switch (mode) {
        case cdpPlaying:
            return kLetterPlaying;
        case cdpStopped:
            return kLetterStopped;
        case cdpPaused:
            return kLetterPaused;
        case cdpSeeking:
            return kLetterSeeking;
        case cdpDoorOpen:
            return kLetterOpen;
        case cdpNotReady:
            break;
        }
        return kLetterNotReady;
    }

    // Sets a flag for the lifetime of the object, also when an error ends the step early.
    class TFlagScope
    {
    public:
        explicit TFlagScope(bool& flag)
            : m_flag(flag)
        {
            m_flag = true;
        }
        ~TFlagScope() { m_flag = false; }
        TFlagScope(const TFlagScope&) = delete;
        TFlagScope& operator=(const TFlagScope&) = delete;

    private:
        bool& m_flag;
    };

    // A move to another track or song, for its lifetime (also when an error ends it early):
    // when the outermost one is over, the host hears that the player has settled.
    class TMoveScope
    {
    public:
        TMoveScope(int& count, TTransportHost& host)
            : m_count(count)
            , m_host(host)
        {
            ++m_count;
        }
        ~TMoveScope()
        {
            if (--m_count != 0)
                return;
            try {
                m_host.MovedOn();
            } catch (...) {
                // A notice that fails changes nothing of the player.
            }
        }
        TMoveScope(const TMoveScope&) = delete;
        TMoveScope& operator=(const TMoveScope&) = delete;

    private:
        int& m_count;
        TTransportHost& m_host;
    };

    // Keeps the idle hook detached for its lifetime.
    class TIdleDetached
    {
    public:
        explicit TIdleDetached(TTransportHost& host)
            : m_host(host)
        {
            m_host.DetachIdleHook();
        }
        ~TIdleDetached() { m_host.AttachIdleHook(); }
        TIdleDetached(const TIdleDetached&) = delete;
        TIdleDetached& operator=(const TIdleDetached&) = delete;

    private:
        TTransportHost& m_host;
    };

} // namespace

std::string TrackText(int track)
{
    char text[32];
    std::snprintf(text, sizeof text, "T:%.02d", track);
    return text;
}

int TrackOfText(const std::string& text)
{
    if (text.size() < 3 || text.compare(0, 2, "T:") != 0)
        return 0;
    return ToTrackNumber(text.substr(2));
}

TTransport::TTransport(
    TCDP& cdp, platform::mci::Mci& mci, TTransportHost& host, TTransportState state)
    : m_cdp(cdp)
    , m_mci(mci)
    , m_host(host)
    , m_state(state)
{
    m_cdp.OnTrackEnd = [this](TCDP*) { CdTrackEnded(); };
    m_cdp.OnFileJoined = [this](TCDP*) { FileJoined(); };
    m_cdp.OnTrackJoined = [this](TCDP*) { CdJoined(); };
}

TTransport::~TTransport()
{
    m_cdp.OnTrackEnd = nullptr;
    m_cdp.OnFileJoined = nullptr;
    m_cdp.OnTrackJoined = nullptr;
}

// Buttons

void TTransport::btnPlayClick()
{
    if (m_state.CdMode)
        PlayCd();
    else
        PlayHead();
}

void TTransport::btnPauseClick()
{
    if (m_state.CdMode)
        PauseCd();
    else
        PauseSong();
}

void TTransport::btnStopClick()
{
    if (m_state.CdMode)
        StopCd();
    else
        StopSong();
}

void TTransport::btnRewindClick()
{
    if (m_state.CdMode) {
        TMoveScope movingOn(m_movingOn, m_host);
        PreviousCdTrack();
    } else {
        RestartSong();
    }
}

void TTransport::btnNextClick()
{
    TMoveScope movingOn(m_movingOn, m_host);
    if (m_state.CdMode) {
        NextCdTrack(m_state.CurrentIndex);
        return;
    }
    if (m_state.TrackCount == 0)
        return;
    NextSong();
    PlayHead();
}

void TTransport::btnFowardClick()
{
    if (m_state.CdMode)
        ForwardCd();
    else
        ForwardSong();
}

void TTransport::btnBackClick()
{
    if (m_state.CdMode)
        BackCd();
    else
        BackSong();
}

void TTransport::btnEjectClick()
{
    // The eject button is shown in CD mode only.
    if (m_state.CdMode)
        m_cdp.SetDoor(true);
}

void TTransport::StringGrid1DblClick(int row)
{
    if (!m_state.CdMode || row <= 0 || row > m_state.TrackCount)
        return;
    if (m_cdp.Mode() == cdpPlaying)
        return;
    m_state.CurrentIndex = row - 1;
    m_host.ShowTrackInformation(row - 1);
    m_cdp.SelectTrack(TrackAt(row - 1));
    PlayCd();
}

// Small operations

int TTransport::TrackPosition(int track) const
{
    const std::string text = std::to_string(track);
    const auto& order = m_state.PlayOrder;
    auto it = std::find(order.begin(), order.end(), text);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

int TTransport::TrackAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_state.PlayOrder.size()))
        return 0;
    return ToTrackNumber(m_state.PlayOrder[static_cast<size_t>(index)]);
}

int TTransport::DiscChangeCheck()
{
    std::string key;
    m_state.IsAudioCd = m_host.CheckSelectedDrive(key);
    if (m_state.DiscKey.empty())
        return 0;
    if (!m_state.IsAudioCd) {
        m_state.DiscKey.clear();
        return -1;
    }
    return key == m_state.DiscKey ? 0 : 1;
}

void TTransport::AdvanceSpinner()
{
    ++m_state.SpinnerIndex;
    if (m_state.SpinnerIndex > 7)
        m_state.SpinnerIndex = 0;
    const auto& frames = m_state.SpinnerFrames;
    if (m_state.SpinnerIndex < static_cast<int>(frames.size()))
        m_host.ShowSpinner(frames[static_cast<size_t>(m_state.SpinnerIndex)]);
}

void TTransport::ShowSongPosition()
{
    const int length = ParseTimeText(m_host.GridCell(kColTime, 1));
    if (length < 1)
        return;
    const int position = m_cdp.FilePosition().seconds;
    m_host.ShowGauge(std::clamp(position * 100 / length, 0, 100));
    ShowTimeText(position, length);
}

void TTransport::ShowTimeText(int elapsed, int total)
{
    m_host.ShowTime(FormatMinSec(elapsed, true) + "/" + FormatMinSec(total, true));
}

void TTransport::ShowStateLetter()
{
    m_host.ShowModeLetter(CdModeLetter(m_state.CdMode ? m_cdp.Mode() : m_cdp.GetFileState()));
}

void TTransport::ShowFileStateLetter()
{
    switch (m_cdp.GetFileState()) {
    case cdpPlaying:
        m_host.ShowModeLetter(kLetterPlaying);
        break;
    case cdpStopped:
        m_host.ShowModeLetter(kLetterStopped);
        break;
    case cdpPaused:
    case cdpNotReady: // closed
        m_host.ShowModeLetter(kLetterPaused);
        break;
    default:
        m_host.ShowModeLetter(kLetterNotReady);
        break;
    }
}

std::string TTransport::TrackTitle(int track) const
{
    const auto& tracks = m_state.CurrentDisc.Tracks;
    if (track < 1 || track > static_cast<int>(tracks.size()))
        return {};
    return tracks[static_cast<size_t>(track - 1)].Title;
}

std::string TTransport::TrackArtist(int track) const
{
    const auto& tracks = m_state.CurrentDisc.Tracks;
    if (track < 1 || track > static_cast<int>(tracks.size()))
        return {};
    return tracks[static_cast<size_t>(track - 1)].Artist;
}

// CD mode

void TTransport::PlayCd()
{
    const int change = DiscChangeCheck();
    ShowStateLetter();
    if (change != 0) {
        if (change < 0)
            m_state.DiscKey.clear();
        m_host.LoadDisc();
        return;
    }
    if (!m_cdp.IsReady() || m_cdp.Mode() == cdpNotReady) {
        m_host.LoadDisc();
        return;
    }
    const TCDPMode mode = m_cdp.Mode();
    if (mode == cdpPlaying)
        return;
    const int track = TrackAt(m_state.CurrentIndex);
    m_state.LastStartedTrack = track;
    m_host.ShowTrackText(TrackText(track));
    m_host.SetTickEnabled(true);
    if (mode == cdpPaused || mode == cdpStopped) {
        // From the track's beginning, also after a pause (Pause resumes, Play restarts).
        ShowStateLetter();
        m_host.BuildRtfCaptions(TrackTitle(track), TrackArtist(track));
        m_cdp.PlayTrack(track);
    } else {
        m_host.BuildRtfCaptions(TrackTitle(track), TrackArtist(track));
        m_cdp.Play();
        ShowStateLetter();
    }
}

void TTransport::PauseCd()
{
    const int change = DiscChangeCheck();
    if (change != 0) {
        if (change < 0)
            m_state.DiscKey.clear();
        m_host.LoadDisc();
        return;
    }
    m_cdp.PauseToggle();
    // A disc resumed from where its loading paused it has had no tick yet: without one the
    // display would stand still while it plays.
    m_host.SetTickEnabled(true);
}

void TTransport::StopCd()
{
    m_cdp.Stop();
    ShowStateLetter();
    m_host.SetTickEnabled(false);
}

void TTransport::PreviousCdTrack()
{
    --m_state.CurrentIndex;
    if (m_state.CurrentIndex < 0) {
        // Before the first track of the order: the last one becomes current.
        m_state.CurrentIndex = std::max(0, m_state.TrackCount - 1);
        if (!m_host.IsRepeatPlay()) {
            StopCd();
            ShowStoppedAt(m_state.CurrentIndex);
            return;
        }
    }
    const int track = TrackAt(m_state.CurrentIndex);
    m_host.ShowTrackInformation(m_state.CurrentIndex);
    ShowChosenTrack(track);
    const TCDPMode mode = m_cdp.Mode();
    m_host.SetTickEnabled(true);
    m_cdp.SelectTrack(track);
    if (mode == cdpPlaying)
        PlayCd();
}

void TTransport::NextCdTrack(int index)
{
    ++index;
    if (index > m_state.TrackCount - 1) {
        m_state.CurrentIndex = 0;
        if (!m_host.IsRepeatPlay()) {
            // The end of the order (the disc played through, or Next on its last track): the
            // player stops at the top, where Play begins again.
            StopCd();
            ShowStoppedAt(0);
            return;
        }
        index = 0;
    }
    m_state.CurrentIndex = index;
    ShowStateLetter();
    const TCDPMode mode = m_cdp.Mode();
    const int track = TrackAt(index);
    m_host.SetTickEnabled(true);
    m_cdp.SelectTrack(track);
    m_host.ShowTrackInformation(index);
    ShowChosenTrack(track);
    if (mode == cdpPaused || mode == cdpPlaying)
        m_cdp.PlayTrack(track);
}

void TTransport::ShowStoppedAt(int index)
{
    if (index < 0 || index >= m_state.TrackCount)
        return;
    m_host.ShowTrackInformation(index);
    ShowChosenTrack(TrackAt(index));
    m_host.SelectGridRow(index + 1);
}

void TTransport::ShowChosenTrack(int track)
{
    // Without this, a stopped player would go on naming the track it played last while Play
    // starts the chosen one.
    const std::string title = TrackTitle(track);
    m_host.ShowTrackText(TrackText(track));
    ShowTimeText(0, m_cdp.TrackLength(track));
    m_host.ShowGauge(0);
    m_host.ShowStatusText(title);
    m_host.BuildRtfCaptions(title, TrackArtist(track));
}

void TTransport::ForwardCd()
{
    if (!m_cdp.IsReady())
        return;
    const TCDPMode mode = m_cdp.Mode();
    if (mode == cdpPlaying || mode == cdpPaused)
        m_cdp.SkipForward();
}

void TTransport::BackCd()
{
    if (!m_cdp.IsReady())
        return;
    const TCDPMode mode = m_cdp.Mode();
    if (mode == cdpPlaying || mode == cdpPaused)
        m_cdp.SkipBack();
}

// File mode

bool TTransport::IsFileOpen() const
{
    const TCDPMode state = m_cdp.GetFileState();
    return state == cdpPlaying || state == cdpPaused;
}

void TTransport::PlayHead()
{
    // A song whose play time is unknown is skipped; a queue of nothing but such songs is
    // passed through once and then left stopped (with "repeatplay" it would go round forever).
    int queueLength = m_state.TrackCount;
    int skipped = 0;
    while (m_state.TrackCount > 0 && !m_state.CdMode) {
        const std::string path = m_host.GridCell(kColPath, 1);
        // A file gone since it was listed is skipped like one without a play time.
        if (platform::FileExists(path) && ParseTimeText(m_host.GridCell(kColTime, 1)) > 0) {
            m_cdp.PlayFile(path);
            m_host.SetTickEnabled(true);
            m_refusedCue.clear();
            UpdateFileCue();
            return;
        }
        const std::string name = m_host.GridCell(kColName, 1);
        const int countBefore = m_state.TrackCount;
        {
            // While the message is open the player stands stopped, and the desktop hears so.
            TFlagScope asking(m_askingUser);
            m_host.MovedOn();
            ShowMessageBox(name + kNoPlayTimeSuffix, "Ruvobox", platform::kMbOk);
        }
        // Songs that came in meanwhile are part of the pass.
        queueLength += std::max(0, m_state.TrackCount - countBefore);
        // While the message was open, songs may have come in ahead of this one (a hand-off):
        // the one that could not be measured is skipped, wherever it is now.
        const int row = RowOf(path, name);
        if (row == 1)
            NextSong();
        else if (row > 1)
            RotateQueue(row);
        if (++skipped >= queueLength)
            return;
    }
}

void TTransport::PauseSong()
{
    if (m_state.TrackCount == 0 || m_state.CdMode)
        return;
    m_cdp.PauseResumeFile();
    // The tick does not look at a paused song: the state letter is shown here.
    ShowFileStateLetter();
}

void TTransport::StopSong()
{
    if (m_state.TrackCount == 0 || m_state.CdMode)
        return;
    m_cdp.StopFile();
    RotateQueue();
    if (m_state.TrackCount == 0) {
        m_host.ShowSongInfo(1);
        m_host.BuildRtfCaptions(m_state.TagTitle, m_state.TagArtist);
        m_host.ShowStatusText("0 0");
    }
    m_host.SetTickEnabled(false);
    m_cdp.SetFileState(cdpStopped);
    // Nothing is open now: the gauge, which also locks row 1, is back at the start.
    m_host.ShowGauge(0);
    ShowStateLetter();
}

void TTransport::CloseSong()
{
    if (m_state.CdMode || !IsFileOpen())
        return;
    m_cdp.StopFile();
    m_cdp.SetFileState(cdpStopped);
    m_host.SetTickEnabled(false);
    m_host.ShowGauge(0);
    ShowStateLetter();
}

void TTransport::RestartSong()
{
    // Only an open song can start again; after a stop the song has been closed, and the
    // commands would fail while the component's state claimed playing.
    if (m_state.TrackCount == 0 || m_state.CdMode || !IsFileOpen())
        return;
    m_cdp.RestartFile();
}

void TTransport::NextSong()
{
    if (m_state.TrackCount == 0 || m_state.CdMode)
        return;
    StopSong();
    WaitWithMessages(kNextSongWaitMs);
}

void TTransport::ForwardSong()
{
    if (m_state.TrackCount == 0 || m_state.CdMode || !IsFileOpen())
        return;
    m_cdp.ForwardFile(ParseTimeText(m_host.GridCell(kColTime, 1)));
}

void TTransport::BackSong()
{
    if (m_state.TrackCount == 0 || m_state.CdMode || !IsFileOpen())
        return;
    m_cdp.BackFile();
}

int TTransport::RowOf(const std::string& path, const std::string& name)
{
    for (int row = 1; row <= m_state.TrackCount; ++row) {
        if (m_host.GridCell(kColPath, row) == path && m_host.GridCell(kColName, row) == name)
            return row;
    }
    return 0;
}

void TTransport::RotateQueue(int from)
{
    TIdleDetached idle(m_host);
    const std::string time = m_host.GridCell(kColTime, from);
    const std::string title = m_host.GridCell(kColName, from);
    const std::string path = m_host.GridCell(kColPath, from);
    if (!TrimBlanks(title).empty()) {
        int& count = m_state.TrackCount;
        for (int row = from + 1; row <= count; ++row) {
            for (int col = kColTime; col <= kColPath; ++col)
                m_host.SetGridCell(col, row - 1, m_host.GridCell(col, row));
        }
        if (m_host.IsRepeatPlay()) {
            m_host.SetGridCell(kColTime, count, time);
            m_host.SetGridCell(kColName, count, title);
            m_host.SetGridCell(kColPath, count, path);
        } else {
            for (int col = kColTime; col <= kColPath; ++col)
                m_host.SetGridCell(col, count, "");
            count = std::max(0, count - 1);
        }
    }
    m_host.SelectGridRow(1);
    m_host.RecomputePlaylistTotal();
    m_host.RepaintGrid();
}

// The tick

void TTransport::Timer1Timer()
{
    // A tick that arrives while an earlier one waits inside its end-of-track step (the timer
    // was switched off and on meanwhile) must not notice the same end a second time.
    if (m_inEndStep)
        return;
    if (m_state.CdMode)
        CdTick();
    else
        FileTick();
}

void TTransport::CdTick()
{
    if (!m_cdp.IsReady()) {
        m_host.SetTickEnabled(false);
        return;
    }
    if (m_cdp.Mode() == cdpPlaying) {
        AdvanceSpinner();
        const int track = m_cdp.CurrentTrackOrZero();
        const int length = m_cdp.TrackLength(track);
        const int elapsed = m_cdp.TrackElapsed();
        // A track whose length reads 0 has no share to show.
        m_host.ShowGauge(length > 0 ? std::clamp(elapsed * 100 / length, 0, 100) : 0);
        m_host.ShowTrackText(TrackText(track));
        m_state.CurrentIndex = TrackPosition(track);
        m_host.SelectGridRow(m_state.CurrentIndex + 1);
        ShowTimeText(elapsed, length);
        const std::string title = TrackTitle(track);
        m_host.ShowStatusText(title);
        if (title != m_state.LastShownTitle && elapsed > 1) {
            m_state.LastShownTitle = title;
            m_host.BuildRtfCaptions(title, TrackArtist(track));
        }
        // A track's end is the player's notice (CdTrackEnded): every track is heard to its
        // last sector. Found in another track than the one started, the player has gone on
        // by itself.
        if (track != m_state.LastStartedTrack && elapsed >= 2) {
            EndCdTrack(track);
            return;
        }
        m_state.LastStartedTrack = track;
        UpdateCdCue();
    }
    ShowStateLetter();
    m_host.ShowTrackInformation(m_state.CurrentIndex);
    m_host.SelectGridRow(m_state.CurrentIndex + 1);
    m_host.MatchSongJackets();
    m_host.SetTickEnabled(true);
}

void TTransport::CdTrackEnded()
{
    if (m_inEndStep || !m_state.CdMode)
        return;
    const int track = m_cdp.CurrentTrackOrZero();
    if (track == 0)
        return;
    // The track was heard to its last sector: its time is shown whole, so a disc that ends
    // here stands at the end of its last track.
    const int length = m_cdp.TrackLength(track);
    m_host.ShowTrackText(TrackText(track));
    ShowTimeText(length, length);
    m_host.ShowGauge(100);
    EndCdTrack(track);
}

void TTransport::EndCdTrack(int track)
{
    // The disc is paused first, so that NextCdTrack plays the next track (a device that has
    // stopped at the track's end is paused from there).
    TMoveScope movingOn(m_movingOn, m_host);
    TFlagScope inEndStep(m_inEndStep);
    m_cdp.PauseToggle();
    m_host.ShowModeLetter(kLetterSongEnded);
    m_state.SongJacketsReady = false;
    WaitWithMessages(kCdEndWaitMs);
    NextCdTrack(TrackPosition(track));
}

std::string TTransport::SongDeviceMode()
{
    std::string mode;
    if (m_mci.SendString("status music mode", &mode) != platform::mci::kMciOk)
        return "closed";
    return mode;
}

void TTransport::FileTick()
{
    if (m_cdp.GetFileState() != cdpPlaying) {
        m_host.SetTickEnabled(true);
        return;
    }
    AdvanceSpinner();
    const int length = ParseTimeText(m_host.GridCell(kColTime, 1));
    const int position = m_cdp.FilePosition().seconds;
    if (length < 1)
        return;
    m_host.ShowGauge(std::clamp(position * 100 / length, 0, 100));
    m_host.SelectGridRow(1);
    m_host.ShowSongInfo(1);
    ShowTimeText(position, length);
    const std::string name = NameWithoutExtension(m_host.GridCell(kColPath, 1));
    m_host.ShowStatusText(name);
    if (m_state.LastShownTitle != name)
        m_host.BuildRtfCaptions(m_state.TagTitle, m_state.TagArtist);
    // Whole seconds reach the length up to a second before the file's end: the song has
    // ended when the device has also stopped there, so its last fraction is still heard. A
    // device that has stopped by itself earlier (a file cut short, a read that failed) has
    // ended its song too: the queue goes on as at a normal end.
    // A device that is not open at all (the file could not be opened) has nothing to play.
    const std::string mode = SongDeviceMode();
    if ((position != 0 && position >= length && mode != "playing") || mode == "stopped"
        || mode == "closed") {
        TMoveScope movingOn(m_movingOn, m_host);
        TFlagScope inEndStep(m_inEndStep);
        m_host.ShowModeLetter(kLetterSongEnded);
        WaitWithMessages(kSongEndWaitMs);
        RotateQueue();
        m_state.SongJacketsReady = false;
        m_cdp.StopFile();
        if (m_state.TrackCount == 0) {
            m_host.ShowGauge(0);
            m_host.SetTickEnabled(false);
            m_host.ShowSongInfo(1);
        } else {
            WaitWithMessages(kNextSongWaitMs);
            PlayHead();
        }
        return;
    }
    ShowFileStateLetter();
    m_host.ShowSongInfo(1);
    m_host.MatchSongJackets();
    m_host.SetTickEnabled(true);
    UpdateFileCue();
}

// Gapless play

void TTransport::UpdateCue()
{
    if (m_state.CdMode)
        UpdateCdCue();
    else
        UpdateFileCue();
}

void TTransport::UpdateFileCue()
{
    if (m_inEndStep)
        return;
    // The song that follows the head, if it can be played (one without a play time, or gone,
    // is left to the step at the head's end, which tells the user).
    std::string path, name;
    if (m_host.IsGapless() && !m_state.CdMode && IsFileOpen() && m_state.TrackCount > 0) {
        const int row = m_state.TrackCount >= 2 ? 2 : m_host.IsRepeatPlay() ? 1 : 0;
        if (row > 0 && ParseTimeText(m_host.GridCell(kColTime, row)) > 0) {
            path = m_host.GridCell(kColPath, row);
            name = m_host.GridCell(kColName, row);
            if (!platform::FileExists(path))
                path.clear();
        }
    }
    if (!m_cdp.CuedFile().empty()) {
        if (m_cdp.CuedFile() == path && m_cuedName == name)
            return;
        // Heard already: its step comes with the join's notice.
        if (!m_cdp.DropFileCue())
            return;
    }
    // A song that cannot follow without a pause is not opened again at every tick; it plays
    // after the usual step at the head's end.
    if (path.empty() || path == m_refusedCue)
        return;
    const int length = ParseTimeText(m_host.GridCell(kColTime, 1));
    if (length - m_cdp.FilePosition().seconds > kCueAheadSeconds)
        return;
    if (m_cdp.CueFile(path))
        m_cuedName = name;
    else
        m_refusedCue = path;
}

void TTransport::UpdateCdCue()
{
    if (m_inEndStep)
        return;
    int next = 0;
    if (m_host.IsGapless() && m_state.CdMode && !m_cdp.IntroPlay && m_state.TrackCount > 0) {
        int index = m_state.CurrentIndex + 1;
        if (index > m_state.TrackCount - 1)
            index = m_host.IsRepeatPlay() ? 0 : -1;
        next = TrackAt(index);
    }
    const int cued = m_cdp.CuedTrack();
    if (cued != 0) {
        if (cued == next)
            return;
        if (!m_cdp.DropTrackCue())
            return;
    }
    if (next == 0)
        return;
    const int track = m_cdp.CurrentTrackOrZero();
    if (m_cdp.TrackLength(track) - m_cdp.TrackElapsed() > kCueAheadSeconds)
        return;
    m_cdp.CueTrack(next);
}

void TTransport::FileJoined()
{
    if (m_state.CdMode)
        return;
    TMoveScope movingOn(m_movingOn, m_host);
    const std::string path = m_cdp.Filename();
    const std::string name = m_cuedName;
    m_cuedName.clear();
    RotateQueue();
    m_state.SongJacketsReady = false;
    if (m_state.TrackCount == 0 || m_host.GridCell(kColPath, 1) != path
        || m_host.GridCell(kColName, 1) != name) {
        // The queue changed after the song had begun to be heard: the queue wins, and its
        // head plays from its beginning.
        m_cdp.StopFile();
        if (m_state.TrackCount == 0) {
            m_host.ShowGauge(0);
            m_host.SetTickEnabled(false);
            m_host.ShowSongInfo(1);
            ShowStateLetter();
        } else {
            PlayHead();
        }
        return;
    }
    m_cdp.SetFileState(cdpPlaying);
    m_refusedCue.clear();
    // The display follows at once, as a tick shows a song that plays; the tick also opens
    // the song after this one when it is due.
    FileTick();
}

void TTransport::CdJoined()
{
    if (!m_state.CdMode || m_inEndStep)
        return;
    TMoveScope movingOn(m_movingOn, m_host);
    const int track = m_cdp.CurrentTrackOrZero();
    m_state.CurrentIndex = std::max(0, TrackPosition(track));
    m_state.LastStartedTrack = track;
    m_state.SongJacketsReady = false;
    m_host.ShowTrackInformation(m_state.CurrentIndex);
    ShowChosenTrack(track);
    m_host.SelectGridRow(m_state.CurrentIndex + 1);
    ShowStateLetter();
    m_host.MatchSongJackets();
    m_host.SetTickEnabled(true);
    UpdateCdCue();
}

} // namespace ruvobox
