// RuvoTrax: prints the TOC and CD-Text of the disc in a CD drive.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/drives/drives.h"
#include "ruvotrax/ruvotrax.h"

int main(int argc, char** argv)
{
    std::string report;
    try {
        platform::CurrentDriveTable();
        std::vector<std::string> args(argv, argv + argc);
        int code = ruvotrax::RunRuvoTrax(args, report);
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "RuvoTrax: fatal error: %s\n", e.what());
        return 1;
    }
}
