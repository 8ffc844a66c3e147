// Reads one key from an INI file with IniReadString (the whole file is loaded on each call,
// as the callers expect) and prints the time per call.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/inifile.h"
#include "platform/text/text.h"

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s file section key [calls]\n", argv[0]);
        return 2;
    }
    int calls = argc > 4 ? std::atoi(argv[4]) : 50;
    std::vector<double> times;
    std::string value;
    for (int i = 0; i < calls; ++i) {
        auto start = std::chrono::steady_clock::now();
        value = IniReadString(argv[1], argv[2], argv[3], "");
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    std::printf("IniReadString     calls=%d  median=%.2f ms  min=%.2f ms  mean=%.2f ms  value=%s\n", calls,
        times[times.size() / 2], times.front(), sum / calls, platform::AnsiToUtf8(value).c_str());
    return value == IniMissingValue ? 1 : 0;
}
