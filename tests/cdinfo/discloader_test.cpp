// Loading and unloading discs of virtual drives with the real player on the media control
// layer (sound discarded) and a recording window; the naming pipeline is scripted per test.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "ruvobox/cdinfo/discloader.h"

using namespace ruvobox;
using testaudio::TempFolder;

namespace {

// Tests drive TDiscLoader against a RecordingHost that keeps every value the loader shows or saves
// in public fields. Each test calls a loader entry point (LoadDisc, WMDeviceChange, CdTrayOpened
// or QueryCancelAutoPlay), then checks those host fields and the fixture's disc state members that
// the loader was built with. SetUp makes two virtual drive folders and puts a three-track disc in
// the first. It installs them as the drive table and stacks the media layer, the player and the
// loader on one manual dispatcher. Naming is scripted through host.acquire. The byte constants are
// the status texts and mode letters the loader shows, compared as raw bytes.
constexpr char kNoAudioCd[]
    = "\x89\xB9\x8A"
      "yCD\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"; // 音楽CDがありません
constexpr char kTrayOpened[]
    = "\x82"
      "b\x82"
      "c\x83g\x83\x8C\x83"
      "C\x82\xAA\x8A"
      "J\x82\xA9\x82\xEA\x82\xDC\x82\xB5\x82\xBD"; // ＣＤトレイが開かれました
constexpr char kLetterRemoved[] = "\x8A"
                                  "J"; // 開
constexpr char kLetterRefused[] = "\x94r"; // 排
constexpr char kLetterAllowed[] = "\x94"
                                  "F"; // 認
constexpr char kLetterIdle[] = "\x95s"; // 不

// Each override stores its argument in a public field or returns an option field, so a test sets
// options before a call and reads the shown values after it; nothing is drawn.
class RecordingHost : public TDiscLoaderHost
{
public:
    std::string drive = "D:\\";
    int driveIndex = 0;
    // Keyed by (column, row) so ResetPlaylistGrid can empty the listing with one clear; the tests
    // read columns 1 to 3 and rows from 1.
    std::map<std::pair<int, int>, std::string> grid;
    int selectedRow = 0;
    // Indexed by the field number passed to ShowStatus; the tests read fields 1 to 3.
    std::string status[4];
    // "?" is a value no loader letter matches, so a test can tell whether ShowModeLetter ran at
    // all.
    std::string modeLetter = "?";
    std::string trackText;
    std::string autoRunText;
    // -1 marks that ShowGauge never ran; an unload is expected to set 0.
    int gauge = -1;
    // Starts non-empty so a test can see that SetLogLines replaced it, even with an empty list.
    std::vector<std::string> log { "old" };
    TSongFields fields;
    // Defaults: storing on, shuffle and both autoplay options off, and refusing the desktop's
    // autoplay on.
    bool saveToDb = true, shuffle = false, autoStart = false, cdAutoPlay = false, refuse = true;
    std::function<int()> acquire;
    // Counted before the script runs, so calls are seen even when acquire is empty.
    int acquireCalls = 0;
    // One entry per SaveToLocalDb call, so a test can check both that a disc was stored and that
    // it was stored only once.
    std::vector<std::pair<std::string, TLocalCDDB>> saved;
    bool tick = false;
    int stateLetters = 0;

    std::string SelectedDrive() override { return drive; }
    int SelectedDriveIndex() override { return driveIndex; }
    void ShowPlayMode(bool) override { }
    void ResetPlaylistGrid() override { grid.clear(); }
    void SetGridCell(int col, int row, const std::string& text) override
    {
        grid[{ col, row }] = text;
    }
    void SelectGridRow(int row) override { selectedRow = row; }
    void ShowStatus(int field, const std::string& text) override { status[field] = text; }
    void ShowModeLetter(const std::string& letter) override { modeLetter = letter; }
    void ShowTrackText(const std::string& text) override { trackText = text; }
    void ShowAutoRunText(const std::string& text) override { autoRunText = text; }
    void ShowGauge(int percent) override { gauge = percent; }
    void SetLogLines(const std::vector<std::string>& lines) override { log = lines; }
    TSongFields SongFields() override { return fields; }
    void SetSongFields(const TSongFields& f) override { fields = f; }
    bool IsSaveToLocalDb() override { return saveToDb; }
    bool IsShufflePlay() override { return shuffle; }
    bool IsAutoStartPlay() override { return autoStart; }
    bool IsCdAutoPlay() override { return cdAutoPlay; }
    bool IsRefusingAutoPlay() override { return refuse; }
    int AcquireCdInfo() override
    {
        ++acquireCalls;
        // Without a script the naming reports cisDefaults and leaves the disc record as it was.
        return acquire ? acquire() : cisDefaults;
    }
    void SaveToLocalDb(const std::string& key, const TLocalCDDB& disc) override
    {
        saved.emplace_back(key, disc);
    }
    bool IsAutoPlayRegistered() override { return false; }
    void SetTickEnabled(bool enabled) override { tick = enabled; }
    void ShowStateLetter() override { ++stateLetters; }

