// The file playlist in the real main window (offscreen): adding songs in both modes, the idle
// pass with real WAV files measured by the player component, moves and deletion with the keys,
// clearing, the header sort and its mark, drops through real drop events, the open, folder and
// save dialogs, playlist files written by Windows and by us, the command line and hand-offs.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "../shell/guitestapp.h"
#include "platform/fs/fs.h"
#include "platform/instance/instance.h"
#include "platform/text/text.h"
#include "platform/ui/qtansi.h"
#include "ruvobox/playlist/playlistfiles.h"
#include "ruvobox/playlist/playlistgrid.h"
#include "ruvobox/shell/idlehook.h"
#include "ruvobox/shell/programentry.h"

// Declared so that posix_spawn below can hand the child this process's own environment, which by
// then holds the changed XDG_RUNTIME_DIR; without it the second program would look for the running
// instance in another folder.
extern char** environ;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// A PCM WAV file of the given length: 8 kHz, mono, 16 bits, silence.
void WriteWav(const std::string& path, int seconds)
{
    // Mono 16-bit samples take 2 bytes each, so the data size is rate * 2 * seconds; for example,
    // 65 seconds gives 8000 * 2 * 65 = 1,040,000 bytes.
    const uint32_t rate = 8000;
    const uint32_t dataBytes = rate * 2 * static_cast<uint32_t>(seconds);
    std::string h;
    // Appends the value little-endian, low byte first, as RIFF requires; 0x00001F40 is appended as
    // 40 1F 00 00.
    auto u32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Appends a 16-bit value in the same little-endian order.
    auto u16 = [&h](uint16_t v) {
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>(v >> 8);
    };
    h += "RIFF";
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk header and
    // body (8 + 16) and the data chunk header (8) make 36, plus the samples.
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    // The fmt body is 16 bytes: format tag 1 (plain PCM), then one channel.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Byte rate is sample rate times block size (2 bytes per mono 16-bit frame), then block align
    // 2 and 16 bits per sample.
    u32(rate * 2);
    u16(2);
    u16(16);
    h += "data";
    u32(dataBytes);
    std::ofstream out(path, std::ios::binary);
    // The header is followed by dataBytes zero bytes, so the song is silence of exactly the
    // requested length.
    out << h << std::string(dataBytes, '\0');
}

// Zero-pads a row number to three digits as the grid's number column shows it, e.g. 7 gives "007";
// larger numbers are not cut, so 1234 stays "1234".
std::string Format3(int row)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", row);
    return buffer;
}

// Each test gets a fresh music folder under the fixture's root; helpers below build songs there
// and drive the form through its grid, keys and drop events.
class PlaylistWindowTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // The trailing "/" lets Song and the tests join a file name straight onto this folder.
        m_music = (m_root / "music").string() + "/";
        fs::create_directories(m_music);
    }

    // File mode, no automatic start; extra lines go into [COMMON].
    void StartInFileMode(const std::string& common = "")
    {
        // The extra lines land after autoplay, inside [COMMON]; they may also open a further
        // section, as the last-playlist test does with [FILE].
        WriteFile(SettingsPath(),
            "[FORM]\r\ngamen=\"playlist\"\r\n[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay="
            "\"False\"\r\n"
                + common);
        // Start reads the settings just written, so the file must exist before it; the assert then
        // confirms the form came up in file mode.
        Start();
        ASSERT_FALSE(m_form->CdMode);
    }

    // The returned path is in the form's own text encoding, while the file is written at its host
    // path, so names given with Ansi() still name a real file on disk.
    std::string Song(const std::string& name, int seconds)
    {
        const std::string path = m_music + name;
        WriteWav(platform::ToHostPath(path), seconds);
        return path;
    }

    // Reads one column from row 1 to TrackCount; row 0 is the header and rows past TrackCount are
    // not songs.
    std::vector<std::string> Column(int col) const
    {
        std::vector<std::string> cells;
        for (int r = 1; r <= m_form->TrackCount; ++r)
            cells.push_back(m_form->StringGrid1->Cell(col, r));
        return cells;
    }
    std::vector<std::string> Names() const { return Column(2); }

    // Runs the idle pass until it has nothing more to measure (each call measures one file).
    int MeasureAll()
    {
        // Counting starts at 1 because the final call, the one that returns false, is counted too;
        // the result is the number of IdlePass calls made.
        int calls = 1;
        while (m_form->Playlist().IdlePass())
            ++calls;
        return calls;
    }

    // Press and release go straight to the grid; Shift is the default because the playlist's move
    // and delete keys act only with a modifier held.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ShiftModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(m_form->StringGrid1, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(m_form->StringGrid1, &release);
    }

    void Drop(const QList<QUrl>& urls)
    {
        // The drag events only point at the mime data, so the test owns it and deletes it after
        // the drop.
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        ASSERT_TRUE(mime->hasFormat("text/uri-list"));
        // The enter event comes first, since a widget that does not accept it is not offered the
        // drop; the point lies inside the form.
        QDragEnterEvent enter(
            QPoint(150, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(150, 200), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &drop);
        delete mime;
    }

    // QUrl needs Unicode text, so the form's encoded path is converted to UTF-8 first.
    static QUrl Url(const std::string& ansiPath)
    {
        return QUrl::fromLocalFile(QString::fromStdString(platform::AnsiToUtf8(ansiPath)));
    }

    std::string m_music;
};

TEST_F(PlaylistWindowTest, SongCountsAndRowNumbersOfFiveOrMoreDigitsShowWhole)
{
    StartInFileMode("addattail=\"True\"\r\n");
    const std::string one = Song("same.wav", 1);
    // 123,456 copies of one path: duplicates are accepted, each getting its own row, so the count
    // and the six-digit row number reach the status bar and column 0.
    m_form->Playlist().AddSongFiles(std::vector<std::string>(123456, one));
    ASSERT_EQ(m_form->TrackCount, 123456);
    EXPECT_EQ(m_form->lblStatusBar1->Caption(), Ansi("曲=123456"));
    EXPECT_EQ(m_form->lblStatusBar1->ShownText(), QString::fromUtf8("曲=123456"));
    platform::TStringGrid& grid = *m_form->StringGrid1;
    EXPECT_EQ(grid.Cell(0, 123456), "123456");
    // Column 0 must be at least the pixel width of "123456" plus 2, so the number is not clipped.
    const int needed = QFontMetrics(grid.font()).horizontalAdvance(QStringLiteral("123456"));
    EXPECT_GE(grid.ColWidth(0), needed + 2);
    // The columns still fill the grid's width.
    EXPECT_EQ(grid.ColWidth(0) + grid.ColWidth(1) + grid.ColWidth(2), 24 + 36 + 213);
}

TEST_F(PlaylistWindowTest, FirstSongGetsItsTimeAtOnceInBothAddModes)
{
    // Each mode gets its own form: Finish at the end of the loop lets the next StartInFileMode
    // start clean.
    const char* modes[] = { "addattail=\"True\"\r\n", "addattail=\"False\"\r\n" };
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        StartInFileMode(mode);
        // 65 seconds shows as "001:05": minutes in three digits, seconds in two, measured at once
        // because the song took row 1.
        m_form->Playlist().AddSongFile(Song("first.wav", 65));
        EXPECT_EQ(m_form->TrackCount, 1);
        EXPECT_EQ(m_form->StringGrid1->RowCells(1),
            (std::vector<std::string> { "001", "001:05", "first", m_music + "first.wav" }));
        EXPECT_EQ(m_form->lblStatusBar1->Caption(), Ansi("曲=1"));
        Finish();
    }
}

