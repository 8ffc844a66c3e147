// The transport and the playback tick without a window: the player component over the fake
// media control layer, a host that keeps the grid and the display in memory, and the manual
// dispatcher's clock, so every tick and every wait lands on an exact millisecond.

#include "ruvobox/playback/transport.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "../audio/testaudio.h"
#include "fakehost.h"
#include "fakemci.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/shell/shelltexts.h"

using namespace ruvobox;
using namespace platform::mci;
using testaudio::TempFolder;
using testfakes::FakeHost;

namespace {

// LoadCd turns each track length in seconds into frames with this, so a 10 s track becomes 750
// frames.
constexpr int kSecond = 75; // CD frames
// The tests expect every no-play-time message box to end with this suffix. They strip it to get
// the song title, so a box reading "A" plus this suffix counts as the message about A.
const std::string kNoPlayTime
    = ": \x89\x89\x91t\x8E\x9E\x8A\xD4\x82\xCC\x8E\xE6\x93\xBE\x82\xAA\x82\xC5\x82\xAB\x82"
      "\xDC\x82\xB9\x82\xF1"; // ": 演奏時間の取得ができません"

// The fake media control layer with the clock time of every command string.
class TimedMci : public testfakes::FakeMci
{
public:
    // Keeps a reference to the dispatcher whose clock it reads, so the dispatcher must outlive
    // this object. The fixture declares the dispatcher before mci for that reason.
    explicit TimedMci(platform::ManualDispatcher& clock)
        : m_clock(clock)
    {
    }
    // Reads the clock before forwarding, so a command sent inside a wait is stamped with the
    // moment it left. TimeOf pairs times[i] with strings[i], so a test that clears one list must
    // clear the other too.
    MciError SendString(std::string_view command, std::string* answer, NotifyHandler n) override
    {
        times.push_back(m_clock.Now());
        return FakeMci::SendString(command, answer, std::move(n));
    }
    // The clock time of the first command string equal to command; -1 when none was sent.
    int64_t TimeOf(const std::string& command) const
    {
        // Linear scan that stops at the first match. If "close music" was sent at 1300 and again
        // at 2600, this returns 1300.
        for (size_t i = 0; i < strings.size(); ++i)
            if (strings[i] == command)
                return static_cast<int64_t>(times[i]);
        return -1;
    }
    // Counts only exact matches, so "open ..." strings for different files are counted apart.
    int Count(const std::string& command) const
    {
        return static_cast<int>(std::count(strings.begin(), strings.end(), command));
    }
    // Public so that tests can clear it together with the recorded strings.
    std::vector<uint64_t> times;

private:
    platform::ManualDispatcher& m_clock;
};

// One virtual CD drive D: (a folder) for the lifetime of the object.
class VirtualDrive
{
public:
    // Creates the folder "d" inside the temporary folder and installs a drive table that maps it
    // to drive letter D:. The fixture builds this object right after the folder, because the
    // folder must already exist.
    explicit VirtualDrive(const TempFolder& folder)
    {
        std::filesystem::create_directory(folder.File("d"));
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ folder.File("d") }, 'D'));
    }
    // Removing the table on destruction leaves no drive table installed for the next test.
    ~VirtualDrive() { platform::InstallDriveTable(nullptr); }
    // Copying is deleted so that only one object ever removes the installed table.
    VirtualDrive(const VirtualDrive&) = delete;
    VirtualDrive& operator=(const VirtualDrive&) = delete;
};

// Member order matters here. Each member is built from those declared above it, so folder, drive,
// dispatcher, the scoped providers, mci, cdp and host all exist before the transport takes
// references to them.
class TransportTest : public ::testing::Test
{
protected:
    // Every time the host's timer fires on the manual dispatcher, it runs the transport's tick, so
    // advancing the clock by 500 ms drives exactly one tick.
    TransportTest()
    {
        cdp->Seconds = 30; // as the window sets it
        cdp->SetFileState(cdpStopped); // as the window's first showing leaves it
        // Captures this, so the lambda is only valid while the fixture lives, which is the whole
        // test.
        host.onTick = [this] { transport.Timer1Timer(); };
    }

    // A song row at the end of the queue; the file exists (the fake layer never reads it).
    void AddSong(const std::string& name, const std::string& time)
    {
        // A one-byte file is enough: existence checks pass, and the removal tests can delete it to
        // make the song unplayable.
        const std::string path = folder.File(name + ".mp3");
        std::ofstream(path) << "x";
        // Incrementing first puts the first song in row 1. Columns hold the time in 1, the title
        // in 2 and the path in 3.
        ++trackCount;
        host.rows[static_cast<size_t>(trackCount)] = { "", time, name, path };
    }
    void AddSongs(const std::vector<std::string>& names, const std::string& time)
    {
        for (const auto& name : names)
            AddSong(name, time);
    }
    // Reads the title column of rows 1 through trackCount. It is empty when trackCount is 0,
    // whatever rows remain behind.
    std::vector<std::string> Queue() const
    {
        std::vector<std::string> titles;
        for (int r = 1; r <= trackCount; ++r)
            titles.push_back(host.rows[static_cast<size_t>(r)][2]);
        return titles;
    }
    // The exact open string the transport is expected to send for a song. Count and TimeOf compare
    // whole strings, so the quoting must match.
    std::string Open(const std::string& name) const
    {
        return "open \"" + folder.File(name + ".mp3") + "\" alias music";
    }
    // rfind with position 0 tests whether a string starts with "open ", so this counts opens of
    // any file, including the ones the tests never name.
    int Opens() const
    {
        int n = 0;
        for (const auto& s : mci.strings)
            n += s.rfind("open ", 0) == 0 ? 1 : 0;
        return n;
    }
    // The answer is in milliseconds. With a song listed as 000:03, 3000 puts the position at the
    // song's length.
    void SetFilePosition(int ms) { mci.answers["status music position"] = std::to_string(ms); }

