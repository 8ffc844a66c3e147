#include "platform/scsi/scsi.h"

#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/drives/cdtextencoder.h"
#include "platform/drives/drives.h"
#include "platform/scsi/aspi.h"
#include "tests/drives/discfolder.h"

using namespace platform;

namespace {

const char* const kCue = "TITLE \"Disc\"\r\nFILE \"disc.bin\" BINARY\r\n"
                         "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                         "  TRACK 02 AUDIO\r\n    FLAGS DCP\r\n    TITLE \"Two\"\r\n    INDEX 01 00:05:00\r\n";
constexpr int32_t kFrames = 1000; // track 2 at LBA 375, lead-out 1000

std::vector<uint8_t> V(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> v;
    for (int b : bytes)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

class VirtualScsiTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallDriveTable(DriveTable::CreateVirtual({ m_disc.Path(), m_empty.Path() })); }
    void TearDown() override { InstallDriveTable(nullptr); }

    // Runs a READ TOC with the given bytes 1, 2, 6 and allocation length into a buffer
    // pre-filled with 0xEE; returns what came back (the whole buffer).
    std::vector<uint8_t> ReadToc(const char* device, uint8_t msf, uint8_t format, uint8_t start,
        uint16_t allocation, ScsiResult& result, size_t bufferSize = 1024)
    {
        auto scsi = OpenScsiDevice(device, ScsiAccess::ReadWrite);
        EXPECT_NE(scsi, nullptr);
        std::vector<uint8_t> buffer(bufferSize, 0xEE);
        ScsiCommand command;
        command.cdb = { 0x43, msf, format, 0, 0, 0, start, static_cast<uint8_t>(allocation >> 8),
            static_cast<uint8_t>(allocation & 0xFF), 0 };
        command.data = buffer.data();
        command.dataLength = buffer.size();
        EXPECT_TRUE(scsi->Execute(command, result));
        return buffer;
    }

    DiscFolder m_disc { kCue, kFrames };
    TempFolder m_empty;
};

TEST_F(VirtualScsiTest, TocInMsfFormIsWhatADriveReturns)
{
    ScsiResult result;
    auto buffer = ReadToc("\\\\.\\D:", 0x02, 0x00, 0, 804, result);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.transferred, 28u);
    auto expected = V({ 0, 26, 1, 2, //
        0, 0x10, 1, 0, 0, 0, 2, 0, // track 1 at 0:02:00
        0, 0x12, 2, 0, 0, 0, 7, 0, // track 2 at 0:07:00, copy permitted
        0, 0x12, 0xAA, 0, 0, 0, 15, 25 }); // lead-out at LBA 1000 = 0:15:25
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 28), expected);
    EXPECT_EQ(buffer[28], 0xEE); // nothing written beyond the answer
}

TEST_F(VirtualScsiTest, TocVariants)
{
    struct Case
    {
        const char* name;
        uint8_t msf;
        uint8_t start;
        uint16_t allocation;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        { "LBA form", 0x00, 0, 804,
            V({ 0, 26, 1, 2, 0, 0x10, 1, 0, 0, 0, 0, 0, 0, 0x12, 2, 0, 0, 0, 0x01, 0x77, 0, 0x12, 0xAA, 0,
                0, 0, 0x03, 0xE8 }) },
        { "from track 2", 0x02, 2, 804, V({ 0, 18, 1, 2, 0, 0x12, 2, 0, 0, 0, 7, 0, 0, 0x12, 0xAA, 0, 0, 0, 15, 25 }) },
        { "lead-out only", 0x02, 0xAA, 804, V({ 0, 10, 1, 2, 0, 0x12, 0xAA, 0, 0, 0, 15, 25 }) },
        { "allocation length cuts the answer", 0x02, 0, 6, V({ 0, 26, 1, 2, 0, 0x10 }) },
        { "allocation length 0", 0x02, 0, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScsiResult result;
        auto buffer = ReadToc("D:", c.msf, 0, c.start, c.allocation, result);
        EXPECT_EQ(result.status, 0);
        ASSERT_EQ(result.transferred, c.expected.size());
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<long>(c.expected.size())),
            c.expected);
        EXPECT_EQ(buffer[c.expected.size()], 0xEE);
    }
}

TEST_F(VirtualScsiTest, CdTextAnswerIsHeaderAndPacks)
{
    ScsiResult result;
    auto buffer = ReadToc("d", 0x02, 0x05, 0, 5000, result, 5000);
    EXPECT_EQ(result.status, 0);
    auto packs = FindDrive("D")->CdTextPacks();
    ASSERT_TRUE(packs);
    ASSERT_EQ(result.transferred, packs->size() + 4);
    EXPECT_EQ(buffer[0] * 256 + buffer[1], static_cast<int>(packs->size() + 2));
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + 4 + static_cast<long>(packs->size())), *packs);
    // Every pack read back has a good CRC.
    for (size_t i = 4; i + 18 <= result.transferred; i += 18) {
        uint16_t crc = CdTextPackCrc(&buffer[i]);
        EXPECT_EQ(buffer[i + 16] * 256 + buffer[i + 17], crc);
    }
}

