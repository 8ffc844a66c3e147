#pragma once

// The ASPI layer: a library loaded by name that offers two entry points, one reporting the
// host adapters and one taking requests (adapter inquiry, device type, SCSI command). The
// request layouts below are what the library and its callers agree on.

#include <cstdint>
#include <optional>

namespace platform {

constexpr const char* kAspiLibraryName = "libwnaspi32.so";

// Request codes.
constexpr uint8_t kAspiHostAdapterInquiry = 0x00;
constexpr uint8_t kAspiGetDeviceType = 0x01;
constexpr uint8_t kAspiExecuteCommand = 0x02;

// Request status values (also bits 8-15 of the support information).
constexpr uint8_t kAspiPending = 0x00;
constexpr uint8_t kAspiDone = 0x01;
constexpr uint8_t kAspiFailed = 0x04;
constexpr uint8_t kAspiInvalidAdapter = 0x81;
constexpr uint8_t kAspiInvalidTarget = 0x82;
constexpr uint8_t kAspiNoAdapters = 0xE8;

// Execute-command flags.
constexpr uint8_t kAspiDataIn = 0x08;
constexpr uint8_t kAspiEventNotify = 0x40; // completion signalled on completionFd

constexpr uint8_t kAspiDeviceTypeCdRom = 0x05;

extern "C" {

struct AspiRequestHeader
{
    uint8_t command;
    uint8_t status;
    uint8_t adapter;
    uint8_t flags;
    uint32_t reserved;
};

struct AspiAdapterInquiry
{
    AspiRequestHeader header;
    uint8_t adapterCount;
    uint8_t adapterTargetId;
    char managerId[16];
    char adapterId[16];
    uint8_t unique[16]; // byte 3: the largest target count (0 means 8)
    uint16_t reserved;
};

struct AspiDeviceTypeRequest
{
    AspiRequestHeader header;
    uint8_t target;
    uint8_t lun;
    uint8_t deviceType;
    uint8_t reserved;
};

struct AspiExecuteRequest
{
    AspiRequestHeader header;
    uint8_t target;
    uint8_t lun;
    uint16_t reserved1;
    uint32_t bufferLength;
    uint8_t* buffer;
    uint8_t senseLength;
    uint8_t cdbLength;
    uint8_t hostStatus;
    uint8_t targetStatus;
    int32_t completionFd; // an eventfd the library adds 1 to when the request is done
    uint8_t cdb[16];
    uint8_t sense[32];
};

using AspiSupportInfoFn = uint32_t (*)();
using AspiSendCommandFn = uint32_t (*)(void* request);

} // extern "C"

struct AspiEntryPoints
{
    AspiSupportInfoFn getSupportInfo = nullptr; // "GetASPI32SupportInfo"
    AspiSendCommandFn sendCommand = nullptr; // "SendASPI32Command"
};

// Loads the library by name (the dynamic linker's search: LD_LIBRARY_PATH, system folders)
// and looks up both entry points. nullopt when the library or either function is missing.
// A loaded library stays loaded until the process ends.
std::optional<AspiEntryPoints> LoadAspiLibrary(const char* name = kAspiLibraryName);

} // namespace platform
