#include "ruvobox/cdinfo/localdbcommands.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "platform/ui/dialogprovider.h"
#include "platform/ui/scriptedanswerer.h"
#include "ruvobox/cdinfo/localdb.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class LocalDbCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "cdinfo-cmd-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        db = (folder / "LocalCDDB" / "CdPlayer.ini").string();
        backup = (folder / "LocalCDDB" / "CdPlayer.bak").string();
        trash = folder / "data" / "Trash";
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome = old;
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (oldDataHome)
            setenv("XDG_DATA_HOME", oldDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static TLocalCDDB Disc(const std::string& album, int tracks)
    {
        TLocalCDDB disc;
        disc.Album = album;
        SetTrackCount(disc, tracks);
        return disc;
    }

    size_t TrashedCount() const
    {
        if (!fs::exists(trash / "files"))
            return 0;
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(trash / "files"))
            ++n;
        return n;
    }

    platform::ScriptedAnswerer answerer;
    platform::ScopedDialogProvider scope { answerer };
    fs::path folder;
    fs::path trash;
    std::string db;
    std::string backup;
    std::optional<std::string> oldDataHome;
};

TEST_F(LocalDbCommandsTest, SaveDiscWritesOnlyAnIdentifiedDiscInCdMode)
{
    struct Case
    {
        const char* name;
        bool cdMode;
        std::string key;
        int tracks;
        bool written;
    };
    const Case cases[] = {
        { "file mode", false, "1700", 3, false },
        { "no track", true, "1700", 0, false },
        { "tray opened: no key", true, "", 3, false },
        { "identified disc", true, "1700", 3, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "LocalCDDB");
        EXPECT_EQ(
            CD2Click(c.cdMode, c.key, Disc("A", c.tracks), db, "2009/05/10 12:34:56"), c.written);
        EXPECT_EQ(fs::exists(db), c.written);
    }
    EXPECT_TRUE(ReadBytes(db).starts_with("[1700]\r\ndate=2009/05/10 12:34:56\r\n"));
    EXPECT_TRUE(answerer.Boxes().empty());
}

TEST_F(LocalDbCommandsTest, ClearAsksFirstAndCancelKeepsTheDatabase)
{
    ASSERT_TRUE(SaveToLocalDb(db, "1700", Disc("A", 1), "d"));
    answerer.Answer(platform::kIdCancel);
    EXPECT_FALSE(CDDB1Click(db));
    EXPECT_TRUE(fs::exists(db));
    EXPECT_FALSE(fs::exists(backup));
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    const auto& box = answerer.Boxes()[0];
    EXPECT_EQ(box.text, platform::Utf8ToAnsi("登録されているローカルCDDB情報をすべてを削除します"));
    EXPECT_EQ(box.caption, platform::Utf8ToAnsi("実行確認"));
    EXPECT_EQ(box.flags, platform::kMbOkCancel | platform::kMbIconInformation);
}

TEST_F(LocalDbCommandsTest, ClearingTwiceMovesTheOldBackupToTheRecycleBin)
{
    ASSERT_TRUE(SaveToLocalDb(db, "1700", Disc("First", 1), "d"));
    const std::string first = ReadBytes(db);
    answerer.Answer(platform::kIdOk);
    EXPECT_TRUE(CDDB1Click(db));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_EQ(ReadBytes(backup), first);

    // Nothing written in between: the second clearing finds no database.
    answerer.Answer(platform::kIdOk);
    EXPECT_FALSE(CDDB1Click(db));
    EXPECT_EQ(ReadBytes(backup), first);
    EXPECT_EQ(TrashedCount(), 0u);

    // A new entry in between: the first backup goes to the recycle bin.
    ASSERT_TRUE(SaveToLocalDb(db, "1800", Disc("Second", 1), "d"));
    const std::string second = ReadBytes(db);
    answerer.Answer(platform::kIdOk);
    EXPECT_TRUE(CDDB1Click(db));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_EQ(ReadBytes(backup), second);
    ASSERT_EQ(TrashedCount(), 1u);
    EXPECT_EQ(ReadBytes(trash / "files" / "CdPlayer.bak"), first);
    EXPECT_EQ(answerer.UnexpectedCount(), 0u);

    // The next write starts a new, empty database.
    ASSERT_TRUE(SaveToLocalDb(db, "1900", Disc("Third", 1), "d"));
    EXPECT_TRUE(ReadBytes(db).starts_with("[1900]\r\n"));
}

TEST(LocalDbBackupPath, ReplacesTheExtension)
{
    EXPECT_EQ(LocalDbBackupPath("/a/CdPlayer.ini"), "/a/CdPlayer.bak");
    EXPECT_EQ(LocalDbBackupPath("/a.d/CdPlayer"), "/a.d/CdPlayer.bak");
    EXPECT_EQ(LocalDbBackupPath("/a/x.y.ini"), "/a/x.y.bak");
}

TEST_F(LocalDbCommandsTest, ClearWithoutDatabasePathDoesNothing)
{
    answerer.Answer(platform::kIdOk);
    EXPECT_FALSE(CDDB1Click(""));
}

} // namespace