TEST_F(PlaylistWindowTest, InsertModeKeepsAPlayingOrPausedSongInRowOne)
{
    struct Case
    {
        const char* name;
        TPlayState state;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "stopped: new song first", TPlayState::Stopped, { "c", "b", "a" } },
        { "playing: new song second", TPlayState::Playing, { "a", "c", "b" } },
        { "paused: new song second", TPlayState::Paused, { "a", "c", "b" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartInFileMode();
        m_form->Playlist().AddSongFile(Song("a.wav", 1));
        // The state is set after the first song, so "a" is the open song and only b and c see it.
        m_form->PlayerState = c.state;
        m_form->Playlist().AddSongFile(Song("b.wav", 1));
        m_form->Playlist().AddSongFile(Song("c.wav", 1));
        // Stopped, insert mode puts each new song on top (c, b, a); playing or paused, row 1 is
        // kept and each new song goes into row 2, so c ends up before b.
        EXPECT_EQ(Names(), c.names);
        // Whatever the insert position, column 0 is renumbered 001 to 003 from the top.
        EXPECT_THAT(Column(0), ElementsAre("001", "002", "003"));
        // Only a song that came into row 1 was measured at once.
        EXPECT_FALSE(m_form->StringGrid1->Cell(1, 1).empty());
        Finish();
    }
}

TEST_F(PlaylistWindowTest, SongsAddedTogetherKeepTheirOrderAsOneBlock)
{
    struct Case
    {
        const char* name;
        std::string settings;
        TPlayState state;
        bool startEmpty;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "empty list", "", TPlayState::Playing, true, { "b", "c", "d" } },
        { "stopped: block first", "", TPlayState::Stopped, false, { "b", "c", "d", "a" } },
        { "playing: block second", "", TPlayState::Playing, false, { "a", "b", "c", "d" } },
        { "paused: block second", "", TPlayState::Paused, false, { "a", "b", "c", "d" } },
        { "added at the end", "addattail=\"True\"\r\n", TPlayState::Stopped, false,
            { "a", "b", "c", "d" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartInFileMode(c.settings);
        if (!c.startEmpty)
            m_form->Playlist().AddSongFile(Song("a.wav", 1));
        m_form->PlayerState = c.state;
        // The list names c and d with CR LF line ends; the files are written right after, before
        // AddFileList reads them.
        WriteFile(m_music + "list.txt", m_music + "c.wav\r\n" + m_music + "d.wav\r\n");
        Song("c.wav", 1);
        Song("d.wav", 1);
        // One call with a song and a playlist: the list's songs expand in its place, so the block
        // is b, c, d and it is placed as a whole, not one song at a time.
        m_form->AddFileList({ Song("b.wav", 1), m_music + "list.txt" });
        EXPECT_EQ(Names(), c.names);
        Finish();
    }
}

TEST_F(PlaylistWindowTest, NamesThatCannotBeHeldAreRefusedInOneMessage)
{
    StartInFileMode("addattail=\"True\"\r\n");
    // A line break would split the name in a hand-off and in a saved list; "?" is what is left
    // of a character no code was free for.
    const std::string broken = Song("two\nlines.wav", 1);
    Song("q1.wav", 1);
    // q1.wav exists, so each "?" name could match a real file if read as a pattern; they are still
    // refused.
    const std::vector<std::string> lost { m_music + "q?.wav", m_music + "?1.wav" };
    const std::string good = Song("good.wav", 1);
    m_form->Playlist().AddSongFiles({ broken, lost[0], good, lost[1] });
    EXPECT_THAT(Names(), ElementsAre("good"));
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    // rfind at position 0 checks a prefix: the message starts with the refused names in input
    // order, joined by CR LF, ending in a colon.
    EXPECT_EQ(m_dialogs.Boxes()[0].text.rfind(broken + "\r\n" + lost[0] + "\r\n" + lost[1] + ":\r\n", 0),
        0u)
        << m_dialogs.Boxes()[0].text;
}

TEST_F(PlaylistWindowTest, ManySongsGrowTheGridAndADropCutsTheSurplusRows)
{
    StartInFileMode("addattail=\"True\"\r\n");
    std::vector<std::string> songs;
    for (int i = 0; i < 30; ++i)
        songs.push_back(Song("s" + std::to_string(100 + i) + ".wav", 1));
    m_form->Playlist().AddSongFiles(songs);
    EXPECT_EQ(m_form->TrackCount, 30);
    // RowCount includes the header row, so 30 songs need at least 31 rows.
    EXPECT_GE(m_form->StringGrid1->RowCount(), 31);
    for (int r = 1; r <= 30; ++r)
        EXPECT_EQ(m_form->StringGrid1->Cell(0, r), Format3(r));

    // A drop of more than 20 files trims the grid to the songs.
    QList<QUrl> urls;
    // 22 files, more than 20, in one drop.
    for (int i = 0; i < 22; ++i)
        urls.push_back(Url(Song("d" + std::to_string(100 + i) + ".wav", 1)));
    Drop(urls);
    EXPECT_EQ(m_form->TrackCount, 52);
    // Exactly 52 songs plus the header: no spare empty rows remain after the drop.
    EXPECT_EQ(m_form->StringGrid1->RowCount(), 53);
    // Later additions still get their own numbered row.
    m_form->Playlist().AddSongFile(Song("late.wav", 1));
    // The song after the trimmed grid still gets row 53, numbered "053".
    EXPECT_EQ(m_form->TrackCount, 53);
    EXPECT_EQ(m_form->StringGrid1->Cell(2, 53), "late");
    EXPECT_EQ(m_form->StringGrid1->Cell(0, 53), "053");
}

TEST_F(PlaylistWindowTest, IdlePassMeasuresOneFilePerCallAndSkipsMissingAndBrokenFiles)
{
    StartInFileMode("addattail=\"True\"\r\n");
    // 4000 bytes of "x" under an audio extension: listed, but not a playable file.
    const std::string broken = m_music + "broken.mp3";
    WriteFile(broken, std::string(4000, 'x'));
    const std::string gone = Song("gone.wav", 3);
    m_form->Playlist().AddSongFiles(
        { Song("a.wav", 61), Song("b.wav", 2), broken, gone, Song("c.wav", 4) });
    // Removed after adding, so the row stays but the file cannot be opened when measured.
    fs::remove(gone);
    ASSERT_EQ(m_form->TrackCount, 5);
    // Only the song that took row 1 (61 s, "001:01") was measured while adding; the rest wait for
    // the idle pass.
    EXPECT_THAT(Column(1), ElementsAre("001:01", "", "", "", ""));

    EXPECT_TRUE(m_form->Playlist().IdlePass());
    EXPECT_THAT(Column(1), ElementsAre("001:01", "000:02", "", "", ""));
    // The total adds each measured length: 61 + 2 = 63 seconds.
    EXPECT_EQ(m_form->ListTotalSeconds, 63);
    EXPECT_EQ(MeasureAll(), 2);
    // A file that is not audio gets 0:00 and stays; a deleted file is left empty.
    EXPECT_THAT(Column(1), ElementsAre("001:01", "000:02", "000:00", "", "000:04"));
    // 61 + 2 + 0 + 4 = 67 seconds, shown below as "01:07".
    EXPECT_EQ(m_form->ListTotalSeconds, 67);
    EXPECT_EQ(m_form->lblStatusBar2->Caption(), Ansi("時=01:07"));
    // Memo2 logs each file the idle pass measured; the deleted file is not logged.
    EXPECT_THAT(m_form->Memo2->Lines(), ElementsAre("b.wav", "broken.mp3", "c.wav"));
    // Nothing is measured twice.
    EXPECT_FALSE(m_form->Playlist().IdlePass());
    EXPECT_EQ(m_form->Memo2->Lines().size(), 3u);
}

TEST_F(PlaylistWindowTest, IdleHookKeepsMeasuringWithoutFurtherInput)
{
    StartInFileMode("addattail=\"True\"\r\n");
    std::vector<std::string> songs;
    for (int i = 1; i <= 6; ++i)
        songs.push_back(Song("t" + std::to_string(i) + ".wav", i));
    m_form->Playlist().AddSongFiles(songs);
    // The real event loop: the hook runs when the queue drains, one file per call, and comes
    // back by itself until the last file is measured.
    QEventLoop loop;
    bool timedOut = false;
    // Quit once Memo2 holds five names: the first of the six songs was measured while adding, the
    // other five by the hook.
    QObject::connect(m_form->Memo2, &QPlainTextEdit::textChanged, &loop, [&]() {
        if (m_form->Memo2->Lines().size() == 5)
            loop.quit();
    });
    // A 20-second bound so a hook that never comes back fails the test instead of hanging it.
    QTimer::singleShot(20000, &loop, [&]() {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    ASSERT_FALSE(timedOut);
    EXPECT_THAT(Column(1), ElementsAre("000:01", "000:02", "000:03", "000:04", "000:05", "000:06"));
}

TEST_F(PlaylistWindowTest, ShiftKeysMoveAndDeleteRespectingTheStartedFirstSong)
{
    StartInFileMode("addattail=\"True\"\r\n");
    m_form->Playlist().AddSongFiles(
        { Song("a.wav", 1), Song("b.wav", 2), Song("c.wav", 3), Song("d.wav", 4) });
    MeasureAll();
    platform::TStringGrid& grid = *m_form->StringGrid1;

    // Started first song: Shift+Up on row 2 does nothing, on row 3 swaps 3 and 2.
    m_form->Gauge1->SetProgress(10);
    grid.SetRow(2);
    Key(Qt::Key_Up);
    EXPECT_THAT(Names(), ElementsAre("a", "b", "c", "d"));
    grid.SetRow(3);
    Key(Qt::Key_Up);
    EXPECT_THAT(Names(), ElementsAre("a", "c", "b", "d"));
    EXPECT_EQ(grid.Row(), 2); // the selection followed the song
    EXPECT_THAT(Column(0), ElementsAre("001", "002", "003", "004"));
    // A move must leave the idle hook attached, or rows still unmeasured would stay empty.
    EXPECT_TRUE(m_form->IdleHook().IsAttached());
    // To the top stops under the started song; row 1 cannot be deleted.
    grid.SetRow(4);
    Key(Qt::Key_Left);
    EXPECT_THAT(Names(), ElementsAre("a", "d", "c", "b"));
    EXPECT_EQ(grid.Row(), 2);
    grid.SetRow(1);
    Key(Qt::Key_Delete);
    EXPECT_EQ(m_form->TrackCount, 4);

    // While playing, keys are ignored; paused, they work.
    m_form->PlayerState = TPlayState::Playing;
    grid.SetRow(2);
    Key(Qt::Key_Right);
    EXPECT_THAT(Names(), ElementsAre("a", "d", "c", "b"));
    m_form->PlayerState = TPlayState::Paused;
    grid.SetRow(2);
    // Control works as well as Shift; Right sends the song in row 2 (d) to the end.
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_THAT(Names(), ElementsAre("a", "c", "b", "d"));
    EXPECT_THAT(Column(0), ElementsAre("001", "002", "003", "004"));

    // Deleting the last song selects the new last one and lowers count and total.
    grid.SetRow(4);
    Key(Qt::Key_Delete);
    EXPECT_THAT(Names(), ElementsAre("a", "c", "b"));
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(m_form->lblStatusBar1->Caption(), Ansi("曲=3"));
    // Removing d's 4 seconds leaves a 1 + c 3 + b 2 = 6.
    EXPECT_EQ(m_form->ListTotalSeconds, 6);
    EXPECT_TRUE(m_form->IdleHook().IsAttached());
    // Without Shift nothing moves.
    grid.SetRow(3);
    Key(Qt::Key_Up, Qt::NoModifier);
    EXPECT_THAT(Names(), ElementsAre("a", "c", "b"));
}

TEST_F(PlaylistWindowTest, ShiftHomeAsksWithTheCountAndOnlyOkClears)
{
    StartInFileMode("addattail=\"True\"\r\n");
    m_form->Playlist().AddSongFiles({ Song("a.wav", 1), Song("b.wav", 2), Song("c.wav", 3) });
    // The scripted answer Cancel is returned to the next message box, so the list must stay.
    m_dialogs.Answer(platform::kIdCancel);
    Key(Qt::Key_Home);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    // The question carries the count, 3, at its front.
    EXPECT_EQ(m_dialogs.Boxes()[0].text, Ansi("3:曲残ってるのを消しますか"));
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, Ansi("問合わせ"));
    EXPECT_EQ(m_dialogs.Boxes()[0].flags, platform::kMbOkCancel | platform::kMbIconInformation);
    EXPECT_EQ(m_form->TrackCount, 3);

    m_dialogs.Answer(platform::kIdOk);
    Key(Qt::Key_Home);
    EXPECT_EQ(m_form->TrackCount, 0);
    // After clearing, one empty data row remains, still numbered "001".
    EXPECT_EQ(m_form->StringGrid1->RowCells(1), (std::vector<std::string> { "001", "", "", "" }));
    EXPECT_EQ(m_form->lblStatusBar1->Caption(), Ansi("曲=0"));
    EXPECT_EQ(m_form->lblStatusBar2->Caption(), Ansi("時=00:00"));
}

TEST_F(PlaylistWindowTest, ClearingTheListWhilePausedClosesTheSongAndTheNextOnePlays)
{
    StartInFileMode("addattail=\"True\"\r\n");
    // The real player makes CDP1 open the song on the device, so its file state can be checked.
    m_form->UseRealPlayer = true;
    m_form->Playlist().AddSongFiles({ Song("a.wav", 3), Song("b.wav", 3) });
    m_form->btnPlayClick();
    ASSERT_EQ(m_form->CDP1->GetFileState(), ruvobox::cdpPlaying);
    m_form->btnPauseClick();
    ASSERT_EQ(m_form->CDP1->GetFileState(), ruvobox::cdpPaused);

    m_dialogs.Answer(platform::kIdOk);
    Key(Qt::Key_Home);
    EXPECT_EQ(m_form->TrackCount, 0);
    // Closing the paused song must leave it neither paused nor playing; which other state it takes
    // is not pinned here.
    EXPECT_NE(m_form->CDP1->GetFileState(), ruvobox::cdpPaused);
    EXPECT_NE(m_form->CDP1->GetFileState(), ruvobox::cdpPlaying);
    // The progress gauge goes back to 0, so no song counts as started.
    EXPECT_EQ(m_form->Gauge1->Progress(), 0);

    // The next song added plays, not the old one.
    const std::string c = Song("c.wav", 3);
    m_form->Playlist().AddSongFiles({ c });
    m_form->btnPlayClick();
    EXPECT_EQ(m_form->CDP1->GetFileState(), ruvobox::cdpPlaying);
    EXPECT_EQ(m_form->CDP1->Filename(), c);
    EXPECT_EQ(m_form->TrackCount, 1);
    m_form->btnStopClick();
}

TEST_F(PlaylistWindowTest, MoveButtonGoesUpOrWithShiftDown)
{
    StartInFileMode("addattail=\"True\"\r\n");
    m_form->Playlist().AddSongFiles({ Song("a.wav", 1), Song("b.wav", 2), Song("c.wav", 3) });
    m_form->StringGrid1->SetRow(3);
    // In file mode this button moves the selected row up one: c goes from row 3 to row 2 and the
    // selection follows.
    m_form->btnCdModeClick();
    EXPECT_THAT(Names(), ElementsAre("a", "c", "b"));
    EXPECT_EQ(m_form->StringGrid1->Row(), 2);
    // With Shift held it moves down instead: row 1 (a) goes to row 2, giving c, a, b.
    m_form->ShiftHeld = true;
    m_form->StringGrid1->SetRow(1);
    m_form->btnCdModeClick();
    EXPECT_THAT(Names(), ElementsAre("c", "a", "b"));
    EXPECT_EQ(m_form->StringGrid1->Row(), 2);
}

TEST_F(PlaylistWindowTest, HeaderClickSortsDrawsTheMarkAndColumnZeroRestores)
{
    StartInFileMode("addattail=\"True\"\r\n");
    m_form->Playlist().AddSongFiles({ Song("Beta.wav", 125), Song("alpha.wav", 3),
        Song("Gamma.wav", 61), Song(Ansi("あいう.wav"), 7) });
    MeasureAll();
    platform::TStringGrid& grid = *m_form->StringGrid1;
    // The header cell of the time column; it must be on screen for the click below to hit it.
    const QRect timeHeader = grid.CellRect(1, 0);
    ASSERT_FALSE(timeHeader.isNull());

    // A click on the time header sorts by the time text.
    const QPoint at = timeHeader.center();
    // Mouse events go to the viewport, the grid's painted area, not to the grid widget itself.
    QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, grid.viewport()->mapToGlobal(at),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &release);
    // Zero-padded time text sorts in time order: "000:03" < "000:07" < "001:01" < "002:05".
    EXPECT_THAT(Column(1), ElementsAre("000:03", "000:07", "001:01", "002:05"));
    // Column 0 keeps each row's number from the order it was added (Beta was 001), which is what a
    // sort on column 0 restores.
    EXPECT_THAT(Column(0), ElementsAre("002", "004", "003", "001"));
    // SortMark reads 2 after sorting column 1 and 1 after sorting column 0.
    EXPECT_EQ(m_form->Playlist().SortMark(), 2);
    EXPECT_EQ(grid.Row(), 1);

    // The mark: a triangle after the header text, drawn where the header is otherwise plain.
    grid.viewport()->grab();
    const QImage shot = grid.viewport()->grab().toImage();
    const int w
        = QFontMetrics(grid.font()).horizontalAdvance(platform::AnsiToQString(grid.Cell(1, 0)));
    const QRect header = grid.CellRect(1, 0);
    // a, a third of the header's height, sizes the triangle; with a 24-pixel header a = 8, and the
    // scanned box runs from y = top+6 to top+16 and x = left+w+4 to left+w+10.
    const int a = header.height() / 3;
    int marked = 0;
    for (int y = header.top() + a / 2 + 2; y <= header.top() + 2 * a; ++y)
        for (int x = header.left() + w + 4; x <= header.left() + w + 2 + a; ++x)
            if (shot.pixelColor(x, y) != grid.FixedColor())
                ++marked;
    EXPECT_GT(marked, 0);
    // The column must be wide enough for text, triangle and a 6-pixel margin.
    EXPECT_GE(grid.ColWidth(1), w + a + 6);

    // By name: locale-aware and ignoring case, then column 0 brings the old order back.
    m_form->Playlist().SortGridByColumn(2);
    // Case is ignored (alpha before Beta) and the Japanese name sorts after the Latin ones.
    EXPECT_THAT(Names(), ElementsAre("alpha", "Beta", "Gamma", Ansi("あいう")));
    m_form->Playlist().SortGridByColumn(0);
    EXPECT_THAT(Names(), ElementsAre("Beta", "alpha", "Gamma", Ansi("あいう")));
    EXPECT_THAT(Column(1), ElementsAre("002:05", "000:03", "001:01", "000:07"));
    EXPECT_EQ(m_form->Playlist().SortMark(), 1);

    // No sort while playing.
    m_form->PlayerState = TPlayState::Playing;
    // The handler is called directly at the header point; while playing it must not sort.
    m_form->StringGrid1MouseUp(Qt::LeftButton, Qt::NoModifier, at.x(), at.y());
    EXPECT_THAT(Names(), ElementsAre("Beta", "alpha", "Gamma", Ansi("あいう")));

    // Paused: the open song keeps row 1, the others are sorted behind it.
    m_form->PlayerState = TPlayState::Paused;
    // By time: Beta (2:05) keeps row 1; alpha 3 s, あいう 7 s and Gamma 61 s follow in order.
    m_form->Playlist().SortGridByColumn(1);
    EXPECT_THAT(Names(), ElementsAre("Beta", "alpha", Ansi("あいう"), "Gamma"));
}

TEST_F(PlaylistWindowTest, SortOfManyEqualKeysKeepsEveryRow)
{
    StartInFileMode("addattail=\"True\"\r\n");
    // Equal keys must neither lose rows nor take quadratic time.
    const std::string one = Song("same.wav", 1);
    // 3000 rows with one path, so only the time keys set below tell them apart.
    std::vector<std::string> songs(3000, one);
    m_form->Playlist().AddSongFiles(songs);
    for (int r = 1; r <= 3000; ++r)
        m_form->StringGrid1->SetCell(1, r, r % 2 ? "000:01" : "000:02");
    m_form->Playlist().SortGridByColumn(1);
    std::set<std::string> numbers;
    for (int r = 1; r <= 3000; ++r) {
        numbers.insert(m_form->StringGrid1->Cell(0, r));
        EXPECT_EQ(m_form->StringGrid1->Cell(1, r), r <= 1500 ? "000:01" : "000:02") << r;
    }
    // 3000 distinct row numbers show that no row was lost or doubled by the sort.
    EXPECT_EQ(numbers.size(), 3000u);
}

TEST_F(PlaylistWindowTest, DropAddsLocalFilesWhateverTheirNamesAndLoadsPlaylists)
{
    StartInFileMode("addattail=\"True\"\r\n");
    const std::string a = Song("a.wav", 1);
    const std::string b = Song("b.wav", 2);
    // A name with a character CP932 lacks is added and shown as it is.
    const std::string musicUtf8 = platform::AnsiToUtf8(m_music);
    // Written at its UTF-8 host path, not through Song, because this name has a character the
    // form's encoding cannot hold.
    WriteWav(musicUtf8 + "note\xF0\x9F\x8E\xB5.wav", 1);
    const std::string listed = Song("listed.wav", 3);
    WriteFile(m_music + "list.txt", listed + "\r\n");
    // A folder whose name ends in ".wav": the drop must skip it despite the extension.
    fs::create_directories(m_music + "folder.wav");

    // A remote URL, the folder and a playlist among local songs; the ones not taken are dropped
    // without a message.
    QList<QUrl> urls { Url(a),
        QUrl::fromLocalFile(QString::fromUtf8(musicUtf8 + "note\xF0\x9F\x8E\xB5.wav")),
        QUrl("https://example.com/x.mp3"), Url(m_music + "folder.wav"), Url(m_music + "list.txt"),
        Url(b) };
    Drop(urls);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    // The name as the grid stores it; the check below converts it back and must get the original
    // character.
    const std::string note = platform::Utf8ToAnsi("note\xF0\x9F\x8E\xB5");
    // In the order of the drop, the list's songs in its place.
    EXPECT_THAT(Names(), ElementsAre("a", note, "listed", "b"));
    EXPECT_EQ(platform::AnsiToQString(m_form->StringGrid1->Cell(2, 2)),
        QString::fromUtf8("note\xF0\x9F\x8E\xB5"));
    EXPECT_EQ(m_form->StringGrid1->Row(), 1);
    EXPECT_EQ(m_form->lblStatusBar3->Caption(), "");

    // In CD mode a drop is ignored.
    m_form->CdMode = true;
    // In CD mode a drop must not add: the count stays 4.
    Drop({ Url(Song("cd.wav", 1)) });
    EXPECT_EQ(m_form->TrackCount, 4);
}

TEST_F(PlaylistWindowTest, AddedFilesShowTheFirstSongInTheCaptions)
{
    StartInFileMode();
    // Checked first, so the title below proves the song's name was put there by the add.
    ASSERT_FALSE(m_form->windowTitle().contains(QString::fromUtf8("朝の歌")));
    m_form->AddFileList({ Song(Ansi("朝の歌.wav"), 1) });
    EXPECT_TRUE(m_form->windowTitle().contains(QString::fromUtf8("朝の歌")))
        << m_form->windowTitle().toStdString();
    EXPECT_EQ(m_form->LastShownTitle, Ansi("朝の歌"));
    // The monitor label shows the title after "G:".
    EXPECT_EQ(m_form->lblMon->Caption(), "G:" + Ansi("朝の歌"));
}

TEST_F(PlaylistWindowTest, ShuffleShowsTheDrawnOrder)
{
    StartInFileMode("shuffleplay=\"True\"\r\naddattail=\"True\"\r\n");
    // The random source returns n - 1 for every draw, so the shuffle is fully determined.
    m_form->PlaylistFiles().SetRandomSource([](int n) { return n - 1; });
    m_form->AddFileList({ Song("a.wav", 1), Song("b.wav", 1), Song("c.wav", 1), Song("d.wav", 1) });
    // edtShuffleRes lists the drawn order line by line.
    EXPECT_THAT(m_form->edtShuffleRes->Lines(), ElementsAre("4", "3", "1", "2"));
    // a, b, c, d swapped by that order.
    EXPECT_THAT(Names(), ElementsAre("b", "a", "d", "c"));
}

TEST_F(PlaylistWindowTest, OpenDialogAndFolderScan)
{
    StartInFileMode("addattail=\"True\"\r\nchildfolder=\"True\"\r\n");
    const std::string a = Song("a.mp3", 1);
    // The scripted open dialog returns these two files in this order.
    m_dialogs.AnswerFiles({ Song("x.wav", 1), a });
    m_form->Mp3Wav1Click();
    ASSERT_EQ(m_dialogs.FileDialogs().size(), 1u);
    const auto& open = m_dialogs.FileDialogs()[0];
    // Description and pattern alternate, separated by "|"; filterIndex 1 picks the first pair, the
    // song types.
    EXPECT_EQ(open.options.filter,
        Ansi("Mp3/Wav/Flac/Ogg/Opus/M4a(*.mp3;*.wav;*.flac;*.ogg;*.opus;*.m4a)|"
             "*.mp3;*.wav;*.flac;*.ogg;*.opus;*.m4a|PlayList(*.txt)|*.txt|すべて(*.*)|*.*"));
    EXPECT_EQ(open.options.filterIndex, 1);
    EXPECT_TRUE(open.options.multiSelect);
    // In the order the dialog gave them.
    EXPECT_THAT(Names(), ElementsAre("x", "a"));
    // The playlist dialog is cancelled; only its options are checked.
    m_dialogs.CancelDialog();
    m_form->N4Click();
    // The playlist dialog opens on the second pair, "*.txt".
    EXPECT_EQ(m_dialogs.FileDialogs()[1].options.filterIndex, 2);
    EXPECT_EQ(m_dialogs.FileDialogs()[1].options.title, Ansi("プレイリストを開く"));
    EXPECT_EQ(m_dialogs.FileDialogs()[0].options.title, Ansi("曲(Mp3/Wav)を開く"));

    // A folder: its songs in the names' order whatever their format, each subfolder's in its
    // place, subfolders included; other files left out.
    const std::string folder = (m_root / "scan").string();
    fs::create_directories(folder + "/sub");
    WriteWav(folder + "/one.mp3", 1);
    WriteWav(folder + "/two.wav", 1);
    WriteWav(folder + "/sub/three.wav", 1);
    WriteWav(folder + "/sub/four.mp3", 1);
    // An upper-case extension is accepted.
    WriteWav(folder + "/sub/five.FLAC", 1);
    WriteWav(folder + "/0.m4a", 1);
    // WAV content under ".jpg": files are chosen by extension, not content, so this and notes.txt
    // are left out.
    WriteWav(folder + "/cover.jpg", 1);
    WriteFile(folder + "/notes.txt", "x");
    m_dialogs.AnswerFiles({ folder });
    m_form->N7Click();
    ASSERT_EQ(m_dialogs.FileDialogs().size(), 3u);
    EXPECT_EQ(m_dialogs.FileDialogs()[2].kind, platform::ScriptedAnswerer::DialogKind::Folder);
    const std::vector<std::string> all = Names();
    // Rows 1 and 2 still hold x and a from the open dialog.
    const std::vector<std::string> added(all.begin() + 2, all.end());
    // "sub" sorts between "one.mp3" and "two.wav", so its three songs, themselves in name order,
    // come between them.
    EXPECT_THAT(added, ElementsAre("0", "one", "five", "four", "three", "two"));
    EXPECT_EQ(m_form->PlaylistFiles().FolderDialogFolder(), folder);
    // The next dialog opens on the folder chosen last; a Cancel forgets it.
    m_dialogs.CancelDialog();
    m_form->N7Click();
    // The folder dialog offers the folder chosen last.
    EXPECT_EQ(m_dialogs.FileDialogs()[3].options.initialFolder, folder);
    EXPECT_EQ(m_form->PlaylistFiles().FolderDialogFolder(), "");
    // 2 songs from the open dialog plus 6 from the folder make 8; the cancelled dialog added none.
    EXPECT_EQ(m_form->TrackCount, 8);
}

TEST_F(PlaylistWindowTest, SaveProposesTheDatedSeriesWritesRelativeLinesAndLoadsThemBack)
{
    StartInFileMode("addattail=\"True\"\r\n");
    const std::string here = Song("here.wav", 1);
    // A song inside the program folder, to be saved relative to it.
    const std::string inProgram = ProgramFolder() + "own.wav";
    WriteWav(inProgram, 2);
    const std::string gone = Song("gone.wav", 1);
    m_form->Playlist().AddSongFiles({ inProgram, here, gone });
    // Removed after adding, so the saved list leaves it out.
    fs::remove(gone);

    const TLocalDateTime today = LocalNow();
    char date[16];
    // The proposed name carries today's date as year, month and day digits, e.g. 20240105.
    std::snprintf(date, sizeof date, "%04d%02d%02d", today.Year, today.Month, today.Day);
    const std::string folder = ProgramFolder() + "playlist/";
    const char* suffixes[] = { "", "(2)", "(3)" };
    for (int i = 0; i < 3; ++i) {
        // Each save accepts the name it proposes; since that file then exists, the next proposal
        // takes "(2)", then "(3)".
        m_dialogs.AnswerFiles({ folder + "MyPlayList" + date + suffixes[i] + ".txt" });
        m_form->N5Click();
        const auto& shown = m_dialogs.FileDialogs().back();
        EXPECT_EQ(shown.kind, platform::ScriptedAnswerer::DialogKind::Save);
        EXPECT_EQ(shown.options.fileName, folder + "MyPlayList" + date + suffixes[i] + ".txt");
        EXPECT_EQ(shown.options.initialFolder, folder);
        EXPECT_EQ(shown.options.filter, Ansi("PlayList(*.txt)|*.txt|すべて(*.*)|*.*"));
    }
    EXPECT_EQ(m_form->DateTimeFormats.ShortDate, "yyyymmdd");
    const std::string saved = folder + "MyPlayList" + date + "(3).txt";
    EXPECT_EQ(m_form->LastPlaylistPath, saved);
    // Lines are relative to the program folder and end in CR LF; the deleted song is not written.
    EXPECT_EQ(ReadFile(saved), "own.wav\r\n../music/here.wav\r\n");

    // A name without extension gets ".txt".
    m_dialogs.AnswerFiles({ folder + "mine" });
    m_form->N5Click();
    // Saved as "mine.txt", since the name given had no extension.
    EXPECT_TRUE(fs::exists(folder + "mine.txt"));

    // Loaded back from another current folder, the lines resolve against the program folder.
    const fs::path before = fs::current_path();
    // Another current folder proves the relative lines are not read against it; it is restored
    // before any assertion can stop the test.
    fs::current_path(m_root / "music");
    // OK answers the question that clearing the list asks.
    m_dialogs.Answer(platform::kIdOk);
    m_form->Playlist().ClearPlaylist();
    m_form->PlaylistFiles().LoadPlaylistFile(saved);
    fs::current_path(before);
    EXPECT_THAT(Column(3), ElementsAre(inProgram, here));
}

TEST_F(PlaylistWindowTest, SongsOfEveryNameAreScannedMeasuredSavedAndComeBackInOrder)
{
    StartInFileMode("addattail=\"True\"\r\n");
    // Names as a Linux library holds them; the folder's own name too.
    const std::string folder = (m_root / "Sigur R\xC3\xB3s").string();
    fs::create_directories(folder);
    // Names with separators, wildcard and quote characters, and one entry labelled latin-1 whose
    // bytes are not valid UTF-8.
    const std::vector<std::string> names { "1 Caf\xC3\xA9", "2 \xED\x95\x9C\xEA\xB5\xAD",
        "3 Bj\xC3\xB6rk \xF0\x9F\x8E\xB5", "4 AC\\DC?", "5 It's \"live\"", "6 Caf\xE9 latin-1",
        "7 \xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93 \xE3\x82\xBD\xE8\xA1\xA8" };
    for (const std::string& name : names)
        WriteWav(folder + "/" + name + ".wav", 1);

    // The folder is handed over in the form's encoding, as the dialog would give it.
    m_dialogs.AnswerFiles({ platform::HostPathToAnsi(folder) });
    m_form->N7Click();
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    ASSERT_EQ(m_form->TrackCount, static_cast<int>(names.size()));
    // Each name as it is, in the grid and in the path (the order of a scan is not the point here).
    const std::vector<std::string> paths = Column(3);
    // Keyed by UTF-8 name, since the scan order is not checked here.
    std::map<std::string, std::string> shown;
    for (int r = 0; r < m_form->TrackCount; ++r)
        shown[platform::AnsiToUtf8(Names()[r])] = platform::AnsiToUtf8(paths[r]);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(shown[name], folder + "/" + name + ".wav");
    }
    for (const std::string& name : Names()) {
        // The latin-1 entry is left out of this round trip through Qt text.
        if (platform::AnsiToUtf8(name) != names[5]) {
            EXPECT_EQ(platform::AnsiToQString(name).toUtf8().toStdString(), platform::AnsiToUtf8(name));
        }
    }
    // Every file opens: each gets its length.
    MeasureAll();
    EXPECT_THAT(Column(1), ::testing::Each(std::string("000:01")));

    // Saved as UTF-8 (CP932 cannot hold these names) and read back as saved.
    const std::string saved = ProgramFolder() + "playlist/names.txt";
    m_dialogs.AnswerFiles({ saved });
    m_form->N5Click();
    const std::string text = ReadFile(saved);
    // The file opens with the UTF-8 byte order mark.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(text.find("Sigur R\xC3\xB3s/3 Bj\xC3\xB6rk \xF0\x9F\x8E\xB5.wav\r\n"), std::string::npos)
        << text;
    m_dialogs.Answer(platform::kIdOk);
    m_form->Playlist().ClearPlaylist();
    ASSERT_EQ(m_form->TrackCount, 0);
    m_form->PlaylistFiles().LoadPlaylistFile(saved);
    EXPECT_EQ(Column(3), paths);
    // No refusal or error message came while scanning, saving or loading.
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u) << "only the question before clearing";
}

