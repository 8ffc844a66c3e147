#include "platform/scsi/scsi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/drives/drives.h"

namespace platform {

namespace {

constexpr uint8_t kReadTocPmaAtip = 0x43;
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;

void SetSense(ScsiResult& result, uint8_t key, uint8_t asc, uint8_t ascq = 0)
{
    result.status = kStatusCheckCondition;
    result.sense.fill(0);
    result.sense[0] = 0x70; // current error, fixed format
    result.sense[2] = key;
    result.sense[7] = 10; // additional length
    result.sense[12] = asc;
    result.sense[13] = ascq;
    result.senseLength = 18;
    result.transferred = 0;
}

void PutAddress(std::vector<uint8_t>& out, int32_t lba, bool msf)
{
    if (msf) {
        Msf m = LbaToAbsoluteMsf(lba);
        out.insert(out.end(), { 0, static_cast<uint8_t>(m.minute), static_cast<uint8_t>(m.second),
                                  static_cast<uint8_t>(m.frame) });
    } else {
        uint32_t v = static_cast<uint32_t>(lba);
        out.insert(out.end(), { static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v) });
    }
}

// The READ TOC format 0 answer; nullopt for a starting track beyond the disc.
std::optional<std::vector<uint8_t>> TocAnswer(const DiscToc& toc, int startTrack, bool msf)
{
    std::vector<uint8_t> out = { 0, 0, static_cast<uint8_t>(toc.firstTrack),
        static_cast<uint8_t>(toc.lastTrack) };
    if (startTrack > toc.lastTrack && startTrack != 0xAA)
        return std::nullopt;
    for (const TocTrack& t : toc.tracks) {
        if (startTrack == 0xAA || t.number < startTrack)
            continue;
        out.insert(out.end(), { 0, static_cast<uint8_t>(0x10 | (t.control & 0x0F)),
                                  static_cast<uint8_t>(t.number), 0 });
        PutAddress(out, t.startLba, msf);
    }
    uint8_t leadOutControl = toc.tracks.empty() ? 0 : toc.tracks.back().control & 0x0F;
    out.insert(out.end(), { 0, static_cast<uint8_t>(0x10 | leadOutControl), 0xAA, 0 });
    PutAddress(out, toc.leadOutLba, msf);
    size_t length = out.size() - 2;
    out[0] = static_cast<uint8_t>(length >> 8);
    out[1] = static_cast<uint8_t>(length & 0xFF);
    return out;
}

std::vector<uint8_t> CdTextAnswer(const std::optional<std::string>& packs)
{
    std::vector<uint8_t> out(4, 0);
    if (packs)
        out.insert(out.end(), packs->begin(), packs->end());
    size_t length = out.size() - 2;
    out[0] = static_cast<uint8_t>(length >> 8);
    out[1] = static_cast<uint8_t>(length & 0xFF);
    return out;
}

char LetterOfDevice(std::string_view device)
{
    if (device.rfind("\\\\.\\", 0) == 0)
        device.remove_prefix(4);
    if (device.empty() || !std::isalpha(static_cast<unsigned char>(device[0])))
        return 0;
    if (device.size() > 1 && device[1] != ':')
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(device[0])));
}

class VirtualScsiDevice : public ScsiDevice
{
public:
    explicit VirtualScsiDevice(CdDrive& drive) : m_drive(drive) { }

    bool Execute(const ScsiCommand& command, ScsiResult& result) override
    {
        return AnswerVirtualCommand(m_drive, command, result);
    }

private:
    CdDrive& m_drive;
};

class SgDevice : public ScsiDevice
{
public:
    explicit SgDevice(int fd) : m_fd(fd) { }
    ~SgDevice() override { ::close(m_fd); }

    bool Execute(const ScsiCommand& command, ScsiResult& result) override
    {
        result = {};
        sg_io_hdr_t io {};
        io.interface_id = 'S';
        io.dxfer_direction = command.dataLength > 0 ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
        io.cmd_len = static_cast<unsigned char>(std::clamp(command.cdbLength, 6, 16));
        io.mx_sb_len = static_cast<unsigned char>(result.sense.size());
        io.dxfer_len = static_cast<unsigned int>(command.dataLength);
        io.dxferp = command.data;
        io.cmdp = const_cast<unsigned char*>(command.cdb.data());
        io.sbp = result.sense.data();
        io.timeout = static_cast<unsigned int>(command.timeoutSeconds) * 1000;
        int rc;
        do {
            rc = ::ioctl(m_fd, SG_IO, &io);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0)
            return false;
        // A time-out or a lost device shows in the host status; the request did not complete.
        if (io.host_status != 0)
            return false;
        result.status = io.status;
        result.senseLength = io.sb_len_wr;
        int resid = std::clamp<int>(io.resid, 0, static_cast<int>(command.dataLength));
        result.transferred = command.dataLength - static_cast<size_t>(resid);
        return true;
    }

private:
    int m_fd;
};

} // namespace

bool AnswerVirtualCommand(CdDrive& drive, const ScsiCommand& command, ScsiResult& result)
{
    result = {};
    if (!drive.IsDiscPresent()) {
        SetSense(result, 0x02, 0x3A); // NOT READY, medium not present
        return true;
    }
    const uint8_t* cdb = command.cdb.data();
    if (command.cdbLength < 10 || cdb[0] != kReadTocPmaAtip) {
        SetSense(result, 0x05, 0x20); // ILLEGAL REQUEST, invalid command operation code
        return true;
    }
    const bool msf = (cdb[1] & 0x02) != 0;
    const int format = cdb[2] & 0x0F;
    const size_t allocation = (size_t { cdb[7] } << 8) | cdb[8];

    std::optional<std::vector<uint8_t>> answer;
    if (format == 0) {
        auto toc = drive.ReadToc();
        if (toc)
            answer = TocAnswer(*toc, cdb[6], msf);
    } else if (format == 5) {
        answer = CdTextAnswer(drive.CdTextPacks());
    }
    if (!answer) {
        SetSense(result, 0x05, 0x24); // ILLEGAL REQUEST, invalid field in CDB
        return true;
    }
    size_t n = std::min({ answer->size(), allocation, command.dataLength });
    if (n > 0 && command.data)
        std::memcpy(command.data, answer->data(), n);
    result.status = kStatusGood;
    result.transferred = n;
    return true;
}

std::unique_ptr<ScsiDevice> OpenScsiDevice(std::string_view device, ScsiAccess access)
{
    char letter = LetterOfDevice(device);
    if (letter == 0)
        return nullptr;
    CdDrive* drive = FindDrive(std::string(1, letter));
    if (!drive)
        return nullptr;
    if (drive->IsVirtual())
        return std::make_unique<VirtualScsiDevice>(*drive);

    std::string path = drive->DevicePath();
    int fd = -1;
    if (access == ScsiAccess::ReadWrite)
        fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<SgDevice>(fd);
}

} // namespace platform
