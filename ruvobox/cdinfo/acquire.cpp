#include "acquire.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <utility>

#include "common/cdidentity.h"
#include "common/files.h"
#include "common/textroutines.h"
#include "common/wait.h"
#include "platform/fs/fs.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"
#include "ruvobox/cdinfo/acquiretexts.h"
#include "ruvobox/cdinfo/localdb.h"
#include "ruvobox/playlist/playlistnames.h"
#include "ruvobox/playlist/timetext.h"

namespace ruvobox {

namespace {

    constexpr int kSourceLocalDb = 0;
    constexpr int kSourceCdText = 1;
    constexpr int kSourceMetaFetcher = 2;
    constexpr int kSourceNone = -1;

    // A report or an answer file is a few kilobytes; a helper gone wild must not make us read
    // gigabytes into memory, so only this much of a file is read.
    constexpr std::streamsize kMaxHelperFileBytes = 1 << 20;

    // An audio CD holds at most 99 tracks; a report or answer file that says more is damaged.
    constexpr int32_t kMaxTracks = 99;

    // Pause after a helper has ended, before its files are looked at.
    constexpr int kAfterCdTextReaderMs = 250;
    constexpr int kAfterMetaFetcherMs = 500;

    // The hourglass while the pipeline runs, back to normal on every way out.
    class TBusyCursor
    {
    public:
        explicit TBusyCursor(TCdInfoHost& host)
            : m_host(host)
        {
            m_host.SetBusyCursor(true);
        }
        ~TBusyCursor() { m_host.SetBusyCursor(false); }
        TBusyCursor(const TBusyCursor&) = delete;
        TBusyCursor& operator=(const TBusyCursor&) = delete;

    private:
        TCdInfoHost& m_host;
    };

    // The first maxBytes of a file; nullopt when it cannot be opened.
    std::optional<std::string> ReadFileStart(const std::string& path, std::streamsize maxBytes)
    {
        std::ifstream in(platform::ToHostPath(path), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::string content(static_cast<size_t>(maxBytes), '\0');
        in.read(content.data(), maxBytes);
        content.resize(static_cast<size_t>(in.gcount()));
        return content;
    }

    bool StartsWith(std::string_view text, std::string_view prefix)
    {
        return text.substr(0, prefix.size()) == prefix;
    }

    // The text after the first occurrence of separator; empty when there is none.
    std::string_view After(std::string_view text, std::string_view separator)
    {
        const size_t pos = text.find(separator);
        return pos == std::string_view::npos ? std::string_view()
                                             : text.substr(pos + separator.size());
    }

    // The text from the given byte on; empty when the text is shorter.
    std::string_view From(std::string_view text, size_t index)
    {
        return index < text.size() ? text.substr(index) : std::string_view();
    }

    std::string LowerAscii(std::string_view text)
    {
        std::string lower(text);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }

    // The first count bytes, without cutting a double-byte character in two.
    std::string FirstChars(std::string_view text, size_t count)
    {
        if (text.size() <= count)
            return std::string(text);
        size_t end = count;
        if (platform::IsTrailByteAt(text, end))
            --end;
        return std::string(text.substr(0, end));
    }

    std::string NumberedKey(const char* name, int n)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s:%.02d", name, n);
        return buffer;
    }

    // The default names of track n (from 1).
    void FillDefaultTrack(TCdTrack& track, int n)
    {
        char title[32];
        std::snprintf(title, sizeof title, kDefaultTrackTitleFormat, n);
        track.Title = title;
        track.Artist = kUnknownArtist;
        track.Genre = kDefaultGenre;
        track.Duration = 0;
        track.SongId = MakeSongId(track.Title, 0);
        track.Composer.clear();
        track.Arranger.clear();
        track.Lyricist.clear();
        track.Band.clear();
    }

