#include "ruvotrax/transports.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "platform/drives/drives.h"
#include "platform/scsi/aspi.h"
#include "platform/scsi/scsi.h"

namespace ruvotrax {

namespace {

constexpr uint8_t kTocCommand[10] = { 0x43, 0x02, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0 };
constexpr uint8_t kCdTextCommand[10] = { 0x43, 0x02, 0x05, 0, 0, 0, 0, 0x13, 0x88, 0 };
constexpr int kCommandTimeoutMs = 10000;
constexpr size_t kMaxAspiDevices = 9;

struct AspiDevice
{
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    std::string name;
};

struct AspiState
{
    bool loadTried = false;
    std::optional<platform::AspiEntryPoints> entry;
    std::vector<AspiDevice> devices;
};

AspiState& Aspi()
{
    static AspiState state;
    return state;
}

} // namespace

std::string ListCdLetters()
{
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (platform::DriveTypeOf(std::string(1, c) + ":") == platform::DriveType::CdRom)
            letters.push_back(c);
    }
    return letters;
}

int OsCodeFor(const OsVersion& v)
{
    using Family = OsVersion::Family;
    switch (v.family) {
    case Family::Windows95:
        return v.minor == 0 ? 0 : 1;
    case Family::WindowsNt:
        if (v.major == 3)
            return v.minor < 50 ? -1 : 2;
        if (v.major == 4)
            return 3;
        if (v.major == 5)
            return v.minor == 0 ? 4 : v.minor <= 2 ? 5 : -1;
        if (v.major == 6 && v.minor <= 1)
            return v.minor == 0 ? 6 : 7;
        // Windows 8 and later drive their CD drives through the same pass-through.
        return v.major >= 6 ? 8 : -1;
    case Family::Linux:
        return 8;
    default:
        return -1;
    }
}

OsVersion CurrentOsVersion()
{
    OsVersion version;
    struct utsname names;
    if (::uname(&names) == 0 && std::strcmp(names.sysname, "Linux") == 0) {
        version.family = OsVersion::Family::Linux;
        std::sscanf(names.release, "%d.%d", &version.major, &version.minor);
    }
    return version;
}

int GetOsCode()
{
    return OsCodeFor(CurrentOsVersion());
}

bool LoadAspi()
{
    AspiState& aspi = Aspi();
    if (!aspi.loadTried) {
        aspi.loadTried = true;
        aspi.entry = platform::LoadAspiLibrary();
    }
    return aspi.entry.has_value();
}

int AspiDeviceCount()
{
    return static_cast<int>(Aspi().devices.size());
}

bool ScanAspiDevices()
{
    AspiState& aspi = Aspi();
    aspi.devices.clear();
    if (!aspi.entry)
        return false;
    uint32_t info = aspi.entry->getSupportInfo();
    uint8_t status = static_cast<uint8_t>((info >> 8) & 0xFF);
    int adapters = static_cast<int>(info & 0xFF);
    if ((status != platform::kAspiDone && status != platform::kAspiNoAdapters) || adapters == 0)
        return false;
    for (int a = 0; a < adapters; ++a) {
        platform::AspiAdapterInquiry inquiry {};
        inquiry.header.command = platform::kAspiHostAdapterInquiry;
        inquiry.header.adapter = static_cast<uint8_t>(a);
        aspi.entry->sendCommand(&inquiry);
        if (inquiry.header.status != platform::kAspiDone)
            continue;
        int targets = inquiry.unique[3] == 0 ? 8 : inquiry.unique[3];
        for (int t = 0; t < targets; ++t) {
            for (int l = 0; l < 8; ++l) {
                platform::AspiDeviceTypeRequest request {};
                request.header.command = platform::kAspiGetDeviceType;
                request.header.adapter = static_cast<uint8_t>(a);
                request.target = static_cast<uint8_t>(t);
                request.lun = static_cast<uint8_t>(l);
                aspi.entry->sendCommand(&request);
                if (request.header.status == platform::kAspiDone
                    && request.deviceType == platform::kAspiDeviceTypeCdRom
                    && aspi.devices.size() < kMaxAspiDevices) {
                    char name[32];
                    std::snprintf(name, sizeof name, "ASPI[%d:%d:%d]", a, t, l);
                    aspi.devices.push_back({ static_cast<uint8_t>(a), static_cast<uint8_t>(t),
                        static_cast<uint8_t>(l), name });
                }
            }
        }
    }
    return true;
}

