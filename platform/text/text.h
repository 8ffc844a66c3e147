#pragma once

// Conversions between ANSI text (bytes in code page 932, Shift-JIS as Windows defines it) and
// the UTF-8 / UTF-16 that file systems, Qt and the network speak. This is the one place that
// converts; everything else holds ANSI text in std::string.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A character that the target encoding lacks becomes "?", as the Windows conversion does.
// Bytes that are not valid in the source encoding also become "?"; conversion never fails.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);

// Like the conversions above, but nullopt as soon as a character cannot be converted.
std::optional<std::u16string> AnsiToUtf16Strict(std::string_view ansi);
std::optional<std::string> Utf16ToAnsiStrict(std::u16string_view utf16);

// True when the byte starts a two-byte character in CP932 (0x81-0x9F, 0xE0-0xFC).
bool IsLeadByte(unsigned char byte);
// True when the byte at pos is the second byte of a two-byte character (the text is read from
// its start, so a 0x5C or 0x5D trail byte is not taken for "\" or "]").
bool IsTrailByteAt(std::string_view ansi, size_t pos);

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
int HexDigitValue(char c);

enum class WidthMapping { HalfWidth, FullWidth };

// Maps ASCII, the space, half-width katakana (voiced marks composed and split) and the few
// symbols Windows maps between their half-width and full-width forms. Other characters pass
// through. Returns nullopt when the text cannot be mapped (it is not valid CP932).
std::optional<std::string> MapWidth(std::string_view ansi, WidthMapping mapping);

} // namespace platform