    // Gives disc the disc's own track count: tracks a source did not name get the default
    // names, tracks beyond the disc's are dropped. A count of 0 (the stubs could not be read)
    // leaves the source's tracks as they are.
    void FitToDiscTracks(TLocalCDDB& disc, int discTracks)
    {
        if (discTracks <= 0)
            return;
        const int named = disc.NumTracks;
        SetTrackCount(disc, discTracks);
        for (int n = named + 1; n <= discTracks; ++n)
            FillDefaultTrack(disc.Tracks[static_cast<size_t>(n - 1)], n);
    }

} // namespace

TCdInfoAcquirer::TCdInfoAcquirer(TCdInfoHost& host, std::string programFolder)
    : m_host(host)
    , m_programFolder(std::move(programFolder))
{
    if (!m_programFolder.empty() && m_programFolder.back() != '/')
        m_programFolder += '/';
}

void TCdInfoAcquirer::SetTimeLimits(int cdTextReaderMs, int metaFetcherMs)
{
    m_cdTextReaderLimitMs = cdTextReaderMs;
    m_metaFetcherLimitMs = metaFetcherMs;
}

std::string TCdInfoAcquirer::ExchangeFolder() const { return HelperFilesFolder(m_programFolder); }

int TCdInfoAcquirer::AcquireCdInfo()
{
    TBusyCursor busy(m_host);
    const std::string drive = m_host.SelectedDriveEntry();
    // The key of the disc this run is for, even when a media change inside one of the waits
    // clears the window's key meanwhile.
    const std::string key = m_host.DiscKeyRef();
    TLocalCDDB& disc = m_host.CurrentDiscRef();
    int code = kSourceNone;
    int trackLines = 0;
    // The disc's own track count, whatever a source says: a database entry, a report or an
    // answer that names fewer tracks must not leave tracks of the disc unplayable.
    std::vector<std::string> cdaTimes;
    ReadCdaTrackTimes(drive, cdaTimes);
    const int discTracks = std::min(static_cast<int>(cdaTimes.size()), kMaxTracks);

    std::string values;
    ReadLocalDbEntry(m_host.LocalDbFilePath(), key, disc, values);
    if (!TrimBlanks(values).empty()) {
        m_host.ShowStatusText(kStatusLocalDb);
        m_host.ShowSourceCaption(kCaptionLocalDb);
        code = kSourceLocalDb;
    }

    if (code == kSourceNone) {
        m_host.ShowStatusText(kStatusAskingCdText);
        const std::string report = RunCdTextReader(drive);
        if (TrimBlanks(report).empty()) {
            m_host.ShowStatusText(kStatusCdTextError);
        } else if (ParseCdTextReport(SplitLines(report), disc, trackLines)) {
            m_host.ShowStatusText({}); // the question is answered
            m_host.ShowSourceCaption(kCaptionCdText);
            code = kSourceCdText;
        }
    }

    // A program that is ending asks no more helpers (its load keeps nothing of this run).
    if (code == kSourceNone && !platform::IsProgramEnding()) {
        m_host.ShowStatusText(kStatusAskingMeta);
        if (RunMetaFetcher(key)) {
            ReadMetaFile(key, disc);
            m_host.ShowStatusText(kStatusMetaFound);
            m_host.ShowSourceCaption(kCaptionMetaFetcher);
            code = kSourceMetaFetcher;
        } else {
            m_host.ShowStatusText(kStatusMetaMissing);
        }
    }

    if (code == kSourceNone) {
        m_host.ShowSourceCaption(kCaptionDefaults);
        FillDefaultDisc(disc, discTracks > 0 ? discTracks : trackLines);
        m_host.ShowStatusText(kStatusDefaultNames);
    } else {
        FitToDiscTracks(disc, discTracks);
    }
    return code;
}

std::string TCdInfoAcquirer::RunCdTextReader(std::string_view drive)
{
    if (TrimBlanks(drive).empty())
        return {};
    // RuvoTrax takes the drive letter and a colon as one argument.
    const std::string program = platform::ToHostPath(m_programFolder + "RuvoTrax");
    const std::string driveArgument = platform::AnsiToUtf8(std::string(1, drive.front()) + ":");
    return RunBatchCapture(ShellQuote(program) + " " + ShellQuote(driveArgument));
}

std::string TCdInfoAcquirer::RunBatchCapture(std::string_view commandLine)
{
    const std::string folder = ExchangeFolder();
    const std::string tempFolder = GetTempFolder();
    if (folder.empty() || tempFolder.empty())
        return {};
    const std::string reportFile
        = tempFolder + platform::ExtractFileName(MakeTempName(m_programFolder)) + "res.dat";
    const std::string batchFile = folder + kBatchFileName;
    {
        std::ofstream batch(platform::ToHostPath(batchFile), std::ios::binary | std::ios::trunc);
        batch << commandLine << " > " << ShellQuote(platform::ToHostPath(reportFile)) << "\n";
        batch.close();
        if (!batch)
            return {};
    }

    platform::ProcessOptions options;
    options.workingFolder = folder;
    std::unique_ptr<platform::ChildProcess> child
        = platform::StartProcess({ "/bin/sh", batchFile }, options);
    if (!child)
        return {};
    bool hasEnded
        = platform::WaitForProcess(*child, m_cdTextReaderLimitMs) == platform::WaitResult::Exited;
    if (!hasEnded)
        platform::TerminateProcess(*child);
    child.reset();
    WaitWithMessages(kAfterCdTextReaderMs);

    // A run that had to be ended gave no answer, whatever it had written by then.
    std::string result;
    if (hasEnded) {
        if (std::optional<std::string> report = ReadFileStart(reportFile, kMaxHelperFileBytes)) {
            std::string kept;
            for (const std::string& line : SplitLines(*report)) {
                if (TrimBlanks(line).empty() || StartsWith(line, "//"))
                    continue;
                kept += line;
                kept += "\r\n";
            }
            result = TrimBlanks(kept);
        }
    }
    platform::RemoveFile(batchFile);
    platform::RemoveFile(reportFile);
    return result;
}

bool TCdInfoAcquirer::RunMetaFetcher(std::string_view key)
{
    std::unique_ptr<platform::ChildProcess> child
        = platform::StartProcess({ m_programFolder + "RuvoMeta" });
    if (child) {
        if (child->IsRunning())
            m_host.SetLabel1Caption(kFetcherRunning);
        if (platform::WaitForProcess(*child, m_metaFetcherLimitMs)
            == platform::WaitResult::TimedOut)
            platform::TerminateProcess(*child);
        child.reset();
    }
    m_host.SetLabel1Caption(kFetcherEnded);
    WaitWithMessages(kAfterMetaFetcherMs);

    if (platform::FileExists(m_programFolder + kNoAnswerFileName))
        return false;
    const std::string folder = ExchangeFolder();
    return !folder.empty() && platform::FileExists(folder + std::string(key) + ".ini");
}

void TCdInfoAcquirer::ReadMetaFile(std::string_view key, TLocalCDDB& disc)
{
    const std::string folder = ExchangeFolder();
    std::optional<std::string> content;
    if (!folder.empty())
        content = ReadFileStart(folder + std::string(key) + ".ini", kMaxHelperFileBytes);
    if (!content) {
        SetTrackCount(disc, 0);
        return;
    }
    FillDiscFromMetaText(*content, key, disc);
}

std::string MakeTempName(std::string_view folder) { return MakeTempName(folder, LocalNow()); }

std::string MakeTempName(std::string_view folder, const TLocalDateTime& time)
{
    // Year to second, then the milliseconds in at least two digits: 16 or 17 digits.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%02d", time.Year, time.Month,
        time.Day, time.Hour, time.Minute, time.Second, time.Millisecond);
    const std::string_view digits(stamp);
    const unsigned long long last = static_cast<unsigned long long>(digits.back() - '0');
    unsigned long long lastFifteen = 0;
    const std::string_view tail = digits.substr(digits.size() > 15 ? digits.size() - 15 : 0);
    std::from_chars(tail.data(), tail.data() + tail.size(), lastFifteen);
    const std::string value = std::to_string(lastFifteen / 5 + last);

