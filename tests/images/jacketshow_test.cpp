/*
 * Exercises TJacketShow, the jacket slide show, through a fake host window, a manual dispatcher
 * whose Advance fires the host's slide-show timer, scripted dialog answers and interchangeable
 * loaders. Each test builds the show with MakeShow, lists the folder with SetUpJackets, and
 * optionally calls MatchSongJackets, which queues the song's pictures ahead of the folder
 * rotation. Tests then advance the clock and read the host's record of captions, repaints and
 * surface pixels. TRecordingLoader holds song-art callbacks so a test can answer them late or out
 * of order. JacketWorkerTest swaps in a waitable dispatcher so results from the threaded loader
 * are painted only when the test runs the posted calls.
 */
#include "ruvobox/images/jacketshow.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "../fs/tempfolder.h"
#include "jackettestpictures.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/ui/controls.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/images/artcache.h"

namespace {

using ruvobox::kJacketBackground;
using ruvobox::TJacketSettings;
using ruvobox::TJacketShow;

const QRgb kRed = qRgb(220, 20, 30);
const QRgb kBlue = qRgb(20, 40, 220);
const std::string kSo = "\x83\x5C"; // ソ, trail byte 0x5C
const std::string kHyo = "\x95\x5C"; // 表, trail byte 0x5C

// The window as the jacket screen sees it: a skin picture, the slide-show timer on the
// process's dispatcher, and a record of what was shown.
class TFakeJacketHost : public ruvobox::TJacketHost
{
public:
    // Black, not the background colour, so any painted square shows up in SquareColour.
    TFakeJacketHost()
    {
        surface = QImage(314, 406, QImage::Format_RGB888);
        surface.fill(Qt::black);
    }

    QImage& JacketSurface() override { return surface; }
    void RepaintJacketSurface() override { ++surfaceRepaints; }
    void RepaintTitle() override { ++titleRepaints; }
    void SetPictureCaption(const std::string& text) override { captions.push_back(text); }
    void SetPictureCaptionVisible(bool visible) override { captionVisible = visible; }
    void ShowPictureCount(const std::string& text) override { countText = text; }
    void AddLogLine(const std::string& line) override { log.push_back(line); }
    void ShowSongCaption(bool on) override { songCaption.push_back(on); }
    void SongPictureChanged() override { ++pictureChanges; }
    bool IsJacketScreen() override { return jacketScreen; }
    // The slide show's on/off state and interval live in a real platform timer, so tests read
    // Enabled() and Interval() back from it.
    bool IsSlideShowEnabled() override { return timSlideShow.Enabled(); }
    void SetSlideShowEnabled(bool enabled) override { timSlideShow.SetEnabled(enabled); }
    void SetSlideShowInterval(int ms) override { timSlideShow.SetInterval(ms); }
    TJacketSettings JacketSettings() override { return settings; }
    ruvobox::TJacketSongTexts CurrentSongTexts() override { return song; }