TEST_F(PlaylistWindowTest, EmptyListOrCdModeShowsNoSaveDialog)
{
    StartInFileMode();
    // Three save attempts: an empty list, CD mode, and a list whose only song was deleted; none of
    // them opens the dialog.
    m_form->N5Click();
    m_form->Playlist().AddSongFile(Song("a.wav", 1));
    m_form->CdMode = true;
    m_form->N5Click();
    m_form->CdMode = false;
    fs::remove(m_music + "a.wav");
    m_form->N5Click();
    EXPECT_TRUE(m_dialogs.FileDialogs().empty());
}

TEST_F(PlaylistWindowTest, UnwritablePlaylistFolderGivesAMessageAndKeepsTheList)
{
    StartInFileMode("addattail=\"True\"\r\n");
    // Permissions do not bind root; there the file cannot be created by the fault hook instead.
    const bool root = geteuid() == 0;
    if (root)
        platform::SetReplaceFaultHook(
            [](platform::ReplaceStep step) { return step != platform::ReplaceStep::Open; });
    m_form->Playlist().AddSongFiles({ Song("a.wav", 1), Song("b.wav", 1) });
    const std::string folder = ProgramFolder() + "playlist/";
    fs::create_directories(folder);
    // Read and enter only, no write: the new file cannot be created in the folder.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    m_form->LastPlaylistPath = "/earlier.txt";
    m_dialogs.AnswerFiles({ folder + "x.txt" });
    m_form->N5Click();
    // Permissions and hook are restored before any ASSERT can return, so cleanup can still remove
    // the folder.
    fs::permissions(folder, fs::perms::owner_all);
    platform::SetReplaceFaultHook(nullptr);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_THAT(m_dialogs.Boxes()[0].text, HasSubstr(folder + "x.txt"));
    if (!root) {
        EXPECT_THAT(m_dialogs.Boxes()[0].text, HasSubstr("Permission denied"));
    }
    // A failed save keeps the earlier playlist path.
    EXPECT_EQ(m_form->LastPlaylistPath, "/earlier.txt");
    EXPECT_EQ(m_form->TrackCount, 2);
    // No partial file is left behind.
    EXPECT_FALSE(fs::exists(folder + "x.txt"));
}

