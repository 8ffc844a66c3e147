// The caption RTF reader: text, colours, weights, sizes and faces for well-formed input, the
// two caption templates with awkward values, and malformed input that must still show its text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captions.h"
#include "platform/text/text.h"
#include "platform/ui/rtfreader.h"

namespace platform {

// Declared in platform so that argument-dependent lookup finds it when EXPECT_EQ compares runs or
// vectors of runs. Every field takes part, paragraphEnd included.
bool operator==(const TRtfRun& a, const TRtfRun& b)
{
    return a.text == b.text && a.fontFace == b.fontFace && a.halfPoints == b.halfPoints
        && a.bold == b.bold && a.italic == b.italic && a.rgb == b.rgb
        && a.paragraphEnd == b.paragraphEnd;
}

// Lets gtest print a run on failure. The UTF-16 text goes through ANSI to UTF-8, rgb is written in
// hex, and std::dec is restored afterwards so later numbers print in decimal.
void PrintTo(const TRtfRun& r, std::ostream* os)
{
    *os << "{\"" << AnsiToUtf8(Utf16ToAnsi(r.text)) << "\" face=\"" << r.fontFace
        << "\" hp=" << r.halfPoints << (r.bold ? " b" : "") << (r.italic ? " i" : "")
        << " rgb=" << std::hex << r.rgb << std::dec << (r.paragraphEnd ? " par" : "") << "}";
}

} // namespace platform

namespace {

using platform::ParseRtf;
using platform::TRtfRun;

// Expected text takes the same UTF-8 to ANSI to UTF-16 path, so it can only hold characters of the
// ANSI code page. The check after the escapes loop uses a u"" literal for a character beyond it.
std::u16string U16(const char* utf8) { return platform::AnsiToUtf16(platform::Utf8ToAnsi(utf8)); }

// The defaults describe unformatted text: 24 half-points, no face (no font table), black, and no
// paragraph end.
TRtfRun R(const char* utf8, const char* face = "", int hp = 24, bool bold = false,
    bool italic = false, uint32_t rgb = 0, bool par = false)
{
    return TRtfRun { U16(utf8), face, hp, bold, italic, rgb, par };
}

// Concatenates the text of all runs and marks each paragraph end with "|", so "{\rtf1 a\par b}"
// compares as "a|b".
std::u16string AllText(const std::vector<TRtfRun>& runs)
{
    std::u16string text;
    for (const auto& r : runs) {
        text += r.text;
        if (r.paragraphEnd)
            text += u'|';
    }
    return text;
}

// Font entries 0 and 1, plus a colour table whose entry 0 is empty (automatic), 1 is blue and 2 is
// green. The outer group is left open for each case to add its text and closing brace.
const char kTables[] = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil MS UI Gothic;}"
                       "{\\f1\\froman Times New Roman;}}{\\colortbl ;\\red0\\green0\\blue255;"
                       "\\red0\\green128\\blue0;}";

