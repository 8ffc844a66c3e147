#include "common/cdidentity.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"

namespace {

// A drive volume made of named files, listed in the order they were added.
class FakeVolume : public platform::DriveFileSource
{
public:
    explicit FakeVolume(char letter) : m_letter(letter) { }

    void Add(const std::string& name, std::string bytes, bool readable = true)
    {
        m_order.push_back(name);
        m_files[name] = { std::move(bytes), readable };
    }

    bool IsDrivePath(std::string_view path) override
    {
        return path.size() >= 2 && path[1] == ':'
            && std::toupper(static_cast<unsigned char>(path[0])) == m_letter;
    }
    std::optional<std::vector<platform::DirEntry>> ListFolder(std::string_view path) override
    {
        listed.emplace_back(path);
        if (!IsDrivePath(path))
            return std::nullopt;
        std::vector<platform::DirEntry> entries;
        for (const std::string& name : m_order)
            entries.push_back({ name, false });
        return entries;
    }
    std::optional<std::string> ReadFile(std::string_view path) override
    {
        const auto it = m_files.find(NameOf(path));
        if (!IsDrivePath(path) || it == m_files.end() || !it->second.readable)
            return std::nullopt;
        return it->second.bytes;
    }
    bool FileExists(std::string_view path) override
    {
        return IsDrivePath(path) && m_files.count(NameOf(path)) != 0;
    }

    std::vector<std::string> listed;

private:
    struct File
    {
        std::string bytes;
        bool readable = true;
    };
    static std::string NameOf(std::string_view path)
    {
        const size_t slash = path.find_last_of("\\/");
        return std::string(slash == std::string_view::npos ? path.substr(2) : path.substr(slash + 1));
    }
    char m_letter;
    std::vector<std::string> m_order;
    std::map<std::string, File> m_files;
};

// The 44-byte stub with start and length as frame, second, minute, hours.
std::string Stub(int startMin, int startSec, int startFrame, int lenMin, int lenSec, int lenFrame,
    int hours = 0)
{
    std::string stub(36, '\0');
    stub.replace(0, 4, "RIFF");
    stub += { static_cast<char>(startFrame), static_cast<char>(startSec),
        static_cast<char>(startMin), static_cast<char>(hours), static_cast<char>(lenFrame),
        static_cast<char>(lenSec), static_cast<char>(lenMin), static_cast<char>(hours) };
    return stub;
}

class ReadCdaTrackTimesTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::SetDriveFileSource(&volume); }
    void TearDown() override { platform::SetDriveFileSource(nullptr); }
    FakeVolume volume { 'E' };
};

TEST_F(ReadCdaTrackTimesTest, GivesLengthAndStartInWholeSecondsPerStub)
{
    volume.Add("Track01.cda", Stub(2, 5, 40, 3, 30, 74));
    volume.Add("Track02.cda", Stub(5, 36, 39, 0, 59, 0, 1));
    std::vector<std::string> lines { "old" };
    ReadCdaTrackTimes("E:\\", lines);
    EXPECT_EQ(lines, (std::vector<std::string> { "210 125", "3659 3936" }));
}

TEST_F(ReadCdaTrackTimesTest, KeepsListingOrderAndOnlyExactCdaNames)
{
    volume.Add("Track03.cda", Stub(0, 30, 0, 0, 10, 0));
    volume.Add("Track01.cda", Stub(0, 2, 0, 0, 20, 0));
    volume.Add("TRACK02.CDA", Stub(0, 22, 0, 0, 8, 0));
    volume.Add("notes.cda.txt", "x");
    volume.Add("cda", "x");
    std::vector<std::string> lines;
    ReadCdaTrackTimes("e", lines);
    EXPECT_EQ(lines, (std::vector<std::string> { "10 30", "20 2" }));
    ASSERT_FALSE(volume.listed.empty());
    EXPECT_EQ(volume.listed.front(), "e:\\");
}

TEST_F(ReadCdaTrackTimesTest, ShortStubReadsAsZerosWhereItEnds)
{
    std::string stub = Stub(1, 2, 3, 4, 5, 6);
    volume.Add("Track01.cda", stub.substr(0, 42)); // length minute and hours missing
    volume.Add("Track02.cda", "");
    std::vector<std::string> lines;
    ReadCdaTrackTimes("E:", lines);
    EXPECT_EQ(lines, (std::vector<std::string> { "5 62", "0 0" }));
}

TEST_F(ReadCdaTrackTimesTest, BlankDriveAndDriveWithoutStubsGiveNoLines)
{
    std::vector<std::string> lines { "old" };
    ReadCdaTrackTimes("  ", lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(volume.listed.empty());

    lines = { "old" };
    ReadCdaTrackTimes("E:\\", lines); // nothing on the volume
    EXPECT_TRUE(lines.empty());

    lines = { "old" };
    ReadCdaTrackTimes("Q:\\", lines); // no such drive
    EXPECT_TRUE(lines.empty());
}

TEST_F(ReadCdaTrackTimesTest, UnreadableStubEndsTheReadingWithAnError)
{
    volume.Add("Track01.cda", Stub(0, 2, 0, 1, 0, 0));
    volume.Add("Track02.cda", Stub(1, 2, 0, 1, 0, 0), false);
    std::vector<std::string> lines;
    EXPECT_THROW(ReadCdaTrackTimes("E:\\", lines), TCdaReadError);
}

TEST(DiscKeyText, HasAtLeastFourDigitsAndIsNeverCut)
{
    EXPECT_EQ(DiscKeyText(0x12), "0012");
    EXPECT_EQ(DiscKeyText(0), "0000");
    EXPECT_EQ(DiscKeyText(0xABCD), "ABCD");
    EXPECT_EQ(DiscKeyText(0x10000), "10000");
    EXPECT_EQ(DiscKeyText(0x89ABCDEF), "89ABCDEF");
}

} // namespace
