#include "songinfo.h"

#include "common/messagebox.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "ruvobox/cdinfo/localdb.h"
#include "ruvobox/playlist/gridcolumns.h"
#include "ruvobox/playlist/timetext.h"
#include "ruvobox/songinfo/songinfotexts.h"

namespace ruvobox {

namespace {

    bool IsLeadByte(unsigned char c)
    {
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    }

    // Byte offsets where the characters of text begin (double-byte characters are one character),
    // so searches never match the second byte of a character such as ソ (0x83 0x5C).
    std::vector<size_t> CharacterStarts(std::string_view text)
    {
        std::vector<size_t> starts;
        for (size_t i = 0; i < text.size(); ++i) {
            starts.push_back(i);
            if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size())
                ++i;
        }
        return starts;
    }

    // The first occurrence of what that starts on a character boundary, or npos.
    size_t FindCharacters(std::string_view text, std::string_view what)
    {
        for (size_t start : CharacterStarts(text))
            if (text.substr(start, what.size()) == what)
                return start;
        return std::string_view::npos;
    }

    std::string ReplaceCharacters(std::string_view text, std::string_view from, std::string_view to)
    {
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            if (text.substr(i, from.size()) == from) {
                out += to;
                i += from.size();
                continue;
            }
            const size_t length
                = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
            out.append(text.substr(i, length));
            i += length;
        }
        return out;
    }

    std::string Trim(std::string_view text) { return TrimTagText(text); }

} // namespace

std::string ShortSongName(std::string_view name)
{
    // "-" is never the second byte of a double-byte character; its position counts characters.
    const size_t dash = name.rfind('-');
    if (dash == std::string_view::npos)
        return std::string(name);
    const std::vector<size_t> starts = CharacterStarts(name);
    size_t position = 0; // 1-based character position of the dash
    for (size_t i = 0; i < starts.size(); ++i)
        if (starts[i] == dash)
            position = i + 1;
    if (position >= 5)
        return std::string(name.substr(0, dash));
    return std::string(name);
}

void SplitSongName(std::string_view name, std::string& title, std::string& performer)
{
    std::string text = ReplaceCharacters(name, kFullOpen, "(");
    text = ReplaceCharacters(text, kFullClose, ")");
    text = ReplaceCharacters(text, kWideSlashSpaced, " / ");
    text = ReplaceCharacters(text, kSlashSpaced, " / ");
    text = ReplaceCharacters(text, kFullSlash, " / ");

    // Neither bracket is ever the second byte of a double-byte character.
    const size_t open = text.find('(');
    if (!text.empty() && text.back() == ')' && open != std::string::npos) {
        title = text.substr(0, open);
        performer = text.substr(open + 1, text.size() - open - 2);
        return;
    }
    for (std::string_view separator : { std::string_view("_/_"), std::string_view(" / ") }) {
        const size_t at = FindCharacters(text, separator);
        if (at != std::string::npos) {
            performer = Trim(std::string_view(text).substr(0, at));
            title = Trim(std::string_view(text).substr(at + separator.size()));
            return;
        }
    }
    title = std::string(name);
    performer.clear();
}

void FillTrackInformation(TSongFields& fields, const TLocalCDDB& disc, bool cdMode,
    const std::vector<std::string>& playOrder, int index, std::string_view discKey)
{
    int number = 1;
    if (cdMode && index >= 0 && index < static_cast<int>(playOrder.size()))
        number = StrToIntLoose(playOrder[index]);
    if (number < 1 || number > static_cast<int>(disc.Tracks.size()))
        number = 1;
    const TCdTrack& track = disc.Tracks[number - 1];
    fields.Album = disc.Album;
    fields.AlbumArtist = disc.Artist;
    fields.AlbumId = disc.AlbumId;
    fields.AlbumTracks = std::to_string(disc.NumTracks);
    fields.Track = std::to_string(number);
    if (cdMode) {
        fields.SongId = track.SongId;
        fields.AlbumTime = FormatMinSec(disc.TotalSeconds, false);
        fields.Time = FormatMinSec(track.Duration, false);
    } else {
        fields.SongId = MakeSongId(disc.Title, 0);
    }
    fields.CdId = std::string(discKey);
    fields.Title = track.Title;
    fields.Artist = track.Artist;
    fields.Lyrcist = track.Lyricist;
    fields.Comporser = track.Composer;
    fields.Arranger = track.Arranger;
    fields.Band = track.Band;
    fields.Year = track.Year.empty() ? disc.Year : track.Year;
    fields.Genre = track.Genre.empty() ? disc.Genre : track.Genre;
    fields.Comment = track.Comment;
}

