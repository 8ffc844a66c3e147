/*
 * Builds an INI section for the disc in the first CD drive from the media player's playlist of
 * that disc, and writes it to a file named after the disc key. FetchDiscData finds the drive, gets
 * the key from CheckAudioCd and the playlist from the player. BuildMetaLines then turns the
 * playlist into lines, and JoinLines turns those into the text for ReplaceFileSafely. Each album,
 * title, attribute and TOC value passes through CappedValue before it is written.
 */
#include "ruvometa/metafetcher.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "common/cdidentity.h"
#include "common/textroutines.h"
#include "platform/fs/fs.h"
#include "platform/mediaplayer/musicbrainzanswer.h"
#include "platform/text/text.h"

namespace ruvometa {

namespace {

    std::string TrackKey(std::string_view name, int number)
    {
        char digits[16];
        // At least two digits: 3 gives "Title:03", 12 gives "Title:12" and 100 gives "Title:100".
        std::snprintf(digits, sizeof digits, "%.2d", number);
        return std::string(name) + ":" + digits;
    }

    bool StartsWith(std::string_view text, std::string_view prefix)
    {
        return text.substr(0, prefix.size()) == prefix;
    }

    // True when text holds part as whole characters (a match may not begin on a trail byte).
    bool ContainsText(std::string_view text, std::string_view part)
    {
        // Each later search starts one byte after the last match, so a match beginning inside a
        // double-byte character is skipped and the next one is still found.
        for (size_t at = text.find(part); at != std::string_view::npos;
             at = text.find(part, at + 1)) {
            if (!platform::IsTrailByteAt(text, at))
                return true;
        }
        return false;
    }

    // A value as written: at most kMaxValueBytes, cut before a double-byte character that
    // would not fit whole.
    std::string CappedValue(std::string_view value)
    {
        if (value.size() <= kMaxValueBytes)
            return std::string(value);
        size_t end = kMaxValueBytes;
        // When the cut falls on a trail byte, the lead byte is dropped too, so the value may be
        // kMaxValueBytes - 1 long.
        if (platform::IsTrailByteAt(value, end))
            --end;
        return std::string(value.substr(0, end));
    }

    // The keys an attribute is written under, one per rule its name meets.
    std::vector<std::string> KeysOf(std::string_view name, int number)
    {
        // A name that meets several rules gets a key for each, so one attribute can appear more
        // than once; a name that meets none is not written. WMContentID is written under
        // ContentID.
        std::vector<std::string> keys;
        if (StartsWith(name, "Artist"))
            keys.push_back(TrackKey(name, number));
        if (StartsWith(name, "Genre"))
            keys.push_back(TrackKey(name, number));
        if (name == "ReleaseDate")
            keys.push_back(TrackKey("ReleaseDate", number));
        if (ContainsText(name, "ReleasedBy"))
            keys.push_back(TrackKey(name, number));
        if (ContainsText(name, "OriginalIndex"))
            keys.push_back(TrackKey(name, number));
        if (name == "WMContentID")
            keys.push_back(TrackKey("ContentID", number));
        return keys;
    }

} // namespace

std::vector<std::string> BuildMetaLines(
    const std::string& key, const platform::MediaPlaylist& playlist)
{
    const std::string album = CappedValue(playlist.Name());
    std::vector<std::string> lines;
    lines.push_back("[" + key + "]");
    lines.push_back("Album=" + album);
    lines.push_back("NumTracks=" + std::to_string(playlist.Count()));
    std::string toc;
    for (int i = 0; i < playlist.Count(); ++i) {
        const platform::MediaItem& item = *playlist.Item(i);
        const int number = i + 1;
        lines.push_back(TrackKey("Title", number) + "=" + CappedValue(item.Name()));
        for (int a = 0; a < item.AttributeCount(); ++a) {
            const std::string name = item.AttributeName(a);
            // Attribute values are trimmed and skipped when empty; the album and titles are capped
            // but not trimmed.
            const std::string value = CappedValue(TrimBlanks(item.ItemInfo(name)));
            if (value.empty())
                continue;
            for (const std::string& attributeKey : KeysOf(name, number))
                lines.push_back(attributeKey + "=" + value);
        }
        // The TOC is taken from the first track only.
        if (i == 0)
            toc = CappedValue(item.ItemInfo(platform::kAttributeToc));
    }
    // The last two lines are pushed every time, as empty strings when there is nothing to put in
    // them, and JoinLines turns each empty one into a blank line ending in CR LF.
    lines.push_back(
        ContainsText(playlist.Name(), platform::kUnknownAlbumName) ? std::string() : album);
    lines.push_back(TrimBlanks(toc).empty() ? std::string() : "TOC=" + toc);
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

FetchOutcome FetchDiscData(platform::MediaPlayer& player, const std::string& outputFolder)
{
    FetchOutcome outcome;
    const std::string drives = ListCdDrives();
    // Only the first line of the drive list is used.
    const std::string drive = drives.substr(0, drives.find_first_of("\r\n"));
    // No CD-ROM, no drive, no matching CD-ROM, no audio key or an empty key each return an outcome
    // with no error and no path; only a failing playlist or a failing write sets the error.
    if (player.CdRomCount() == 0)
        return outcome;
    const std::string trimmed = TrimBlanks(drive);
    if (trimmed.empty())
        return outcome;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.front())));

    platform::MediaCdRom* cdRom = nullptr;
    for (int i = 0; i < player.CdRomCount() && cdRom == nullptr; ++i) {
        platform::MediaCdRom* candidate = player.CdRom(i);
        const std::string specifier = candidate->DriveSpecifier();
        // Drives are matched by the first character of the specifier against the upper-case drive
        // letter.
        if (!specifier.empty() && specifier.front() == letter)
            cdRom = candidate;
    }
    if (cdRom == nullptr)
        return outcome;

    std::string key;
    if (!CheckAudioCd(cdRom->DriveSpecifier(), key) || key.empty())
        return outcome;

    const platform::PlaylistResult& result = cdRom->Playlist();
    if (!result.playlist) {
        outcome.error = result.error;
        return outcome;
    }

    // outputFolder is joined without a separator, so it has to end in one.
    const std::string path = outputFolder + key + ".ini";
    std::string writeError;
    if (!platform::ReplaceFileSafely(
            path, JoinLines(BuildMetaLines(key, *result.playlist)), &writeError)) {
        outcome.error = "cannot write " + path + ": " + writeError;
        return outcome;
    }
    outcome.writtenPath = path;
    return outcome;
}

} // namespace ruvometa
