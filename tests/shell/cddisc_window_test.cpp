// The CD jukebox in the real main window (offscreen): the demo disc in a virtual drive named
// from its CD-Text by a real RuvoTrax run and stored in the local database, the tray opened and
// closed through the drive table's media change notices, and the disc named again from the
// database without any helper program.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "demodiscfixture.h"
#include "platform/drives/drives.h"
#include "ruvobox/songinfo/songpanel.h"
#include "tests/support/httpserver.h"

namespace {

class CdDiscWindowTest : public DemoDiscFixture
{
protected:
    // A media change as the drive watch reports it, delivered on the window's thread.
    void MediaChanged()
    {
        platform::CurrentDriveTable().CheckMediaChanges();
        m_clock->RunPending();
    }
    std::string Database() const { return ProgramFolder() + "LocalCDDB/CdPlayer.ini"; }
    // The demo disc without its CD-Text, with RuvoMeta beside the program: the fetcher is asked.
    void TakeTheCdTextAway()
    {
        std::ifstream in(m_disc + "/demo.cue", std::ios::binary);
        std::ostringstream kept;
        for (std::string line; std::getline(in, line);) {
            if (line.find("TITLE") == std::string::npos
                && line.find("PERFORMER") == std::string::npos
                && line.find("REM") == std::string::npos
                && line.find("MESSAGE") == std::string::npos)
                kept << line << "\n";
        }
        in.close();
        WriteFile(m_disc + "/demo.cue", kept.str());
        std::filesystem::copy_file(RUVOMETA_PATH, ProgramFolder() + "RuvoMeta");
    }
};

// Records what had happened when the window was first painted.
class FirstPaint : public QObject
{
public:
    FirstPaint(TForm1& form, TestHttpServer& server)
        : m_form(form)
        , m_server(server)
    {
        form.installEventFilter(this);
    }
    bool painted = false;
    bool loadWaiting = false;
    size_t requests = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            loadWaiting = m_form.IsDiscLoadWaiting();
            requests = m_server.RequestCount();
        }
        return false;
    }

private:
    TForm1& m_form;
    TestHttpServer& m_server;
};

TEST_F(CdDiscWindowTest, TheDemoDiscIsNamedFromItsCdTextThenFromTheDatabase)
{
    Start();
    TForm1& f = *m_form;
    ASSERT_TRUE(f.CdMode);
    EXPECT_EQ(f.TrackCount, 3);
    EXPECT_EQ(f.lblKindInfomation->Caption(), "[TX]");
    EXPECT_EQ(f.lblStatusBar1->Caption(), Ansi("曲=3"));
    EXPECT_EQ(f.lblStatusBar2->Caption(), Ansi("時=00:28"));
    EXPECT_EQ(f.StringGrid1->Cell(1, 1), "00:09");
    EXPECT_EQ(f.StringGrid1->Cell(2, 1), Ansi("ルボックス楽団 / 朝の表通り"));
    EXPECT_EQ(f.StringGrid1->Cell(2, 2), Ansi("ゲスト歌手 / ソの字のワルツ"));
    EXPECT_EQ(f.StringGrid1->Cell(3, 3), "3");
    EXPECT_EQ(f.SongPanel().edtAlbum->Text(), Ansi("ルボックス・デモ盤"));
    EXPECT_EQ(f.SongPanel().edtTitle->Text(), Ansi("朝の表通り"));
    EXPECT_EQ(f.SongPanel().edtCdId->Text(), f.DiscKey);
    // The batch file and the report are gone; the name is stored under the disc key.
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "ruvobat.bat"));
    const std::string stored = ReadFile(Database());
    EXPECT_NE(stored.find("[" + f.DiscKey + "]"), std::string::npos) << stored;
    EXPECT_NE(stored.find(Ansi("ソの字のワルツ")), std::string::npos);

    // The tray opens: the display is emptied.
    const std::string key = f.DiscKey;
    WriteFile(m_disc + "/.tray-open", "");
    MediaChanged();
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("ＣＤトレイが開かれました"));
    EXPECT_EQ(f.lblMode->Caption(), Ansi("開"));
    EXPECT_EQ(f.TrackCount, 0);
    EXPECT_EQ(f.StringGrid1->Cell(2, 1), "");
    EXPECT_EQ(f.SongPanel().edtAlbum->Text(), "NO CD");
    EXPECT_TRUE(f.DiscKey.empty());

    // Back in, with no helper program left to run: the database names it at once (the AutoPlay
    // question follows the arrival; "sysautoplay" is on by design, so the jukebox loads it).
    std::filesystem::remove(ProgramFolder() + "RuvoTrax");
    std::filesystem::remove(m_disc + "/.tray-open");
    MediaChanged();
    EXPECT_EQ(f.lblMode->Caption(), Ansi("排"));
    EXPECT_EQ(f.DiscKey, key);
    EXPECT_EQ(f.lblKindInfomation->Caption(), "[LD]");
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("LocalCDDB登録あり"));
    EXPECT_EQ(f.TrackCount, 3);
    EXPECT_EQ(f.StringGrid1->Cell(2, 3), Ansi("ルボックス楽団 / 夜明けの能登"));
    EXPECT_EQ(f.StringGrid1->Cell(1, 3), "00:11");
}

