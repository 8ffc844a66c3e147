/*
 * Checks how a media playlist becomes the lines of a per-disc INI file, and how FetchDiscData
 * writes that file. BuildMetaLines gives a "[key]" header, Album= and NumTracks=, a Title line and
 * the qualifying attribute lines for each track, and then a bare album-name line and a TOC line.
 * JoinLines ends every line with CRLF. The fetch tests install a virtual drive table, build a
 * MediaPlayer whose disc lookup returns a preset answer, run the fetch into a temporary folder,
 * and uninstall the table again.
 */
#include "ruvometa/metafetcher.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mediaplayer/musicbrainzanswer.h"
#include "platform/text/text.h"
#include "tests/drives/discfolder.h"

namespace {

using Lines = std::vector<std::string>;

platform::MediaItem Item(
    const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    platform::MediaItem item(name);
    for (const auto& [attribute, value] : attributes)
        item.AddAttribute(attribute, value);
    return item;
}

platform::MediaPlaylist Playlist(
    const std::string& name, const std::vector<platform::MediaItem>& items)
{
    platform::MediaPlaylist playlist(name);
    for (const auto& item : items)
        playlist.Append(item);
    return playlist;
}

TEST(MetaLinesTest, TwoTrackDiscAsTheFileShowsIt)
{
    // Both items carry a TOC, yet it appears only once, as the last line, and never among the
    // track lines. The album name is repeated bare on the line before it.
    const auto playlist = Playlist("Best Songs",
        { Item("First Song",
              { { "Artist", "Some Singer" }, { "Genre", "Pop" }, { "ReleaseDate", "2001" },
                  { "TOC", "1 2 900 150 450" } }),
            Item("Second Song", { { "Artist", "Some Singer" }, { "TOC", "1 2 900 150 450" } }) });
    const Lines lines = ruvometa::BuildMetaLines("6A2B1C0D", playlist);
    EXPECT_EQ(lines,
        (Lines { "[6A2B1C0D]", "Album=Best Songs", "NumTracks=2", "Title:01=First Song",
            "Artist:01=Some Singer", "Genre:01=Pop", "ReleaseDate:01=2001", "Title:02=Second Song",
            "Artist:02=Some Singer", "Best Songs", "TOC=1 2 900 150 450" }));
    // Every line is followed by "\r\n", the empty and the last one included.
    EXPECT_EQ(ruvometa::JoinLines({ "[A]", "", "x" }), "[A]\r\n\r\nx\r\n");
}

TEST(MetaLinesTest, AttributesQualifyByTheirNameAndTrimmedValue)
{
    struct Case
    {
        const char* name;
        std::string attribute;
        std::string value;
        Lines written; // the lines after Title:01
        std::string tocLine = ""; // the last line
    };
    // The rules these cases pin down are: names starting with Artist or Genre, exactly
    // ReleaseDate, names containing ReleasedBy or OriginalIndex, and exactly WMContentID, which is
    // written as ContentID. Matching is case-sensitive, and a name that meets several rules is
    // written once per rule.
    const std::vector<Case> cases = {
        { "Artist", "Artist", "A", { "Artist:01=A" } },
        { "name beginning with Artist", "ArtistSort", "A", { "ArtistSort:01=A" } },
        { "Genre", "Genre", "Rock", { "Genre:01=Rock" } },
        { "name beginning with Genre", "GenreID", "7", { "GenreID:01=7" } },
        { "ReleaseDate exactly", "ReleaseDate", "2001-02", { "ReleaseDate:01=2001-02" } },
        { "ReleaseDate with more", "ReleaseDateYear", "2001", {} },
        { "ReleasedBy anywhere", "WM/ReleasedBy", "Label", { "WM/ReleasedBy:01=Label" } },
        { "OriginalIndex anywhere", "WM/OriginalIndex", "3", { "WM/OriginalIndex:01=3" } },
        { "WMContentID is written as ContentID", "WMContentID", "abc", { "ContentID:01=abc" } },
        { "WMContentID with more", "WMContentIDs", "abc", {} },
        { "case counts", "artist", "A", {} },
        { "Artist not at the start", "AlbumArtist", "A", {} },
        { "two rules, two lines", "ArtistReleasedBy", "X",
            { "ArtistReleasedBy:01=X", "ArtistReleasedBy:01=X" } },
        { "three rules, three lines", "GenreReleasedByOriginalIndex", "Y",
            { "GenreReleasedByOriginalIndex:01=Y", "GenreReleasedByOriginalIndex:01=Y",
                "GenreReleasedByOriginalIndex:01=Y" } },
        { "the TOC is no track line", "TOC", "1 1 300 150", {}, "TOC=1 1 300 150" },
        { "blank value", "Artist", "   ", {} },
        { "empty value", "Artist", "", {} },
        { "ideographic space only", "Artist", "\x81\x40", {} },
        { "value trimmed", "Artist",
            " \x81\x40"
            "A B\t ",
            { "Artist:01=A B" } },
        { "Japanese value", "Artist", "\x89\xCC\x8E\xE8", { "Artist:01=\x89\xCC\x8E\xE8" } },
    };
    // Values are trimmed of spaces, tabs and the CP932 ideographic space 0x81 0x40. A value that
    // trims to nothing writes no line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto playlist = Playlist("A", { Item("T", { { c.attribute, c.value } }) });
        // Every expectation ends with the album name "A" and the TOC line, which is empty unless
        // the attribute is TOC itself.
        Lines expected = { "[0900]", "Album=A", "NumTracks=1", "Title:01=T" };
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        expected.push_back("A");
        expected.push_back(c.tocLine);
        EXPECT_EQ(ruvometa::BuildMetaLines("0900", playlist), expected);
    }
}

