#pragma once

// Text routines on ANSI text (CP932 bytes): trimming with the ideographic space as a blank,
// quoting, loose integer reading and half-width / full-width mapping.

#include <string>
#include <string_view>

#include "platform/text/text.h"

// Removes ASCII blanks (bytes 0x00-0x20) and ideographic spaces (0x81 0x40) at the ends.
// TrimBlanksLeft and TrimBlanksRight also remove ASCII blanks at the other end.
std::string TrimBlanksLeft(std::string_view text);
std::string TrimBlanksRight(std::string_view text);
std::string TrimBlanks(std::string_view text);
// Removes ASCII blanks and control characters (bytes 0x00-0x20) at both ends only; an
// ideographic space stays. Neither can be a second byte, so no two-byte character is cut.
std::string TrimAsciiBlanks(std::string_view text);
// ASCII letters in upper case; the bytes of two-byte characters stay as they are.
std::string UpperAscii(std::string_view text);

// Removes ch at the start and then, only if one was removed, ch at the end.
std::string StripEnclosingChar(std::string_view text, char ch);
// Text in double quotes.
std::string QuoteText(std::string_view text);
// Removes one pair of enclosing double quotes, then one pair of enclosing single quotes.
std::string UnquoteText(std::string_view text);
// Text without commas and spaces.
std::string RemoveDigitSeparators(std::string_view text);
// Reads "1,234", " -5 " and the like; 0 for anything that is not a 32-bit integer.
int StrToIntLoose(std::string_view text);

// Width mapping; the text is returned unchanged when it cannot be mapped.
std::string MapStringWidth(std::string_view text, platform::WidthMapping mapping);
std::string ToHalfWidth(std::string_view text);
std::string ToFullWidth(std::string_view text);
