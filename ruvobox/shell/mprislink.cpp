#include "ruvobox/shell/mprislink.h"

#include <algorithm>

#include <sys/stat.h>

#include "platform/fs/fs.h"
#include "platform/mci/mci.h"
#include "ruvobox/dialogs/option.h"
#include "ruvobox/images/jacketshow.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/playback/mixerpanel.h"
#include "ruvobox/playback/mixers.h"
#include "ruvobox/playback/transport.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/playlistgrid.h"
#include "ruvobox/playlist/timetext.h"
#include "ruvobox/songinfo/songinfo.h"

namespace {

constexpr int64_t kUsPerSecond = 1000000;

} // namespace

platform::TMprisStatus TForm1::TMprisLink::PlaybackStatus()
{
    if (!f.CdMode && f.TrackCount <= 0)
        return platform::TMprisStatus::Stopped;
    switch (f.PlayerStateOfCurrentMode()) {
    case TPlayState::Playing:
    case TPlayState::Seeking:
        return platform::TMprisStatus::Playing;
    case TPlayState::Paused:
        return platform::TMprisStatus::Paused;
    default:
        return platform::TMprisStatus::Stopped;
    }
}

int TForm1::TMprisLink::ShownCdTrack()
{
    // The track display names the track played (or chosen) last, also once the disc has played
    // through and Play would begin again at the top; it shows "T:00" until a track is chosen
    // on a newly loaded disc.
    const int shown = ruvobox::TrackOfText(f.lblCdTrack->Caption());
    if (shown >= 1 && shown <= static_cast<int>(f.CurrentDisc.Tracks.size()))
        return shown;
    return f.m_transport->TrackAt(f.CurrentIndex);
}

bool TForm1::TMprisLink::IsCdTrackOnDisplay(int track)
{
    return track > 0 && ruvobox::TrackOfText(f.lblCdTrack->Caption()) == track;
}

void TForm1::TMprisLink::DescribeHeadSong(platform::TMprisTrack& track)
{
    // The song Play starts, named from its own file as the song information names it (the panel
    // may show another row the user clicked). The file is read again only when it changed.
    const std::string path = f.StringGrid1->Cell(ruvobox::kColPath, 1);
    const std::string name = f.StringGrid1->Cell(ruvobox::kColName, 1);
    struct stat st { };
    const bool exists = ::stat(platform::ToHostPath(path).c_str(), &st) == 0;
    const int64_t modified = exists ? int64_t { st.st_mtim.tv_sec } * 1000000000 + st.st_mtim.tv_nsec : -1;
    const int64_t size = exists ? int64_t { st.st_size } : -1;
    if (path != m_head.path || modified != m_head.modified || size != m_head.size) {
        const ruvobox::TSongInfo::TSongNames names = f.m_songInfo->SongNamesOf(path, name);
        m_head = TNames { path, modified, size, names.title, names.artist, names.album,
            exists ? f.CDP1->FileLength(path).milliseconds : 0 };
    }
    track.key = path;
    track.title = m_head.title.empty() ? name : m_head.title;
    track.artist = m_head.artist;
    track.album = m_head.album;
    // To the millisecond, so that the desktop can move to any point of the song; the list's
    // whole seconds when the file cannot be measured.
    track.lengthUs = m_head.lengthMs > 0
        ? m_head.lengthMs * 1000
        : int64_t { ParseTimeText(f.StringGrid1->Cell(ruvobox::kColTime, 1)) } * kUsPerSecond;
}

platform::TMprisTrack TForm1::TMprisLink::CurrentTrack()
{
    platform::TMprisTrack track;
    if (f.CdMode) {
        // No disc (the tray open, a data disc, the drive empty): no track.
        if (f.DiscKey.empty() || f.TrackCount <= 0)
            return track;
        const int n = ShownCdTrack();
        if (n < 1 || n > static_cast<int>(f.CurrentDisc.Tracks.size()))
            return track;
        const TCdTrack& t = f.CurrentDisc.Tracks[static_cast<size_t>(n - 1)];
        track.key = f.DiscKey + " " + std::to_string(n);
        track.title = t.Title;
        track.artist = t.Artist.empty() ? f.CurrentDisc.Artist : t.Artist;
        track.album = f.CurrentDisc.Album;
        track.trackNumber = n;
        track.lengthUs = int64_t { t.Duration } * kUsPerSecond;
    } else {
        if (f.TrackCount <= 0)
            return track;
        DescribeHeadSong(track);
    }
    // The song's own picture (the folder's, else the one its file carries), not whichever
    // picture the slide show drew last.
    track.artPath = f.m_jackets->DesktopPicture();
    return track;
}

