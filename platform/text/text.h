#pragma once

// Conversions between ANSI text (bytes in code page 932, Shift-JIS as Windows defines it) and
// the UTF-8 / UTF-16 that file systems, Qt and the network speak. This is the one place that
// converts; everything else holds ANSI text in std::string.
//
// ANSI text is extended so that nothing the host holds is lost: a character that CP932 lacks
// (or has only a code for that reads back as another character, as U+301C and the yen sign
// do) is given, on first sight, a double-byte code that CP932 leaves free (first the codes no
// Windows text can hold, then the user-defined area from its top down). The code stands for
// that character for the rest of the process and turns back into it at every conversion out.
// Code that works on ANSI bytes sees an ordinary double-byte character. The codes belong to
// this process: text that leaves it (files, the network, other programs) is converted first.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Conversions that keep every character. Bytes that are not valid UTF-8 are kept too: they
// come back as the same bytes from AnsiToUtf8 (so host paths survive), and as U+FFFD in UTF-16.
// ANSI bytes that are not CP932 and no code of ours become "?". Only when every free code is
// taken does a new character become "?".
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);

// A path as the host file system gives it (UTF-8 bytes, or any bytes) as ANSI text. Besides the
// above, the characters that mean something else in an ANSI path ("\" the separator, "?" the
// wildcard, the quote of a command line) are held as codes of their own; AnsiToUtf8 gives the
// same bytes back.
std::string HostPathToAnsi(std::string_view host);

// Text for another process of ours: UTF-8, with the host bytes that HostPathToAnsi keeps carried
// as U+10FF00 + the byte, so that the other process holds them as codes of its own again.
std::string AnsiToExchangeUtf8(std::string_view ansi);
std::string ExchangeUtf8ToAnsi(std::string_view utf8);

// Like AnsiToUtf16 / Utf16ToAnsi, but nullopt as soon as a character cannot be converted
// faithfully (ANSI bytes that are no character; a character when no free code is left).
std::optional<std::u16string> AnsiToUtf16Strict(std::string_view ansi);
std::optional<std::string> Utf16ToAnsiStrict(std::u16string_view utf16);

// For text that must be plain CP932 (files that other programs read as CP932 only, CD-Text):
// every character CP932 lacks becomes "?", as the Windows conversion does.
std::string Utf8ToCp932(std::string_view utf8);
// The same for ANSI text: every character held by a code of ours becomes "?".
std::string FoldToCp932(std::string_view ansi);
// True when the text holds a character that plain CP932 cannot store.
bool HasExtendedCharacters(std::string_view ansi);
// True when every character of the text has a CP932 code of its own.
bool HasCp932Form(std::u16string_view utf16);

// A text file of ours: plain CP932 when everything fits, else UTF-8 with a byte-order mark.
std::string EncodeStoredText(std::string_view ansi);
// Either form (a byte-order mark says UTF-8) as ANSI text. With paths set, the text is a list
// of paths, and its UTF-8 form is read as HostPathToAnsi reads names ("\", "?" and '"' are
// parts of names there; see BackslashesAsSeparators for lists written on Windows).
std::string DecodeStoredText(std::string_view bytes, bool paths = false);

// The path with every "\" that HostPathToAnsi holds as a code of its own turned back into the
// "\" that ANSI paths read as a separator.
std::string BackslashesAsSeparators(std::string_view ansi);

// The length (1 to 4) of the well-formed UTF-8 character that starts at text[pos]; 0 when the
// byte there starts none (a stray byte, an overlong form, a surrogate, a cut sequence).
size_t Utf8SequenceLength(std::string_view text, size_t pos);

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
