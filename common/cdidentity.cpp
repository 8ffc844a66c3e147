#include "common/cdidentity.h"

#include <cstdio>

#include "platform/drives/drives.h"
#include "platform/fs/fs.h"

namespace {

constexpr size_t kStubStartOffset = 36; // frame, second, minute, hours of the start
constexpr size_t kStubLengthOffset = 40; // the same of the length

bool IsBlankByte(unsigned char byte) { return byte <= ' '; }

// The first character of drive after leading blanks (ASCII blanks and the ideographic space),
// or 0 when drive holds nothing else.
char DriveLetterOf(std::string_view drive)
{
    size_t i = 0;
    while (i < drive.size()) {
        const auto byte = static_cast<unsigned char>(drive[i]);
        if (IsBlankByte(byte)) {
            ++i;
        } else if (byte == 0x81 && i + 1 < drive.size()
            && static_cast<unsigned char>(drive[i + 1]) == 0x40) {
            i += 2;
        } else {
            return drive[i];
        }
    }
    return 0;
}

int32_t StubSeconds(const std::string& stub, size_t offset)
{
    // A short stub reads as zeros where it ends.
    auto at = [&](size_t i) -> int32_t {
        return offset + i < stub.size() ? static_cast<unsigned char>(stub[offset + i]) : 0;
    };
    return at(3) * 3600 + at(2) * 60 + at(1);
}

} // namespace

std::string ListCdDrives()
{
    std::string result;
    for (const std::string& root : platform::LogicalDriveRoots()) {
        if (platform::DriveTypeOf(root) == platform::DriveType::CdRom)
            result += root + "\r\n";
    }
    return result;
}

std::string DiscKeyText(uint32_t serialNumber)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04X", serialNumber);
    return buffer;
}

bool CheckAudioCd(std::string_view root, std::string& key)
{
    key.clear();
    const std::optional<platform::VolumeInfo> volume = platform::VolumeInformation(root);
    if (!volume)
        return false;
    key = DiscKeyText(volume->serialNumber);
    std::string label = volume->label;
    for (char& c : label) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return label == "AUDIO CD";
}

void ReadCdaTrackTimes(std::string_view drive, std::vector<std::string>& lines)
{
    lines.clear();
    const char letter = DriveLetterOf(drive);
    if (letter == 0)
        return;
    const std::string root = std::string(1, letter) + ":\\";
    const auto entries = platform::ListFolder(root);
    if (!entries)
        return; // no disc, tray open: no stubs
    for (const platform::DirEntry& entry : *entries) {
        if (entry.isFolder || entry.name == "." || entry.name == "..")
            continue;
        // Only names whose extension is exactly ".cda", with case.
        const size_t dot = entry.name.rfind('.');
        if (dot == std::string::npos || entry.name.compare(dot, std::string::npos, ".cda") != 0)
            continue;
        const std::optional<std::string> stub = platform::ReadWholeFile(root + entry.name);
        if (!stub)
            throw TCdaReadError("Cannot read the track stub " + root + entry.name);
        char line[32];
        std::snprintf(line, sizeof line, "%d %d", StubSeconds(*stub, kStubLengthOffset),
            StubSeconds(*stub, kStubStartOffset));
        lines.emplace_back(line);
    }
}
