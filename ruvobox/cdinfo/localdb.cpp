#include "ruvobox/cdinfo/localdb.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "common/files.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "ruvobox/cdinfo/localdbfile.h"

namespace {

// An audio CD holds at most 99 tracks; a larger stored count is a damaged entry.
constexpr int32_t kMaxTracks = 99;

// The first position of needle in text at a character boundary (never inside a double-byte
// character, whose trail byte may equal "_", "(" or the like); npos when there is none.
size_t AnsiFind(std::string_view text, std::string_view needle, size_t from = 0)
{
    size_t i = 0;
    while (i < text.size()) {
        if (i >= from && text.compare(i, needle.size(), needle) == 0)
            return i;
        i += platform::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string AnsiReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    size_t start = 0;
    for (size_t hit = AnsiFind(text, from); hit != std::string_view::npos;
         hit = AnsiFind(text, from, start)) {
        out.append(text.substr(start, hit - start));
        out.append(to);
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// A line break inside a value would end the line and let the rest of the value pose as keys
// or sections of its own; the stored value carries a space there instead.
std::string OneLine(std::string_view value)
{
    std::string line(value);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

std::string ValueOr(const TLocalDbFile& file, size_t section, std::string_view key)
{
    return std::string(file.Value(section, key).value_or(std::string_view {}));
}

// Moves path to newPath unless newPath exists; a file already there is never replaced.
bool RenameWithoutReplacing(const std::string& path, const std::string& newPath)
{
    const std::string from = platform::ToHostPath(path);
    const std::string to = platform::ToHostPath(newPath);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse the replacement itself: a hard link can.
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    if (unlink(from.c_str()) == 0)
        return true;
    unlink(to.c_str()); // the database stays where it was
    return false;
}

} // namespace

int32_t ParseStoredCount(std::string_view stored)
{
    const std::string trimmed = TrimBlanks(stored);
    std::string_view text = trimmed;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || text.empty())
        return 0;
    return value;
}

std::string LocalDbPath(std::string_view setting, std::string_view programFolder)
{
    const std::string trimmed = TrimBlanks(setting);
    if (trimmed.empty())
        return {};
    if (platform::IsAbsolutePath(trimmed))
        return trimmed;
    return platform::ExpandPath(trimmed, programFolder);
}

namespace {

    // The database is read as CP932 by other programs: a character CP932 lacks is stored as "?".
    std::string DbValue(std::string_view value) { return platform::FoldToCp932(OneLine(value)); }

} // namespace

bool SaveToLocalDb(const std::string& dbPath, std::string_view section, const TLocalCDDB& record,
    std::string_view dateText)
{
    const std::string sectionName = OneLine(TrimBlanks(section));
    if (dbPath.empty() || sectionName.empty())
        return false;

    std::optional<std::string> content = platform::ReadWholeFile(dbPath);
    if (!content) {
        if (platform::FileExists(dbPath))
            throw TLocalDbWriteError("Cannot read the local CD database " + dbPath);
        const std::string folder = platform::ExtractFolder(dbPath);
        if (!folder.empty() && !platform::FolderExists(folder) && !platform::CreateFolders(folder))
            return false;
        content.emplace();
    } else if (platform::IsReadOnly(dbPath)) {
        throw TLocalDbWriteError("The local CD database is read-only: " + dbPath);
    }

    TLocalDbFile file(platform::DecodeStoredText(*content));
    const std::string count = std::to_string(record.NumTracks);
    file.SetValue(sectionName, "date", DbValue(dateText));
    file.SetValue(sectionName, "entryType", "1");
    file.SetValue(sectionName, "title", DbValue(record.Album));
    file.SetValue(sectionName, "artist", DbValue(record.Artist));
    file.SetValue(sectionName, "numTracks", count);
    file.SetValue(sectionName, "numplay", count);
    file.SetValue(sectionName, "year", DbValue(record.Year));
    file.SetValue(sectionName, "genre", DbValue(record.Genre));
    file.SetValue(sectionName, "category", DbValue(record.Genre));
    file.SetValue(sectionName, "comment", DbValue(record.Comment));
    for (int32_t n = 0; n < record.NumTracks; ++n) {
        static const TCdTrack kNoTrack;
        const TCdTrack& track
            = static_cast<size_t>(n) < record.Tracks.size() ? record.Tracks[n] : kNoTrack;
        file.SetValue(sectionName, std::to_string(n), DbValue(track.Artist + " / " + track.Title));
    }

    std::string error;
    if (!platform::ReplaceFileSafely(dbPath, platform::EncodeStoredText(file.Serialize()), &error))
        throw TLocalDbWriteError("Cannot write the local CD database " + dbPath + ": " + error);
    return true;
}

void SplitTrackTitle(
    std::string_view text, std::string_view fallbackArtist, std::string& title, std::string& artist)
{
    const std::string t = AnsiReplaceAll(AnsiReplaceAll(text, "\x81\x69", "("), "\x81\x6A", ")");
    const size_t open = AnsiFind(t, "(");
    if (!t.empty() && t.back() == ')' && open != std::string::npos) {
        title = t.substr(0, open);
        artist = t.substr(open + 1, t.size() - open - 2);
        return;
    }
    for (const std::string_view separator : { std::string_view("_/_"), std::string_view(" / ") }) {
        const size_t at = AnsiFind(t, separator);
        if (at != std::string::npos) {
            artist = TrimBlanks(t.substr(0, at));
            title = TrimBlanks(t.substr(at + separator.size()));
            return;
        }
    }
    title = t;
    artist = std::string(fallbackArtist);
}

void ReadLocalDbEntry(
    const std::string& dbPath, std::string_view section, TLocalCDDB& record, std::string& values)
{
    values.clear();
    if (dbPath.empty())
        return;
    std::optional<std::string> content = platform::ReadWholeFile(dbPath);
    if (!content)
        return;
    const TLocalDbFile file(platform::DecodeStoredText(*content), section);
    const std::optional<size_t> index = file.FindSection(section);
    if (!index)
        return;
    values = file.SectionValues(*index);
    if (TrimBlanks(values).empty())
        return;

    record.Title = ValueOr(file, *index, "title");
    record.Artist = ValueOr(file, *index, "artist");
    record.NumTracks = std::clamp(ParseStoredCount(ValueOr(file, *index, "numplay")), 0, kMaxTracks);
    record.Year = ValueOr(file, *index, "year");
    record.Genre = ValueOr(file, *index, "category");
    if (record.Genre.empty())
        record.Genre = ValueOr(file, *index, "genre");

    ParseInfoKeys(UnquoteText(ValueOr(file, *index, "comment")), record.AlbumId, record.Lyricist,
        record.Composer, record.Arranger, record.Band, record.Album, record.Comment);
    if (record.Album.empty())
        record.Album = record.Title;

    if (section.starts_with('N')) {
        TCdTrack song;
        song.Genre = record.Genre;
        song.Lyricist = record.Lyricist;
        song.Composer = record.Composer;
        song.Arranger = record.Arranger;
        song.Band = record.Band;
        song.Comment = record.Comment;
        SplitTrackTitle(record.Title, record.Artist, song.Title, song.Artist);
        record.NumTracks = 1;
        record.Tracks.assign(1, std::move(song));
        return;
    }
    // Tracks that already existed keep their other fields (the lengths read from the disc).
    SetTrackCount(record, record.NumTracks);
    for (int32_t n = 0; n < record.NumTracks; ++n) {
        TCdTrack& track = record.Tracks[n];
        track.Genre.clear();
        SplitTrackTitle(
            ValueOr(file, *index, std::to_string(n)), record.Artist, track.Title, track.Artist);
        track.SongId = MakeSongId(track.Title, 0);
    }
}

std::string LocalDbBackupPath(const std::string& dbPath)
{
    const std::string extension = platform::ExtractExtension(dbPath);
    return dbPath.substr(0, dbPath.size() - extension.size()) + ".bak";
}

bool ClearLocalDb(const std::string& dbPath)
{
    if (dbPath.empty() || !platform::FileExists(dbPath))
        return false;
    const std::string backup = LocalDbBackupPath(dbPath);
    if (platform::FileExists(backup))
        MoveToRecycleBin(backup);
    return RenameWithoutReplacing(dbPath, backup);
}
