#include "platform/fs/fs.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "tempfolder.h"

using namespace platform;

namespace {

void WriteFile(const std::string& hostPath, const std::string& content)
{
    std::ofstream out(hostPath, std::ios::binary);
    out << content;
}

std::string ReadFile(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FsPaths, AbsoluteAndDrivePaths)
{
    struct Case
    {
        const char* path;
        bool absolute;
        bool drive;
    } cases[] = {
        { "/home/a.mp3", true, false },
        { "D:\\Track01.cda", true, true },
        { "e:", true, true },
        { "\\\\server", true, false },
        { "music/a.mp3", false, false },
        { "..\\a.mp3", false, false },
        { "", false, false },
        { "1:", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
        EXPECT_EQ(IsDrivePath(c.path), c.drive);
    }
}

TEST(FsPaths, JoinExpandAndRelativise)
{
    struct Case
    {
        const char* name;
        const char* path;
        const char* base;
        const char* expanded;
    } cases[] = {
        { "relative", "b/c.mp3", "/m/a/", "/m/a/b/c.mp3" },
        { "parent steps", "../x/./y.mp3", "/m/a", "/m/x/y.mp3" },
        { "backslashes read as separators", "..\\x\\y.mp3", "/m/a/", "/m/x/y.mp3" },
        { "absolute stays", "/z/y.mp3", "/m/a/", "/z/y.mp3" },
        { "drive path stays", "D:\\Track01.cda", "/m/", "D:\\Track01.cda" },
        { "too many parents", "../../../x", "/m/", "/x" },
        // 0x5C as the second byte of a kanji is not a separator.
        { "trail byte 0x5C", "\x83\x5C\\\x95\x5C.mp3", "/m/", "/m/\x83\x5C/\x95\x5C.mp3" },
        { "folder keeps its slash", "sub/", "/m", "/m/sub/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExpandPath(c.path, c.base), c.expanded);
    }
    EXPECT_EQ(JoinPath("/m/a", "b.mp3"), "/m/a/b.mp3");
    EXPECT_EQ(JoinPath("/m/a/", "/b.mp3"), "/b.mp3");
    EXPECT_EQ(JoinPath("D:", "Track01.cda"), "D:\\Track01.cda");
    EXPECT_EQ(JoinPath("", "b.mp3"), "b.mp3");

    EXPECT_EQ(RelativePath("/m/x/y.mp3", "/m/a/"), "../x/y.mp3");
    EXPECT_EQ(RelativePath("/m/a/b/c.mp3", "/m/a"), "b/c.mp3");
    EXPECT_EQ(RelativePath("D:\\Track01.cda", "/m/a"), "D:\\Track01.cda");
    EXPECT_EQ(ExpandPath(RelativePath("/m/x/y.mp3", "/m/a/b/"), "/m/a/b/"), "/m/x/y.mp3");
}

TEST(FsPaths, FolderNameAndExtension)
{
    EXPECT_EQ(ExtractFolder("/m/a/b.mp3"), "/m/a/");
    EXPECT_EQ(ExtractFolder("..\\a\\b.mp3"), "..\\a\\");
    EXPECT_EQ(ExtractFolder("b.mp3"), "");
    EXPECT_EQ(ExtractFolder("D:\\Track01.cda"), "D:\\");
    EXPECT_EQ(ExtractFileName("/m/a/b.mp3"), "b.mp3");
    EXPECT_EQ(ExtractFileName("D:\\Track01.cda"), "Track01.cda");
    EXPECT_EQ(ExtractFileName("\x83\x5C.mp3"), "\x83\x5C.mp3");
    EXPECT_EQ(ExtractExtension("/m/a.b/c.Mp3"), ".Mp3");
    EXPECT_EQ(ExtractExtension("/m/a.b/wav"), "");
    EXPECT_EQ(ExtractExtension("x.tar.gz"), ".gz");
}

TEST(FsFiles, Cp932NamesAreUtf8OnDisk)
{
    TempFolder temp;
    std::string ansiName = "\x8B\xC8.mp3"; // 曲.mp3
    ASSERT_TRUE(ReplaceFileSafely(temp.Path() + ansiName, "data"));
    EXPECT_EQ(ReadFile(temp.Path() + "\xE6\x9B\xB2.mp3"), "data");
    EXPECT_TRUE(FileExists(temp.Path() + ansiName));
    auto entries = ListFolder(temp.Path());
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, ansiName);
    EXPECT_FALSE((*entries)[0].isFolder);
    EXPECT_EQ(ReadWholeFile(temp.Path() + ansiName).value(), "data");
}

TEST(FsFiles, EveryNameIsListedAndFoundAgain)
{
    TempFolder temp;
    const std::vector<std::string> hostNames = {
        "a\xC2\xA5" "b.mp3", // the yen sign: CP932's code for it is the "\\" separator
        "\xED\x95\x9C.mp3", // hangul
        "Caf\xE9.mp3", // Latin-1, not UTF-8
        "AC\\DC?.mp3", // a backslash and a question mark are parts of the name here
        "\xE3\x82\xBD\xE8\xA1\xA8.mp3", // trail bytes 0x5C
    };
    for (const std::string& name : hostNames)
        WriteFile(temp.Path() + name, name);
    auto entries = ListFolder(temp.Path());
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> listed;
    for (const auto& e : *entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name.find('?'), std::string::npos);
        listed.push_back(AnsiToUtf8(e.name));
        const std::string path = temp.Path() + e.name;
        EXPECT_TRUE(FileExists(path));
        EXPECT_EQ(ExtractFileName(path), e.name);
        EXPECT_EQ(ReadWholeFile(path), std::optional<std::string>(AnsiToUtf8(e.name)));
        EXPECT_TRUE(ReplaceFileSafely(path, "new"));
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = hostNames;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ReadFile(temp.Path() + "AC\\DC?.mp3"), "new");
}

TEST(FsReplace, LongNamesGetATemporaryFileBesideThem)
{
    TempFolder temp;
    std::string name(250, 'x');
    ASSERT_TRUE(ReplaceFileSafely(temp.Path() + name, "a"));
    ASSERT_TRUE(ReplaceFileSafely(temp.Path() + name, "b"));
    EXPECT_EQ(ReadFile(temp.Path() + name), "b");
}

TEST(FsFiles, FileExistsMatchesQuestionMarksAndOnlyFiles)
{
    TempFolder temp;
    WriteFile(temp.Path() + "Track01.cda", "x");
    WriteFile(temp.Path() + "\xE6\x9B\xB2" "1.mp3", "x"); // 曲1.mp3
    ::mkdir((temp.Path() + "folder").c_str(), 0755);
    struct Case
    {
        const char* name;
        bool exists;
    } cases[] = {
        { "Track01.cda", true },
        { "Track0?.cda", true },
        { "Track?.cda", false },
        { "????????.cda", false },
        { "???????????", true },
        { "?1.mp3", true }, // "?" stands for the one double-byte character
        { "??1.mp3", false },
        { "folder", false },
        { "fold??", false },
        { "missing", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(temp.Path() + c.name), c.exists);
    }
    EXPECT_TRUE(FolderExists(temp.Path() + "folder"));
    EXPECT_FALSE(FolderExists(temp.Path() + "Track01.cda"));
}

TEST(FsFiles, CreateFoldersMakesParents)
{
    TempFolder temp;
    EXPECT_TRUE(CreateFolders(temp.Path() + "a/b\\c/"));
    EXPECT_TRUE(FolderExists(temp.Path() + "a/b/c"));
    EXPECT_TRUE(CreateFolders(temp.Path() + "a/b/c"));
    WriteFile(temp.Path() + "file", "x");
    EXPECT_FALSE(CreateFolders(temp.Path() + "file/sub"));
}

TEST(FsFiles, ReadOnlyIsTheOwnerWriteBit)
{
    TempFolder temp;
    std::string path = temp.Path() + "a.ini";
    WriteFile(path, "x");
    ::chmod(path.c_str(), 0444);
    EXPECT_TRUE(IsReadOnly(path));
    EXPECT_TRUE(ClearReadOnly(path));
    EXPECT_FALSE(IsReadOnly(path));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(IsReadOnly(temp.Path() + "missing"));
}

TEST(FsReplace, ReplacesAndKeepsPermissions)
{
    TempFolder temp;
    std::string path = temp.Path() + "settings.ini";
    WriteFile(path, "old");
    ::chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(ReplaceFileSafely(path, "new content", &error)) << error;
    EXPECT_EQ(ReadFile(path), "new content");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ListFolder(temp.Path())->size(), 1u);
}

