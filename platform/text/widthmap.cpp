// The width mapping table: half-width and full-width forms of ASCII, the space, katakana and
// a few symbols, in both directions, on UTF-16 code units.

#include "platform/text/text.h"

#include <array>
#include <unordered_map>

namespace platform {
namespace {

    // Half-width katakana U+FF61..U+FF9F and their full-width forms.
    constexpr std::array<char16_t, 63> kKanaFull = {
        u'\u3002', u'\u300C', u'\u300D', u'\u3001', u'\u30FB', u'\u30F2', // FF61-FF66
        u'\u30A1', u'\u30A3', u'\u30A5', u'\u30A7', u'\u30A9', // FF67-FF6B small a i u e o
        u'\u30E3', u'\u30E5', u'\u30E7', u'\u30C3', u'\u30FC', // FF6C-FF70 small ya yu yo tsu, long
        u'\u30A2', u'\u30A4', u'\u30A6', u'\u30A8', u'\u30AA', // FF71-FF75 a i u e o
        u'\u30AB', u'\u30AD', u'\u30AF', u'\u30B1', u'\u30B3', // FF76-FF7A ka-ko
        u'\u30B5', u'\u30B7', u'\u30B9', u'\u30BB', u'\u30BD', // FF7B-FF7F sa-so
        u'\u30BF', u'\u30C1', u'\u30C4', u'\u30C6', u'\u30C8', // FF80-FF84 ta-to
        u'\u30CA', u'\u30CB', u'\u30CC', u'\u30CD', u'\u30CE', // FF85-FF89 na-no
        u'\u30CF', u'\u30D2', u'\u30D5', u'\u30D8', u'\u30DB', // FF8A-FF8E ha-ho
        u'\u30DE', u'\u30DF', u'\u30E0', u'\u30E1', u'\u30E2', // FF8F-FF93 ma-mo
        u'\u30E4', u'\u30E6', u'\u30E8', // FF94-FF96 ya yu yo
        u'\u30E9', u'\u30EA', u'\u30EB', u'\u30EC', u'\u30ED', // FF97-FF9B ra-ro
        u'\u30EF', u'\u30F3', u'\u309B', u'\u309C', // FF9C-FF9F wa n, voiced and semi-voiced marks
    };

    constexpr char16_t kVoicedMark = u'\uFF9E';
    constexpr char16_t kSemiVoicedMark = u'\uFF9F';

    // Symbols outside the two regular blocks.
    constexpr std::array<std::pair<char16_t, char16_t>, 13> kSymbols = { {
        { u'\u00A2', u'\uFFE0' }, // cent
        { u'\u00A3', u'\uFFE1' }, // pound
        { u'\u00AC', u'\uFFE2' }, // not
        { u'\u203E', u'\uFFE3' }, // overline
        { u'\u00A6', u'\uFFE4' }, // broken bar
        { u'\u00A5', u'\uFFE5' }, // yen
        { u'\u20A9', u'\uFFE6' }, // won
        { u'\uFFE8', u'\u2502' }, // half-width forms light vertical
        { u'\uFFE9', u'\u2190' }, // arrows
        { u'\uFFEA', u'\u2191' },
        { u'\uFFEB', u'\u2192' },
        { u'\uFFEC', u'\u2193' },
        { u'\uFFED', u'\u25A0' }, // black square
    } };

    bool CanTakeVoicedMark(char16_t full)
    {
        // ka..to (every other code point is the voiced one), ha..ho, and u (vu)
        if (full >= u'\u30AB' && full <= u'\u30C2')
            return (full - 0x30AB) % 2 == 0;
        if (full >= u'\u30C4' && full <= u'\u30C8')
            return (full - 0x30C4) % 2 == 0;
        if (full >= u'\u30CF' && full <= u'\u30DB')
            return (full - 0x30CF) % 3 == 0;
        return full == u'\u30A6';
    }

    bool CanTakeSemiVoicedMark(char16_t full)
    {
        return full >= u'\u30CF' && full <= u'\u30DB' && (full - 0x30CF) % 3 == 0;
    }

