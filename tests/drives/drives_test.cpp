#include "platform/drives/drives.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives_backends.h"
#include "platform/fs/fs.h"
#include "tests/drives/discfolder.h"

using namespace platform;

namespace {

// Tracks at 0:02:00, 0:07:00 and 0:14:00, lead-out 0:20:00 (absolute addresses).
DiscToc ExampleToc()
{
    DiscToc toc;
    toc.firstTrack = 1;
    toc.lastTrack = 3;
    for (int i = 0; i < 3; ++i) {
        TocTrack t;
        t.number = i + 1;
        t.startLba = AbsoluteMsfToLba({ 0, i == 0 ? 2 : i == 1 ? 7 : 14, 0 });
        toc.tracks.push_back(t);
    }
    toc.leadOutLba = AbsoluteMsfToLba({ 0, 20, 0 });
    return toc;
}

const char* const kThreeTrackCue = "FILE \"disc.bin\" BINARY\r\n"
                                   "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                   "  TRACK 02 AUDIO\r\n    INDEX 01 00:05:00\r\n"
                                   "  TRACK 03 AUDIO\r\n    PREGAP 00:01:00\r\n    INDEX 01 00:12:00\r\n";
constexpr int32_t kThreeTrackFrames = 18 * 75; // tracks at LBA 0, 375, 975; lead-out 1425

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

TEST(AudioCdIdentityTest, SerialNumberOfTheExampleDisc)
{
    EXPECT_EQ(AudioCdSerialNumber(ExampleToc()), 0x00001700u);
}

TEST(AudioCdIdentityTest, DiscsOfFewerThanThreeTracksAddTheirLength)
{
    DiscToc toc = ExampleToc();
    toc.tracks.resize(2);
    toc.lastTrack = 2;
    // 0x200 + 0x700 plus the frames from the first track to the lead-out (18 s).
    EXPECT_EQ(AudioCdSerialNumber(toc), 0x900u + 18 * 75);
}

TEST(AudioCdIdentityTest, StubHasTheWindowsLayout)
{
    DiscToc toc = ExampleToc();
    std::string stub = MakeCdaStub(toc, 1, 0x00001700);
    // Track 2: start LBA 375 (0:07:00 less the lead-in), 7 s = 525 frames long.
    std::string expected = std::string("RIFF") + Bytes({ 36, 0, 0, 0 }) + "CDDAfmt " + Bytes({ 24, 0, 0, 0 })
        + Bytes({ 1, 0, 2, 0 }) + Bytes({ 0x00, 0x17, 0, 0 }) + Bytes({ 0x77, 0x01, 0, 0 })
        + Bytes({ 0x0D, 0x02, 0, 0 }) + Bytes({ 0, 7, 0, 0 }) + Bytes({ 0, 7, 0, 0 });
    EXPECT_EQ(stub.size(), 44u);
    EXPECT_EQ(stub, expected);
    EXPECT_TRUE(MakeCdaStub(toc, 3, 0).empty());
}

TEST(CdTextAnswerTest, PacksStayWithinWhatTheAnswerHolds)
{
    // An answer buffer of 4 + 3 packs + 5 bytes, the packs numbered by their first byte.
    std::vector<uint8_t> buffer(4 + 3 * 18 + 5, 0);
    for (size_t i = 4; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(1 + (i - 4) / 18);
    struct Case
    {
        const char* name;
        size_t lengthField; // bytes after the field itself
        size_t available;
        size_t packs; // nullopt when 0
    };
    const Case cases[] = {
        { "length as the buffer", 2 + 3 * 18, buffer.size(), 3 },
        { "partial last pack dropped", 2 + 3 * 18 + 5, buffer.size(), 3 },
        { "length claiming more than the buffer (several blocks)", 36866, buffer.size(), 3 },
        { "buffer ending inside the second pack", 36866, 4 + 18 + 7, 1 },
        { "length shorter than the buffer", 2 + 18, buffer.size(), 1 },
        { "header only", 2, buffer.size(), 0 },
        { "length below the header", 0, buffer.size(), 0 },
        { "buffer shorter than the header", 2 + 18, 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer[0] = static_cast<uint8_t>(c.lengthField >> 8);
        buffer[1] = static_cast<uint8_t>(c.lengthField & 0xFF);
        auto packs = PacksOfCdTextAnswer(buffer.data(), c.available);
        if (c.packs == 0) {
            EXPECT_FALSE(packs);
            continue;
        }
        ASSERT_TRUE(packs);
        ASSERT_EQ(packs->size(), c.packs * 18);
        EXPECT_EQ(static_cast<uint8_t>(packs->back()), c.packs);
    }
}

TEST(AudioCdIdentityTest, MsfConversions)
{
    EXPECT_EQ(MsfToFrames({ 12, 34, 40 }), (12 * 60 + 34) * 75 + 40);
    EXPECT_EQ(FramesToMsf((12 * 60 + 34) * 75 + 40), (Msf { 12, 34, 40 }));
    EXPECT_EQ(LbaToAbsoluteMsf(0), (Msf { 0, 2, 0 }));
    EXPECT_EQ(AbsoluteMsfToLba({ 0, 2, 0 }), 0);
}

class VirtualDriveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallDispatcher(&m_dispatcher);
        InstallDriveTable(DriveTable::CreateVirtual({ m_disc.Path(), m_second.Path() }));
    }
    void TearDown() override
    {
        InstallDriveTable(nullptr);
        InstallDispatcher(nullptr);
    }

    DiscFolder m_disc { kThreeTrackCue, kThreeTrackFrames };
    TempFolder m_second; // an empty drive E:
    ManualDispatcher m_dispatcher;
};

TEST_F(VirtualDriveTest, ListsDrivesWithLettersAndTypes)
{
    EXPECT_EQ(LogicalDriveRoots(), (std::vector<std::string> { "D:\\", "E:\\" }));
    EXPECT_EQ(DriveTypeOf("D:\\"), DriveType::CdRom);
    EXPECT_EQ(DriveTypeOf("e:"), DriveType::CdRom);
    EXPECT_EQ(DriveTypeOf("F:\\"), DriveType::NoRootDir);
    EXPECT_EQ(DriveTypeOf("C:"), DriveType::NoRootDir);
    EXPECT_EQ(DriveTypeOf(""), DriveType::Unknown);
    EXPECT_EQ(DriveTypeOf("/tmp"), DriveType::Unknown);
    ASSERT_NE(FindDrive("d"), nullptr);
    EXPECT_TRUE(FindDrive("d")->IsVirtual());
    EXPECT_EQ(FindDrive("E:\\x")->Letter(), 'E');
}

TEST_F(VirtualDriveTest, AudioCdVolumeAndStubsThroughTheFileRoutines)
{
    auto volume = VolumeInformation("D:\\");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->label, "AUDIO CD");
    EXPECT_TRUE(volume->isAudioCd);
    auto toc = FindDrive("D")->ReadToc();
    ASSERT_TRUE(toc);
    EXPECT_EQ(volume->serialNumber, AudioCdSerialNumber(*toc));

