#include "platform/drives/cuesheet.h"

#include <algorithm>
#include <cctype>

#include "platform/text/text.h"

namespace platform {

namespace {

constexpr size_t kMaxSheetBytes = 1 << 20;
constexpr int32_t kMaxDiscFrames = 100 * 60 * 75 - kLeadInFrames; // up to 99:59:74 absolute

std::string_view TrimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x))
                   == std::toupper(static_cast<unsigned char>(y));
           });
}

// Splits off the next word (or quoted string) of line.
std::string_view NextWord(std::string_view& line)
{
    line = TrimSpaces(line);
    if (line.empty())
        return {};
    if (line.front() == '"') {
        size_t end = line.find('"', 1);
        std::string_view word = line.substr(1, end == std::string_view::npos ? end : end - 1);
        line = end == std::string_view::npos ? std::string_view {} : line.substr(end + 1);
        return word;
    }
    size_t end = line.find_first_of(" \t");
    std::string_view word = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view {} : line.substr(end);
    return word;
}

// A text argument: a quoted string, or the rest of the line.
std::string_view TextArgument(std::string_view rest)
{
    rest = TrimSpaces(rest);
    if (!rest.empty() && rest.front() == '"')
        return NextWord(rest);
    return rest;
}

std::optional<int> ParseNumber(std::string_view s, int maxDigits)
{
    if (s.empty() || s.size() > static_cast<size_t>(maxDigits))
        return std::nullopt;
    int value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "mm:ss:ff" as frames.
std::optional<int32_t> ParseCueMsf(std::string_view s)
{
    size_t first = s.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    size_t second = s.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto m = ParseNumber(s.substr(0, first), 3);
    auto sec = ParseNumber(s.substr(first + 1, second - first - 1), 2);
    auto f = ParseNumber(s.substr(second + 1), 2);
    if (!m || !sec || !f || *sec >= 60 || *f >= kFramesPerSecond)
        return std::nullopt;
    int32_t frames = MsfToFrames({ *m, *sec, *f });
    if (frames > kMaxDiscFrames)
        return std::nullopt;
    return frames;
}

bool Fail(std::string* error, int lineNo, std::string_view what)
{
    if (error) {
        *error = lineNo > 0 ? "line " + std::to_string(lineNo) + ": " + std::string(what)
                            : std::string(what);
    }
    return false;
}

} // namespace

int CueSectorBytes(CueTrackMode mode)
{
    return mode == CueTrackMode::Mode1Cooked ? 2048 : kRawSectorBytes;
}