TEST_F(VirtualScsiTest, FailuresCarrySense)
{
    struct Case
    {
        const char* name;
        std::array<uint8_t, 16> cdb;
        const char* device;
        uint8_t key;
        uint8_t asc;
    };
    const Case cases[] = {
        { "INQUIRY is not answered", { 0x12, 0, 0, 0, 36, 0 }, "D:", 0x05, 0x20 },
        { "READ(10) is not answered", { 0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0 }, "D:", 0x05, 0x20 },
        { "READ TOC format 1", { 0x43, 2, 1, 0, 0, 0, 0, 3, 0x24, 0 }, "D:", 0x05, 0x24 },
        { "starting track beyond the disc", { 0x43, 2, 0, 0, 0, 0, 5, 3, 0x24, 0 }, "D:", 0x05, 0x24 },
        { "no disc", { 0x43, 2, 0, 0, 0, 0, 0, 3, 0x24, 0 }, "E:", 0x02, 0x3A },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scsi = OpenScsiDevice(c.device, ScsiAccess::ReadOnly);
        ASSERT_NE(scsi, nullptr);
        std::vector<uint8_t> buffer(804, 0);
        ScsiCommand command;
        command.cdb = c.cdb;
        command.data = buffer.data();
        command.dataLength = buffer.size();
        ScsiResult result;
        EXPECT_TRUE(scsi->Execute(command, result));
        EXPECT_EQ(result.status, 0x02);
        EXPECT_EQ(result.sense[2], c.key);
        EXPECT_EQ(result.sense[12], c.asc);
        EXPECT_EQ(result.transferred, 0u);
        EXPECT_EQ(buffer, std::vector<uint8_t>(804, 0));
    }
}

TEST_F(VirtualScsiTest, OnlyDrivesOfTheTableOpen)
{
    EXPECT_NE(OpenScsiDevice("\\\\.\\E:", ScsiAccess::ReadOnly), nullptr);
    EXPECT_EQ(OpenScsiDevice("\\\\.\\F:", ScsiAccess::ReadOnly), nullptr);
    EXPECT_EQ(OpenScsiDevice("\\\\.\\", ScsiAccess::ReadOnly), nullptr);
    EXPECT_EQ(OpenScsiDevice("", ScsiAccess::ReadOnly), nullptr);
    EXPECT_EQ(OpenScsiDevice("1:", ScsiAccess::ReadOnly), nullptr);
    EXPECT_EQ(OpenScsiDevice("DE", ScsiAccess::ReadOnly), nullptr);
}

TEST(AspiLibraryTest, MissingLibraryOrEntryPointsIsNoAspi)
{
    EXPECT_FALSE(LoadAspiLibrary("libruvobox-no-such-library.so"));
    // A real library without the two entry points.
    EXPECT_FALSE(LoadAspiLibrary("libc.so.6"));
}

// The test library serves the drive table it builds from the environment.
TEST(AspiLibraryTest, TestLibraryServesVirtualDrivesThroughBothEntryPoints)
{
    DiscFolder disc(kCue, kFrames);
    ::setenv("RUVOBOX_VIRTUAL_CD", disc.Path().c_str(), 1);
    auto aspi = LoadAspiLibrary(ASPI_TEST_LIBRARY);
    ASSERT_TRUE(aspi);
    uint32_t info = aspi->getSupportInfo();
    EXPECT_EQ((info >> 8) & 0xFF, kAspiDone);
    EXPECT_EQ(info & 0xFF, 1u);

    AspiDeviceTypeRequest type {};
    type.header.command = kAspiGetDeviceType;
    type.target = 1;
    EXPECT_EQ(aspi->sendCommand(&type), kAspiDone);
    EXPECT_EQ(type.deviceType, kAspiDeviceTypeCdRom);

    std::vector<uint8_t> buffer(804, 0);
    AspiExecuteRequest exec {};
    exec.header.command = kAspiExecuteCommand;
    exec.header.flags = kAspiDataIn | kAspiEventNotify;
    exec.target = 1;
    exec.buffer = buffer.data();
    exec.bufferLength = 804;
    exec.senseLength = 14;
    exec.cdbLength = 10;
    const uint8_t cdb[10] = { 0x43, 0x02, 0, 0, 0, 0, 0, 0x03, 0x24, 0 };
    std::memcpy(exec.cdb, cdb, 10);
    exec.completionFd = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(exec.completionFd, 0);
    EXPECT_EQ(aspi->sendCommand(&exec), kAspiPending);
    pollfd fd { exec.completionFd, POLLIN, 0 };
    ASSERT_EQ(::poll(&fd, 1, 10000), 1);
    ::close(exec.completionFd);
    EXPECT_EQ(exec.header.status, kAspiDone);
    EXPECT_EQ(buffer[2], 1);
    EXPECT_EQ(buffer[3], 2);
    ::unsetenv("RUVOBOX_VIRTUAL_CD");
}

} // namespace