    // An unset cell reads as an empty string, so a test can compare cells without checking whether
    // they were ever set.
    std::string Cell(int col, int row) const
    {
        auto at = grid.find({ col, row });
        return at == grid.end() ? std::string() : at->second;
    }
};

// A named disc of count tracks, as a naming source leaves it.
TLocalCDDB NamedDisc(int count)
{
    TLocalCDDB disc;
    disc.Album = disc.Title = "Album";
    disc.Artist = "Band";
    SetTrackCount(disc, count);
    for (int i = 0; i < count; ++i) {
        disc.Tracks[static_cast<size_t>(i)].Title = "Song " + std::to_string(i + 1);
        // Only the second track gets a different artist, so a listing must take each track's own
        // artist and not the disc's.
        disc.Tracks[static_cast<size_t>(i)].Artist = i == 1 ? "Guest" : "Band";
    }
    return disc;
}

// Owns the disc state the loader works on; tests set cdMode and read the other members directly
// around loader calls.
class DiscLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the first folder gets a disc; the second stays an empty drive for the no-disc
        // cases.
        for (const char* name : { "d", "e" }) {
            drives.push_back(folder.File(name));
            std::filesystem::create_directory(drives.back());
        }
        // 5 s, 7.4 s and 3 s: the stubs give whole seconds.
        testaudio::MakeVirtualDisc(drives[0], { 5 * 75, 7 * 75 + 30, 3 * 75 });
        // Letters are handed out from D, so drives[0] is the host's default "D:\\" at index 0 and
        // drives[1] is "E:\\" at index 1.
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual(drives, 'D'));
        // The discard sink lets the real player run without sound output.
        mci = platform::mci::CreateMci(&dispatcher,
            platform::audio::SinkChoice { platform::audio::SinkChoice::Kind::Discard, {} });
        cdp = std::make_unique<TCDP>(*mci, dispatcher);
        loader = std::make_unique<TDiscLoader>(*cdp, host,
            TDiscState { cdMode, isAudioCd, discKey, disc, cdaTimes, trackSeconds, trackCount,
                playOrder, trackLabels, currentIndex });
        // The default naming leaves three named tracks and reports CD-Text, a source the loader
        // stores.
        host.acquire = [this]() {
            disc = NamedDisc(3);
            return cisCdText;
        };
    }
    // Torn down in reverse of building: the loader before the player it uses, the player before
    // the media layer, then the drive table.
    void TearDown() override
    {
        loader.reset();
        cdp.reset();
        mci.reset();
        platform::InstallDriveTable(nullptr);
    }
    // The marker file makes the virtual drive report its tray open, so the next load or removal
    // sees the disc gone.
    void OpenTray(int drive = 0)
    {
        testaudio::Run(
            "touch " + testaudio::ShellQuote(drives[static_cast<size_t>(drive)] + "/.tray-open"));
    }

    TempFolder folder;
    std::vector<std::string> drives;
    platform::ManualDispatcher dispatcher;
    // Declared after dispatcher, so it is built after it and destroyed before it.
    platform::ScopedDispatcher scoped { dispatcher };
    std::unique_ptr<platform::mci::Mci> mci;
    std::unique_ptr<TCDP> cdp;
    RecordingHost host;
    bool cdMode = true;
    bool isAudioCd = false;
    std::string discKey;
    TLocalCDDB disc;
    std::vector<std::string> cdaTimes;
    std::vector<int> trackSeconds;
    int trackCount = 0;
    std::vector<std::string> playOrder;
    std::vector<std::string> trackLabels;
    int currentIndex = 0;
    std::unique_ptr<TDiscLoader> loader;
};

