#include "common/cdidentity.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drives/drives.h"
#include "platform/fs/fs.h"

namespace {

// A drive volume made of named files, listed in the order they were added.
class FakeVolume : public platform::DriveFileSource
{
public:
    explicit FakeVolume(char letter)
        : m_letter(letter)
    {
    }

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
        return std::string(
            slash == std::string_view::npos ? path.substr(2) : path.substr(slash + 1));
    }
    char m_letter;
    std::vector<std::string> m_order;
    std::map<std::string, File> m_files;
};

// The 44-byte stub with start and length as frame, second, minute, hours.
std::string Stub(
    int startMin, int startSec, int startFrame, int lenMin, int lenSec, int lenFrame, int hours = 0)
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

namespace {

namespace fs = std::filesystem;

// A drive whose volume the test sets.
class StubDrive : public platform::CdDrive
{
public:
    StubDrive(char letter, std::optional<platform::VolumeInfo> volume)
        : CdDrive(letter)
        , m_volume(std::move(volume))
    {
    }
    bool IsVirtual() const override { return true; }
    std::string DevicePath() const override { return "/nonexistent"; }
    platform::DriveStatus Status() override
    {
        return m_volume ? platform::DriveStatus::DiscPresent : platform::DriveStatus::TrayOpen;
    }
    std::optional<platform::DiscToc> ReadToc() override { return std::nullopt; }
    std::optional<platform::VolumeInfo> Volume() override { return m_volume; }
    std::optional<std::string> CdTextPacks() override { return std::nullopt; }
    std::unique_ptr<platform::CdAudioReader> OpenAudioReader() override { return nullptr; }
    bool OpenTray() override { return false; }
    bool CloseTray() override { return false; }

private:
    std::optional<platform::VolumeInfo> m_volume;
};

class DriveTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "cdidentity-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        platform::InstallDriveTable(nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A virtual drive folder with a disc whose tracks start at the given absolute addresses
    // (lead-in included) and whose lead-out is at leadOut, all in whole seconds.
    std::string MakeDisc(const std::string& name, const std::vector<int>& starts, int leadOut)
    {
        const fs::path drive = folder / name;
        fs::create_directories(drive);
        std::ofstream cue(drive / "disc.cue", std::ios::binary);
        cue << "FILE \"disc.bin\" BINARY\r\n";
        for (size_t i = 0; i < starts.size(); ++i) {
            const int seconds = starts[i] - 2;
            char line[96];
            std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\r\n    INDEX 01 %02d:%02d:00\r\n",
                i + 1, seconds / 60, seconds % 60);
            cue << line;
        }
        std::ofstream bin(drive / "disc.bin", std::ios::binary);
        const std::string silence(static_cast<size_t>(leadOut - 2) * 75 * 2352, '\0');
        bin.write(silence.data(), static_cast<std::streamsize>(silence.size()));
        return drive.string();
    }

    fs::path folder;
};

TEST_F(DriveTableTest, VirtualAudioDiscGivesItsKeyAndTrackTimes)
{
    // Tracks at 0:02, 0:07 and 0:14, lead-out at 0:20: the serial number is 0x00001700.
    const std::string drive = MakeDisc("cd1", { 2, 7, 14 }, 20);
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ drive }, 'D'));

    std::string key = "old";
    EXPECT_TRUE(CheckAudioCd("D:\\", key));
    EXPECT_EQ(key, "1700");

    std::vector<std::string> lines;
    ReadCdaTrackTimes("D:\\", lines);
    EXPECT_EQ(lines, (std::vector<std::string> { "5 2", "7 7", "6 14" }));
}

#ifdef RUVOBOX_DEMODISC_DIR
TEST_F(DriveTableTest, DemoDiscGivesItsKeyAndTrackTimes)
{
    // Tracks at 0:02:00, 0:11:20 (after 9 s 20 f) and 0:19:60 (after 7 s 40 f and a
    // one-second pregap), lead-out after 11 s 5 f more.
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ RUVOBOX_DEMODISC_DIR }, 'D'));
    std::string key;
    EXPECT_TRUE(CheckAudioCd("D:\\", key));
    EXPECT_EQ(key, "2050"); // 0x000200 + 0x000B14 + 0x00133C
    std::vector<std::string> lines;
    ReadCdaTrackTimes("D", lines);
    EXPECT_EQ(lines, (std::vector<std::string> { "9 2", "8 11", "11 19" }));
}
#endif

TEST_F(DriveTableTest, OpenTrayGivesNoKeyAndNoTracks)
{
    const std::string drive = MakeDisc("cd1", { 2, 7, 14 }, 20);
    std::ofstream(fs::path(drive) / ".tray-open").put('\n');
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ drive }, 'D'));

    std::string key = "old";
    EXPECT_FALSE(CheckAudioCd("D:\\", key));
    EXPECT_EQ(key, "");
    std::vector<std::string> lines { "old" };
    ReadCdaTrackTimes("D:\\", lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(DriveTableTest, ListsEveryCdDriveInLetterOrder)
{
    const std::string first = MakeDisc("cd1", { 2, 7, 14 }, 20);
    const std::string second = MakeDisc("cd2", { 2 }, 30);
    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ first, second }, 'D'));
    EXPECT_EQ(ListCdDrives(), "D:\\\r\nE:\\\r\n");

    platform::InstallDriveTable(platform::DriveTable::CreateVirtual({}, 'D'));
    EXPECT_EQ(ListCdDrives(), "");
}

TEST_F(DriveTableTest, AudioCdTestComparesTheLabelWithoutCaseAndKeepsAnyKey)
{
    struct Case
    {
        const char* name;
        std::optional<platform::VolumeInfo> volume;
        bool isAudio;
        std::string key;
    };
    const Case cases[] = {
        { "audio cd", platform::VolumeInfo { "AUDIO CD", 0x1700, true }, true, "1700" },
        { "lower-case label", platform::VolumeInfo { "audio cd", 0x12, true }, true, "0012" },
        { "longer label", platform::VolumeInfo { "AUDIO CD 2", 0xABCD, false }, false, "ABCD" },
        { "data cd keeps its key", platform::VolumeInfo { "MYDATA", 0x1234ABCD, false }, false,
            "1234ABCD" },
        { "no volume", std::nullopt, false, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<platform::CdDrive>> drives;
        drives.push_back(std::make_unique<StubDrive>('D', c.volume));
        platform::InstallDriveTable(std::make_unique<platform::DriveTable>(std::move(drives)));
        std::string key = "old";
        EXPECT_EQ(CheckAudioCd("D:\\", key), c.isAudio);
        EXPECT_EQ(key, c.key);
    }
}

} // namespace
