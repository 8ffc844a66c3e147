#pragma once

// Splits an MCI command string into words. Words are separated by blanks (space, tab); a word
// that begins with a double quote runs to the next double quote that is followed by a blank or
// the end, and two double quotes inside it stand for one, so any path can be quoted
// (QuoteMciName does it). The quotes themselves are not part of the word.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mci {

struct CommandWord
{
    std::string text;
    bool quoted = false;
};

// False (words unspecified) when a quoted word has no closing quote or its closing quote is
// followed by something other than a blank.
bool SplitCommandString(std::string_view command, std::vector<CommandWord>* words);

// The name in double quotes, inner double quotes doubled.
std::string QuoteMciName(std::string_view name);

// Reads a decimal number of up to nine digits ("2000"); false for anything else.
bool ParseMciNumber(std::string_view text, uint32_t* value);

} // namespace platform::mci
