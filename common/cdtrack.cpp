#include "common/cdtrack.h"

#include <algorithm>
#include <cstdio>

#include "common/textroutines.h"
#include "platform/text/text.h"

namespace {

// Upper-cases the single-byte ASCII letters of ANSI text, leaving both bytes of every
// double-byte character alone (a trail byte may look like a lower-case letter).
std::string AnsiUpperAscii(std::string_view text)
{
    std::string result(text);
    for (size_t i = 0; i < result.size(); ++i) {
        const auto byte = static_cast<unsigned char>(result[i]);
        if (platform::IsLeadByte(byte)) {
            ++i;
            continue;
        }
        if (byte >= 'a' && byte <= 'z')
            result[i] = static_cast<char>(byte - 'a' + 'A');
    }
    return result;
}

// Upper-case hexadecimal of value with at least minDigits digits, never cut.
std::string Hex(uint32_t value, int minDigits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", minDigits, value);
    return buffer;
}

bool IsSpaceOrControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= ' ';
}

// The items of a comma-separated list the way the classic string list's comma text reads it:
// an item ends at a comma or at any byte from 0x01 to the space; an item that begins with a
// double quote runs to its closing quote (a doubled quote stands for one quote) and loses the
// quotes; a NUL byte ends the list. CP932 trail bytes are never a comma, a quote or a blank,
// so a byte-wise scan sees the same items as a character-wise one.
std::vector<std::string> SplitCommaText(std::string_view text)
{
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> items;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && IsSpaceOrControl(text[p]))
        ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < n && !IsSpaceOrControl(text[p]) && text[p] != ',')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (p < n && IsSpaceOrControl(text[p]))
            ++p;
        if (p < n && text[p] == ',') {
            if (p + 1 == n)
                items.emplace_back();
            ++p;
            while (p < n && IsSpaceOrControl(text[p]))
                ++p;
        }
    }
    return items;
}

} // namespace

void SetTrackCount(TLocalCDDB& disc, int32_t count)
{
    if (count <= 0) {
        disc.NumTracks = 0;
        disc.Tracks.assign(1, TCdTrack {});
        return;
    }
    disc.NumTracks = count;
    disc.Tracks.resize(static_cast<size_t>(count));
}

std::string MakeSongId(std::string_view text, int32_t n)
{
    if (text.empty())
        return {};
    // Fold width and case so that "abc", "ABC", "ａｂｃ" and "ＡＢＣ" meet in one form.
    const std::string half = ToHalfWidth(text);
    const std::string folded = ToFullWidth(AnsiUpperAscii(half));
    const std::u16string units = platform::AnsiToUtf16(folded);
    if (units.empty())
        return {};
    uint32_t sum = 0;
    for (char16_t unit : units)
        sum += unit; // wraps as the 32-bit sum does
    const auto tail = static_cast<uint32_t>(n % 256); // a negative n gives the 32-bit pattern
    return "N" + Hex(units.front(), 4) + Hex(sum, 6) + Hex(units.back(), 4) + Hex(tail, 2);
}

TInfoKeys ParseInfoKeys(std::string_view s)
{
    TInfoKeys keys;
    std::string list(s);
    std::replace(list.begin(), list.end(), ' ', ',');
    const std::vector<std::string> items = SplitCommaText(list);

    struct KeyTarget
    {
        std::string_view key;
        std::string TInfoKeys::*field;
    };
    static constexpr KeyTarget kTargets[] = {
        { "ID=", &TInfoKeys::AlbumId },
        { "L=", &TInfoKeys::Lyricist },
        { "C=", &TInfoKeys::Composer },
        { "A=", &TInfoKeys::Arranger },
        { "B=", &TInfoKeys::Band },
        { "T=", &TInfoKeys::Album },
        { "M=", &TInfoKeys::Comment },
    };
    // From the last item to the first, each match overwriting: the first occurrence wins.
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        const std::string upper = AnsiUpperAscii(*item);
        for (const auto& target : kTargets) {
            if (upper.starts_with(target.key))
                keys.*target.field = item->substr(target.key.size());
        }
    }
    return keys;
}

void ParseInfoKeys(std::string_view s, std::string& albumId, std::string& lyricist,
    std::string& composer, std::string& arranger, std::string& band, std::string& album,
    std::string& comment)
{
    TInfoKeys keys = ParseInfoKeys(s);
    albumId = std::move(keys.AlbumId);
    lyricist = std::move(keys.Lyricist);
    composer = std::move(keys.Composer);
    arranger = std::move(keys.Arranger);
    band = std::move(keys.Band);
    album = std::move(keys.Album);
    comment = std::move(keys.Comment);
}
