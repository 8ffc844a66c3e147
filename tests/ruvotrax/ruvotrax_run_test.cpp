// RuvoTrax as a process, on virtual drives, through both transports.

#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/drives/cdtextencoder.h"
#include "platform/text/text.h"
#include "tests/drives/discfolder.h"

extern char** environ;

namespace {

struct ProgramRun
{
    std::string out;
    std::string err;
    int exitCode = -1;
};

// Runs RuvoTrax with the given arguments and drive folders (no real drives); with aspi the
// test ASPI library is on the library path.
ProgramRun RunRuvoTrax(const std::vector<std::string>& args, const std::string& virtualCd, bool aspi = false)
{
    std::vector<std::string> env = { "RUVOBOX_REAL_CD=0", "RUVOBOX_VIRTUAL_CD=" + virtualCd };
    if (aspi)
        env.push_back(std::string("LD_LIBRARY_PATH=") + ASPI_TEST_DIR);
    for (char** e = environ; *e; ++e) {
        std::string_view var(*e);
        if (var.rfind("RUVOBOX_", 0) != 0 && var.rfind("LD_LIBRARY_PATH=", 0) != 0)
            env.emplace_back(var);
    }
    std::vector<std::string> argv = { RUVOTRAX_PATH };
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp, envp;
    for (auto& a : argv)
        argvp.push_back(a.data());
    argvp.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe(outPipe), 0);
    EXPECT_EQ(::pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProgramRun run;
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        ADD_FAILURE() << "cannot start RuvoTrax";
        return run;
    }
    // The report is small; read stdout, then stderr.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(outPipe[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<size_t>(n));
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<size_t>(n));
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kSecondDisc = "PERFORMER \"Other Band\"\nTITLE \"Second Disc\"\n"
                                "FILE \"disc.bin\" BINARY\n"
                                "TRACK 01 AUDIO\nTITLE \"Only\"\nINDEX 01 00:00:00\n";

