#include "platform/drives/cdtextencoder.h"

#include <cdio/cdtext.h>
#include <gtest/gtest.h>

#include "platform/text/text.h"

using namespace platform;

namespace {

using Pack = std::vector<uint8_t>;

std::vector<Pack> Split(const std::string& packs)
{
    std::vector<Pack> out;
    for (size_t i = 0; i + kCdTextPackBytes <= packs.size(); i += kCdTextPackBytes)
        out.emplace_back(packs.begin() + static_cast<std::ptrdiff_t>(i),
            packs.begin() + static_cast<std::ptrdiff_t>(i + kCdTextPackBytes));
    return out;
}

CdTextContent Content(std::vector<std::string> titles, std::vector<std::string> performers)
{
    CdTextContent c;
    c.firstTrack = 1;
    c.lastTrack = static_cast<int>(titles.size()) - 1;
    c.strings[kPackTitle - 0x80] = std::move(titles);
    c.strings[kPackPerformer - 0x80] = std::move(performers);
    return c;
}

// libcdio reads the packs into UTF-8 strings.
struct PeerReader
{
    explicit PeerReader(std::string packs)
        : m_cdtext(cdtext_init())
        , m_packs(std::move(packs))
    {
        ok = cdtext_data_init(m_cdtext, reinterpret_cast<uint8_t*>(m_packs.data()), m_packs.size()) == 0;
    }
    ~PeerReader() { cdtext_destroy(m_cdtext); }
    std::string Get(cdtext_field_t field, int track) const
    {
        const char* s = cdtext_get_const(m_cdtext, field, static_cast<track_t>(track));
        return s ? s : "<none>";
    }
    cdtext_t* m_cdtext;
    std::string m_packs;
    bool ok = false;
};

TEST(CdTextEncoderTest, CrcMatchesTheCcittPolynomialInverted)
{
    // Reference values from an independent CRC-16/XMODEM implementation, inverted.
    const uint8_t a[16] = { 0x80, 0, 0, 0, 'A', 'l', 'b', 'u', 'm', 0, 'T', 'r', 'a', 'c', 'k', ' ' };
    EXPECT_EQ(CdTextPackCrc(a), 0x9754);
    const uint8_t b[16] = { 0x8F, 1, 0x10, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    EXPECT_EQ(CdTextPackCrc(b), 0x1415);
}

TEST(CdTextEncoderTest, PacksCarrySequenceTrackPositionAndCrc)
{
    auto packs = EncodeCdText(Content({ "Album Title", "First Song", "Second" }, { "Band", "", "" }));
    ASSERT_TRUE(packs);
    auto list = Split(*packs);
    // Titles: "Album Title\0First Song\0Second\0" = 31 bytes -> 3 packs; performers 8 bytes
    // ("Band\0\0\0") -> 1 pack; 3 size packs.
    ASSERT_EQ(list.size(), 7u);
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i][2], i); // sequence number
        uint16_t crc = CdTextPackCrc(list[i].data());
        EXPECT_EQ(list[i][16], crc >> 8);
        EXPECT_EQ(list[i][17], crc & 0xFF);
        EXPECT_EQ(list[i][3] & 0x70, 0); // block 0
    }
    // Pack 1 begins inside "First Song" at its 1st byte ("Album Title\0" is 12 bytes).
    EXPECT_EQ(list[1][0], kPackTitle);
    EXPECT_EQ(list[1][1], 1);
    EXPECT_EQ(list[1][3] & 0x0F, 0);
    // "First Song\0" takes bytes 12-22, so pack 2 (from byte 24) begins one character into
    // "Second".
    EXPECT_EQ(list[2][1], 2);
    EXPECT_EQ(list[2][3] & 0x0F, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&list[2][4]), 6), std::string("econd\0", 6));
    EXPECT_EQ(list[3][0], kPackPerformer);
    // Size information.
    EXPECT_EQ(list[4][0], kPackSizeInfo);
    EXPECT_EQ(list[4][1], 0);
    EXPECT_EQ(list[4][4], 0x00); // ISO-8859-1
    EXPECT_EQ(list[4][5], 1); // first track
    EXPECT_EQ(list[4][6], 2); // last track
    EXPECT_EQ(list[4][8], 3); // title packs
    EXPECT_EQ(list[4][9], 1); // performer packs
    EXPECT_EQ(list[5][4 + 7], 3); // size packs (type 0x8F count)
    EXPECT_EQ(list[5][4 + 8], 6); // last sequence number of block 0
    EXPECT_EQ(list[6][4 + 4], 0x09); // English
}

