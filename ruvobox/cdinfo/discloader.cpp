#include "ruvobox/cdinfo/discloader.h"

#include <algorithm>
#include <cstdio>

#include "common/cdidentity.h"
#include "common/textroutines.h"
#include "common/wait.h"
#include "platform/shell/shell.h"
#include "ruvobox/playlist/timetext.h"

namespace ruvobox {

namespace {

    // Each constant is CP932 (ANSI) text; the comment shows it.
    constexpr char kNoAudioCd[]
        = "\x89\xB9\x8A"
          "yCD\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"; // 音楽CDがありません
    constexpr char kTrayOpened[]
        = "\x82"
          "b\x82"
          "c\x83g\x83\x8C\x83"
          "C\x82\xAA\x8A"
          "J\x82\xA9\x82\xEA\x82\xDC\x82\xB5\x82\xBD"; // ＣＤトレイが開かれました
    constexpr char kSongCountFormat[] = "\x8B\xC8=%d"; // 曲=%d
    constexpr char kTotalTimeFormat[] = "\x8E\x9E=%s"; // 時=%s
    constexpr char kLetterArrived[] = "\x91}"; // 挿
    constexpr char kLetterRemoved[] = "\x8A"
                                      "J"; // 開
    constexpr char kLetterRefused[] = "\x94r"; // 排
    constexpr char kLetterAllowed[] = "\x94"
                                      "F"; // 認
    constexpr char kLetterIdle[] = "\x95s"; // 不
    constexpr char kAutoRunOn[] = "CD\x8E\xA9\x93\xAE\x8B"
                                  "N\x93\xAE"; // CD自動起動
    constexpr char kAutoRunOff[] = "Not CD\x8E\xA9\x93\xAE\x8B"
                                   "N\x93\xAE"; // Not CD自動起動

    std::string FormatInt(const char* pattern, int value)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, pattern, value);
        return buffer;
    }

    std::string FormatText(const char* pattern, const std::string& value)
    {
        std::string out = pattern;
        const size_t at = out.find("%s");
        if (at != std::string::npos)
            out.replace(at, 2, value);
        return out;
    }

    std::string TrackLabel(const TCdTrack& track) { return track.Artist + " / " + track.Title; }

} // namespace

TDiscLoader::TDiscLoader(TCDP& cdp, TDiscLoaderHost& host, TDiscState state)
    : m_cdp(cdp)
    , m_host(host)
    , m_state(state)
{
}

int TDiscLoader::TrackAt(int position) const
{
    if (position < 0 || position >= static_cast<int>(m_state.PlayOrder.size()))
        return 0;
    return StrToIntLoose(m_state.PlayOrder[static_cast<size_t>(position)]);
}

void TDiscLoader::LoadDisc()
{
    // A load asked for while one runs (a media change or a click inside the pipeline's waits)
    // would share CurrentDisc and the grid with it; it runs once the current load is over.
    if (m_loading) {
        m_reloadPending = true;
        return;
    }
    struct Guard
    {
        bool& flag;
        ~Guard() { flag = false; }
    } guard { m_loading };
    m_loading = true;
    do {
        m_reloadPending = false;
        LoadOnce();
    } while (m_reloadPending);
}

