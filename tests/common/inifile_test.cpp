#include "common/inifile.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "platform/ui/scriptedanswerer.h"
#include "tempfolder.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string Fixture(const char* name)
{
    return std::string(RUVOBOX_TEST_DATA_DIR) + "/common/" + name;
}

const std::string kReadOnlyQuestion
    = "\x93\xC7\x82\xDD\x8F\x6F\x82\xB5\x90\xEA\x97\x70\x82\xC5\x82\xB7\x81\x42"
      "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xDC\x82\xB7\x82\xA9";
const std::string kInquiry = "\x96\xE2\x8D\x87\x82\xED\x82\xB9";

TEST(IniRead, WindowsWrittenFile)
{
    std::string file = Fixture("windows_settings_cp932_crlf.ini");
    struct Case
    {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        { "FORM", "Left", "120" },
        { "form", "LEFT", "120" },
        { "COMMON", "JacketFolder", "C:\\Program Files\\Ruvobox\\jacket\\" },
        // "ソフトの表示 ～テスト～": trail bytes 0x5C stay as they are
        { "COMMON", "Title",
            "\x83\x5C\x83\x74\x83\x67\x82\xCC\x95\x5C\x8E\xA6\x20\x81\x60\x83\x65\x83\x58\x83\x67"
            "\x81\x60" },
        { "FILE", "2", "D:\\Music\\\x83\x5C.wav" },
        { "FILE", "3", "ER" },
        { "NOSECTION", "Left", "ER" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(IniReadString(file, c.section, c.key, ""), c.value);
    }
    EXPECT_EQ(IniReadString(file, "FILE", "3", "none"), "none");
    EXPECT_EQ(IniReadString("/nonexistent/x.ini", "FORM", "Left", ""), "ER");
    EXPECT_EQ(IniReadString("/nonexistent/x.ini", "FORM", "Left", "7"), "7");
}

TEST(IniRead, JunkLinesAndNoFinalLineBreak)
{
    std::string file = Fixture("junk_lines_no_final_break.ini");
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        { "A", "x", "1" }, { "A", "z", "ER" }, // only the first section of a name is read
        { "B", "Y", "two" }, // blanks around the name and the value
        { "A", "; x", "ER" }, { "", "key", "ER" }, // lines before any section belong to none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(IniReadString(file, c.section, c.key, ""), c.value);
    }
}

TEST(IniRead, QuotesAndTheMissingMarker)
{
    std::string content
        = "[S]\r\nq=\"ER\"\r\nbare=abc\r\nhalf=\"abc\r\nend=abc\"\r\nempty=\r\nlast=\"v\"";
    TempFolder temp;
    std::string file = temp.Path() + "q.ini";
    WriteFile(file, content);
    EXPECT_EQ(IniReadString(file, "S", "q", ""), "ER");
    EXPECT_EQ(IniReadString(file, "S", "bare", ""), "abc");
    EXPECT_EQ(IniReadString(file, "S", "half", ""), "abc");
    EXPECT_EQ(IniReadString(file, "S", "end", ""), "abc\"");
    EXPECT_EQ(IniReadString(file, "S", "empty", "d"), "");
    EXPECT_EQ(IniReadString(file, "S", "last", ""), "v");
}

TEST(IniRead, LineBreakStylesAndDoubleByteNames)
{
    // A lone CR and a lone LF end lines too; the section name ends in a trail byte 0x5D.
    std::string content = "[a]\rk=\"1\"\n[\x83\x5D]\r\nk=\"2\"\r\n[\x83\x7D]\r\nk=\"3\"\r\n";
    EXPECT_EQ(IniFindValue(content, "A", "K").value(), "\"1\"");
    EXPECT_EQ(IniFindValue(content, "\x83\x5D", "k").value(), "\"2\"");
    // Case folding does not touch the second byte of a double-byte character (0x5D vs 0x7D).
    EXPECT_EQ(IniFindValue(content, "\x83\x7D", "k").value(), "\"3\"");
    // "[" + kanji whose second byte is "]" is not a section line.
    EXPECT_FALSE(IniFindValue("[\x83\x5D\r\nk=1\r\n", "\x83", "k").has_value());
}

