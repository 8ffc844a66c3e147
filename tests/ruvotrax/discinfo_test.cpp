#include "ruvotrax/discinfo.h"

#include <gtest/gtest.h>

#include "platform/drives/cdtextencoder.h"
#include "platform/drives/drives.h"
#include "platform/text/text.h"
#include "ruvotrax/ruvotrax.h"
#include "ruvotrax/transports.h"

using namespace ruvotrax;

namespace {

// A CD-Text answer built pack by pack: a 4-byte header, then 18-byte packs.
class PackBuffer
{
public:
    // Adds packs of one type carrying text (NULs written as '\0' in it), the first string
    // belonging to track. Each pack's track byte names the string its first byte belongs to,
    // as on a disc; with doubleByte a string ends with two NULs.
    PackBuffer& Add(uint8_t type, uint8_t track, const std::string& text, int block = 0, bool doubleByte = false)
    {
        for (size_t offset = 0; offset < text.size(); offset += 12) {
            int ended = 0;
            for (size_t i = 0; i < offset; i += doubleByte ? 2 : 1)
                if (text[i] == '\0' && (!doubleByte || text[i + 1] == '\0'))
                    ++ended;
            std::array<uint8_t, 18> pack {};
            pack[0] = type;
            pack[1] = static_cast<uint8_t>(track + ended);
            pack[2] = m_sequence++;
            pack[3] = static_cast<uint8_t>(block << 4 | (doubleByte ? 0x80 : 0));
            for (size_t i = 0; i < 12 && offset + i < text.size(); ++i)
                pack[4 + i] = static_cast<uint8_t>(text[offset + i]);
            m_packs.push_back(pack);
        }
        return *this;
    }
    PackBuffer& SkipSequence()
    {
        ++m_sequence;
        return *this;
    }
    std::vector<uint8_t> Bytes(size_t size = kCdTextBufferBytes) const
    {
        std::vector<uint8_t> buffer(size, 0);
        size_t at = 4;
        for (const auto& pack : m_packs) {
            if (at + 18 > size)
                break;
            std::copy(pack.begin(), pack.end(), buffer.begin() + static_cast<long>(at));
            at += 18;
        }
        return buffer;
    }

private:
    std::vector<std::array<uint8_t, 18>> m_packs;
    uint8_t m_sequence = 0;
};

std::string Z(const char* s)
{
    return std::string(s) + '\0';
}

DiscInfo Parse(const std::vector<uint8_t>& buffer, int tracks = 3)
{
    DiscInfo disc;
    disc.LastTrack = tracks;
    disc.Entries.resize(static_cast<size_t>(tracks) + 1);
    ParseCdText(disc, buffer.data(), buffer.size());
    return disc;
}

// The titles of tracks 1..LastTrack, the ones a report shows.
std::vector<std::string> Titles(const DiscInfo& disc)
{
    std::vector<std::string> titles;
    for (size_t k = 1; k <= static_cast<size_t>(disc.LastTrack) && k < disc.Entries.size(); ++k)
        titles.push_back(disc.Entries[k].Title);
    return titles;
}

TEST(ParseCdTextTest, AlbumTitlesAndPerformers)
{
    struct Case
    {
        const char* name;
        PackBuffer packs;
        std::string artist;
        std::string title;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { "performer only for the album: plain track titles",
            PackBuffer()
                .Add(0x80, 0, Z("Album") + Z("One") + Z("Two") + Z("Three"))
                .Add(0x81, 0, Z("Band")),
            "Band", "Album", { "One", "Two", "Three" } },
        { "track performer equal to the album's: plain; another: performer / title",
            PackBuffer()
                .Add(0x80, 0, Z("Album") + Z("One") + Z("Two") + Z("Three"))
                .Add(0x81, 0, Z("Band") + Z("Band") + Z("Guest") + Z("")),
            "Band", "Album", { "One", "Guest / Two", "Three" } },
        { "a title spanning two packs is whole",
            PackBuffer().Add(0x80, 0, Z("Al") + Z("A title of thirty-one characters") + Z("x") + Z("y")),
            "?", "Al", { "A title of thirty-one characters", "x", "y" } },
        { "songwriter, composer, arranger contribute nothing",
            PackBuffer()
                .Add(0x80, 0, Z("A") + Z("1") + Z("2") + Z("3"))
                .Add(0x82, 0, Z("S") + Z("s1") + Z("s2") + Z("s3"))
                .Add(0x83, 0, Z("C") + Z("c1"))
                .Add(0x84, 0, Z("R")),
            "?", "A", { "1", "2", "3" } },
        { "packs of block 1 are skipped",
            PackBuffer()
                .Add(0x80, 0, Z("Block0") + Z("a") + Z("b") + Z("c"))
                .Add(0x80, 0, Z("Block1") + Z("x") + Z("y") + Z("z"), 1),
            "?", "Block0", { "a", "b", "c" } },
        { "packs after a gap in the sequence are not read",
            PackBuffer().Add(0x80, 0, Z("Album") + Z("One")).SkipSequence().Add(0x81, 0, Z("Band")),
            "?", "Album", { "One", "", "" } },
        { "double-byte strings end with two NULs, which do not shift the tracks",
            PackBuffer().Add(0x80, 0, Z("AA") + '\0' + Z("BB") + '\0' + Z("CC") + '\0' + Z("DD") + '\0', 0, true),
            "?", "AA", { "BB", "CC", "DD" } },
        { "a missing album title shifts the tracks (as the reader always did)",
            PackBuffer().Add(0x80, 0, Z("") + Z("One") + Z("Two") + Z("Three")),
            "?", "", { "Two", "Three", "" } },
        { "a lone track title without album title is not used",
            PackBuffer().Add(0x80, 1, Z("One")), "?", "?", { "", "", "" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscInfo disc = Parse(c.packs.Bytes());
        EXPECT_EQ(disc.Artist, c.artist);
        EXPECT_EQ(disc.Title, c.title);
        EXPECT_EQ(Titles(disc), c.titles);
    }
}

TEST(ParseCdTextTest, ZeroBufferYieldsNothing)
{
    DiscInfo disc = Parse(std::vector<uint8_t>(kCdTextBufferBytes, 0));
    EXPECT_EQ(disc.Artist, "?");
    EXPECT_EQ(disc.Title, "?");
    EXPECT_EQ(disc.Info, "");
    EXPECT_EQ(Titles(disc), (std::vector<std::string> { "", "", "" }));
}

TEST(ParseCdTextTest, MessagesJoinWithoutSeparator)
{
    auto buffer = PackBuffer().Add(0x85, 0, Z("Disc note.") + Z("") + Z("Track two note.") + Z("Three")).Bytes();
    DiscInfo disc = Parse(buffer);
    EXPECT_EQ(disc.Info, "Disc note.Track two note.Three");
}

TEST(ParseCdTextTest, OverlongStringIsCutAt255BytesAndTheNextStaysInPlace)
{
    std::string longTitle(300, 'L');
    DiscInfo disc = Parse(PackBuffer().Add(0x80, 0, Z("Album") + Z(longTitle.c_str()) + Z("Next")).Bytes(), 2);
    EXPECT_EQ(disc.Entries[1].Title, std::string(255, 'L'));
    EXPECT_EQ(disc.Entries[2].Title, "Next");
}

TEST(ParseCdTextTest, StopsAfter255PacksAndAtTheBufferEnd)
{
    // 256 packs of titles: the 256th (sequence 255) is not read.
    std::string text = Z("Album");
    while (text.size() < 255 * 12)
        text += Z("t");
    text.resize(255 * 12);
    text += Z("Late");
    PackBuffer packs;
    packs.Add(0x80, 0, text);
    auto buffer = packs.Bytes(4 + 256 * 18);
    DiscInfo disc;
    ParseCdText(disc, buffer.data(), buffer.size());
    for (const auto& e : disc.Entries)
        EXPECT_NE(e.Title, "Late");
    // A buffer that ends inside a pack is read up to the last whole pack only.
    auto small = PackBuffer().Add(0x80, 0, Z("Album") + Z("One")).Bytes(4 + 18 + 10);
    DiscInfo cut;
    ParseCdText(cut, small.data(), small.size());
    EXPECT_EQ(cut.Title, "Album");
    EXPECT_EQ(Titles(cut), std::vector<std::string> {});
}

TEST(ParseCdTextTest, OurEncoderRoundTrips)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> titles; // UTF-8, album first
        std::vector<std::string> performers;
        std::function<std::string(const std::string&)> toDiscBytes;
    };
    auto latin1 = [](const std::string& utf8) {
        std::string out;
        for (size_t i = 0; i < utf8.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
                ++i;
            }
        }
        return out;
    };
    const Case cases[] = {
        { "Latin-1", { "Café Noir", "Über", "Señorita", "Ça va" }, { "Zoë", "Zoë", "Björk", "" }, latin1 },
        { "Japanese", { "ルボックス・デモ盤", "朝の表通り", "ソの字のワルツ", "夜明けの能登" },
            { "ルボックス楽団", "ルボックス楽団", "ゲスト歌手", "ルボックス楽団" },
            [](const std::string& s) { return platform::Utf8ToAnsi(s); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::CdTextContent content;
        content.firstTrack = 1;
        content.lastTrack = 3;
        content.strings[0] = c.titles;
        content.strings[1] = c.performers;
        auto packs = platform::EncodeCdText(content);
        ASSERT_TRUE(packs);
        std::vector<uint8_t> buffer(kCdTextBufferBytes, 0);
        std::copy(packs->begin(), packs->end(), buffer.begin() + 4);
        DiscInfo disc = Parse(buffer);
        EXPECT_EQ(disc.Title, c.toDiscBytes(c.titles[0]));
        EXPECT_EQ(disc.Artist, c.toDiscBytes(c.performers[0]));
        for (size_t k = 1; k <= 3; ++k) {
            std::string expected = c.toDiscBytes(c.titles[k]);
            if (!c.performers[k].empty() && c.performers[k] != c.performers[0])
                expected = c.toDiscBytes(c.performers[k]) + " / " + expected;
            EXPECT_EQ(disc.Entries[k].Title, expected);
        }
    }
}

std::vector<uint8_t> TocBuffer(int first, int last, std::vector<std::array<int, 4>> descriptors)
{
    std::vector<uint8_t> buffer(kTocBufferBytes, 0);
    buffer[2] = static_cast<uint8_t>(first);
    buffer[3] = static_cast<uint8_t>(last);
    size_t at = 4;
    for (const auto& d : descriptors) { // control, M, S, F
        buffer[at + 1] = static_cast<uint8_t>(0x10 | d[0]);
        buffer[at + 5] = static_cast<uint8_t>(d[1]);
        buffer[at + 6] = static_cast<uint8_t>(d[2]);
        buffer[at + 7] = static_cast<uint8_t>(d[3]);
        at += 8;
    }
    return buffer;
}

TEST(ParseTocTest, LengthsRunToTheNextStartAndTheLeadOut)
{
    // Track 1 at 0:02:00, 754 s 40 frames long; track 2 (data) 65 s; lead-out after it.
    int32_t t2 = 150 + 754 * 75 + 40;
    int32_t leadOut = t2 + 65 * 75;
    auto buffer = TocBuffer(1, 2,
        { { 0, 0, 2, 0 }, { 4, t2 / 4500, (t2 / 75) % 60, t2 % 75 },
            { 4, leadOut / 4500, (leadOut / 75) % 60, leadOut % 75 } });
    DiscInfo disc;
    ParseToc(disc, buffer.data(), buffer.size());
    ASSERT_EQ(disc.LastTrack, 2);
    EXPECT_EQ(disc.LeadOut, leadOut);
    EXPECT_EQ(disc.Entries[1].Number, 1);
    EXPECT_EQ(disc.Entries[1].Length.minutes, 12);
    EXPECT_EQ(disc.Entries[1].Length.seconds, 34);
    EXPECT_EQ(disc.Entries[1].Length.frames, 40);
    EXPECT_EQ(disc.Entries[1].Start.seconds, 2);
    EXPECT_TRUE(disc.Entries[1].IsAudio);
    EXPECT_FALSE(disc.Entries[2].IsAudio);
    std::string report = FormatDiscReport(disc);
    EXPECT_NE(report.find("Track  1: 12:34  \r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Track  2:  1:05  \r\n"), std::string::npos) << report;
}

TEST(ParseTocTest, BadTablesLeaveTheDiscAlone)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> buffer;
        size_t size;
        int lastTrack;
    };
    std::vector<uint8_t> tooMany = TocBuffer(1, 150, {});
    const Case cases[] = {
        { "last track beyond what the buffer holds", tooMany, tooMany.size(), 0 },
        { "buffer shorter than the header", TocBuffer(1, 1, {}), 3, 0 },
        { "buffer shorter than the descriptors", TocBuffer(1, 2, { { 0, 0, 2, 0 } }), 20, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscInfo disc;
        ParseToc(disc, c.buffer.data(), c.size);
        EXPECT_EQ(disc.LastTrack, c.lastTrack);
        EXPECT_TRUE(disc.Entries.empty());
    }
    // A table whose next start lies before the track's own gives length 0, not a wrap.
    auto backwards = TocBuffer(1, 2, { { 0, 0, 10, 0 }, { 0, 0, 5, 0 }, { 0, 0, 20, 0 } });
    DiscInfo disc;
    ParseToc(disc, backwards.data(), backwards.size());
    EXPECT_EQ(disc.Entries[1].Length.minutes, 0);
    EXPECT_EQ(disc.Entries[1].Length.seconds, 0);
    EXPECT_EQ(disc.Entries[2].Length.seconds, 15);
}

TEST(OsCodeTest, VersionsMapToCodes)
{
    using F = OsVersion::Family;
    struct Case
    {
        OsVersion version;
        int code;
    };
    const Case cases[] = {
        { { F::Windows95, 4, 0 }, 0 }, { { F::Windows95, 4, 10 }, 1 }, { { F::Windows95, 4, 90 }, 1 },
        { { F::WindowsNt, 3, 10 }, -1 }, { { F::WindowsNt, 3, 51 }, 2 }, { { F::WindowsNt, 4, 0 }, 3 },
        { { F::WindowsNt, 5, 0 }, 4 }, { { F::WindowsNt, 5, 1 }, 5 }, { { F::WindowsNt, 5, 2 }, 5 },
        { { F::WindowsNt, 5, 3 }, -1 }, { { F::WindowsNt, 6, 0 }, 6 }, { { F::WindowsNt, 6, 1 }, 7 },
        // Mended: Windows 8 and later, and Linux, read through pass-through.
        { { F::WindowsNt, 6, 2 }, 8 }, { { F::WindowsNt, 10, 0 }, 8 }, { { F::Linux, 6, 1 }, 8 },
        { { F::Other, 1, 0 }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.version.family) << " " << c.version.major << "."
                                        << c.version.minor);
        EXPECT_EQ(OsCodeFor(c.version), c.code);
    }
    EXPECT_EQ(GetOsCode(), 8);
}

} // namespace

namespace {

// The run in this process, on the demo disc in D:.
class RunInProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ DEMODISC_DIR })); }
    void TearDown() override { platform::InstallDriveTable(nullptr); }
};

TEST_F(RunInProcessTest, OldOsCodesReadNothingThroughPassThrough)
{
    struct Case
    {
        int osCode;
        bool reads;
    };
    const Case cases[] = { { -1, false }, { 0, false }, { 2, false }, { 3, true }, { 5, true }, { 8, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.osCode);
        std::string report;
        EXPECT_EQ(RunRuvoTraxWith({ "RuvoTrax", "D:" }, "D", c.osCode, report), 0);
        EXPECT_EQ(report.find("Title   : ?\r\n") == std::string::npos, c.reads) << report;
        EXPECT_EQ(report.find("Track  1:") != std::string::npos, c.reads) << report;
        EXPECT_EQ(report.substr(0, report.find("\r\n")),
            "//OS_ver " + std::to_string(c.osCode) + " DRV:D (2 D:)");
    }
}

} // namespace