void TDiscLoader::LoadOnce()
{
    const unsigned generation = ++m_generation;
    const std::string drive = m_host.SelectedDrive();
    m_state.IsAudioCd = CheckAudioCd(drive, m_state.DiscKey);
    m_host.ShowPlayMode(m_state.CdMode);
    m_host.ResetPlaylistGrid();
    ClearSongPanel();
    if (!m_state.CdMode) {
        m_cdp.StopFile();
        return;
    }
    if (!m_state.IsAudioCd) {
        m_host.ShowStatus(3, kNoAudioCd);
        return;
    }

    ReadCdaTrackTimes(drive, m_state.CdaTimes);
    m_state.TrackSeconds.clear();
    for (const std::string& line : m_state.CdaTimes)
        m_state.TrackSeconds.push_back(StrToIntLoose(line.substr(0, line.find(' '))));

    const int code = m_host.AcquireCdInfo();
    // The tray was opened, or another disc loaded, while the helpers ran: what was learned
    // may no longer belong to the disc in the drive, so nothing is shown or stored. The
    // naming has shown its source and result meanwhile: an open tray shows itself again.
    if (generation != m_generation) {
        if (m_trayOpenedGeneration == m_generation)
            ShowTrayOpened(kLetterRemoved);
        return;
    }
    // The program began to end while the helpers ran: their runs were cut short, and what
    // they left is no name for the disc; nothing is stored.
    if (platform::IsProgramEnding())
        return;

    TLocalCDDB& disc = m_state.CurrentDisc;
    m_state.TrackCount = disc.NumTracks;
    m_state.CurrentIndex = 0;
    // A naming source may list more tracks than the disc has stubs: those get the length 0.
    disc.TotalSeconds = 0;
    for (int j = 0; j < m_state.TrackCount && j < static_cast<int>(disc.Tracks.size()); ++j) {
        const int seconds = j < static_cast<int>(m_state.TrackSeconds.size())
            ? m_state.TrackSeconds[static_cast<size_t>(j)]
            : 0;
        disc.Tracks[static_cast<size_t>(j)].Duration = seconds;
        disc.TotalSeconds += seconds;
    }

    if ((code == cisCdText || code == cisMetaFetcher) && m_host.IsSaveToLocalDb())
        m_host.SaveToLocalDb(m_state.DiscKey, disc);

    m_state.TrackLabels.clear();
    m_state.PlayOrder.clear();
    m_cdp.OpenDrive(m_host.SelectedDriveIndex());
    m_cdp.PauseToggle();
    const bool shuffle = m_host.IsShufflePlay();
    m_cdp.SetShufflePlay(shuffle);
    if (shuffle) {
        m_cdp.Shuffle();
        m_state.PlayOrder = m_cdp.PlayList();
    } else {
        for (int n = 1; n <= m_state.TrackCount; ++n)
            m_state.PlayOrder.push_back(std::to_string(n));
        m_cdp.SetPlayList(m_state.PlayOrder);
    }
    // The player shuffles the tracks it finds on the disc; a position beyond the order (a name
    // source with more tracks) has no label.
    for (int j = 0; j < m_state.TrackCount; ++j) {
        const int n = TrackAt(j);
        if (n < 1 || n > static_cast<int>(disc.Tracks.size()))
            break;
        m_state.TrackLabels.push_back(TrackLabel(disc.Tracks[static_cast<size_t>(n - 1)]));
    }

    ShowCdTrackList();
    ShowTrackInformation(m_state.CurrentIndex);
    m_host.SetLogLines(m_state.PlayOrder);
    m_state.CurrentIndex = 0;

    if (m_host.IsAutoStartPlay() && m_host.IsCdAutoPlay()) {
        const int n = TrackAt(m_state.CurrentIndex);
        m_host.ShowTrackText(FormatInt("T:%.02d", n));
        WaitWithMessages(1500);
        if (generation != m_generation || m_state.TrackCount <= 0)
            return;
        m_cdp.PlayTrack(n);
        m_host.SetTickEnabled(true);
        m_host.ShowStateLetter();
    }
}

void TDiscLoader::CdTrayOpened()
{
    m_trayOpenedGeneration = ++m_generation;
    m_host.ShowAutoRunText(m_host.IsAutoPlayRegistered() ? kAutoRunOn : kAutoRunOff);
    m_cdp.Stop();
    m_cdp.CloseDevice();
    m_state.DiscKey.clear();
    ShowTrayOpened(kLetterIdle);
}

void TDiscLoader::ShowTrayOpened(const char* letter)
{
    m_host.ShowPlayMode(m_state.CdMode);
    m_host.ResetPlaylistGrid();
    ClearSongPanel();
    m_state.TrackCount = 0;
    ShowCdTrackList();
    ShowTrackInformation(m_state.CurrentIndex);
    m_host.ShowStatus(1, {});
    m_host.ShowStatus(2, {});
    m_host.ShowStatus(3, kTrayOpened);
    m_host.ShowModeLetter(letter);
    m_host.ShowGauge(0);
    m_host.SetLogLines({});
    // No disc, no source of its names.
    TSongFields fields = m_host.SongFields();
    fields.KindInfomation = "[--]";
    m_host.SetSongFields(fields);
}

