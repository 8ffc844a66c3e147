#include "platform/drives/cuesheet.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

using namespace platform;

namespace {

struct LayoutCase
{
    const char* name;
    std::string cue;
    std::vector<int64_t> fileSizes;
    std::vector<int32_t> starts; // TOC start LBAs
    int32_t leadOut;
};

constexpr int64_t kFrame = kRawSectorBytes;

TEST(CueSheetTest, LaysOutTracksGapsAndFiles)
{
    const LayoutCase cases[] = {
        { "one file, INDEX 00 gap inside the file",
            "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
            " TRACK 02 AUDIO\n  INDEX 01 00:05:00\n"
            " TRACK 03 AUDIO\n  INDEX 00 00:11:00\n  INDEX 01 00:12:00\n",
            { 1500 * kFrame }, { 0, 375, 900 }, 1500 },
        { "PREGAP adds silence before the track",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:05:00\n",
            { 1500 * kFrame }, { 0, 525 }, 1650 },
        { "POSTGAP adds silence after the track",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:01:00\n"
            "TRACK 02 AUDIO\nINDEX 01 00:05:00\nPOSTGAP 00:00:10\n",
            { 1500 * kFrame }, { 0, 450 }, 1585 },
        { "one file per track",
            "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
            "FILE \"b.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:01:00\n",
            { 400 * kFrame, 600 * kFrame }, { 0, 475 }, 1000 },
        { "a partial last sector is left out",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", { 100 * kFrame + 17 }, { 0 }, 100 },
        { "cooked data track counts 2048-byte sectors",
            "FILE d.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", { 300 * 2048 }, { 0 }, 300 },
        { "track numbers may start above 1",
            "FILE a.bin BINARY\nTRACK 05 AUDIO\nINDEX 01 00:00:00\nTRACK 06 AUDIO\nINDEX 01 00:01:00\n",
            { 150 * kFrame }, { 0, 75 }, 150 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto sheet = ParseCueSheet(c.cue, &error);
        ASSERT_TRUE(sheet) << error;
        auto layout = LayOutDisc(*sheet, c.fileSizes, &error);
        ASSERT_TRUE(layout) << error;
        std::vector<int32_t> starts;
        for (const auto& t : layout->toc.tracks)
            starts.push_back(t.startLba);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(layout->toc.leadOutLba, c.leadOut);
        EXPECT_EQ(layout->toc.firstTrack, sheet->tracks.front().number);
        EXPECT_EQ(layout->toc.lastTrack, sheet->tracks.back().number);
        // The segments cover the disc back to back.
        int32_t next = 0;
        for (const auto& s : layout->segments) {
            EXPECT_EQ(s.startLba, next);
            next += s.frames;
        }
        EXPECT_EQ(next, c.leadOut);
    }
}

TEST(CueSheetTest, RefusesSheetsThatDescribeNoDisc)
{
    const std::string ok = "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    struct Case
    {
        const char* name;
        std::string cue;
    };
    const Case cases[] = {
        { "empty", "" },
        { "no tracks", "FILE a.bin BINARY\nTITLE x\n" },
        { "track before FILE", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n" },
        { "truncated before INDEX 01", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:0" },
        { "last track without INDEX 01", ok + "TRACK 02 AUDIO\n" },
        { "track without INDEX 01 before the next", "FILE a.bin BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n" },
        { "tracks out of order", ok + "TRACK 03 AUDIO\nINDEX 01 00:01:00\n" },
        { "track number repeated", ok + "TRACK 01 AUDIO\nINDEX 01 00:01:00\n" },
        { "track 0", "FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n" },
        { "track 100", "FILE a.bin BINARY\nTRACK 100 AUDIO\nINDEX 01 00:00:00\n" },
        { "seconds 60", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n" },
        { "frames 75", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n" },
        { "minutes beyond a disc", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 100:00:00\n" },
        { "address not numeric", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 0x:00:00\n" },
        { "address without colons", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 4500\n" },
        { "INDEX 00 after INDEX 01", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:02:00\nINDEX 00 00:00:00\n" },
        { "INDEX 01 before INDEX 00", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:02:00\nINDEX 01 00:00:00\n" },
        { "unknown mode", "FILE a.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n" },
        { "MP3 file", "FILE a.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n" },
        { "FILE without type", "FILE a.bin\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n" },
        { "bad PREGAP", "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 2s\nINDEX 01 00:00:00\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(ParseCueSheet(c.cue, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(CueSheetTest, RefusesLayoutsThatLeaveTheFiles)
{
    struct Case
    {
        const char* name;
        std::string cue;
        std::vector<int64_t> sizes;
    };
    const Case cases[] = {
        { "index beyond the file", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:10:00\n", { 100 * kFrame } },
        { "empty file", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", { 0 } },
        { "two tracks at one address",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
            { 100 * kFrame } },
        { "index going back",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n",
            { 200 * kFrame } },
        { "file longer than a disc", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
            { int64_t { 100 } * 60 * 75 * kFrame } },
        { "gaps push the disc past 99:59:74",
            "FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 99:00:00\nINDEX 01 00:00:00\n", { 60 * 75 * kFrame } },
        { "file mixes sector sizes",
            "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
            { 200 * kFrame } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sheet = ParseCueSheet(c.cue);
        ASSERT_TRUE(sheet);
        std::string error;
        EXPECT_FALSE(LayOutDisc(*sheet, c.sizes, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(CueSheetTest, ReadsTextAsCp932OrAsUtf8AfterByteOrderMark)
{
    const std::string titleUtf8 = "表題曲ソ"; // both have 0x5C as trail byte in CP932
    const std::string cp932Cue = Utf8ToAnsi("PERFORMER \"歌手\"\r\nTITLE \"" + titleUtf8
        + "\"\r\nFILE \"曲.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    TITLE 無引用 の 題\r\n"
          "    SONGWRITER \"作者\"\r\n    ISRC JPABC0000001\r\n    INDEX 01 00:00:00\r\n");
    const std::string utf8Cue = "\xEF\xBB\xBF" + AnsiToUtf8(cp932Cue);
    for (const std::string* cue : { &cp932Cue, &utf8Cue }) {
        SCOPED_TRACE(cue == &cp932Cue ? "CP932" : "UTF-8");
        auto sheet = ParseCueSheet(*cue);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->text.title, titleUtf8);
        EXPECT_EQ(sheet->text.performer, "歌手");
        ASSERT_EQ(sheet->tracks.size(), 1u);
        EXPECT_EQ(sheet->tracks[0].text.title, "無引用 の 題");
        EXPECT_EQ(sheet->tracks[0].text.songwriter, "作者");
        EXPECT_EQ(sheet->tracks[0].isrc, "JPABC0000001");
        // File names stay ANSI, like every other path.
        EXPECT_EQ(sheet->files[0].name, Utf8ToAnsi("曲.bin"));
    }
}

TEST(CueSheetTest, FlagsSetTheControlNibble)
{
    auto sheet = ParseCueSheet("FILE a.bin BINARY\nTRACK 01 AUDIO\nFLAGS DCP PRE\nINDEX 01 00:00:00\n"
                               "TRACK 02 MODE1/2352\nINDEX 01 00:01:00\n");
    ASSERT_TRUE(sheet);
    auto layout = LayOutDisc(*sheet, { 200 * kFrame });
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->toc.tracks[0].control, 0x03);
    EXPECT_TRUE(layout->toc.tracks[0].isAudio);
    EXPECT_EQ(layout->toc.tracks[1].control, 0x04);
    EXPECT_FALSE(layout->toc.tracks[1].isAudio);
}

std::string Le(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

std::string Chunk(const std::string& id, const std::string& body)
{
    return id + Le(static_cast<uint32_t>(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string Fmt(int tag, int channels, int rate, int bits)
{
    return Chunk("fmt ", Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * channels * bits / 8, 4)
            + Le(channels * bits / 8, 2) + Le(bits, 2));
}

std::string Riff(const std::string& chunks)
{
    return "RIFF" + Le(static_cast<uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

TEST(CueSheetTest, FindsTheSectorDataOfWaveFiles)
{
    const std::string cd = Fmt(1, 2, 44100, 16);
    const std::string extensible = Chunk("fmt ",
        Le(0xFFFE, 2) + Le(2, 2) + Le(44100, 4) + Le(176400, 4) + Le(4, 2) + Le(16, 2) + Le(22, 2) + Le(16, 2)
            + Le(3, 4) + Le(1, 2) + std::string(14, 'g'));
    struct Case
    {
        const char* name;
        std::string file;
        int64_t extraBytes; // beyond what the header shows
        bool ok;
        int64_t offset;
        int64_t size;
    };
    const Case cases[] = {
        { "plain", Riff(cd + Chunk("data", std::string(8, 'x'))), 0, true, 44, 8 },
        { "odd-sized LIST chunk before the data",
            Riff(cd + Chunk("LIST", "INFOabc") + Chunk("data", std::string(8, 'x'))), 0, true, 60, 8 },
        { "extensible PCM", Riff(extensible + Chunk("data", std::string(8, 'x'))), 0, true, 68, 8 },
        { "data size beyond the file end is cut",
            Riff(cd) + "data" + Le(0xFFFFFFFF, 4) + std::string(100, 'x'), 0, true, 44, 100 },
        { "mono", Riff(Fmt(1, 1, 44100, 16) + Chunk("data", "xx")), 0, false, 0, 0 },
        { "48 kHz", Riff(Fmt(1, 2, 48000, 16) + Chunk("data", "xxxx")), 0, false, 0, 0 },
        { "24-bit", Riff(Fmt(1, 2, 44100, 24) + Chunk("data", "xxxxxx")), 0, false, 0, 0 },
        { "float", Riff(Fmt(3, 2, 44100, 16) + Chunk("data", "xxxx")), 0, false, 0, 0 },
        { "data before fmt", Riff(Chunk("data", "xxxx") + cd), 0, false, 0, 0 },
        { "no data chunk", Riff(cd), 0, false, 0, 0 },
        { "not RIFF", "RIFX" + Riff(cd).substr(4), 0, false, 0, 0 },
        { "truncated fmt", Riff(cd).substr(0, 30), 0, false, 0, 0 },
        { "empty", "", 0, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = FindWaveData(c.file, static_cast<int64_t>(c.file.size()) + c.extraBytes);
        ASSERT_EQ(data.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(data->offset, c.offset);
            EXPECT_EQ(data->size, c.size);
        }
    }
}

} // namespace
