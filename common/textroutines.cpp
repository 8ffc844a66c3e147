#include "common/textroutines.h"

#include <cstdint>
#include <vector>

namespace {

bool IsAsciiBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

void TrimAsciiBlanksOf(std::string_view& text)
{
    while (!text.empty() && IsAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiBlank(text.back()))
        text.remove_suffix(1);
}

bool StartsWithIdeographicSpace(std::string_view text)
{
    return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x81 && text[1] == 0x40;
}

} // namespace

std::string TrimAsciiBlanks(std::string_view text)
{
    TrimAsciiBlanksOf(text);
    return std::string(text);
}

std::string UpperAscii(std::string_view text)
{
    std::string result(text);
    for (size_t i = 0; i < result.size(); ++i) {
        if (platform::IsLeadByte(static_cast<unsigned char>(result[i]))) {
            ++i;
            continue;
        }
        if (result[i] >= 'a' && result[i] <= 'z')
            result[i] = static_cast<char>(result[i] - 'a' + 'A');
    }
    return result;
}

std::string TrimBlanksLeft(std::string_view text)
{
    for (;;) {
        TrimAsciiBlanksOf(text);
        if (StartsWithIdeographicSpace(text)) {
            text.remove_prefix(2);
            continue;
        }
        return std::string(text);
    }
}

std::string TrimBlanksRight(std::string_view text)
{
    // Which bytes are second bytes of a double-byte character, worked out once: in
    // "\x88\x81\x40" the 0x81 belongs to a kanji and the 0x40 is an "@", not an ideographic
    // space. ASCII blanks are never second bytes, so removing them keeps this valid.
    std::vector<bool> isTrail(text.size(), false);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (platform::IsLeadByte(static_cast<unsigned char>(text[i])))
            isTrail[++i] = true;
    }
    size_t begin = 0;
    size_t end = text.size();
    for (;;) {
        while (begin < end && IsAsciiBlank(text[begin]))
            ++begin;
        while (end > begin && IsAsciiBlank(text[end - 1]))
            --end;
        if (end - begin < 2)
            break;
        if (static_cast<unsigned char>(text[end - 2]) == 0x81 && text[end - 1] == 0x40 && !isTrail[end - 2]) {
            end -= 2;
            continue;
        }
        break;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string TrimBlanks(std::string_view text)
{
    return TrimBlanksRight(TrimBlanksLeft(text));
}

std::string StripEnclosingChar(std::string_view text, char ch)
{
    if (text.empty() || text.front() != ch)
        return std::string(text);
    text.remove_prefix(1);
    if (!text.empty() && text.back() == ch && !platform::IsTrailByteAt(text, text.size() - 1))
        text.remove_suffix(1);
    return std::string(text);
}

std::string QuoteText(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

std::string UnquoteText(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

std::string RemoveDigitSeparators(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != ',' && c != ' ')
            result += c;
    }
    return result;
}

int StrToIntLoose(std::string_view text)
{
    std::string digits = RemoveDigitSeparators(text);
    std::string_view rest = digits;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return 0;
    int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int>(value);
}

std::string MapStringWidth(std::string_view text, platform::WidthMapping mapping)
{
    std::optional<std::string> mapped = platform::MapWidth(text, mapping);
    return mapped ? *mapped : std::string(text);
}

std::string ToHalfWidth(std::string_view text)
{
    return MapStringWidth(text, platform::WidthMapping::HalfWidth);
}

std::string ToFullWidth(std::string_view text)
{
    return MapStringWidth(text, platform::WidthMapping::FullWidth);
}