void TDiscLoader::ShowCdTrackList()
{
    m_host.ShowModeLetter({});
    if (m_state.TrackCount <= 0) {
        m_host.ShowStatus(1, FormatInt(kSongCountFormat, 0));
        m_host.ShowStatus(2, FormatText(kTotalTimeFormat, "00:00"));
        m_host.ResetPlaylistGrid();
        ClearSongPanel();
        m_host.SelectGridRow(1);
        return;
    }
    const TLocalCDDB& disc = m_state.CurrentDisc;
    m_host.ShowStatus(1, FormatInt(kSongCountFormat, disc.NumTracks));
    m_host.ShowStatus(2, FormatText(kTotalTimeFormat, FormatMinSec(disc.TotalSeconds, false)));
    for (int j = 0; j < disc.NumTracks; ++j) {
        const int n = TrackAt(j);
        if (n < 1 || n > static_cast<int>(disc.Tracks.size()))
            break;
        const TCdTrack& track = disc.Tracks[static_cast<size_t>(n - 1)];
        m_host.SetGridCell(1, j + 1, FormatMinSec(track.Duration, false));
        m_host.SetGridCell(2, j + 1, TrackLabel(track));
        m_host.SetGridCell(3, j + 1, std::to_string(n));
    }
    m_host.SelectGridRow(m_state.CurrentIndex + 1);
}

void TDiscLoader::ShowTrackInformation(int index)
{
    TSongFields fields = m_host.SongFields();
    if (m_state.TrackCount <= 0) {
        fields.Album = "NO CD";
        fields.AlbumArtist.clear();
        fields.AlbumId.clear();
        fields.AlbumTracks = std::to_string(m_state.TrackCount);
        fields.Track = "-";
        fields.SongId.clear();
        fields.CdId = "-";
        for (std::string* text :
            { &fields.Title, &fields.Artist, &fields.Lyrcist, &fields.Comporser, &fields.Arranger,
                &fields.Band, &fields.Year, &fields.Genre, &fields.Comment })
            text->clear();
    } else {
        FillTrackInformation(
            fields, m_state.CurrentDisc, m_state.CdMode, m_state.PlayOrder, index, m_state.DiscKey);
    }
    m_host.SetSongFields(fields);
}

void TDiscLoader::ClearSongPanel()
{
    TSongFields fields = m_host.SongFields();
    fields.Track = "00";
    fields.Time = "00:00";
    for (std::string* text : { &fields.SongId, &fields.Title, &fields.Artist, &fields.Lyrcist,
             &fields.Comporser, &fields.Arranger, &fields.Band, &fields.Year, &fields.Genre,
             &fields.Comment, &fields.Album, &fields.AlbumArtist, &fields.AlbumId,
             &fields.AlbumTracks, &fields.AlbumTime, &fields.CdId })
        text->clear();
    m_host.SetSongFields(fields);
}

void TDiscLoader::WMDeviceChange(unsigned event)
{
    if (!m_state.CdMode)
        return;
    std::string letter;
    if (event == kDeviceArrival) {
        letter = kLetterArrived;
    } else if (event == kDeviceRemoveComplete) {
        letter = kLetterRemoved;
        std::string newKey;
        m_state.IsAudioCd = CheckAudioCd(m_host.SelectedDrive(), newKey);
        if (!(newKey == m_state.DiscKey && m_state.IsAudioCd))
            CdTrayOpened();
    }
    m_host.ShowModeLetter(letter);
}

int TDiscLoader::QueryCancelAutoPlay()
{
    int answer = 0;
    std::string letter;
    if (m_host.IsRefusingAutoPlay()) {
        answer = 1;
        letter = kLetterRefused;
        const unsigned before = m_generation;
        if (m_state.CdMode)
            LoadDisc();
        // A tray opened during that load has the last word.
        if (m_trayOpenedGeneration > before)
            return answer;
    } else {
        letter = kLetterAllowed;
    }
    m_host.ShowModeLetter(letter);
    return answer;
}

} // namespace ruvobox
