#pragma once

// SCSI pass-through to a CD drive named by its letter: SG_IO on a real drive's /dev/srN, and
// for a virtual drive the answers a drive would give to READ TOC/PMA/ATIP (formats 0 and 5).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace platform {

class CdDrive;

// One command with data coming in from the device.
struct ScsiCommand
{
    std::array<uint8_t, 16> cdb {};
    int cdbLength = 10;
    uint8_t* data = nullptr; // receives the answer; not cleared first
    size_t dataLength = 0;
    int timeoutSeconds = 10;
};

// What the device made of it.
struct ScsiResult
{
    uint8_t status = 0; // SCSI status byte: 0x00 good, 0x02 check condition
    size_t transferred = 0; // bytes written into data
    std::array<uint8_t, 18> sense {}; // fixed-format sense data when status is 0x02
    size_t senseLength = 0;
};

enum class ScsiAccess { ReadOnly, ReadWrite };

class ScsiDevice
{
public:
    virtual ~ScsiDevice() = default;
    // Sends the command and waits for it. True when the request was delivered and completed,
    // whatever the device's status; false when it could not be sent or timed out.
    virtual bool Execute(const ScsiCommand& command, ScsiResult& result) = 0;
};

// Opens the drive that device names: "\\.\E:", "E:" or "e". ReadWrite falls back to read-only
// access when the device refuses writing. nullptr when no such drive exists or the device
// cannot be opened.
std::unique_ptr<ScsiDevice> OpenScsiDevice(std::string_view device, ScsiAccess access);

// The answer of a virtual drive to a command: READ TOC/PMA/ATIP format 0 (TOC, in MSF or LBA
// form, from a starting track) and format 5 (CD-Text), exactly as a drive lays them out and
// cut to the allocation length; every other command fails with ILLEGAL REQUEST, and without a
// disc every command fails with NOT READY. Always returns true (the request completed).
bool AnswerVirtualCommand(CdDrive& drive, const ScsiCommand& command, ScsiResult& result);

} // namespace platform