std::optional<CueSheet> ParseCueSheet(std::string_view bytes, std::string* error)
{
    if (bytes.size() > kMaxSheetBytes) {
        Fail(error, 0, "cue sheet too large");
        return std::nullopt;
    }
    bool isUtf8 = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (isUtf8)
        bytes.remove_prefix(3);
    auto toUtf8 = [&](std::string_view s) { return isUtf8 ? std::string(s) : AnsiToUtf8(s); };
    auto toAnsi = [&](std::string_view s) { return isUtf8 ? Utf8ToCp932(s) : std::string(s); };

    CueSheet sheet;
    CueTrack* track = nullptr;
    int lastIndexNumber = -1;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        std::string_view line
            = bytes.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? bytes.size() : end + 1;
        ++lineNo;

        std::string_view rest = line;
        std::string_view keyword = NextWord(rest);
        if (keyword.empty())
            continue;

        auto textField = [&](std::string CueText::*field) {
            CueText& target = track ? track->text : sheet.text;
            target.*field = toUtf8(TextArgument(rest));
        };

        if (EqualsNoCase(keyword, "REM")) {
            continue;
        } else if (EqualsNoCase(keyword, "FILE")) {
            // The type is the last word; the name is everything before it.
            std::string_view args = TrimSpaces(rest);
            std::string_view name;
            std::string_view type;
            if (!args.empty() && args.front() == '"') {
                name = NextWord(args);
                type = NextWord(args);
            } else {
                size_t lastSpace = args.find_last_of(" \t");
                if (lastSpace == std::string_view::npos) {
                    Fail(error, lineNo, "FILE without a type");
                    return std::nullopt;
                }
                name = TrimSpaces(args.substr(0, lastSpace));
                type = args.substr(lastSpace + 1);
            }
            CueFile file;
            file.name = toAnsi(name);
            if (EqualsNoCase(type, "BINARY")) {
                file.type = CueFileType::Binary;
            } else if (EqualsNoCase(type, "MOTOROLA")) {
                file.type = CueFileType::Motorola;
            } else if (EqualsNoCase(type, "WAVE")) {
                file.type = CueFileType::Wave;
            } else {
                Fail(error, lineNo, "unsupported FILE type (BINARY, MOTOROLA or WAVE expected)");
                return std::nullopt;
            }
            if (file.name.empty()) {
                Fail(error, lineNo, "FILE without a name");
                return std::nullopt;
            }
            sheet.files.push_back(std::move(file));
        } else if (EqualsNoCase(keyword, "TRACK")) {
            if (sheet.files.empty()) {
                Fail(error, lineNo, "TRACK before any FILE");
                return std::nullopt;
            }
            if (track && track->index1 < 0) {
                Fail(error, lineNo, "previous track has no INDEX 01");
                return std::nullopt;
            }
            auto number = ParseNumber(NextWord(rest), 2);
            if (!number || *number < 1) {
                Fail(error, lineNo, "bad track number");
                return std::nullopt;
            }
            if (!sheet.tracks.empty() && *number != sheet.tracks.back().number + 1) {
                Fail(error, lineNo, "track numbers out of order");
                return std::nullopt;
            }
            std::string_view mode = NextWord(rest);
            CueTrack t;
            t.number = *number;
            t.fileIndex = static_cast<int>(sheet.files.size()) - 1;
            if (EqualsNoCase(mode, "AUDIO")) {
                t.mode = CueTrackMode::Audio;
            } else if (EqualsNoCase(mode, "MODE1/2352")) {
                t.mode = CueTrackMode::Mode1Raw;
            } else if (EqualsNoCase(mode, "MODE1/2048")) {
                t.mode = CueTrackMode::Mode1Cooked;
            } else if (EqualsNoCase(mode, "MODE2/2352")) {
                t.mode = CueTrackMode::Mode2Raw;
            } else {
                Fail(error, lineNo, "unsupported track mode");
                return std::nullopt;
            }
            sheet.tracks.push_back(std::move(t));
            track = &sheet.tracks.back();
            lastIndexNumber = -1;
        } else if (EqualsNoCase(keyword, "INDEX")) {
            if (!track) {
                Fail(error, lineNo, "INDEX outside a track");
                return std::nullopt;
            }
            auto number = ParseNumber(NextWord(rest), 2);
            auto frames = ParseCueMsf(NextWord(rest));
            if (!number || !frames) {
                Fail(error, lineNo, "bad INDEX");
                return std::nullopt;
            }
            if (*number <= lastIndexNumber) {
                Fail(error, lineNo, "indexes out of order");
                return std::nullopt;
            }
            if (*number == 0) {
                track->index0 = *frames;
            } else if (*number == 1) {
                if (track->index0 > *frames) {
                    Fail(error, lineNo, "INDEX 01 before INDEX 00");
                    return std::nullopt;
                }
                track->index1 = *frames;
            } else if (track->index1 < 0 || *frames < track->index1) {
                Fail(error, lineNo, "index before INDEX 01");
                return std::nullopt;
            }
            lastIndexNumber = *number;
        } else if (EqualsNoCase(keyword, "PREGAP") || EqualsNoCase(keyword, "POSTGAP")) {
            auto frames = ParseCueMsf(NextWord(rest));
            if (!track || !frames) {
                Fail(error, lineNo, "bad gap");
                return std::nullopt;
            }
            (EqualsNoCase(keyword, "PREGAP") ? track->pregap : track->postgap) = *frames;
        } else if (EqualsNoCase(keyword, "FLAGS")) {
            if (!track)
                continue;
            for (std::string_view flag = NextWord(rest); !flag.empty(); flag = NextWord(rest)) {
                if (EqualsNoCase(flag, "DCP"))
                    track->flags |= 0x02;
                else if (EqualsNoCase(flag, "PRE"))
                    track->flags |= 0x01;
                else if (EqualsNoCase(flag, "4CH"))
                    track->flags |= 0x08;
            }
        } else if (EqualsNoCase(keyword, "ISRC")) {
            if (track)
                track->isrc = std::string(TextArgument(rest)).substr(0, 12);
        } else if (EqualsNoCase(keyword, "CATALOG")) {
            sheet.catalog = std::string(TextArgument(rest)).substr(0, 13);
        } else if (EqualsNoCase(keyword, "CDTEXTFILE")) {
            sheet.cdTextFile = toAnsi(TextArgument(rest));
        } else if (EqualsNoCase(keyword, "TITLE")) {
            textField(&CueText::title);
        } else if (EqualsNoCase(keyword, "PERFORMER")) {
            textField(&CueText::performer);
        } else if (EqualsNoCase(keyword, "SONGWRITER")) {
            textField(&CueText::songwriter);
        } else if (EqualsNoCase(keyword, "COMPOSER")) {
            textField(&CueText::composer);
        } else if (EqualsNoCase(keyword, "ARRANGER")) {
            textField(&CueText::arranger);
        } else if (EqualsNoCase(keyword, "MESSAGE")) {
            textField(&CueText::message);
        }
        // Other keywords (SONGWRITER variants of other tools, DISC_ID, ...) carry nothing a
        // drive shows; they are skipped.
    }

    if (sheet.tracks.empty()) {
        Fail(error, 0, "no tracks");
        return std::nullopt;
    }
    if (sheet.tracks.back().index1 < 0) {
        Fail(error, lineNo, "last track has no INDEX 01");
        return std::nullopt;
    }
    if (sheet.tracks.back().number > 99) {
        Fail(error, 0, "more than 99 tracks");
        return std::nullopt;
    }
    return sheet;
}

