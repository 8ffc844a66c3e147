#pragma once

// The RuvoTrax run: chooses the drive from the command line, reads the disc through ASPI or
// pass-through and writes the report (CR LF lines; text bytes as the disc holds them).

#include <string>
#include <vector>

#include "ruvotrax/discinfo.h"

namespace ruvotrax {

// args[0] is the program's name as started. Returns the exit code (0).
int RunRuvoTrax(const std::vector<std::string>& args, std::string& report);
// The same run with the CD letters and the OS code given (RunRuvoTrax asks the system).
int RunRuvoTraxWith(const std::vector<std::string>& args, const std::string& letters, int osCode,
    std::string& report);

// The report lines of a read disc (from "Artist  :" on), for the given DiscInfo.
std::string FormatDiscReport(const DiscInfo& disc);

} // namespace ruvotrax