TEST(IniWrite, ChangesOneValueAndKeepsEveryOtherByte)
{
    TempFolder temp;
    std::string original = ReadFile(Fixture("windows_settings_cp932_crlf.ini"));
    std::string file = temp.Path() + "Ruvobox.ini";
    WriteFile(file, original);

    std::string newTitle = "\x95\x5C\x8E\xA6"; // "表示"
    ASSERT_TRUE(IniWriteString(file, "common", "TITLE", newTitle, false));
    std::string written = ReadFile(file);

    std::string oldLine = "Title="
                          "\"\x83\x5C\x83\x74\x83\x67\x82\xCC\x95\x5C\x8E\xA6\x20\x81\x60\x83\x65"
                          "\x83\x58\x83\x67\x81\x60\"";
    std::string expected = original;
    expected.replace(expected.find(oldLine), oldLine.size(), "Title=\"" + newTitle + "\"");
    EXPECT_EQ(written, expected);
    EXPECT_EQ(IniReadString(file, "COMMON", "Title", ""), newTitle);
}

TEST(IniWrite, NewKeysAndSections)
{
    struct Case
    {
        const char* name;
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    } cases[] = {
        { "new key after the section's last line", "[A]\r\nx=\"1\"\r\n\r\n[B]\r\ny=\"2\"\r\n", "A",
            "n", "[A]\r\nx=\"1\"\r\nn=\"v\"\r\n\r\n[B]\r\ny=\"2\"\r\n" },
        { "new key in the last section without a final break", "[A]\r\nx=\"1\"", "A", "n",
            "[A]\r\nx=\"1\"\r\nn=\"v\"\r\n" },
        { "new section at the end", "[A]\r\nx=\"1\"\r\n", "B", "n",
            "[A]\r\nx=\"1\"\r\n\r\n[B]\r\nn=\"v\"\r\n" },
        { "new section after a blank line", "[A]\r\n\r\n", "B", "n",
            "[A]\r\n\r\n[B]\r\nn=\"v\"\r\n" },
        { "empty file", "", "B", "n", "[B]\r\nn=\"v\"\r\n" },
        { "LF file stays LF", "[A]\nx=1\n", "A", "x", "[A]\nx=\"v\"\n" },
        { "existing key keeps its spelling", "[A]\r\n  X = 1 \r\n", "a", "x",
            "[A]\r\n  X =\"v\"\r\n" },
        { "empty section header line only", "[A]", "A", "n", "[A]\r\nn=\"v\"\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniSetValue(c.before, c.section, c.key, "\"v\""), c.after);
    }
    // A line break inside a value cannot add lines to the file.
    EXPECT_EQ(IniSetValue("[A]\r\n", "A", "k", "\"a\r\n[B]\""), "[A]\r\nk=\"a  [B]\"\r\n");
}

TEST(IniWrite, MissingFileIsCreatedOnlyWhenAsked)
{
    TempFolder temp;
    std::string file = temp.Path() + "LocalCDDB/sub/CdPlayer.ini";
    EXPECT_FALSE(IniWriteString(file, "1A2B", "Title", "x", false));
    EXPECT_FALSE(platform::FileExists(file));
    ASSERT_TRUE(IniWriteString(file, "1A2B", "Title", "x", true));
    EXPECT_EQ(ReadFile(file), "[1A2B]\r\nTitle=\"x\"\r\n");
}