    // Opens drive D: with a disc of the given track lengths (seconds), in disc order, as the
    // disc loading leaves it: the disc key stored, the order in the window and the component.
    void LoadCd(const std::vector<int>& seconds)
    {
        // Track lengths are pushed in disc order, so track t has the (t-1)th length.
        for (int s : seconds)
            mci.trackFrames.push_back(s * kSecond);
        // Advancing 1200 ms lets any delayed steps the open schedules run before MediaPresent is
        // checked.
        cdp->OpenDrive(0);
        dispatcher.Advance(1200);
        ASSERT_TRUE(cdp->MediaPresent);
        cdMode = true;
        trackCount = static_cast<int>(seconds.size());
        // The order starts as the component's own play list, so tests that change it must also
        // call SetPlayList, as the custom-order test does.
        playOrder = cdp->PlayList();
        // Matches the drive key used by the same-disc case, so DiscChangeCheck sees no change
        // unless a test sets another key.
        discKey = "1700";
        SetTrackCount(disc, trackCount);
        for (int t = 1; t <= trackCount; ++t) {
            disc.Tracks[static_cast<size_t>(t - 1)].Title = "Title" + std::to_string(t);
            disc.Tracks[static_cast<size_t>(t - 1)].Artist = "Artist" + std::to_string(t);
        }
        // Leaves only the commands the test itself causes, so Plays and LastPlayFrom ignore the
        // loading.
        mci.commands.clear();
    }
    std::vector<testfakes::FakeMci::CommandCall> Plays() const { return mci.Calls(Message::Play); }
    // Returns 0 when nothing was played. A real start position is never 0, because track numbers
    // in MakeTmsf start at 1.
    uint32_t LastPlayFrom() const
    {
        const auto plays = Plays();
        return plays.empty() ? 0 : plays.back().params.from;
    }

    TempFolder folder;
    VirtualDrive drive { folder };
    platform::ManualDispatcher dispatcher;
    // Installs the manual dispatcher as the current one for the fixture's lifetime, so every wait
    // inside the transport advances this clock.
    platform::ScopedDispatcher scopedDispatcher { dispatcher };
    platform::ScriptedAnswerer answerer;
    // Message boxes raised by the transport land in answerer.Boxes() unless a test installs its
    // own provider over it.
    platform::ScopedDialogProvider scopedAnswerer { answerer };
    TimedMci mci { dispatcher };
    // Built after mci and dispatcher, which it holds, and before the transport.
    std::unique_ptr<TCDP> cdp = std::make_unique<TCDP>(mci, dispatcher);
    FakeHost host { dispatcher };

    // These fields are the transport's state, shared by reference. Tests set them directly, for
    // example setting currentIndex to 1 before Play so that track 2 starts, and then read back
    // what the transport wrote.
    bool cdMode = false;
    int trackCount = 0;
    std::vector<std::string> playOrder;
    int currentIndex = 0;
    int lastStartedTrack = 0;
    std::string lastShownTitle;
    // Eight frames. The tick test starts at index 7 and sees it wrap round to 0.
    std::vector<std::string> spinnerFrames { "0", "1", "2", "3", "4", "5", "6", "7" };
    int spinnerIndex = 0;
    std::string discKey;
    bool isAudioCd = false;
    // The transport clears this when a song or track ends. Tests that loop over cases set it back
    // to true.
    bool songJacketsReady = true;
    TLocalCDDB disc;
    std::string tagTitle = "TagTitle";
    std::string tagArtist = "TagArtist";
    // Constructed last: it holds references to everything above.
    TTransport transport { *cdp, mci, host,
        TTransportState { cdMode, trackCount, playOrder, currentIndex, lastStartedTrack,
            lastShownTitle, spinnerFrames, spinnerIndex, discKey, isAudioCd, songJacketsReady, disc,
            tagTitle, tagArtist } };
};

// File mode

TEST_F(TransportTest, FinishedSongLeavesTheHeadAndTheNextPlaysAfterTheTwoWaits)
{
    // Each case runs the same three-song play-through and differs only in whether repeat keeps the
    // finished head.
    struct Case
    {
        const char* name;
        bool repeat;
        std::vector<std::string> queue;
    };
    const Case cases[] = {
        { "repeat_on_goes_to_the_end", true, { "B", "C", "A" } },
        { "repeat_off_leaves_the_list", false, { "B", "C" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.repeat = c.repeat;
        // Resetting the count empties the queue as Queue sees it, so AddSongs refills rows 1 to 3
        // for each case.
        trackCount = 0;
        AddSongs({ "A", "B", "C" }, "000:03");
        transport.btnPlayClick();
        ASSERT_EQ(mci.strings.back(), "play music");
        ASSERT_EQ(mci.strings.end()[-2], Open("A"));
        ASSERT_TRUE(host.tickEnabled);

        // 2999 ms shows as 000:02, because the seconds are truncated, and it is still short of the
        // 3000 ms length, so the queue is untouched.
        SetFilePosition(2999);
        dispatcher.Advance(500);
        EXPECT_EQ(Queue(), (std::vector<std::string> { "A", "B", "C" }));
        EXPECT_EQ(host.time, "000:02/000:03");
        // The position reaches the length: the end is taken on this tick.
        SetFilePosition(3000);
        // Both lists are cleared together so that TimeOf pairs each command with its own time, and
        // Opens counts only the open that follows the end.
        mci.strings.clear();
        mci.times.clear();
        // The moment the next tick fires, which is where the end is taken.
        const uint64_t tick = dispatcher.Now() + 500;
        dispatcher.Advance(500);
        EXPECT_EQ(Queue(), c.queue);
        EXPECT_EQ(trackCount, static_cast<int>(c.queue.size()));
        EXPECT_EQ(host.selectedRow, 1);
        EXPECT_TRUE(host.idleAttached);
        EXPECT_FALSE(host.cellWrittenWhileIdleAttached);
        EXPECT_FALSE(songJacketsReady);
        EXPECT_NE(std::find(host.letters.begin(), host.letters.end(), kLetterSongEnded),
            host.letters.end());
        // 300 ms after the end the finished song is closed, 500 ms later the next is opened.
        const int64_t close = mci.TimeOf("close music");
        const int64_t open = mci.TimeOf(Open("B"));
        ASSERT_GE(close, 0);
        ASSERT_GE(open, 0);
        // The close must come between 300 and 500 ms after the tick, and the open at least 500 ms
        // after the close but within 1000 ms of the tick. For example, tick at T, close at T+300,
        // open at T+800.
        EXPECT_GE(close - static_cast<int64_t>(tick), 300);
        EXPECT_LT(close - static_cast<int64_t>(tick), 500);
        EXPECT_GE(open - close, 500);
        EXPECT_LT(open - static_cast<int64_t>(tick), 1000);
        EXPECT_EQ(Opens(), 1);
        EXPECT_EQ(cdp->GetFileState(), cdpPlaying);
        EXPECT_TRUE(host.tickEnabled);

        // Stopping, clearing the letters and restoring the jackets flag give the next case a clean
        // start.
        transport.btnStopClick();
        host.letters.clear();
        songJacketsReady = true;
    }
}

TEST_F(TransportTest, LastSongEndingEmptiesTheListAndSwitchesTheTickOff)
{
    // PlayHead opens the head without going through the Play button.
    AddSong("A", "000:03");
    transport.PlayHead();
    // 3000 ms on a 000:03 song is its end. With no second song, the list empties, the tick stops
    // and the state becomes not-ready.
    SetFilePosition(3000);
    dispatcher.Advance(500);
    EXPECT_EQ(trackCount, 0);
    EXPECT_EQ(host.gauge, 0);
    EXPECT_FALSE(host.tickEnabled);
    EXPECT_EQ(mci.strings.back(), "close music");
    EXPECT_EQ(cdp->GetFileState(), cdpNotReady);
    EXPECT_EQ(host.songInfo.back(), 1);
    // Two more seconds show that no delayed open was left scheduled.
    dispatcher.Advance(2000);
    EXPECT_EQ(Opens(), 1);
}

TEST_F(TransportTest, SongEndIsTakenOnlyOnceTheDeviceHasPlayedItsLastFraction)
{
    // 3.7 s: whole seconds read 3 from 3.0 s on, while 0.7 s are still to be heard.
    AddSongs({ "A", "B" }, "000:03");
    transport.PlayHead();
    // 3400 ms is past the listed 3 s, but the device still reports playing, so two ticks take no
    // end.
    SetFilePosition(3400);
    mci.answers["status music mode"] = "playing";
    dispatcher.Advance(500);
    dispatcher.Advance(500);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "A", "B" }));
    EXPECT_EQ(mci.Count("close music"), 0);
    EXPECT_EQ(host.modeLetter, kLetterPlaying);

    SetFilePosition(3700);
    // Only once the device reports stopped, at 3700 ms, is the end taken, and B opens.
    mci.answers["status music mode"] = "stopped";
    dispatcher.Advance(500);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B" }));
    EXPECT_EQ(mci.Count(Open("B")), 1);
}