    auto entries = ListFolder("D:\\");
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const auto& e : *entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string> { "Track01.cda", "Track02.cda", "Track03.cda" }));

    auto stub = ReadWholeFile("D:\\Track03.cda");
    ASSERT_TRUE(stub);
    ASSERT_EQ(stub->size(), 44u);
    // Track 3 starts at LBA 975 (0:15:00 absolute) and runs 450 frames (0:06:00).
    EXPECT_EQ(stub->substr(36), Bytes({ 0, 15, 0, 0, 0, 6, 0, 0 }));
    EXPECT_EQ(ReadWholeFile("d:/track03.CDA"), stub);
    EXPECT_TRUE(FileExists("D:\\Track0?.cda"));
    EXPECT_FALSE(FileExists("D:\\Track04.cda"));
    EXPECT_FALSE(ReadWholeFile("D:\\Track04.cda"));
    auto filtered = ListFolder("D:\\*2.cda");
    ASSERT_TRUE(filtered);
    ASSERT_EQ(filtered->size(), 1u);
    EXPECT_EQ((*filtered)[0].name, "Track02.cda");
}

TEST_F(VirtualDriveTest, EmptyDriveAndOpenTrayHaveNoVolume)
{
    EXPECT_EQ(FindDrive("E")->Status(), DriveStatus::NoDisc);
    EXPECT_FALSE(VolumeInformation("E:\\"));
    EXPECT_FALSE(ListFolder("E:\\"));

    CdDrive* d = FindDrive("D");
    ASSERT_TRUE(d->OpenTray());
    EXPECT_TRUE(std::filesystem::exists(m_disc.Path() + ".tray-open"));
    EXPECT_EQ(d->Status(), DriveStatus::TrayOpen);
    EXPECT_FALSE(VolumeInformation("D:\\"));
    EXPECT_FALSE(d->ReadToc());
    EXPECT_FALSE(ListFolder("D:\\"));
    EXPECT_FALSE(FileExists("D:\\Track01.cda"));
    EXPECT_EQ(d->OpenAudioReader(), nullptr);
    ASSERT_TRUE(d->CloseTray());
    EXPECT_EQ(d->Status(), DriveStatus::DiscPresent);
    EXPECT_TRUE(VolumeInformation("D:\\"));
}

