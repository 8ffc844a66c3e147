#include "common/textroutines.h"

#include <gtest/gtest.h>

namespace {

const std::string kIdeoSpace = "\x81\x40";

struct TextCase
{
    const char* name;
    std::string in;
    std::string out;
};

TEST(TrimBlanks, RemovesAsciiBlanksAndIdeographicSpacesAtBothEnds)
{
    const TextCase cases[] = {
        { "mixture", kIdeoSpace + " abc\t" + kIdeoSpace, "abc" },
        { "single ideographic space", kIdeoSpace, "" },
        { "inner ideographic space stays", "a" + kIdeoSpace + "b", "a" + kIdeoSpace + "b" },
        { "control characters", "\r\n\x01x\x1F\r\n", "x" },
        { "ideographic spaces in a row", kIdeoSpace + kIdeoSpace + " " + kIdeoSpace + "k", "k" },
        { "empty", "", "" },
        // 0x88 0x81 is a kanji followed by "@" (0x40): no ideographic space there.
        { "trail byte 0x81 before @", "\x88\x81\x40", "\x88\x81\x40" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrimBlanks(c.in), c.out);
    }
    EXPECT_EQ(TrimBlanksLeft(kIdeoSpace + "a" + kIdeoSpace), "a" + kIdeoSpace);
    EXPECT_EQ(TrimBlanksRight(kIdeoSpace + "a" + kIdeoSpace), kIdeoSpace + "a");
    // Both also drop ASCII blanks at the other end.
    EXPECT_EQ(TrimBlanksLeft(" a "), "a");
    EXPECT_EQ(TrimBlanksRight(" a "), "a");
}

TEST(TrimAsciiBlanks, KeepsIdeographicSpacesAndUpperAsciiKeepsTwoByteCharacters)
{
    EXPECT_EQ(TrimAsciiBlanks("\r\n " + kIdeoSpace + "a\t\x01"), kIdeoSpace + "a");
    EXPECT_EQ(TrimAsciiBlanks(" \t "), "");
    // ヂ is 0x83 0x61: its second byte is an "a" that must stay one.
    EXPECT_EQ(UpperAscii("ab\x83\x61z.jpg"), "AB\x83\x61Z.JPG");
}

TEST(Quoting, StripEnclosingChar)
{
    const TextCase cases[] = {
        { "enclosed", "\"abc\"", "abc" },
        { "only ends with it", "abc\"", "abc\"" },
        { "only begins with it", "\"abc", "abc" },
        { "single quote char", "\"", "" },
        { "two quote chars", "\"\"", "" },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StripEnclosingChar(c.in, '"'), c.out);
    }
    EXPECT_EQ(QuoteText("a b"), "\"a b\"");
    EXPECT_EQ(QuoteText(""), "\"\"");
}

TEST(Quoting, UnquoteText)
{
    const TextCase cases[] = {
        { "double quotes", "\"abc\"", "abc" },
        { "single quotes", "'abc'", "abc" },
        { "single inside double", "\"'abc'\"", "abc" },
        { "double inside single stays", "'\"abc\"'", "\"abc\"" },
        { "one character in double quotes", "\"x\"", "x" },
        { "one double quote alone", "\"", "\"" },
        { "only one pair of each", "\"\"x\"\"", "\"x\"" },
        { "unbalanced", "\"abc'", "\"abc'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnquoteText(c.in), c.out);
    }
}

TEST(StrToIntLoose, TakesAnyText)
{
    struct Case
    {
        const char* in;
        int out;
    } cases[] = {
        { "1,234", 1234 },
        { "001", 1 },
        { "12a", 0 },
        { "", 0 },
        { "-42", -42 },
        { "+7", 7 },
        { " 1 2 , 3 ", 123 },
        { "-", 0 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", 0 },
        { "99999999999999999999", 0 },
        { "\t5", 0 },
        { "0x10", 0 },
        { "\x82\x50", 0 }, // full-width digit one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(StrToIntLoose(c.in), c.out);
    }
    EXPECT_EQ(RemoveDigitSeparators("1, 2,3 4"), "1234");
}

TEST(WidthRoutines, MapThroughTheTableOrLeaveTheText)
{
    EXPECT_EQ(ToFullWidth("A1 \xB6\xDE"), "\x82\x60\x82\x50\x81\x40\x83\x4B");
    EXPECT_EQ(ToHalfWidth("\x82\x60\x82\x50\x81\x40\x83\x4B"), "A1 \xB6\xDE");
    // Text that is not CP932 comes back as it was.
    EXPECT_EQ(ToFullWidth("a\x85\x40"), "a\x85\x40");
}

} // namespace