TEST(MetaLinesTest, AlbumNameAndTocLinesAtTheEnd)
{
    const std::string unknown = platform::kUnknownAlbumName;
    struct Case
    {
        const char* name;
        platform::MediaPlaylist playlist;
        Lines last; // the last two lines
    };
    // A playlist name that contains the unknown album's name as whole characters gives an empty
    // album-name line, while the Album= line still carries the full name. Only the first item's
    // TOC counts, and a blank one gives an empty line.
    const std::vector<Case> cases = {
        { "unknown album: the name line is empty",
            Playlist(unknown, { Item("T", { { "TOC", "1 1 300 150" } }) }),
            { "", "TOC=1 1 300 150" } },
        { "a name that contains the unknown album's",
            Playlist("[" + unknown + "]", { Item("T", {}) }), { "", "" } },
        // 0x83 before the name makes "ャ" (0x83 0x83) and "A": the name's bytes are there, but
        // they begin on a trail byte.
        { "the unknown name's bytes across characters are no match", Playlist("\x83" + unknown, {}),
            { "\x83" + unknown, "" } },
        { "no TOC on the first item, though on the second",
            Playlist("A", { Item("T", {}), Item("U", { { "TOC", "1 2 600 150 300" } }) }),
            { "A", "" } },
        { "a blank TOC", Playlist("A", { Item("T", { { "TOC", "  " } }) }), { "A", "" } },
        { "no item", Playlist("A", {}), { "A", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = ruvometa::BuildMetaLines("0900", c.playlist);
        ASSERT_GE(lines.size(), 5u);
        // Album= and NumTracks= always carry the playlist's own name and count; only the last two
        // lines vary between cases.
        EXPECT_EQ(lines[1], "Album=" + c.playlist.Name());
        EXPECT_EQ(lines[2], "NumTracks=" + std::to_string(c.playlist.Count()));
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), c.last);
    }
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST(MetaLinesTest, EveryValueIsCutToTheCapOnACharacterBoundary)
{
    const std::string kanji = "\x89\xCC"; // 歌
    struct Case
    {
        const char* name;
        std::string value;
        std::string written;
    };
    // The cap is 1000 bytes. 600 two-byte characters make 1200 bytes, of which 500 characters are
    // kept. With a leading "a", 499 characters make 999 bytes, and a 500th would need 1001, so it
    // is dropped whole rather than split.
    const std::vector<Case> cases = {
        { "short", "abc", "abc" },
        { "at the cap", std::string(1000, 'a'), std::string(1000, 'a') },
        { "one byte over", std::string(1001, 'a'), std::string(1000, 'a') },
        { "double-byte characters ending on the cap", Repeat(kanji, 600), Repeat(kanji, 500) },
        { "a double-byte character across the cap is left out whole", "a" + Repeat(kanji, 600),
            "a" + Repeat(kanji, 499) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same value fills the album, title, two attributes and the TOC, so every written
        // field shows the same cut, the bare album-name line included.
        const auto playlist = Playlist(c.value,
            { Item(c.value,
                { { "Artist", c.value }, { "WMContentID", c.value }, { "TOC", c.value } }) });
        EXPECT_EQ(ruvometa::BuildMetaLines("0900", playlist),
            (Lines { "[0900]", "Album=" + c.written, "NumTracks=1", "Title:01=" + c.written,
                "Artist:01=" + c.written, "ContentID:01=" + c.written, c.written,
                "TOC=" + c.written }));
    }
}

TEST(MetaLinesTest, TrackNumbersHaveThreeDigitsFromTrack100)
{
    std::vector<platform::MediaItem> items;
    for (int n = 1; n <= 101; ++n)
        items.push_back(Item("t" + std::to_string(n), { { "Artist", "a" } }));
    const Lines lines = ruvometa::BuildMetaLines("0900", Playlist("Long", items));
    // There are three header lines, two lines per track (title and artist), and the album-name and
    // TOC lines: 3 + 202 + 2 = 207. Track n's title sits at index 3 + 2*(n-1).
    ASSERT_EQ(lines.size(), 3u + 2 * 101 + 2);
    EXPECT_EQ(lines[2], "NumTracks=101");
    EXPECT_EQ(lines[3], "Title:01=t1");
    EXPECT_EQ(lines[3 + 2 * 8], "Title:09=t9");
    EXPECT_EQ(lines[3 + 2 * 9], "Title:10=t10");
    EXPECT_EQ(lines[3 + 2 * 98], "Title:99=t99");
    EXPECT_EQ(lines[3 + 2 * 99], "Title:100=t100");
    EXPECT_EQ(lines[4 + 2 * 99], "Artist:100=a");
    EXPECT_EQ(lines[3 + 2 * 100], "Title:101=t101");
}

// The fetcher on virtual drives of this process, with a lookup that answers from a table.
const char* const kThreeTracks = "FILE \"disc.bin\" BINARY\n"
                                 "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"
                                 "TRACK 03 AUDIO\nINDEX 01 00:02:00\n";
// Two audio tracks against three, so discs built from these sheets differ in their TOC.
const char* const kTwoTracks = "FILE \"disc.bin\" BINARY\n"
                               "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                               "TRACK 02 AUDIO\nINDEX 01 00:02:00\n";

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the written "\r\n" line ends as they are for the comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// looked records the lead-out LBA of every TOC the player asks about. answer is what each lookup
// returns: by default a playlist named "Album" with no items and no error.
struct FetchFixture
{
    TempFolder output;
    std::vector<std::string> looked; // the TOC lead-outs asked for
    platform::PlaylistResult answer { platform::MediaPlaylist("Album"), {} };

    ruvometa::FetchOutcome Run(const std::vector<std::string>& driveFolders)
    {
        // The virtual table is installed before the player takes CurrentDriveTable, and is
        // uninstalled with nullptr once the fetch has returned.
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual(driveFolders));
        platform::MediaPlayer player(
            platform::CurrentDriveTable(), [this](const platform::DiscToc& toc) {
                looked.push_back(std::to_string(toc.leadOutLba));
                return answer;
            });
        ruvometa::FetchOutcome outcome = ruvometa::FetchDiscData(player, output.Path());
        platform::InstallDriveTable(nullptr);
        return outcome;
    }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(output.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST(FetchDiscDataTest, ReadsTheFirstDriveAndNamesTheFileByItsKey)
{
    DiscFolder d(kThreeTracks, 300); // key 0900
    DiscFolder e(kTwoTracks, 600); // key 0858
    FetchFixture f;
    const ruvometa::FetchOutcome outcome = f.Run({ d.Path(), e.Path() });
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.writtenPath, f.output.Path() + "0900.ini");
    // Only the first drive is looked up, once, with its lead-out of 300; the second disc's TOC is
    // never asked about.
    EXPECT_EQ(f.looked, (std::vector<std::string> { "300" }));
    EXPECT_EQ(f.Files(), (std::vector<std::string> { "0900.ini" }));
    // With no items, the file holds the header, Album=, NumTracks=0, the bare name and an empty
    // TOC line, each ended by CRLF.
    EXPECT_EQ(ReadAll(f.output.Path() + "0900.ini"),
        "[0900]\r\nAlbum=Album\r\nNumTracks=0\r\nAlbum\r\n\r\n");
}

TEST(FetchDiscDataTest, EndsWithoutFileWhenThereIsNothingToAsk)
{
    DiscFolder disc(kThreeTracks, 300);
    TempFolder noDisc;
    TempFolder dataDisc;
    WriteFile(dataDisc.Path() + "disc.cue",
        "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    WritePatternBin(dataDisc.Path() + "disc.bin", 300);
    struct Case
    {
        const char* name;
        std::vector<std::string> drives;
    };
    const std::vector<Case> cases = {
        { "no drive", {} },
        { "the first drive has no disc, the second has", { noDisc.Path(), disc.Path() } },
        { "the first drive has a data disc", { dataDisc.Path(), disc.Path() } },
    };
    // No drive, an empty first drive and a first drive with only a data track all end without an
    // error, a lookup or a file. The disc in the second drive is never reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchFixture f;
        const ruvometa::FetchOutcome outcome = f.Run(c.drives);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.writtenPath, "");
        EXPECT_TRUE(f.looked.empty());
        EXPECT_TRUE(f.Files().empty());
    }
}

TEST(FetchDiscDataTest, FailedLookupWritesNothing)
{
    DiscFolder disc(kThreeTracks, 300);
    FetchFixture f;
    // The lookup's error text is returned unchanged, and no file is created.
    f.answer = { std::nullopt, "MusicBrainz answered HTTP 503" };
    const ruvometa::FetchOutcome outcome = f.Run({ disc.Path() });
    EXPECT_EQ(outcome.error, "MusicBrainz answered HTTP 503");
    EXPECT_EQ(outcome.writtenPath, "");
    EXPECT_TRUE(f.Files().empty());
}

TEST(FetchDiscDataTest, AnExistingFileIsReplacedWhole)
{
    DiscFolder disc(kThreeTracks, 300);
    FetchFixture f;
    // The old file is over 5000 bytes, longer than the new content, so any of its bytes left past
    // the new end would show in the comparison. No other file may be left beside it either.
    WriteFile(f.output.Path() + "0900.ini", std::string(5000, 'x') + "\r\nTitle:05=Old\r\n");
    const ruvometa::FetchOutcome outcome = f.Run({ disc.Path() });
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(ReadAll(f.output.Path() + "0900.ini"),
        "[0900]\r\nAlbum=Album\r\nNumTracks=0\r\nAlbum\r\n\r\n");
    EXPECT_EQ(f.Files(), (std::vector<std::string> { "0900.ini" }));
}

} // namespace