    QImage surface;
    int surfaceRepaints = 0;
    int titleRepaints = 0;
    std::vector<std::string> captions;
    bool captionVisible = false;
    std::string countText;
    std::vector<std::string> log;
    std::vector<bool> songCaption;
    int pictureChanges = 0;
    bool jacketScreen = true;
    TJacketSettings settings;
    ruvobox::TJacketSongTexts song;
    // Created after the fixture's useClock scope, so it runs on the test clock; its OnTimer is set
    // by MakeShow.
    platform::TTimer timSlideShow;
};

// A song's picture asked of a loader, answered when the test says.
struct TArtRequest
{
    std::string songPath;
    std::string cacheFolder;
    ruvobox::TJacketLoader::TArtDone done;
};

// A loader that only records what it was asked for.
class TRecordingLoader : public ruvobox::TJacketLoader
{
public:
    explicit TRecordingLoader(
        std::vector<std::string>& requests, std::vector<TArtRequest>* artRequests = nullptr)
        : m_requests(requests)
        , m_artRequests(artRequests)
    {
    }
    // Only the path is kept and the callback is dropped, so nothing loaded through this loader is
    // ever painted; tests use it to see which files were asked for.
    void Load(const std::string& path, TDone) override { m_requests.push_back(path); }
    void LoadSongArt(
        const std::string& songPath, const std::string& cacheFolder, TArtDone done) override
    {
        // Without an art list, song-art requests are ignored; with one, the callback is kept so
        // the test can answer it later, late or in any order.
        if (m_artRequests)
            m_artRequests->push_back({ songPath, cacheFolder, std::move(done) });
    }

private:
    std::vector<std::string>& m_requests;
    std::vector<TArtRequest>* m_artRequests;
};

// The test's clock, which also lets a test wait until another thread has posted a call.
class TWaitableDispatcher : public platform::ManualDispatcher
{
public:
    using ManualDispatcher::ManualDispatcher;
    // The call is queued before the count goes up, so a waiter that sees the new count can run it
    // at once with RunPending. The condition variable is notified after the lock is released.
    void Post(std::function<void()> fn) override
    {
        ManualDispatcher::Post(std::move(fn));
        {
            std::lock_guard lock(m_mutex);
            ++m_posts;
        }
        m_posted.notify_all();
    }
    // Waits until count calls have been posted in all; false if that has not happened in a
    // minute (a hang, not a slow machine).
    bool WaitForPosts(size_t count)
    {
        std::unique_lock lock(m_mutex);
        // count is cumulative since construction, not since the last wait.
        return m_posted.wait_for(lock, std::chrono::minutes(1), [&]() { return m_posts >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    size_t m_posts = 0;
};

class JacketShowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureJacketTestApplication(); }

    // stayTime is in seconds, and the timer interval becomes stayTime*1000, so every test ticks
    // every 6000 ms unless it changes this.
    void SetUp() override
    {
        std::filesystem::create_directories(JacketDir());
        host.settings.slideShow = true;
        host.settings.stayTime = 6;
    }

    std::filesystem::path ProgramDir() const { return m_temp.Path(); }
    std::filesystem::path JacketDir() const { return ProgramDir() / "jacket"; }
    // A string join on the temp path, matching how the show builds paths such as JacketFolder() +
    // "/" + name.
    std::string JacketFolder() const { return m_temp.Path() + "jacket"; }
    void AddPicture(const std::string& ansiName, QRgb colour, int w = 200, int h = 200)
    {
        // Pictures are written under HostPath's form of the name, and the show lists and opens
        // them by the name as given.
        ASSERT_TRUE(WritePicture(HostPath(JacketDir(), ansiName), w, h, colour));
    }

    TJacketShow& MakeShow(std::unique_ptr<ruvobox::TJacketLoader> loader = nullptr)
    {
        // Replaces any earlier show. Without a loader the TInlineJacketLoader is used, so pictures
        // are decoded and painted within the same call.
        show = std::make_unique<TJacketShow>(host, songJacketsReady, m_temp.Path(),
            loader ? std::move(loader) : std::make_unique<ruvobox::TInlineJacketLoader>());
        // Advancing the clock fires this hook, which drives timSlideShowTimer as the window's
        // timer event would.
        host.timSlideShow.OnTimer = [this]() { show->timSlideShowTimer(); };
        return *show;
    }

    // The colour at the middle of the jacket square's top-left 100 by 100 corner.
    QRgb SquareColour() const { return host.surface.pixel(57, 130) & 0xFFFFFF; }

    // Members are destroyed in reverse order: the show first, then the host and its timer, then
    // the dialog and dispatcher scopes, and the clock last.
    TempFolder m_temp;
    platform::ManualDispatcher clock;
    platform::ScopedDispatcher useClock { clock };
    platform::ScriptedAnswerer dialogs;
    platform::ScopedDialogProvider useDialogs { dialogs };
    TFakeJacketHost host;
    bool songJacketsReady = false;
    std::unique_ptr<TJacketShow> show;
};

// Fixed tolerance of 8 per channel, matching the JPEG tolerance in the picture tests.
bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8
        && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

TEST_F(JacketShowTest, StartUpListsTheFolderAndStartsTheTimer)
{
    // Tiny 8x8 pictures, because listing the folder should not need to decode them.
    for (int i = 0; i < 12; ++i)
        AddPicture("p" + std::to_string(i) + ".jpg", kRed, 8, 8);
    host.settings.displayFileName = false;
    host.settings.stayTime = 9;
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    EXPECT_EQ(s.JacketFolder(), JacketFolder());
    EXPECT_EQ(s.JacketFiles().size(), 12u);
    EXPECT_EQ(s.SlideIndex(), 0);
    // Two fields right-aligned in four characters each: the index, then the number of files.
    EXPECT_EQ(host.countText, "   0/  12");
    EXPECT_FALSE(host.captionVisible);
    EXPECT_TRUE(host.timSlideShow.Enabled());
    // stayTime 9 gives 9000 ms.
    EXPECT_EQ(host.timSlideShow.Interval(), 9000);
    // The default picture is missing from the jacket folder: the program folder's one.
    EXPECT_EQ(s.DefaultJacket(), m_temp.Path() + "MyZazeJacket.jpg");
}

TEST_F(JacketShowTest, RotationGoesRoundTheFolderOnTheClock)
{
    AddPicture("a.jpg", kRed);
    AddPicture("b.jpg", kBlue);
    AddPicture("c.jpg", kRed);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    const std::vector<std::string>& files = s.JacketFiles();
    ASSERT_EQ(files.size(), 3u);
    // No tick fires 1 ms before the first 6000 ms interval.
    clock.Advance(5999);
    EXPECT_TRUE(host.captions.empty());
    std::vector<std::string> expected;
    for (int step = 0; step < 4; ++step) {
        clock.Advance(step == 0 ? 1 : 6000);
        // Four ticks over three files: the fourth wraps to file 0. After file i is drawn,
        // SlideIndex already points at the next file, (i + 1) % 3.
        const int i = step % 3;
        expected.push_back("(" + std::to_string(i + 1) + "/3): " + files[i]);
        EXPECT_EQ(s.CurrentJacket(), JacketFolder() + "/" + files[i]);
        EXPECT_EQ(s.PaintedPath(), s.CurrentJacket());
        EXPECT_EQ(s.SlideIndex(), (i + 1) % 3);
    }
    EXPECT_EQ(host.captions, expected);
    EXPECT_EQ(host.surfaceRepaints, 4);
}

TEST_F(JacketShowTest, SongPicturesComeFirstEachOnceThenTheRotationGoesOn)
{
    AddPicture("best hits vol1.jpg", kBlue);
    AddPicture("best hits vol2.jpg", kBlue);
    AddPicture("other.jpg", kRed);
    host.song.album = "Best Hits";
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    // The album matches both "best hits vol..." names without regard to case; each match adds one
    // log line of MatchKey(album) and the file name, and sets songJacketsReady.
    s.MatchSongJackets();
    EXPECT_TRUE(songJacketsReady);
    ASSERT_EQ(s.SongJackets().size(), 2u);
    const std::vector<std::string> songPictures = s.SongJackets();
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_EQ(host.log[0], ruvobox::MatchKey("Best Hits") + "|" + songPictures[0]);

    clock.Advance(6000);
    clock.Advance(6000);
    ASSERT_EQ(host.captions.size(), 2u);
    // Song pictures come with an "S:" prefix and are removed from SongJackets as they are shown;
    // they do not move SlideIndex, so the rotation still starts at file 0.
    EXPECT_EQ(host.captions[0], "S:" + songPictures[0]);
    EXPECT_EQ(host.captions[1], "S:" + songPictures[1]);
    EXPECT_TRUE(s.SongJackets().empty());
    EXPECT_EQ(s.SlideIndex(), 0);
    EXPECT_TRUE(s.CurrentJacket().empty());
    clock.Advance(6000);
    EXPECT_EQ(host.captions.back(), "(1/3): " + s.JacketFiles()[0]);
    // The song's picture is its first match, whatever the slide show draws meanwhile.
    EXPECT_EQ(s.SongPicture(), JacketFolder() + "/" + songPictures[0]);

    // Once per song: later ticks of the playback timer match nothing again.
    s.MatchSongJackets();
    // While songJacketsReady stays true and the song texts are the same, matching adds nothing.
    EXPECT_EQ(host.log.size(), 2u);
    EXPECT_TRUE(s.SongJackets().empty());
    // The next song, after the previous one ended by itself.
    songJacketsReady = false;
    // Clearing the flag lets the same song match again, adding two more log lines.
    s.MatchSongJackets();
    EXPECT_EQ(s.SongJackets().size(), 2u);
    EXPECT_EQ(host.log.size(), 4u);
}

TEST_F(JacketShowTest, WithoutAMatchTheDefaultPictureInTheFolderIsShownFirst)
{
    AddPicture("MyZazeJacket.jpg", kBlue);
    AddPicture("x.jpg", kRed);
    host.song.title = "nothing like it";
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    EXPECT_EQ(s.DefaultJacket(), JacketFolder() + "/MyZazeJacket.jpg");
    s.MatchSongJackets();
    EXPECT_TRUE(host.log.empty());
    // With no match and no song path, the default picture's name fills the song queue without a
    // log line.
    EXPECT_EQ(s.SongJackets(), std::vector<std::string> { "MyZazeJacket.jpg" });
    EXPECT_EQ(s.SongPicture(), "") << "the default picture is no song's picture";
    clock.Advance(6000);
    EXPECT_EQ(host.captions.back(), "S:MyZazeJacket.jpg");
    EXPECT_TRUE(Near(SquareColour(), kBlue));
    clock.Advance(6000);
    // After the song's turn, the rotation starts at file 1 of the two.
    EXPECT_EQ(host.captions.back(), "(1/2): " + s.JacketFiles()[0]);
}

// The picture a song file carries, as the loader hands it over.
ruvobox::TSongArt SongArt(QRgb colour, const std::string& cachedPath)
{
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The 120x120 picture goes through PNG bytes and DecodeJacketBytes, so it arrives as a loader
    // would hand it over; cachedPath is the copy the desktop is told about.
    return { ruvobox::DecodeJacketBytes(buffer.data().toStdString()), cachedPath };
}

TEST_F(JacketShowTest, WithoutAFolderPictureTheSongFilesOwnPictureIsShownAndGivenToTheDesktop)
{
    AddPicture("other.jpg", kRed);
    host.song.title = "tune";
    host.song.path = "/music/tune.m4a";
    std::vector<std::string> requests;
    std::vector<TArtRequest> art;
    TJacketShow& s = MakeShow(std::make_unique<TRecordingLoader>(requests, &art));
    s.SetUpJackets();
    s.MatchSongJackets();
    ASSERT_EQ(art.size(), 1u);
    // With no folder picture matching "tune", the loader is asked for the art the song file
    // carries, and for a copy in the art cache folder.
    EXPECT_EQ(art[0].songPath, "/music/tune.m4a");
    EXPECT_EQ(art[0].cacheFolder, ruvobox::ArtCacheFolder());
    EXPECT_EQ(s.DesktopPicture(), "");
    EXPECT_EQ(host.pictureChanges, 0);
    // Later ticks of the playback timer ask nothing again.
    s.MatchSongJackets();
    EXPECT_EQ(art.size(), 1u);

    // It arrives: painted at once, and the desktop hears of its copy.
    art[0].done(SongArt(kBlue, "/cache/art/1.png"));
    EXPECT_TRUE(Near(SquareColour(), kBlue));
    EXPECT_EQ(host.captions.back(), "S:tune.m4a");
    // The desktop picture is the cached copy, and SongPictureChanged fires once; SongPicture stays
    // empty because no folder file is involved.
    EXPECT_EQ(s.DesktopPicture(), "/cache/art/1.png");
    EXPECT_EQ(s.SongPicture(), "");
    EXPECT_EQ(host.pictureChanges, 1);
    // The application comes to the front: the song's picture stays.
    s.AppActivate();
    EXPECT_TRUE(Near(SquareColour(), kBlue));
    // AppActivate repaints from the held song art and never asks the loader for a file.
    EXPECT_TRUE(requests.empty());

    // The song's turn of the slide show is its picture, not the default one; then the rotation.
    clock.Advance(6000);
    EXPECT_EQ(host.captions.back(), "S:tune.m4a");
    EXPECT_TRUE(Near(SquareColour(), kBlue));
    clock.Advance(6000);
    EXPECT_EQ(host.captions.back(), "(1/1): other.jpg");
    // Only the rotation picture goes through Load; the song art was shown from memory.
    EXPECT_EQ(requests, std::vector<std::string> { JacketFolder() + "/other.jpg" });

    // The next song (Next: the flag still stands); the answer for the song before comes late
    // and shows nothing.
    host.song.path = "/music/next.mp3";
    host.song.title = "next";
    // songJacketsReady is still true here; the new song path alone leads to a new art request, and
    // the desktop picture is cleared, which counts as a second change.
    s.MatchSongJackets();
    ASSERT_EQ(art.size(), 2u);
    EXPECT_EQ(s.DesktopPicture(), "");
    EXPECT_EQ(host.pictureChanges, 2);
    const int repaints = host.surfaceRepaints;
    // The answer for the earlier song path is dropped: no repaint and no desktop picture.
    art[0].done(SongArt(kRed, "/cache/art/2.png"));
    EXPECT_EQ(host.surfaceRepaints, repaints);
    EXPECT_EQ(s.DesktopPicture(), "");
    // A file without a picture: nothing changes, the default picture keeps the song's turn.
    art[1].done(ruvobox::TSongArt {});
    EXPECT_EQ(host.surfaceRepaints, repaints);
    EXPECT_EQ(host.pictureChanges, 2);
    EXPECT_EQ(s.SongJackets(), std::vector<std::string> { "MyZazeJacket.jpg" });
}

TEST_F(JacketShowTest, TheOwnPictureOfASongThatIsOverGivesWayToTheDefaultPicture)
{
    // No folder pictures at all: only the songs' own pictures and the default one.
    host.song.title = "first";
    host.song.path = "/music/first.flac";
    std::vector<std::string> requests;
    std::vector<TArtRequest> art;
    TJacketShow& s = MakeShow(std::make_unique<TRecordingLoader>(requests, &art));
    s.SetUpJackets();
    s.MatchSongJackets();
    ASSERT_EQ(art.size(), 1u);
    art[0].done(SongArt(kBlue, "/cache/art/1.png"));
    EXPECT_TRUE(Near(SquareColour(), kBlue));
    requests.clear();

    // The next song carries no picture: the first one's does not stay on show.
    host.song.title = "second";
    host.song.path = "/music/second.flac";
    s.MatchSongJackets();
    ASSERT_EQ(art.size(), 2u);
    art[1].done(ruvobox::TSongArt {});
    // Empty art for the new song loads the default picture at once instead of leaving the first
    // song's art on show.
    EXPECT_EQ(requests, std::vector<std::string> { s.DefaultJacket() });
    EXPECT_EQ(host.captions.back(), "S:MyZazeJacket.jpg");
    EXPECT_EQ(s.DesktopPicture(), "");

    // A song with its own picture, then an empty list: the default picture again.
    host.song.path = "/music/third.flac";
    s.MatchSongJackets();
    ASSERT_EQ(art.size(), 3u);
    art[2].done(SongArt(kRed, "/cache/art/3.png"));
    EXPECT_TRUE(Near(SquareColour(), kRed));
    requests.clear();
    // Empty song texts, so there is no path to ask for art, and the default picture is loaded
    // directly.
    host.song = {};
    s.MatchSongJackets();
    EXPECT_EQ(requests, std::vector<std::string> { s.DefaultJacket() });
}

TEST_F(JacketShowTest, AFolderPictureOfTheSongComesBeforeThePictureItsFileCarries)
{
    AddPicture("tune.jpg", kBlue);
    host.song.title = "tune";
    host.song.path = "/music/tune.m4a";
    std::vector<std::string> requests;
    std::vector<TArtRequest> art;
    TJacketShow& s = MakeShow(std::make_unique<TRecordingLoader>(requests, &art));
    s.SetUpJackets();
    s.MatchSongJackets();
    // A folder match means the file's own art is never requested, and the folder file becomes the
    // desktop picture.
    EXPECT_TRUE(art.empty());
    EXPECT_EQ(s.DesktopPicture(), JacketFolder() + "/tune.jpg");
    EXPECT_EQ(host.pictureChanges, 1);
}

TEST_F(JacketShowTest, ASongPictureArrivingBehindAnotherScreenWaitsForTheSongsTurn)
{
    AddPicture("other.jpg", kRed);
    host.song.path = "/music/tune.m4a";
    std::vector<std::string> requests;
    std::vector<TArtRequest> art;
    TJacketShow& s = MakeShow(std::make_unique<TRecordingLoader>(requests, &art));
    s.SetUpJackets();
    s.MatchSongJackets();
    ASSERT_EQ(art.size(), 1u);
    host.jacketScreen = false;
    art[0].done(SongArt(kBlue, ""));
    // Art that arrives while another screen covers the square is kept but not painted.
    EXPECT_EQ(host.surfaceRepaints, 0);
    // The empty cache path leaves the desktop picture empty.
    EXPECT_EQ(s.DesktopPicture(), "") << "no copy was made";
    host.jacketScreen = true;
    clock.Advance(6000);
    EXPECT_EQ(host.captions.back(), "S:tune.m4a");
    EXPECT_TRUE(Near(SquareColour(), kBlue));
}

TEST_F(JacketShowTest, EmptyFolderMatchesNothingAndStopsTheTimer)
{
    TJacketShow& s = MakeShow();
    // The folder setting is read by SetUpJackets through JacketSettings(), so it can be changed
    // after MakeShow.
    host.settings.folderSetting = "no such folder";
    s.SetUpJackets();
    EXPECT_EQ(host.countText, "   0/   0");
    s.MatchSongJackets();
    EXPECT_FALSE(songJacketsReady);
    EXPECT_TRUE(host.timSlideShow.Enabled());
    clock.Advance(6000);
    // The timer stays on until its first tick finds no files, which turns it off without drawing
    // anything.
    EXPECT_FALSE(host.timSlideShow.Enabled());
    EXPECT_TRUE(host.captions.empty());
    EXPECT_EQ(host.surfaceRepaints, 0);
}

TEST_F(JacketShowTest, TicksDoNothingWhileAnotherScreenCoversTheSquare)
{
    AddPicture("a.jpg", kRed);
    AddPicture("b.jpg", kRed);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    host.jacketScreen = false;
    // Ten intervals pass with no effect: SlideIndex and captions are untouched while
    // IsJacketScreen is false.
    clock.Advance(60000);
    EXPECT_EQ(s.SlideIndex(), 0);
    EXPECT_TRUE(host.captions.empty());
    host.jacketScreen = true;
    clock.Advance(6000);
    EXPECT_EQ(s.SlideIndex(), 1);
}

TEST_F(JacketShowTest, BadPicturesAreShownAsTheEmptySquareAndTheShowGoesOn)
{
    ASSERT_TRUE(WritePicture(JacketDir() / "good.jpg", 100, 100, kRed));
    const std::string jpeg = ReadBytes(JacketDir() / "good.jpg");
    std::string claimsHuge = jpeg;
    const size_t sof = claimsHuge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Only the high bytes of height and width are set to 0xFD, so each dimension is at least
    // 0xFD00 (64768).
    claimsHuge[sof + 5] = claimsHuge[sof + 7] = static_cast<char>(0xFD);
    WriteBytes(JacketDir() / "text.jpg", "not a picture");
    WriteBytes(JacketDir() / "cut.jpg", jpeg.substr(0, 100));
    WriteBytes(JacketDir() / "huge.jpg", claimsHuge);
    WriteBytes(JacketDir() / "empty.jpg", "");
    AddPicture(kSo + ".jpg", kBlue);
    AddPicture(kHyo + ".jpg", kBlue);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    const std::vector<std::string> files = s.JacketFiles();
    ASSERT_EQ(files.size(), 7u);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        clock.Advance(6000);
        // Unreadable files are still "painted": PaintedPath and the caption advance, and the
        // square shows only the background.
        EXPECT_EQ(s.PaintedPath(), JacketFolder() + "/" + files[i]);
        EXPECT_EQ(host.captions.back(), "(" + std::to_string(i + 1) + "/7): " + files[i]);
        const QRgb expected = files[i] == "good.jpg"
            ? kRed
            : (files[i] == kSo + ".jpg" || files[i] == kHyo + ".jpg" ? kBlue : kJacketBackground);
        EXPECT_TRUE(Near(SquareColour(), expected));
    }
    // After seven ticks over seven files, the index wraps to 0.
    EXPECT_EQ(s.SlideIndex(), 0);
}

TEST_F(JacketShowTest, PictureRemovedFromTheFolderIsPassedOver)
{
    AddPicture("a.jpg", kRed);
    AddPicture("b.jpg", kBlue);
    AddPicture("c.jpg", kRed);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    const std::vector<std::string> files = s.JacketFiles();
    std::filesystem::remove(JacketDir() / files[1]);
    clock.Advance(6000);
    clock.Advance(6000);
    // The missing middle file is skipped within the same tick, so its caption number 2 never
    // appears.
    const std::vector<std::string> expected = { "(1/3): " + files[0], "(3/3): " + files[2] };
    EXPECT_EQ(host.captions, expected);
    EXPECT_EQ(s.SlideIndex(), 0);
    // With every picture gone the square keeps what it shows; nothing else happens.
    for (const std::string& name : files)
        std::filesystem::remove(JacketDir() / name);
    clock.Advance(6000);
    EXPECT_EQ(host.captions.size(), 2u);
    // Unlike an empty folder at set-up, a folder emptied later keeps the timer running and shows
    // nothing new.
    EXPECT_TRUE(host.timSlideShow.Enabled());
}

TEST_F(JacketShowTest, SongPictureWhoseFileIsGoneGivesWayToTheRotation)
{
    AddPicture("best hits.jpg", kBlue);
    AddPicture("z.jpg", kRed);
    host.song.album = "best hits";
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    s.MatchSongJackets();
    std::filesystem::remove(JacketDir() / "best hits.jpg");
    clock.Advance(6000);
    // The missing song picture stays in SongJackets, and that tick falls through to the rotation.
    EXPECT_EQ(s.SongJackets(), std::vector<std::string> { "best hits.jpg" });
    // The rotation passes over the song's picture too, which is gone from the folder.
    const std::vector<std::string>& files = s.JacketFiles();
    // The listing order is not assumed. The rotation still holds the removed file and skips it, so
    // z.jpg is caption 1 if listed first and caption 2 otherwise.
    const int z = files[0] == "z.jpg" ? 1 : 2;
    EXPECT_EQ(host.captions.back(), "(" + std::to_string(z) + "/2): z.jpg");
}

TEST_F(JacketShowTest, DoubleClickHoldsTheDefaultPictureForSixSeconds)
{
    // The tick counter wraps round during the hold.
    platform::ManualDispatcher wrapping(0xFFFFFFFFu - 10000);
    platform::ScopedDispatcher useWrapping(wrapping);
    AddPicture("MyZazeJacket.jpg", kBlue);
    AddPicture("a.jpg", kRed);
    AddPicture("b.jpg", kRed);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    wrapping.Advance(6000);
    const size_t shownBefore = host.captions.size();
    wrapping.Advance(3000);
    s.Image1DblClick();
    EXPECT_EQ(host.captions.back(), "S:MyZazeJacket.jpg");
    EXPECT_EQ(s.PaintedPath(), s.DefaultJacket());
    EXPECT_EQ(host.titleRepaints, 1);
    EXPECT_TRUE(s.IsHolding());
    // The tick due 3 s after the click falls inside the hold and passes.
    wrapping.Advance(5999);
    EXPECT_EQ(host.captions.size(), shownBefore + 1);
    EXPECT_TRUE(s.IsHolding());
    wrapping.Advance(1);
    EXPECT_FALSE(s.IsHolding());
    // The next tick, at +18000, shows normally again.
    wrapping.Advance(6000);
    EXPECT_EQ(host.captions.size(), shownBefore + 2);
    EXPECT_TRUE(dialogs.Boxes().empty());
    // The timer is switched off before useWrapping leaves scope at the end of this body, while the
    // host and its timer outlive it.
    host.timSlideShow.SetEnabled(false);
}

TEST_F(JacketShowTest, DoubleClickWithoutDefaultPictureSaysSoAndTheShowGoesOn)
{
    AddPicture("a.jpg", kRed);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    s.Image1DblClick();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    // The box text is the full default path followed by " is not Exists.".
    EXPECT_EQ(dialogs.Boxes()[0].text, s.DefaultJacket() + " is not Exists.");
    EXPECT_FALSE(s.IsHolding());
    EXPECT_TRUE(host.timSlideShow.Enabled());
    clock.Advance(6000);
    EXPECT_EQ(host.captions.back(), "(1/1): a.jpg");
}

TEST_F(JacketShowTest, DoubleClickOnAnotherScreenDoesNothing)
{
    AddPicture("MyZazeJacket.jpg", kBlue);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    host.jacketScreen = false;
    s.Image1DblClick();
    EXPECT_FALSE(s.IsHolding());
    EXPECT_TRUE(s.PaintedPath().empty());
    EXPECT_TRUE(host.captions.empty());
}

TEST_F(JacketShowTest, ActivationRedrawsTheRotationPictureOrElseTheDefault)
{
    AddPicture("MyZazeJacket.jpg", kBlue);
    AddPicture("a.jpg", kRed);
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    host.jacketScreen = false; // it draws whichever screen is shown
    s.AppActivate();
    // With no rotation picture yet, CurrentJacket is empty and activation draws the default
    // picture; it does so even when IsJacketScreen is false.
    EXPECT_EQ(s.PaintedPath(), s.DefaultJacket());
    EXPECT_TRUE(Near(SquareColour(), kBlue));
    host.jacketScreen = true;
    // Folder order is not assumed: at most two ticks are needed to reach a.jpg.
    for (int tick = 0; tick < 2 && s.CurrentJacket() != JacketFolder() + "/a.jpg"; ++tick)
        clock.Advance(6000);
    ASSERT_EQ(s.CurrentJacket(), JacketFolder() + "/a.jpg");
    // The surface is blackened so the next check proves activation repainted it.
    host.surface.fill(Qt::black);
    s.AppActivate();
    EXPECT_EQ(s.PaintedPath(), s.CurrentJacket());
    EXPECT_TRUE(Near(SquareColour(), kRed));
    std::filesystem::remove(JacketDir() / "a.jpg");
    // Once the current file is gone, activation falls back to the default picture.
    s.AppActivate();
    EXPECT_EQ(s.PaintedPath(), s.DefaultJacket());
}

TEST_F(JacketShowTest, FadedPictureHasTheSongCaptionLaidOverIt)
{
    AddPicture("a.jpg", qRgb(0, 0, 0));
    host.settings.slideCaption = true;
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    clock.Advance(6000);
    // The caption is turned off at set-up and on at the tick, which draws the picture faded: black
    // at alpha 160 over white gives 95.
    EXPECT_EQ(host.songCaption, (std::vector<bool> { false, true }));
    EXPECT_TRUE(Near(SquareColour(), qRgb(95, 95, 95)));
    host.settings.slideCaption = false;
    s.AppActivate();
    // Activation rereads the settings: the caption goes off and the picture is drawn unfaded.
    EXPECT_EQ(host.songCaption, (std::vector<bool> { false, true, false }));
    EXPECT_TRUE(Near(SquareColour(), qRgb(0, 0, 0)));
}

TEST_F(JacketShowTest, OptionsTakeANewFolderAndTheTimerSettings)
{
    AddPicture("a.jpg", kRed);
    AddPicture("b.jpg", kRed);
    std::filesystem::create_directories(ProgramDir() / "other");
    ASSERT_TRUE(WritePicture(ProgramDir() / "other" / "x.jpg", 10, 10, kRed));
    host.settings.defaultSetting = "mine.jpg";
    TJacketShow& s = MakeShow();
    s.SetUpJackets();
    clock.Advance(6000);
    EXPECT_EQ(s.SlideIndex(), 1);
    const std::string countBefore = host.countText;

    host.settings.folderSetting = "other";
    host.settings.stayTime = 3;
    host.settings.slideCaption = false;
    s.ApplyOptions("jacket");
    // The default picture is resolved in the folder as it was, without the fallback.
    EXPECT_EQ(s.DefaultJacket(), JacketFolder() + "/mine.jpg");
    EXPECT_EQ(s.JacketFolder(), m_temp.Path() + "other");
    EXPECT_EQ(s.JacketFiles(), std::vector<std::string> { "x.jpg" });
    EXPECT_EQ(s.SlideIndex(), 0);
    // The index resets with the new listing, but the count text is not rewritten here.
    EXPECT_EQ(host.countText, countBefore);
    EXPECT_EQ(host.timSlideShow.Interval(), 3000);
    EXPECT_TRUE(host.timSlideShow.Enabled());
    EXPECT_EQ(host.songCaption.back(), false);
    clock.Advance(3000);
    EXPECT_EQ(host.captions.back(), "(1/1): x.jpg");

    // The same folder again: nothing is listed anew, the rotation stays where it is.
    host.settings.slideShow = false;
    // The current folder name is passed as the old one, so the folder is not listed again; only
    // the timer follows slideShow.
    s.ApplyOptions("other");
    EXPECT_EQ(s.SlideIndex(), 0);
    EXPECT_FALSE(host.timSlideShow.Enabled());
}

TEST_F(JacketShowTest, TenThousandPicturesAreListedWithoutOpeningOne)
{
    for (int i = 0; i < 10000; ++i)
        std::ofstream(JacketDir() / ("p" + std::to_string(i) + ".jpg"));
    std::vector<std::string> requests;
    TJacketShow& s = MakeShow(std::make_unique<TRecordingLoader>(requests));
    s.SetUpJackets();
    EXPECT_EQ(s.JacketFiles().size(), 10000u);
    EXPECT_EQ(host.countText, "   0/10000");
    EXPECT_TRUE(requests.empty());
    host.song.album = "p9999";
    s.MatchSongJackets();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(s.SongJackets(), std::vector<std::string> { "p9999.jpg" });
    clock.Advance(6000);
    // Only the tick asks the loader for the matched picture.
    EXPECT_EQ(requests, std::vector<std::string> { JacketFolder() + "/p9999.jpg" });
}

class JacketWorkerTest : public JacketShowTest
{
protected:
    // Its scope is entered after the base fixture's clock scope, so this is the dispatcher the
    // threaded loader and show post to.
    TWaitableDispatcher waitable;
    platform::ScopedDispatcher useWaitable { waitable };
};

TEST_F(JacketWorkerTest, DecodedPictureArrivesThroughTheDispatcher)
{
    AddPicture("a.jpg", kRed, 3000, 3000);
    TJacketShow& s = MakeShow(std::make_unique<ruvobox::TThreadJacketLoader>(waitable));
    s.DrawJacket(JacketFolder() + "/a.jpg");
    // The decode runs on the loader's thread; its result is queued on the dispatcher and nothing
    // is painted until RunPending.
    ASSERT_TRUE(waitable.WaitForPosts(1));
    EXPECT_TRUE(s.PaintedPath().empty()) << "painted only on the dispatcher's thread";
    waitable.RunPending();
    EXPECT_EQ(s.PaintedPath(), JacketFolder() + "/a.jpg");
    EXPECT_TRUE(Near(SquareColour(), kRed));
    EXPECT_EQ(host.surfaceRepaints, 1);
}

TEST_F(JacketWorkerTest, OnlyTheNewestRequestIsPainted)
{
    AddPicture("a.jpg", kRed, 2000, 2000);
    AddPicture("b.jpg", kBlue, 2000, 2000);
    TJacketShow& s = MakeShow(std::make_unique<ruvobox::TThreadJacketLoader>(waitable));
    s.DrawJacket(JacketFolder() + "/a.jpg");
    s.DrawJacket(JacketFolder() + "/b.jpg");
    // "a" may have been decoded before "b" was asked for; "b" arrives last either way.
    size_t posts = 0;
    // a.jpg may already be decoded before b.jpg is asked for, so up to two posts are awaited. The
    // stale result for a.jpg is dropped, leaving one repaint.
    while (s.PaintedPath() != JacketFolder() + "/b.jpg" && posts < 2) {
        ASSERT_TRUE(waitable.WaitForPosts(++posts));
        waitable.RunPending();
    }
    EXPECT_EQ(s.PaintedPath(), JacketFolder() + "/b.jpg");
    EXPECT_EQ(host.surfaceRepaints, 1);
    EXPECT_TRUE(Near(SquareColour(), kBlue));
}

TEST_F(JacketWorkerTest, ResultPostedAfterTheLoaderIsGoneIsDropped)
{
    AddPicture("a.jpg", kRed);
    int delivered = 0;
    {
        ruvobox::TThreadJacketLoader loader(waitable);
        loader.Load(JacketFolder() + "/a.jpg", [&](ruvobox::TJacketPicture) { ++delivered; });
        ASSERT_TRUE(waitable.WaitForPosts(1));
    }
    // The posted call still runs after the loader is destroyed, but the callback is not invoked.
    waitable.RunPending();
    EXPECT_EQ(delivered, 0);
}

} // namespace
