#pragma once

// Where the jacket pictures are and which of them belong to a song: the jacket folder and the
// default picture resolved from their settings, the listing of the folder's ".jpg" names, and
// the matching of picture names against the current song's album identifier, album title and
// song title. All text is ANSI (CP932); paths are host paths with "/" separators.

#include <string>
#include <string_view>
#include <vector>

namespace ruvobox {

// The default picture's name; the start-up falls back to it in the program's folder.
inline constexpr char kDefaultJacketName[] = "MyZazeJacket.jpg";

// ResolveJacketFolder: the jacket folder of a setting. Empty: programFolder + "jacket". An
// absolute setting (its first characters, taken as they stand, form an absolute or drive path)
// is used trimmed of blanks and control characters; anything else, a leading blank included,
// is taken relative to programFolder. No trailing separator is added; existence is not checked.
// programFolder ends with "/".
std::string ResolveJacketFolder(std::string_view setting, std::string_view programFolder);

// ResolveDefaultJacket: the default picture of a setting. An absolute setting is used trimmed;
// a relative one (a bare name too) names a file inside folder. With withFallback, a result
// that names no existing file becomes programFolder + kDefaultJacketName.
std::string ResolveDefaultJacket(std::string_view setting, std::string_view folder,
    bool withFallback, std::string_view programFolder);

// folder + name with one separator between them; the name is taken as it stands (a name with
// a colon or a leading "/" is still a name inside folder).
std::string JacketPath(std::string_view folder, std::string_view name);

// ScanJackets' listing: the bare names of the ".jpg" files (any letter case) directly inside
// folder, in the file system's order; empty when the folder does not exist. Only names are
// read; no picture is opened.
std::vector<std::string> ListJacketFiles(std::string_view folder);

// MatchKey: half-width, then ASCII letters upper-cased, then full-width, so that comparisons
// ignore letter case and the half-width or full-width form.
std::string MatchKey(std::string_view text);

// True when key occurs in text starting on a character boundary (a two-byte character's trail
// byte never starts a match). An empty key is contained in nothing.
bool ContainsKey(std::string_view text, std::string_view key);

// The texts of the current song that pictures are matched against.
struct TJacketSongTexts
{
    std::string albumId; // edtAlbumId
    std::string album; // edtAlbum
    std::string title; // edtTitle
    std::string path; // the playing song's file (ANSI); "" for a CD track
};

// The pictures of one song, and the log lines ("key|name") of each match.
struct TJacketMatch
{
    std::vector<std::string> names;
    std::vector<std::string> logLines;
};

// The match keys of picture names (file name without its extension), computed once per
// listing, so that matching a song does not redo the width mapping of every name.
std::vector<std::string> JacketNameKeys(const std::vector<std::string>& names);

// Matches every picture, in order, against the keys of the album identifier, the album title
// and the song title, in that order; a picture is taken once, for the first key its name key
// contains. nameKeys are JacketNameKeys(names).
TJacketMatch MatchJackets(const std::vector<std::string>& names,
    const std::vector<std::string>& nameKeys, const TJacketSongTexts& song);

} // namespace ruvobox
