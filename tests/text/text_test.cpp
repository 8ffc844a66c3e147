#include "platform/text/text.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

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

TEST(TextConversion, PlainCp932GivesOneQuestionMarkPerMissingCharacter)
{
    const ConversionCase cases[] = {
        { "hangul", "a??b", "a\xEA\xB0\x80\xEB\x82\x98" "b" },
        { "emoji (4 bytes)", "?x", "\xF0\x9F\x8E\xB5x" },
        { "accented latin", "Caf?", "Caf\xC3\xA9" },
        { "invalid utf-8 byte", "a?b", "a\xFF" "b" },
        { "utf-8 cut short at the end", "a??", "a\xE3\x81" },
        { "kana fit", "\x83\x5C", "\xE3\x82\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.ansi);
        EXPECT_EQ(FoldToCp932(Utf8ToAnsi(c.utf8)), c.ansi);
    }
    // Bytes that are not CP932 (a byte no code page character has, a lone lead byte at the end).
    EXPECT_EQ(AnsiToUtf8("a\x80z"), "a?z");
    EXPECT_EQ(AnsiToUtf8("ab\x83"), "ab?");
    EXPECT_EQ(AnsiToUtf16("\x83"), u"?");
    EXPECT_EQ(Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");
}

TEST(TextConversion, StrictFormsRefuseWhatCannotBeConverted)
{
    EXPECT_FALSE(AnsiToUtf16Strict("a\x80").has_value());
    EXPECT_FALSE(Utf16ToAnsiStrict(std::u16string(1, char16_t(0xDC00))).has_value());
    EXPECT_EQ(AnsiToUtf16Strict("\x83\x5C").value(), u"\x30BD");
    // A host byte that is not UTF-8 has no faithful UTF-16 form.
    EXPECT_FALSE(AnsiToUtf16Strict(HostPathToAnsi("a\xFF")).has_value());
}

struct NameCase
{
    const char* name;
    std::string host; // as the file system holds it
    std::u16string shown; // as a widget shows it
};

// Every name comes back as the same bytes, shows its real characters, and is ANSI text that
// byte-level code reads correctly: no "?", and each character CP932 lacks is one double-byte
// character.
TEST(TextExtended, HostNamesSurviveEveryConversion)
{
    const NameCase cases[] = {
        { "cafe", "Caf\xC3\xA9.wav", u"Caf\u00E9.wav" },
        { "bjork", "Bj\xC3\xB6rk \xF0\x9F\x8E\xB5.mp3", u"Bj\u00F6rk \U0001F3B5.mp3" },
        { "dvorak", "Dvo\xC5\x99\xC3\xA1k", u"Dvo\u0159\u00E1k" },
        { "korean", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", u"\uD55C\uAD6D\uC5B4" },
        { "simplified chinese", "\xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93",
            u"\u4E2D\u6587\u7B80\u4F53" },
        { "kanji outside CP932", "\xF0\xA0\xAE\xB7", u"\U00020BB7" },
        { "wave dash, yen, minus (codes that read back as others)",
            "\xE3\x80\x9C\xC2\xA5\xE2\x88\x92", u"\u301C\u00A5\u2212" },
        { "quotes", "It's \"live\".mp3", u"It's \"live\".mp3" },
        { "backslash and question mark", "AC\\DC?.wav", u"AC\\DC?.wav" },
        { "invalid utf-8", "Caf\xE9 \xFF.mp3", u"Caf\uFFFD \uFFFD.mp3" },
        { "plain japanese", "\xE3\x82\xBD\xE8\xA1\xA8.mp3", u"\u30BD\u8868.mp3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ansi = HostPathToAnsi(c.host);
        EXPECT_EQ(ansi.find('?'), std::string::npos);
        EXPECT_EQ(ansi.find('"'), std::string::npos);
        EXPECT_EQ(AnsiToUtf8(ansi), c.host);
        EXPECT_EQ(AnsiToUtf16(ansi), c.shown);
        EXPECT_EQ(HostPathToAnsi(c.host), ansi) << "the same name gets the same codes";
        EXPECT_EQ(ExchangeUtf8ToAnsi(AnsiToExchangeUtf8(ansi)), ansi);
        // Every byte from 0x80 belongs to a double-byte character; a 0x5C is a trail byte.
        for (size_t i = 0; i < ansi.size(); ++i) {
            if (ansi[i] == '\\') {
                EXPECT_TRUE(IsTrailByteAt(ansi, i)) << i;
            }
            if (static_cast<unsigned char>(ansi[i]) >= 0x80 && !IsTrailByteAt(ansi, i)) {
                const unsigned char b = static_cast<unsigned char>(ansi[i]);
                EXPECT_TRUE(IsLeadByte(b) || (b >= 0xA1 && b <= 0xDF)) << i;
            }
        }
        if (c.name != std::string("invalid utf-8")) {
            EXPECT_EQ(Utf16ToAnsi(c.shown), Utf8ToAnsi(c.host));
        }
    }
    // Outside paths, "\", "?" and '"' are themselves.
    EXPECT_EQ(Utf8ToAnsi("AC\\DC?\""), "AC\\DC?\"");
}

TEST(TextExtended, Utf8SequenceLengthAcceptsOnlyWellFormedCharacters)
{
    const struct
    {
        const char* name;
        std::string text;
        size_t length;
    } cases[] = {
        { "ascii", "a", 1 },
        { "two bytes", "\xC3\xA9", 2 },
        { "three bytes", "\xE3\x82\xBD", 3 },
        { "four bytes", "\xF0\x9F\x8E\xB5", 4 },
        { "stray continuation byte", "\x80", 0 },
        { "latin-1 byte", "\xE9x", 0 },
        { "overlong form", "\xC0\xAF", 0 },
        { "surrogate", "\xED\xA0\x80", 0 },
        { "cut short", "\xE3\x82", 0 },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.length);
    }
}

TEST(TextExtended, WindowsUserDefinedCharactersKeepTheirCodes)
{
    // A Windows user's own character (code F040, U+E000) reads and writes as Windows does.
    EXPECT_EQ(AnsiToUtf8("\xF0\x40"), "\xEE\x80\x80");
    EXPECT_EQ(Utf8ToAnsi("\xEE\x80\x80"), "\xF0\x40");
    EXPECT_FALSE(HasExtendedCharacters("\xF0\x40"));
    // Codes of our own are not taken from the bottom of that area.
    const std::string ansi = Utf8ToAnsi("\xEA\xB0\x80");
    ASSERT_EQ(ansi.size(), 2u);
    EXPECT_NE(ansi, "\xF0\x40");
    EXPECT_TRUE(HasExtendedCharacters("x" + ansi));
    EXPECT_FALSE(HasExtendedCharacters("\x83\x5C\x95\x5C abc"));
}

TEST(TextExtended, StoredTextIsCp932WhenItFitsAndUtf8WithBomOtherwise)
{
    const std::string plain = "[FILE]\r\nlast=\"\x83\x5C\x95\x5C.txt\"\r\n";
    EXPECT_EQ(EncodeStoredText(plain), plain);
    EXPECT_EQ(DecodeStoredText(plain), plain);

    const std::string wide = "a=\"" + Utf8ToAnsi("Caf\xC3\xA9 \xE3\x82\xBD") + "\"\r\n";
    const std::string stored = EncodeStoredText(wide);
    EXPECT_EQ(stored, "\xEF\xBB\xBF" "a=\"Caf\xC3\xA9 \xE3\x82\xBD\"\r\n");
    EXPECT_EQ(DecodeStoredText(stored), wide);

    // A list of paths: "?", '"' and "\\" of the UTF-8 form are parts of names, and "\\" can
    // still be read as the separator of a list written on Windows.
    const std::string paths = DecodeStoredText("\xEF\xBB\xBF/m/Who?.mp3\r\n..\\x\\\"y\".wav\r\n", true);
    EXPECT_EQ(paths.find('?'), std::string::npos);
    EXPECT_EQ(paths.find('"'), std::string::npos);
    EXPECT_EQ(paths.find("..\\x\\"), std::string::npos);
    EXPECT_EQ(AnsiToUtf8(paths), "/m/Who?.mp3\r\n..\\x\\\"y\".wav\r\n");
    const std::string windows = BackslashesAsSeparators(paths);
    EXPECT_NE(windows.find("..\\x\\"), std::string::npos);
    EXPECT_EQ(AnsiToUtf8(windows), AnsiToUtf8(paths));
    EXPECT_EQ(BackslashesAsSeparators("\x83\x5C\\a"), "\x83\x5C\\a");
}

TEST(TextExtended, ThreadsShareOneTable)
{
    // Each thread converts its own characters and a shared set; every text comes back whole.
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures]() {
            for (int round = 0; round < 50; ++round) {
                for (int c = 0xAC00 + t * 100; c < 0xAC00 + t * 100 + 100; ++c) {
                    std::u16string wide { static_cast<char16_t>(c), u'\u00E9' };
                    if (AnsiToUtf16(Utf16ToAnsi(wide)) != wide)
                        ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(TextExtendedDeathTest, WhenEveryCodeIsTakenNewCharactersBecomeQuestionMarks)
{
    // In a child process, so that the table of this one stays usable.
    EXPECT_EXIT(
        {
            const std::string first = Utf8ToAnsi("\xC3\xA9");
            int given = 0;
            for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) {
                std::u16string wide(1, static_cast<char16_t>(c));
                if (!HasCp932Form(wide) && Utf16ToAnsiStrict(wide))
                    ++given;
            }
            const bool full = given > 3000 && given < 4000
                && Utf16ToAnsi(u"\uAC01") == "?" && !Utf16ToAnsiStrict(u"\uAC01")
                && Utf8ToAnsi("\xC3\xA9") == first && AnsiToUtf8(first) == "\xC3\xA9";
            std::exit(full ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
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
    EXPECT_FALSE(MapWidth("a\x80", WidthMapping::FullWidth).has_value());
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