TEST(RtfReader, FormatsOfWellFormedText)
{
    // \deff0 makes face 0 the default, which is why unmarked text and text after \plain get the
    // first font entry.
    const std::string t = kTables;
    const struct
    {
        const char* name;
        std::string rtf;
        std::vector<TRtfRun> runs;
    } cases[] = {
        { "plain text with default size and face", t + "Hello}", { R("Hello", "MS UI Gothic") } },
        { "bold on and off", t + "a\\b b\\b0 c}",
            { R("a", "MS UI Gothic"), R("b", "MS UI Gothic", 24, true), R("c", "MS UI Gothic") } },
        { "bold with parameter", t + "\\b1 x\\b0 y}",
            { R("x", "MS UI Gothic", 24, true), R("y", "MS UI Gothic") } },
        { "italic and size in half-points", t + "\\i\\fs20 x\\i0\\fs31 y}",
            { R("x", "MS UI Gothic", 20, false, true), R("y", "MS UI Gothic", 31) } },
        { "colours from the table, cf0 automatic (black)",
            t + "\\cf1 blue\\cf2 green\\cf0 auto\\cf9 missing}",
            { R("blue", "MS UI Gothic", 24, false, false, 0x0000FF),
                R("green", "MS UI Gothic", 24, false, false, 0x008000),
                R("automissing", "MS UI Gothic") } },
        { "font switch", t + "\\f1 roman\\f0 gothic\\f7 unknown}",
            { R("roman", "Times New Roman"), R("gothic", "MS UI Gothic"), R("unknown") } },
        { "groups restore the format", t + "a{\\b\\cf1 b}c}",
            { R("a", "MS UI Gothic"), R("b", "MS UI Gothic", 24, true, false, 0x0000FF),
                R("c", "MS UI Gothic") } },
        { "plain resets to defaults", t + "\\b\\i\\fs40\\f1\\cf1 x\\plain y}",
            { R("x", "Times New Roman", 40, true, true, 0x0000FF), R("y", "MS UI Gothic") } },
        { "paragraphs, empty ones keep their format", t + "a\\par \\fs16\\par b}",
            { R("a", "MS UI Gothic", 24, false, false, 0, true),
                R("", "MS UI Gothic", 16, false, false, 0, true), R("b", "MS UI Gothic", 16) } },
        { "format words without text make no run", t + "\\b\\i\\fs99 \\b0\\i0\\fs24 x}",
            { R("x", "MS UI Gothic") } },
        { "ignored words and white space", t + "\\lang1041\\kerning2\\pard\\qj\\sl-300 a\r\nb}",
            { R("ab", "MS UI Gothic") } },
        { "font table without entry groups",
            "{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1 Tahoma;}\\f1 x}", { R("x", "Tahoma") } },
        { "font name in CP932 escapes",
            "{\\rtf1{\\fonttbl{\\f2\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}\\f2 "
            "x}",
            { R("x", "ＭＳ 明朝") } },
        { "deff chooses the face of unmarked text", "{\\rtf1\\deff1{\\fonttbl{\\f0 A;}{\\f1 B;}}x}",
            { R("x", "B") } },
    };
    // Adjacent text with the same format merges into one run. When \cf9 falls outside the table it
    // gives black like \cf0, so "auto" and "missing" form a single run. A font index missing from
    // the table gives an empty face.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseRtf(c.rtf), c.runs);
    }
}

TEST(RtfReader, TextEscapesAndDestinations)
{
    const struct
    {
        const char* name;
        std::string rtf;
        const char* text; // paragraph ends shown as "|"
    } cases[] = {
        { "escaped backslash and braces", "{\\rtf1 a\\\\b\\{c\\}d}", "a\\b{c}d" },
        { "two escapes make one character", "{\\rtf1 \\'83\\'5c\\'95\\'5c}", "ソ表" },
        { "escaped lead byte with literal trail byte", "{\\rtf1 \\'83A\\'82\\'a0}", "アあ" },
        { "literal lead byte with escaped trail byte", "{\\rtf1 \x83\\'5c}", "ソ" },
        { "literal lead byte with escaped backslash as trail", "{\\rtf1 \x83\\\\}", "ソ" },
        { "upper-case hex digits", "{\\rtf1 \\'8B\\'C8}", "曲" },
        { "unicode with one replacement byte", "{\\rtf1\\uc1 \\u12477?\\u-30616?x}", "ソ表x" },
        { "unicode replacement as an escape", "{\\rtf1\\uc1 \\u12477\\'83\\'5cx}", "ソ\\x" },
        { "unicode with two replacement bytes", "{\\rtf1\\uc2 \\u12477\\'83\\'5cx}", "ソx" },
        { "unicode with no replacement", "{\\rtf1\\uc0 \\u12477 x}", "ソx" },
        { "replacement count is per group", "{\\rtf1{\\uc2 a}\\u12477?x}", "aソx" },
        { "font, colour and info tables are not text",
            "{\\rtf1{\\fonttbl{\\f0 F;}}{\\colortbl;\\red1;}{\\info{\\title T}{\\author A}}x}",
            "x" },
        { "optional destinations are skipped",
            "{\\rtf1{\\*\\generator G;}{\\*\\unknown {nested} y}x}", "x" },
        { "stylesheet and pictures are skipped",
            "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\pict 0a0b}x}", "x" },
        { "field shows its result", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt link}}}",
            "link" },
        { "binary data may hold braces", "{\\rtf1{\\*\\blob\\bin4 }{\\x}x}", "x" },
        { "line break, tab and paragraph", "{\\rtf1 a\\line b\\tab c\\par d}", "a\nb\tc|d" },
        { "backslash before a line end is a paragraph", "{\\rtf1 a\\\nb}", "a|b" },
        { "non-breaking space and hyphens", "{\\rtf1 a\\~b\\-c\\_d}", "a bc-d" },
        { "control bytes other than tab are dropped", "{\\rtf1 a\x01\tb}", "a\tb" },
        { "escaped CR and LF stay in the text", "{\\rtf1 a\\'0d\\'0ab}", "a\r\nb" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AllText(ParseRtf(c.rtf)), U16(c.text));
    }
    // A character beyond CP932, as a surrogate pair.
    EXPECT_EQ(AllText(ParseRtf("{\\rtf1 \\u-10179?\\u-8704?}")), u"\U0001F600");
}

