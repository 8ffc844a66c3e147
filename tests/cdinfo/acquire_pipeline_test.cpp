// The naming pipeline with real processes: the real RuvoTrax on virtual drives, stand-ins for
// RuvoMeta (and for a RuvoTrax that hangs or talks nonsense) written by the test into a
// temporary program folder, and a private temp folder of the test's own.

#include "ruvobox/cdinfo/acquire.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/files.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/drives/drives.h"
#include "platform/fs/fs.h"
#include "platform/mediaplayer/discid.h"
#include "ruvobox/cdinfo/acquiretexts.h"
#include "ruvobox/cdinfo/localdb.h"
#include "tests/drives/discfolder.h"
#include "tests/fs/tempfolder.h"
#include "tests/support/httpserver.h"

using namespace ruvobox;

namespace {

// The main window as the pipeline sees it, recording what was shown.
class FakeCdInfoHost : public TCdInfoHost
{
public:
    // What is being asked (and its answer's clearing) goes to asked, results to statuses.
    void ShowStatusText(const std::string& text) override
    {
        const bool asking
            = text.empty() || text == kStatusAskingCdText || text == kStatusAskingMeta;
        (asking ? asked : statuses).push_back(text);
    }
    void ShowSourceCaption(const std::string& text) override { captions.push_back(text); }
    void SetBusyCursor(bool busy) override { cursor.push_back(busy); }
    void SetLabel1Caption(const std::string& text) override
    {
        label1.push_back(text);
        if (onLabel1)
            onLabel1(text);
    }
    std::string SelectedDriveEntry() override { return drive; }
    std::string& DiscKeyRef() override { return discKey; }
    TLocalCDDB& CurrentDiscRef() override { return disc; }
    std::string LocalDbFilePath() override { return dbPath; }