TEST_F(TransportTest, ADeviceThatStopsShortEndsItsSongAndTheQueueGoesOn)
{
    // The header promised 8 s; the file held 4 s, or its reads failed there.
    AddSongs({ "A", "B", "C" }, "000:08");
    transport.PlayHead();
    // 3 s into a song listed at 8 s while the device plays: nothing ends.
    SetFilePosition(3000);
    mci.answers["status music mode"] = "playing";
    dispatcher.Advance(500);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "A", "B", "C" }));

    // Stopped at 4000 ms, well short of 8000 ms, still counts as the end, because the device's
    // mode decides.
    SetFilePosition(4000);
    mci.answers["status music mode"] = "stopped";
    dispatcher.Advance(500);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B", "C" }));
    EXPECT_EQ(mci.Count(Open("B")), 1);
    EXPECT_EQ(cdp->GetFileState(), cdpPlaying);
    EXPECT_TRUE(host.tickEnabled);
    // A paused song is not taken for ended.
    mci.answers["status music mode"] = "paused";
    SetFilePosition(1000);
    dispatcher.Advance(500);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B", "C" }));
    // A device that could not be opened (the file became unreadable) has nothing to play.
    mci.results["status music mode"] = MciError(263);
    dispatcher.Advance(500);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "C" }));
    EXPECT_EQ(mci.Count(Open("C")), 1);
}

TEST_F(TransportTest, StopEndsTheSongForGoodAndPlayStartsTheNext)
{
    AddSongs({ "A", "B" }, "000:10");
    transport.btnPlayClick();
    SetFilePosition(4000);
    dispatcher.Advance(500);
    EXPECT_EQ(host.modeLetter, kLetterPlaying);

    // 4000 ms of a 10 s song gives 40 percent.
    EXPECT_EQ(host.gauge, 40);
    transport.btnStopClick();
    // Stop sends stop and then close, and the stopped song leaves the queue, so the next Play
    // opens B.
    EXPECT_EQ(mci.strings.end()[-2], "stop music");
    EXPECT_EQ(mci.strings.back(), "close music");
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B" }));
    // Nothing is open: the gauge (the lock of row 1) is back at 0.
    EXPECT_EQ(host.gauge, 0);
    EXPECT_EQ(cdp->GetFileState(), cdpStopped);
    EXPECT_EQ(host.modeLetter, kLetterStopped);
    EXPECT_FALSE(host.tickEnabled);
    EXPECT_TRUE(host.idleAttached);

    transport.btnPlayClick();
    EXPECT_EQ(mci.strings.end()[-2], Open("B"));
    EXPECT_EQ(mci.strings.back(), "play music");
    EXPECT_TRUE(host.tickEnabled);

    // Stopping the last song empties the list and says so.
    transport.btnStopClick();
    EXPECT_EQ(trackCount, 0);
    // The host's status text once the list is empty.
    EXPECT_EQ(host.status, "0 0");
    EXPECT_EQ(host.captions.back(), "TagTitle/TagArtist");
    EXPECT_EQ(host.songInfo.back(), 1);
}

TEST_F(TransportTest, NextStopsWaitsHalfASecondAndPlaysTheNewHead)
{
    AddSongs({ "A", "B", "C" }, "000:10");
    host.repeat = true;
    transport.btnPlayClick();
    const uint64_t start = dispatcher.Now();
    // The click returns only after its wait. The manual clock has moved at least 500 ms inside it,
    // as the Now check shows.
    transport.btnNextClick();
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B", "C", "A" }));
    // At least 500 ms between closing A and opening B.
    EXPECT_GE(mci.TimeOf(Open("B")) - mci.TimeOf("close music"), 500);
    EXPECT_GE(dispatcher.Now() - start, 500u);
    EXPECT_EQ(cdp->GetFileState(), cdpPlaying);
    EXPECT_TRUE(host.tickEnabled);
}