TEST(RtfReader, EscapedValuesComeBackExactly)
{
    const struct
    {
        const char* name;
        std::string ansi;
    } cases[] = {
        { "trail byte 0x5C", platform::Utf8ToAnsi("ソ表十能") },
        { "trail bytes 0x7B and 0x7D", platform::Utf8ToAnsi("ボマ") },
        { "backslash, braces and a control word", "a\\b{c}d\\par" },
        { "half-width katakana", platform::Utf8ToAnsi("ｼｽﾃﾑ") },
        { "line ends and tabs", "a\r\nb\tc" },
        { "every byte",
            [] {
                // An immediately invoked lambda builds every byte from 1 to 255, so this case can
                // stay in the const array; byte 0 is left out.
                std::string all;
                for (int b = 1; b < 256; ++b)
                    all += static_cast<char>(b);
                return all;
            }() },
    };
    // RtfEscape may only emit bytes from 0x20 to 0x7F. The reader must then give back exactly the
    // original ANSI text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string escaped = platform::RtfEscape(c.ansi);
        for (unsigned char b : escaped)
            EXPECT_TRUE(b >= 0x20 && b < 0x80) << int(b);
        // \ansicpg932 makes the reader decode the escaped bytes as CP932 before the comparison
        // with AnsiToUtf16 of the original.
        EXPECT_EQ(AllText(ParseRtf("{\\rtf1\\ansicpg932\\b " + escaped + "}")),
            platform::AnsiToUtf16(c.ansi));
    }
}

TEST(RtfReader, TitleCaptionWithAwkwardValues)
{
    // Both values hold CP932 characters whose trail bytes are 0x5C, 0x7B or 0x7D, and the title
    // also ends with a literal backslash and braces. Each run must still hold the exact value.
    const auto runs = ParseRtf(TitleCaption("ソ表\\{x}", "ボマ"));
    const std::vector<TRtfRun> expected = {
        R("ソ表\\{x}", "MS UI Gothic", 20, true, false, 0x0000FF),
        R("/ボマ", "MS UI Gothic", 20, false, false, 0, true),
        R("", "MS Sans Serif", 16, false, false, 0, true),
    };
    EXPECT_EQ(runs, expected);
}

TEST(RtfReader, SongCaptionWithAwkwardValues)
{
    // Thirteen runs are expected: the bracketed id, then four labelled lines of two runs each (a
    // plain label, and a value that ends the paragraph), then four empty paragraphs. Each empty
    // paragraph carries the format set before its \par.
    const auto runs = ParseRtf(SongCaption("1234-5678", "表{ソ}", "演者\\名", "作詞家", "摘要 ソ"));
    const char* g = "MS UI Gothic";
    const std::vector<TRtfRun> expected = {
        R("[1234-5678]", g, 20, true, false, 0, true),
        R("曲名=", g, 20),
        R("表{ソ}", g, 20, true, false, 0x0000FF, true),
        R("演者=", g, 20),
        R("演者\\名", g, 20, false, false, 0x008000, true),
        R("作詩=", g, 20),
        R("作詞家", g, 20, false, true, 0, true),
        R("摘要=", g, 20),
        R("摘要 ソ", g, 20, false, true, 0, true),
        R("", "ＭＳ 明朝", 21, false, false, 0, true),
        R("", g, 20, false, true, 0, true),
        R("", g, 20, false, false, 0, true),
        R("", g, 22, true, false, 0, true),
    };
    EXPECT_EQ(runs, expected);
}

