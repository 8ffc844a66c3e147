// Real optical drives: /dev/srN through libcdio (TOC, data sectors, CD-Text, tray) and
// libcdio-paranoia (audio), with the drive state and media change asked of the kernel
// directly. RealDrive keeps what is read of each medium.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include "platform/drives/drives_backends.h"
#include "platform/drives/realdrive.h"

namespace platform {

namespace {

using CdioPtr = std::unique_ptr<CdIo_t, decltype(&cdio_destroy)>;

CdioPtr OpenCdio(const std::string& device)
{
    return CdioPtr(cdio_open(device.c_str(), DRIVER_LINUX), &cdio_destroy);
}

// Paranoia reading of one drive, with its own libcdio handle.
class ParanoiaReader : public CdAudioReader
{
public:
    static std::unique_ptr<ParanoiaReader> Open(const std::string& device)
    {
        auto reader = std::unique_ptr<ParanoiaReader>(new ParanoiaReader(OpenCdio(device)));
        if (!reader->m_cdio)
            return nullptr;
        reader->m_drive = cdio_cddap_identify_cdio(reader->m_cdio.get(), CDDA_MESSAGE_FORGETIT, nullptr);
        if (!reader->m_drive || cdio_cddap_open(reader->m_drive) != 0)
            return nullptr;
        reader->m_paranoia = cdio_paranoia_init(reader->m_drive);
        if (!reader->m_paranoia)
            return nullptr;
        cdio_paranoia_modeset(reader->m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        return reader;
    }

    ~ParanoiaReader() override
    {
        if (m_paranoia)
            cdio_paranoia_free(m_paranoia);
        if (m_drive)
            cdio_cddap_close_no_free_cdio(m_drive);
    }

    bool ReadFrames(int32_t lba, int count, std::byte* out) override
    {
        if (lba < 0 || count < 0)
            return false;
        if (lba != m_next) {
            cdio_paranoia_seek(m_paranoia, lba, SEEK_SET);
            m_next = lba;
        }
        for (int i = 0; i < count; ++i) {
            int16_t* samples = cdio_paranoia_read(m_paranoia, nullptr);
            if (!samples) {
                m_next = -1;
                return false;
            }
            std::memcpy(out + static_cast<size_t>(i) * kRawSectorBytes, samples, kRawSectorBytes);
            ++m_next;
        }
        return true;
    }

private:
    explicit ParanoiaReader(CdioPtr cdio) : m_cdio(std::move(cdio)) { }

    CdioPtr m_cdio;
    cdrom_drive_t* m_drive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    int32_t m_next = -1;
};

// One /dev/srN drive. While a medium is in, the device stays open (for the state and
// media-change answers) and so does the libcdio handle that read its TOC (for data sectors
// and CD-Text); both are let go when the medium leaves.
class LinuxCdDevice : public CdDevice
{
public:
    explicit LinuxCdDevice(std::string path)
        : m_path(std::move(path))
    {
    }

    std::string Path() const override { return m_path; }