    std::string name(folder);
    if (!name.empty() && name.back() != '/')
        name += '/';
    name += 'h';
    name += value.substr(value.size() > 7 ? value.size() - 7 : 0);
    name += ".htm";
    return name;
}

bool ParseCdTextReport(const std::vector<std::string>& lines, TLocalCDDB& disc, int& trackLines)
{
    trackLines = 0;
    const bool isBlank = std::all_of(lines.begin(), lines.end(),
        [](const std::string& line) { return TrimBlanks(line).empty(); });
    if (isBlank) {
        SetTrackCount(disc, 0);
        return false;
    }

    disc.Year.clear();
    disc.Composer.clear();
    disc.Arranger.clear();
    disc.Lyricist.clear();
    disc.Band.clear();
    disc.AlbumId.clear();
    disc.Genre = kDefaultGenre;

    // Only a title read from this report names the disc; one left from the previous disc
    // must not.
    bool hasTitleLine = false;
    std::vector<std::string> tracks;
    for (const std::string& line : lines) {
        if (TrimBlanks(line).empty() || line.find("//") != std::string::npos)
            continue;
        if (StartsWith(line, "Artist")) {
            disc.Artist = TrimBlanks(After(line, ":"));
        } else if (StartsWith(line, "Title")) {
            disc.Title = TrimBlanks(After(line, ":"));
            disc.Album = disc.Title;
            hasTitleLine = true;
        } else if (StartsWith(line, "comment")) {
            ParseInfoKeys(UnquoteText(From(line, 8)), disc.AlbumId, disc.Lyricist, disc.Composer,
                disc.Arranger, disc.Band, disc.Album, disc.Comment);
        } else if (StartsWith(line, "year")) {
            if (std::string_view year = From(line, 5); !year.empty())
                disc.Year = year;
        } else if (StartsWith(line, "genre")) {
            if (std::string_view genre = From(line, 6); !genre.empty())
                disc.Genre = genre;
        } else if (StartsWith(line, "Track")) {
            // Lines beyond what a CD can hold are noise, not tracks.
            if (tracks.size() < static_cast<size_t>(kMaxTracks))
                tracks.push_back(TrimBlanks(After(line, ": ")));
        }
    }

    trackLines = static_cast<int>(tracks.size());
    SetTrackCount(disc, trackLines);
    disc.TotalSeconds = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        TCdTrack& track = disc.Tracks[i];
        const std::string_view text = tracks[i];
        track.Genre.clear();
        // "4:05  Title": the length up to the first blank, the title after it. Without a blank
        // there is no length and the whole text is the title.
        const size_t blank = text.find(' ');
        const std::string_view length
            = blank == std::string_view::npos ? std::string_view() : text.substr(0, blank);
        const std::string title = blank == std::string_view::npos
            ? std::string(text)
            : TrimBlanks(text.substr(blank + 1));
        track.Duration = ParseTimeText(length);
        disc.TotalSeconds += track.Duration;
        const size_t slash = title.find(" / ");
        if (slash != std::string::npos) {
            track.Artist = title.substr(0, slash);
            track.Title = title.substr(slash + 3);
        } else {
            track.Artist = disc.Artist;
            track.Title = title;
        }
        track.SongId = MakeSongId(track.Title, 0);
    }
    return hasTitleLine && TrimBlanks(disc.Title) != "?";
}

