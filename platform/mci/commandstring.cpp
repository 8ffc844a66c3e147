#include "platform/mci/commandstring.h"

namespace platform::mci {
namespace {

    bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

bool SplitCommandString(std::string_view command, std::vector<CommandWord>* words)
{
    words->clear();
    size_t i = 0;
    const size_t n = command.size();
    while (i < n) {
        while (i < n && IsBlank(command[i]))
            ++i;
        if (i >= n)
            break;
        CommandWord word;
        if (command[i] == '"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                if (command[i] == '"') {
                    if (i + 1 < n && command[i + 1] == '"') {
                        word.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                word.text += command[i++];
            }
            if (!closed || (i < n && !IsBlank(command[i])))
                return false;
        } else {
            while (i < n && !IsBlank(command[i]))
                word.text += command[i++];
        }
        words->push_back(std::move(word));
    }
    return true;
}

std::string QuoteMciName(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool ParseMciNumber(std::string_view text, uint32_t* value)
{
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

} // namespace platform::mci