    std::vector<std::string> statuses;
    std::vector<std::string> asked;
    std::vector<std::string> captions;
    std::vector<bool> cursor;
    std::vector<std::string> label1;
    std::function<void(const std::string&)> onLabel1;
    std::string drive = "D:\\";
    std::string discKey = "1700";
    TLocalCDDB disc;
    std::string dbPath;
};

std::string ReadFile(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The MusicBrainz disc id of the disc in a virtual drive folder.
std::string DiscIdOf(const std::string& folder)
{
    auto table = platform::DriveTable::CreateVirtual({ folder });
    const auto toc = table->Drives().at(0)->ReadToc();
    const auto identity = toc ? platform::ComputeDiscIdentity(*toc) : std::nullopt;
    return identity ? identity->id : std::string();
}

// CP932 texts of the test disc. ソ and 表 have the trail byte 0x5C ("\").
const std::string kBand = "\x83\x8B\x83\x7B\x8A\x79\x92\x63"; // ルボ楽団
const std::string kDiscTitle = "\x95\x5C\x92\xCA\x82\xE8\x82\xCC\x83\x5C"; // 表通りのソ
const std::string kTrack1 = "\x83\x5C\x95\x5C"; // ソ表
const std::string kTrack2 = "\x95\x5C\x91\xE8"; // 表題
const std::string kGuest = "\x83\x51\x83\x58\x83\x67"; // ゲスト

// Two tracks of 2 and 4 seconds with Japanese CD-Text; the second by a guest.
const std::string kCdTextCue = "PERFORMER \"" + kBand + "\"\nTITLE \"" + kDiscTitle
    + "\"\nFILE \"disc.bin\" BINARY\n"
      "TRACK 01 AUDIO\nTITLE \""
    + kTrack1 + "\"\nPERFORMER \"" + kBand + "\"\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE \""
    + kTrack2 + "\"\nPERFORMER \"" + kGuest + "\"\nINDEX 01 00:02:00\n";
constexpr int32_t kCdTextDiscFrames = 450;

// The same lengths without any CD-Text.
const std::string kPlainCue = "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "TRACK 02 AUDIO\nINDEX 01 00:02:00\n";

// Three tracks of 1 second, no CD-Text.
const std::string kThreeTrackCue
    = "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
      "TRACK 02 AUDIO\nINDEX 01 00:01:00\nTRACK 03 AUDIO\nINDEX 01 00:02:00\n";

// RuvoMeta's answer for the disc 1700.
const std::string kAnswer
    = "[1700]\r\nAlbum=Meta Album\r\nNumTracks=2\r\nTitle:01=Meta One\r\n"
      "Artist:01=Meta Artist\r\nGenre:01=Jazz\r\nReleaseDate:01=2003-02-01\r\n"
      "Title:02=Meta Two\r\nArtist:02=Meta Artist\r\nMeta Album\r\nTOC=\r\n";

class AcquirePipelineTest : public ::testing::Test
{
protected:
    AcquirePipelineTest()
        : m_scope(m_dispatcher)
    {
        // A program folder whose name needs quoting and holds the trail byte 0x5C.
        m_program = m_root.Path() + "\x83\x5C\x95\x5C it's/";
        EXPECT_TRUE(platform::CreateFolders(m_program));
        EXPECT_TRUE(platform::CreateFolders(m_root.Path() + "tmp/"));
        const char* tmp = std::getenv("TMPDIR");
        m_oldTmp = tmp != nullptr ? std::optional<std::string>(tmp) : std::nullopt;
        ::setenv("TMPDIR", (m_root.Path() + "tmp").c_str(), 1);
        ::setenv("RUVOBOX_REAL_CD", "0", 1);
        // The user's data folder of an installed copy: the test's own.
        const char* data = std::getenv("XDG_DATA_HOME");
        m_oldData = data != nullptr ? std::optional<std::string>(data) : std::nullopt;
        // A new user: not even ~/.local exists yet.
        ::setenv("XDG_DATA_HOME", (m_root.Path() + "home/.local/share").c_str(), 1);
        m_host.dbPath = m_root.Path() + "db/CdPlayer.ini";
    }
    ~AcquirePipelineTest() override
    {
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        if (m_oldData)
            ::setenv("XDG_DATA_HOME", m_oldData->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("RUVOBOX_VIRTUAL_CD");
        platform::InstallDriveTable(nullptr);
    }

    std::string Host(const std::string& ansiPath) const { return platform::ToHostPath(ansiPath); }

    // The disc as drive D: for the helper programs and for this process.
    void UseDrive(const DiscFolder& disc)
    {
        ::setenv("RUVOBOX_VIRTUAL_CD", disc.Path().c_str(), 1);
        platform::InstallDriveTable(platform::DriveTable::CreateVirtual({ disc.Path() }, 'D'));
    }

    void InstallRuvoTrax(const std::string& folder)
    {
        std::filesystem::copy_file(RUVOTRAX_PATH, Host(folder + "RuvoTrax"));
    }

    // A shell script as a helper program of the program folder.
    void WriteHelper(const std::string& folder, const std::string& name, const std::string& body)
    {
        const std::string path = Host(folder + name);
        std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    // A stand-in that leaves a marker in the test's folder when it is started.
    void WriteMarkingHelper(const std::string& name)
    {
        WriteHelper(
            m_program, name, "touch " + ShellQuote(Host(m_root.Path() + name + ".ran")) + "\n");
    }
    bool HasRun(const std::string& name) const
    {
        return std::filesystem::exists(Host(m_root.Path() + name + ".ran"));
    }

    // A RuvoMeta stand-in that writes kAnswer as the answer for 1700 into folder.
    void WriteAnsweringFetcher(const std::string& folder)
    {
        std::ofstream(Host(m_root.Path() + "answer.ini"), std::ios::binary) << kAnswer;
        WriteHelper(m_program, "RuvoMeta",
            "cp " + ShellQuote(Host(m_root.Path() + "answer.ini")) + " "
                + ShellQuote(Host(folder + "1700.ini")) + "\n");
    }

    // The private temp folder and the program folder hold nothing of a finished run.
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> names;
        const std::string temp = GetTempFolder();
        for (const auto& entry : std::filesystem::directory_iterator(Host(temp)))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TCdInfoAcquirer MakeAcquirer(const std::string& programFolder)
    {
        TCdInfoAcquirer acquirer(m_host, programFolder);
        acquirer.SetTimeLimits(30000, 30000);
        return acquirer;
    }

    TempFolder m_root;
    platform::ManualDispatcher m_dispatcher;
    platform::ScopedDispatcher m_scope;
    std::string m_program;
    std::optional<std::string> m_oldTmp;
    std::optional<std::string> m_oldData;
    FakeCdInfoHost m_host;
};

TEST_F(AcquirePipelineTest, DiscInTheLocalDatabaseStartsNoHelper)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    WriteMarkingHelper("RuvoTrax");
    WriteMarkingHelper("RuvoMeta");
    TLocalCDDB stored;
    stored.Album = "Stored Album";
    stored.Artist = "Stored Artist";
    SetTrackCount(stored, 1);
    stored.Tracks[0].Title = "Stored Song";
    stored.Tracks[0].Artist = "Stored Artist";
    ASSERT_TRUE(SaveToLocalDb(m_host.dbPath, "1700", stored, "2009/05/10 12:34:56"));

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), 0);
    EXPECT_EQ(m_host.statuses, std::vector<std::string> { kStatusLocalDb });
    EXPECT_EQ(m_host.captions, std::vector<std::string> { "[LD]" });
    EXPECT_EQ(m_host.cursor, (std::vector<bool> { true, false }));
    EXPECT_TRUE(m_host.label1.empty());
    EXPECT_EQ(m_host.disc.Title, "Stored Album");
    ASSERT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_EQ(m_host.disc.Tracks[0].Title, "Stored Song");
    EXPECT_FALSE(HasRun("RuvoTrax"));
    EXPECT_FALSE(HasRun("RuvoMeta"));
    EXPECT_FALSE(platform::FileExists(m_program + kBatchFileName));

    // The same stand-ins do leave their marks for a disc the database does not know.
    m_host.discKey = "2800";
    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), -1);
    EXPECT_TRUE(HasRun("RuvoTrax"));
    EXPECT_TRUE(HasRun("RuvoMeta"));
}