TEST_F(VirtualDriveTest, MediaChangesReachHandlersThroughTheDispatcher)
{
    std::vector<std::pair<char, MediaEvent>> seen;
    DriveTable& table = CurrentDriveTable();
    int id = table.AddMediaChangeHandler([&](const MediaChange& c) { seen.emplace_back(c.letter, c.event); });

    table.CheckMediaChanges();
    m_dispatcher.RunPending();
    EXPECT_TRUE(seen.empty()); // nothing changed since the table was made

    FindDrive("D")->OpenTray();
    table.CheckMediaChanges();
    EXPECT_TRUE(seen.empty()); // delivered on the dispatcher, not on the checking thread
    m_dispatcher.RunPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair('D', MediaEvent::Removal));
    EXPECT_EQ(static_cast<uint32_t>(seen[0].second), 0x8004u);

    // A disc put into E: and D:'s tray closed.
    WriteFile(m_second.Path() + "x.cue", kThreeTrackCue);
    WritePatternBin(m_second.Path() + "disc.bin", kThreeTrackFrames);
    FindDrive("D")->CloseTray();
    table.CheckMediaChanges();
    m_dispatcher.RunPending();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], std::make_pair('D', MediaEvent::Arrival));
    EXPECT_EQ(seen[2], std::make_pair('E', MediaEvent::Arrival));

    // Removing the cue sheet takes the disc out.
    std::filesystem::remove(m_second.Path() + "x.cue");
    table.RemoveMediaChangeHandler(id);
    table.CheckMediaChanges();
    m_dispatcher.RunPending();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(FindDrive("E")->Status(), DriveStatus::NoDisc);
}

TEST_F(VirtualDriveTest, HandlerRemovedBeforeDeliveryIsNotCalled)
{
    // A notice posted by the watch but not yet delivered must not reach a handler whose owner
    // has removed it (and may be gone); one handler may remove another during the delivery.
    DriveTable& table = CurrentDriveTable();
    std::vector<std::string> calls;
    int second = 0;
    int first = table.AddMediaChangeHandler([&](const MediaChange&) {
        calls.push_back("first");
        table.RemoveMediaChangeHandler(second);
    });
    second = table.AddMediaChangeHandler([&](const MediaChange&) { calls.push_back("second"); });
    int third = table.AddMediaChangeHandler([&](const MediaChange&) { calls.push_back("third"); });

    FindDrive("D")->OpenTray();
    table.CheckMediaChanges(); // posted, not yet delivered
    table.RemoveMediaChangeHandler(third);
    m_dispatcher.RunPending();
    EXPECT_EQ(calls, std::vector<std::string> { "first" });
    table.RemoveMediaChangeHandler(first);
}

TEST_F(VirtualDriveTest, WatchThreadNoticesTheTrayMarker)
{
    std::vector<MediaEvent> seen;
    DriveTable& table = CurrentDriveTable();
    table.AddMediaChangeHandler([&](const MediaChange& c) { seen.push_back(c.event); });
    table.StartMediaWatch();
    WriteFile(m_disc.Path() + ".tray-open", "");
    // Bounded wait for the watch thread's notice; it comes through inotify within a moment.
    for (int i = 0; i < 200 && seen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_dispatcher.RunPending();
    }
    table.StopMediaWatch();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], MediaEvent::Removal);
}

