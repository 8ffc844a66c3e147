// The parts of the disc naming pipeline that need no helper program: report file names, the
// CD-Text report, RuvoMeta's answer file, the default names and the batch file's quoting.

#include "ruvobox/cdinfo/acquire.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/shell/shell.h"
#include "ruvobox/cdinfo/acquiretexts.h"
#include "tests/fs/tempfolder.h"

using namespace ruvobox;

namespace {

// Reads a whole file as raw bytes. If the file cannot be opened the stream yields nothing and the
// result is an empty string, so a missing output file fails the comparison instead of throwing.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shorthand for a TLocalDateTime filled in the order its members are declared, so a call reads as
// year, month, day, hour, minute, second, milliseconds.
TLocalDateTime At(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return TLocalDateTime { year, month, day, hour, minute, second, ms };
}

// The CP932 texts the cases use. ソ and 表 have the trail byte 0x5C ("\").
const std::string kSo = "\x83\x5C"; // ソ
const std::string kHyou = "\x95\x5C"; // 表
// The two-byte CP932 blank. The cases show that the parser trims it like an ASCII blank around
// values.
const std::string kIdeographicSpace = "\x81\x40";

// The seven expected digits follow one rule. The date is written as a two-digit year, then month,
// day, hour, minute and second, then the milliseconds with at least two digits. That number is
// divided by 5, the last digit of the milliseconds is added, and the last seven digits are kept.
// For 789 ms, 090510123456789 / 5 is 18102024691357 and adding 9 gives 18102024691366, hence
// h4691366. For 50 ms, 09051012345650 / 5 is 1810202469130 and adding 0 gives h2469130.
TEST(MakeTempName, DigitsComeFromTheDateAndTime)
{
    struct Case
    {
        const char* name;
        std::string folder;
        TLocalDateTime time;
        std::string expected;
    };
    const Case cases[] = {
        { "three-digit milliseconds: 090510123456789 / 5 + 9", "/tmp/x/",
            At(2009, 5, 10, 12, 34, 56, 789), "/tmp/x/h4691366.htm" },
        { "two-digit milliseconds: 50 ms is written 50, not 050", "/tmp/x/",
            At(2009, 5, 10, 12, 34, 56, 50), "/tmp/x/h2469130.htm" },
        { "one-digit milliseconds are padded to two", "/tmp/x/", At(2009, 5, 10, 12, 34, 56, 5),
            "/tmp/x/h2469126.htm" },
        { "leading zeros of the seven digits stay", "/tmp/x/", At(2000, 1, 1, 0, 0, 0, 0),
            "/tmp/x/h0000000.htm" },
        { "a folder without its separator gets one", "/tmp/x", At(2009, 5, 10, 12, 34, 56, 789),
            "/tmp/x/h4691366.htm" },
        { "no folder: the bare name", "", At(2009, 5, 10, 12, 34, 56, 789), "h4691366.htm" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeTempName(c.folder, c.time), c.expected);
    }
}

// The clock cannot be fixed here, so only the shape is checked: the folder, an "h", seven digits
// and ".htm".
TEST(MakeTempName, CurrentTimeGivesTheSameShape)
{
    const std::string name = MakeTempName("/f/");
    ASSERT_EQ(name.size(), std::string("/f/h1234567.htm").size()) << name;
    EXPECT_EQ(name.substr(0, 4), "/f/h");
    // The search starts at index 4, just past "/f/h". If the first non-digit sits at 11, then
    // indexes 4 to 10 hold exactly seven digits.
    EXPECT_EQ(name.find_first_not_of("0123456789", 4), 11u) << name;
    EXPECT_EQ(name.substr(11), ".htm");
}

// Per-track expectations. Duration is in seconds, so 4:05 is 245.
struct ExpectedTrack
{
    std::string artist;
    std::string title;
    int duration;
};

// A report's lines as RuvoTrax writes them for the given body (between the header comments
// and the closing empty line).
std::vector<std::string> Report(const std::vector<std::string>& body)
{
    // The three header lines start with "//", so the parser treats them as comments and they add
    // no field and no track.
    std::vector<std::string> lines
        = { "//OS_ver 8 DRV:D (2 D:)", "//drvs=D drv=D: drvno=0", "//SPTI:true ASPI:False" };
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("");
    return lines;
}

// Each case checks the return value, the counted track lines and the disc fields. In every case
// here Title and Album receive the same report title, and the genre falls back to "JPops" because
// no genre line is given.
TEST(ParseCdTextReport, ReportsAsRuvoTraxWritesThem)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        bool accepted;
        int trackLines;
        std::string title;
        std::string artist;
        int totalSeconds;
        std::vector<ExpectedTrack> tracks;
    };
    // In "two tracks", a track text containing " / " is split into the track artist and title,
    // while a track without it takes the disc artist; the total is 245 + 750 = 995. In the
    // empty-title case only the length follows the track number, so "4:05" becomes the title with
    // duration 0 and the total is 60 + 120 = 180. An hour part counts too: 1:02:03 is 3600 + 120 +
    // 3 = 3723.
    const Case cases[] = {
        { "two tracks, one by a guest",
            Report({ "Artist  : Some Singer", "Title   : Best Songs", "//ExtendedData Empty",
                "Track  1:  4:05  First Song", "Track  2: 12:30  Guest Singer / Second Song" }),
            true, 2, "Best Songs", "Some Singer", 4 * 60 + 5 + 12 * 60 + 30,
            { { "Some Singer", "First Song", 245 }, { "Guest Singer", "Second Song", 750 } } },
        { "an empty title part: no length, the length text is the title",
            Report({ "Artist  : A", "Title   : T", "Track  1:  1:00  One", "Track  2:  2:00  Two",
                "Track  3:  4:05  " }),
            true, 3, "T", "A", 180,
            { { "A", "One", 60 }, { "A", "Two", 120 }, { "A", "4:05", 0 } } },
        { "no CD-Text: title ? is refused, the twelve track lines still count",
            Report({ "Artist  : ?", "Title   : ?", "//ExtendedData Empty", "Track  1:  3:00  ",
                "Track  2:  3:00  ", "Track  3:  3:00  ", "Track  4:  3:00  ", "Track  5:  3:00  ",
                "Track  6:  3:00  ", "Track  7:  3:00  ", "Track  8:  3:00  ", "Track  9:  3:00  ",
                "Track 10:  3:00  ", "Track 11:  3:00  ", "Track 12:  3:00  " }),
            false, 12, "?", "?", 0,
            { { "?", "3:00", 0 }, { "?", "3:00", 0 }, { "?", "3:00", 0 }, { "?", "3:00", 0 },
                { "?", "3:00", 0 }, { "?", "3:00", 0 }, { "?", "3:00", 0 }, { "?", "3:00", 0 },
                { "?", "3:00", 0 }, { "?", "3:00", 0 }, { "?", "3:00", 0 }, { "?", "3:00", 0 } } },
        { "titles with the trail byte 0x5C and ideographic spaces around them",
            Report({ "Artist  : " + kSo + "\x82\xCC\x89\xCC\x8E\xE8", // ソの歌手
                "Title   : " + kIdeographicSpace + kHyou + "\x92\xCA\x82\xE8"
                    + kIdeographicSpace, // 表通り
                "Track  1:  0:09  " + kHyou + "\\" + kSo,
                "Track  2:  0:08  " + kSo + " / " + kHyou }),
            true, 2, kHyou + "\x92\xCA\x82\xE8", kSo + "\x82\xCC\x89\xCC\x8E\xE8", 17,
            { { kSo + "\x82\xCC\x89\xCC\x8E\xE8", kHyou + "\\" + kSo, 9 }, { kSo, kHyou, 8 } } },
        { "a line with // anywhere is a comment",
            Report({ "Title   : a//b", "Title   : Real", "Track  1:  0:10  x//y" }), true, 0,
            "Real", "", 0, {} },
        { "keys are case-sensitive",
            Report({ "Title   : Real", "title   : lower", "TRACK  1:  0:10  no" }), true, 0, "Real",
            "", 0, {} },
        { "the title split keeps blanks on both sides",
            Report({ "Title   : T", "Track  1:  0:10  A  /  B " }), true, 1, "T", "", 10,
            { { "A ", " B", 10 } } },
        { "hours in a length", Report({ "Title   : T", "Track  1: 1:02:03  Long" }), true, 1, "T",
            "", 3723, { { "", "Long", 3723 } } },
        { "an empty title is still a title", Report({ "Title   : ", "Track  1:  0:01  x" }), true,
            1, "", "", 1, { { "", "x", 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLocalCDDB disc;
        // Starts at -1 so the checks prove that the parser writes the count in every case,
        // including a count of 0.
        int trackLines = -1;
        EXPECT_EQ(ParseCdTextReport(c.lines, disc, trackLines), c.accepted);
        EXPECT_EQ(trackLines, c.trackLines);
        EXPECT_EQ(disc.NumTracks, c.trackLines);
        EXPECT_EQ(disc.Title, c.title);
        EXPECT_EQ(disc.Album, c.title);
        EXPECT_EQ(disc.Artist, c.artist);
        EXPECT_EQ(disc.Genre, "JPops");
        EXPECT_EQ(disc.TotalSeconds, c.totalSeconds);
        // Tracks holds at least one entry even when no track line is read, hence the max with 1.
        // The ASSERT stops the case before the loop indexes past the end.
        ASSERT_EQ(disc.Tracks.size(), std::max<size_t>(c.tracks.size(), 1));
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(disc.Tracks[i].Artist, c.tracks[i].artist);
            EXPECT_EQ(disc.Tracks[i].Title, c.tracks[i].title);
            EXPECT_EQ(disc.Tracks[i].Duration, c.tracks[i].duration);
            // Each song id must equal MakeSongId of the expected final title with 0, so the id
            // follows fallbacks such as the "4:05" title.
            EXPECT_EQ(disc.Tracks[i].SongId, MakeSongId(c.tracks[i].title, 0));
            EXPECT_EQ(disc.Tracks[i].Genre, "");
        }
    }
}

// Every case here must be refused, yet track lines are still counted and NumTracks follows them.
// In the garbage case, the single "Track 1:" line counts once even though there is no title line.
TEST(ParseCdTextReport, WhatIsNotATitleDoesNotNameTheDisc)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        int trackLines;
    };
    // The last case shows that the title is trimmed of both ASCII and ideographic blanks before it
    // is compared with "?".
    const Case cases[] = {
        { "blank report", { "", "  ", kIdeographicSpace, "\t" }, 0 },
        { "no lines at all", {}, 0 },
        { "only comments", Report({ "//ExtendedData Empty" }), 0 },
        { "garbage without a title line",
            { "\xFF\xFE\x01garbage", "Track 1: 0:10 x", "Artist: someone" }, 1 },
        { "a title that is ? with blanks", Report({ "Title   :  ? " + kIdeographicSpace }), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Left from the previously loaded disc: must not be taken for this disc's CD-Text.
        TLocalCDDB disc;
        disc.Title = "Previous Disc";
        int trackLines = -1;
        EXPECT_FALSE(ParseCdTextReport(c.lines, disc, trackLines));
        EXPECT_EQ(trackLines, c.trackLines);
        EXPECT_EQ(disc.NumTracks, c.trackLines);
        EXPECT_EQ(disc.Tracks.size(), std::max<size_t>(static_cast<size_t>(c.trackLines), 1));
    }
}