TEST_F(AcquirePipelineTest, RealRuvoTraxNamesTheDiscFromItsCdText)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    InstallRuvoTrax(m_program);
    WriteMarkingHelper("RuvoMeta");
    m_host.disc.Composer = "left from the previous disc";

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), 1);
    EXPECT_TRUE(m_host.statuses.empty()) << m_host.statuses.front();
    // The status line told what was being asked while the reader ran, then was cleared.
    EXPECT_EQ(m_host.asked, (std::vector<std::string> { kStatusAskingCdText, "" }));
    EXPECT_EQ(m_host.captions, std::vector<std::string> { "[TX]" });
    EXPECT_EQ(m_host.cursor, (std::vector<bool> { true, false }));
    const TLocalCDDB& disc = m_host.disc;
    EXPECT_EQ(disc.Title, kDiscTitle);
    EXPECT_EQ(disc.Album, kDiscTitle);
    EXPECT_EQ(disc.Artist, kBand);
    EXPECT_EQ(disc.Genre, "JPops");
    EXPECT_EQ(disc.Composer, "");
    EXPECT_EQ(disc.TotalSeconds, 6);
    ASSERT_EQ(disc.NumTracks, 2);
    EXPECT_EQ(disc.Tracks[0].Title, kTrack1);
    EXPECT_EQ(disc.Tracks[0].Artist, kBand);
    EXPECT_EQ(disc.Tracks[0].Duration, 2);
    EXPECT_EQ(disc.Tracks[0].SongId, MakeSongId(kTrack1, 0));
    EXPECT_EQ(disc.Tracks[1].Title, kTrack2);
    EXPECT_EQ(disc.Tracks[1].Artist, kGuest);
    EXPECT_EQ(disc.Tracks[1].Duration, 4);
    EXPECT_FALSE(HasRun("RuvoMeta"));
    // The batch file and the report are gone.
    EXPECT_FALSE(platform::FileExists(m_program + kBatchFileName));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AcquirePipelineTest, WithoutCdTextTheFetchersAnswerNamesTheDisc)
{
    DiscFolder drive(kPlainCue, kCdTextDiscFrames);
    UseDrive(drive);
    InstallRuvoTrax(m_program);
    WriteAnsweringFetcher(m_program);

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), 2);
    EXPECT_EQ(m_host.statuses, std::vector<std::string> { kStatusMetaFound });
    EXPECT_EQ(m_host.asked, (std::vector<std::string> { kStatusAskingCdText, kStatusAskingMeta }));
    EXPECT_EQ(m_host.captions, std::vector<std::string> { "[RD]" });
    ASSERT_FALSE(m_host.label1.empty());
    EXPECT_EQ(m_host.label1.back(), "True");
    const TLocalCDDB& disc = m_host.disc;
    EXPECT_EQ(disc.Title, "Meta Album");
    EXPECT_EQ(disc.Artist, "Meta Artist");
    EXPECT_EQ(disc.Year, "2003");
    EXPECT_EQ(disc.Genre, "Jazz");
    EXPECT_EQ(disc.AlbumId, "1700");
    ASSERT_EQ(disc.NumTracks, 2);
    EXPECT_EQ(disc.Tracks[0].Title, "Meta One");
    EXPECT_EQ(disc.Tracks[1].Title, "Meta Two");
    EXPECT_EQ(disc.Tracks[1].SongId, MakeSongId("Meta Two", 0));
    // The answer stays for the next run; nothing else is left.
    EXPECT_TRUE(platform::FileExists(m_program + "1700.ini"));
    EXPECT_FALSE(platform::FileExists(m_program + kBatchFileName));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AcquirePipelineTest, NoAnswerFileCountsAsNoAnswer)
{
    DiscFolder drive(kPlainCue, kCdTextDiscFrames);
    UseDrive(drive);
    InstallRuvoTrax(m_program);
    WriteAnsweringFetcher(m_program);
    std::ofstream(Host(m_program + kNoAnswerFileName)) << "[x]\r\n";

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), -1);
    EXPECT_TRUE(platform::FileExists(m_program + "1700.ini")) << "the stand-in ran";
    EXPECT_EQ(
        m_host.statuses, (std::vector<std::string> { kStatusMetaMissing, kStatusDefaultNames }));
    EXPECT_EQ(m_host.captions, std::vector<std::string> { "[NI]" });
    EXPECT_EQ(m_host.disc.Title, kUnknownDiscTitle);
    ASSERT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_EQ(m_host.disc.Tracks[1].Title, "Track 02");
}

