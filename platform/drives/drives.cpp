#include "platform/drives/drives.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dispatcher/dispatcher.h"
#include "platform/drives/drives_backends.h"
#include "platform/fs/fs.h"
#include "platform/text/text.h"

namespace platform {

int32_t MsfToFrames(const Msf& msf)
{
    return (msf.minute * 60 + msf.second) * kFramesPerSecond + msf.frame;
}

Msf FramesToMsf(int32_t frames)
{
    if (frames < 0)
        frames = 0;
    return { frames / (60 * kFramesPerSecond), (frames / kFramesPerSecond) % 60,
        frames % kFramesPerSecond };
}

int32_t DiscToc::TrackLengthFrames(size_t index) const
{
    if (index >= tracks.size())
        return 0;
    int32_t next = index + 1 < tracks.size() ? tracks[index + 1].startLba : leadOutLba;
    return next > tracks[index].startLba ? next - tracks[index].startLba : 0;
}

uint32_t AudioCdSerialNumber(const DiscToc& toc)
{
    uint32_t serial = 0;
    for (const TocTrack& t : toc.tracks) {
        Msf msf = LbaToAbsoluteMsf(t.startLba);
        serial += (static_cast<uint32_t>(msf.minute) << 16) | (static_cast<uint32_t>(msf.second) << 8)
            | static_cast<uint32_t>(msf.frame);
    }
    if (toc.tracks.size() < 3 && !toc.tracks.empty())
        serial += static_cast<uint32_t>(toc.leadOutLba - toc.tracks.front().startLba);
    return serial;
}

namespace {

void PutU16(std::string& out, uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutMsf(std::string& out, const Msf& msf)
{
    out.push_back(static_cast<char>(msf.frame));
    out.push_back(static_cast<char>(msf.second));
    out.push_back(static_cast<char>(msf.minute));
    out.push_back(0);
}

} // namespace

std::string MakeCdaStub(const DiscToc& toc, size_t index, uint32_t serialNumber)
{
    if (index >= toc.tracks.size())
        return {};
    const TocTrack& t = toc.tracks[index];
    int32_t length = toc.TrackLengthFrames(index);
    std::string out;
    out.reserve(kCdaStubBytes);
    out += "RIFF";
    PutU32(out, 36);
    out += "CDDAfmt ";
    PutU32(out, 24);
    PutU16(out, 1); // version
    PutU16(out, static_cast<uint32_t>(t.number));
    PutU32(out, serialNumber);
    PutU32(out, static_cast<uint32_t>(t.startLba));
    PutU32(out, static_cast<uint32_t>(length));
    PutMsf(out, LbaToAbsoluteMsf(t.startLba));
    PutMsf(out, FramesToMsf(length));
    return out;
}

std::optional<VolumeInfo> DataVolumeFromDescriptor(const std::byte* sector, size_t size)
{
    if (size < 2048)
        return std::nullopt;
    auto byteAt = [&](size_t i) { return static_cast<unsigned char>(sector[i]); };
    if (byteAt(0) != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return std::nullopt;
    VolumeInfo info;
    std::string label(reinterpret_cast<const char*>(sector + 40), 32);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0'))
        label.pop_back();
    info.label = label;
    // Four running byte sums over the descriptor, one per byte position of a 32-bit word.
    uint8_t sums[4] = {};
    for (size_t i = 0; i < 2048; ++i)
        sums[i % 4] = static_cast<uint8_t>(sums[i % 4] + byteAt(i));
    info.serialNumber = (uint32_t { sums[0] } << 24) | (uint32_t { sums[1] } << 16)
        | (uint32_t { sums[2] } << 8) | sums[3];
    info.isAudioCd = false;
    return info;
}

std::optional<std::string> PacksOfCdTextAnswer(const uint8_t* answer, size_t available)
{
    constexpr size_t kPackBytes = 18;
    if (!answer || available < 4)
        return std::nullopt;
    size_t total = ((size_t { answer[0] } << 8) | answer[1]) + 2; // the length field excludes itself
    total = std::min(total, available);
    if (total < 4)
        return std::nullopt;
    size_t packBytes = (total - 4) - (total - 4) % kPackBytes;
    if (packBytes == 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(answer) + 4, packBytes);
}

namespace {

// The drive letter of "e", "E:", "e:\x"; 0 when the text names none.
char LetterOf(std::string_view path)
{
    if (path.empty() || !std::isalpha(static_cast<unsigned char>(path[0])))
        return 0;
    if (path.size() >= 2 && path[1] != ':')
        return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
}

// The part after "X:" without leading separators.
std::string_view RestOf(std::string_view path)
{
    std::string_view rest = path.size() > 2 ? path.substr(2) : std::string_view {};
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/'))
        rest.remove_prefix(1);
    return rest;
}

bool MatchesNoCase(std::string_view name, std::string_view pattern)
{
    // Iterative "*" and "?" matching with one backtrack point.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string StubName(int trackNumber)
{
    char name[16];
    std::snprintf(name, sizeof name, "Track%02d.cda", trackNumber);
    return name;
}

// The disc behind a drive's root folder. Only the audio CD volume shows TrackNN.cda stubs, one
// per audio track; any other volume (a data disc, and the data track of a mixed-mode disc,
// whose label is the data volume's) shows none and gives an empty TOC. nullopt without a
// readable volume.
std::optional<DiscToc> StubDisc(CdDrive& drive)
{
    std::optional<VolumeInfo> volume = drive.Volume();
    if (!volume)
        return std::nullopt;
    if (!volume->isAudioCd)
        return DiscToc {};
    return drive.ReadToc();
}

} // namespace

struct DriveTable::Watch
{
    std::thread thread;
    int stopFd = -1;
    int inotifyFd = -1;
};

DriveTable::DriveTable(std::vector<std::unique_ptr<CdDrive>> drives)
    : m_drives(std::move(drives))
{
    for (auto& drive : m_drives)
        m_lastPresent.push_back(drive->IsDiscPresent());
}

DriveTable::~DriveTable()
{
    StopMediaWatch();
}

std::unique_ptr<DriveTable> DriveTable::CreateSystem()
{
    std::vector<std::unique_ptr<CdDrive>> drives;
    char letter = 'D';
    const char* real = std::getenv("RUVOBOX_REAL_CD");
    if (!real || std::string_view(real) != "0")
        drives = OpenRealDrives(letter);

    std::vector<std::string> folders;
    if (const char* list = std::getenv("RUVOBOX_VIRTUAL_CD")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty())
                folders.emplace_back(folder);
            rest = colon == std::string_view::npos ? std::string_view {} : rest.substr(colon + 1);
        }
    } else {
        std::string folder = AnsiToUtf8(ProgramFolder() + "VirtualCD");
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        if (letter > 'Z')
            break;
        drives.push_back(MakeVirtualDrive(letter++, folder));
    }
    return std::make_unique<DriveTable>(std::move(drives));
}

std::unique_ptr<DriveTable> DriveTable::CreateVirtual(
    const std::vector<std::string>& folders, char firstLetter)
{
    std::vector<std::unique_ptr<CdDrive>> drives;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(firstLetter)));
    for (const std::string& folder : folders) {
        if (letter > 'Z')
            break;
        drives.push_back(MakeVirtualDrive(letter++, folder));
    }
    return std::make_unique<DriveTable>(std::move(drives));
}