TEST_F(TransportTest, StepsWithinTheSongSendTheFileCommands)
{
    // The button is a pointer to a member function, so one loop can drive every step button.
    struct Case
    {
        const char* name;
        int positionMs;
        void (TTransport::*button)();
        std::vector<std::string> sent;
    };
    // The song is 003:20, which is 200000 ms. Forward at 190000 would pass the end by adding 30 s,
    // so it goes to 194000, 6 s before the end. In the middle, 50000 plus 30000 gives 80000. Back
    // within the first 30 s, at 20000, restarts, and 100000 minus 30000 gives 70000. Rewind never
    // asks for the position.
    const Case cases[] = {
        { "rewind_restarts", 50000, &TTransport::btnRewindClick,
            { "stop music", "seek music to start", "play music" } },
        { "forward_10s_before_the_end_goes_to_6s_before", 190000, &TTransport::btnFowardClick,
            { "pause music", "status music position", "seek music to 194000", "play music" } },
        { "forward_in_the_middle_steps_30s", 50000, &TTransport::btnFowardClick,
            { "pause music", "status music position", "seek music to 80000", "play music" } },
        { "back_in_the_first_30s_restarts", 20000, &TTransport::btnBackClick,
            { "pause music", "status music position", "seek music to start", "play music" } },
        { "back_later_steps_30s", 100000, &TTransport::btnBackClick,
            { "pause music", "status music position", "seek music to 70000", "play music" } },
    };
    AddSong("A", "003:20");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The song is added once and PlayHead does not consume it, so each case reopens the same
        // song.
        transport.PlayHead();
        SetFilePosition(c.positionMs);
        mci.strings.clear();
        (transport.*c.button)();
        EXPECT_EQ(mci.strings, c.sent);
        EXPECT_EQ(cdp->GetFileState(), cdpPlaying);
        // Closing the file and marking the state stopped gives the next case a closed device.
        cdp->StopFile();
        cdp->SetFileState(cdpStopped);
    }
}

TEST_F(TransportTest, AfterAStopTheStepButtonsSendNothingAndClaimNothing)
{
    AddSongs({ "A", "B" }, "003:20");
    transport.btnPlayClick();
    transport.btnStopClick();
    // After Stop, none of these buttons may send a command or change the stopped state.
    for (auto button : { &TTransport::btnRewindClick, &TTransport::btnFowardClick,
             &TTransport::btnBackClick, &TTransport::btnPauseClick }) {
        mci.strings.clear();
        (transport.*button)();
        EXPECT_TRUE(mci.strings.empty());
        EXPECT_EQ(cdp->GetFileState(), cdpStopped);
    }
}

TEST_F(TransportTest, PauseTogglesTheOpenSongWhileTheTickIdles)
{
    AddSongs({ "A", "B" }, "003:20");
    transport.btnPlayClick();
    transport.btnPauseClick();
    EXPECT_EQ(mci.strings.back(), "pause music");
    EXPECT_EQ(cdp->GetFileState(), cdpPaused);
    // A paused song keeps the tick idle.
    SetFilePosition(9000);
    host.time.clear();
    dispatcher.Advance(500);
    EXPECT_TRUE(host.time.empty());
    EXPECT_TRUE(host.tickEnabled);
    transport.btnPauseClick();
    EXPECT_EQ(mci.strings.back(), "resume music");
    EXPECT_EQ(Queue(), (std::vector<std::string> { "A", "B" }));
}