TEST(IniWrite, ReadOnlyFileAsksFirst)
{
    TempFolder temp;
    std::string file = temp.Path() + "ro.ini";
    std::string original = "[A]\r\nx=\"1\"\r\n";
    platform::ScriptedAnswerer answers;
    platform::ScopedDialogProvider scope(answers);

    WriteFile(file, original);
    ::chmod(file.c_str(), 0444);
    answers.Answer(platform::kIdCancel);
    EXPECT_FALSE(IniWriteString(file, "A", "x", "2", false));
    EXPECT_EQ(ReadFile(file), original);
    EXPECT_TRUE(platform::IsReadOnly(file));

    answers.Answer(platform::kIdOk);
    EXPECT_TRUE(IniWriteString(file, "A", "x", "2", false));
    EXPECT_EQ(ReadFile(file), "[A]\r\nx=\"2\"\r\n");
    EXPECT_FALSE(platform::IsReadOnly(file));

    ASSERT_EQ(answers.Boxes().size(), 2u);
    EXPECT_EQ(answers.Boxes()[0].text, kReadOnlyQuestion);
    EXPECT_EQ(answers.Boxes()[0].caption, kInquiry);
    EXPECT_EQ(answers.Boxes()[0].flags, platform::kMbOkCancel | platform::kMbIconInformation);
    EXPECT_EQ(answers.UnexpectedCount(), 0u);

    // A writable file asks nothing.
    EXPECT_TRUE(IniWriteString(file, "A", "x", "3", false));
    EXPECT_EQ(answers.Boxes().size(), 2u);
}