// A playlist as Windows writes it: CP932, CR LF, "..\" lines, a drive-letter line.
class TOneDrive : public platform::DriveFileSource
{
public:
    bool IsDrivePath(std::string_view path) override
    {
        // Only the letter D, either case, followed by a colon, counts as a drive path.
        return path.size() >= 2 && (path[0] == 'D' || path[0] == 'd') && path[1] == ':';
    }
    std::optional<std::vector<platform::DirEntry>> ListFolder(std::string_view) override
    {
        return std::vector<platform::DirEntry> {};
    }
    std::optional<std::string> ReadFile(std::string_view) override { return std::nullopt; }
    // Only this one file exists on the drive; every other path on it does not.
    bool FileExists(std::string_view path) override { return path == "D:\\Music\\cd.mp3"; }
};

TEST_F(PlaylistWindowTest, WindowsPlaylistWithBackslashesAndDriveLettersLoadsIntoTheRightRows)
{
    StartInFileMode("addattail=\"True\"\r\n");
    TOneDrive drive;
    platform::SetDriveFileSource(&drive);
    // A name matching every 0x5C byte as a backslash would cut these names apart.
    const std::string japanese = Song(Ansi("曲ソ表.wav"), 1); // trail bytes 0x5C
    const std::string own = ProgramFolder() + "own.mp3";
    WriteWav(own, 1);
    // Blank and space-only lines, a lone CR and a lone LF ending, a .txt line, paths on drives E
    // and C, a network path, a missing file, a "?" name and a name without extension; only three
    // lines name songs.
    const std::string text = "..\\music\\" + Ansi("曲ソ表.wav") + "\r\n" + "\r\n" + "   \r\n"
        + "own.mp3\r" + "..\\music\\other.txt\n" + "D:\\Music\\cd.mp3\r\n"
        + "E:\\Music\\none.mp3\r\n" + "C:\\Users\\someone\\Music\\far.mp3\r\n"
        + "\\\\server\\share\\x.mp3\r\n" + "../music/missing.wav\r\n" + "..\\music\\q?.wav\r\n"
        + "..\\music\\noext\r\n";
    WriteFile(m_music + "list.txt", text);
    m_form->PlaylistFiles().LoadPlaylistFile(m_music + "list.txt");
    // Reset right after loading, so no later test sees the fake drive.
    platform::SetDriveFileSource(nullptr);
    EXPECT_THAT(Column(3), ElementsAre(japanese, own, "D:\\Music\\cd.mp3"));
    EXPECT_THAT(Names(), ElementsAre(Ansi("曲ソ表"), "own", "cd"));
    // The "?" line got the refusal message.
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_THAT(m_dialogs.Boxes()[0].text, HasSubstr("q?.wav"));
}

