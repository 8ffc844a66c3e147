#pragma once

// The CD drives of the machine as drive letters: the real optical drives (/dev/sr*, through
// libcdio) and the virtual drives (folders holding a cue sheet and its bin file), numbered
// from D: on in that order. For each drive: its type, the volume label and serial number of
// the disc in it, the TrackNN.cda stubs of an audio CD, the table of contents, raw audio
// sectors, the tray, and media change notices delivered through the dispatcher.
//
// Addresses and units used throughout:
//   - a frame (= a sector) is 1/75 second and holds 2352 bytes of audio: 588 stereo samples,
//     16-bit little-endian, left then right;
//   - an LBA counts frames from the start of the program area; LBA 0 is the absolute disc
//     address 0:02:00, because the first 150 frames (two seconds) are the lead-in;
//   - an absolute address (MSF, as the TOC in MSF form and the .cda stubs show it) is
//     LBA + 150 split into minutes, seconds and frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"

namespace platform {

constexpr int kFramesPerSecond = 75;
constexpr int kLeadInFrames = 150; // absolute address of LBA 0
constexpr int kRawSectorBytes = 2352; // one frame of CD audio
constexpr int kCdaStubBytes = 44;

// Minutes, seconds, frames.
struct Msf
{
    int minute = 0;
    int second = 0;
    int frame = 0;
    bool operator==(const Msf&) const = default;
};

// frames = (minute * 60 + second) * 75 + frame
int32_t MsfToFrames(const Msf& msf);
Msf FramesToMsf(int32_t frames);
// The absolute address (lead-in included) of an LBA, and back.
inline Msf LbaToAbsoluteMsf(int32_t lba) { return FramesToMsf(lba + kLeadInFrames); }
inline int32_t AbsoluteMsfToLba(const Msf& msf) { return MsfToFrames(msf) - kLeadInFrames; }

// One track of a disc's table of contents.
struct TocTrack
{
    int number = 0; // 1..99
    int32_t startLba = 0; // first frame of the track (INDEX 01), lead-in not counted
    uint8_t control = 0; // Q sub-channel control nibble (0x04 = data track)
    bool isAudio = true; // control bit 0x04 clear
};

// A disc's table of contents.
struct DiscToc
{
    int firstTrack = 0;
    int lastTrack = 0;
    std::vector<TocTrack> tracks; // firstTrack..lastTrack, in order
    int32_t leadOutLba = 0; // first frame after the last track

    // Frames from the track's start to the next track's start (or to the lead-out);
    // index is the position in tracks, not the track number. 0 for a bad index.
    int32_t TrackLengthFrames(size_t index) const;
};

// The volume serial number that Windows shows for an audio CD: the 32-bit sum of
// (M << 16 | S << 8 | F) over every track's absolute start, plus, on a disc of fewer than
// three tracks, the lead-out minus the first track's start in frames.
uint32_t AudioCdSerialNumber(const DiscToc& toc);
// The 44-byte TrackNN.cda stub of the track at position index of toc.
std::string MakeCdaStub(const DiscToc& toc, size_t index, uint32_t serialNumber);

// Drive types as the logical drive listing reports them.
enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

enum class DriveStatus {
    DiscPresent, // a disc is in the drive and readable
    NoDisc, // tray closed, nothing in it (for a virtual drive: no usable cue sheet)
    TrayOpen,
    NotReady, // spinning up, or the device cannot be asked
};

// The volume of the disc in a drive.
struct VolumeInfo
{
    std::string label; // "AUDIO CD" for an audio CD; the ISO 9660 volume id of a data CD
    uint32_t serialNumber = 0;
    bool isAudioCd = false;
};

// Reads raw audio frames from one drive. One reader belongs to one thread at a time (the
// audio engine's worker); several readers of one drive may exist at once.
class CdAudioReader
{
public:
    virtual ~CdAudioReader() = default;
    // Reads count frames from lba on into out (count * 2352 bytes, little-endian 16-bit
    // stereo). Real drives go through cdparanoia's error correction; virtual drives read
    // the bin file (silence for PREGAP/POSTGAP frames). False when the range leaves the
    // disc or the drive fails; out is then unspecified.
    virtual bool ReadFrames(int32_t lba, int count, std::byte* out) = 0;
};

// Media change kinds, with the values of the device-change notice.
enum class MediaEvent : uint32_t { Arrival = 0x8000, Removal = 0x8004 };

struct MediaChange
{
    char letter = 0; // upper case
    MediaEvent event = MediaEvent::Arrival;
};

// One CD drive. All methods may be called from any thread.
class CdDrive
{
public:
    virtual ~CdDrive() = default;

    char Letter() const { return m_letter; } // upper case, 'D'...
    virtual bool IsVirtual() const = 0;
    // "/dev/sr0" for a real drive, the folder (host path) for a virtual one.
    virtual std::string DevicePath() const = 0;

    virtual DriveStatus Status() = 0;
    bool IsDiscPresent() { return Status() == DriveStatus::DiscPresent; }

