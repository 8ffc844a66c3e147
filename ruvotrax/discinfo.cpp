#include "ruvotrax/discinfo.h"

namespace ruvotrax {

namespace {

constexpr size_t kMaxString = 255;
constexpr int kMaxPacks = 255;
constexpr size_t kPackBytes = 18;

TrackEntry& EntryFor(DiscInfo& disc, size_t track)
{
    if (disc.Entries.size() <= track)
        disc.Entries.resize(track + 1);
    return disc.Entries[track];
}

} // namespace

int32_t FramesOf(uint8_t minutes, uint8_t seconds, uint8_t frames)
{
    return (int32_t { minutes } * 60 + seconds) * 75 + frames;
}

TrackMsf MsfOf(int32_t frames)
{
    if (frames < 0)
        frames = 0;
    return { static_cast<uint8_t>((frames / 4500) & 0xFF), static_cast<uint8_t>((frames / 75) % 60),
        static_cast<uint8_t>(frames % 75) };
}

void ParseToc(DiscInfo& disc, const uint8_t* buffer, size_t size)
{
    if (size < 4)
        return;
    const int last = buffer[3];
    if (disc.LastTrack == last)
        return;
    // Descriptors 0..last (the lead-out is descriptor last) must lie in the buffer.
    if (last < disc.LastTrack || 4 + 8 * (size_t(last) + 1) > size)
        return;
    auto framesAt = [&](int descriptor) {
        const uint8_t* d = buffer + 4 + 8 * descriptor;
        return FramesOf(d[5], d[6], d[7]);
    };
    for (int n = disc.LastTrack + 1; n <= last; ++n) {
        int32_t start = framesAt(n - 1);
        int32_t next = framesAt(n);
        TrackEntry& entry = EntryFor(disc, static_cast<size_t>(n));
        entry.Number = n;
        entry.Start = MsfOf(start);
        entry.Length = MsfOf(next > start ? next - start : 0);
        entry.IsAudio = (buffer[4 + 8 * (n - 1) + 1] & 0x04) == 0;
    }
    disc.LastTrack = last;
    disc.LeadOut = framesAt(last);
}

void ParseCdText(DiscInfo& disc, const uint8_t* buffer, size_t size)
{
    std::vector<std::string> titles;
    std::vector<std::string> performers;
    size_t titleCount = 0;
    size_t performerCount = 0;
    std::string s;

    // list[count] := s, the list growing as needed; a non-empty s advances count.
    auto store = [&](std::vector<std::string>& list, size_t& count, std::string& discField, int j) {
        if (j == 0) {
            discField = s;
        } else {
            if (list.size() <= count)
                list.resize(count + 1);
            list[count] = s;
        }
        if (!s.empty()) {
            ++count;
            if (list.size() < count)
                list.resize(count);
        }
    };

    for (int i = 0; i < kMaxPacks; ++i) {
        size_t offset = 4 + kPackBytes * static_cast<size_t>(i);
        if (offset + kPackBytes > size)
            break;
        const uint8_t* pack = buffer + offset;
        if (pack[2] != i)
            break;
        const uint8_t type = pack[0];
        const int block = (pack[3] >> 4) & 0x07;
        if (type < 0x80 || type > 0x85 || block != 0)
            continue;
        int j = pack[1];
        for (int k = 0; k < 12; ++k) {
            const uint8_t byte = pack[4 + k];
            if (byte != 0) {
                // Bytes past the 255th of one string are dropped; the string still ends at
                // its terminator, so the strings after it keep their places.
                if (s.size() < kMaxString)
                    s.push_back(static_cast<char>(byte));
                continue;
            }
            switch (type) {
            case 0x80:
                store(titles, titleCount, disc.Title, j);
                break;
            case 0x81:
                store(performers, performerCount, disc.Artist, j);
                break;
            case 0x85:
                disc.Info += s;
                break;
            default:
                break;
            }
            s.clear();
            ++j;
        }
    }

    if (titles.size() > 1) {
        for (size_t k = 1; k < titles.size(); ++k) {
            std::string title = titles[k];
            if (k < performers.size() && !performers[k].empty() && performers[k] != disc.Artist)
                title = performers[k] + " / " + titles[k];
            EntryFor(disc, k).Title = title;
        }
    }
}

} // namespace ruvotrax