void FillDiscFromMetaText(std::string_view text, std::string_view key, TLocalCDDB& disc)
{
    // name (lower case) -> value of its first line; a line without "=" names nothing.
    std::unordered_map<std::string, std::string> values;
    for (const std::string& line : SplitLines(text)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values.try_emplace(
                LowerAscii(std::string_view(line).substr(0, equals)), line.substr(equals + 1));
    }
    auto value = [&values](std::string_view name) -> std::string {
        const auto found = values.find(LowerAscii(name));
        return found == values.end() ? std::string() : found->second;
    };

    disc.Title = value("Album");
    disc.Album = value("Album");
    disc.Artist = value("Artist:01");
    disc.Composer.clear();
    disc.Arranger.clear();
    disc.Lyricist.clear();
    disc.Band.clear();
    disc.AlbumId = key;
    // RuvoMeta writes the release date per track; a disc-wide date is taken first if present.
    disc.Year = FirstChars(value("ReleaseDate"), 4);
    if (disc.Year.empty())
        disc.Year = FirstChars(value("ReleaseDate:01"), 4);
    disc.Genre = value("Genre:01");

    SetTrackCount(disc, std::clamp(ParseStoredCount(value("NumTracks")), 0, kMaxTracks));
    for (int n = 1; n <= disc.NumTracks; ++n) {
        TCdTrack& track = disc.Tracks[static_cast<size_t>(n - 1)];
        track.Artist = value(NumberedKey("Artist", n));
        track.Title = value(NumberedKey("Title", n));
        track.Genre = value(NumberedKey("Genre", n));
        track.SongId = MakeSongId(track.Title, 0);
    }
}

void FillDefaultDisc(TLocalCDDB& disc, int count)
{
    disc.Title = kUnknownDiscTitle;
    disc.Album = kUnknownAlbum;
    disc.Artist = kUnknownArtist;
    disc.Year.clear();
    disc.Genre = kDefaultGenre;
    disc.TotalSeconds = 0;
    disc.Composer.clear();
    disc.Arranger.clear();
    disc.Lyricist.clear();
    disc.Band.clear();
    disc.AlbumId.clear();
    SetTrackCount(disc, count);
    for (int n = 1; n <= disc.NumTracks; ++n)
        FillDefaultTrack(disc.Tracks[static_cast<size_t>(n - 1)], n);
}

std::string ShellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace ruvobox