    // The disc's table of contents; nullopt without a readable disc.
    virtual std::optional<DiscToc> ReadToc() = 0;
    // The volume; nullopt without a disc (tray open, no disc, unreadable).
    virtual std::optional<VolumeInfo> Volume() = 0;
    // The CD-Text packs of the disc's lead-in (18 bytes each, no 4-byte header); nullopt when
    // the disc has none. Real drives are asked through libcdio; a virtual drive gives the
    // packs of its CDTEXTFILE, or those encoded from its cue sheet's text.
    virtual std::optional<std::string> CdTextPacks() = 0;
    // A reader of raw audio frames; nullptr without a disc or when the drive cannot be opened.
    virtual std::unique_ptr<CdAudioReader> OpenAudioReader() = 0;

    // Tray ("door") control; true on success. A virtual drive's tray is the marker file
    // ".tray-open" in its folder.
    virtual bool OpenTray() = 0;
    virtual bool CloseTray() = 0;

protected:
    explicit CdDrive(char letter) : m_letter(letter) { }

private:
    char m_letter;
};

// The drives of the process and the volume files they show (TrackNN.cda stubs under
// "D:\"). Implements DriveFileSource for the file routines of platform/fs.
class DriveTable : public DriveFileSource
{
public:
    // The machine's drives: real /dev/sr* drives (libcdio) unless RUVOBOX_REAL_CD=0, then the
    // virtual drive folders of RUVOBOX_VIRTUAL_CD (":"-separated) or, without that variable,
    // ProgramFolder() + "VirtualCD" when it exists. Letters from D: on.
    static std::unique_ptr<DriveTable> CreateSystem();
    // Only the given virtual drive folders, lettered from firstLetter on (for tests).
    static std::unique_ptr<DriveTable> CreateVirtual(
        const std::vector<std::string>& folders, char firstLetter = 'D');
    // Takes the drives as they are (for tests with drives of their own).
    explicit DriveTable(std::vector<std::unique_ptr<CdDrive>> drives);
    ~DriveTable() override;

    const std::vector<std::unique_ptr<CdDrive>>& Drives() const { return m_drives; }
    // The drive of a path or letter ("e", "E:", "e:\Track01.cda"); nullptr when none.
    CdDrive* Find(std::string_view pathOrLetter) const;

    // The root path of every drive ("D:\", "E:\"), in letter order.
    std::vector<std::string> LogicalDriveRoots() const;
    // CdRom for a drive of the table, NoRootDir for any other letter, Unknown for text that
    // names no letter.
    DriveType TypeOf(std::string_view root) const;
    // The volume of the drive that root names; nullopt when there is no readable volume.
    std::optional<VolumeInfo> VolumeOf(std::string_view root) const;

    // DriveFileSource: the root folder of an audio CD volume lists "Track01.cda"... (one per
    // audio track); a pattern in the name part ("D:\*.cda", "D:\Track0?.cda") filters the
    // listing. Any other volume (a data disc, a mixed-mode disc's data track) shows no stubs.
    bool IsDrivePath(std::string_view path) override;
    std::optional<std::vector<DirEntry>> ListFolder(std::string_view path) override;
    std::optional<std::string> ReadFile(std::string_view path) override;
    bool FileExists(std::string_view path) override;

    // Media change notices. handler runs on the dispatcher's thread (CurrentDispatcher()
    // at the time of the change). Returns an id for RemoveMediaChangeHandler; once removed, a
    // handler is not called again, not even by a notice posted before.
    int AddMediaChangeHandler(std::function<void(const MediaChange&)> handler);
    void RemoveMediaChangeHandler(int id);
    // Starts the watch: a background thread polls the real drives every second and watches
    // the virtual drive folders (inotify). Stopped by StopMediaWatch or the destructor.
    void StartMediaWatch();
    void StopMediaWatch();
    // Compares every drive's state with the last one seen and posts a notice per change.
    // The watch thread calls it; tests call it directly.
    void CheckMediaChanges();

private:
    struct Watch;
    // Shared with the notices in flight, which look up the handlers when they are delivered.
    struct Handlers
    {
        std::mutex mutex;
        std::vector<std::pair<int, std::function<void(const MediaChange&)>>> list;
        int nextId = 1;
    };
    std::vector<std::unique_ptr<CdDrive>> m_drives;
    std::shared_ptr<Handlers> m_handlers = std::make_shared<Handlers>();
    std::vector<bool> m_lastPresent;
    std::mutex m_checkMutex;
    std::unique_ptr<Watch> m_watch;

    void Notify(const MediaChange& change);
};

// The drive table of this process: created on first use with DriveTable::CreateSystem()
// and registered as the DriveFileSource. Programs call it at start so that "D:\" paths
// resolve. Installing a table (tests) replaces it and registers it; nullptr drops it (the
// next call creates the system table again).
DriveTable& CurrentDriveTable();
void InstallDriveTable(std::unique_ptr<DriveTable> table);

// Shortcuts on CurrentDriveTable() for the disc routines.
std::vector<std::string> LogicalDriveRoots();
DriveType DriveTypeOf(std::string_view root);
std::optional<VolumeInfo> VolumeInformation(std::string_view root);
CdDrive* FindDrive(std::string_view pathOrLetter);

} // namespace platform