TEST_F(CdDiscWindowTest, WithoutAnyNameSourceTheTracksGetDefaultNamesAndNothingIsStored)
{
    // No RuvoTrax, no RuvoMeta, no database entry.
    std::filesystem::remove(ProgramFolder() + "RuvoTrax");
    Start();
    TForm1& f = *m_form;
    EXPECT_EQ(f.lblKindInfomation->Caption(), "[NI]");
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("CD Track名を表示"));
    // No source listed a track: the disc's own tracks get the default names.
    EXPECT_EQ(f.TrackCount, 3);
    EXPECT_EQ(f.lblStatusBar1->Caption(), Ansi("曲=3"));
    EXPECT_FALSE(std::filesystem::exists(Database()));
}

TEST_F(CdDiscWindowTest, ReloadMenuItemAndSaveMenuItem)
{
    Start();
    TForm1& f = *m_form;
    ASSERT_EQ(f.TrackCount, 3);
    std::filesystem::remove(Database());
    // The menu's save writes the disc again; the reload then finds it there.
    f.CD2->trigger();
    ASSERT_TRUE(std::filesystem::exists(Database()));
    f.CD1->trigger();
    EXPECT_EQ(f.lblKindInfomation->Caption(), "[LD]");
    EXPECT_EQ(f.TrackCount, 3);
}

// The demo disc without its CD-Text: RuvoTrax finds no title, so a real RuvoMeta run asks the
// (loopback) MusicBrainz server, and the jukebox names the disc from RuvoMeta's file.
TEST_F(CdDiscWindowTest, ADiscWithoutCdTextIsNamedThroughTheMetadataFetcher)
{
    TakeTheCdTextAway();

    // The demo disc's MusicBrainz disc id (libdiscid of its table of contents).
    const std::string discId = "iEyxpj_lkXswZ8i3.JaKIh2Mn_w-";
    auto track = [](int n, const std::string& title) {
        return R"({"position":)" + std::to_string(n) + R"(,"title":")" + title
            + R"(","length":9000,"artist-credit":[{"name":"夜明け楽団","joinphrase":""}],)"
            + R"("recording":{"id":"rec-)" + std::to_string(n) + R"("}})";
    };
    TestHttpServer server;
    server.Respond("/ws/2/discid/",
        { 200,
            R"({"releases":[{"id":"r1","title":"朝の盤","date":"2004-06-07","media":[{"position":1,)"
            R"("discs":[{"id":")"
                + discId + R"("}],"tracks":[)" + track(1, "一曲目") + "," + track(2, "ソの二曲目")
                + "," + track(3, "三曲目") + "]}]}]}" });
    ::setenv("RUVOBOX_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);

    Start();
    ::unsetenv("RUVOBOX_MUSICBRAINZ_URL");
    TForm1& f = *m_form;
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_NE(server.Requests()[0].path.find(discId), std::string::npos);
    EXPECT_EQ(f.lblKindInfomation->Caption(), "[RD]");
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("CDDB情報あり"));
    EXPECT_EQ(f.SongPanel().Label1->Caption(), "True");
    EXPECT_EQ(f.TrackCount, 3);
    EXPECT_EQ(f.StringGrid1->Cell(2, 2), Ansi("夜明け楽団 / ソの二曲目"));
    // Lengths come from the disc, not from the answer.
    EXPECT_EQ(f.StringGrid1->Cell(1, 3), "00:11");
    EXPECT_EQ(f.SongPanel().edtAlbum->Text(), Ansi("朝の盤"));
    EXPECT_EQ(f.SongPanel().edtYear->Text(), "2004");
    // Learned, so stored; RuvoMeta's answer stays beside the program.
    EXPECT_NE(ReadFile(Database()).find(Ansi("ソの二曲目")), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + f.DiscKey + ".ini"));
}