TEST_F(PlaylistWindowTest, HugePlaylistFileAndHugeFolderLoadWithoutHanging)
{
    StartInFileMode();
    // 100,000 lines, most naming files of another machine, in insert mode (the default).
    std::string text;
    std::vector<std::string> real;
    for (int i = 0; i < 200; ++i)
        real.push_back(Song("r" + std::to_string(1000 + i) + ".wav", 1));
    // Every 500th line names a real song (200 in all); the rest name files that do not exist here.
    for (int i = 0; i < 100000; ++i) {
        if (i % 500 == 0)
            text += real[static_cast<size_t>(i / 500)] + "\r\n";
        else
            text += "C:\\Music\\song" + std::to_string(i) + ".mp3\r\n";
    }
    WriteFile(m_music + "big.txt", text);
    m_form->PlaylistFiles().LoadPlaylistFile(m_music + "big.txt");
    EXPECT_EQ(m_form->TrackCount, 200);
    // The list's order, as one block.
    EXPECT_EQ(m_form->StringGrid1->Cell(2, 1), "r1000");
    // Insert mode, yet the list arrives as one block in its own order: r1000 first, r1199 last.
    EXPECT_EQ(m_form->StringGrid1->Cell(2, 200), "r1199");

    // A folder of 10,000 files.
    const std::string folder = (m_root / "many").string();
    fs::create_directories(folder);
    for (int i = 0; i < 10000; ++i)
        WriteFile(folder + "/f" + std::to_string(i) + ".mp3", "x");
    m_dialogs.AnswerFiles({ folder });
    m_form->N7Click();
    EXPECT_EQ(m_form->TrackCount, 10200);
    const std::vector<std::string> all = Names();
    // 10,200 distinct names: no song was added twice or lost.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 10200u);
}