CdDrive* DriveTable::Find(std::string_view pathOrLetter) const
{
    char letter = LetterOf(pathOrLetter);
    if (letter == 0)
        return nullptr;
    for (const auto& drive : m_drives)
        if (drive->Letter() == letter)
            return drive.get();
    return nullptr;
}

std::vector<std::string> DriveTable::LogicalDriveRoots() const
{
    std::vector<std::string> roots;
    for (const auto& drive : m_drives)
        roots.push_back(std::string(1, drive->Letter()) + ":\\");
    return roots;
}

DriveType DriveTable::TypeOf(std::string_view root) const
{
    if (LetterOf(root) == 0)
        return DriveType::Unknown;
    return Find(root) ? DriveType::CdRom : DriveType::NoRootDir;
}

std::optional<VolumeInfo> DriveTable::VolumeOf(std::string_view root) const
{
    CdDrive* drive = Find(root);
    if (!drive)
        return std::nullopt;
    return drive->Volume();
}

bool DriveTable::IsDrivePath(std::string_view path)
{
    return path.size() >= 2 && LetterOf(path) != 0;
}

std::optional<std::vector<DirEntry>> DriveTable::ListFolder(std::string_view path)
{
    CdDrive* drive = Find(path);
    if (!drive)
        return std::nullopt;
    std::string_view rest = RestOf(path);
    std::string_view pattern = "*";
    if (!rest.empty()) {
        // Only the root folder exists; a name part is a pattern over it.
        std::string_view trimmed = rest;
        while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/'))
            trimmed.remove_suffix(1);
        if (trimmed.find_first_of("\\/") != std::string_view::npos)
            return std::nullopt;
        if (trimmed.find_first_of("*?") == std::string_view::npos)
            return std::nullopt; // no sub-folders on these volumes
        pattern = trimmed;
    }
    auto toc = StubDisc(*drive);
    if (!toc)
        return std::nullopt;
    std::vector<DirEntry> entries;
    for (const TocTrack& t : toc->tracks) {
        if (!t.isAudio)
            continue;
        std::string name = StubName(t.number);
        if (MatchesNoCase(name, pattern))
            entries.push_back({ name, false });
    }
    return entries;
}

