#include "ruvotrax/ruvotrax.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "ruvotrax/discinfo.h"
#include "ruvotrax/transports.h"

namespace ruvotrax {

namespace {

// printf into the report; every "\n" is written as CR LF.
void Print(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out.push_back(c);
    }
}

} // namespace

std::string FormatDiscReport(const DiscInfo& disc)
{
    std::string out;
    Print(out, "Artist  : %s\n", disc.Artist.c_str());
    Print(out, "Title   : %s\n", disc.Title.c_str());
    if (!disc.Info.empty())
        Print(out, "Info    : %s\n", disc.Info.c_str());
    else
        Print(out, "//ExtendedData Empty");
    Print(out, "\n");
    for (int n = 1; n <= disc.LastTrack; ++n) {
        const TrackEntry& entry = static_cast<size_t>(n) < disc.Entries.size() ? disc.Entries[static_cast<size_t>(n)]
                                                                               : TrackEntry {};
        Print(out, "Track %2d: %2d:%02d  %s\n", n, entry.Length.minutes, entry.Length.seconds,
            entry.Title.c_str());
    }
    Print(out, "\n");
    return out;
}

int RunRuvoTrax(const std::vector<std::string>& args, std::string& report)
{
    return RunRuvoTraxWith(args, ListCdLetters(), GetOsCode(), report);
}

int RunRuvoTraxWith(const std::vector<std::string>& args, const std::string& letters, int osCode,
    std::string& report)
{
    const int wordCount = static_cast<int>(args.size());
    const std::string lastWord = args.empty() ? std::string() : args.back();
    // Without any CD drive there is no letter to show; "-" stands in its place.
    const char firstLetter = letters.empty() ? '-' : letters[0];
    Print(report, "//OS_ver %d DRV:%c (%d %s)\n", osCode, firstLetter, wordCount, lastWord.c_str());

    std::string drive = letters.empty() ? std::string() : std::string(1, letters[0]) + ":";
    int driveNo = 0;
    if (args.size() == 2 && !args[1].empty()) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(args[1][0])));
        size_t position = letters.find(c);
        if (position != std::string::npos) {
            drive = std::string(1, c) + ":";
            driveNo = static_cast<int>(position);
        }
    }
    Print(report, "//drvs=%s drv=%s drvno=%d\n", letters.c_str(), drive.c_str(), driveNo);

    DiscInfo disc;
    if (LoadAspi()) {
        Print(report, "//ASPI:true SPTI:False\n");
        ReadTocAspi(driveNo, disc);
        ReadCdTextAspi(driveNo, disc);
    } else {
        Print(report, "//SPTI:true ASPI:False\n");
        if (osCode >= 3 && !letters.empty()) {
            const std::string target = std::string(1, letters[static_cast<size_t>(driveNo)]) + ":";
            ReadTocSpti(target, disc);
            ReadCdTextSpti(target, disc);
        }
    }
    report += FormatDiscReport(disc);
    return 0;
}

} // namespace ruvotrax