TEST_F(AcquirePipelineTest, NoAnswerAtAllGivesDefaultsForTheReportsTracks)
{
    DiscFolder drive(kThreeTrackCue, 300);
    UseDrive(drive);
    InstallRuvoTrax(m_program); // and no RuvoMeta

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), -1);
    EXPECT_EQ(
        m_host.statuses, (std::vector<std::string> { kStatusMetaMissing, kStatusDefaultNames }));
    EXPECT_EQ(m_host.captions, std::vector<std::string> { "[NI]" });
    EXPECT_EQ(m_host.label1, std::vector<std::string> { "True" });
    EXPECT_EQ(m_host.cursor, (std::vector<bool> { true, false }));
    const TLocalCDDB& disc = m_host.disc;
    EXPECT_EQ(disc.Title, kUnknownDiscTitle);
    EXPECT_EQ(disc.Album, kUnknownAlbum);
    EXPECT_EQ(disc.Artist, kUnknownArtist);
    ASSERT_EQ(disc.NumTracks, 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(disc.Tracks[static_cast<size_t>(n)].Title, "Track 0" + std::to_string(n + 1));
        EXPECT_EQ(disc.Tracks[static_cast<size_t>(n)].Artist, kUnknownArtist);
    }
}

TEST_F(AcquirePipelineTest, EverySourceGetsTheDiscsTrackCount)
{
    // Disc key 0900; its stubs list three tracks whatever a source says.
    DiscFolder drive(kThreeTrackCue, 300);
    UseDrive(drive);
    m_host.discKey = "0900";
    const std::string unknown = kUnknownArtist;
    auto storeEntry = [this](const std::string& keys) {
        ASSERT_TRUE(platform::CreateFolders(platform::ExtractFolder(m_host.dbPath)));
        std::ofstream(Host(m_host.dbPath), std::ios::binary)
            << "[0900]\r\ntitle=Stored\r\nartist=A\r\n"
            << keys << "\r\n";
    };
    auto report = [this](const std::string& trackLines) {
        WriteHelper(m_program, "RuvoTrax",
            "printf 'Title   : Text\\r\\nArtist  : A\\r\\n" + trackLines + "'\n");
    };
    auto answer = [this](const std::string& lines) {
        std::ofstream(Host(m_root.Path() + "answer.ini"), std::ios::binary)
            << "[0900]\r\nAlbum=Meta\r\n"
            << lines;
        WriteHelper(m_program, "RuvoMeta",
            "cp " + ShellQuote(Host(m_root.Path() + "answer.ini")) + " "
                + ShellQuote(Host(m_program + "0900.ini")) + "\n");
    };
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        int code;
        std::vector<std::string> tracks; // "artist / title" of each track
    };
    const std::vector<Case> cases = {
        { "a database entry stored with no track", [&] { storeEntry("numplay=0\r\n"); }, 0,
            { unknown + " / Track 01", unknown + " / Track 02", unknown + " / Track 03" } },
        { "a database entry without numplay", [&] { storeEntry("0=A / One\r\n"); }, 0,
            { unknown + " / Track 01", unknown + " / Track 02", unknown + " / Track 03" } },
        { "a database entry with fewer names", [&] { storeEntry("numplay=1\r\n0=A / One\r\n"); }, 0,
            { "A / One", unknown + " / Track 02", unknown + " / Track 03" } },
        { "a database entry with more names",
            [&] { storeEntry("numplay=4\r\n0=A / 1\r\n1=A / 2\r\n2=A / 3\r\n3=A / 4\r\n"); }, 0,
            { "A / 1", "A / 2", "A / 3" } },
        { "a report with fewer track lines", [&] { report("Track  1:  0:01  One\\r\\n"); }, 1,
            { "A / One", unknown + " / Track 02", unknown + " / Track 03" } },
        { "an answer without tracks", [&] { answer("NumTracks=0\r\n"); }, 2,
            { unknown + " / Track 01", unknown + " / Track 02", unknown + " / Track 03" } },
        { "an answer with fewer tracks",
            [&] { answer("NumTracks=1\r\nTitle:01=One\r\nArtist:01=M\r\n"); }, 2,
            { "M / One", unknown + " / Track 02", unknown + " / Track 03" } },
        { "an answer that has lost its track count",
            [&] { answer("Title:01=One\r\nArtist:01=M\r\n"); }, 2,
            { unknown + " / Track 01", unknown + " / Track 02", unknown + " / Track 03" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RemoveFile(m_host.dbPath);
        platform::RemoveFile(m_program + "RuvoTrax");
        platform::RemoveFile(m_program + "RuvoMeta");
        platform::RemoveFile(m_program + "0900.ini");
        m_host.disc = TLocalCDDB {};
        c.setUp();

        EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), c.code);
        const TLocalCDDB& disc = m_host.disc;
        ASSERT_EQ(disc.NumTracks, 3);
        ASSERT_EQ(disc.Tracks.size(), 3u);
        std::vector<std::string> tracks;
        for (const TCdTrack& track : disc.Tracks) {
            tracks.push_back(track.Artist + " / " + track.Title);
            EXPECT_EQ(track.SongId, MakeSongId(track.Title, 0));
        }
        EXPECT_EQ(tracks, c.tracks);
    }
}

