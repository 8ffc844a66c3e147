/*
 * Finds the first sound track in an MP4 file's moov box (or the one with the given track id) and
 * gathers what its playing length depends on: the media timescale, the total sample ticks from
 * stts, the first playing edit from elst and an iTunSMPB gapless note. ReadMoov walks the file's
 * top-level boxes by their headers and loads only the moov body into memory; ParseMp4Moov then
 * walks that body with ForEachBox and Child, bounds-checking every read through Bytes::Has.
 * PlayingTicks combines the gathered fields into the track's playable length in media ticks.
 */
#include "platform/audio/mp4timing.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace platform::audio {
namespace {

    // A moov body over 64 MiB is refused instead of read into memory.
    constexpr uint64_t kMaxMoovBytes = 64u << 20;
    // A bound on a track's length in ticks (over 800 years at 384 kHz) that keeps the sums
    // from overflowing.
    constexpr uint64_t kMaxTicks = uint64_t { 1 } << 52;

    uint32_t Be32(const uint8_t* p)
    {
        return (uint32_t { p[0] } << 24) | (uint32_t { p[1] } << 16) | (uint32_t { p[2] } << 8)
            | p[3];
    }
    uint64_t Be64(const uint8_t* p) { return (uint64_t { Be32(p) } << 32) | Be32(p + 4); }

    // A view of bytes; every read checks that the bytes are there.
    struct Bytes
    {
        const uint8_t* data = nullptr;
        size_t size = 0;

        // Checking at <= size first lets n be compared with size - at, so at + n is never formed
        // and cannot wrap.
        bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    };

    // Calls visit(type, body) for each box in bytes; stops at the first box that does not fit.
    template <typename Visit> void ForEachBox(Bytes bytes, Visit visit)
    {
        size_t at = 0;
        while (bytes.Has(at, 8)) {
            uint64_t size = Be32(bytes.data + at);
            const std::string_view type(reinterpret_cast<const char*>(bytes.data + at + 4), 4);
            size_t header = 8;
            // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of
            // the enclosing bytes.
            if (size == 1) {
                if (!bytes.Has(at, 16))
                    return;
                size = Be64(bytes.data + at + 8);
                header = 16;
            } else if (size == 0) {
                size = bytes.size - at;
            }
            // A box smaller than its own header or running past the bytes ends the walk, so no box
            // after it is visited.
            if (size < header || !bytes.Has(at, size))
                return;
            visit(type, Bytes { bytes.data + at + header, static_cast<size_t>(size - header) });
            at += static_cast<size_t>(size);
        }
    }

    // Body of the first child of that type, or an empty Bytes when there is none; every Has on an
    // empty Bytes fails, so a chain of Child calls through a missing box yields empty too.
    Bytes Child(Bytes parent, std::string_view wanted)
    {
        Bytes found;
        bool seen = false;
        ForEachBox(parent, [&](std::string_view type, Bytes body) {
            if (!seen && type == wanted) {
                found = body;
                seen = true;
            }
        });
        return found;
    }

    // Timescale of an mvhd or mdhd box (version 0: 32-bit times, version 1: 64-bit).
    uint32_t Timescale(Bytes box)
    {
        if (!box.Has(0, 4))
            return 0;
        // After 4 bytes of version and flags come the creation and modification times, 4 bytes
        // each in version 0 (timescale at 12) and 8 bytes each in version 1 (timescale at 20).
        const size_t at = box.data[0] == 1 ? 20 : 12;
        return box.Has(at, 4) ? Be32(box.data + at) : 0;
    }

    uint32_t TrackId(Bytes tkhd)
    {
        if (!tkhd.Has(0, 4))
            return 0;
        // The track id sits after the same two times as the timescale in mvhd and mdhd.
        const size_t at = tkhd.data[0] == 1 ? 20 : 12;
        return tkhd.Has(at, 4) ? Be32(tkhd.data + at) : 0;
    }

    bool IsSound(Bytes hdlr)
    {
        // The handler type follows 4 bytes of version and flags and 4 bytes of pre-defined field.
        return hdlr.Has(8, 4) && std::memcmp(hdlr.data + 8, "soun", 4) == 0;
    }

