#pragma once

// A small reader for the RTF that the captions use: the font and colour tables, bold, italic,
// colour, size and font of the text, paragraphs, and the CP932 text itself. Everything else
// (document information, optional destinations, paragraph layout words) is read over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One stretch of text in one character format.
struct TRtfRun
{
    std::u16string text; // decoded; "\n" where the text holds a line break
    std::string fontFace; // UTF-8, the name the font table gives ("MS UI Gothic"); empty if none
    int halfPoints = 24; // size in half-points, 1 to 3276
    bool bold = false;
    bool italic = false;
    uint32_t rgb = 0; // 0xRRGGBB; the automatic colour is black
    bool paragraphEnd = false; // a paragraph ends after this run
};

// Reads RTF (ANSI bytes; "\'xx" bytes and literal bytes decoded as CP932, "\uN" as UTF-16).
// Never fails: malformed input (unbalanced braces, cut escapes, absurd numbers, deep nesting)
// gives the text that can be read. Runs with empty text appear only as paragraph ends.
std::vector<TRtfRun> ParseRtf(std::string_view rtf);

// ANSI text made safe to put into RTF as plain text: "\", "{", "}", control bytes and every
// byte from 0x80 written as "\'xx", so trail bytes 0x5C, 0x7B and 0x7D stay text.
std::string RtfEscape(std::string_view ansi);

} // namespace platform