TEST_F(TransportTest, SongsWithoutAPlayTimeAreSkippedWithAMessage)
{
    // times gives the time cell of A, B and C. messages lists the songs named in no-play-time
    // boxes, in order.
    struct Case
    {
        const char* name;
        bool repeat;
        std::vector<std::string> times; // of A, B, C
        std::vector<std::string> messages;
        std::string opened; // "" when nothing plays
        std::vector<std::string> queue;
    };
    // With repeat, a skipped song goes to the end: B and A end up after C. With every time
    // unmeasurable and repeat on, one full pass brings the queue back to A, B, C and nothing
    // opens. Without repeat, all three are dropped.
    const Case cases[] = {
        { "head_without_time", false, { "000:00", "000:04", "000:04" }, { "A" }, "B",
            { "B", "C" } },
        { "empty_time_cell", true, { "", "", "000:04" }, { "A", "B" }, "C", { "C", "A", "B" } },
        { "none_measurable_one_pass_then_stop", true, { "000:00", "000:00", "000:00" },
            { "A", "B", "C" }, "", { "A", "B", "C" } },
        { "none_measurable_without_repeat", false, { "000:00", "000:00", "000:00" },
            { "A", "B", "C" }, "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.repeat = c.repeat;
        trackCount = 0;
        for (size_t i = 0; i < 3; ++i)
            AddSong(std::string(1, static_cast<char>('A' + i)), c.times[i]);
        answerer.Clear();
        mci.strings.clear();
        transport.btnPlayClick();
        std::vector<std::string> messages;
        // Each box must end with the no-play-time suffix. What comes before the suffix is the song
        // title collected for comparison.
        for (const auto& box : answerer.Boxes()) {
            ASSERT_GE(box.text.size(), kNoPlayTime.size());
            EXPECT_EQ(box.text.substr(box.text.size() - kNoPlayTime.size()), kNoPlayTime);
            messages.push_back(box.text.substr(0, box.text.size() - kNoPlayTime.size()));
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(Queue(), c.queue);
        if (c.opened.empty()) {
            EXPECT_EQ(Opens(), 0);
            EXPECT_EQ(cdp->GetFileState(), cdpStopped);
            EXPECT_FALSE(host.tickEnabled);
        } else {
            EXPECT_EQ(Opens(), 1);
            EXPECT_EQ(mci.Count(Open(c.opened)), 1);
            EXPECT_TRUE(host.tickEnabled);
        }
        // Stopping closes whatever opened, so the next case begins with no open device.
        transport.btnStopClick();
    }
}

// Runs an action while a message box is open, as a hand-off arriving then would.
class BoxWithArrival : public platform::DialogProvider
{
public:
    // The arrival runs inside the first message box only, the way a song handed over while a box
    // is open would arrive.
    explicit BoxWithArrival(std::function<void()> arrival)
        : m_arrival(std::move(arrival))
    {
    }
    // Returns kIdOk for every box, and records each text so tests can count the boxes.
    int MessageBox(const std::string& text, const std::string&, unsigned) override
    {
        texts.push_back(text);
        if (m_arrival) {
            // The arrival is moved out and cleared before it runs, so a box opened by the arrival
            // itself does not run it again.
            auto arrival = std::move(m_arrival);
            m_arrival = nullptr;
            arrival();
        }
        return platform::kIdOk;
    }
    std::vector<std::string> texts;

private:
    std::function<void()> m_arrival;
};

TEST_F(TransportTest, AMoveIsOnWhileItStepsAndOverWhenItsMessageOpensOrItEnds)
{
    AddSongs({ "A", "B", "C" }, "000:10");
    // Removing B's file makes Next raise a message about B, and the test watches IsMovingOn
    // through that box.
    std::filesystem::remove(host.rows[2][3]); // B is gone before its turn
    transport.btnPlayClick();
    EXPECT_FALSE(transport.IsMovingOn());
    // Next: on the way while it waits, and not while the message about B is open (the player
    // stands stopped there, and the host hears that it has settled).
    bool duringTheWait = false;
    // Posted work runs when the dispatcher next runs, which is inside Next's wait, so it reads the
    // flag mid-move.
    dispatcher.Post([&]() { duringTheWait = transport.IsMovingOn(); });
    bool duringTheBox = true;
    int noticesBeforeTheBox = -1;
    BoxWithArrival box([&]() {
        duringTheBox = transport.IsMovingOn();
        noticesBeforeTheBox = host.movedOn;
    });
    platform::ScopedDialogProvider scoped { box };
    // Counting starts from zero here, so the one notice seen inside the box and the total of two
    // are exact.
    host.movedOn = 0;
    transport.btnNextClick();
    EXPECT_EQ(box.texts.size(), 1u);
    EXPECT_TRUE(duringTheWait);
    EXPECT_FALSE(duringTheBox);
    EXPECT_EQ(noticesBeforeTheBox, 1);
    EXPECT_EQ(host.movedOn, 2); // and once more at the end
    EXPECT_FALSE(transport.IsMovingOn());
    // Without repeat, A is dropped by Next and B by its message, leaving C playing.
    EXPECT_EQ(Queue(), (std::vector<std::string> { "C" }));
    EXPECT_EQ(cdp->GetFileState(), cdpPlaying);
}

TEST_F(TransportTest, ASongHandedOverWhileTheNoPlayTimeMessageIsOpenIsPlayed)
{
    for (bool repeat : { false, true }) {
        SCOPED_TRACE(repeat);
        host.repeat = repeat;
        trackCount = 0;
        mci.strings.clear();
        AddSong("A", "000:00");
        // Nothing plays, so the song handed over goes into row 1, ahead of A.
        BoxWithArrival box([this]() {
            const std::string path = folder.File("H.mp3");
            std::ofstream(path) << "x";
            for (int r = trackCount; r >= 1; --r)
                host.rows[static_cast<size_t>(r + 1)] = host.rows[static_cast<size_t>(r)];
            host.rows[1] = { "", "000:04", "H", path };
            ++trackCount;
        });
        platform::ScopedDialogProvider scoped { box };
        transport.btnPlayClick();
        EXPECT_EQ(box.texts, (std::vector<std::string> { "A" + kNoPlayTime }));
        // With repeat, A, which has no play time, stays after H. Without repeat, it is dropped.
        EXPECT_EQ(Queue(), repeat ? (std::vector<std::string> { "H", "A" })
                                  : (std::vector<std::string> { "H" }));
        EXPECT_EQ(mci.Count(Open("H")), 1);
        transport.btnStopClick();
    }
}

TEST_F(TransportTest, AMissingFileIsSkippedWithItsMessageAndAnEmptyListDoesNothing)
{
    // An empty list sends no command at all.
    transport.btnPlayClick();
    EXPECT_TRUE(mci.strings.empty());
    AddSongs({ "A", "B" }, "000:04");
    // A missing file produces the same message suffix as a missing play time, and the queue moves
    // on to B.
    std::filesystem::remove(host.rows[1][3]);
    transport.btnPlayClick();
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].text, "A" + kNoPlayTime);
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B" }));
    EXPECT_EQ(mci.Count(Open("B")), 1);
    EXPECT_TRUE(host.tickEnabled);
}

TEST_F(TransportTest, FileTickShowsProgressAndKeepsRowOneSelected)
{
    AddSongs({ "A", "B" }, "003:20");
    // A path with two dots. The status shows "A.song", so only the last extension is removed.
    host.rows[1][3] = folder.File("A.song.mp3");
    std::ofstream(host.rows[1][3]) << "x";
    transport.PlayHead();
    // 50999 ms of 200000 ms gives 25 percent after truncation, and the time shows 000:50.
    SetFilePosition(50999);
    // Index 7 is the last of the eight frames, so this tick wraps it to 0 and shows frame "0".
    spinnerIndex = 7;
    dispatcher.Advance(500);
    EXPECT_EQ(host.gauge, 25);
    EXPECT_EQ(host.time, "000:50/003:20");
    EXPECT_EQ(host.status, "A.song");
    EXPECT_EQ(host.selectedRow, 1);
    EXPECT_EQ(spinnerIndex, 0);
    EXPECT_EQ(host.spinner, "0");
    EXPECT_EQ(host.modeLetter, kLetterPlaying);
    EXPECT_EQ(host.songInfo.back(), 1);
    EXPECT_EQ(host.captions.back(), "TagTitle/TagArtist");
    // Another selection lasts until the next tick.
    host.selectedRow = 2;
    dispatcher.Advance(500);
    EXPECT_EQ(host.selectedRow, 1);
    EXPECT_EQ(spinnerIndex, 1);
}

TEST_F(TransportTest, RotationMovesOnlyTheSongCellsWhileTheIdleHookIsDetached)
{
    AddSongs({ "A", "B", "C" }, "000:10");
    // Column 0 numbers the rows. Rotation must leave this column in place and move only the song
    // columns 1 to 3.
    for (int r = 1; r <= 25; ++r)
        host.rows[static_cast<size_t>(r)][0] = "00" + std::to_string(r);
    host.repeat = true;
    transport.RotateQueue();
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B", "C", "A" }));
    EXPECT_EQ(host.rows[3][3], folder.File("A.mp3"));
    EXPECT_EQ(host.rows[1][0], "001");
    EXPECT_EQ(host.rows[3][0], "003");
    EXPECT_FALSE(host.cellWrittenWhileIdleAttached);
    EXPECT_TRUE(host.idleAttached);
    // One totals update and one repaint for the whole rotation, not one per row.
    EXPECT_EQ(host.totals, 1);
    EXPECT_EQ(host.repaints, 1);

    host.repeat = false;
    transport.RotateQueue();
    EXPECT_EQ(Queue(), (std::vector<std::string> { "C", "A" }));
    // Without repeat, the head is dropped, and the freed last row keeps only its number.
    EXPECT_EQ(host.rows[3], (std::array<std::string, 4> { "003", "", "", "" }));
    // A head row without a title stays where it is.
    host.rows[1][2] = "  ";
    transport.RotateQueue();
    EXPECT_EQ(trackCount, 2);
}