TSongInfo::TSongInfo(TSongInfoHost& host, TSongInfoState state)
    : m_host(host)
    , m_state(state)
{
}

void TSongInfo::ResetFields(int row, const std::string& name, const std::string& time)
{
    TSongFields& f = Fields;
    f = TSongFields {};
    f.KindInfomation = "[--]";
    f.Album = "NO SONG";
    f.AlbumTracks = std::to_string(m_state.TrackCount);
    f.AlbumTime = time;
    f.Track = std::to_string(row);
    f.Time = time;
    f.SongId = MakeSongId(name, 0);
    f.CdId = "-";
    f.Title = kTitlePlaceholder;
    f.Artist = kArtistPlaceholder;
}

void TSongInfo::ShowSongInfo(int row)
{
    const std::string path = m_host.GridCell(kColPath, row);
    const std::string time = m_host.GridCell(kColTime, row);
    const std::string name = ShortSongName(m_host.GridCell(kColName, row));
    // Songs of one artist named "Artist - Title" all shorten to "Artist ": the file decides.
    if (name == LastShownSongName && path == LastShownPath)
        return;
    LastShownSongName = name;
    LastShownPath = path;

    ResetFields(row, name, time);
    if (!platform::FileExists(path))
        return;

    TSongFields& f = Fields;
    if (m_tag.ReadTags(path)) {
        f.AlbumTracks.clear();
        f.AlbumTime = time;
        f.Time = time;
        f.Album = m_tag.Album;
        f.AlbumArtist = m_tag.Artist;
        f.CdId = m_tag.AlbumId;
        f.SongId = MakeSongId(name, 0);
        f.Title = m_tag.Title;
        f.Artist = m_tag.Artist;
        f.Lyrcist = m_tag.Lyricist;
        f.Comporser = m_tag.Composer;
        f.Arranger = m_tag.Arranger;
        f.Band = m_tag.Band;
        f.Year = m_tag.Year;
        f.Genre = m_tag.Genre;
        f.Comment = m_tag.Comment;

        const TInfoKeys keys = ParseInfoKeys(m_tag.Comment);
        if (!keys.AlbumId.empty()) {
            f.AlbumId = keys.AlbumId;
            f.CdId = keys.AlbumId;
        }
        if (!keys.Album.empty())
            f.Album = keys.Album;
        if (!keys.Lyricist.empty())
            f.Lyrcist = keys.Lyricist;
        if (!keys.Composer.empty())
            f.Comporser = keys.Composer;
        if (!keys.Arranger.empty())
            f.Arranger = keys.Arranger;
        if (!keys.Band.empty())
            f.Band = keys.Band;
        if (!keys.Comment.empty())
            f.Comment = keys.Comment;
        f.KindInfomation = "[I3]";
    } else {
        std::string values;
        ReadLocalDbEntry(m_host.LocalDbPath(), f.SongId, m_state.CurrentDisc, values);
        if (!Trim(values).empty()) {
            f.AlbumTime = time;
            f.Time = time;
            // The track display names a song by its stored title; the entry was found under
            // the song name's identifier, and a save must go back there, not to a new entry.
            const std::string songId = f.SongId;
            FillTrackInformation(f, m_state.CurrentDisc, false, {}, 0, {});
            f.SongId = songId;
            f.Track = std::to_string(row);
            f.KindInfomation = "[D3]";
        }
        std::string title;
        std::string performer;
        SplitSongName(name, title, performer);
        if (performer.empty())
            performer = m_state.CurrentDisc.Artist;
        f.Album = title;
        f.Title = title;
        f.Artist = performer;
        m_tag.SetAlbum(f.Album);
        m_tag.SetTitle(title);
        m_tag.SetArtist(performer);
        // These stand in for a tag the reader does not read (ID3v2.4, for example): a save
        // that leaves them as shown must not write them over that tag's own frames.
        m_tag.TakeFieldsAsRead();
    }
    m_state.TagTitle = m_tag.Title;
    m_state.TagArtist = m_tag.Artist;
}