TEST(CdTextEncoderTest, LongStringsCountCharacterPositionsUpTo15)
{
    std::string longTitle(40, 'x');
    auto packs = EncodeCdText(Content({ longTitle, "t" }, {}));
    ASSERT_TRUE(packs);
    auto list = Split(*packs);
    EXPECT_EQ(list[0][3] & 0x0F, 0);
    EXPECT_EQ(list[1][3] & 0x0F, 12);
    EXPECT_EQ(list[2][3] & 0x0F, 15); // 24 characters before, capped
    EXPECT_EQ(list[3][3] & 0x0F, 15);
}

TEST(CdTextEncoderTest, TooMuchTextFailsInsteadOfOverflowingTheBlock)
{
    std::vector<std::string> titles(100, std::string(60, 'y'));
    std::string error;
    EXPECT_FALSE(EncodeCdText(Content(titles, {}), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(EncodeCdText(Content({ "", "" }, { "", "" })));
}

TEST(CdTextEncoderTest, LibcdioReadsOurPacksAsTheSameStrings)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::string> performers;
        int charset;
        int language;
    };
    const Case cases[] = {
        { "ASCII", { "Best Songs", "First Song", "Second Song" }, { "Some Singer", "Some Singer", "Guest" },
            0x00, 0x09 },
        { "Latin-1", { "Café Noir", "Über Alles", "Señorita à la carte" }, { "Beyoncé", "Björk", "Zoë" },
            0x00, 0x09 },
        { "Japanese", { "表題曲集", "ソの字のワルツ", "能登の朝 ABC" }, { "ルボックス楽団", "ゲスト", "十表" },
            0x80, 0x69 },
        { "long strings span packs",
            { std::string(100, 'a'), std::string(30, 'b'), "c" }, { "p", "q", std::string(50, 'r') },
            0x00, 0x09 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto packs = EncodeCdText(Content(c.titles, c.performers));
        ASSERT_TRUE(packs);
        auto list = Split(*packs);
        const Pack& size0 = list[list.size() - 3];
        EXPECT_EQ(size0[4], c.charset);
        EXPECT_EQ(list.back()[4 + 4], c.language);
        EXPECT_EQ(list[list.size() - 2][4 + 8], list.size() - 1); // last sequence number
        PeerReader peer(*packs);
        ASSERT_TRUE(peer.ok);
        for (size_t t = 0; t < c.titles.size(); ++t) {
            SCOPED_TRACE(t);
            EXPECT_EQ(peer.Get(CDTEXT_FIELD_TITLE, static_cast<int>(t)), c.titles[t]);
            EXPECT_EQ(peer.Get(CDTEXT_FIELD_PERFORMER, static_cast<int>(t)), c.performers[t]);
        }
    }
}

TEST(CdTextEncoderTest, JapaneseTextIsCp932Bytes)
{
    auto packs = EncodeCdText(Content({ "表", "ソ" }, {}));
    ASSERT_TRUE(packs);
    // "表\0ソ\0": 0x95 0x5C 0 0x83 0x5C 0
    EXPECT_EQ(packs->substr(4, 6), std::string("\x95\x5C\0\x83\x5C\0", 6));
}

TEST(CdTextEncoderTest, CatalogAndIsrcGoIntoTheirOwnPacks)
{
    CdTextContent c = Content({ "A", "B" }, {});
    c.strings[kPackUpcIsrc - 0x80] = { "4988001234567", "JPABC0000001" };
    auto packs = EncodeCdText(c);
    ASSERT_TRUE(packs);
    PeerReader peer(*packs);
    ASSERT_TRUE(peer.ok);
    EXPECT_EQ(peer.Get(CDTEXT_FIELD_UPC_EAN, 0), "4988001234567");
    EXPECT_EQ(peer.Get(CDTEXT_FIELD_ISRC, 1), "JPABC0000001");
}

} // namespace