// Frames at 75 per second: 375, 555 and 225 give 5, 7 (7.4 cut down) and 3 seconds, 15 in all.
// Cells are 1-based: column 1 time, column 2 "artist / title", column 3 track number.
TEST_F(DiscLoaderTest, ALoadedDiscListsItsTracksWithTheStubLengthsAndIsStoredOnce)
{
    loader->LoadDisc();

    EXPECT_TRUE(isAudioCd);
    EXPECT_FALSE(discKey.empty());
    EXPECT_EQ(trackCount, 3);
    EXPECT_EQ(trackSeconds, (std::vector<int> { 5, 7, 3 }));
    EXPECT_EQ(host.status[1], "\x8B\xC8=3"); // 曲=3
    EXPECT_EQ(host.status[2], "\x8E\x9E=00:15"); // 時=00:15
    const std::vector<std::vector<std::string>> rows {
        { "00:05", "Band / Song 1", "1" },
        { "00:07", "Guest / Song 2", "2" },
        { "00:03", "Band / Song 3", "3" },
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(host.Cell(c + 1, r + 1), rows[static_cast<size_t>(r)][static_cast<size_t>(c)])
                << r << "," << c;
    EXPECT_EQ(host.selectedRow, 1);
    EXPECT_EQ(playOrder, (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_EQ(cdp->PlayList(), playOrder);
    EXPECT_EQ(host.log, playOrder);
    EXPECT_EQ(trackLabels[1], "Guest / Song 2");
    EXPECT_EQ(host.fields.Title, "Song 1");
    EXPECT_EQ(host.fields.CdId, discKey);
    EXPECT_EQ(host.fields.AlbumTime, "00:15");
    EXPECT_EQ(host.modeLetter, "");
    // The disc is open and paused until Play; nothing starts by itself.
    EXPECT_TRUE(cdp->Paused);
    EXPECT_FALSE(host.tick);

    // The stored record carries the durations read from the disc, not only the names.
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(host.saved[0].first, discKey);
    EXPECT_EQ(host.saved[0].second.TotalSeconds, 15);
    EXPECT_EQ(host.saved[0].second.Tracks[1].Duration, 7);
}

// Only CD-Text and fetcher names are stored, and only with the option on; a name from the local
// database or the defaults is never written back.
TEST_F(DiscLoaderTest, OnlyANameLearnedFromTheDiscOrTheFetcherIsStored)
{
    struct Case
    {
        int code;
        bool option;
        bool stored;
    };
    for (const Case& c : { Case { cisLocalDb, true, false }, Case { cisCdText, true, true },
             Case { cisMetaFetcher, true, true }, Case { cisDefaults, true, false },
             Case { cisCdText, false, false } }) {
        host.saved.clear();
        host.saveToDb = c.option;
        // Captures the case by reference, which holds because LoadDisc runs within the same loop
        // pass.
        host.acquire = [&]() {
            disc = NamedDisc(3);
            return c.code;
        };
        loader->LoadDisc();
        EXPECT_EQ(host.saved.size(), c.stored ? 1u : 0u) << c.code << " " << c.option;
    }
}

TEST_F(DiscLoaderTest, ShuffledOrderIsListedWithEachRowsRealTrackNumber)
{
    host.shuffle = true;
    // Always the last remaining track: the order comes out reversed.
    cdp->SetRandomSource([](int n) { return n - 1; });
    // With the source always returning n - 1 the order is "3", "2", "1"; each row must show the
    // real number and that track's own name.
    loader->LoadDisc();

    ASSERT_EQ(playOrder.size(), 3u);
    EXPECT_NE(playOrder, (std::vector<std::string> { "1", "2", "3" }));
    for (int r = 1; r <= 3; ++r) {
        const std::string n = playOrder[static_cast<size_t>(r - 1)];
        EXPECT_EQ(host.Cell(3, r), n);
        EXPECT_EQ(host.Cell(2, r),
            disc.Tracks[static_cast<size_t>(std::stoi(n) - 1)].Artist + " / Song " + n);
    }
    EXPECT_EQ(host.fields.Track, playOrder[0]);
}

// Five names on a three-track disc: the extra tracks get duration 0 and "00:00", and the total
// stays 15 from the disc. Then zero names: counts go to zero, the grid is empty and the album
// reads "NO CD".
TEST_F(DiscLoaderTest, NamesForMoreOrFewerTracksThanTheDiscHas)
{
    host.acquire = [this]() {
        disc = NamedDisc(5);
        return cisLocalDb;
    };
    loader->LoadDisc();
    EXPECT_EQ(trackCount, 5);
    EXPECT_EQ(disc.Tracks[4].Duration, 0);
    EXPECT_EQ(disc.TotalSeconds, 15);
    EXPECT_EQ(host.Cell(1, 5), "00:00");
    EXPECT_EQ(host.Cell(2, 5), "Band / Song 5");

    host.acquire = [this]() {
        disc = NamedDisc(0);
        return cisDefaults;
    };
    loader->LoadDisc();
    EXPECT_EQ(trackCount, 0);
    EXPECT_EQ(host.status[1], "\x8B\xC8=0");
    EXPECT_EQ(host.status[2], "\x8E\x9E=00:00");
    EXPECT_TRUE(host.grid.empty());
    EXPECT_EQ(host.fields.Album, "NO CD");
}

TEST_F(DiscLoaderTest, NoAudioCdKeepsThePreviousDiscsRecord)
{
    loader->LoadDisc();
    const std::string oldKey = discKey;
    // After the tray opens the drive reports no disc: the naming is never asked and the key is
    // cleared, yet the previous disc's record and track count stay.
    OpenTray();
    host.acquireCalls = 0;
    loader->LoadDisc();
    EXPECT_FALSE(isAudioCd);
    EXPECT_EQ(host.status[3], kNoAudioCd);
    EXPECT_EQ(host.acquireCalls, 0);
    EXPECT_TRUE(discKey.empty());
    EXPECT_EQ(disc.Album, "Album");
    EXPECT_EQ(trackCount, 3);

    // The second drive is empty from the start.
    host.drive = "E:\\";
    host.driveIndex = 1;
    loader->LoadDisc();
    EXPECT_EQ(host.status[3], kNoAudioCd);
}

TEST_F(DiscLoaderTest, ADataDiscIsNoAudioCdAndADiscOf99TracksIsListedWhole)
{
    // The second drive: a data disc (one MODE1 track with an ISO 9660 volume).
    std::ofstream(drives[1] + "/d.cue", std::ios::binary)
        << "FILE d.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n";
    // Forty 2048-byte sectors, with the volume descriptor at sector 16, where ISO 9660 places it.
    std::string iso(40 * 2048, '\0');
    iso.replace(16 * 2048, 7,
        std::string("\x01"
                    "CD001\x01",
            7));
    std::ofstream(drives[1] + "/d.iso", std::ios::binary) << iso;
    host.drive = "E:\\";
    host.driveIndex = 1;
    loader->LoadDisc();
    EXPECT_FALSE(isAudioCd);
    // A key is derived from the data volume, yet the naming is skipped because no audio track
    // exists.
    EXPECT_FALSE(discKey.empty()); // a volume is there, just not an audio CD
    EXPECT_EQ(host.status[3], kNoAudioCd);
    EXPECT_EQ(host.acquireCalls, 0);

    // The first drive gets a disc of 99 one-second tracks.
    std::filesystem::remove(drives[0] + "/disc.cue");
    testaudio::MakeVirtualDisc(drives[0], std::vector<int>(99, 75));
    host.drive = "D:\\";
    host.driveIndex = 0;
    host.acquire = [this]() {
        disc = NamedDisc(99);
        return cisCdText;
    };
    loader->LoadDisc();
    EXPECT_EQ(trackCount, 99);
    EXPECT_EQ(trackSeconds.size(), 99u);
    EXPECT_EQ(host.status[2], "\x8E\x9E=01:39"); // 時=01:39
    EXPECT_EQ(host.Cell(2, 99), "Band / Song 99");
    EXPECT_EQ(host.Cell(3, 99), "99");
    EXPECT_EQ(playOrder.back(), "99");
}

// A removal while the disc is still readable only shows the letter. After the tray opens, the next
// removal clears counts, key, grid, log and gauge and closes the device (DeviceId 0).
TEST_F(DiscLoaderTest, RemovalUnloadsOnlyWhenTheLoadedDiscHasGone)
{
    loader->LoadDisc();
    host.status[3] = "playing";

    // Another device went away; the disc is still there.
    loader->WMDeviceChange(kDeviceRemoveComplete);
    EXPECT_EQ(host.modeLetter, kLetterRemoved);
    EXPECT_EQ(host.status[3], "playing");
    EXPECT_EQ(trackCount, 3);

    OpenTray();
    loader->CdTrayOpened();
    EXPECT_EQ(host.modeLetter, kLetterIdle);
    loader->WMDeviceChange(kDeviceRemoveComplete);
    EXPECT_EQ(host.status[3], kTrayOpened);
    EXPECT_EQ(host.modeLetter, kLetterRemoved);
    EXPECT_EQ(trackCount, 0);
    EXPECT_TRUE(discKey.empty());
    EXPECT_TRUE(host.grid.empty());
    EXPECT_EQ(host.fields.Album, "NO CD");
    EXPECT_EQ(host.status[1], "");
    EXPECT_EQ(host.gauge, 0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(host.autoRunText,
        "Not CD\x8E\xA9\x93\xAE\x8B"
        "N\x93\xAE");
    EXPECT_EQ(cdp->DeviceId, 0u);

    // In file mode media changes are not the jukebox's business.
    cdMode = false;
    host.modeLetter = "x";
    loader->WMDeviceChange(kDeviceRemoveComplete);
    EXPECT_EQ(host.modeLetter, "x");
}

// Allowing autoplay answers 0 and loads nothing. Refusing answers 1 and loads the disc itself: one
// naming call and three tracks.
TEST_F(DiscLoaderTest, TheAutoPlayAnswerFollowsTheOption)
{
    host.refuse = false;
    EXPECT_EQ(loader->QueryCancelAutoPlay(), 0);
    EXPECT_EQ(host.modeLetter, kLetterAllowed);
    EXPECT_EQ(host.acquireCalls, 0);

    host.refuse = true;
    EXPECT_EQ(loader->QueryCancelAutoPlay(), 1);
    EXPECT_EQ(host.modeLetter, kLetterRefused);
    EXPECT_EQ(host.acquireCalls, 1);
    EXPECT_EQ(trackCount, 3);
}

// The script opens the tray and reports a removal in the middle of a load. The loader must drop
// the late result: nothing stored or listed, the tray texts stay, and KindInfomation is reset to
// "[--]".
TEST_F(DiscLoaderTest, ATrayOpenedWhileTheHelpersRunLeavesNothingShownOrStored)
{
    host.acquire = [this]() {
        OpenTray();
        loader->WMDeviceChange(kDeviceRemoveComplete);
        // The naming goes on to its end and shows its source and result.
        disc = NamedDisc(3);
        host.ShowStatus(3, "CDDB");
        host.fields.KindInfomation = "[RD]";
        return cisMetaFetcher;
    };
    // Refused to the desktop's autoplay, as a disc comes in.
    host.refuse = true;
    EXPECT_EQ(loader->QueryCancelAutoPlay(), 1);
    EXPECT_TRUE(host.saved.empty());
    EXPECT_EQ(trackCount, 0);
    EXPECT_TRUE(host.grid.empty());
    // The open tray's texts win over the overtaken naming.
    EXPECT_EQ(host.status[3], kTrayOpened);
    EXPECT_EQ(host.modeLetter, kLetterRemoved);
    EXPECT_EQ(host.fields.KindInfomation, "[--]");
    EXPECT_EQ(host.fields.Album, "NO CD");
}

// A second request during the first naming is queued and runs after it finishes. The later
// two-track-versus-three-track result shows that the second load's three tracks are what remain.
TEST_F(DiscLoaderTest, ALoadAskedForDuringALoadRunsAfterIt)
{
    int calls = 0;
    host.acquire = [&]() {
        ++calls;
        if (calls == 1) {
            EXPECT_EQ(loader->QueryCancelAutoPlay(), 1); // a disc arrived meanwhile
        }
        disc = NamedDisc(calls == 1 ? 2 : 3);
        return cisLocalDb;
    };
    loader->LoadDisc();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(loader->IsLoading());
    EXPECT_EQ(trackCount, 3);
    EXPECT_EQ(host.Cell(2, 3), "Band / Song 3");
}

// Only with both autoStart and cdAutoPlay does the loader wait at least 1500 ms on the
// dispatcher's clock and then play track 1, with the tick on and the state letter shown once.
TEST_F(DiscLoaderTest, WithBothAutoplayOptionsTheFirstTrackStartsAfterTheDelay)
{
    host.autoStart = true;
    host.cdAutoPlay = true;
    const uint64_t before = dispatcher.Now();
    loader->LoadDisc();
    EXPECT_GE(dispatcher.Now() - before, 1500u);
    EXPECT_EQ(host.trackText, "T:01");
    EXPECT_TRUE(host.tick);
    EXPECT_EQ(host.stateLetters, 1);
    // Playing started (how long it plays is the sink's business: this one discards at once).
    EXPECT_FALSE(cdp->Paused);
    EXPECT_EQ(cdp->CurrentTrack, 1);

    // One option alone starts nothing.
    cdp->Stop();
    host.tick = false;
    host.cdAutoPlay = false;
    loader->LoadDisc();
    EXPECT_FALSE(host.tick);
    EXPECT_NE(cdp->Mode(), cdpPlaying);
}

// In file mode a load only switches the mode: no naming, no tracks, and the song fields show track
// "00" at "00:00".
TEST_F(DiscLoaderTest, FileModeOnlyEntersTheMode)
{
    cdMode = false;
    loader->LoadDisc();
    EXPECT_EQ(host.acquireCalls, 0);
    EXPECT_EQ(trackCount, 0);
    EXPECT_EQ(host.fields.Track, "00");
    EXPECT_EQ(host.fields.Time, "00:00");
}

} // namespace
