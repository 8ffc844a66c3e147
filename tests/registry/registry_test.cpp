/*
 * These tests exercise the platform Registry against a temporary folder. Most tests open an
 * accessor, change keys or values, let it go, and then open a second accessor on the same folder
 * to see what the per-root files machine.reg, user.reg and classes.reg kept. The fixture clears
 * the global replace fault hook after every test, so an injected write failure cannot leak into
 * later tests. The helpers read and write files in binary mode and list folder entries sorted, so
 * comparisons are byte-exact and do not depend on directory order.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "envguard.h"
#include "platform/registry/hostfile.h"
#include "tests/fs/tempfolder.h"

using namespace platform;

namespace {

constexpr auto kMachine = RegistryRoot::LocalMachine;
constexpr auto kUser = RegistryRoot::CurrentUser;
constexpr auto kClasses = RegistryRoot::ClassesRoot;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Sorted because directory_iterator gives no order, and the tests compare against fixed vectors.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Registry paths join steps with a single backslash, so this is the seeded event key beneath the
// handlers key.
const std::string kEventKey = std::string(kAutoPlayEventHandlersKey) + "\\" + kAudioCdArrivalEvent;

class RegistryStore : public ::testing::Test
{
protected:
    // The hook is process-wide state that FailedWriteLeavesFileAndAccessorAsTheyWere sets to fail
    // every replace, so it must be reset here.
    void TearDown() override { hostfile::SetReplaceFaultHook(nullptr); }
    TempFolder temp;
    // The registry subfolder does not exist beforehand, so the first Registry has to create it,
    // with owner-only permissions as checked below.
    std::string Folder() const { return temp.Path() + "registry/"; }
};

TEST_F(RegistryStore, FirstUseSeedsTheKeysOfAnInstalledSystem)
{
    {
        Registry reg(Folder());
        EXPECT_TRUE(reg.KeyExists(kMachine, kEventKey));
        EXPECT_TRUE(reg.KeyExists(kMachine, kAutoPlayHandlersKey));
        EXPECT_TRUE(reg.KeyExists(kUser, kAutoPlayDefaultSelectionKey));
        EXPECT_TRUE(reg.SubKeyNames(kClasses, "").empty());
        EXPECT_TRUE(reg.Notices().empty());
    }
    // The scope above has ended, so the listing shows only the three hive files and no temporary
    // files.
    EXPECT_EQ(FolderNames(Folder()),
        (std::vector<std::string> { "classes.reg", "machine.reg", "user.reg" }));
    // Masking with perms::all compares only the mode bits, which must be exactly owner read, write
    // and execute (0700).
    EXPECT_EQ(std::filesystem::status(Folder()).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
    EXPECT_NE(
        ReadFile(Folder() + "machine.reg")
            .find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                  "AutoplayHandlers\\EventHandlers\\PlayCDAudioOnArrival]\n"),
        std::string::npos);
    // A second accessor reads the stored seed instead of seeding again.
    Registry again(Folder());
    // A leading backslash and a different ASCII case still find the seeded key.
    EXPECT_TRUE(again.KeyExists(kMachine, "\\software\\MICROSOFT\\windows"));
    EXPECT_TRUE(again.Notices().empty());
}

TEST_F(RegistryStore, ValuesSurviveTheFileByteForByte)
{
    struct Case
    {
        const char* name;
        std::string valueName;
        std::string data;
    } cases[] = {
        { "empty data", "Empty", "" },
        { "default value", "", "\"C:\\x\\Ruvobox.exe\" \"%L\"" },
        { "trail byte 0x5C (so, hyou)", "\x83\x5C", "\x83\x5C\x95\x5C" },
        { "quotes and backslashes", "q\"\\", "a\\\"b\\\\" },
        { "line breaks and controls", "lines", std::string("a\nb\r\nc\t\x01\x7F", 10) },
        { "NUL byte", "nul", std::string("a\0b", 3) },
        { "high bytes", "high", "\xFF\xFE\x80\xA0" },
        { "looks like a key line", "k", "]\n[HKEY_LOCAL_MACHINE\\x]" },
    };
    {
        Registry reg(Folder());
        reg.CreateKey(kClasses, "Key");
        for (const auto& c : cases)
            reg.WriteString(kClasses, "Key", c.valueName, c.data);
    }
    Registry reg(Folder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.Value(kClasses, "Key", c.valueName), c.data);
    }
    // One name per case proves that no two value names collided, the empty default name included.
    EXPECT_EQ(reg.ValueNames(kClasses, "Key").size(), std::size(cases));
}

TEST_F(RegistryStore, NamesIgnoreAsciiCaseButNotTheSecondByteOfACharacter)
{
    Registry reg(Folder());
    // 0x83 0x4C is "ki", 0x83 0x6C is "ne": the same bytes but for the case bit of the second.
    reg.CreateKey(kClasses, "Prog\\\x83\x4C");
    reg.WriteString(kClasses, "PROG\\\x83\x4C", "Action", "x");
    EXPECT_TRUE(reg.KeyExists(kClasses, "prog\\\x83\x4C"));
    // Here 0x4C and 0x6C differ only by the ASCII case bit, but as the second byte of a two-byte
    // character they must not be folded together.
    EXPECT_FALSE(reg.KeyExists(kClasses, "prog\\\x83\x6C"));
    EXPECT_EQ(reg.ReadString(kClasses, "Prog\\\x83\x4C", "ACTION"), "x");
    reg.WriteString(kClasses, "Prog\\\x83\x4C", "action", "y");
    // Writing through a differently cased name replaces the existing value and keeps the spelling
    // it was first stored with.
    EXPECT_EQ(reg.ValueNames(kClasses, "Prog\\\x83\x4C"), std::vector<std::string> { "Action" });
    EXPECT_EQ(reg.ReadString(kClasses, "Prog\\\x83\x4C", "Action"), "y");
}

TEST_F(RegistryStore, TrailByte0x5CDoesNotSplitAKeyPath)
{
    {
        Registry reg(Folder());
        // The second step's trail byte is 0x5C, the backslash byte, so a byte-wise split would see
        // four steps instead of three.
        reg.CreateKey(kClasses, "\\A\\\x83\x5C\\B"); // A \ so \ B
        EXPECT_EQ(reg.SubKeyNames(kClasses, "A"), std::vector<std::string> { "\x83\x5C" });
    }
    Registry reg(Folder());
    EXPECT_TRUE(reg.Notices().empty());
    EXPECT_EQ(reg.SubKeyNames(kClasses, "A\\\x83\x5C"), std::vector<std::string> { "B" });
}

TEST_F(RegistryStore, AKey512LevelsDeepIsStillRead)
{
    std::string path = "Deep";
    // Steps 1 to 511 follow "Deep", which gives 512 levels that alternate the two-byte name and K.
    for (int i = 1; i < 512; ++i)
        path += i % 2 ? "\\\x83\x5C" : "\\K";
    {
        Registry reg(Folder());
        reg.CreateKey(kClasses, path);
        reg.WriteString(kClasses, path, "v", "x");
    }
    Registry reg(Folder());
    EXPECT_TRUE(reg.Notices().empty());
    EXPECT_EQ(reg.ReadString(kClasses, path, "v"), "x");
}

TEST_F(RegistryStore, KeysAndValuesAreCreatedAndDeleted)
{
    Registry reg(Folder());
    // WriteString needs an existing key and does not create one. An empty step (a doubled
    // backslash) or a line break in a name is refused.
    EXPECT_THROW(reg.WriteString(kClasses, "Missing", "v", "d"), RegistryError);
    EXPECT_THROW(reg.CreateKey(kClasses, "a\\\\b"), RegistryError);
    EXPECT_THROW(reg.CreateKey(kClasses, "a\nb"), RegistryError);
    reg.CreateKey(kClasses, "P\\shell\\verb\\command");
    reg.WriteString(kClasses, "P\\shell\\verb\\command", "", "cmd");
    reg.WriteString(kClasses, "P", "keep", "1");
    EXPECT_TRUE(reg.DeleteValue(kClasses, "P", "keep"));
    EXPECT_FALSE(reg.DeleteValue(kClasses, "P", "keep"));
    EXPECT_FALSE(reg.DeleteValue(kClasses, "Nowhere", "keep"));
    // The empty path names the root itself, which DeleteKey refuses rather than emptying the hive.
    EXPECT_FALSE(reg.DeleteKey(kClasses, ""));
    EXPECT_FALSE(reg.DeleteKey(kClasses, "P\\nothing"));
    // A case-insensitive path removes shell and everything beneath it, while the parent P stays.
    EXPECT_TRUE(reg.DeleteKey(kClasses, "p\\SHELL"));
    EXPECT_TRUE(reg.KeyExists(kClasses, "P"));
    EXPECT_FALSE(reg.KeyExists(kClasses, "P\\shell\\verb\\command"));
    // A fresh accessor confirms the deletions reached the file, not just memory.
    Registry reread(Folder());
    EXPECT_TRUE(reread.KeyExists(kClasses, "P"));
    EXPECT_FALSE(reread.KeyExists(kClasses, "P\\shell"));
    EXPECT_FALSE(reread.ValueExists(kClasses, "P", "keep"));
}

TEST_F(RegistryStore, AHandWrittenFileWithCommentsAndCrLfIsRead)
{
    hostfile::CreateFolders(Folder(), true);
    // The file has CRLF endings, a line starting with ';', a blank line, trailing spaces after a
    // value, and the key X repeated in another case. All of these are accepted.
    WriteFile(Folder() + "classes.reg",
        "RUVOBOX-REGISTRY-HIVE 1\r\n; a comment\r\n\r\n[HKEY_CLASSES_ROOT\\X]\r\n\"a\"=\"1\"\r\n"
        "[HKEY_CLASSES_ROOT\\X\\Y\\Z]\r\n@=\"d\"  \r\n[HKEY_CLASSES_ROOT\\x]\r\n\"A\"=\"2\"\r\n");
    Registry reg(Folder());
    EXPECT_TRUE(reg.Notices().empty());
    EXPECT_EQ(reg.ReadString(kClasses, "X", "a"), "2"); // sections of one key merge, last wins
    EXPECT_EQ(reg.ReadString(kClasses, "X\\Y\\Z", ""), "d");
    // No section names X\Y, yet it exists, because a section creates the ancestors of its key.
    EXPECT_TRUE(reg.KeyExists(kClasses, "X\\Y"));
}

TEST_F(RegistryStore, DamagedHiveIsKeptAsideAndStartsFromTheSeed)
{
    struct Case
    {
        const char* name;
        std::string content;
    } cases[] = {
        { "empty file", "" },
        { "no signature", "[HKEY_LOCAL_MACHINE\\X]\n" },
        { "garbage", std::string("\x00\x01\xFF garbage", 11) },
        { "unterminated key line", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X\n" },
        { "key of another hive", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_CURRENT_USER\\X]\n" },
        { "value before any key", "RUVOBOX-REGISTRY-HIVE 1\n\"a\"=\"b\"\n" },
        { "unterminated data", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\n" },
        { "bad escape", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"\\q\"\n" },
        { "short hex escape",
            "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"\\x4\"\n" },
        { "text after the value",
            "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\" c\n" },
        { "empty key step", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X\\\\Y]\n" },
        { "truncated in a value", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=" },
        // Deeper than Windows allows (512 levels): read in one pass, then refused.
        { "key 40,000 levels deep", "RUVOBOX-REGISTRY-HIVE 1\n[HKEY_LOCAL_MACHINE" + [] {
             std::string path;
             for (int i = 0; i < 40000; ++i)
                 path += i % 2 ? "\\\x83\x5C" : "\\K";
             return path;
         }() + "]\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so a .bad copy from an earlier case cannot push this one
        // to a numbered name.
        TempFolder caseTemp;
        const std::string folder = caseTemp.Path();
        {
            // user.reg is stored first, to show that damage in machine.reg leaves the other hives
            // intact.
            Registry reg(folder);
            reg.CreateKey(kUser, "Mine");
            reg.WriteString(kUser, "Mine", "v", "kept");
        }
        WriteFile(folder + "machine.reg", c.content);
        {
            Registry reg(folder);
            EXPECT_TRUE(reg.KeyExists(kMachine, kEventKey));
            // Exactly one notice, and it names the copy that was moved aside.
            ASSERT_EQ(reg.Notices().size(), 1u);
            EXPECT_NE(reg.Notices()[0].find("machine.reg.bad"), std::string::npos)
                << reg.Notices()[0];
            EXPECT_EQ(reg.ReadString(kUser, "Mine", "v"), "kept");
            // This write goes into the reseeded hive, and the reopen below must read it without
            // any notice.
            reg.WriteString(kMachine, kEventKey, "H", "");
        }
        // The damaged bytes are kept unchanged, even for the empty file.
        EXPECT_EQ(ReadFile(folder + "machine.reg.bad"), c.content);
        Registry reg(folder);
        EXPECT_TRUE(reg.ValueExists(kMachine, kEventKey, "H"));
        EXPECT_TRUE(reg.Notices().empty());
    }
}

TEST_F(RegistryStore, ASecondDamageKeepsTheFirstCopy)
{
    hostfile::CreateFolders(Folder(), true);
    WriteFile(Folder() + "user.reg", "first damage");
    {
        Registry reg(Folder());
        // A read on the user root, so the damaged user.reg is met by this accessor.
        reg.KeyExists(kUser, "x");
    }
    WriteFile(Folder() + "user.reg", "second damage");
    {
        Registry reg(Folder());
        reg.KeyExists(kUser, "x");
        ASSERT_EQ(reg.Notices().size(), 1u);
    }
    EXPECT_EQ(ReadFile(Folder() + "user.reg.bad"), "first damage");
    // The second damaged copy takes the .1 suffix instead of overwriting the first .bad file.
    EXPECT_EQ(ReadFile(Folder() + "user.reg.bad.1"), "second damage");
}

TEST_F(RegistryStore, UnreadableHiveIsReportedAndRefusesWritesWithoutTouchingIt)
{
    // A directory where machine.reg should be cannot be read. Unlike damaged content, it is
    // neither moved aside nor replaced by the seed.
    std::filesystem::create_directories(Folder() + "machine.reg");
    Registry reg(Folder());
    EXPECT_FALSE(reg.KeyExists(kMachine, kEventKey));
    ASSERT_EQ(reg.Notices().size(), 1u);
    EXPECT_THROW(reg.CreateKey(kMachine, "X"), RegistryError);
    EXPECT_TRUE(std::filesystem::is_directory(Folder() + "machine.reg"));
    // The other hives work.
    reg.CreateKey(kClasses, "X");
    // A temporary accessor confirms that the classes write reached disk despite the broken machine
    // hive.
    EXPECT_TRUE(Registry(Folder()).KeyExists(kClasses, "X"));
}

TEST_F(RegistryStore, FailedWriteLeavesFileAndAccessorAsTheyWere)
{
    {
        Registry reg(Folder());
        reg.CreateKey(kClasses, "P");
        reg.WriteString(kClasses, "P", "v", "old");
    }
    const std::string before = ReadFile(Folder() + "classes.reg");
    // Returning false makes every file replacement fail. TearDown removes the hook afterwards.
    hostfile::SetReplaceFaultHook([](const std::string&) { return false; });
    Registry reg(Folder());
    EXPECT_THROW(reg.WriteString(kClasses, "P", "v", "new"), RegistryError);
    EXPECT_THROW(reg.WriteString(kClasses, "P", "w", "new"), RegistryError);
    EXPECT_THROW(reg.CreateKey(kClasses, "Q\\R"), RegistryError);
    EXPECT_THROW(reg.DeleteValue(kClasses, "P", "v"), RegistryError);
    EXPECT_THROW(reg.DeleteKey(kClasses, "P"), RegistryError);
    // After the throws the accessor still shows the old state, so a failed write rolls back memory
    // as well as leaving the file.
    EXPECT_EQ(reg.ReadString(kClasses, "P", "v"), "old");
    EXPECT_FALSE(reg.ValueExists(kClasses, "P", "w"));
    EXPECT_FALSE(reg.KeyExists(kClasses, "Q"));
    EXPECT_EQ(ReadFile(Folder() + "classes.reg"), before);
    // No temporary file is left beside it.
    EXPECT_EQ(FolderNames(Folder()), std::vector<std::string> { "classes.reg" });
}

TEST_F(RegistryStore, FolderFollowsXdgConfigHome)
{
    EnvGuard env;
    // The trailing slash in the variable does not produce a doubled separator in the result.
    env.Set("XDG_CONFIG_HOME", "/tmp/cfg-for-test/");
    EXPECT_EQ(DefaultRegistryFolder(), "/tmp/cfg-for-test/Ruvobox/registry/");
    // A relative XDG_CONFIG_HOME is ignored, so the folder falls back to HOME plus .config.
    env.Set("XDG_CONFIG_HOME", "relative/ignored");
    env.Set("HOME", "/home/someone");
    EXPECT_EQ(DefaultRegistryFolder(), "/home/someone/.config/Ruvobox/registry/");
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(DefaultRegistryFolder(), "/home/someone/.config/Ruvobox/registry/");
    // Without HOME, the home folder of the password database.
    env.Set("HOME", std::nullopt);
    // The expected folder comes from the password database entry for the current user id.
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(DefaultRegistryFolder(), std::string(user->pw_dir) + "/.config/Ruvobox/registry/");
}

} // namespace