TEST_F(TransportTest, TickArrivingDuringTheSongEndWaitsDoesNotMoveOnTwice)
{
    AddSongs({ "A", "B", "C" }, "000:03");
    transport.PlayHead();
    // Each time the end is shown, ticks arrive every 100 ms (the timer having been switched
    // off and on inside the wait) until the next song has started.
    int nested = 0;
    platform::Dispatcher::TimerId extra = 0;
    // The extra timer starts only at the first song-ended letter, because the extra != 0 check
    // guards it. It then fires every 100 ms while the transport waits.
    host.onLetter = [&](const std::string& letter) {
        if (letter != kLetterSongEnded || extra != 0)
            return;
        extra = dispatcher.StartTimer(100, [&] {
            ++nested;
            transport.Timer1Timer();
        });
    };
    SetFilePosition(3000);
    dispatcher.Advance(500);
    dispatcher.StopTimer(extra);
    // The waits add up to at least 800 ms, so seven or more extra ticks fire inside them. Still,
    // the song is closed once and B is opened once.
    EXPECT_GE(nested, 7); // through both waits
    EXPECT_EQ(Queue(), (std::vector<std::string> { "B", "C" }));
    EXPECT_EQ(mci.Count("close music"), 1);
    EXPECT_EQ(Opens(), 2);
    EXPECT_EQ(mci.Count(Open("B")), 1);
}

// CD mode

TEST_F(TransportTest, PlayAndPauseCheckTheDiscInTheDriveFirst)
{
    // result is what DiscChangeCheck returns, keyAfter is the stored key it leaves, and reloads
    // says whether Play and Pause ask the host to load the disc instead of acting.
    struct Case
    {
        const char* name;
        std::string storedKey;
        bool audio;
        std::string driveKey;
        int result;
        std::string keyAfter;
        bool reloads;
    };
    // A missing stored key counts as no change. Another audio CD returns 1 and keeps the old key.
    // A data disc or an empty drive returns -1 and clears the key. Both of the last two kinds of
    // change reload.
    const Case cases[] = {
        { "no_disc_loaded_yet", "", true, "1700", 0, "", false },
        { "same_disc", "1700", true, "1700", 0, "1700", false },
        { "another_audio_cd", "1700", true, "2A00", 1, "1700", true },
        { "data_disc", "1700", false, "2A00", -1, "", true },
        { "no_disc", "1700", false, "", -1, "", true },
    };
    LoadCd({ 10, 10 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.driveHoldsAudioCd = c.audio;
        host.driveKey = c.driveKey;
        discKey = c.storedKey;
        EXPECT_EQ(transport.DiscChangeCheck(), c.result);
        EXPECT_EQ(discKey, c.keyAfter);
        EXPECT_EQ(isAudioCd, c.audio);
        for (auto button : { &TTransport::btnPlayClick, &TTransport::btnPauseClick }) {
            // The stored key is restored and the player stopped before each button, because the
            // check above may have changed the key.
            discKey = c.storedKey;
            host.loadDiscs = 0;
            mci.commands.clear();
            cdp->Stop();
            (transport.*button)();
            EXPECT_EQ(host.loadDiscs, c.reloads ? 1 : 0);
            // A reload must come with no play and no pause; a disc that did not change must do one
            // of them.
            EXPECT_EQ(Plays().empty() && !cdp->Paused, c.reloads);
        }
    }
}

TEST_F(TransportTest, PlayWithoutAReadyDiscLoadsTheDisc)
{
    // In file mode with an empty list, nothing happens and nothing loads.
    transport.btnPlayClick(); // file mode with an empty list: nothing
    cdMode = true;
    transport.btnPlayClick(); // no device open
    EXPECT_EQ(host.loadDiscs, 1);
    LoadCd({ 10 });
    // With the door open, Play loads the disc again instead of playing.
    mci.doorOpen = true;
    transport.btnPlayClick();
    EXPECT_EQ(host.loadDiscs, 2);
    EXPECT_TRUE(Plays().empty());
}

TEST_F(TransportTest, CdPauseResumesButPlayStartsTheTrackAgain)
{
    LoadCd({ 10, 10, 10 });
    // Index 1 of the disc order is track 2, so Play starts at track 2, 0:00.
    currentIndex = 1;
    transport.btnPlayClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(2, 0, 0, 0));
    EXPECT_EQ(lastStartedTrack, 2);
    EXPECT_EQ(host.trackText, "T:02");
    EXPECT_EQ(host.captions.back(), "Title2/Artist2");
    EXPECT_TRUE(host.tickEnabled);
    transport.btnPlayClick(); // playing: nothing
    EXPECT_EQ(Plays().size(), 1u);

    // Paused 5 s into the track, Play starts the track again from its beginning.
    mci.PlaceAt(2, 0, 5);
    transport.btnPauseClick();
    EXPECT_EQ(cdp->Mode(), cdpPaused);
    transport.btnPlayClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(2, 0, 0, 0));
    EXPECT_EQ(cdp->Mode(), cdpPlaying);

    // A second Pause resumes from the paused position, 2:00:07.
    mci.PlaceAt(2, 0, 7);
    transport.btnPauseClick();
    transport.btnPauseClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(2, 0, 7, 0));
    EXPECT_EQ(cdp->Mode(), cdpPlaying);

    transport.btnStopClick();
    EXPECT_EQ(cdp->Mode(), cdpStopped);
    EXPECT_EQ(host.modeLetter, kLetterStopped);
    EXPECT_FALSE(host.tickEnabled);
}

