#include "ruvobox/images/jacketfiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fs/tempfolder.h"
#include "platform/text/text.h"

namespace {

using ruvobox::ContainsKey;
using ruvobox::JacketNameKeys;
using ruvobox::MatchJackets;
using ruvobox::MatchKey;
using ruvobox::ResolveDefaultJacket;
using ruvobox::ResolveJacketFolder;

// Two-byte characters whose trail byte is 0x5C, the byte of "\".
const std::string kSo = "\x83\x5C"; // ソ
const std::string kHyo = "\x95\x5C"; // 表

std::string Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8); }

void Touch(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "x";
}

TEST(JacketFolderTest, ResolvesTheSettingAgainstTheProgramFolder)
{
    struct Case
    {
        const char* name;
        std::string setting;
        std::string expected;
    };
    const Case cases[] = {
        { "empty setting: jacket beside the program", "", "/prog/jacket" },
        { "bare folder name beside the program", "pics", "/prog/pics" },
        { "relative path", "art/covers", "/prog/art/covers" },
        { "blanks around a relative name are trimmed", "  pics \t", "/prog/pics" },
        { "absolute path used as it stands", "/data/pics", "/data/pics" },
        { "absolute path trimmed at its end", "/data/pics \r\n", "/data/pics" },
        { "drive letter and colon used as it stands", "D:\\pics", "D:\\pics" },
        { "a leading blank makes an absolute path relative", " /data/pics", "/prog/data/pics" },
        { "only blanks: the program folder", "   ", "/prog/" },
        { "trail byte 0x5C at the end is kept", "covers/" + kSo, "/prog/covers/" + kSo },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveJacketFolder(c.setting, "/prog/"), c.expected);
    }
}

TEST(JacketFolderTest, ResolvesTheDefaultPictureInsideTheFolderOrAsAbsolutePath)
{
    struct Case
    {
        const char* name;
        std::string setting;
        std::string folder;
        std::string expected;
    };
    const Case cases[] = {
        { "bare name inside the jacket folder", "MyZazeJacket.jpg", "/j", "/j/MyZazeJacket.jpg" },
        { "folder with its separator", "x.jpg", "/j/", "/j/x.jpg" },
        { "trimmed", "  x.jpg ", "/j", "/j/x.jpg" },
        { "absolute path", "/pics/x.jpg", "/j", "/pics/x.jpg" },
        { "drive path", "E:\\x.jpg", "/j", "E:\\x.jpg" },
        { "folder ending in a trail byte 0x5C still gets its separator", "x.jpg", "/j/" + kSo,
            "/j/" + kSo + "/x.jpg" },
        { "name with trail bytes 0x5C", kHyo + ".jpg", "/j", "/j/" + kHyo + ".jpg" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveDefaultJacket(c.setting, c.folder, false, "/prog/"), c.expected);
    }
}

TEST(JacketFolderTest, DefaultPictureFallsBackToTheProgramFolderOnlyWhenAskedAndMissing)
{
    TempFolder temp;
    Touch(std::filesystem::path(temp.Path()) / "jacket" / "mine.jpg");
    const std::string folder = temp.Path() + "jacket";
    EXPECT_EQ(ResolveDefaultJacket("mine.jpg", folder, true, "/prog/"), folder + "/mine.jpg");
    EXPECT_EQ(ResolveDefaultJacket("gone.jpg", folder, true, "/prog/"), "/prog/MyZazeJacket.jpg");
    EXPECT_EQ(ResolveDefaultJacket("gone.jpg", folder, false, "/prog/"), folder + "/gone.jpg");
}

TEST(JacketFolderTest, JoinsNamesWithOneSeparatorAndTakesThemAsTheyStand)
{
    EXPECT_EQ(ruvobox::JacketPath("/j", "a.jpg"), "/j/a.jpg");
    EXPECT_EQ(ruvobox::JacketPath("/j/", "a.jpg"), "/j/a.jpg");
    // A name with a colon is a file inside the folder, not a drive path.
    EXPECT_EQ(ruvobox::JacketPath("/j", "c:cover.jpg"), "/j/c:cover.jpg");
    EXPECT_EQ(ruvobox::JacketPath("/j/" + kSo, kHyo + ".jpg"), "/j/" + kSo + "/" + kHyo + ".jpg");
}