TEST_F(VirtualDriveTest, AudioReaderGivesFileFramesAndSilentGaps)
{
    auto reader = FindDrive("D")->OpenAudioReader();
    ASSERT_NE(reader, nullptr);
    // LBA 895..905 crosses the file part of track 2 (file frames 895..899), the one-second
    // PREGAP of track 3 (LBA 900..974, silence) is entered at 900.
    std::vector<std::byte> buffer(10 * kRawSectorBytes);
    ASSERT_TRUE(reader->ReadFrames(895, 10, buffer.data()));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::byte* frame = buffer.data() + i * kRawSectorBytes;
        if (i < 5) {
            auto expected = PatternFrame(895 + i);
            EXPECT_EQ(std::memcmp(frame, expected.data(), kRawSectorBytes), 0);
        } else {
            std::vector<std::byte> silence(kRawSectorBytes);
            EXPECT_EQ(std::memcmp(frame, silence.data(), kRawSectorBytes), 0);
        }
    }
    // Track 3 (LBA 975) is file frame 900.
    ASSERT_TRUE(reader->ReadFrames(975, 1, buffer.data()));
    auto expected = PatternFrame(900);
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), kRawSectorBytes), 0);
    // The last frame reads, the one after it does not.
    EXPECT_TRUE(reader->ReadFrames(1424, 1, buffer.data()));
    EXPECT_FALSE(reader->ReadFrames(1424, 2, buffer.data()));
    EXPECT_FALSE(reader->ReadFrames(-1, 1, buffer.data()));
}

TEST(VirtualDriveFolderTest, FoldersThatHoldNoUsableDiscShowNoDisc)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        { "bin file missing", [](const std::string& f) { WriteFile(f + "a.cue", kThreeTrackCue); } },
        { "two cue sheets",
            [](const std::string& f) {
                WriteFile(f + "a.cue", kThreeTrackCue);
                WriteFile(f + "b.cue", kThreeTrackCue);
                WritePatternBin(f + "disc.bin", kThreeTrackFrames);
            } },
        { "truncated cue sheet",
            [](const std::string& f) {
                WriteFile(f + "a.cue", std::string(kThreeTrackCue).substr(0, 60));
                WritePatternBin(f + "disc.bin", kThreeTrackFrames);
            } },
        { "bin shorter than the sheet says",
            [](const std::string& f) {
                WriteFile(f + "a.cue", kThreeTrackCue);
                WritePatternBin(f + "disc.bin", 500);
            } },
        { "no folder at all", [](const std::string&) {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string path = folder.Path();
        if (std::string(c.name) == "no folder at all")
            path += "missing/";
        c.make(path);
        auto table = DriveTable::CreateVirtual({ path });
        CdDrive* drive = table->Find("D");
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->Status(), DriveStatus::NoDisc);
        EXPECT_FALSE(drive->ReadToc());
        EXPECT_FALSE(table->VolumeOf("D:"));
        EXPECT_FALSE(table->ListFolder("D:\\"));
    }
}

TEST(VirtualDriveFolderTest, BinMissingAtFirstIsFoundOnceItArrives)
{
    TempFolder folder;
    WriteFile(folder.Path() + "a.cue", kThreeTrackCue);
    auto table = DriveTable::CreateVirtual({ folder.Path() });
    EXPECT_EQ(table->Find("D")->Status(), DriveStatus::NoDisc);
    WritePatternBin(folder.Path() + "disc.bin", kThreeTrackFrames);
    EXPECT_EQ(table->Find("D")->Status(), DriveStatus::DiscPresent);
}

TEST(VirtualDriveFolderTest, WindowsPathInFileLineFallsBackToTheName)
{
    TempFolder folder;
    std::string cue = kThreeTrackCue;
    cue.replace(cue.find("\"disc.bin\""), 10, "\"C:\\Rips\\disc.bin\"");
    WriteFile(folder.Path() + "a.cue", cue);
    WritePatternBin(folder.Path() + "disc.bin", kThreeTrackFrames);
    auto table = DriveTable::CreateVirtual({ folder.Path() });
    EXPECT_EQ(table->Find("D")->Status(), DriveStatus::DiscPresent);
}

