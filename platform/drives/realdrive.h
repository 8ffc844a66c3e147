#pragma once

// A real optical drive as the drive table sees it: the medium's table of contents (and the
// volume and CD-Text made from it) is read once per medium and kept, so that the status
// queries of a playing jukebox (several a second) ask the drive only its cheap state answers.
// The drive itself is reached through CdDevice, a small interface with one Linux
// implementation (libcdio and the kernel's CD-ROM ioctls) and test fakes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/drives/drives.h"

namespace platform {

// The low-level answers of one optical drive. Only RealDrive calls it, one call at a time.
class CdDevice
{
public:
    virtual ~CdDevice() = default;

    // "/dev/sr0".
    virtual std::string Path() const = 0;
    // The drive's own state answer (cheap: nothing is read from the disc). NotReady also when
    // the drive cannot be asked at all.
    virtual DriveStatus QueryStatus() = 0;
    // Whether the medium changed since this was last asked (cheap; asking resets the drive's
    // flag); nullopt when the drive cannot tell.
    virtual std::optional<bool> MediaChanged() = 0;
    // Reads the table of contents from the disc (slow: the drive seeks to the lead-in).
    virtual std::optional<DiscToc> ReadToc() = 0;
    // Reads the 2048 user bytes of the data sector at lba into out.
    virtual bool ReadDataSector(int32_t lba, std::byte* out) = 0;
    // The CD-Text packs of the lead-in (18 bytes each); nullopt when there are none.
    virtual std::optional<std::string> ReadCdTextPacks() = 0;
    virtual std::unique_ptr<CdAudioReader> OpenAudioReader() = 0;
    virtual bool OpenTray() = 0;
    virtual bool CloseTray() = 0;
    // Closes the handles kept open for the current medium (it left, or the tray opens).
    virtual void ReleaseMedium() = 0;
};

// A real drive over its device, keeping what it read of the inserted medium.
//
// Queries ask the device for its state, except that an answer stands for kAnswerReuseMs (one
// status query of the player asks the drive several times over). The table of contents is read
// again only when the medium may have changed: the drive reports a media change, or no state was
// seen for kUnwatchedMs (a change could have gone by unseen, e.g. when another program took the
// drive's media-change flag). "Tray open" and "no disc" drop the medium at once. Any other
// failure (the drive not ready or not answering, a TOC read that fails) is retried at the
// next query while the medium is kept; the medium counts as removed only after
// kFailuresForRemoval failed answers in a row that span at least kFailureSpanMs.
class RealDrive : public CdDrive
{
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<uint64_t()>;

    static constexpr int kFailuresForRemoval = 3;
    static constexpr uint64_t kFailureSpanMs = 1000;
    static constexpr uint64_t kUnwatchedMs = 3000;
    static constexpr uint64_t kAnswerReuseMs = 100;

    // clock: the steady clock when empty.
    RealDrive(char letter, std::unique_ptr<CdDevice> device, Clock clock = {});
    ~RealDrive() override;

    bool IsVirtual() const override { return false; }
    std::string DevicePath() const override;
    DriveStatus Status() override;
    std::optional<DiscToc> ReadToc() override;
    std::optional<VolumeInfo> Volume() override;
    std::optional<std::string> CdTextPacks() override;
    std::unique_ptr<CdAudioReader> OpenAudioReader() override;
    bool OpenTray() override;
    bool CloseTray() override;

private:
    // What was read of the medium in the drive.
    struct Medium
    {
        DiscToc toc;
        bool isDataVolumeRead = false; // of a disc whose first track is data
        std::optional<VolumeInfo> dataVolume; // nullopt when that track holds no ISO 9660
        std::optional<std::string> cdTextPacks;
    };

    // Asks the device (or reuses a recent answer) and brings the medium up to date; the
    // status callers see.
    DriveStatus Refresh();
    DriveStatus Ask(uint64_t now);
    DriveStatus Failed(uint64_t now, DriveStatus answer);
    void DropMedium();

    std::unique_ptr<CdDevice> m_device;
    Clock m_clock;
    std::mutex m_mutex;
    std::optional<Medium> m_medium;
    bool m_mustRead = true; // the medium's TOC is to be read (again)
    int m_failures = 0; // failed answers in a row
    uint64_t m_firstFailureMs = 0;
    uint64_t m_lastConfirmedMs = 0; // last answer that showed the medium in place
    std::optional<DriveStatus> m_lastAnswer; // what callers were told, and when
    uint64_t m_lastAnswerMs = 0;
};

} // namespace platform