std::optional<std::string> DriveTable::ReadFile(std::string_view path)
{
    CdDrive* drive = Find(path);
    if (!drive)
        return std::nullopt;
    std::string_view rest = RestOf(path);
    if (rest.empty() || rest.find_first_of("\\/*?") != std::string_view::npos)
        return std::nullopt;
    auto toc = StubDisc(*drive);
    if (!toc)
        return std::nullopt;
    for (size_t i = 0; i < toc->tracks.size(); ++i) {
        const TocTrack& t = toc->tracks[i];
        if (t.isAudio && MatchesNoCase(StubName(t.number), rest))
            return MakeCdaStub(*toc, i, AudioCdSerialNumber(*toc));
    }
    return std::nullopt;
}

bool DriveTable::FileExists(std::string_view path)
{
    CdDrive* drive = Find(path);
    if (!drive)
        return false;
    std::string_view rest = RestOf(path);
    if (rest.empty() || rest.find_first_of("\\/") != std::string_view::npos)
        return false;
    auto toc = StubDisc(*drive);
    if (!toc)
        return false;
    for (const TocTrack& t : toc->tracks)
        if (t.isAudio && MatchesNoCase(StubName(t.number), rest))
            return true;
    return false;
}

int DriveTable::AddMediaChangeHandler(std::function<void(const MediaChange&)> handler)
{
    std::lock_guard lock(m_handlers->mutex);
    int id = m_handlers->nextId++;
    m_handlers->list.emplace_back(id, std::move(handler));
    return id;
}

void DriveTable::RemoveMediaChangeHandler(int id)
{
    std::lock_guard lock(m_handlers->mutex);
    std::erase_if(m_handlers->list, [id](const auto& entry) { return entry.first == id; });
}

void DriveTable::Notify(const MediaChange& change)
{
    // The handlers registered now receive the notice. It shares the handler list, so it may
    // outlive the table; a handler removed before the delivery (its owner may be gone by then)
    // is skipped, also when an earlier handler of the same notice removes it.
    std::vector<int> ids;
    {
        std::lock_guard lock(m_handlers->mutex);
        for (const auto& entry : m_handlers->list)
            ids.push_back(entry.first);
    }
    if (ids.empty())
        return;
    CurrentDispatcher().Post([handlers = m_handlers, ids = std::move(ids), change]() {
        for (int id : ids) {
            std::function<void(const MediaChange&)> handler;
            {
                std::lock_guard lock(handlers->mutex);
                auto it = std::find_if(handlers->list.begin(), handlers->list.end(),
                    [id](const auto& entry) { return entry.first == id; });
                if (it == handlers->list.end())
                    continue;
                handler = it->second;
            }
            handler(change);
        }
    });
}

