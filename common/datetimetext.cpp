#include "common/datetimetext.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// How many times c repeats from position i on (case-insensitive).
size_t RunLength(std::string_view pattern, size_t i, char c)
{
    size_t n = 0;
    while (i + n < pattern.size() && Lower(pattern[i + n]) == c)
        ++n;
    return n;
}

void AppendNumber(std::string& out, int value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
    out += buffer;
}

} // namespace

TLocalDateTime LocalNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local {};
    localtime_r(&now.tv_sec, &local);
    TLocalDateTime t;
    t.Year = local.tm_year + 1900;
    t.Month = local.tm_mon + 1;
    t.Day = local.tm_mday;
    t.Hour = local.tm_hour;
    t.Minute = local.tm_min;
    t.Second = local.tm_sec;
    t.Millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}

std::string FormatDateTime(std::string_view pattern, const TLocalDateTime& time)
{
    std::string out;
    size_t i = 0;
    char lastLetter = 0;
    while (i < pattern.size()) {
        const char letter = Lower(pattern[i]);
        char c = letter;
        if (c >= 'a' && c <= 'z') {
            // "m" right after an hour token ("hh:mm", "ddhhmmss") is the minute, as the
            // classic formats write it; separators in between do not count.
            if (c == 'm' && lastLetter == 'h')
                c = 'n';
            lastLetter = c;
        }
        if (c == '"' || c == '\'') {
            const size_t close = pattern.find(pattern[i], i + 1);
            const size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? end : close + 1;
            continue;
        }
        size_t maxLength = 2;
        if (c == 'y')
            maxLength = 4;
        else if (c == 'z')
            maxLength = 3;
        else if (c != 'm' && c != 'd' && c != 'h' && c != 'n' && c != 's')
            maxLength = 1;
        // A run longer than a token starts the next token of the same letter.
        const size_t tokenLength = std::min(RunLength(pattern, i, letter), maxLength);
        const int padded = static_cast<int>(tokenLength);
        switch (c) {
        case 'y':
            if (tokenLength >= 3)
                AppendNumber(out, time.Year, 4);
            else
                AppendNumber(out, time.Year % 100, 2);
            break;
        case 'm':
            AppendNumber(out, time.Month, padded);
            break;
        case 'd':
            AppendNumber(out, time.Day, padded);
            break;
        case 'h':
            AppendNumber(out, time.Hour, padded);
            break;
        case 'n':
            AppendNumber(out, time.Minute, padded);
            break;
        case 's':
            AppendNumber(out, time.Second, padded);
            break;
        case 'z':
            AppendNumber(out, time.Millisecond, padded);
            break;
        default:
            out += pattern[i];
            break;
        }
        i += tokenLength;
    }
    return out;
}

std::string DateTimeText(const TDateTimeFormats& formats, const TLocalDateTime& time)
{
    return FormatDateTime(formats.ShortDate, time) + " " + FormatDateTime(formats.LongTime, time);
}
