#include "timetext.h"

#include <cstdio>
#include <vector>

#include "common/textroutines.h"

int ParseTimeText(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    // Sums in 64 bits so that absurd texts cannot overflow; the result is clamped to int.
    long long seconds = 0;
    if (parts.size() == 2)
        seconds = 60LL * StrToIntLoose(parts[0]) + StrToIntLoose(parts[1]);
    else if (parts.size() == 3)
        seconds = 3600LL * StrToIntLoose(parts[0]) + 60LL * StrToIntLoose(parts[1])
            + StrToIntLoose(parts[2]);
    else
        return 0;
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