TEST(VirtualDriveFolderTest, MotorolaFilesAreByteSwapped)
{
    TempFolder folder;
    WriteFile(folder.Path() + "a.cue", "FILE disc.bin MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    WritePatternBin(folder.Path() + "disc.bin", 10);
    auto table = DriveTable::CreateVirtual({ folder.Path() });
    auto reader = table->Find("D")->OpenAudioReader();
    ASSERT_NE(reader, nullptr);
    std::vector<std::byte> frame(kRawSectorBytes);
    ASSERT_TRUE(reader->ReadFrames(3, 1, frame.data()));
    auto pattern = PatternFrame(3);
    EXPECT_EQ(frame[0], pattern[1]);
    EXPECT_EQ(frame[1], pattern[0]);
}

TEST(VirtualDriveFolderTest, WaveFilesServeTheirDataChunk)
{
    TempFolder folder;
    WriteFile(folder.Path() + "a.cue", "FILE \"rip.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                      "TRACK 02 AUDIO\nINDEX 01 00:00:50\n");
    WritePatternBin(folder.Path() + "frames.raw", 100);
    std::string pcm = *ReadWholeFile(folder.Path() + "frames.raw");
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) + le(176400, 4) + le(4, 2) + le(16, 2);
    std::string list = "LIST" + le(4, 4) + "INFO";
    std::string wav = "RIFF" + le(static_cast<uint32_t>(4 + fmt.size() + list.size() + 8 + pcm.size()), 4) + "WAVE"
        + fmt + list + "data" + le(static_cast<uint32_t>(pcm.size()), 4) + pcm;
    WriteFile(folder.Path() + "rip.wav", wav);
    auto table = DriveTable::CreateVirtual({ folder.Path() });
    CdDrive* drive = table->Find("D");
    auto toc = drive->ReadToc();
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->tracks[1].startLba, 50);
    EXPECT_EQ(toc->leadOutLba, 100);
    auto reader = drive->OpenAudioReader();
    ASSERT_NE(reader, nullptr);
    std::vector<std::byte> frame(kRawSectorBytes);
    ASSERT_TRUE(reader->ReadFrames(50, 1, frame.data()));
    auto expected = PatternFrame(50);
    EXPECT_EQ(std::memcmp(frame.data(), expected.data(), kRawSectorBytes), 0);

    // A WAVE file of another format is no disc.
    wav.replace(wav.find("fmt ") + 10, 2, le(1, 2)); // mono
    WriteFile(folder.Path() + "rip.wav", wav);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(drive->Status(), DriveStatus::NoDisc);
}