TEST(JacketFolderTest, ListsOnlyTheJpgNamesDirectlyInTheFolder)
{
    TempFolder temp;
    const std::filesystem::path dir = std::filesystem::path(temp.Path()) / "jacket";
    for (const char* name : { "a.jpg", "B.JPG", "c.jpeg", "d.png", "noext", "sub/e.jpg",
             "\xe3\x82\xbd.jpg", "\xe8\xa1\xa8\xe7\xb4\x99.jpg" })
        Touch(dir / name);
    std::vector<std::string> names = ruvobox::ListJacketFiles(dir.string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected
        = { "B.JPG", "a.jpg", kSo + ".jpg", kHyo + Ansi("\xe7\xb4\x99") + ".jpg" };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(ruvobox::ListJacketFiles(temp.Path() + "missing").empty());
}

TEST(JacketMatchTest, MatchKeyIgnoresLetterCaseAndCharacterWidth)
{
    struct Case
    {
        const char* name;
        std::string a;
        std::string b;
    };
    const Case cases[] = {
        { "case", "Best Hits", "best hits" },
        { "full-width letters", Ansi("\xef\xbc\xa2\xef\xbd\x85\xef\xbd\x93\xef\xbd\x94"), "BEST" },
        { "half-width katakana", "\xBF\xDB", kSo + Ansi("\xe3\x83\xad") },
        { "voiced mark composed", "\xB6\xDE", Ansi("\xe3\x82\xac") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MatchKey(c.a), MatchKey(c.b));
    }
    EXPECT_NE(MatchKey("Best"), MatchKey("Rest"));
}

TEST(JacketMatchTest, KeyMatchesOnlyOnCharacterBoundaries)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string key;
        bool expected;
    };
    const Case cases[] = {
        { "at the start", "\x83\x83\x83\x41", "\x83\x83", true },
        { "after a two-byte character", "\x81\x83\x83\x83", "\x83\x83", true },
        // "＞ア" holds the bytes of "ャ" across its two characters.
        { "not across two characters", "\x81\x83\x83\x41", "\x83\x83", false },
        { "after a one-byte character", "x" + kSo, kSo, true },
        { "empty key is contained in nothing", "abc", "", false },
        { "empty text", "", "a", false },
        { "key longer than text", "a", "ab", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContainsKey(c.text, c.key), c.expected);
    }
}

TEST(JacketMatchTest, PicksEachPictureOnceForTheFirstKeyItContains)
{
    const std::vector<std::string> names
        = { "best hits vol1.jpg", kSo + Ansi("\xe3\x83\xad") + ".jpg", "other.jpg",
              "AB-12 Best Hits.JPG", "solo best.jpg", "cover.jpg" };
    ruvobox::TJacketSongTexts song;
    song.albumId = "ab-12";
    song.album = "Best Hits";
    song.title = "\xBF\xDB"; // ｿﾛ in half-width katakana
    const ruvobox::TJacketMatch match = MatchJackets(names, JacketNameKeys(names), song);
    const std::vector<std::string> expectedNames
        = { "best hits vol1.jpg", kSo + Ansi("\xe3\x83\xad") + ".jpg", "AB-12 Best Hits.JPG" };
    EXPECT_EQ(match.names, expectedNames);
    // The log names the key that matched: the album identifier wins over the album title.
    const std::vector<std::string> expectedLog = { MatchKey("Best Hits") + "|best hits vol1.jpg",
        MatchKey("\xBF\xDB") + "|" + kSo + Ansi("\xe3\x83\xad") + ".jpg",
        MatchKey("ab-12") + "|AB-12 Best Hits.JPG" };
    EXPECT_EQ(match.logLines, expectedLog);
}

TEST(JacketMatchTest, EmptySongTextsMatchNothing)
{
    const std::vector<std::string> names = { "a.jpg", "b.jpg" };
    const ruvobox::TJacketMatch match
        = MatchJackets(names, JacketNameKeys(names), ruvobox::TJacketSongTexts {});
    EXPECT_TRUE(match.names.empty());
    EXPECT_TRUE(match.logLines.empty());
}

TEST(JacketMatchTest, TheExtensionIsNotPartOfTheName)
{
    const std::vector<std::string> names = { "cover.jpg" };
    ruvobox::TJacketSongTexts song;
    song.title = "jpg";
    EXPECT_TRUE(MatchJackets(names, JacketNameKeys(names), song).names.empty());
}

} // namespace
