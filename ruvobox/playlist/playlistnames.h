#pragma once

// The playlist's rules about names and texts, without a window: which names are songs or
// playlists, the song name shown in the grid, the shuffle, the hand-off command line, the
// playlist text file (lines, relative entries, the proposed file name) and the playlist folder.
// Paths are ANSI text in host form.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvobox {

// The text with the bytes A-Z made small; for comparing extensions and names only (a CP932
// trail byte in that range is changed too).
std::string LowerAscii(std::string text);

// True when the name is a song's (EntryKindOf gives Song).
bool IsMusicFileName(std::string_view path);

// What a name given to the playlist is, by its lower-case extension (from the last "." of the
// name on): a song when it occurs inside ".wav.mp3" (".wav", ".MP3", also ".w" or ".mp") or is
// the suffix of another song format the engine plays (".flac", ".ogg", ".opus", ".m4a"); a
// playlist when it occurs in ".txt" after that; anything else, and no extension, is neither.
enum class TEntryKind { Song, Playlist, Other };
TEntryKind EntryKindOf(std::string_view path);

// The song name of a grid row: the file name without folder and without extension.
std::string SongNameOf(std::string_view path);

// Draws a whole number in [0, n).
using TRandomSource = std::function<int(int n)>;
// A source seeded from the clock.
TRandomSource ClockSeededRandom();

// Reorders names at random in place. order receives the drawn order, the numbers 1 to n as
// text; names are then swapped position by position against it (so the result is not simply
// that order). Nothing happens to an empty list.
void ShuffleNames(
    std::vector<std::string>& names, std::vector<std::string>& order, const TRandomSource& random);

// The tokens of a handed-over command line: blank-separated, or in double quotes. An
// unterminated quote ends the text; the tokens before it stand.
std::vector<std::string> HandOffTokens(std::string_view text);

// The lines of a text file; CR, LF and CR LF all end a line. A last line without an end is
// still a line; an empty text has none.
std::vector<std::string> SplitLines(std::string_view text);

// The playlist file's text for these song paths: each relative to programFolder where it
// lies on the same file system tree ("../x/y.mp3"), a drive path as it is; every line ends
// with CR LF.
std::string PlaylistFileText(const std::vector<std::string>& paths, std::string_view programFolder);

// The name proposed for a new playlist in folder: "MyPlayList" + date + ".txt", or the first of
// "MyPlayList<date>(2).txt", "(3)", ... that does not exist yet. Returns the full path.
std::string ProposePlaylistPath(std::string_view folder, std::string_view date8,
    const std::function<bool(const std::string&)>& exists);

// The playlist folder from the setting: empty means "PlayList" in the program folder; an
// absolute value is used trimmed; anything else is taken below the program folder. Ends with "/".
std::string ResolvePlaylistFolder(std::string_view setting, std::string_view programFolder);

// The text of the refusal message for a name with "?".
std::string UnprocessableNameText(std::string_view path);

} // namespace ruvobox