TEST_F(PlaylistWindowTest, DeleteAllPlaylistsMovesOnlyTextFilesToTheTrash)
{
    StartInFileMode();
    const std::string dataHome = (m_root / "data").string();
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    // The trash is placed under XDG_DATA_HOME, so it is pointed into the test root.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const std::string folder = ProgramFolder() + "playlist/";
    fs::create_directories(folder + "keep");
    WriteFile(folder + "a.txt", "x");
    WriteFile(folder + "B.TXT", "x");
    WriteFile(folder + "other.dat", "x");
    WriteFile(folder + "keep/c.txt", "x");

    m_dialogs.Answer(platform::kIdCancel);
    m_form->N16Click();
    EXPECT_TRUE(fs::exists(folder + "a.txt"));
    m_dialogs.Answer(platform::kIdOk);
    m_form->N16Click();
    // The old value, or its absence, is restored before any ASSERT can return.
    if (oldData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // One box for the cancelled run and one for the confirmed run.
    ASSERT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_EQ(m_dialogs.Boxes()[1].text, Ansi("すべてのプレイリストを削除します"));
    EXPECT_EQ(m_dialogs.Boxes()[1].caption, Ansi("実行確認"));
    EXPECT_FALSE(fs::exists(folder + "a.txt"));
    EXPECT_FALSE(fs::exists(folder + "B.TXT"));
    // Only ".txt" files directly in the folder go, in any case; other types and subfolder files
    // stay.
    EXPECT_TRUE(fs::exists(folder + "other.dat"));
    EXPECT_TRUE(fs::exists(folder + "keep/c.txt"));
    // The trash keeps the file in "files" and its record in "info".
    EXPECT_TRUE(fs::exists(dataHome + "/Trash/files/a.txt"));
    EXPECT_TRUE(fs::exists(dataHome + "/Trash/info/a.txt.trashinfo"));
}

TEST_F(PlaylistWindowTest, HandOffAddsMusicNamesCountsThemAndRewritesMemo1)
{
    StartInFileMode("addattail=\"True\"\r\n");
    const std::string spaced = Song("with blank.mp3", 1);
    const std::string plain = Song("plain.wav", 1);
    // The program path, a quoted path with a blank, a plain path, and a playlist never written to
    // disk.
    const std::string line
        = "/opt/Ruvobox/Ruvobox \"" + spaced + "\" " + plain + " " + m_music + "l.txt";
    // Text put into control 1100 is what ReceiveHandOff reads as the incoming command line.
    m_form->SetControlText(1100, line);
    EXPECT_TRUE(m_form->PlaylistFiles().ReceiveHandOff(
        *m_form->Memo1, *m_form->edtDroppedFiles, m_form->LastHandOffText));
    EXPECT_THAT(Names(), ElementsAre("with blank", "plain"));
    EXPECT_THAT(m_form->Memo1->Lines(), ElementsAre("1", "2"));
    // The last text received is kept with its lines joined by CR LF, so the same text is not taken
    // twice.
    EXPECT_EQ(m_form->LastHandOffText, "1\r\n2");
    // Nothing new: nothing done.
    EXPECT_FALSE(m_form->PlaylistFiles().ReceiveHandOff(
        *m_form->Memo1, *m_form->edtDroppedFiles, m_form->LastHandOffText));

    // The same count again leaves the received line in Memo1.
    const std::string again = "/x " + plain + " /missing/m.mp3";
    // Of these only plain.wav exists, so one song is added, bringing the count to 3.
    m_form->SetControlText(1100, again);
    m_form->PlaylistFiles().ReceiveHandOff(
        *m_form->Memo1, *m_form->edtDroppedFiles, m_form->LastHandOffText);
    EXPECT_EQ(m_form->Memo1->Text(), again);
    EXPECT_EQ(m_form->TrackCount, 3);

    // In CD mode the hand-off waits for file mode.
    m_form->CdMode = true;
    // Sent while in CD mode; the next call must leave it waiting.
    m_form->SetControlText(1100, "/x " + Song("later.wav", 1));
    EXPECT_FALSE(m_form->PlaylistFiles().ReceiveHandOff(
        *m_form->Memo1, *m_form->edtDroppedFiles, m_form->LastHandOffText));
    EXPECT_EQ(m_form->TrackCount, 3);
    m_form->CdMode = false;
    EXPECT_TRUE(m_form->PlaylistFiles().ReceiveHandOff(
        *m_form->Memo1, *m_form->edtDroppedFiles, m_form->LastHandOffText));
    EXPECT_EQ(m_form->TrackCount, 4);
}

TEST_F(PlaylistWindowTest, HandOffsArrivingBeforeTheIdlePassAreAllTakenInOrder)
{
    StartInFileMode("addattail=\"True\"\r\n");
    const std::string first = "/opt/Ruvobox/Ruvobox " + Song("one.wav", 1);
    const std::string second = "/opt/Ruvobox/Ruvobox " + Song("two.wav", 1);
    const std::string third = "/opt/Ruvobox/Ruvobox " + Song("three.wav", 1);
    m_form->SetControlText(1100, first);
    // A second hand-off before any receive: Memo1 holds only the latest text, yet both must be
    // taken.
    m_form->SetControlText(1100, second);
    EXPECT_EQ(m_form->Memo1->Text(), second);
    m_form->ReceiveHandOffs();
    EXPECT_THAT(Names(), ElementsAre("one", "two"));
    // The second count equals the first, so Memo1 keeps the second command line.
    EXPECT_EQ(m_form->Memo1->Text(), second);
    EXPECT_EQ(m_form->LastHandOffText, second);

    // In CD mode they wait, all of them, until file mode.
    m_form->CdMode = true;
    m_form->SetControlText(1100, third);
    // Two more queued in CD mode; once in file mode, they are taken in the order sent.
    m_form->SetControlText(1100, first);
    m_form->ReceiveHandOffs();
    EXPECT_EQ(m_form->TrackCount, 2);
    m_form->CdMode = false;
    m_form->ReceiveHandOffs();
    EXPECT_THAT(Names(), ElementsAre("one", "two", "three", "one"));
    // Nothing is taken in twice.
    m_form->ReceiveHandOffs();
    EXPECT_EQ(m_form->TrackCount, 4);
}

TEST_F(PlaylistWindowTest, SecondRealProcessHandsItsSongsOver)
{
    // The real program, started a second time, finds this process as the running instance.
    char folderTemplate[] = "/tmp/rbpl-XXXXXX";
    // A private runtime folder, so the lock and mailbox of this run do not meet those of another
    // process.
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string runtime = folderTemplate;
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    StartInFileMode("addattail=\"True\"\r\n");
    // Holding the lock makes this process the running instance the second start looks for.
    platform::InstanceLock lock = platform::InstanceLock::Acquire(kInstanceName);
    ASSERT_TRUE(lock.IsHeld());
    std::string error;
    // The mailbox runs on the manual clock, so it answers only when that clock's pending work is
    // run.
    auto mailbox = platform::InstanceMailbox::Open(kInstanceName, *m_clock, {}, &error);
    ASSERT_TRUE(mailbox) << error;
    ConnectHandOff(*mailbox, *m_form);

    // The real program's binary, followed by 100 songs whose names have a blank.
    std::vector<std::string> args { std::string(RUVOBOX_BINARY_DIR) + "/dist/Ruvobox/Ruvobox" };
    for (int i = 0; i < 100; ++i)
        args.push_back(platform::AnsiToUtf8(Song("h " + std::to_string(100 + i) + ".wav", 1)));
    // Names whose bytes a widget cannot hold: a separator, a wildcard, a quote beside a blank,
    // Latin-1 bytes.
    const std::vector<std::string> odd { "AC\\DC?", "q\"r s", "Caf\xE9 latin-1",
        "\xED\x95\x9C \xE2\x9C\x93" };
    const std::string musicHost = platform::AnsiToUtf8(m_music);
    for (const std::string& name : odd) {
        WriteWav(musicHost + name + ".wav", 1);
        args.push_back(musicHost + name + ".wav");
    }
    std::vector<char*> argv;
    // argv points into args, which must stay alive until the spawn is done.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls the child without blocking and runs the clock's pending work in between, so the
    // mailbox serves the child while it waits; after 60 seconds the child is killed and reaped.
    while (waitpid(child, &status, WNOHANG) == 0) {
        m_clock->RunPending();
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the second start did not end";
        }
        usleep(1000);
    }
    // One more run after the child ends, for messages that came just before it exited.
    m_clock->RunPending();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    m_form->ReceiveHandOffs();
    // The mailbox is closed before the runtime folder is removed and the variable restored.
    mailbox.reset();
    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
    // 100 numbered songs plus the 4 odd names make 104.
    EXPECT_EQ(m_form->TrackCount, 104);
    EXPECT_THAT(m_form->Memo1->Lines(), ElementsAre("1", "104"));
    std::set<std::string> names;
    for (const std::string& name : Names())
        names.insert(platform::AnsiToUtf8(name));
    EXPECT_EQ(names.size(), 104u);
    for (const std::string& name : odd)
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST_F(PlaylistWindowTest, CommandLineAddsSongsLoadsPlaylistsAndForcesFileMode)
{
    const std::string a = Song("a.wav", 1);
    const std::string listed = Song("listed.mp3", 1);
    WriteFile(m_music + "l.txt", listed + "\r\n");
    // No [FORM] section and CD mode on, so the command line must force file mode.
    WriteFile(SettingsPath(),
        "[COMMON]\r\ncdplaymode=\"True\"\r\nautoplay=\"False\"\r\naddattail=\"True\"\r\n");
    TFormEnvironment env;
    env.exePath = ExePath();
    env.tempFolder = TempFolder();
    // A fake drive list stands in for finding real CD drives.
    env.listCdDrives = []() { return std::vector<std::string> { "D:\\" }; };
    // A song, a non-music file that was never written, and a playlist.
    env.arguments = { a, m_music + "notes.doc", m_music + "l.txt" };
    // Built by hand instead of Start() so the arguments reach the form before it is shown.
    m_form = std::make_unique<TTestForm1>(env);
    m_option = std::make_unique<TfrmOption>(m_form.get());
    m_version = std::make_unique<TfrmVersion>(m_form.get());
    m_form->AttachDialogs(m_option.get(), m_version.get());
    m_form->show();
    EXPECT_FALSE(m_form->CdMode);
    EXPECT_FALSE(m_option->chkCdPlayMode->Checked());
    EXPECT_THAT(Names(), ElementsAre("a", "listed"));
    m_form->close();
    // Closing writes the forced file mode back into the settings.
    EXPECT_THAT(ReadFile(SettingsPath()), HasSubstr("cdplaymode=\"False\""));
}

TEST_F(PlaylistWindowTest, LastPlaylistIsReloadedAtStartWhenSavingIsOn)
{
    const std::string a = Song("a.wav", 1);
    const std::string b = Song("b.wav", 1);
    const std::string list = m_music + "last.txt";
    // One line relative to the program folder, one absolute; both must load.
    WriteFile(list, platform::RelativePath(a, ProgramFolder()) + "\r\n" + b + "\r\n");
    StartInFileMode(
        "savelist=\"True\"\r\naddattail=\"True\"\r\n[FILE]\r\nlastPlayList=\"" + list + "\"\r\n");
    EXPECT_THAT(Names(), ElementsAre("a", "b"));
    Finish();

    // The default add mode (near the top) brings the list back in its order too, every time.
    const std::string e = Song("e.wav", 1);
    WriteFile(list, a + "\r\n" + e + "\r\n" + b + "\r\n");
    // Two starts in the default insert mode; each must bring the list back in its order.
    for (int start = 0; start < 2; ++start) {
        StartInFileMode("savelist=\"True\"\r\n[FILE]\r\nlastPlayList=\"" + list + "\"\r\n");
        EXPECT_THAT(Names(), ElementsAre("a", "e", "b"));
        // The save dialog shown at closing is answered with the same list file, so the next start
        // loads it again.
        m_dialogs.AnswerFiles({ list });
        m_form->close();
        Finish();
    }
    StartInFileMode("savelist=\"True\"\r\naddattail=\"True\"\r\n[FILE]\r\nlastPlayList=\"" + list + "\"\r\n");
    // Closing offers the save dialog; a Cancel keeps "lastPlayList" empty for the next start.
    m_dialogs.CancelDialog();
    m_form->close();
    // After the Cancel the last playlist is stored empty, so the next start loads nothing.
    EXPECT_THAT(ReadFile(SettingsPath()), HasSubstr("lastPlayList=\"\""));
}

} // namespace
