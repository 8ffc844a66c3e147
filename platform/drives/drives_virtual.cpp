// Virtual drives: a folder with one cue sheet, the bin file(s) it names and, optionally, a
// raw CD-Text file. The marker file ".tray-open" stands for an open tray.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives/cdtextencoder.h"
#include "platform/drives/cuesheet.h"
#include "platform/drives/drives_backends.h"
#include "platform/text/text.h"

namespace platform {

namespace {

// Serves each virtual drive from its folder. Every query first checks the ".tray-open" marker,
// then looks for the folder's single cue sheet. It also compares a fingerprint (size, modification
// time and inode) of the sheet and every file it was built from. Only when that fingerprint
// differs does Load parse the sheet again, resolve its files, lay out the disc, and fetch the
// CD-Text and volume. The result is kept as an immutable VirtualDisc behind a shared_ptr, guarded
// by the drive's mutex. Audio readers hold that pointer and their own descriptors, so a reload
// leaves an open reader on the disc it started with.
constexpr const char* kTrayMarker = ".tray-open";
// Room for a 4-byte header plus that many packs; ReadSmallFile refuses a larger CD-Text file
// outright rather than handing out a prefix.
constexpr size_t kMaxCdTextFileBytes = 4 + 8 * 256 * kCdTextPackBytes;

// An absolute name is kept as is; otherwise one slash joins the parts, so "/cd" or "/cd/" with
// "a.bin" both give "/cd/a.bin".
std::string JoinHost(const std::string& folder, const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Case is folded byte by byte through unsigned char, so only ASCII letters match across case and
// negative chars do not reach tolower.
bool EndsWithNoCase(const std::string& s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// Reads the whole file in 64 KiB chunks, retrying on EINTR; nullopt when it cannot be opened or
// read, or as soon as the total would pass maxBytes.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxBytes)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return std::nullopt;
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (data.size() + static_cast<size_t>(n) > maxBytes)
            return std::nullopt;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// Size and modification time of a file, as text for the disc's fingerprint.
std::string Fingerprint(const std::string& path)
{
    // A missing file gives "-", so a file that appears or vanishes still changes the fingerprint;
    // the inode tells apart a replacement with equal size and time.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return "-";
    return std::to_string(st.st_size) + "." + std::to_string(st.st_mtim.tv_sec) + "."
        + std::to_string(st.st_mtim.tv_nsec) + "." + std::to_string(st.st_ino);
}

// What a loaded cue sheet describes.
struct VirtualDisc
{
    // Cue path, its fingerprint, then the fingerprint of each watchedPaths entry in order, joined
    // by "|"; Current rebuilds the same string to compare.
    std::string fingerprint;
    DiscLayout layout;
    std::vector<std::string> filePaths; // host paths, same order as the sheet's files
    // 0 for a binary file, the start of the data chunk for a WAVE file.
    std::vector<int64_t> dataOffsets; // where each file's sector data begins
    std::vector<std::string> watchedPaths; // every file the disc was made from, cue aside
    // nullopt when a CDTEXTFILE is unreadable, too large, or not whole packs.
    std::optional<std::string> cdTextPacks;
    std::optional<VolumeInfo> volume;
};

// Reads frames of a virtual disc from its files.
class VirtualAudioReader : public CdAudioReader
{
public:
    // files is indexed like disc->filePaths; the shared disc keeps its layout alive even after the
    // drive has loaded a newer one.
    VirtualAudioReader(std::shared_ptr<const VirtualDisc> disc, std::vector<Fd> files)
        : m_disc(std::move(disc))
        , m_files(std::move(files))
    {
    }

    bool ReadFrames(int32_t lba, int count, std::byte* out) override
    {
        // The whole range must end by the lead-out; the 64-bit sum keeps lba + count from
        // overflowing.
        if (count < 0 || lba < 0 || int64_t { lba } + count > m_disc->layout.toc.leadOutLba)
            return false;
        const auto& segments = m_disc->layout.segments;
        while (count > 0) {
            // upper_bound gives the first segment starting after lba, so the one before it holds
            // lba; this needs segments sorted by startLba. E.g. segments at 0 (150 frames) and
            // 150: lba 140, count 20 takes 10 frames from the first, then 10 from the second.
            auto it = std::upper_bound(segments.begin(), segments.end(), lba,
                [](int32_t value, const DiscSegment& s) { return value < s.startLba; });
            if (it == segments.begin())
                return false;
            const DiscSegment& segment = *(it - 1);
            int32_t into = lba - segment.startLba;
            // lba falls in a gap after the segment's end.
            if (into >= segment.frames)
                return false;
            int n = std::min(count, segment.frames - into);
            size_t bytes = static_cast<size_t>(n) * kRawSectorBytes;
            // A segment without a file reads as zeroed frames.
            if (segment.fileIndex < 0) {
                std::memset(out, 0, bytes);
            } else if (!ReadFromFile(segment, into, n, out)) {
                return false;
            }
            out += bytes;
            lba += n;
            count -= n;
        }
        return true;
    }

private:
    // A cooked sector of sectorBytes bytes goes to the start of its 2352-byte slot, and the rest
    // stays zero; a short pread of any sector fails the read.
    bool ReadFromFile(const DiscSegment& segment, int32_t into, int frames, std::byte* out)
    {
        int fd = m_files[static_cast<size_t>(segment.fileIndex)].Get();
        const int64_t base = m_disc->dataOffsets[static_cast<size_t>(segment.fileIndex)];
        if (segment.sectorBytes != kRawSectorBytes) {
            // Cooked data sectors carry no audio; hand out their user data padded.
            std::memset(out, 0, static_cast<size_t>(frames) * kRawSectorBytes);
            for (int i = 0; i < frames; ++i) {
                off_t offset = static_cast<off_t>(base + segment.fileOffset
                    + int64_t { into + i } * segment.sectorBytes);
                if (::pread(fd, out + static_cast<size_t>(i) * kRawSectorBytes,
                        static_cast<size_t>(segment.sectorBytes), offset)
                    != segment.sectorBytes)
                    return false;
            }
            return true;
        }
        size_t want = static_cast<size_t>(frames) * kRawSectorBytes;
        off_t offset = static_cast<off_t>(base + segment.fileOffset + int64_t { into } * kRawSectorBytes);
        size_t done = 0;
        // pread may return less than asked; the loop continues from where it stopped and fails on
        // end of file (0) or on an error other than EINTR.
        while (done < want) {
            ssize_t n = ::pread(fd, out + done, want - done, offset + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        // Swaps each pair of bytes so the frames come out little-endian.
        if (segment.swapBytes) {
            for (size_t i = 0; i + 1 < want; i += 2)
                std::swap(out[i], out[i + 1]);
        }
        return true;
    }

    std::shared_ptr<const VirtualDisc> m_disc;
    std::vector<Fd> m_files;
};

// Slot type - 0x80 of content.strings gets the disc's string first, then one per track in sheet
// order; the UPC/ISRC slot gets the catalog, then each ISRC. The sheet needs at least one track,
// as front() and back() are read.
CdTextContent ContentOf(const CueSheet& sheet)
{
    CdTextContent content;
    content.firstTrack = sheet.tracks.front().number;
    content.lastTrack = sheet.tracks.back().number;
    auto fill = [&](uint8_t type, std::string CueText::*field) {
        auto& strings = content.strings[type - 0x80];
        strings.push_back(sheet.text.*field);
        for (const CueTrack& t : sheet.tracks)
            strings.push_back(t.text.*field);
    };
    fill(kPackTitle, &CueText::title);
    fill(kPackPerformer, &CueText::performer);
    fill(kPackSongwriter, &CueText::songwriter);
    fill(kPackComposer, &CueText::composer);
    fill(kPackArranger, &CueText::arranger);
    fill(kPackMessage, &CueText::message);
    auto& codes = content.strings[kPackUpcIsrc - 0x80];
    codes.push_back(sheet.catalog);
    for (const CueTrack& t : sheet.tracks)
        codes.push_back(t.isrc);
    return content;
}

class VirtualDrive : public CdDrive
{
public:
    VirtualDrive(char letter, std::string folder)
        : CdDrive(letter)
        , m_folder(std::move(folder))
    {
    }

    bool IsVirtual() const override { return true; }
    std::string DevicePath() const override { return m_folder; }

    DriveStatus Status() override
    {
        // The marker is checked before Current, so an open tray never triggers a reload; with it
        // closed, Status may parse the sheet.
        if (IsTrayOpenNow())
            return DriveStatus::TrayOpen;
        return Current() ? DriveStatus::DiscPresent : DriveStatus::NoDisc;
    }

    std::optional<DiscToc> ReadToc() override
    {
        // Every disc query goes through CurrentIfClosed, so an open tray hides the disc from all
        // of them.
        auto disc = CurrentIfClosed();
        if (!disc)
            return std::nullopt;
        return disc->layout.toc;
    }

    std::optional<VolumeInfo> Volume() override
    {
        auto disc = CurrentIfClosed();
        if (!disc)
            return std::nullopt;
        return disc->volume;
    }

    std::optional<std::string> CdTextPacks() override
    {
        auto disc = CurrentIfClosed();
        if (!disc)
            return std::nullopt;
        return disc->cdTextPacks;
    }

    std::unique_ptr<CdAudioReader> OpenAudioReader() override
    {
        auto disc = CurrentIfClosed();
        if (!disc)
            return nullptr;
        std::vector<Fd> files;
        // All files are opened up front; if one fails, the descriptors opened so far are closed by
        // their Fd destructors and no reader is made.
        for (const std::string& path : disc->filePaths) {
            files.emplace_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (files.back().Get() < 0)
                return nullptr;
        }
        return std::make_unique<VirtualAudioReader>(disc, std::move(files));
    }

    bool OpenTray() override
    {
        std::string marker = JoinHost(m_folder, kTrayMarker);
        // An existing marker is fine: O_CREAT without O_TRUNC leaves it as it is, and the
        // descriptor closes at return.
        Fd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        return fd.Get() >= 0;
    }

    bool CloseTray() override
    {
        std::string marker = JoinHost(m_folder, kTrayMarker);
        // A marker already gone counts as a closed tray.
        return ::unlink(marker.c_str()) == 0 || errno == ENOENT;
    }

private:
    bool IsTrayOpenNow() const
    {
        struct stat st;
        // lstat, so even a dangling symlink named like the marker means an open tray.
        return ::lstat(JoinHost(m_folder, kTrayMarker).c_str(), &st) == 0;
    }

    std::shared_ptr<const VirtualDisc> CurrentIfClosed()
    {
        if (IsTrayOpenNow())
            return nullptr;
        return Current();
    }

    // The single cue sheet of the folder; "" when there is none or more than one.
    std::string FindCueSheet() const
    {
        auto closeDir = [](DIR* d) { ::closedir(d); };
        std::unique_ptr<DIR, decltype(closeDir)> dir(::opendir(m_folder.c_str()), closeDir);
        if (!dir)
            return {};
        std::string found;
        int count = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            std::string name = entry->d_name;
            // The length test skips a file named just ".cue"; two or more sheets leave the drive
            // without a disc.
            if (name.size() > 4 && EndsWithNoCase(name, ".cue")) {
                found = name;
                ++count;
            }
        }
        return count == 1 ? JoinHost(m_folder, found) : std::string {};
    }

    // The disc the folder describes now; reloaded when any of its files changed.
    std::shared_ptr<const VirtualDisc> Current()
    {
        // The lock serialises the folder scan, the fingerprint check and any reload between
        // threads.
        std::lock_guard lock(m_mutex);
        std::string cuePath = FindCueSheet();
        if (cuePath.empty()) {
            m_disc.reset();
            return nullptr;
        }
        std::string fingerprint = cuePath + "|" + Fingerprint(cuePath);
        // A null m_disc (no sheet yet, or a failed load) always goes on to Load.
        if (m_disc) {
            // The sheet and every file it names unchanged: keep what was loaded. A sheet that
            // failed is read again each time, as the file it misses may have appeared.
            std::string full = fingerprint;
            for (const std::string& path : m_disc->watchedPaths)
                full += "|" + Fingerprint(path);
            if (full == m_disc->fingerprint)
                return m_disc;
        }
        m_disc = Load(cuePath, fingerprint);
        return m_disc;
    }

    // The host path of a FILE name: relative to the folder; a Windows path that does not
    // exist here is looked for by its last part in the folder.
    std::string ResolveFile(const std::string& ansiName) const
    {
        // The name is converted from ANSI to UTF-8 first, then tried as given (absolute, or
        // relative to the folder).
        std::string name = AnsiToUtf8(ansiName);
        std::string candidate = JoinHost(m_folder, name);
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0)
            return candidate;
        std::string unix = name;
        std::replace(unix.begin(), unix.end(), '\\', '/');
        size_t slash = unix.find_last_of('/');
        std::string base = slash == std::string::npos ? unix : unix.substr(slash + 1);
        // "C:a.bin" has no separator but a drive prefix; dropping two characters leaves "a.bin".
        // "C:\music\a.bin" already gives "a.bin" through the last separator.
        if (unix.size() > 2 && unix[1] == ':')
            base = slash == std::string::npos ? unix.substr(2) : base;
        // The path returned may not exist; Load's stat then rejects the disc.
        return JoinHost(m_folder, base);
    }

    std::shared_ptr<const VirtualDisc> Load(const std::string& cuePath, const std::string& fingerprint)
    {
        // A cue sheet over 1 MiB is refused.
        auto bytes = ReadSmallFile(cuePath, 1 << 20);
        if (!bytes)
            return nullptr;
        auto sheet = ParseCueSheet(*bytes);
        if (!sheet)
            return nullptr;
        auto disc = std::make_shared<VirtualDisc>();
        std::vector<int64_t> sizes;
        disc->fingerprint = fingerprint;
        for (const CueFile& file : sheet->files) {
            std::string path = ResolveFile(file.name);
            struct stat st;
            // Anything but a regular file, a directory or device included, also gives no disc.
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return nullptr; // a missing file: no disc
            int64_t offset = 0;
            int64_t size = st.st_size;
            // For WAVE only the data chunk counts, so the layout sees the audio bytes and not the
            // header.
            if (file.type == CueFileType::Wave) {
                auto wave = ReadWaveData(path, st.st_size);
                if (!wave)
                    return nullptr;
                offset = wave->offset;
                size = wave->size;
            }
            sizes.push_back(size);
            disc->filePaths.push_back(path);
            disc->dataOffsets.push_back(offset);
            disc->watchedPaths.push_back(path);
            disc->fingerprint += "|" + Fingerprint(path);
        }
        auto layout = LayOutDisc(*sheet, sizes);
        if (!layout)
            return nullptr;
        disc->layout = std::move(*layout);

        // The CD-Text file is watched even when missing (fingerprint "-"), so its later appearance
        // triggers a reload.
        if (!sheet->cdTextFile.empty()) {
            std::string cdtPath = ResolveFile(sheet->cdTextFile);
            disc->watchedPaths.push_back(cdtPath);
            disc->fingerprint += "|" + Fingerprint(cdtPath);
            auto raw = ReadSmallFile(cdtPath, kMaxCdTextFileBytes);
            if (raw) {
                // An optional 4-byte header (as a READ TOC answer has) comes first.
                if (raw->size() % kCdTextPackBytes == 4)
                    raw->erase(0, 4);
                // Anything left that is not whole packs is ignored, and the disc then has no
                // CD-Text.
                if (!raw->empty() && raw->size() % kCdTextPackBytes == 0)
                    disc->cdTextPacks = std::move(*raw);
            }
        } else {
            // Without CDTEXTFILE the packs are encoded from the sheet's own text, catalog and
            // ISRCs.
            disc->cdTextPacks = EncodeCdText(ContentOf(*sheet));
        }

        const DiscToc& toc = disc->layout.toc;
        // The first track's type decides: audio gives "AUDIO CD" and the TOC-derived serial; data
        // reads the ISO 9660 descriptor.
        if (toc.tracks.front().isAudio) {
            disc->volume = VolumeInfo { "AUDIO CD", AudioCdSerialNumber(toc), true };
        } else {
            disc->volume = ReadDataVolume(*disc, *sheet);
        }
        return disc;
    }

    // The data chunk of a WAVE file, from its first 64 KiB (chunks before the data are small).
    static std::optional<WaveData> ReadWaveData(const std::string& path, int64_t fileSize)
    {
        // Only the first 64 KiB is read; FindWaveData gets the real file size to check the chunk
        // against.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0)
            return std::nullopt;
        std::string header(65536, '\0');
        ssize_t n = ::pread(fd.Get(), header.data(), header.size(), 0);
        if (n <= 0)
            return std::nullopt;
        header.resize(static_cast<size_t>(n));
        return FindWaveData(header, fileSize);
    }

    // The ISO 9660 volume of a data disc: the descriptor 16 sectors into the first track.
    static std::optional<VolumeInfo> ReadDataVolume(const VirtualDisc& disc, const CueSheet& sheet)
    {
        const CueTrack& first = sheet.tracks.front();
        // The first segment with a file that covers this LBA is used; silent segments are skipped,
        // and no match gives nullopt.
        int32_t lba = disc.layout.toc.tracks.front().startLba + 16;
        for (const DiscSegment& segment : disc.layout.segments) {
            if (segment.fileIndex < 0 || lba < segment.startLba
                || lba >= segment.startLba + segment.frames)
                continue;
            int64_t offset = disc.dataOffsets[static_cast<size_t>(segment.fileIndex)] + segment.fileOffset
                + int64_t { lba - segment.startLba } * segment.sectorBytes;
            // Raw sectors start with sync and header bytes (plus the subheader in Mode 2), skipped
            // to reach the user data.
            if (first.mode == CueTrackMode::Mode1Raw)
                offset += 16;
            else if (first.mode == CueTrackMode::Mode2Raw)
                offset += 24;
            Fd fd(::open(disc.filePaths[static_cast<size_t>(segment.fileIndex)].c_str(),
                O_RDONLY | O_CLOEXEC));
            std::byte sector[2048];
            if (fd.Get() < 0
                || ::pread(fd.Get(), sector, sizeof sector, static_cast<off_t>(offset))
                    != static_cast<ssize_t>(sizeof sector))
                return std::nullopt;
            return DataVolumeFromDescriptor(sector, sizeof sector);
        }
        return std::nullopt;
    }

    std::string m_folder;
    std::mutex m_mutex;
    // Guarded by m_mutex; null means no sheet or a failed load.
    std::shared_ptr<const VirtualDisc> m_disc;
};

} // namespace

// Nothing is read here; the first query scans the folder.
std::unique_ptr<CdDrive> MakeVirtualDrive(char letter, std::string folder)
{
    return std::make_unique<VirtualDrive>(letter, std::move(folder));
}

} // namespace platform