    std::optional<uint64_t> SampleTicks(Bytes stts)
    {
        if (!stts.Has(0, 8))
            return std::nullopt;
        const uint32_t entries = Be32(stts.data + 4);
        if (!stts.Has(8, uint64_t { entries } * 8))
            return std::nullopt;
        uint64_t total = 0;
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* e = stts.data + 8 + size_t { i } * 8;
            // Each entry is a sample count times a sample delta: entries of 1000 × 1024 and 1 ×
            // 512 give 1,024,512 ticks.
            total += uint64_t { Be32(e) } * Be32(e + 4);
            if (total > kMaxTicks)
                return std::nullopt;
        }
        return total;
    }

    // The first edit that plays media (an empty edit has media time -1).
    void ReadEdit(Bytes elst, Mp4AudioTiming* timing)
    {
        if (!elst.Has(0, 8))
            return;
        const bool wide = elst.data[0] == 1;
        const uint32_t entries = Be32(elst.data + 4);
        // A version 1 entry is a 64-bit duration and media time plus 4 bytes of rate; version 0
        // has 32-bit times.
        const size_t entryBytes = wide ? 20 : 12;
        for (uint32_t i = 0; i < entries; ++i) {
            const size_t at = 8 + size_t { i } * entryBytes;
            if (!elst.Has(at, entryBytes))
                return;
            const uint8_t* e = elst.data + at;
            const uint64_t duration = wide ? Be64(e) : Be32(e);
            // The 32-bit media time is read as signed so that an empty edit's -1 is seen as
            // negative.
            const int64_t mediaTime
                = wide ? static_cast<int64_t>(Be64(e + 8)) : static_cast<int32_t>(Be32(e + 4));
            if (mediaTime < 0)
                continue;
            // Only the first playing edit counts; if its values are out of bounds, hasEdit stays
            // false.
            if (static_cast<uint64_t>(mediaTime) > kMaxTicks || duration > kMaxTicks)
                return;
            timing->hasEdit = true;
            timing->editDuration = duration;
            timing->editMediaTime = mediaTime;
            return;
        }
    }

    // Parses the hex fields of an iTunSMPB text: " 00000000 PPPPPPPP DDDDDDDD LLLLLLLLLLLLLLLL ..."
    // (zero, priming, padding, length).
    void ReadGaplessNote(std::string_view text, Mp4AudioTiming* timing)
    {
        uint64_t fields[4] = {};
        size_t at = 0;
        // A field with no digits, a non-hex character or more than 16 digits leaves timing
        // untouched; the padding field is parsed but not used.
        for (uint64_t& field : fields) {
            while (at < text.size() && text[at] == ' ')
                ++at;
            size_t digits = 0;
            for (; at < text.size() && text[at] != ' '; ++at, ++digits) {
                const char c = text[at];
                const int v = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                    : c >= 'a' && c <= 'f'         ? c - 'a' + 10
                                                   : -1;
                if (v < 0 || digits >= 16)
                    return;
                field = field * 16 + static_cast<uint64_t>(v);
            }
            if (digits == 0)
                return;
        }
        // A text whose priming field is 00000840 and whose length field is 000000000000AC44 gives
        // a priming of 2112 and 44100 frames.
        if (fields[1] > kMaxTicks || fields[3] == 0 || fields[3] > kMaxTicks)
            return;
        timing->hasGaplessNote = true;
        timing->notePriming = static_cast<int64_t>(fields[1]);
        timing->noteFrames = static_cast<int64_t>(fields[3]);
    }

    // moov/udta/meta/ilst/"----" items: a "name" and a "data" box each.
    void FindGaplessNote(Bytes moov, Mp4AudioTiming* timing)
    {
        Bytes meta = Child(Child(moov, "udta"), "meta");
        // An ISO meta box starts with version and flags, a QuickTime one with its children.
        if (meta.Has(0, 8) && std::memcmp(meta.data + 4, "hdlr", 4) != 0)
            meta = Bytes { meta.data + 4, meta.size - 4 };
        ForEachBox(Child(meta, "ilst"), [&](std::string_view type, Bytes item) {
            if (type != "----")
                return;
            const Bytes name = Child(item, "name");
            const Bytes data = Child(item, "data");
            constexpr std::string_view kName = "iTunSMPB";
            // The name body is 4 bytes of version and flags and then exactly "iTunSMPB"; the data
            // body holds a 4-byte type and a 4-byte locale before the text.
            if (name.size != 4 + kName.size()
                || std::memcmp(name.data + 4, kName.data(), kName.size()) != 0 || !data.Has(0, 8))
                return;
            ReadGaplessNote(
                std::string_view(reinterpret_cast<const char*>(data.data + 8), data.size - 8),
                timing);
        });
    }

    std::optional<std::vector<uint8_t>> ReadMoov(const std::string& utf8Path)
    {
        std::ifstream file(utf8Path, std::ios::binary);
        if (!file)
            return std::nullopt;
        file.seekg(0, std::ios::end);
        const uint64_t fileSize = static_cast<uint64_t>(file.tellg());
        uint64_t at = 0;
        // Only the box headers are read on the way, so large boxes such as the media data before
        // moov are skipped by seeking.
        while (at + 8 <= fileSize) {
            uint8_t header[16];
            file.seekg(static_cast<std::streamoff>(at));
            if (!file.read(reinterpret_cast<char*>(header), 8))
                return std::nullopt;
            uint64_t size = Be32(header);
            uint64_t headerBytes = 8;
            if (size == 1) {
                if (!file.read(reinterpret_cast<char*>(header + 8), 8))
                    return std::nullopt;
                size = Be64(header + 8);
                headerBytes = 16;
            } else if (size == 0) {
                size = fileSize - at;
            }
            // A box that claims more bytes than remain in the file aborts the search.
            if (size < headerBytes || size > fileSize - at)
                return std::nullopt;
            if (std::memcmp(header + 4, "moov", 4) == 0) {
                if (size - headerBytes > kMaxMoovBytes)
                    return std::nullopt;
                std::vector<uint8_t> body(static_cast<size_t>(size - headerBytes));
                file.seekg(static_cast<std::streamoff>(at + headerBytes));
                if (!file.read(reinterpret_cast<char*>(body.data()),
                        static_cast<std::streamsize>(body.size())))
                    return std::nullopt;
                return body;
            }
            at += size;
        }
        return std::nullopt;
    }

} // namespace