TEST(RtfReader, MalformedInputShowsWhatCanBeShown)
{
    // 102400 braces each way, far beyond the nesting depth for which the reader keeps separate
    // state.
    const std::string deep(100 * 1024, '{');
    const std::string deepClose(100 * 1024, '}');
    const struct
    {
        const char* name;
        std::string rtf;
        const char* text;
    } cases[] = {
        { "empty", "", "" },
        { "no RTF header at all", "just text", "just text" },
        { "missing closing braces", "{\\rtf1{\\b bold{\\i both", "boldboth" },
        { "closing braces too many", "{\\rtf1 a}}}b}", "ab" },
        { "cut escape at the end", "{\\rtf1 ab\\'8", "ab" },
        { "escape with no digits", "{\\rtf1 a\\'", "a" },
        { "escape with non-hex digits", "{\\rtf1 a\\'zzb}", "azzb" },
        { "lone backslash at the end", "{\\rtf1 a\\", "a" },
        { "lead byte without its trail byte", "{\\rtf1 a\\'83}", "a?" },
        { "huge font size", "{\\rtf1\\fs99999999 a\\fs-5 b}", "ab" },
        { "huge numbers everywhere",
            "{\\rtf1\\f99999999999999999999\\cf99999999999999\\uc99999999999\\u99999999999 a}",
            "?" },
        { "unicode replacement cut by a group end", "{\\rtf1\\uc5 {\\u12477 a}b}", "ソb" },
        { "binary length beyond the end", "{\\rtf1 a\\bin999999 xyz}", "a" },
        { "over-long control word", "{\\rtf1 \\" + std::string(5000, 'a') + " x}", "x" },
        { "colour table without entries", "{\\rtf1{\\colortbl}\\cf3 x}", "x" },
        { "100 KB of nesting around text", "{\\rtf1 a" + deep + "b" + deepClose + "c}", "abc" },
        { "100 KB of nesting never closed", "{\\rtf1 a" + deep + "b", "ab" },
        { "100 KB of closing braces", deepClose + "a", "a" },
        { "format inside deep nesting does not leak out",
            "{\\rtf1 " + deep + "\\*" + deepClose + "x}", "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AllText(ParseRtf(c.rtf)), U16(c.text));
    }
}

TEST(RtfReader, AbsurdSizesAreClamped)
{
    const struct
    {
        const char* rtf;
        int halfPoints;
    } cases[] = {
        { "{\\rtf1\\fs99999999 x}", 3276 },
        { "{\\rtf1\\fs3276 x}", 3276 },
        { "{\\rtf1\\fs1 x}", 1 },
        { "{\\rtf1\\fs0 x}", 24 },
        { "{\\rtf1\\fs-40 x}", 24 },
        { "{\\rtf1\\fs x}", 24 },
    };
    // \fs values above 3276 are clamped to 3276 and 1 is kept. Zero, negative or missing
    // parameters fall back to the default of 24 half-points.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rtf);
        const auto runs = ParseRtf(c.rtf);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].halfPoints, c.halfPoints);
    }
}

TEST(RtfReader, DeepNestingKeepsOuterFormat)
{
    // Beyond the depth the reader keeps, groups share one state; it is restored when they close.
    const std::string deep(2000, '{');
    const std::string close(2000, '}');
    // Inside the 2000 groups the format becomes italic and not bold; once they have all closed,
    // "c" is bold again.
    const auto runs = ParseRtf("{\\rtf1\\b a" + deep + "\\b0\\i b" + close + "c}");
    const std::vector<TRtfRun> expected
        = { R("a", "", 24, true), R("b", "", 24, false, true), R("c", "", 24, true) };
    EXPECT_EQ(runs, expected);
}

} // namespace