TEST(IniWrite, AFailedWriteReportsAndKeepsTheOldFile)
{
    TempFolder temp;
    std::string file = temp.Path() + "db.ini";
    std::string original = "[A]\r\nx=\"1\"\r\n";
    WriteFile(file, original);
    platform::SetReplaceFaultHook(
        [](platform::ReplaceStep step) { return step != platform::ReplaceStep::Rename; });
    std::string error;
    EXPECT_FALSE(IniWriteString(file, "A", "x", "2", false, &error));
    platform::SetReplaceFaultHook(nullptr);
    EXPECT_NE(error.find("db.ini"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(file), original);
    EXPECT_EQ(platform::ListFolder(temp.Path())->size(), 1u);
}

TEST(IniRead, SeveralMegabytesWithManySections)
{
    // Every kind of line break, a lone CR too (each one read in a single pass over the text).
    for (std::string lineBreak : { "\r\n", "\n", "\r" }) {
        SCOPED_TRACE(lineBreak == "\r\n" ? "CR LF" : lineBreak == "\n" ? "LF" : "CR");
        std::string content;
        for (int i = 0; i < 5000; ++i) {
            content += "[" + std::to_string(10000 + i) + "]" + lineBreak;
            for (int t = 1; t <= 12; ++t)
                content += "Track" + std::to_string(t) + "=\"\x8B\xC8\x96\xBC " + std::to_string(t)
                    + " of a long title\"" + lineBreak;
        }
        ASSERT_GT(content.size(), 1'900'000u);
        EXPECT_EQ(IniFindValue(content, "14999", "Track12").value(),
            "\"\x8B\xC8\x96\xBC 12 of a long title\"");
        EXPECT_FALSE(IniFindValue(content, "15000", "Track1").has_value());
        std::string updated = IniSetValue(content, "14999", "Track13", "\"x\"");
        EXPECT_EQ(updated.size(), content.size() + 11 + lineBreak.size());
        EXPECT_EQ(IniFindValue(updated, "14999", "Track13").value(), "\"x\"");
    }
}

TEST(IniEditor, OpensAsTheSingleWriteDoes)
{
    TempFolder temp;
    platform::ScriptedAnswerer answers;
    platform::ScopedDialogProvider scope(answers);

    // A missing file: nothing unless asked to create it, then it and its folders appear on Save.
    const std::string missing = temp.Path() + "a/b/new.ini";
    std::string error = "stale";
    EXPECT_FALSE(TIniEditor::Open(missing, false, &error).has_value());
    EXPECT_EQ(error, "");
    std::optional<TIniEditor> created = TIniEditor::Open(missing, true);
    ASSERT_TRUE(created.has_value());
    EXPECT_FALSE(platform::FolderExists(temp.Path() + "a"));
    created->WriteString("S", "k", "v");
    EXPECT_EQ(created->ReadString("s", "K", ""), "v");
    EXPECT_EQ(created->ReadString("S", "other", ""), "ER");
    ASSERT_TRUE(created->Save());
    EXPECT_EQ(ReadFile(missing), "[S]\r\nk=\"v\"\r\n");

    // A read-only file: one question; Cancel opens nothing, OK makes it writable.
    const std::string readOnly = temp.Path() + "ro.ini";
    WriteFile(readOnly, "[A]\r\nx=\"1\"\r\n");
    ::chmod(readOnly.c_str(), 0444);
    answers.Answer(platform::kIdCancel);
    EXPECT_FALSE(TIniEditor::Open(readOnly, true).has_value());
    EXPECT_TRUE(platform::IsReadOnly(readOnly));
    answers.Answer(platform::kIdOk);
    std::optional<TIniEditor> agreed = TIniEditor::Open(readOnly, false);
    ASSERT_TRUE(agreed.has_value());
    EXPECT_FALSE(platform::IsReadOnly(readOnly));
    EXPECT_EQ(answers.Boxes().size(), 2u);
    EXPECT_EQ(answers.Boxes()[1].text, kReadOnlyQuestion);
    EXPECT_EQ(answers.UnexpectedCount(), 0u);
}

TEST(IniEditor, ASaveThatChangesNothingDoesNotRewrite)
{
    TempFolder temp;
    const std::string file = temp.Path() + "same.ini";
    WriteFile(file, "[A]\r\nx=\"1\"\r\ny=\"2\"");
    int opens = 0;
    platform::SetReplaceFaultHook([&opens](platform::ReplaceStep step) {
        opens += step == platform::ReplaceStep::Open;
        return true;
    });
    std::optional<TIniEditor> ini = TIniEditor::Open(file, false);
    ASSERT_TRUE(ini.has_value());
    ini->WriteString("a", "X", "1");
    ini->WriteString("A", "y", "2");
    EXPECT_TRUE(ini->Save());
    EXPECT_EQ(opens, 0);
    ini->WriteString("A", "z", "3");
    EXPECT_TRUE(ini->Save());
    platform::SetReplaceFaultHook(nullptr);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(ReadFile(file), "[A]\r\nx=\"1\"\r\ny=\"2\"\r\nz=\"3\"\r\n");
}

// Runs body with the effective user "nobody" when the test runs as root (root writes into any
// folder), so that folder permissions apply; as any other user body runs as it is. nullopt
// when root cannot be given up here (a user namespace that maps no other user).
std::optional<bool> AsUnprivilegedUser(const std::function<bool()>& body)
{
    const bool isRoot = ::geteuid() == 0;
    if (isRoot && ::seteuid(65534) != 0)
        return std::nullopt;
    const bool result = body();
    if (isRoot && ::seteuid(0) != 0)
        ADD_FAILURE() << "cannot return to root";
    return result;
}

TEST(IniEditor, AValueCp932LacksTurnsTheFileIntoUtf8AndBackWhenItFitsAgain)
{
    TempFolder temp;
    const std::string file = temp.Path() + "Ruvobox.ini";
    const std::string windows = "[FORM]\r\nLeft=\"120\"\r\n[COMMON]\r\nTitle=\"\x83\x5C\x95\x5C\"\r\n";
    WriteFile(file, windows);

    // Every other value keeps its characters; the file is UTF-8 with a byte-order mark now.
    const std::string folder = platform::Utf8ToAnsi("/home/jos\xC3\xA9/\xED\x95\x9C");
    ASSERT_TRUE(IniWriteString(file, "COMMON", "JacketFolder", folder, false));
    EXPECT_EQ(ReadFile(file),
        "\xEF\xBB\xBF[FORM]\r\nLeft=\"120\"\r\n[COMMON]\r\nTitle=\"\xE3\x82\xBD\xE8\xA1\xA8\"\r\n"
        "JacketFolder=\"/home/jos\xC3\xA9/\xED\x95\x9C\"\r\n");
    EXPECT_EQ(IniReadString(file, "COMMON", "JacketFolder", ""), folder);
    EXPECT_EQ(IniReadString(file, "COMMON", "Title", ""), "\x83\x5C\x95\x5C");
    auto editor = TIniEditor::Open(file, false);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->ReadString("COMMON", "JacketFolder", ""), folder);

    // Back to plain CP932 once nothing needs more.
    editor->WriteString("COMMON", "JacketFolder", "/music");
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(ReadFile(file), windows + "JacketFolder=\"/music\"\r\n");
}