    char16_t Voiced(char16_t full) { return full == u'\u30A6' ? u'\u30F4' : static_cast<char16_t>(full + 1); }

    struct Tables
    {
        std::unordered_map<char16_t, char16_t> toFull; // single half-width unit -> full
        std::unordered_map<char16_t, std::u16string> toHalf; // full -> one or two half units

        Tables()
        {
            toFull[u' '] = u'\u3000';
            toHalf[u'\u3000'] = std::u16string(1, u' ');
            for (char16_t c = 0x21; c <= 0x7E; ++c) {
                char16_t full = static_cast<char16_t>(0xFF01 + (c - 0x21));
                toFull[c] = full;
                toHalf[full] = std::u16string(1, c);
            }
            for (size_t i = 0; i < kKanaFull.size(); ++i) {
                char16_t half = static_cast<char16_t>(0xFF61 + i);
                toFull[half] = kKanaFull[i];
                toHalf[kKanaFull[i]] = std::u16string(1, half);
                if (CanTakeVoicedMark(kKanaFull[i]))
                    toHalf[Voiced(kKanaFull[i])] = std::u16string { half, kVoicedMark };
                if (CanTakeSemiVoicedMark(kKanaFull[i]))
                    toHalf[static_cast<char16_t>(kKanaFull[i] + 2)] = std::u16string { half, kSemiVoicedMark };
            }
            for (const auto& [half, full] : kSymbols) {
                toFull[half] = full;
                // The yen sign and the overline of CP932 are its single bytes 0x5C and 0x7E.
                const char16_t halfCode = half == u'\u00A5' ? u'\\' : half == u'\u203E' ? u'~' : half;
                toHalf[full] = std::u16string(1, halfCode);
            }
            // A form that CP932 has no code for would come out of the mapping as "?": the
            // arrows, the black square and the box-drawing line would lose themselves to
            // half-width forms that only exist in Unicode. Such characters stay as they are.
            std::erase_if(toFull,
                [](const auto& entry) { return !HasCp932Form(std::u16string(1, entry.second)); });
            std::erase_if(toHalf, [](const auto& entry) { return !HasCp932Form(entry.second); });
        }
    };

    const Tables& WidthTables()
    {
        static const Tables tables;
        return tables;
    }

    std::u16string ToFull(std::u16string_view text)
    {
        const Tables& t = WidthTables();
        std::u16string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            auto it = t.toFull.find(text[i]);
            if (it == t.toFull.end()) {
                out += text[i];
                continue;
            }
            char16_t full = it->second;
            bool isKana = text[i] >= u'\uFF66' && text[i] <= u'\uFF9D';
            if (isKana && i + 1 < text.size()) {
                // A following voiced or semi-voiced mark joins the kana into one character.
                if (text[i + 1] == kVoicedMark && CanTakeVoicedMark(full)) {
                    out += Voiced(full);
                    ++i;
                    continue;
                }
                if (text[i + 1] == kSemiVoicedMark && CanTakeSemiVoicedMark(full)) {
                    out += static_cast<char16_t>(full + 2);
                    ++i;
                    continue;
                }
            }
            out += full;
        }
        return out;
    }

    std::u16string ToHalf(std::u16string_view text)
    {
        const Tables& t = WidthTables();
        std::u16string out;
        out.reserve(text.size());
        for (char16_t c : text) {
            auto it = t.toHalf.find(c);
            if (it == t.toHalf.end())
                out += c;
            else
                out += it->second;
        }
        return out;
    }

} // namespace

std::optional<std::string> MapWidth(std::string_view ansi, WidthMapping mapping)
{
    std::optional<std::u16string> wide = AnsiToUtf16Strict(ansi);
    if (!wide)
        return std::nullopt;
    std::u16string mapped = mapping == WidthMapping::FullWidth ? ToFull(*wide) : ToHalf(*wide);
    return Utf16ToAnsi(mapped);
}

} // namespace platform
