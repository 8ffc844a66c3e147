/*
 * Checks the RTF caption builders and their escaping, either by comparing the whole output with
 * fixed templates or by searching the output for expected fragments. TitleCaptionRtf and
 * SongInfoCaptionRtf take a title, an artist, optional song fields and artist defaults. The tests
 * show how placeholder or empty names are turned into shown texts. Many fragment checks build
 * their expectation with EscapeRtfText itself, so they hold only while the escaping cases in this
 * file pass. ApplicationTitle is checked as a plain string, with no RTF around it.
 */
#include "ruvobox/songinfo/rtfcaptions.h"

#include <string>

#include <gtest/gtest.h>

using namespace ruvobox;

namespace {

// The caption templates as the user's RTF renderer expects them, written out line by line.
const std::string kTitleCaptionOf_Song_Singer
    = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fmodern\\fprq2\\fcharset128 MS UI "
      "Gothic;}{\\f1\\fnil MS Sans Serif;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
      "\\viewkind4\\uc1\\pard\\nowidctlpar\\qj\\cf1\\lang1033\\kerning2\\b\\f0\\fs20 "
      "Song\\cf0\\b0 /Singer\\fs21 \r\n"
      "\\par \\pard\\lang1041\\kerning0\\f1\\fs16 \r\n"
      "\\par }";

// Fixed prefix of every song caption; the tests append the body after it. Its colour table makes
// \cf1 the first entry (0,0,255) and \cf2 the second (0,128,0), which the title and artist lines
// use.
const std::string kSongCaptionHead
    = "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1033\\deflangfe1041\\deftab840{\\fonttbl{"
      "\\f0\\froman"
      "\\fprq2\\fcharset0 Times New Roman;}{\\f1\\fmodern\\fprq2\\fcharset128 MS UI "
      "Gothic;}{\\f2\\froman\\fprq1\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}\r\n"
      "{\\info{\\horzdoc}{\\*\\lchars "
      "$([\\'5c\\'7b\\'81\\'92\\'5c\\'81\\'65\\'81\\'67\\'81\\'71\\'81\\'73\\'81\\'75\\'81\\'77\\'"
      "81\\'79"
      "\\'81\\'6b\\'81\\'90\\'81\\'69\\'81\\'6d\\'81\\'6f\\'a2\\'81\\'92\\'81\\'8f}{\\*\\fchars "
      "!%),.:\\'3b?]\\'7d\\'81\\'91\\'81\\'8b\\'81\\'66\\'81\\'68\\'81\\'f1\\'81\\'8c\\'81\\'8d\\'"
      "81\\'8e"
      "\\'81\\'41\\'81\\'42\\'81\\'58\\'81\\'72\\'81\\'74\\'81\\'76\\'81\\'78\\'81\\'7a\\'81\\'"
      "6c\\'81\\'4a"
      "\\'81\\'4b\\'81\\'54\\'81\\'55\\'81\\'45\\'81\\'52\\'81\\'53\\'81\\'49\\'81\\'93\\'81\\'"
      "6a\\'81\\'43"
      "\\'81\\'44\\'81\\'46\\'81\\'47\\'81\\'48\\'81\\'6e\\'81\\'70\\'a1\\'a3\\'a4\\'a5\\'de\\'"
      "df\\'81\\'91}}"
      "\r\n";

// Fixed tail, whose first line is the comment line: the comment "Line one\r\nLine two" shows as
// "Line one Line two", so the field's line break becomes a space here.
const std::string kSongCaptionClosing
    = "\\par \\i0\\f1\\'93\\'45\\'97\\'76\\f1 =\\i Line one Line two\r\n"
      "\\par \\i0\\f2\\fs21 \r\n"
      "\\par \\pard\\nowidctlpar\\sl-240\\slmult0\\qj\\i\\f1\\fs20 \r\n"
      "\\par \\i0 \r\n"
      "\\par \\pard\\lang2057\\kerning0\\b\\fs22 \r\n"
      "\\par }\r\n";

// Expected shown texts for placeholder names; they hold bytes above 0x7F, so fragment checks wrap
// them in Escaped to get the \'hh form that appears in the RTF.
const std::string kUnknownTitle = "\x8B\xC8\x96\xBC\x95s\x96\xBE"; // 曲名不明
const std::string kUnknownArtist = "\x89\x89\x8E\xD2\x95s\x96\xBE"; // 演者不明

// Expected fragments go through the same escaping as the code under test; a fault in EscapeRtfText
// would then hide in both sides.
std::string Escaped(const std::string& ansi) { return EscapeRtfText(ansi); }

} // namespace