TEST(RuvoTraxRunTest, DemoDiscReportIsByteForByteTheExpectedOne)
{
    ProgramRun run = RunRuvoTrax({ "D:" }, DEMODISC_DIR);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    std::string expected = ReadAll(std::string(RUVOBOX_TEST_DATA_DIR) + "/ruvotrax/demo-disc-report.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(run.out, expected);
    // The titles are CP932 on the disc and in the report.
    EXPECT_NE(platform::AnsiToUtf8(run.out).find("Track  2:  0:08  ゲスト歌手 / ソの字のワルツ"), std::string::npos);
}

TEST(RuvoTraxRunTest, AspiTransportReadsTheSameDisc)
{
    ProgramRun spti = RunRuvoTrax({ "D:" }, DEMODISC_DIR);
    ProgramRun aspi = RunRuvoTrax({ "D:" }, DEMODISC_DIR, true);
    EXPECT_EQ(aspi.exitCode, 0);
    EXPECT_NE(aspi.out.find("//ASPI:true SPTI:False\r\n"), std::string::npos) << aspi.out;
    // Everything after the transport line is the same.
    auto tail = [](const std::string& report) { return report.substr(report.find("Artist")); };
    EXPECT_EQ(tail(aspi.out), tail(spti.out));
}

TEST(RuvoTraxRunTest, ChoosesTheDriveFromTheArgument)
{
    DiscFolder second(kSecondDisc, 300);
    const std::string drives = std::string(DEMODISC_DIR) + ":" + second.Path();
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        bool aspi;
        std::string header;
        std::string title;
    };
    const Case cases[] = {
        { "e: reads E", { "e:" }, false, "//OS_ver 8 DRV:D (2 e:)\r\n//drvs=DE drv=E: drvno=1\r\n", "Second Disc" },
        { "e: through ASPI reads the second CD device", { "e:" }, true,
            "//OS_ver 8 DRV:D (2 e:)\r\n//drvs=DE drv=E: drvno=1\r\n", "Second Disc" },
        { "X: is no drive: the first is read", { "X:" }, false,
            "//OS_ver 8 DRV:D (2 X:)\r\n//drvs=DE drv=D: drvno=0\r\n", "\x83\x8b" }, // ル
        { "two arguments: the first drive", { "E:", "x" }, false,
            "//OS_ver 8 DRV:D (3 x)\r\n//drvs=DE drv=D: drvno=0\r\n", "\x83\x8b" },
        { "empty argument: the first drive", { "" }, false,
            "//OS_ver 8 DRV:D (2 )\r\n//drvs=DE drv=D: drvno=0\r\n", "\x83\x8b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunRuvoTrax(c.args, drives, c.aspi);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.substr(0, c.header.size()), c.header);
        EXPECT_NE(run.out.find("Title   : " + c.title), std::string::npos) << run.out;
    }
}

TEST(RuvoTraxRunTest, WithoutArgumentTheProgramNameIsTheLastWord)
{
    ProgramRun run = RunRuvoTrax({}, DEMODISC_DIR);
    EXPECT_EQ(run.out.substr(0, run.out.find("\r\n")), std::string("//OS_ver 8 DRV:D (1 ") + RUVOTRAX_PATH + ")");
}

TEST(RuvoTraxRunTest, UnreadableDiscsGiveAFullReportWithQuestionMarks)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        { "tray open",
            [](const std::string& f) {
                WriteFile(f + "disc.cue", kSecondDisc);
                WritePatternBin(f + "disc.bin", 300);
                WriteFile(f + ".tray-open", "");
            } },
        { "no disc", [](const std::string&) {} },
        { "truncated cue sheet",
            [](const std::string& f) {
                WriteFile(f + "disc.cue", std::string(kSecondDisc).substr(0, 90));
                WritePatternBin(f + "disc.bin", 300);
            } },
        { "cue naming a missing file", [](const std::string& f) { WriteFile(f + "disc.cue", kSecondDisc); } },
        { "tracks out of order",
            [](const std::string& f) {
                WriteFile(f + "disc.cue", "FILE disc.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                          "TRACK 01 AUDIO\nINDEX 01 00:01:00\n");
                WritePatternBin(f + "disc.bin", 300);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.make(folder.Path());
        for (bool aspi : { false, true }) {
            SCOPED_TRACE(aspi ? "ASPI" : "pass-through");
            ProgramRun run = RunRuvoTrax({ "D:" }, folder.Path(), aspi);
            EXPECT_EQ(run.exitCode, 0);
            std::string transport = aspi ? "//ASPI:true SPTI:False\r\n" : "//SPTI:true ASPI:False\r\n";
            EXPECT_EQ(run.out, "//OS_ver 8 DRV:D (2 D:)\r\n//drvs=D drv=D: drvno=0\r\n" + transport
                    + "Artist  : ?\r\nTitle   : ?\r\n//ExtendedData Empty\r\n\r\n");
        }
    }
}

TEST(RuvoTraxRunTest, NoDriveAtAll)
{
    ProgramRun run = RunRuvoTrax({ "D:" }, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "//OS_ver 8 DRV:- (2 D:)\r\n//drvs= drv= drvno=0\r\n//SPTI:true ASPI:False\r\n"
                       "Artist  : ?\r\nTitle   : ?\r\n//ExtendedData Empty\r\n\r\n");
}

TEST(RuvoTraxRunTest, RawCdTextFilesAreReadAsTheDriveWouldReturnThem)
{
    // Packs with wrong CRCs are still read (the reader does not check them); a gap in the
    // sequence numbers ends the reading; an overlong string is cut.
    auto packs = [](std::vector<std::string> titles) {
        platform::CdTextContent content;
        content.firstTrack = 1;
        content.lastTrack = 1;
        content.strings[0] = std::move(titles);
        return *platform::EncodeCdText(content);
    };
    struct Case
    {
        const char* name;
        std::string cdt;
        std::string title;
        std::string track;
    };
    std::string badCrc = packs({ "Album", "Song" });
    badCrc[16] ^= 0x5A;
    std::string gap = packs({ "Album", std::string(20, 'S') });
    gap[18 + 2] = 9; // the second pack's sequence number
    std::string overlong = packs({ "Album", std::string(400, 'L') });
    std::string withHeader = std::string("\x00\x00\x00\x00", 4) + packs({ "Header", "Song" });
    const Case cases[] = {
        { "wrong CRCs", badCrc, "Album", "Song" },
        { "gap in sequence numbers", gap, "Album", "" },
        { "string longer than 255 bytes", overlong, "Album", std::string(255, 'L') },
        { "file with the 4-byte header", withHeader, "Header", "Song" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder.Path() + "disc.cue",
            "CDTEXTFILE \"disc.cdt\"\nFILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
        WriteFile(folder.Path() + "disc.cdt", c.cdt);
        WritePatternBin(folder.Path() + "disc.bin", 300);
        ProgramRun run = RunRuvoTrax({ "D:" }, folder.Path());
        EXPECT_NE(run.out.find("Title   : " + c.title + "\r\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Track  1:  0:04  " + c.track + "\r\n"), std::string::npos) << run.out;
    }
}

} // namespace