// The environment variable set for the life of the object, then as it was.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST_F(AcquirePipelineTest, RealFetchersAnswerWithoutTracksIsStoredWithTheDiscsTrackCount)
{
    DiscFolder drive(kThreeTrackCue, 300);
    UseDrive(drive);
    m_host.discKey = "0900";
    std::filesystem::copy_file(RUVOMETA_PATH, Host(m_program + "RuvoMeta"));
    TestHttpServer server;
    // The medium of our disc lists no track.
    server.Respond("/ws/2/discid/",
        { 200,
            R"({"releases":[{"title":"Empty","artist-credit":[{"name":"Band"}],"media":[{"discs":[{"id":")"
                + DiscIdOf(drive.Path()) + R"("}],"tracks":[]}]}]})" });
    ScopedEnv url("RUVOBOX_MUSICBRAINZ_URL", server.BaseUrl());
    ScopedEnv cache("XDG_CACHE_HOME", Host(m_root.Path() + "cache"));

    ASSERT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), 2);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(m_host.disc.Title, "Empty");
    ASSERT_EQ(m_host.disc.NumTracks, 3);
    // トラック 3, as the fetcher names a track the answer does not.
    EXPECT_EQ(m_host.disc.Tracks[2].Title, "\x83\x67\x83\x89\x83\x62\x83\x4E 3");

    // Stored as the disc loading stores a newly named disc, and found again next time.
    ASSERT_TRUE(SaveToLocalDb(m_host.dbPath, "0900", m_host.disc, "2009/05/10 12:34:56"));
    const std::string stored = ReadFile(Host(m_host.dbPath));
    EXPECT_NE(stored.find("\r\nnumplay=3\r\n"), std::string::npos) << stored;
    m_host.disc = TLocalCDDB {};
    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), 0);
    ASSERT_EQ(m_host.disc.NumTracks, 3);
    EXPECT_EQ(m_host.disc.Tracks[2].Title, "\x83\x67\x83\x89\x83\x62\x83\x4E 3");
    EXPECT_EQ(m_host.disc.Tracks[2].Artist, "Band");
}