TEST(VirtualDriveFolderTest, CdTextFileChangeIsNoticed)
{
    TempFolder folder;
    WriteFile(folder.Path() + "a.cue", "CDTEXTFILE x.cdt\nFILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    WritePatternBin(folder.Path() + "disc.bin", 100);
    auto table = DriveTable::CreateVirtual({ folder.Path() });
    EXPECT_FALSE(table->Find("D")->CdTextPacks());
    WriteFile(folder.Path() + "x.cdt", std::string(18, '\x80'));
    auto packs = table->Find("D")->CdTextPacks();
    ASSERT_TRUE(packs);
    EXPECT_EQ(packs->size(), 18u);
}

TEST(VirtualDriveFolderTest, DataDiscShowsItsIsoVolume)
{
    TempFolder folder;
    WriteFile(folder.Path() + "d.cue", "FILE d.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    std::string iso(40 * 2048, '\0');
    std::string descriptor(2048, '\0');
    descriptor[0] = 1;
    descriptor.replace(1, 5, "CD001");
    descriptor[6] = 1;
    std::string label = "MY_DATA_DISC";
    label.resize(32, ' ');
    descriptor.replace(40, 32, label);
    iso.replace(16 * 2048, 2048, descriptor);
    WriteFile(folder.Path() + "d.iso", iso);
    auto table = DriveTable::CreateVirtual({ folder.Path() });
    auto volume = table->VolumeOf("D:\\");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->label, "MY_DATA_DISC");
    EXPECT_FALSE(volume->isAudioCd);
    // The serial follows the descriptor: a different descriptor gives a different one.
    uint32_t first = volume->serialNumber;
    descriptor[100] = 7;
    iso.replace(16 * 2048, 2048, descriptor);
    WriteFile(folder.Path() + "d.iso", iso);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto changed = table->VolumeOf("D:\\");
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->serialNumber, first);
    // A data disc shows no track stubs.
    auto entries = table->ListFolder("D:\\");
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

// A mixed-mode disc: a raw MODE1 data track whose sector 16 holds an ISO 9660 descriptor,
// then two audio tracks (data at LBA 0, audio at LBA 75 and 225, lead-out 375).
const char* const kMixedModeCue = "FILE \"disc.bin\" BINARY\r\n"
                                  "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 AUDIO\r\n    INDEX 01 00:01:00\r\n"
                                  "  TRACK 03 AUDIO\r\n    INDEX 01 00:03:00\r\n";
constexpr int32_t kMixedModeFrames = 5 * 75;

void WriteMixedModeBin(const std::string& path, const std::string& label)
{
    std::string bin(static_cast<size_t>(kMixedModeFrames) * kRawSectorBytes, '\0');
    for (int32_t n = 75; n < kMixedModeFrames; ++n) {
        auto frame = PatternFrame(n);
        std::memcpy(
            bin.data() + static_cast<size_t>(n) * kRawSectorBytes, frame.data(), frame.size());
    }
    std::string descriptor(2048, '\0');
    descriptor[0] = 1;
    descriptor.replace(1, 5, "CD001");
    descriptor[6] = 1;
    std::string id = label;
    id.resize(32, ' ');
    descriptor.replace(40, 32, id);
    // The user data of a raw MODE1 sector follows its 16-byte sync and header.
    bin.replace(16 * kRawSectorBytes + 16, descriptor.size(), descriptor);
    WriteFile(path, bin);
}

TEST(VirtualDriveFolderTest, StubsAreShownOnlyOnTheAudioCdVolume)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* label;
        bool isAudioCd;
        std::vector<std::string> stubs;
    };
    const Case cases[] = {
        { "audio CD",
            [](const std::string& f) {
                WriteFile(f + "disc.cue", kThreeTrackCue);
                WritePatternBin(f + "disc.bin", kThreeTrackFrames);
            },
            "AUDIO CD", true, { "Track01.cda", "Track02.cda", "Track03.cda" } },
        // The data track's volume is the one mounted, with its label; its audio tracks have
        // no stubs, as no audio CD volume exists.
        { "mixed-mode disc",
            [](const std::string& f) {
                WriteFile(f + "disc.cue", kMixedModeCue);
                WriteMixedModeBin(f + "disc.bin", "MIXED_MODE");
            },
            "MIXED_MODE", false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.make(folder.Path());
        InstallDriveTable(DriveTable::CreateVirtual({ folder.Path() }));
        auto toc = FindDrive("D")->ReadToc();
        ASSERT_TRUE(toc);
        EXPECT_EQ(toc->tracks.size(), 3u);
        auto volume = VolumeInformation("D:\\");
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->label, c.label);
        EXPECT_EQ(volume->isAudioCd, c.isAudioCd);

        auto entries = ListFolder("D:\\*.cda");
        ASSERT_TRUE(entries);
        std::vector<std::string> names;
        for (const auto& e : *entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.stubs);
        EXPECT_EQ(FileExists("D:\\Track02.cda"), !c.stubs.empty());
        auto stub = ReadWholeFile("D:\\Track02.cda");
        EXPECT_EQ(stub.has_value(), !c.stubs.empty());
        if (stub) {
            EXPECT_EQ(stub->size(), 44u);
        }
        InstallDriveTable(nullptr);
    }
}

TEST(DriveTableTest, SystemTableTakesVirtualFoldersFromTheEnvironment)
{
    TempFolder a;
    TempFolder b;
    std::string list = a.Path() + "::" + b.Path();
    ::setenv("RUVOBOX_VIRTUAL_CD", list.c_str(), 1);
    ::setenv("RUVOBOX_REAL_CD", "0", 1);
    auto table = DriveTable::CreateSystem();
    ::unsetenv("RUVOBOX_VIRTUAL_CD");
    ::unsetenv("RUVOBOX_REAL_CD");
    ASSERT_EQ(table->Drives().size(), 2u);
    EXPECT_EQ(table->Drives()[0]->Letter(), 'D');
    EXPECT_EQ(table->Drives()[0]->DevicePath(), a.Path());
    EXPECT_EQ(table->Drives()[1]->Letter(), 'E');
    EXPECT_EQ(table->Drives()[1]->DevicePath(), b.Path());
}

} // namespace