TEST(RtfCaptions, TitleCaptionIsTheTemplateWithTitleAndArtist)
{
    // Whole-string equality: any change to spacing, control words or the \r\n line ends breaks
    // this test.
    EXPECT_EQ(TitleCaptionRtf("Song", "Singer", {}), kTitleCaptionOf_Song_Singer);
}

TEST(RtfCaptions, SongCaptionIsTheTemplateWithTheFilledLinesInTheirOrder)
{
    // Only these fields are set, and only they get lines, in the fixed order CD id, title, artist,
    // composer, album, genre, then the comment in the closing part. The album's surrounding spaces
    // are trimmed in the output ("=\i Album").
    TSongCaptionFields fields;
    fields.cdId = "N1234";
    fields.composer = "Comp";
    fields.album = "  Album  ";
    fields.genre = "Pop";
    fields.comment = "Line one\r\nLine two";
    const std::string expected = kSongCaptionHead
        + "\\viewkind4\\uc1\\pard\\nowidctlpar\\sl-300\\slmult0\\qj\\lang2057\\b\\f1\\fs20 "
          "[N1234]\r\n"
          "\\par \\lang1033\\kerning2\\b0\\f1\\'8b\\'c8\\'96\\'bc\\f1 =\\cf1\\b\\f1 Song\\cf0\\b0 "
          "\r\n"
          "\\par \\'89\\'89\\'8e\\'d2\\f1 =\\cf2\\f1 Singer\\cf0 \r\n"
          "\\par \\i0\\f1\\'8d\\'ec\\'8b\\'c8\\f1 =\\i Comp\r\n"
          "\\par \\i0\\f1\\'94\\'d5\\'96\\'bc\\f1 =\\i Album\r\n"
          "\\par \\i0\\f1\\'83\\'57\\'83\\'83\\'83\\'93\\'83\\'8b\\f1 =\\i Pop\r\n"
        + kSongCaptionClosing;
    EXPECT_EQ(SongInfoCaptionRtf("Song", "Singer", fields, {}), expected);
}

TEST(RtfCaptions, SongCaptionWithNothingKnownShowsTheUnknownTexts)
{
    // Nothing known: the CD id shows as "[----]", the comment as "----", and unset optional fields
    // such as the composer get no line at all.
    const std::string rtf = SongInfoCaptionRtf("[Title]", "[Artist]", {}, {});
    EXPECT_NE(rtf.find("\\fs20 [----]\r\n"), std::string::npos);
    EXPECT_NE(rtf.find("=\\cf1\\b\\f1 " + Escaped(kUnknownTitle) + "\\cf0"), std::string::npos);
    EXPECT_NE(rtf.find("=\\cf2\\f1 " + Escaped(kUnknownArtist) + "\\cf0"), std::string::npos);
    EXPECT_NE(rtf.find("\\'93\\'45\\'97\\'76\\f1 =\\i ----\r\n"), std::string::npos);
    EXPECT_EQ(rtf.find("\\i0\\f1\\'8d\\'ec\\'8b\\'c8"), std::string::npos) << "no composer line";
}

