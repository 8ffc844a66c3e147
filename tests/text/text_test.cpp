#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct ConversionCase
{
    const char* name;
    std::string ansi;
    std::string utf8;
};

TEST(TextConversion, RoundTripsCp932AndUtf8)
{
    const ConversionCase cases[] = {
        { "ascii", "Track 01.mp3", "Track 01.mp3" },
        { "kanji", "\x8A\xBF\x8E\x9A", "\xE6\xBC\xA2\xE5\xAD\x97" },
        { "trail byte 0x5C", "\x83\x5C\x95\x5C", "\xE3\x82\xBD\xE8\xA1\xA8" },
        { "half-width kana", "\xB1\xB2\xB3", "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3" },
        { "wave dash as Windows maps it", "\x81\x60", "\xEF\xBD\x9E" },
        { "ideographic space", "\x81\x40", "\xE3\x80\x80" },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
        EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(c.ansi)), c.ansi);
    }
}

TEST(TextConversion, UnconvertibleCharactersBecomeOneQuestionMarkEach)
{
    const ConversionCase cases[] = {
        // Characters CP932 lacks, in UTF-8: each is one "?".
        { "hangul", "a??b", "a\xEA\xB0\x80\xEB\x82\x98" "b" },
        { "emoji (4 bytes)", "?x", "\xF0\x9F\x8E\xB5x" },
        { "invalid utf-8 byte", "a?b", "a\xFF" "b" },
        { "utf-8 cut short at the end", "a?", "a\xE3\x81" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
    }
    // Bytes that are not CP932 (an unassigned double-byte code, a lone lead byte at the end).
    EXPECT_EQ(AnsiToUtf8("a\x85\x40z"), "a?z");
    EXPECT_EQ(AnsiToUtf8("ab\x83"), "ab?");
    EXPECT_EQ(AnsiToUtf16("\x83"), u"?");
    EXPECT_EQ(Utf16ToAnsi(u"\xAC00x"), "?x");
    EXPECT_EQ(Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");
}

TEST(TextConversion, StrictFormsRefuseWhatCannotBeConverted)
{
    EXPECT_FALSE(AnsiToUtf16Strict("a\x85\x40").has_value());
    EXPECT_FALSE(Utf16ToAnsiStrict(u"\xAC00").has_value());
    EXPECT_EQ(AnsiToUtf16Strict("\x83\x5C").value(), u"\x30BD");
}

TEST(TextLeadBytes, TrailBytesAreNotTakenForSeparators)
{
    EXPECT_TRUE(IsLeadByte(0x81));
    EXPECT_TRUE(IsLeadByte(0x9F));
    EXPECT_TRUE(IsLeadByte(0xE0));
    EXPECT_TRUE(IsLeadByte(0xFC));
    EXPECT_FALSE(IsLeadByte(0x80));
    EXPECT_FALSE(IsLeadByte(0xA0));
    EXPECT_FALSE(IsLeadByte(0xB1)); // half-width kana are single bytes
    EXPECT_FALSE(IsLeadByte(0xFD));

    std::string text = "a\x83\x5C\\";
    EXPECT_FALSE(IsTrailByteAt(text, 0));
    EXPECT_FALSE(IsTrailByteAt(text, 1));
    EXPECT_TRUE(IsTrailByteAt(text, 2));
    EXPECT_FALSE(IsTrailByteAt(text, 3));
}

struct WidthCase
{
    const char* name;
    std::string half;
    std::string full;
};

TEST(TextWidth, MapsBothWaysWithVoicedMarksComposedAndSplit)
{
    const WidthCase cases[] = {
        { "ascii and space", "ABC 123", "\x82\x60\x82\x61\x82\x62\x81\x40\x82\x50\x82\x51\x82\x52" },
        { "katakana", "\xB1\xB2\xB3", "\x83\x41\x83\x43\x83\x45" },
        { "voiced ga", "\xB6\xDE", "\x83\x4B" },
        { "semi-voiced pa", "\xCA\xDF", "\x83\x70" },
        { "vu", "\xB3\xDE", "\x83\x94" },
        { "long vowel mark", "\xB0", "\x81\x5B" },
        { "punctuation", "\xA1\xA2\xA3\xA4\xA5", "\x81\x42\x81\x75\x81\x76\x81\x41\x81\x45" },
        { "tilde", "~", "\x81\x60" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapWidth(c.half, WidthMapping::FullWidth).value(), c.full);
        EXPECT_EQ(MapWidth(c.full, WidthMapping::HalfWidth).value(), c.half);
    }
}

TEST(TextWidth, LeavesOtherCharactersAndRefusesInvalidText)
{
    // Kanji and hiragana have no other width.
    EXPECT_EQ(MapWidth("\x8A\xBF\x82\xA0", WidthMapping::HalfWidth).value(), "\x8A\xBF\x82\xA0");
    EXPECT_EQ(MapWidth("\x8A\xBF\x82\xA0", WidthMapping::FullWidth).value(), "\x8A\xBF\x82\xA0");
    // A voiced mark after a kana that cannot take it stays a separate mark.
    EXPECT_EQ(MapWidth("\xB1\xDE", WidthMapping::FullWidth).value(), "\x83\x41\x81\x4A");
    EXPECT_FALSE(MapWidth("a\x85\x40", WidthMapping::FullWidth).has_value());
    // Symbols: the full-width yen sign becomes 0x5C, which is the yen sign of CP932; 0x5C
    // itself widens to the full-width backslash code, as the Windows mapping does.
    EXPECT_EQ(MapWidth("\x81\x8F", WidthMapping::HalfWidth).value(), "\\");
    EXPECT_EQ(MapWidth("\\", WidthMapping::FullWidth).value(), "\x81\x5F");
    EXPECT_EQ(MapWidth("\x81\x50", WidthMapping::HalfWidth).value(), "~"); // overline
}

TEST(TextWidth, SymbolsWhoseOtherFormCp932LacksStayAsTheyAre)
{
    // Their half-width forms exist only in Unicode; mapping them would give "?".
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "arrows", "\x81\xA9\x81\xAA\x81\xA8\x81\xAB" },
        { "black square", "\x81\xA1" },
        { "box-drawing vertical line", "\x84\xA0" },
        { "full-width broken bar", "\xFA\x55" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapWidth(c.text, WidthMapping::HalfWidth).value(), c.text);
        EXPECT_EQ(MapWidth(c.text, WidthMapping::FullWidth).value(), c.text);
    }
}

} // namespace