TEST(FsReplace, ReplacesTheTargetOfALink)
{
    TempFolder temp;
    WriteFile(temp.Path() + "real.ini", "old");
    ASSERT_EQ(::symlink("real.ini", (temp.Path() + "link.ini").c_str()), 0);
    ASSERT_TRUE(ReplaceFileSafely(temp.Path() + "link.ini", "new"));
    EXPECT_EQ(ReadFile(temp.Path() + "real.ini"), "new");
    struct stat st;
    ASSERT_EQ(::lstat((temp.Path() + "link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FsReplace, AFailureAtAnyStepLeavesTheOriginalAndNoTemporaryFile)
{
    for (ReplaceStep failing : { ReplaceStep::Open, ReplaceStep::Write, ReplaceStep::Flush, ReplaceStep::Rename }) {
        SCOPED_TRACE(static_cast<int>(failing));
        TempFolder temp;
        std::string path = temp.Path() + "list.txt";
        WriteFile(path, "original");
        std::vector<ReplaceStep> seen;
        SetReplaceFaultHook([&](ReplaceStep step) {
            seen.push_back(step);
            return step != failing;
        });
        std::string error;
        EXPECT_FALSE(ReplaceFileSafely(path, "replacement", &error));
        SetReplaceFaultHook(nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFile(path), "original");
        auto entries = ListFolder(temp.Path());
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(entries->size(), 1u) << "a temporary file was left behind";
        EXPECT_EQ(seen.back(), failing);
    }
}

TEST(FsReplace, AFolderThatRefusesTheWriteIsAClearFailure)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    TempFolder temp;
    std::string folder = temp.Path() + "locked/";
    ::mkdir(folder.c_str(), 0755);
    WriteFile(folder + "a.ini", "original");
    ::chmod(folder.c_str(), 0555);
    std::string error;
    EXPECT_FALSE(ReplaceFileSafely(folder + "a.ini", "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(folder + "a.ini"), "original");
}

TEST(FsTempDeathTest, PrivateTempFolderIsMineAndClosedAndASquattedOneIsReplaced)
{
    TempFolder temp;
    TempFolder other;
    TempFolder runtime;
    TempFolder cache;
    std::string saved = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    std::string folder = PrivateTempFolder();
    std::string expected = temp.Path() + "ruvobox-" + std::to_string(::geteuid()) + "/";
    EXPECT_EQ(folder, expected);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place is refused.
    std::string planted = temp.Path() + "planted";
    ::setenv("TMPDIR", planted.c_str(), 1);
    ::mkdir(planted.c_str(), 0755);
    ASSERT_EQ(::symlink(other.Path().c_str(), (planted + "/ruvobox-" + std::to_string(::geteuid())).c_str()), 0);
    ::chmod(runtime.Path().c_str(), 0700);
    // In a child process: the folder chosen instead stays that process's choice.
    EXPECT_EXIT(
        {
            ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
            const std::string instead = PrivateTempFolder();
            struct stat st { };
            const bool ok = instead == runtime.Path() + "ruvobox/"
                && ::lstat(instead.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                && (st.st_mode & 0777) == 0700 && PrivateTempFolder() == instead;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "is not this user's own; using");
    // Without a runtime folder: the cache folder of the home.
    EXPECT_EXIT(
        {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
            std::exit(PrivateTempFolder() == cache.Path() + "Ruvobox/tmp/" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Nothing of ours went into the planted folder.
    EXPECT_TRUE(std::filesystem::is_empty(other.Path()));

    if (saved.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", saved.c_str(), 1);
}

class FakeDrive : public DriveFileSource
{
public:
    bool IsDrivePath(std::string_view path) override { return path.size() >= 2 && (path[0] == 'D' || path[0] == 'd'); }
    std::optional<std::vector<DirEntry>> ListFolder(std::string_view) override
    {
        return std::vector<DirEntry> { { "Track01.cda", false }, { "Track02.cda", false } };
    }
    std::optional<std::string> ReadFile(std::string_view path) override
    {
        if (ExtractFileName(path) == "Track01.cda")
            return std::string("RIFF");
        return std::nullopt;
    }
    bool FileExists(std::string_view path) override { return ExtractFileName(path) == "Track01.cda"; }
};

TEST(FsDrives, DrivePathsGoToTheDriveSource)
{
    FakeDrive drive;
    SetDriveFileSource(&drive);
    EXPECT_TRUE(FileExists("D:\\Track01.cda"));
    EXPECT_FALSE(FileExists("D:\\Track03.cda"));
    EXPECT_EQ(ReadWholeFile("d:\\Track01.cda").value(), "RIFF");
    EXPECT_EQ(ListFolder("D:\\")->size(), 2u);
    EXPECT_TRUE(IsReadOnly("D:\\Track01.cda"));
    EXPECT_FALSE(ReplaceFileSafely("D:\\x", "y"));
    // A letter the source does not serve.
    EXPECT_FALSE(FileExists("E:\\Track01.cda"));
    EXPECT_FALSE(ListFolder("E:\\").has_value());
    SetDriveFileSource(nullptr);
    EXPECT_FALSE(FileExists("D:\\Track01.cda"));
}

TEST(FsProgram, ExecutableAndProgramFolder)
{
    std::string exe = ExecutablePath();
    EXPECT_EQ(ExtractFileName(exe), "fs_test");
    EXPECT_EQ(ProgramFolder(), ExtractFolder(exe));
    EXPECT_TRUE(FileExists(exe));
}

TEST(FsLeftovers, OnlyOldCopiesOfOursAreRemoved)
{
    struct Case
    {
        const char* candidate;
        const char* name;
        bool isCopy;
    };
    const Case cases[] = {
        { ".Ruvobox.ini.a1B2c3", "Ruvobox.ini", true },
        { ".Ruvobox.ini.a1B2c", "Ruvobox.ini", false },
        { ".Ruvobox.ini.a1B2c3d", "Ruvobox.ini", false },
        { ".Ruvobox.ini.a1-2c3", "Ruvobox.ini", false },
        { "Ruvobox.ini.a1B2c3", "Ruvobox.ini", false },
        { ".Other.ini.a1B2c3", "Ruvobox.ini", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        EXPECT_EQ(IsReplacementCopyOf(c.candidate, c.name), c.isCopy);
    }

    TempFolder temp;
    const std::string folder = temp.Path();
    for (const char* name : { ".Ruvobox.ini.old111", ".Ruvobox.ini.new222", "notes.txt" })
        WriteFile(folder + name, "x");
    ::mkdir((folder + ".Ruvobox.ini.dir333").c_str(), 0700);
    const timespec old[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - 3600, 0 } };
    for (const char* name : { ".Ruvobox.ini.old111", "notes.txt", ".Ruvobox.ini.dir333" })
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + name).c_str(), old, 0), 0);
    auto ours = [](std::string_view name) { return IsReplacementCopyOf(name, "Ruvobox.ini"); };
    EXPECT_EQ(RemoveLeftovers(folder, ours, 600), 1u);
    EXPECT_FALSE(FileExists(folder + ".Ruvobox.ini.old111"));
    EXPECT_TRUE(FileExists(folder + ".Ruvobox.ini.new222")) << "a copy being written now";
    EXPECT_TRUE(FileExists(folder + "notes.txt"));
    EXPECT_TRUE(FolderExists(folder + ".Ruvobox.ini.dir333"));
}

} // namespace