int64_t TForm1::TMprisLink::PositionUs()
{
    const TPlayState state = f.PlayerStateOfCurrentMode();
    const bool open
        = state == TPlayState::Playing || state == TPlayState::Paused || state == TPlayState::Seeking;
    if (f.CdMode) {
        if (f.DiscKey.empty() || f.TrackCount <= 0)
            return 0;
        const int track = ShownCdTrack();
        if (open && f.CDP1->CurrentTrackOrZero() == track) {
            // Within the length the desktop was told (whole seconds, as the window shows it).
            int64_t position = f.CDP1->TrackElapsedMs() * 1000;
            if (track <= static_cast<int>(f.CurrentDisc.Tracks.size())) {
                const int64_t length
                    = int64_t { f.CurrentDisc.Tracks[static_cast<size_t>(track - 1)].Duration }
                    * kUsPerSecond;
                if (length > 0)
                    position = std::min(position, length);
            }
            return position;
        }
        // Stopped, or the player already on its way to the next track: the time the window
        // shows for the track it names (the whole track once it was heard to its end; where a
        // Stop left it).
        if (!IsCdTrackOnDisplay(track))
            return 0;
        const std::string time = f.lblTime->Caption();
        return int64_t { ParseTimeText(time.substr(0, time.find('/'))) } * kUsPerSecond;
    }
    if (f.TrackCount <= 0 || !open)
        return 0;
    return f.CDP1->FilePosition().milliseconds * 1000;
}

bool TForm1::TMprisLink::IsRepeatPlay() { return f.m_option && f.m_option->chkAutoRewind->Checked(); }

bool TForm1::TMprisLink::IsShufflePlay() { return f.m_option && f.m_option->chkShuffle->Checked(); }

bool TForm1::TMprisLink::ReadVolume(int& percent)
{
    // A read in the background never shows a box: while the mixer fails (the sound server has
    // gone), the last value read stands.
    try {
        percent = f.Mixer1 ? f.Mixer1->GetVolume() : -1;
    } catch (const ruvobox::EMixerError&) {
        percent = m_lastVolume;
    }
    if (percent >= 0)
        m_lastVolume = percent;
    return percent >= 0;
}

bool TForm1::TMprisLink::IsMovingOn() { return f.m_transport && f.m_transport->IsMovingOn(); }

bool TForm1::TMprisLink::IsAskingToQuit() { return f.m_askingToQuit; }

void TForm1::TMprisLink::PlayButton() { f.btnPlayClick(); }
void TForm1::TMprisLink::PauseButton() { f.btnPauseClick(); }
void TForm1::TMprisLink::StopButton() { f.btnStopClick(); }
void TForm1::TMprisLink::NextButton() { f.btnNextClick(); }
void TForm1::TMprisLink::PreviousButton() { f.btnRewindClick(); }

void TForm1::TMprisLink::JumpTo(int64_t positionUs)
{
    const int64_t ms = positionUs / 1000;
    if (f.CdMode) {
        const int n = f.m_transport->TrackAt(f.CurrentIndex);
        if (n < 1)
            return;
        const uint32_t frames = static_cast<uint32_t>(ms * 75 / 1000);
        const uint32_t at = platform::mci::MakeTmsf(
            static_cast<uint32_t>(n), frames / 4500, frames / 75 % 60, frames % 75);
        if (f.CDP1->Mode() == ruvobox::cdpPlaying)
            f.CDP1->PlayFrom(at);
        else
            f.CDP1->SeekTo(at);
        return;
    }
    const bool playing = f.CDP1->GetFileState() == ruvobox::cdpPlaying;
    f.CDP1->SeekFile(ms);
    // The tick does not look at a paused song: the time display follows the move here.
    if (!playing)
        f.m_transport->ShowSongPosition();
}

void TForm1::TMprisLink::SetVolume(int percent)
{
    f.TrackBarVolume->SetPosition(percent);
    if (f.MixerPanel)
        f.MixerPanel->TrackBarVolumeChangedValue();
}

void TForm1::TMprisLink::SetRepeatPlay(bool on)
{
    if (f.m_option)
        f.m_option->chkAutoRewind->SetChecked(on);
}

void TForm1::TMprisLink::SetShufflePlay(bool on)
{
    if (f.m_option)
        f.m_option->chkShuffle->SetChecked(on);
}

void TForm1::TMprisLink::OpenFile(const std::string& ansiPath)
{
    // In CD mode the song waits, as a handed-over one does, until the player is in file mode.
    if (f.CdMode) {
        f.SetControlText(kMailboxControlId, "\"" + f.m_env.exePath + "\" \"" + ansiPath + "\"");
        return;
    }
    // The song goes to the top of the list: it plays now when nothing does, else next (the
    // song that is playing or paused is not cut off).
    const ruvobox::TCDPMode state = f.CDP1->GetFileState();
    const bool idle = state != ruvobox::cdpPlaying && state != ruvobox::cdpPaused;
    f.m_playlist->InsertSongFiles({ ansiPath });
    if (!idle || f.TrackCount <= 0 || f.StringGrid1->Cell(ruvobox::kColPath, 1) != ansiPath)
        return;
    f.StringGrid1->SetRow(1);
    f.ShowSongInfo(1);
    f.BuildRtfCaptions(f.TagTitle, f.TagArtist);
    f.PlayHead();
}

void TForm1::TMprisLink::Raise()
{
    if (f.isMinimized())
        f.showNormal();
    f.raise();
    f.activateWindow();
}

void TForm1::TMprisLink::Quit()
{
    // The exit question the window asks already stands for this request.
    if (!f.m_askingToQuit)
        f.ConfirmExit();
}