void DriveTable::CheckMediaChanges()
{
    std::lock_guard lock(m_checkMutex);
    for (size_t i = 0; i < m_drives.size(); ++i) {
        bool present = m_drives[i]->IsDiscPresent();
        if (present == m_lastPresent[i])
            continue;
        m_lastPresent[i] = present;
        Notify({ m_drives[i]->Letter(), present ? MediaEvent::Arrival : MediaEvent::Removal });
    }
}

void DriveTable::StartMediaWatch()
{
    if (m_watch)
        return;
    auto watch = std::make_unique<Watch>();
    watch->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->stopFd < 0)
        return;
    watch->inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    bool mustPoll = watch->inotifyFd < 0;
    for (const auto& drive : m_drives) {
        if (!drive->IsVirtual()) {
            mustPoll = true;
            continue;
        }
        if (watch->inotifyFd < 0
            || ::inotify_add_watch(watch->inotifyFd, drive->DevicePath().c_str(),
                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
                       | IN_DELETE_SELF | IN_MOVE_SELF)
                < 0)
            mustPoll = true;
    }
    // Real drives, and virtual folders that could not be watched (not there yet), are polled
    // every second; a watched folder wakes the thread at once.
    const int pollMs = mustPoll ? 1000 : 5000;
    int stopFd = watch->stopFd;
    int inotifyFd = watch->inotifyFd;
    watch->thread = std::thread([this, stopFd, inotifyFd, pollMs]() {
        for (;;) {
            pollfd fds[2] = { { stopFd, POLLIN, 0 }, { inotifyFd, POLLIN, 0 } };
            int n = ::poll(fds, inotifyFd >= 0 ? 2 : 1, pollMs);
            if (n > 0 && (fds[0].revents & POLLIN))
                return;
            if (n > 0 && inotifyFd >= 0 && (fds[1].revents & POLLIN)) {
                char buffer[4096];
                while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
                }
                // Let a writer finish the files it is putting in place.
                ::usleep(100 * 1000);
            }
            CheckMediaChanges();
        }
    });
    m_watch = std::move(watch);
}

void DriveTable::StopMediaWatch()
{
    if (!m_watch)
        return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_watch->stopFd, &one, sizeof one);
    if (m_watch->thread.joinable())
        m_watch->thread.join();
    ::close(m_watch->stopFd);
    if (m_watch->inotifyFd >= 0)
        ::close(m_watch->inotifyFd);
    m_watch.reset();
}

namespace {

std::mutex g_tableMutex;
std::unique_ptr<DriveTable> g_table;

} // namespace

DriveTable& CurrentDriveTable()
{
    std::lock_guard lock(g_tableMutex);
    if (!g_table) {
        g_table = DriveTable::CreateSystem();
        SetDriveFileSource(g_table.get());
    }
    return *g_table;
}

void InstallDriveTable(std::unique_ptr<DriveTable> table)
{
    std::lock_guard lock(g_tableMutex);
    SetDriveFileSource(table.get());
    g_table = std::move(table);
}

std::vector<std::string> LogicalDriveRoots()
{
    return CurrentDriveTable().LogicalDriveRoots();
}

DriveType DriveTypeOf(std::string_view root)
{
    return CurrentDriveTable().TypeOf(root);
}

std::optional<VolumeInfo> VolumeInformation(std::string_view root)
{
    return CurrentDriveTable().VolumeOf(root);
}

CdDrive* FindDrive(std::string_view pathOrLetter)
{
    return CurrentDriveTable().Find(pathOrLetter);
}

} // namespace platform