TEST_F(TransportTest, EndOfTheCdOrderStopsOrWrapsRound)
{
    struct Case
    {
        const char* name;
        bool repeat;
        TCDPMode mode;
        bool tick;
    };
    const Case cases[] = {
        { "repeat_off_stops", false, cdpStopped, false },
        { "repeat_on_plays_the_first", true, cdpPlaying, true },
    };
    LoadCd({ 10, 10, 10 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.repeat = c.repeat;
        // Index 2 is the last of three tracks, so the end of the track wraps the order back to
        // index 0.
        currentIndex = 2;
        transport.btnPlayClick();
        mci.PlaceAt(3, 0, 8);
        dispatcher.Advance(500);
        EXPECT_EQ(cdp->Mode(), cdpPlaying);
        EXPECT_EQ(currentIndex, 2);
        mci.commands.clear();
        // The last second is heard: nothing moves before the player has played the track out.
        mci.PlaceAt(3, 0, 9);
        dispatcher.Advance(500);
        EXPECT_TRUE(mci.Calls(Message::Pause).empty());
        EXPECT_EQ(currentIndex, 2);
        // Its notice: the disc pauses, and 800 ms later the order moves on.
        mci.EndPlay(NotifyCode::Successful);
        // Advancing by zero runs the posted track-end notice, and the waits inside it move the
        // clock.
        dispatcher.Advance(0);
        const auto pauses = mci.Calls(Message::Pause);
        ASSERT_EQ(pauses.size(), 1u);
        EXPECT_EQ(currentIndex, 0);
        EXPECT_EQ(cdp->Mode(), c.mode);
        EXPECT_EQ(host.tickEnabled, c.tick);
        EXPECT_FALSE(songJacketsReady);
        if (c.repeat) {
            EXPECT_EQ(LastPlayFrom(), MakeTmsf(1, 0, 0, 0));
            EXPECT_EQ(host.trackInformation.back(), 0);
        } else {
            EXPECT_TRUE(Plays().empty());
            // Stopped at the top of the order, and the display says so: Play begins there.
            EXPECT_EQ(host.trackText, "T:01");
            EXPECT_EQ(host.time, "000:00/000:10");
            EXPECT_EQ(host.gauge, 0);
        }
        transport.btnStopClick();
        songJacketsReady = true;
    }
}

TEST_F(TransportTest, TrackEndingMovesToTheNextTrackOfTheOrder)
{
    LoadCd({ 10, 20, 10 });
    // A custom order, 3 then 1 then 2, must be set in both the shared state and the component.
    playOrder = { "3", "1", "2" };
    cdp->SetPlayList(playOrder);
    transport.btnPlayClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(3, 0, 0, 0));
    mci.PlaceAt(3, 0, 9);
    dispatcher.Advance(500);
    EXPECT_EQ(currentIndex, 0) << "the track's last second is still playing";
    mci.EndPlay(NotifyCode::Successful);
    dispatcher.Advance(0);
    EXPECT_EQ(currentIndex, 1);
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(1, 0, 0, 0));
    mci.PlaceAt(1, 0, 1);
    dispatcher.Advance(500);
    // The tick that sees track 1 playing records it as the last started track.
    EXPECT_EQ(lastStartedTrack, 1);
    EXPECT_FALSE(songJacketsReady);
    // A play that was stopped or replaced (not played out) moves nothing.
    mci.commands.clear();
    // An aborted notice is not a track that played out, so neither the index nor the play commands
    // change.
    mci.EndPlay(NotifyCode::Aborted);
    dispatcher.Advance(0);
    EXPECT_EQ(currentIndex, 1);
    EXPECT_TRUE(mci.Calls(Message::Play).empty());
}

TEST_F(TransportTest, CdTickShowsTheTrackAndBuildsTheCaptionOnce)
{
    LoadCd({ 10, 10, 10 });
    currentIndex = 1;
    transport.btnPlayClick();
    host.captions.clear();
    // 5 s of a 10 s track gives 50 percent, and the grid selects row 2, the playing track.
    mci.PlaceAt(2, 0, 5);
    host.selectedRow = 0;
    dispatcher.Advance(500);
    EXPECT_EQ(host.gauge, 50);
    EXPECT_EQ(host.trackText, "T:02");
    EXPECT_EQ(host.time, "000:05/000:10");
    EXPECT_EQ(host.status, "Title2");
    EXPECT_EQ(host.selectedRow, 2);
    EXPECT_EQ(host.captions, (std::vector<std::string> { "Title2/Artist2" }));
    EXPECT_EQ(lastShownTitle, "Title2");
    EXPECT_EQ(host.modeLetter, kLetterPlaying);
    EXPECT_EQ(host.trackInformation.back(), 1);
    EXPECT_EQ(spinnerIndex, 1);
    mci.PlaceAt(2, 0, 6);
    dispatcher.Advance(500);
    // The second tick reuses the caption already built, while the jacket match runs again on every
    // tick.
    EXPECT_EQ(host.captions.size(), 1u);
    EXPECT_EQ(host.jacketMatches, 2);
}

TEST_F(TransportTest, CdTrackWhoseLengthReadsZeroShowsAnEmptyGauge)
{
    // A track whose length reads 0 shows an empty gauge, and its time shows 000:00 as the length.
    LoadCd({ 10, 0 });
    currentIndex = 1;
    transport.btnPlayClick();
    mci.PlaceAt(2, 0, 1);
    dispatcher.Advance(500);
    EXPECT_EQ(host.gauge, 0);
    EXPECT_EQ(host.time, "000:01/000:00");
}

TEST_F(TransportTest, DiscTakenOutSwitchesTheTickOff)
{
    LoadCd({ 10, 10 });
    transport.btnPlayClick();
    ASSERT_TRUE(host.tickEnabled);
    // Clearing the track lengths makes the disc read as gone, and the next tick switches the timer
    // off.
    mci.trackFrames.clear();
    dispatcher.Advance(500);
    EXPECT_FALSE(host.tickEnabled);
}

TEST_F(TransportTest, PreviousOnTheFirstTrackWithoutRepeatStopsAtTheLastTrack)
{
    LoadCd({ 10, 10, 10 });
    transport.btnPlayClick();
    // Without repeat, Previous on the first track moves to the last entry of the order and stops,
    // ready for Play.
    transport.btnRewindClick();
    EXPECT_EQ(currentIndex, 2);
    EXPECT_EQ(cdp->Mode(), cdpStopped);
    EXPECT_FALSE(host.tickEnabled);
    EXPECT_EQ(host.trackText, "T:03"); // the track Play starts
    transport.btnPlayClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(3, 0, 0, 0));

    // With repeat the previous track plays at once; a stopped disc only moves.
    host.repeat = true;
    transport.btnRewindClick();
    EXPECT_EQ(currentIndex, 1);
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(2, 0, 0, 0));
    EXPECT_EQ(cdp->Mode(), cdpPlaying);
    transport.btnStopClick();
    const size_t plays = Plays().size();
    transport.btnRewindClick();
    EXPECT_EQ(currentIndex, 0);
    EXPECT_EQ(cdp->CurrentTrack, 1);
    EXPECT_EQ(Plays().size(), plays);
    EXPECT_EQ(host.trackInformation.back(), 0);
}