// The comment line packs key=value pairs: ID= goes to AlbumId, C= to Composer, T= to Album and M=
// to Comment. That is why Album differs from Title in this test.
TEST(ParseCdTextReport, CommentYearAndGenreLines)
{
    TLocalCDDB disc;
    disc.Composer = "old composer";
    disc.Year = "1999";
    int trackLines = 0;
    EXPECT_TRUE(ParseCdTextReport({ "Title   : Disc", "comment:\"ID=x1 C=Comp T=Album M=memo\"",
                                      "year:2004", "genre:Rock", "Track  1:  0:30  Song" },
        disc, trackLines));
    EXPECT_EQ(disc.AlbumId, "x1");
    EXPECT_EQ(disc.Composer, "Comp");
    EXPECT_EQ(disc.Album, "Album");
    EXPECT_EQ(disc.Comment, "memo");
    EXPECT_EQ(disc.Title, "Disc");
    EXPECT_EQ(disc.Year, "2004");
    EXPECT_EQ(disc.Genre, "Rock");

    // Empty year and genre lines keep the cleared year and the default genre; fields the
    // report does not name are cleared.
    EXPECT_TRUE(ParseCdTextReport({ "Title   : Disc", "year:", "genre:" }, disc, trackLines));
    EXPECT_EQ(disc.Year, "");
    EXPECT_EQ(disc.Genre, "JPops");
    EXPECT_EQ(disc.Composer, "");
    EXPECT_EQ(disc.AlbumId, "");
}