std::optional<DiscLayout> LayOutDisc(
    const CueSheet& sheet, const std::vector<int64_t>& fileSizes, std::string* error)
{
    if (fileSizes.size() != sheet.files.size() || sheet.tracks.empty()) {
        Fail(error, 0, "file sizes do not match the sheet");
        return std::nullopt;
    }
    DiscLayout layout;
    int64_t cursor = 0; // next LBA
    auto emitFile = [&](int fileIndex, int32_t fromFrame, int32_t toFrame, int sectorBytes) {
        if (toFrame <= fromFrame)
            return;
        DiscSegment segment;
        segment.startLba = static_cast<int32_t>(cursor);
        segment.frames = toFrame - fromFrame;
        segment.fileIndex = fileIndex;
        segment.fileOffset = int64_t { fromFrame } * sectorBytes;
        segment.sectorBytes = sectorBytes;
        segment.swapBytes = sheet.files[fileIndex].type == CueFileType::Motorola;
        layout.segments.push_back(segment);
        cursor += segment.frames;
    };
    auto emitSilence = [&](int32_t frames) {
        if (frames <= 0)
            return;
        DiscSegment segment;
        segment.startLba = static_cast<int32_t>(cursor);
        segment.frames = frames;
        layout.segments.push_back(segment);
        cursor += frames;
    };

    const CueTrack* previous = nullptr;
    for (size_t f = 0; f < sheet.files.size(); ++f) {
        int fileIndex = static_cast<int>(f);
        int sectorBytes = 0;
        for (const CueTrack& t : sheet.tracks) {
            if (t.fileIndex != fileIndex)
                continue;
            int bytes = CueSectorBytes(t.mode);
            if (sectorBytes != 0 && sectorBytes != bytes) {
                Fail(error, 0, "a file mixes sector sizes");
                return std::nullopt;
            }
            sectorBytes = bytes;
        }
        if (sectorBytes == 0) {
            if (fileSizes[f] > 0) {
                Fail(error, 0, "a FILE without tracks");
                return std::nullopt;
            }
            continue;
        }
        const int64_t fileFrames64 = fileSizes[f] / sectorBytes;
        if (fileFrames64 > kMaxDiscFrames) {
            Fail(error, 0, "file longer than a disc");
            return std::nullopt;
        }
        const int32_t fileFrames = static_cast<int32_t>(fileFrames64);

        int32_t position = 0;
        bool firstInFile = true;
        for (const CueTrack& t : sheet.tracks) {
            if (t.fileIndex != fileIndex)
                continue;
            int32_t gapStart = t.index0 >= 0 ? t.index0 : t.index1;
            if (gapStart < position || t.index1 > fileFrames
                || (t.index1 == fileFrames && fileFrames > 0)) {
                Fail(error, 0, "track " + std::to_string(t.number) + " lies outside its file");
                return std::nullopt;
            }
            emitFile(fileIndex, position, gapStart, sectorBytes);
            if (previous && !firstInFile)
                emitSilence(previous->postgap);
            emitSilence(t.pregap);
            emitFile(fileIndex, gapStart, t.index1, sectorBytes);
            TocTrack toc;
            toc.number = t.number;
            toc.startLba = static_cast<int32_t>(cursor);
            toc.control = static_cast<uint8_t>(
                (t.mode == CueTrackMode::Audio ? 0x00 : 0x04) | (t.flags & 0x0B));
            toc.isAudio = t.mode == CueTrackMode::Audio;
            layout.toc.tracks.push_back(toc);
            position = t.index1;
            previous = &t;
            firstInFile = false;
            if (cursor > kMaxDiscFrames) {
                Fail(error, 0, "disc longer than 99:59:74");
                return std::nullopt;
            }
        }
        emitFile(fileIndex, position, fileFrames, sectorBytes);
        if (previous)
            emitSilence(previous->postgap);
        if (cursor > kMaxDiscFrames) {
            Fail(error, 0, "disc longer than 99:59:74");
            return std::nullopt;
        }
    }
    // A track needs at least one frame of its own.
    for (size_t i = 0; i < layout.toc.tracks.size(); ++i) {
        int64_t next = i + 1 < layout.toc.tracks.size() ? layout.toc.tracks[i + 1].startLba : cursor;
        if (next <= layout.toc.tracks[i].startLba) {
            Fail(error, 0, "track " + std::to_string(layout.toc.tracks[i].number) + " is empty");
            return std::nullopt;
        }
    }
    layout.toc.firstTrack = layout.toc.tracks.front().number;
    layout.toc.lastTrack = layout.toc.tracks.back().number;
    layout.toc.leadOutLba = static_cast<int32_t>(cursor);
    return layout;
}