TEST_F(TransportTest, NextPlaysWhenPlayingOrPausedAndOnlySelectsWhenStopped)
{
    LoadCd({ 10, 10, 10 });
    transport.btnPlayClick();
    transport.btnNextClick();
    EXPECT_EQ(currentIndex, 1);
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(2, 0, 0, 0));
    // While paused, Next still plays the next track, and the mode becomes playing.
    transport.btnPauseClick();
    transport.btnNextClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(3, 0, 0, 0));
    EXPECT_EQ(cdp->Mode(), cdpPlaying);
    transport.btnStopClick();
    const size_t plays = Plays().size();
    host.repeat = true;
    // When stopped with repeat on, Next from the last index wraps to 0 and only selects track 1.
    transport.btnNextClick();
    EXPECT_EQ(currentIndex, 0);
    EXPECT_EQ(cdp->CurrentTrack, 1);
    EXPECT_EQ(Plays().size(), plays);
}

TEST_F(TransportTest, CdSkipsOnlyWhilePlayingOrPaused)
{
    // 100-second tracks leave room for 30-second steps within one track.
    LoadCd({ 100, 100 });
    transport.btnFowardClick();
    EXPECT_TRUE(Plays().empty());
    transport.btnPlayClick();
    mci.PlaceAt(1, 0, 40);
    // 1:00:40 plus 30 s gives 1:01:10. Paused, Back goes from there to 1:00:40.
    transport.btnFowardClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(1, 1, 10, 0));
    // Paused, a skip still plays (the component keeps its paused flag).
    transport.btnPauseClick();
    transport.btnBackClick();
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(1, 0, 40, 0));
}

TEST_F(TransportTest, DoubleClickPlaysAStoppedTrackButNotWhileOnePlays)
{
    LoadCd({ 10, 10, 10 });
    // A double click on row 3 selects index 2 and plays track 3 when nothing is playing.
    transport.StringGrid1DblClick(3);
    EXPECT_EQ(currentIndex, 2);
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(3, 0, 0, 0));
    transport.StringGrid1DblClick(1);
    EXPECT_EQ(currentIndex, 2);
    EXPECT_EQ(Plays().size(), 1u);
    transport.btnStopClick();
    // Row 4 is past the three tracks, so nothing plays. In file mode, double clicks are ignored
    // altogether.
    transport.StringGrid1DblClick(4); // past the last track
    EXPECT_EQ(Plays().size(), 1u);
    cdMode = false;
    transport.StringGrid1DblClick(1);
    EXPECT_EQ(Plays().size(), 1u);
}

TEST_F(TransportTest, TickOrNoticeArrivingDuringTheTrackEndWaitDoesNotMoveOnTwice)
{
    LoadCd({ 10, 10, 10 });
    transport.btnPlayClick();
    int nested = 0;
    platform::Dispatcher::TimerId extra = 0;
    // The extra timer fires inside the track-end wait. At the third fire it sends a second
    // track-end notice, and at the seventh it stops itself.
    host.onLetter = [&](const std::string& letter) {
        if (letter != kLetterSongEnded || extra != 0)
            return;
        extra = dispatcher.StartTimer(100, [&] {
            ++nested;
            transport.Timer1Timer();
            if (nested == 3)
                cdp->OnTrackEnd(cdp.get()); // a second notice of the same end
            if (nested == 7)
                dispatcher.StopTimer(extra);
        });
    };
    mci.PlaceAt(1, 0, 10);
    mci.EndPlay(NotifyCode::Successful);
    dispatcher.Advance(0);
    // However many ticks and notices arrive, the order moves once, to index 1, and only two plays
    // are sent.
    EXPECT_EQ(nested, 7);
    EXPECT_EQ(currentIndex, 1);
    EXPECT_EQ(LastPlayFrom(), MakeTmsf(2, 0, 0, 0));
    EXPECT_EQ(Plays().size(), 2u);
}

TEST_F(TransportTest, StateLettersFollowTheModeOfThePlayer)
{
    struct Case
    {
        const char* name;
        TCDPMode state;
        const char* letter;
        const char* fileLetter;
    };
    // The file letters differ from the CD letters for three states: closed shows paused, while
    // seeking and door open show not-ready.
    const Case cases[] = {
        { "playing", cdpPlaying, kLetterPlaying, kLetterPlaying },
        { "stopped", cdpStopped, kLetterStopped, kLetterStopped },
        { "paused", cdpPaused, kLetterPaused, kLetterPaused },
        { "closed", cdpNotReady, kLetterNotReady, kLetterPaused },
        { "seeking", cdpSeeking, kLetterSeeking, kLetterNotReady },
        { "door_open", cdpDoorOpen, kLetterOpen, kLetterNotReady },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdp->SetFileState(c.state);
        transport.ShowStateLetter();
        EXPECT_EQ(host.modeLetter, c.letter);
        transport.ShowFileStateLetter();
        EXPECT_EQ(host.modeLetter, c.fileLetter);
    }
    // In CD mode with no device open, the letter is not-ready, whatever the file state.
    cdMode = true;
    transport.ShowStateLetter();
    EXPECT_EQ(host.modeLetter, kLetterNotReady); // no device
}

TEST_F(TransportTest, OrderPositionsAndEntries)
{
    // Entries are compared as numbers, so 12 is found at index 2 and 2 is found nowhere.
    playOrder = { "3", "1", "12" };
    EXPECT_EQ(transport.TrackPosition(12), 2);
    EXPECT_EQ(transport.TrackPosition(2), -1);
    // An index outside the order, 3 or -1 here, gives track 0.
    EXPECT_EQ(transport.TrackAt(0), 3);
    EXPECT_EQ(transport.TrackAt(3), 0);
    EXPECT_EQ(transport.TrackAt(-1), 0);
}

} // namespace