int64_t Mp4AudioTiming::PlayingTicks() const
{
    // Without an edit, the note's frame count is the length, clamped to the media ticks left after
    // its priming.
    if (!hasEdit && hasGaplessNote) {
        return std::clamp<int64_t>(
            noteFrames, 0, std::max<int64_t>(static_cast<int64_t>(mediaDuration) - notePriming, 0));
    }
    const int64_t afterPriming = static_cast<int64_t>(mediaDuration) - editMediaTime;
    if (!hasEdit || movieTimescale == 0 || afterPriming < 0)
        return std::max<int64_t>(afterPriming, 0);
    // editDuration (at most 2^52) times a 32-bit timescale can pass 64 bits, so the product is
    // taken in 128 bits and capped at afterPriming + 1 before narrowing.
    const int64_t edit = static_cast<int64_t>(std::min<__int128>(
        static_cast<__int128>(editDuration) * mediaTimescale / movieTimescale, afterPriming + 1));
    // Media ticks per movie tick, rounded up. With movie timescale 600 and media 44100 this is 74:
    // 441000 media ticks less 2112 of priming leaves 438888, and an edit of 5971 movie ticks
    // converts to 438868; the 20-tick gap is under 74, so 438888 plays.
    const int64_t oneMovieTick = (mediaTimescale + movieTimescale - 1) / movieTimescale;
    if (edit <= afterPriming && afterPriming - edit < oneMovieTick)
        return afterPriming;
    return std::min(edit, afterPriming);
}

std::optional<Mp4AudioTiming> ReadMp4AudioTiming(const std::string& utf8Path, uint32_t trackId)
{
    const auto moov = ReadMoov(utf8Path);
    if (!moov)
        return std::nullopt;
    // Nullopt also when the file cannot be opened or has no complete moov box.
    return ParseMp4Moov(
        std::string_view(reinterpret_cast<const char*>(moov->data()), moov->size()), trackId);
}

std::optional<Mp4AudioTiming> ParseMp4Moov(std::string_view moovBody, uint32_t trackId)
{
    const Bytes moovBytes { reinterpret_cast<const uint8_t*>(moovBody.data()), moovBody.size() };
    const uint32_t movieTimescale = Timescale(Child(moovBytes, "mvhd"));
    // trackId 0 takes the first sound track; the movie timescale stays 0 if mvhd is missing, a
    // case PlayingTicks handles.
    std::optional<Mp4AudioTiming> result;
    ForEachBox(moovBytes, [&](std::string_view type, Bytes trak) {
        if (result || type != "trak")
            return;
        const uint32_t id = TrackId(Child(trak, "tkhd"));
        const Bytes mdia = Child(trak, "mdia");
        if ((trackId != 0 && id != trackId) || !IsSound(Child(mdia, "hdlr")))
            return;
        const auto ticks = SampleTicks(Child(Child(Child(mdia, "minf"), "stbl"), "stts"));
        const uint32_t mediaTimescale = Timescale(Child(mdia, "mdhd"));
        // A track without a usable stts or mdhd timescale is skipped and later tracks are still
        // tried.
        if (!ticks || mediaTimescale == 0)
            return;
        Mp4AudioTiming timing;
        timing.trackId = id;
        timing.mediaTimescale = mediaTimescale;
        timing.mediaDuration = *ticks;
        timing.movieTimescale = movieTimescale;
        ReadEdit(Child(Child(trak, "edts"), "elst"), &timing);
        // The gapless note lives under moov/udta, not under the track, so every track gets the
        // same note.
        FindGaplessNote(moovBytes, &timing);
        result = timing;
    });
    return result;
}

} // namespace platform::audio