TEST(IniEditor, AFailedSaveKeepsTheOriginalAndReports)
{
    const std::string original = "[FORM]\r\nx=\"1\"\r\n[MINE]\r\nkeep=\"\x95\x5C\"\r\n";
    struct Case
    {
        const char* name;
        std::function<bool(platform::ReplaceStep)> hook; // a fault at one step, or none
        bool lockFolder; // the file's folder refuses new files
        bool limitFileSize; // the system refuses to let a file grow (a real write fault)
    };
    const Case cases[] = {
        { "temporary file refused",
            [](platform::ReplaceStep s) { return s != platform::ReplaceStep::Open; }, false,
            false },
        { "write fails", [](platform::ReplaceStep s) { return s != platform::ReplaceStep::Write; },
            false, false },
        { "flush fails", [](platform::ReplaceStep s) { return s != platform::ReplaceStep::Flush; },
            false, false },
        { "rename fails",
            [](platform::ReplaceStep s) { return s != platform::ReplaceStep::Rename; }, false,
            false },
        { "folder that refuses new files", nullptr, true, false },
        { "file size limit of the process", nullptr, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string folder = temp.Path() + "settings/";
        ASSERT_TRUE(platform::CreateFolders(folder));
        const std::string file = folder + "Ruvobox.ini";
        WriteFile(file, original);
        std::optional<TIniEditor> ini = TIniEditor::Open(file, false);
        ASSERT_TRUE(ini.has_value());
        for (int i = 0; i < 40; ++i)
            ini->WriteString("COMMON", ("key" + std::to_string(i)).c_str(), "a long enough value");

        platform::SetReplaceFaultHook(c.hook);
        std::string error;
        bool saved = false;
        if (c.lockFolder) {
            ::chmod(temp.Path().c_str(), 0755);
            ::chmod(folder.c_str(), 0555);
            std::optional<bool> result = AsUnprivilegedUser([&] { return ini->Save(&error); });
            ::chmod(folder.c_str(), 0755);
            if (!result) {
                std::printf("note: %s: cannot give up root here, case not run\n", c.name);
                platform::SetReplaceFaultHook(nullptr);
                continue;
            }
            saved = *result;
        } else if (c.limitFileSize) {
            struct rlimit old
            {
            };
            ::getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit small = old;
            small.rlim_cur = 64;
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &small);
            saved = ini->Save(&error);
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            saved = ini->Save(&error);
        }
        platform::SetReplaceFaultHook(nullptr);

        EXPECT_FALSE(saved);
        EXPECT_NE(error.find("Ruvobox.ini"), std::string::npos) << error;
        EXPECT_EQ(ReadFile(file), original);
        // No temporary file is left beside it.
        EXPECT_EQ(platform::ListFolder(folder)->size(), 1u);
        // The same editor saves once the fault is gone, with all its writes.
        ASSERT_TRUE(ini->Save(&error)) << error;
        EXPECT_EQ(IniReadString(file, "common", "KEY39", ""), "a long enough value");
        EXPECT_EQ(IniReadString(file, "MINE", "keep", ""), "\x95\x5C");
    }
}

TEST(IniEditor, AFolderThatCannotBeCreatedIsReported)
{
    TempFolder temp;
    WriteFile(temp.Path() + "plain", "a file, not a folder");
    const std::string file = temp.Path() + "plain/sub/Ruvobox.ini";
    std::optional<TIniEditor> ini = TIniEditor::Open(file, true);
    ASSERT_TRUE(ini.has_value());
    ini->WriteString("FORM", "x", "1");
    std::string error;
    EXPECT_FALSE(ini->Save(&error));
    EXPECT_NE(error.find("plain/sub/"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(temp.Path() + "plain"), "a file, not a folder");
}

} // namespace