// The program folder under a name CP932 cannot hold, with a quote in it: the helper, the batch
// file, the default database and the desktop entry all find their way.
class CdDiscOddFolderTest : public CdDiscWindowTest
{
protected:
    void SetUp() override
    {
        m_programName = "jos\xC3\xA9 \xF0\xA0\xAE\xB7 \"q\" 'r'";
        CdDiscWindowTest::SetUp();
    }
};

TEST_F(CdDiscOddFolderTest, TheDemoDiscIsNamedFromItsCdTextAndTheDesktopEntryNamesTheProgram)
{
    Start();
    TForm1& f = *m_form;
    ASSERT_TRUE(f.CdMode);
    EXPECT_EQ(f.TrackCount, 3);
    EXPECT_EQ(f.lblKindInfomation->Caption(), "[TX]");
    EXPECT_EQ(f.StringGrid1->Cell(2, 1), Ansi("ルボックス楽団 / 朝の表通り"));
    EXPECT_FALSE(std::filesystem::exists(ProgramFolder() + "ruvobat.bat"));
    EXPECT_NE(ReadFile(Database()).find("[" + f.DiscKey + "]"), std::string::npos);

    // The desktop entry of the audio-CD handler: valid, and its TryExec is the program itself.
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(m_root / "data" / "applications"))
        if (e.path().extension() == ".desktop")
            entries.push_back(e.path());
    ASSERT_EQ(entries.size(), 1u);
    const std::string entry = ReadFile(entries[0].string());
    const std::string command = "desktop-file-validate '" + entries[0].string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        report.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << report << entry;
    EXPECT_EQ(report.find("error"), std::string::npos) << report << entry;
    EXPECT_NE(entry.find("\nTryExec=" + ExePath() + "\n"), std::string::npos) << entry;
    // Exec: the path in double quotes, '"' escaped with "\", and that "\" doubled once more
    // by the string escape of the file format.
    EXPECT_NE(entry.find("\nExec=\"" + m_root.string() + "/jos\xC3\xA9 \xF0\xA0\xAE\xB7 \\\\\"q\\\\\" 'r'/Ruvobox\""),
        std::string::npos)
        << entry;
}

TEST_F(CdDiscWindowTest, TheWindowIsPaintedBeforeASlowServerIsAskedForTheDisc)
{
    TakeTheCdTextAway();
    TestHttpServer server;
    TestHttpServer::Response slow { 503, "" };
    slow.delay = std::chrono::milliseconds(2000);
    server.Respond("/ws/2/", slow);
    ::setenv("RUVOBOX_MUSICBRAINZ_URL", server.BaseUrl().c_str(), 1);
    Start(false);
    FirstPaint firstPaint(*m_form, server);
    m_form->show();
    // The window waits for its first painting before it names the disc.
    QElapsedTimer waited;
    waited.start();
    while (m_form->IsDiscLoadWaiting() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ::unsetenv("RUVOBOX_MUSICBRAINZ_URL");
    ASSERT_TRUE(firstPaint.painted);
    EXPECT_TRUE(firstPaint.loadWaiting) << "the disc was named before the window was painted";
    EXPECT_EQ(firstPaint.requests, 0u);
    // Then the server was asked, and its failure told.
    EXPECT_GE(server.RequestCount(), 1u);
    EXPECT_EQ(m_form->lblStatusBar3->Caption(), Ansi("CD Track名を表示"));
    EXPECT_EQ(m_form->TrackCount, 3);
}

} // namespace