TEST(RtfCaptions, UnknownTitleAndArtistTakeTheDefaults)
{
    // defaults is the artist default, written as { enabled, name }; shownTitle and shownArtist are
    // the raw texts expected between the \fs20 run and \fs21.
    struct Case
    {
        const char* name;
        std::string title;
        std::string artist;
        TArtistDefault defaults;
        std::string shownTitle;
        std::string shownArtist;
    };
    // A placeholder title always shows the unknown title. A placeholder artist becomes the unknown
    // artist only beside a placeholder title, and is otherwise shown as it is. An empty artist
    // shows "-" unless the default name is on.
    const Case cases[] = {
        { "placeholders", "[Title]", "[Artist]", {}, kUnknownTitle, kUnknownArtist },
        { "placeholders, default name on", "[Title]", "[Artist]", { true, "Nobody" }, kUnknownTitle,
            "Nobody" },
        { "title without artist", "Song", "", {}, "Song", "-" },
        { "title without artist, default name on", "Song", "", { true, "Nobody" }, "Song",
            "Nobody" },
        { "title with placeholder artist", "Song", "[Artist]", {}, "Song", "[Artist]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rtf = TitleCaptionRtf(c.title, c.artist, c.defaults);
        EXPECT_NE(rtf.find("\\fs20 " + Escaped(c.shownTitle) + "\\cf0\\b0 /"
                      + Escaped(c.shownArtist) + "\\fs21 "),
            std::string::npos)
            << rtf;
    }
}

TEST(RtfCaptions, ApplicationTitle)
{
    // A fixed two-byte prefix comes first. Placeholders are shown unchanged, the artist goes in
    // parentheses, and an empty artist drops the parentheses as well.
    EXPECT_EQ(ApplicationTitle("[Title]", "[Artist]"), "\x81\xF4[Title]([Artist])");
    EXPECT_EQ(ApplicationTitle("Song", "Singer"), "\x81\xF4Song(Singer)");
    EXPECT_EQ(ApplicationTitle("Song", ""), "\x81\xF4Song");
}

TEST(RtfCaptions, ValuesAreEscapedSoEveryCharacterStaysText)
{
    struct Case
    {
        const char* name;
        std::string value;
        std::string escaped;
    };
    // Backslash and braces get a backslash. A double-byte character whose trail byte is 0x5C, 0x7B
    // or 0x7D becomes two lowercase \'hh escapes, so the trail byte is never read as RTF syntax.
    // Bytes above 0x7F are escaped even when single, or when a lead byte ends the text. \r\n
    // passes through unchanged.
    const Case cases[] = {
        { "plain", "Abc 1", "Abc 1" },
        { "backslash and braces", "a\\b{c}", "a\\\\b\\{c\\}" },
        { "so: trail byte 0x5C", "\x83\x5C", "\\'83\\'5c" },
        { "hyou: trail byte 0x5C", "\x95\x5C", "\\'95\\'5c" },
        { "trail byte 0x7B and 0x7D", "\x83\x7B\x83\x7D", "\\'83\\'7b\\'83\\'7d" },
        { "half-width katakana", "\xB1\xB2", "\\'b1\\'b2" },
        { "lead byte at the end", "a\x83", "a\\'83" },
        { "line break kept", "a\r\nb", "a\r\nb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeRtfText(c.value), c.escaped);
    }
}

TEST(RtfCaptions, ValueHoldingAPlaceholderTextIsNotTakenForOne)
{
    // Text that only looks like a placeholder ("[[ARTIST]]") is not replaced.
    const std::string rtf = TitleCaptionRtf("[[ARTIST]]", "Singer", {});
    EXPECT_NE(rtf.find("\\fs20 [[ARTIST]]\\cf0\\b0 /Singer\\fs21 "), std::string::npos) << rtf;
}

TEST(RtfCaptions, LongFieldsGoInWhole)
{
    // A 10000-character title must appear in the caption untruncated.
    const std::string title(10000, 'x');
    const std::string rtf = TitleCaptionRtf(title, "Singer", {});
    EXPECT_NE(rtf.find(title + "\\cf0\\b0 /Singer"), std::string::npos);
}

TEST(RtfCaptions, SongCaptionShowsATitleWithBracketsAsItIs)
{
    // Unlike SplitSongName, the song caption does not split a performer out of parentheses,
    // whether half-width or full-width.
    const std::string fullOpen = "\x81i", fullClose = "\x81j"; // （ ）
    for (const std::string& title :
        { std::string("Song (Live)"), "Song" + fullOpen + "x" + fullClose }) {
        SCOPED_TRACE(title);
        const std::string rtf = SongInfoCaptionRtf(title, "Singer", {}, {});
        EXPECT_NE(rtf.find("=\\cf1\\b\\f1 " + EscapeRtfText(title) + "\\cf0"), std::string::npos);
    }
}