// 150 track lines are given but only the first 99 are kept. Track n lasts n seconds, so the total
// is 1 + 2 + ... + 99 = 4950.
TEST(ParseCdTextReport, NinetyNineTracksAndNoMore)
{
    std::vector<std::string> body = { "Artist  : A", "Title   : T" };
    for (int n = 1; n <= 150; ++n) {
        char line[64];
        // %2d only sets a minimum width, so from 100 on the number takes three digits ("Track
        // 100:"). n / 60 and n % 60 write n seconds as minutes and seconds, so 75 gives " 1:15".
        std::snprintf(line, sizeof line, "Track %2d: %2d:%02d  Song %d", n, n / 60, n % 60, n);
        body.push_back(line);
    }
    TLocalCDDB disc;
    int trackLines = 0;
    EXPECT_TRUE(ParseCdTextReport(Report(body), disc, trackLines));
    ASSERT_EQ(trackLines, 99);
    ASSERT_EQ(disc.Tracks.size(), 99u);
    EXPECT_EQ(disc.Tracks[98].Title, "Song 99");
    EXPECT_EQ(disc.Tracks[98].Duration, 99);
    EXPECT_EQ(disc.TotalSeconds, 99 * 100 / 2);
}

// A RuvoMeta answer file in the layout RuvoMeta writes.
const std::string kMetaFile = "[6A2B1C0D]\r\n"
                              "Album=Best Songs\r\n"
                              "NumTracks=2\r\n"
                              "Title:01=First Song\r\n"
                              "Artist:01=Some Singer\r\n"
                              "Genre:01=Pop\r\n"
                              "ReleaseDate:01=2001-04-01\r\n"
                              "Title:02=Second Song\r\n"
                              "Artist:02=Guest\r\n"
                              "Best Songs\r\n"
                              "TOC=1+2+3\r\n";

