/*
 * Wraps a CdDevice so that frequent status and content queries reuse one recent answer and what
 * was already read of the current medium. Each public call takes the mutex and goes through
 * Refresh, which either reuses an answer younger than kAnswerReuseMs or calls Ask. Ask queries the
 * device state and rereads the TOC when a change is possible. Answers that are neither present nor
 * absent go to Failed, which keeps the medium until failures have lasted long enough. DropMedium
 * and the tray calls clear the kept medium and set m_mustRead, so the next present answer reads
 * the TOC again.
 */
#include "platform/drives/realdrive.h"

#include <algorithm>
#include <chrono>

#include "platform/drives/drives_backends.h"

namespace platform {

namespace {

    // Default clock: milliseconds of std::chrono::steady_clock, which is monotonic, so the
    // unsigned differences taken in Refresh, Ask and Failed do not wrap.
    uint64_t SteadyMs()
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }

    // Two TOCs count as the same disc when first and last track, lead-out and every track's
    // number, start and audio flag match; track lists of different lengths make the four-iterator
    // std::equal return false.
    bool SameToc(const DiscToc& a, const DiscToc& b)
    {
        return a.firstTrack == b.firstTrack && a.lastTrack == b.lastTrack
            && a.leadOutLba == b.leadOutLba
            && std::equal(a.tracks.begin(), a.tracks.end(), b.tracks.begin(), b.tracks.end(),
                [](const TocTrack& x, const TocTrack& y) {
                    return x.number == y.number && x.startLba == y.startLba
                        && x.isAudio == y.isAudio;
                });
    }

} // namespace

RealDrive::RealDrive(char letter, std::unique_ptr<CdDevice> device, Clock clock)
    : CdDrive(letter)
    , m_device(std::move(device))
    , m_clock(clock ? std::move(clock) : Clock(&SteadyMs))
{
}

// Closes the device's medium handles before the unique_ptr destroys the device.
RealDrive::~RealDrive() { m_device->ReleaseMedium(); }

std::string RealDrive::DevicePath() const { return m_device->Path(); }

DriveStatus RealDrive::Refresh()
{
    const uint64_t now = m_clock();
    // Example: an answer taken at 1000 ms is returned again for calls up to 1099 ms; a call at
    // 1100 asks the device.
    if (m_lastAnswer && now - m_lastAnswerMs < kAnswerReuseMs)
        return *m_lastAnswer;
    m_lastAnswer = Ask(now);
    m_lastAnswerMs = now;
    return *m_lastAnswer;
}

DriveStatus RealDrive::Ask(uint64_t now)
{
    const DriveStatus answer = m_device->QueryStatus();
    if (answer == DriveStatus::TrayOpen || answer == DriveStatus::NoDisc) {
        // The drive says the medium is gone: no reason to wait.
        DropMedium();
        // Ends any failure run, so a later error starts a new span from its own time.
        m_failures = 0;
        return answer;
    }
    if (answer != DriveStatus::DiscPresent)
        return Failed(now, answer);

    // Always asked, so that the flag the drive keeps is reset while the medium stays.
    const std::optional<bool> changed = m_device->MediaChanged();
    // Rereads when the drive reports a change, when nothing is kept, or when the last confirmation
    // is at least kUnwatchedMs old; a nullopt from MediaChanged counts as no change, leaving the
    // age check as the fallback.
    if (changed.value_or(false) || !m_medium || now - m_lastConfirmedMs >= kUnwatchedMs)
        m_mustRead = true;
    if (m_mustRead) {
        std::optional<DiscToc> toc = m_device->ReadToc();
        // A TOC without tracks is treated like a failed read, so a kept Medium always has a first
        // track for Volume's tracks.front().
        if (!toc || toc->tracks.empty())
            return Failed(now, DriveStatus::NotReady);
        // An identical TOC keeps the cached volume and CD-Text; a different one starts a fresh
        // Medium with nothing else read.
        if (!m_medium || !SameToc(m_medium->toc, *toc))
            m_medium = Medium { std::move(*toc), false, std::nullopt, std::nullopt };
        m_mustRead = false;
    }
    m_failures = 0;
    m_lastConfirmedMs = now;
    return DriveStatus::DiscPresent;
}

