#pragma once

// How RuvoTrax reaches the drive: the two system queries that choose it, the ASPI layer
// (when its library loads) and the system's SCSI pass-through, each reading the TOC and
// the CD-Text into a DiscInfo.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ruvotrax/discinfo.h"

namespace ruvotrax {

// The letters, A to Z, of every CD-ROM drive ("DE").
std::string ListCdLetters();

// The system's version, as GetOsCode sees it.
struct OsVersion
{
    enum class Family { Windows95, WindowsNt, Linux, Other };
    Family family = Family::Other;
    int major = 0;
    int minor = 0;
};

// The OS code of a version: Windows 95 family 0 or 1; NT 3.51 2, NT 4 3, 2000 4, XP and
// Server 2003 5, Vista 6, 7 7; NT 6.2 and later (and any later major version) and Linux 8,
// which allows pass-through with read-write access; anything else -1.
int OsCodeFor(const OsVersion& version);
OsVersion CurrentOsVersion();
int GetOsCode();

// ASPI. LoadAspi loads the library once and keeps it for the process.
bool LoadAspi();
bool ScanAspiDevices();
// The number of CD devices the last scan found.
int AspiDeviceCount();
// Sends a ten-byte command with data in to the device of the last scan's entry deviceNo and
// waits at most 10 seconds. A deviceNo beyond the scanned entries is refused.
bool ExecAspiCommand(int deviceNo, const uint8_t* cdb, uint8_t* buffer, size_t length);
void ReadTocAspi(int deviceNo, DiscInfo& disc);
void ReadCdTextAspi(int deviceNo, DiscInfo& disc);

// Pass-through to the drive named by drive ("E:").
bool ExecSptiCommand(const std::string& drive, const uint8_t* cdb, uint8_t* buffer, size_t length);
void ReadTocSpti(const std::string& drive, DiscInfo& disc);
void ReadCdTextSpti(const std::string& drive, DiscInfo& disc);

} // namespace ruvotrax