// Each case checks that Title and Album both take the Album= value, that AlbumId takes the key
// passed in, and that the preset Composer is cleared. In the kMetaFile case, the section header,
// the bare "Best Songs" line and the TOC line contribute nothing. The disc artist, the genre and
// the year 2001 come from track 1's lines, the year from its date 2001-04-01.
TEST(MetaFile, FillsTheDiscFromTheLines)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string album;
        std::string artist;
        std::string year;
        std::string genre;
        std::vector<ExpectedTrack> tracks; // duration unused
    };
    // In the mixed-case case only the first "album" line counts, and its value is everything after
    // the first =, giving "A=B"; likewise title:01 keeps "x". When NumTracks is absent, not a
    // number or negative, no track is made.
    const Case cases[] = {
        { "as RuvoMeta writes it: the year from the first track's date", kMetaFile, "Best Songs",
            "Some Singer", "2001", "Pop",
            { { "Some Singer", "First Song", 0 }, { "Guest", "Second Song", 0 } } },
        { "a disc-wide ReleaseDate wins over the first track's", "ReleaseDate=1998\r\n" + kMetaFile,
            "Best Songs", "Some Singer", "1998", "Pop",
            { { "Some Singer", "First Song", 0 }, { "Guest", "Second Song", 0 } } },
        { "names in any case, the first line of a name counts, values keep their =",
            "album=A=B\nALBUM=later\nnumtracks=1\ntitle:01=x\nTITLE:01=y\nartist:01=P\n", "A=B",
            "P", "", "", { { "P", "x", 0 } } },
        { "missing lines: no NumTracks gives no track", "[K]\r\nAlbum=Only\r\n", "Only", "", "", "",
            {} },
        { "NumTracks larger than the tracks listed leaves empty names",
            "NumTracks=3\r\nTitle:01=a\r\nTitle:03=c\r\n", "", "", "", "",
            { { "", "a", 0 }, { "", "", 0 }, { "", "c", 0 } } },
        { "extra lines and lines without = are ignored",
            "junk\r\n=novalue\r\nNumTracks=1\r\nTitle:01=t\r\nWMContentID:01=z\r\n[Other]\r\n", "",
            "", "", "", { { "", "t", 0 } } },
        { "NumTracks not a number", "NumTracks=two\r\nTitle:01=t\r\n", "", "", "", "", {} },
        { "NumTracks negative", "NumTracks=-4\r\n", "", "", "", "", {} },
        { "Japanese values with the trail byte 0x5C",
            "Album=" + kHyou + "\r\nNumTracks=1\r\nTitle:01=" + kSo + "\\\r\nArtist:01=" + kSo
                + "\r\n",
            kHyou, kSo, "", "", { { kSo, kSo + "\\", 0 } } },
        { "empty file", "", "", "", "", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLocalCDDB disc;
        disc.Composer = "old";
        // A new TLocalCDDB already holds one track entry, so index 0 can be preset before parsing.
        disc.Tracks[0].Duration = 77;
        FillDiscFromMetaText(c.text, "6A2B1C0D", disc);
        EXPECT_EQ(disc.Title, c.album);
        EXPECT_EQ(disc.Album, c.album);
        EXPECT_EQ(disc.Artist, c.artist);
        EXPECT_EQ(disc.Year, c.year);
        EXPECT_EQ(disc.Genre, c.genre);
        EXPECT_EQ(disc.AlbumId, "6A2B1C0D");
        EXPECT_EQ(disc.Composer, "");
        EXPECT_EQ(disc.NumTracks, static_cast<int>(c.tracks.size()));
        ASSERT_EQ(disc.Tracks.size(), std::max<size_t>(c.tracks.size(), 1));
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(disc.Tracks[i].Artist, c.tracks[i].artist);
            EXPECT_EQ(disc.Tracks[i].Title, c.tracks[i].title);
            EXPECT_EQ(disc.Tracks[i].SongId, MakeSongId(c.tracks[i].title, 0));
        }
        // The track lengths known from the table of contents are no business of this file.
        if (!c.tracks.empty()) {
            EXPECT_EQ(disc.Tracks[0].Duration, 77);
        }
    }
}

