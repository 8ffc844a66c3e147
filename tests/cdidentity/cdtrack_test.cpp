#include "common/cdtrack.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace {

std::string Ansi(const char8_t* utf8)
{
    return platform::Utf8ToAnsi(reinterpret_cast<const char*>(utf8));
}

TEST(MakeSongId, AbcGivesTheDocumentedIdentifier)
{
    EXPECT_EQ(MakeSongId("abc", 0), "NFF2102FD66FF2300");
}

TEST(MakeSongId, EmptyTextGivesEmptyIdentifier) { EXPECT_EQ(MakeSongId("", 0), ""); }

TEST(MakeSongId, WidthAndLetterCaseDoNotChangeTheIdentifier)
{
    struct Case
    {
        const char* name;
        std::string a;
        std::string b;
    };
    const Case cases[] = {
        { "lower against upper", "abc", "ABC" },
        { "half against full width", "abc", Ansi(u8"ａｂｃ") },
        { "half against full width upper", "abc", Ansi(u8"ＡＢＣ") },
        { "mixed", "Hello World 1", Ansi(u8"ｈＥＬＬＯ　ｗｏｒｌｄ　１") },
        { "half-width katakana with voiced mark", Ansi(u8"ｶﾞｲﾄﾞ"), Ansi(u8"ガイド") },
        { "kanji with ascii", Ansi(u8"表題abc"), Ansi(u8"表題ＡＢＣ") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakeSongId(c.a, 0), MakeSongId(c.b, 0));
    }
}

TEST(MakeSongId, TrailBytesThatLookLikeLettersAreNotUpperCased)
{
    // 楽 is 0x8A 0x79 and 該 is 0x8A 0x59: upper-casing the trail byte would turn one into
    // the other.
    const std::string raku = Ansi(u8"楽");
    const std::string gai = Ansi(u8"該");
    ASSERT_EQ(raku, "\x8A\x79");
    EXPECT_NE(MakeSongId(raku, 0), MakeSongId(gai, 0));
    EXPECT_EQ(MakeSongId(raku, 0), "N697D00697D697D00");
}

TEST(MakeSongId, LongTitleKeepsEveryDigitOfTheSum)
{
    const std::string title(10000, 'a');
    // 10,000 times U+FF21 does not fit six digits.
    const uint32_t sum = 10000u * 0xFF21u;
    char expected[32];
    std::snprintf(expected, sizeof expected, "NFF21%XFF2100", sum);
    EXPECT_EQ(MakeSongId(title, 0), expected);
}

TEST(MakeSongId, NEntersTheLastTwoDigits)
{
    EXPECT_EQ(MakeSongId("abc", 0x1AB), "NFF2102FD66FF23AB");
    EXPECT_EQ(MakeSongId("abc", -1), "NFF2102FD66FF23FFFFFFFF");
}

TEST(ParseInfoKeys, ReadsEachKeyInAnyOrderAndCase)
{
    struct Case
    {
        const char* name;
        std::string input;
        TInfoKeys expected;
    };
    const Case cases[] = {
        { "all keys in writing order", "L=ly C=co A=ar B=ba ID=id T=al M=me",
            { "id", "ly", "co", "ar", "ba", "al", "me" } },
        { "first occurrence wins", "ID=x1 T=My id=y", { "x1", "", "", "", "", "My", "" } },
        { "lower-case key", "t=lower", { "", "", "", "", "", "lower", "" } },
        { "lower-case arranger", "a=lower", { "", "", "", "lower", "", "", "" } },
        { "two-letter key matches nothing", "AB=1", {} },
        { "value cut at a comma", "M=one,two T=x", { "", "", "", "", "", "x", "one" } },
        { "plain words", "just some words", {} },
        { "empty", "", {} },
        { "empty value", "M= T=t", { "", "", "", "", "", "t", "" } },
        { "quoted item keeps its commas", "\"M=a b\" T=t", { "", "", "", "", "", "t", "a,b" } },
        { "tab separates items", "M=a\tT=b", { "", "", "", "", "", "b", "a" } },
        { "japanese values", Ansi(u8"T=表示 C=ソフト"),
            { "", "", Ansi(u8"ソフト"), "", "", Ansi(u8"表示"), "" } },
        { "repeated spaces", "  ID=1   M=2  ", { "1", "", "", "", "", "", "2" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TInfoKeys keys = ParseInfoKeys(c.input);
        EXPECT_EQ(keys.AlbumId, c.expected.AlbumId);
        EXPECT_EQ(keys.Lyricist, c.expected.Lyricist);
        EXPECT_EQ(keys.Composer, c.expected.Composer);
        EXPECT_EQ(keys.Arranger, c.expected.Arranger);
        EXPECT_EQ(keys.Band, c.expected.Band);
        EXPECT_EQ(keys.Album, c.expected.Album);
        EXPECT_EQ(keys.Comment, c.expected.Comment);
    }
}

TEST(ParseInfoKeys, SpelledOutFormClearsEveryOutput)
{
    std::string id = "old", ly = "old", co = "old", ar = "old", ba = "old", al = "old", me = "old";
    ParseInfoKeys("C=new", id, ly, co, ar, ba, al, me);
    EXPECT_EQ(co, "new");
    for (const std::string* s : { &id, &ly, &ar, &ba, &al, &me })
        EXPECT_EQ(*s, "");
}

TEST(TLocalCDDB, DefaultAndZeroCountHoldOneEmptyTrack)
{
    TLocalCDDB disc;
    EXPECT_EQ(disc.NumTracks, 0);
    ASSERT_EQ(disc.Tracks.size(), 1u);

    SetTrackCount(disc, 3);
    disc.Tracks[1].Duration = 42;
    SetTrackCount(disc, 5);
    EXPECT_EQ(disc.Tracks.size(), 5u);
    EXPECT_EQ(disc.Tracks[1].Duration, 42); // existing elements keep their fields

    SetTrackCount(disc, -5);
    EXPECT_EQ(disc.NumTracks, 0);
    ASSERT_EQ(disc.Tracks.size(), 1u);
    EXPECT_EQ(disc.Tracks[0].Duration, 0);
}

} // namespace