bool ExecAspiCommand(int deviceNo, const uint8_t* cdb, uint8_t* buffer, size_t length)
{
    AspiState& aspi = Aspi();
    // Sending to an entry the scan did not fill would address whatever sits at 0:0:0.
    if (!aspi.entry || deviceNo < 0 || static_cast<size_t>(deviceNo) >= aspi.devices.size())
        return false;
    const AspiDevice& device = aspi.devices[static_cast<size_t>(deviceNo)];

    int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event < 0)
        return false;
    // The request and its data buffer belong to the library until it signals completion;
    // after a time-out they are left to it rather than freed under its feet.
    auto request = std::make_unique<platform::AspiExecuteRequest>();
    auto data = std::make_unique<std::vector<uint8_t>>(length, 0);
    std::memset(request.get(), 0, sizeof *request);
    request->header.command = platform::kAspiExecuteCommand;
    request->header.adapter = device.adapter;
    request->header.flags = platform::kAspiDataIn | platform::kAspiEventNotify;
    request->target = device.target;
    request->lun = device.lun;
    request->bufferLength = static_cast<uint32_t>(length);
    request->buffer = data->data();
    request->senseLength = 14;
    request->cdbLength = 10;
    request->completionFd = event;
    std::memcpy(request->cdb, cdb, 10);

    uint64_t drained;
    while (::read(event, &drained, sizeof drained) > 0) {
    }
    uint32_t sent = aspi.entry->sendCommand(request.get());
    if (sent == platform::kAspiPending) {
        pollfd fd { event, POLLIN, 0 };
        int ready = ::poll(&fd, 1, kCommandTimeoutMs);
        if (ready <= 0) {
            request.release();
            data.release();
            return false; // the event stays open for the library's late signal
        }
    }
    ::close(event);
    bool done = request->header.status == platform::kAspiDone;
    if (done)
        std::memcpy(buffer, data->data(), length);
    return done;
}

void ReadTocAspi(int deviceNo, DiscInfo& disc)
{
    if (!ScanAspiDevices())
        return;
    std::array<uint8_t, kTocBufferBytes> buffer {};
    if (ExecAspiCommand(deviceNo, kTocCommand, buffer.data(), buffer.size()) && buffer[2] == 1)
        ParseToc(disc, buffer.data(), buffer.size());
}

void ReadCdTextAspi(int deviceNo, DiscInfo& disc)
{
    std::vector<uint8_t> buffer(kCdTextBufferBytes, 0);
    if (ExecAspiCommand(deviceNo, kCdTextCommand, buffer.data(), buffer.size()))
        ParseCdText(disc, buffer.data(), buffer.size());
}

bool ExecSptiCommand(const std::string& drive, const uint8_t* cdb, uint8_t* buffer, size_t length)
{
    auto access = GetOsCode() >= 4 ? platform::ScsiAccess::ReadWrite : platform::ScsiAccess::ReadOnly;
    auto device = platform::OpenScsiDevice("\\\\.\\" + drive, access);
    if (!device)
        return false;
    platform::ScsiCommand command;
    std::memcpy(command.cdb.data(), cdb, 10);
    command.cdbLength = 10;
    command.data = buffer;
    command.dataLength = length;
    command.timeoutSeconds = 10;
    platform::ScsiResult result;
    // The status byte is not looked at: a rejected command leaves the buffer as it was,
    // which the parsers read as empty.
    return device->Execute(command, result);
}

void ReadTocSpti(const std::string& drive, DiscInfo& disc)
{
    std::array<uint8_t, kTocBufferBytes> buffer {};
    if (ExecSptiCommand(drive, kTocCommand, buffer.data(), buffer.size()) && buffer[2] == 1)
        ParseToc(disc, buffer.data(), buffer.size());
}

void ReadCdTextSpti(const std::string& drive, DiscInfo& disc)
{
    std::vector<uint8_t> buffer(kCdTextBufferBytes, 0);
    if (ExecSptiCommand(drive, kCdTextCommand, buffer.data(), buffer.size()))
        ParseCdText(disc, buffer.data(), buffer.size());
}

} // namespace ruvotrax