// A NumTracks of two billion is cut to 99, so only Title:01 to Title:99 of the 120 title lines are
// used.
TEST(MetaFile, TrackCountIsCappedAtNinetyNine)
{
    std::string text = "NumTracks=2000000000\r\n";
    for (int n = 1; n <= 120; ++n) {
        char line[64];
        // The precision .02 pads the number to at least two digits, giving Title:01 up to
        // Title:120. The checks show that track n lands at index n - 1.
        std::snprintf(line, sizeof line, "Title:%.02d=Song %d\r\n", n, n);
        text += line;
    }
    TLocalCDDB disc;
    FillDiscFromMetaText(text, "K", disc);
    ASSERT_EQ(disc.NumTracks, 99);
    ASSERT_EQ(disc.Tracks.size(), 99u);
    EXPECT_EQ(disc.Tracks[9].Title, "Song 10");
    EXPECT_EQ(disc.Tracks[98].Title, "Song 99");
}

TEST(MetaFile, ReadFromTheProgramFolderOrNothing)
{
    // A host whose display callbacks do nothing. The key and disc need real members because their
    // accessors return references.
    struct NoHost : TCdInfoHost
    {
        void ShowStatusText(const std::string&) override { }
        void ShowSourceCaption(const std::string&) override { }
        void SetBusyCursor(bool) override { }
        void SetLabel1Caption(const std::string&) override { }
        std::string SelectedDriveEntry() override { return {}; }
        std::string& DiscKeyRef() override { return key; }
        TLocalCDDB& CurrentDiscRef() override { return disc; }
        std::string LocalDbFilePath() override { return {}; }
        std::string key;
        TLocalCDDB disc;
    } host;
    TempFolder program;
    TCdInfoAcquirer acquirer(host, program.Path());
    ASSERT_EQ(acquirer.ExchangeFolder(), program.Path());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ReadMetaFile opens it. The name is the disc key plus ".ini" inside the exchange
    // folder.
    std::ofstream(program.Path() + "6A2B1C0D.ini", std::ios::binary) << kMetaFile;

    TLocalCDDB disc;
    acquirer.ReadMetaFile("6A2B1C0D", disc);
    EXPECT_EQ(disc.Album, "Best Songs");
    EXPECT_EQ(disc.NumTracks, 2);

    // Another disc's key: no file, no track.
    acquirer.ReadMetaFile("1234", disc);
    // The same disc object is reused, so these checks show that a key with no file resets it to no
    // tracks and a single empty entry, and nothing from the 6A2B1C0D file survives.
    EXPECT_EQ(disc.NumTracks, 0);
    EXPECT_EQ(disc.Tracks.size(), 1u);
    EXPECT_EQ(disc.Tracks[0].Title, "");
}

