#include "timetext.h"

#include <cstdio>

#include "common/textroutines.h"

int ParseTimeText(std::string_view text)
{
    // Runs in every idle pass over every row: no allocation for the parts.
    const size_t first = text.find(':');
    if (first == std::string_view::npos)
        return 0;
    const size_t second = text.find(':', first + 1);
    if (second != std::string_view::npos && text.find(':', second + 1) != std::string_view::npos)
        return 0;
    // Sums in 64 bits so that absurd texts cannot overflow; the result is clamped to int.
    long long seconds = 0;
    if (second == std::string_view::npos)
        seconds
            = 60LL * StrToIntLoose(text.substr(0, first)) + StrToIntLoose(text.substr(first + 1));
    else
        seconds = 3600LL * StrToIntLoose(text.substr(0, first))
            + 60LL * StrToIntLoose(text.substr(first + 1, second - first - 1))
            + StrToIntLoose(text.substr(second + 1));
    if (seconds > 0x7FFFFFFF)
        return 0x7FFFFFFF;
    if (seconds < -0x7FFFFFFF)
        return -0x7FFFFFFF;
    return static_cast<int>(seconds);
}

std::string FormatMinSec(int seconds, bool longForm)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, longForm ? "%.03d:%.02d" : "%.02d:%.02d", seconds / 60,
        seconds % 60);
    return buffer;
}