std::optional<WaveData> FindWaveData(std::string_view header, int64_t fileSize)
{
    auto u16 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(header[at]))
            | static_cast<uint32_t>(static_cast<unsigned char>(header[at + 1])) << 8;
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (header.size() < 12 || header.substr(0, 4) != "RIFF" || header.substr(8, 4) != "WAVE")
        return std::nullopt;
    bool formatOk = false;
    size_t at = 12;
    while (at + 8 <= header.size()) {
        std::string_view id = header.substr(at, 4);
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > header.size())
                return std::nullopt;
            uint32_t tag = u16(body);
            // WAVE_FORMAT_EXTENSIBLE carries PCM in its sub-format; its first two bytes say so.
            if (tag == 0xFFFE && size >= 40 && body + 26 <= header.size())
                tag = u16(body + 24);
            formatOk = tag == 1 && u16(body + 2) == 2 && u32(body + 4) == 44100 && u16(body + 12) == 4
                && u16(body + 14) == 16;
            if (!formatOk)
                return std::nullopt;
        } else if (id == "data") {
            if (!formatOk)
                return std::nullopt;
            WaveData data;
            data.offset = static_cast<int64_t>(body);
            // A data chunk that claims more than the file holds (a rip cut short, or a size
            // left at 0xFFFFFFFF by a streaming writer) ends at the end of the file.
            data.size = std::min<int64_t>(size, fileSize - data.offset);
            if (data.size < 0)
                return std::nullopt;
            return data;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace platform