DriveStatus RealDrive::Failed(uint64_t now, DriveStatus answer)
{
    // Example with kFailuresForRemoval 3 and kFailureSpanMs 1000: failures at 0, 200 and 400 ms
    // still report DiscPresent because the span is short; a failure at 1000 ms or later, with the
    // count held at 3, drops the medium and returns the device's answer.
    if (m_failures == 0)
        m_firstFailureMs = now;
    // Capped, so a long outage cannot overflow the count.
    if (m_failures < kFailuresForRemoval)
        ++m_failures;
    if (m_medium && (m_failures < kFailuresForRemoval || now - m_firstFailureMs < kFailureSpanMs))
        return DriveStatus::DiscPresent; // keep the medium; the next query asks again
    DropMedium();
    return answer;
}

// Device handles are released only when a medium was kept; setting m_mustRead makes the next
// present answer read the TOC.
void RealDrive::DropMedium()
{
    if (m_medium)
        m_device->ReleaseMedium();
    m_medium.reset();
    m_mustRead = true;
}

DriveStatus RealDrive::Status()
{
    std::lock_guard lock(m_mutex);
    return Refresh();
}

std::optional<DiscToc> RealDrive::ReadToc()
{
    std::lock_guard lock(m_mutex);
    if (Refresh() != DriveStatus::DiscPresent || !m_medium)
        return std::nullopt;
    return m_medium->toc;
}

std::optional<VolumeInfo> RealDrive::Volume()
{
    std::lock_guard lock(m_mutex);
    if (Refresh() != DriveStatus::DiscPresent || !m_medium)
        return std::nullopt;
    const DiscToc& toc = m_medium->toc;
    // An audio-first disc gets a fixed label and a serial computed from the TOC alone, with no
    // sector read.
    if (toc.tracks.front().isAudio)
        return VolumeInfo { "AUDIO CD", AudioCdSerialNumber(toc), true };
    // A data disc, or a mixed-mode disc (data first, audio after): the volume is the file
    // system of the first track, described 16 sectors into it.
    if (!m_medium->isDataVolumeRead) {
        // One 2048-byte user-data sector, the size ReadDataSector fills.
        std::byte sector[2048];
        if (!m_device->ReadDataSector(toc.tracks.front().startLba + 16, sector))
            return std::nullopt; // asked again next time
        // A sector that yields no volume is still cached as nullopt, so it is not read again for
        // this medium.
        m_medium->dataVolume = DataVolumeFromDescriptor(sector, sizeof sector);
        m_medium->isDataVolumeRead = true;
    }
    return m_medium->dataVolume;
}

std::optional<std::string> RealDrive::CdTextPacks()
{
    std::lock_guard lock(m_mutex);
    if (Refresh() != DriveStatus::DiscPresent || !m_medium)
        return std::nullopt;
    // Only a successful read is kept: "none" may also have been a failed read.
    if (!m_medium->cdTextPacks)
        m_medium->cdTextPacks = m_device->ReadCdTextPacks();
    return m_medium->cdTextPacks;
}

std::unique_ptr<CdAudioReader> RealDrive::OpenAudioReader()
{
    std::lock_guard lock(m_mutex);
    if (Refresh() != DriveStatus::DiscPresent || !m_medium)
        return nullptr;
    return m_device->OpenAudioReader();
}

bool RealDrive::OpenTray()
{
    std::lock_guard lock(m_mutex);
    // Our own handles would keep the kernel from ejecting.
    m_device->ReleaseMedium();
    m_medium.reset();
    m_mustRead = true;
    // Forgetting the last answer makes the next query ask the device instead of reusing the status
    // from before the eject.
    m_lastAnswer.reset();
    return m_device->OpenTray();
}

bool RealDrive::CloseTray()
{
    std::lock_guard lock(m_mutex);
    // The closed tray may hold another disc, so the TOC is read on the next present answer; the
    // old medium stays until then and keeps its cache if the TOC matches.
    m_mustRead = true;
    m_lastAnswer.reset();
    return m_device->CloseTray();
}

} // namespace platform
