#pragma once

// The song information of one playlist row: what the song information panel shows (from the
// file's tag, from the local database or from the file name), the panel's previous and next
// buttons, and saving the edited fields into the song file and into the local database.
//
// The panel's texts live in TSongFields; the window copies them into its edits and back. The
// playlist grid, the player's state, the settings and the status field are reached through
// TSongInfoHost. All texts are ANSI (CP932).

#include <string>
#include <string_view>

#include "common/cdtrack.h"
#include "ruvobox/songinfo/myid3v2.h"
#include "ruvobox/songinfo/rtfcaptions.h"

namespace ruvobox {

// The texts of the panel's fields, named after their edits.
struct TSongFields
{
    std::string KindInfomation = "[--]"; // "[I3]" tag, "[D3]" local database, "[--]" nothing
    std::string Album;
    std::string AlbumArtist;
    std::string AlbumId;
    std::string AlbumTracks;
    std::string AlbumTime;
    std::string Track;
    std::string Time;
    std::string CdId;
    std::string SongId;
    std::string Title;
    std::string Artist;
    std::string Lyrcist;
    std::string Comporser;
    std::string Arranger;
    std::string Band;
    std::string Year;
    std::string Genre;
    std::string Comment; // several lines joined by CR LF

    bool operator==(const TSongFields&) const = default;
};

// The song name of a grid row without a trailing "-" part (a track number such as "-03"), when
// the last "-" stands at the fifth character or later.
std::string ShortSongName(std::string_view name);

// Splits a song name into title and performer: "Title(Performer)", "Performer_/_Title" and
// "Performer / Title" (full-width brackets and slashes too); otherwise the name is the title
// and the performer is empty.
void SplitSongName(std::string_view name, std::string& title, std::string& performer);

// The track display for a position of the play order: the disc's track (in CD mode the one at
// position index of playOrder, in file mode the first) written into the fields.
void FillTrackInformation(TSongFields& fields, const TLocalCDDB& disc, bool cdMode,
    const std::vector<std::string>& playOrder, int index, std::string_view discKey);

// What the song information needs of the window.
class TSongInfoHost
{
public:
    virtual ~TSongInfoHost() = default;
    // The playlist grid: column 1 time, 2 name, 3 path; song rows from 1.
    virtual std::string GridCell(int col, int row) = 0;
    virtual int SelectedGridRow() = 0;
    virtual void SelectGridRow(int row) = 0;
    // The player's file state is playing or paused.
    virtual bool IsFilePlayingOrPaused() = 0;
    // The status field lblStatusBar3.
    virtual void ShowStatusText(const std::string& text) = 0;
    // The local database of the "lcddbpath" setting (empty: none) and the date text of a save.
    virtual std::string LocalDbPath() = 0;
    virtual std::string DateText() = 0;
};

// The window state the song information reads and writes (owned by the window).
struct TSongInfoState
{
    const bool& CdMode;
    const int& TrackCount;
    TLocalCDDB& CurrentDisc;
    std::string& TagTitle; // title and artist last read by the tag reader
    std::string& TagArtist;
};

class TSongInfo
{
public:
    TSongInfo(TSongInfoHost& host, TSongInfoState state);

    TSongFields Fields; // what the panel shows
    std::string LastShownSongName;
    std::string LastShownPath; // the file whose information the fields hold (empty: none)
    TID3v2& Tag() { return m_tag; }

    // Fills the fields for playlist row `row` (file mode); nothing happens when the row holds
    // the file shown last under the same song name. EFileOpenError of the tag reader passes on, the fields then
    // hold the reset state.
    void ShowSongInfo(int row);

    // Saves the fields into the song file they were read from (the row the track field names
    // when nothing was read) and into the local database under the song identifier, after the user's confirmation. Refused in CD mode and
    // while a song plays or is paused. Returns whether anything was saved. TLocalDbWriteError
    // passes on (the database is then as it was).
    bool SaveSongInfo();

    // The file-mode parts of the previous and next buttons: show the row before or after the
    // selected one. Return whether a row was shown.
    bool ShowPreviousRow();
    bool ShowNextRow();

    // The fields the song information caption shows.
    TSongCaptionFields CaptionFields() const;

    // The title, artist and album the information gives a song file (its tag, else what its
    // name says), read without touching the fields or the tag in hand. gridName is the song's
    // name in the list.
    struct TSongNames
    {
        std::string title;
        std::string artist;
        std::string album;
    };
    TSongNames SongNamesOf(const std::string& path, const std::string& gridName) const;

private:
    void ResetFields(int row, const std::string& name, const std::string& time);
    void ShowRow(int row);

    TSongInfoHost& m_host;
    TSongInfoState m_state;
    TID3v2 m_tag;
};

} // namespace ruvobox