TSongInfo::TSongNames TSongInfo::SongNamesOf(
    const std::string& path, const std::string& gridName) const
{
    const std::string name = ShortSongName(gridName);
    TSongNames names;
    TID3v2 tag;
    bool read = false;
    if (platform::FileExists(path)) {
        try {
            read = tag.ReadTags(path);
        } catch (const EFileOpenError&) {
            read = false;
        }
    }
    if (read) {
        names.title = tag.Title;
        names.artist = tag.Artist;
        const TInfoKeys keys = ParseInfoKeys(tag.Comment);
        names.album = keys.Album.empty() ? tag.Album : keys.Album;
        return names;
    }
    // The name tells title and performer as the panel splits it; the panel's album field then
    // repeats the title, which names no album.
    // A song stored in the local database under its name gives the performer the name lacks.
    SplitSongName(name, names.title, names.artist);
    if (names.artist.empty()) {
        TLocalCDDB entry;
        std::string values;
        ReadLocalDbEntry(m_host.LocalDbPath(), MakeSongId(name, 0), entry, values);
        if (!Trim(values).empty())
            names.artist = entry.Artist;
    }
    return names;
}

bool TSongInfo::SaveSongInfo()
{
    if (m_state.CdMode)
        return false;
    if (m_host.IsFilePlayingOrPaused()) {
        m_host.ShowStatusText(kNoSaveWhilePlaying);
        return false;
    }
    TSongFields& f = Fields;
    // The rows may have moved since the fields were read (a song played out, a sort): the
    // fields belong to the file they came from.
    const int row = f.Track == "-" ? 1 : StrToIntLoose(f.Track);
    const std::string path = LastShownPath.empty() ? m_host.GridCell(kColPath, row) : LastShownPath;
    if (!platform::FileExists(path))
        return false;
    if (!ConfirmOkCancel(kSaveQuestion, kSaveCaption))
        return false;

    if (!Trim(f.AlbumArtist).empty() && Trim(f.Artist).empty())
        f.Artist = f.AlbumArtist;
    m_tag.SetTitle(f.Title);
    m_tag.SetAlbum(f.Album);
    m_tag.SetArtist(f.Artist);
    m_tag.SetLyricist(f.Lyrcist);
    m_tag.SetComposer(f.Comporser);
    m_tag.SetArranger(f.Arranger);
    m_tag.SetYear(f.Year);
    m_tag.SetGenre(f.Genre);
    m_tag.SetBand(f.Band);
    m_tag.SetAlbumId(f.AlbumId);
    // A failed write leaves the file as it was; the user is told, and the database entry is
    // still written so the edits are not lost.
    if (!m_tag.WriteTags(path))
        m_host.ShowStatusText(kTagWriteFailed);

    TLocalCDDB& disc = m_state.CurrentDisc;
    disc = TLocalCDDB {};
    SetTrackCount(disc, 1);
    disc.Album = f.Album;
    disc.Title = f.Title;
    disc.Artist = f.AlbumArtist;
    disc.AlbumId = f.AlbumId == "-" ? std::string() : f.AlbumId;
    disc.TotalSeconds = ParseTimeText(f.AlbumTime);
    disc.Year = f.Year;
    disc.Genre = f.Genre;
    disc.Comment = m_tag.Comment;
    disc.Tracks[0].Title = f.Title;
    disc.Tracks[0].Artist = f.Artist;

    if (!Trim(f.SongId).empty())
        SaveToLocalDb(m_host.LocalDbPath(), f.SongId, disc, m_host.DateText());
    return true;
}

void TSongInfo::ShowRow(int row)
{
    m_host.SelectGridRow(row);
    ShowSongInfo(row);
    Fields.Track = std::to_string(row);
}

bool TSongInfo::ShowPreviousRow()
{
    const int row = m_host.SelectedGridRow() - 1;
    if (row <= 0)
        return false;
    ShowRow(row);
    return true;
}

bool TSongInfo::ShowNextRow()
{
    const int row = m_host.SelectedGridRow() + 1;
    if (row > m_state.TrackCount)
        return false;
    ShowRow(row);
    return true;
}

TSongCaptionFields TSongInfo::CaptionFields() const
{
    const TSongFields& f = Fields;
    return TSongCaptionFields { f.CdId, f.Lyrcist, f.Comporser, f.Arranger, f.Band, f.Album,
        f.AlbumId, f.Year, f.Genre, f.Comment };
}

} // namespace ruvobox