// The preset fields stand for a previous disc. FillDefaultDisc must clear them, clamp a negative
// count to 0, and name the tracks "Track 01" onward with the unknown artist and the "JPops" genre.
TEST(FillDefaultDisc, NamesEveryTrack)
{
    struct Case
    {
        const char* name;
        int count;
    };
    const Case cases[]
        = { { "twelve", 12 }, { "none", 0 }, { "negative count", -1 }, { "ninety-nine", 99 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLocalCDDB disc;
        disc.Composer = "c";
        disc.AlbumId = "id";
        disc.Year = "2001";
        disc.TotalSeconds = 500;
        disc.Tracks[0].Duration = 42;
        disc.Tracks[0].Band = "band";
        FillDefaultDisc(disc, c.count);
        EXPECT_EQ(disc.Title, kUnknownDiscTitle);
        EXPECT_EQ(disc.Album, kUnknownAlbum);
        EXPECT_EQ(disc.Artist, kUnknownArtist);
        EXPECT_EQ(disc.Genre, "JPops");
        EXPECT_EQ(disc.Year, "");
        EXPECT_EQ(disc.Composer, "");
        EXPECT_EQ(disc.AlbumId, "");
        EXPECT_EQ(disc.TotalSeconds, 0);
        const int expected = std::max(c.count, 0);
        EXPECT_EQ(disc.NumTracks, expected);
        // With a count of 0 or below there is still one entry, as with the other fillers.
        ASSERT_EQ(disc.Tracks.size(), static_cast<size_t>(std::max(expected, 1)));
        for (int n = 1; n <= expected; ++n) {
            const TCdTrack& track = disc.Tracks[static_cast<size_t>(n - 1)];
            char title[32];
            std::snprintf(title, sizeof title, "Track %02d", n);
            EXPECT_EQ(track.Title, title);
            EXPECT_EQ(track.Artist, kUnknownArtist);
            EXPECT_EQ(track.Genre, "JPops");
            EXPECT_EQ(track.Duration, 0);
            EXPECT_EQ(track.Band, "");
            // The song id is derived from the default title, for example MakeSongId("Track 01",
            // 0).
            EXPECT_EQ(track.SongId, MakeSongId(title, 0));
        }
    }
}

// printf reuses its format for each argument, so the script prints every word followed by "|". The
// trailing x marks where the quoted word ends. The output equals text + "|x|" only if ShellQuote
// produced exactly one word with the text intact, and for the empty string the output is just
// "|x|".
TEST(ShellQuote, EveryTextReachesTheCommandAsOneWord)
{
    // As in the batch file: the quoted word is written into a script that /bin/sh runs.
    const std::string cases[] = { "plain", "with blank", "it's", "''", "$(id) `id` ; rm -rf x",
        "a\\b", "", "\xE3\x82\xBD\xE8\xA1\xA8 it's", "*?[a]", "\"quoted\"", "trailing\\" };
    TempFolder temp;
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // trunc rewrites the script for every case, so no text from an earlier case remains.
        std::ofstream(temp.Path() + "quote.sh", std::ios::binary | std::ios::trunc)
            << "printf '%s|' " << ShellQuote(text) << " x\n";
        platform::ProcessOptions options;
        options.stdoutPath = temp.Path() + "out";
        // The script runs under /bin/sh with its standard output sent to the out file, which is
        // read back after the child exits.
        auto child = platform::StartProcess({ "/bin/sh", temp.Path() + "quote.sh" }, options);
        ASSERT_TRUE(child);
        // 10000 is the wait limit passed to WaitForProcess. Any result other than a normal exit
        // stops the test instead of reading a partial output file.
        ASSERT_EQ(platform::WaitForProcess(*child, 10000), platform::WaitResult::Exited);
        EXPECT_EQ(child->ExitCode(), 0);
        EXPECT_EQ(ReadFile(temp.Path() + "out"), text + "|x|");
    }
}

} // namespace