TEST_F(AcquirePipelineTest, MissingHelpersGiveDefaultsForTheDiscsTracks)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), -1);
    EXPECT_EQ(m_host.statuses,
        (std::vector<std::string> { kStatusCdTextError, kStatusMetaMissing, kStatusDefaultNames }));
    EXPECT_EQ(m_host.captions, std::vector<std::string> { "[NI]" });
    EXPECT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_EQ(m_host.disc.Tracks.size(), 2u);
    EXPECT_FALSE(platform::FileExists(m_program + kBatchFileName));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AcquirePipelineTest, GarbageFromTheReaderDoesNotNameTheDisc)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    // Binary noise, a track line, but no title line.
    WriteHelper(m_program, "RuvoTrax",
        "printf '\\377\\376\\001\\134noise\\r\\nTrack 1: 0:10 x\\r\\nArtist: a\\r\\n'\n");
    m_host.disc.Title = "Previous Disc";

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), -1);
    EXPECT_EQ(
        m_host.statuses, (std::vector<std::string> { kStatusMetaMissing, kStatusDefaultNames }));
    EXPECT_EQ(m_host.disc.Title, kUnknownDiscTitle);
    EXPECT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AcquirePipelineTest, FloodOfOutputFromTheReaderIsReadOnlyInPart)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    // 20 MB of track lines after a title.
    WriteHelper(m_program, "RuvoTrax",
        "echo 'Title   : Big'\nyes 'Track  1:  0:01  x' | head -c 20000000\n");

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), 1);
    EXPECT_EQ(m_host.disc.Title, "Big");
    EXPECT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AcquirePipelineTest, NoSelectedDriveRunsNoReader)
{
    WriteMarkingHelper("RuvoTrax");
    m_host.drive = " ";

    EXPECT_EQ(MakeAcquirer(m_program).AcquireCdInfo(), -1);
    EXPECT_FALSE(HasRun("RuvoTrax"));
    EXPECT_EQ(m_host.statuses,
        (std::vector<std::string> { kStatusCdTextError, kStatusMetaMissing, kStatusDefaultNames }));
    EXPECT_FALSE(platform::FileExists(m_program + kBatchFileName));
}