    DriveStatus QueryStatus() override
    {
        if (m_fd.Get() < 0) {
            // O_NONBLOCK: opening must not wait for a disc, nor lock the tray.
            m_fd.Reset(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (m_fd.Get() < 0)
                return DriveStatus::NotReady;
        }
        const int status = ::ioctl(m_fd.Get(), CDROM_DRIVE_STATUS, CDSL_CURRENT);
        if (status != CDS_DISC_OK)
            ReleaseMedium();
        switch (status) {
        case CDS_DISC_OK:
            return DriveStatus::DiscPresent;
        case CDS_TRAY_OPEN:
            return DriveStatus::TrayOpen;
        case CDS_NO_DISC:
            return DriveStatus::NoDisc;
        default:
            return DriveStatus::NotReady;
        }
    }

    std::optional<bool> MediaChanged() override
    {
        if (m_fd.Get() < 0)
            return std::nullopt;
        const int changed = ::ioctl(m_fd.Get(), CDROM_MEDIA_CHANGED, CDSL_CURRENT);
        if (changed < 0)
            return std::nullopt;
        return changed != 0;
    }

    std::optional<DiscToc> ReadToc() override
    {
        // libcdio reads the TOC once per handle and answers from memory after that, so a
        // fresh handle is what makes this a new read.
        m_cdio = OpenCdio(m_path);
        if (!m_cdio)
            return std::nullopt;
        CdIo_t* cdio = m_cdio.get();
        track_t first = cdio_get_first_track_num(cdio);
        track_t count = cdio_get_num_tracks(cdio);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
            return std::nullopt;
        DiscToc toc;
        toc.firstTrack = first;
        toc.lastTrack = first + count - 1;
        for (int t = first; t <= toc.lastTrack; ++t) {
            TocTrack track;
            track.number = t;
            track.startLba = cdio_get_track_lsn(cdio, static_cast<track_t>(t));
            track.isAudio
                = cdio_get_track_format(cdio, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO;
            track.control = track.isAudio ? 0x00 : 0x04;
            if (track.startLba == CDIO_INVALID_LSN)
                return std::nullopt;
            toc.tracks.push_back(track);
        }
        toc.leadOutLba = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
        if (toc.leadOutLba == CDIO_INVALID_LSN)
            return std::nullopt;
        return toc;
    }

    bool ReadDataSector(int32_t lba, std::byte* out) override
    {
        if (!m_cdio)
            m_cdio = OpenCdio(m_path);
        return m_cdio
            && cdio_read_data_sectors(m_cdio.get(), out, lba, 2048, 1) == DRIVER_OP_SUCCESS;
    }

    std::optional<std::string> ReadCdTextPacks() override
    {
        if (!m_cdio)
            m_cdio = OpenCdio(m_path);
        if (!m_cdio)
            return std::nullopt;
        uint8_t* raw = cdio_get_cdtext_raw(m_cdio.get());
        if (!raw)
            return std::nullopt;
        // libcdio sizes its buffer by the answer's length field but never beyond its limit
        // (9216 bytes in its smallest form) and leaves that field as the drive gave it, so a
        // longer CD-Text (several language blocks) claims more than the buffer holds.
        constexpr size_t kLibcdioCdTextBytes = 9216;
        auto packs = PacksOfCdTextAnswer(raw, kLibcdioCdTextBytes);
        std::free(raw);
        return packs;
    }

    std::unique_ptr<CdAudioReader> OpenAudioReader() override
    {
        return ParanoiaReader::Open(m_path);
    }

    bool OpenTray() override { return cdio_eject_media_drive(m_path.c_str()) == DRIVER_OP_SUCCESS; }

    bool CloseTray() override
    {
        driver_id_t driver = DRIVER_LINUX;
        return cdio_close_tray(m_path.c_str(), &driver) == DRIVER_OP_SUCCESS;
    }

    void ReleaseMedium() override
    {
        m_cdio.reset();
        m_fd.Reset();
    }

private:
    std::string m_path;
    Fd m_fd;
    CdioPtr m_cdio { nullptr, &cdio_destroy };
};

// The kernel name ("/dev/sr0") of a device path, or "" when it is no srN device.
std::string SrDevice(const char* path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved))
        return {};
    std::string name = resolved;
    if (name.rfind("/dev/sr", 0) != 0 || name.size() == 7)
        return {};
    for (size_t i = 7; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return {};
    return name;
}

} // namespace

std::vector<std::unique_ptr<CdDrive>> OpenRealDrives(char& letter)
{
    std::vector<std::string> devices;
    if (char** list = cdio_get_devices(DRIVER_LINUX)) {
        for (char** p = list; *p; ++p) {
            std::string device = SrDevice(*p);
            if (!device.empty() && std::find(devices.begin(), devices.end(), device) == devices.end())
                devices.push_back(device);
        }
        cdio_free_device_list(list);
    }
    std::sort(devices.begin(), devices.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 7) < std::atoi(b.c_str() + 7);
    });
    std::vector<std::unique_ptr<CdDrive>> drives;
    for (const std::string& device : devices) {
        if (letter > 'Z')
            break;
        drives.push_back(
            std::make_unique<RealDrive>(letter++, std::make_unique<LinuxCdDevice>(device)));
    }
    return drives;
}

} // namespace platform