// Waits (bounded) until the process is gone or a zombie left for init.
bool ProcessHasEnded(pid_t pid)
{
    for (int i = 0; i < 500; ++i) {
        std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        if (stat.empty() || stat.find(") Z") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(AcquirePipelineTest, HangingHelpersAreEndedAtTheLimit)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    const std::string traxPid = Host(m_root.Path() + "trax.pid");
    const std::string metaPid = Host(m_root.Path() + "meta.pid");
    // A reader that names the disc and then never ends; a fetcher that never ends.
    WriteHelper(m_program, "RuvoTrax",
        "echo $$ > " + ShellQuote(traxPid)
            + "\necho 'Title   : Late'\necho 'Track  1:  0:02  x'\nsleep 600\n");
    WriteHelper(m_program, "RuvoMeta", "echo $$ > " + ShellQuote(metaPid) + "\nsleep 600\n");
    // Events keep running while the fetcher is waited for.
    bool ranWhileWaiting = false;
    bool posted = false;
    m_host.onLabel1 = [&](const std::string& caption) {
        if (caption == "False") {
            posted = true;
            m_dispatcher.Post([&] { ranWhileWaiting = true; });
        } else if (posted) {
            EXPECT_TRUE(ranWhileWaiting) << "the posted call ran before the fetcher was ended";
        }
    };

    TCdInfoAcquirer acquirer(m_host, m_program);
    acquirer.SetTimeLimits(1000, 1000);
    EXPECT_EQ(acquirer.AcquireCdInfo(), -1);
    EXPECT_EQ(m_host.statuses,
        (std::vector<std::string> { kStatusCdTextError, kStatusMetaMissing, kStatusDefaultNames }));
    EXPECT_EQ(m_host.label1, (std::vector<std::string> { "False", "True" }));
    EXPECT_TRUE(ranWhileWaiting);
    EXPECT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_EQ(m_host.cursor, (std::vector<bool> { true, false }));
    EXPECT_FALSE(platform::FileExists(m_program + kBatchFileName));
    EXPECT_TRUE(TempFiles().empty());
    // Each stand-in, if it got as far as writing its process id, has been ended.
    for (const std::string& pidFile : { traxPid, metaPid }) {
        const std::string pidText = ReadFile(pidFile);
        if (!pidText.empty()) {
            EXPECT_TRUE(ProcessHasEnded(static_cast<pid_t>(std::stoi(pidText)))) << pidFile;
        }
    }
}

TEST_F(AcquirePipelineTest, AProgramFolderThatCannotBeWrittenExchangesInTheUsersDataFolder)
{
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    const std::string missing = m_root.Path() + "not-installed/";
    const std::string data = m_root.Path() + "home/.local/share/Ruvobox/";
    {
        // An installed copy: the user's data folder, made for the purpose. An answer left by an
        // earlier run for this disc is found there.
        TCdInfoAcquirer acquirer = MakeAcquirer(missing);
        ASSERT_EQ(acquirer.ExchangeFolder(), data);
        std::ofstream(Host(data + "1700.ini"), std::ios::binary) << kAnswer;
        EXPECT_EQ(acquirer.AcquireCdInfo(), 2);
        EXPECT_EQ(m_host.statuses, (std::vector<std::string> { kStatusCdTextError, kStatusMetaFound }));
        EXPECT_EQ(m_host.disc.Title, "Meta Album");
        EXPECT_FALSE(platform::FolderExists(missing));
        EXPECT_TRUE(TempFiles().empty());
        // The batch file and the report were written there and removed again.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Host(data)))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { "1700.ini" });
    }
    // Neither that folder nor the program's can be written: the private temp folder.
    const std::string plain = m_root.Path() + "plain";
    std::ofstream(Host(plain)) << "not a folder";
    ScopedEnv noData("XDG_DATA_HOME", Host(plain));
    m_host.statuses.clear();
    TCdInfoAcquirer acquirer = MakeAcquirer(missing);
    ASSERT_EQ(acquirer.ExchangeFolder(), GetTempFolder());
    std::ofstream(Host(GetTempFolder() + "1700.ini"), std::ios::binary) << kAnswer;
    EXPECT_EQ(acquirer.AcquireCdInfo(), 2);
    EXPECT_EQ(m_host.disc.Title, "Meta Album");
    EXPECT_EQ(TempFiles(), std::vector<std::string> { "1700.ini" });
}

TEST_F(AcquirePipelineTest, AReadOnlyProgramFolderExchangesInTheUsersDataFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only folder; "
                        "AProgramFolderThatCannotBeWrittenExchangesInTheUsersDataFolder "
                        "covers the same choice";
    DiscFolder drive(kCdTextCue, kCdTextDiscFrames);
    UseDrive(drive);
    InstallRuvoTrax(m_program);
    ASSERT_EQ(::chmod(Host(m_program).c_str(), 0555), 0);
    TCdInfoAcquirer acquirer = MakeAcquirer(m_program);
    const std::string data = m_root.Path() + "home/.local/share/Ruvobox/";
    ASSERT_EQ(acquirer.ExchangeFolder(), data);

    // RuvoTrax runs from the batch file in the data folder.
    EXPECT_EQ(acquirer.AcquireCdInfo(), 1);
    EXPECT_EQ(m_host.disc.Title, kDiscTitle);
    EXPECT_EQ(m_host.disc.NumTracks, 2);
    EXPECT_TRUE(TempFiles().empty());

    // RuvoMeta's answer is looked for there too.
    std::ofstream(Host(data + "1700.ini"), std::ios::binary) << kAnswer;
    EXPECT_TRUE(acquirer.RunMetaFetcher("1700"));
    TLocalCDDB disc;
    acquirer.ReadMetaFile("1700", disc);
    EXPECT_EQ(disc.Title, "Meta Album");
}

} // namespace
