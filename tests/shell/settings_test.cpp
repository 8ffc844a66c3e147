// The settings file: keys read into the options dialog's controls and the window, the values
// of missing and broken keys, the write probe and its fallback to the temporary folder, and
// the save as one replace of the file.

#include <fstream>
#include <optional>

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "common/inifile.h"
#include "guitestapp.h"
#include "platform/fs/fs.h"
#include "ruvobox/shell/settings.h"

using ::testing::HasSubstr;

namespace {

// Adds nothing to FormFixture; the tests below use its Start and Finish, which read and save the
// settings, and its members for the program folder, the settings path, the form, the options
// dialog and the recorded message boxes.
class SettingsTest : public FormFixture
{
};

// Each case writes one settings file, starts the form so the file is read, checks the controls,
// then finishes so the next case starts from its own file.
TEST_F(SettingsTest, BrokenAndMissingValuesReadAsSpecified)
{
    // The jacket case needs an existing relative folder to keep; the playlist case points at an
    // absolute folder that does not exist.
    std::filesystem::create_directories(m_program / "myjackets");
    struct Case
    {
        const char* name;
        std::string content;
        // Called after Start with the main form and the options dialog that read the case's file.
        std::function<void(TForm1&, TfrmOption&)> check;
    };
    const Case cases[] = {
        { "non-numeric x and y move the window to 0", "[FORM]\r\nx=\"x\"\r\ny=\"12a\"\r\n",
            [](TForm1& f, TfrmOption&) {
                // Both coordinates fail to parse, so each reads as 0, and the remembered left edge
                // follows the read value.
                EXPECT_EQ(f.pos(), QPoint(0, 0));
                EXPECT_EQ(f.RememberedLeft, 0);
            } },
        { "negative x keeps the window's edge", "[FORM]\r\nx=\"-20\"\r\ny=\"30\"\r\n",
            [](TForm1& f, TfrmOption&) { EXPECT_EQ(f.pos(), QPoint(0, 30)); } },
        { "missing gamen opens the jacket screen", "[FORM]\r\nx=\"1\"\r\n",
            [](TForm1& f, TfrmOption& o) {
                // With no gamen key the jacket screen is chosen, the playlist panel stays hidden,
                // and the options dialog marks the default screen.
                EXPECT_EQ(f.CheckedScreen(), TScreen::Jacket);
                EXPECT_FALSE(f.pnlPlayList->isVisible());
                EXPECT_TRUE(o.rdioDefault->Checked());
            } },
        { "staytime 75 leaves the spin box", "[COMMON]\r\nstaytime=\"75\"\r\n",
            [](TForm1&, TfrmOption& o) { EXPECT_EQ(o.spnStayTime->Value(), 6); } },
        { "staytime 12 is taken", "[COMMON]\r\nstaytime=\"12\"\r\n",
            [](TForm1&, TfrmOption& o) { EXPECT_EQ(o.spnStayTime->Value(), 12); } },
        { "staytime junk leaves the spin box", "[COMMON]\r\nstaytime=\"abc\"\r\n",
            [](TForm1&, TfrmOption& o) { EXPECT_EQ(o.spnStayTime->Value(), 6); } },
        { "missing keys: sysautoplay true, autoplay and the others false", "[COMMON]\r\n",
            [](TForm1&, TfrmOption& o) {
                // A missing sysautoplay key checks the box, while the other missing yes/no keys
                // leave their boxes unchecked.
                EXPECT_TRUE(o.chkNoAutoPlay->Checked());
                EXPECT_FALSE(o.chkAutoStartPlay->Checked());
                EXPECT_FALSE(o.chkCdPlayMode->Checked());
                EXPECT_FALSE(o.chkSaveToLocalCDDB->Checked());
                EXPECT_FALSE(o.chkDisplayImageFilename->Checked());
                EXPECT_FALSE(o.chkArtistDefault->Checked());
                EXPECT_FALSE(o.chkTagUnicode->Checked());
                // A missing artistdefaultname gives the fallback name, converted with Ansi like
                // the other Japanese text here.
                EXPECT_EQ(o.edtArtistDefault->Text(), Ansi("演者不明"));
            } },
        { "junk yes/no values are false, TRUE in any case is true",
            "[COMMON]\r\nautoplay=\"yes\"\r\nshuffleplay=\"TRUE\"\r\nsysautoplay=\"1\"\r\n",
            [](TForm1&, TfrmOption& o) {
                // autoplay "yes" and sysautoplay "1" both read as false, even though a missing
                // sysautoplay reads as true; only "TRUE" in some letter case reads as true.
                EXPECT_FALSE(o.chkAutoStartPlay->Checked());
                EXPECT_TRUE(o.chkShuffle->Checked());
                EXPECT_FALSE(o.chkNoAutoPlay->Checked());
            } },
        { "artist name of blanks and ideographic spaces falls back",
            Ansi("[COMMON]\r\nartistdefaultname=\"　 　\"\r\n"),
            [](TForm1&, TfrmOption& o) {
                // Half-width blanks and ideographic spaces are both trimmed, so the name becomes
                // empty and the fallback name is used.
                EXPECT_EQ(o.edtArtistDefault->Text(), Ansi("演者不明"));
            } },
        { "artist name is trimmed", Ansi("[COMMON]\r\nartistdefaultname=\"　山田 \"\r\n"),
            [](TForm1&, TfrmOption& o) { EXPECT_EQ(o.edtArtistDefault->Text(), Ansi("山田")); } },
        { "missing folder falls back, existing relative folder is kept",
            "[FILE]\r\njacketpath=\"myjackets\"\r\nplaylistpath=\"/no/such/folder\"\r\n"
            "myjacketpath=\"\"\r\nlcddbpath=\"db/x.ini\"\r\n",
            [](TForm1&, TfrmOption& o) {
                // The existing relative folder "myjackets" is kept as written.
                EXPECT_EQ(TfrmOption::PathValue(o.edtImagePath), "myjackets");
                // The playlist folder does not exist, so the default "playlist" is used. An empty
                // myjacketpath gives the default image file, and a missing helppath gives
                // "readme.txt".
                EXPECT_EQ(TfrmOption::PathValue(o.edtPlayListPath), "playlist");
                EXPECT_EQ(TfrmOption::PathValue(o.edtImageDefaultPath), "MyZazeJacket.jpg");
                EXPECT_EQ(TfrmOption::PathValue(o.edtLocalCDDBPath), "db/x.ini");
                EXPECT_EQ(TfrmOption::PathValue(o.edtHelpFilenamePath), "readme.txt");
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must be written before Start, because settings are only read at start.
        WriteFile(SettingsPath(), c.content);
        Start();
        c.check(*m_form, *m_option);
        // Keep this run's save out of the next case.
        Finish();
    }
    // No case raises a message box, so broken and missing values are handled without asking.
    EXPECT_EQ(m_dialogs.Boxes().size(), 0u);
}

TEST_F(SettingsTest, FolderInsideProgramFolderIsStoredRelativeAndReadBack)
{
    std::filesystem::create_directories(m_program / "covers");
    Start();
    // A folder under the program folder should be saved relative to it, while one outside it
    // should be saved as given.
    TfrmOption::SetPathValue(m_option->edtImagePath, ProgramFolder() + "covers");
    TfrmOption::SetPathValue(m_option->edtPlayListPath, "/elsewhere/lists");
    Finish();
    const std::string saved = ReadFile(SettingsPath());
    EXPECT_THAT(saved, HasSubstr("jacketpath=\"covers\""));
    EXPECT_THAT(saved, HasSubstr("playlistpath=\"/elsewhere/lists\""));

    // A second start reads the relative value back. PathValue and the edit text both give
    // "covers".
    Start();
    EXPECT_EQ(TfrmOption::PathValue(m_option->edtImagePath), "covers");
    // The edit shows the value; the full value is its hint.
    EXPECT_EQ(m_option->edtImagePath->Text(), "covers");
}

TEST_F(SettingsTest, TagUnicodeIsSavedAfterTheOtherCommonKeysAndReadBack)
{
    Start();
    EXPECT_FALSE(m_option->chkTagUnicode->Checked());
    // Each pass saves, checks the file, then starts again. The next pass therefore changes a
    // freshly read form, and the read-back check covers both values.
    for (const bool checked : { true, false }) {
        SCOPED_TRACE(checked);
        m_option->chkTagUnicode->SetChecked(checked);
        Finish();
        const std::string saved = ReadFile(SettingsPath());
        // Booleans are saved as "True" or "False", quoted like every other value.
        const std::string line = checked ? "tagunicode=\"True\"" : "tagunicode=\"False\"";
        ASSERT_THAT(saved, HasSubstr(line));
        // The new key follows every key the section had before it.
        EXPECT_LT(saved.find("dspimagename="), saved.find(line));
        // The key must also come before the [FILE] header that follows the COMMON keys.
        EXPECT_LT(saved.find(line), saved.find("[FILE]"));
        Start();
        EXPECT_EQ(m_option->chkTagUnicode->Checked(), checked);
    }
}

TEST_F(SettingsTest, ReplayGainIsSavedAfterTagUnicodeAndReadBack)
{
    Start();
    EXPECT_EQ(m_option->cmbReplayGain->ItemIndex(), 0);
    // Index 0 is "off", 1 is "track" and 2 is "album". Going 2, 1, 0 makes every save change the
    // value read back from the previous one.
    const std::pair<int, const char*> choices[] = { { 2, "album" }, { 1, "track" }, { 0, "off" } };
    for (const auto& [index, value] : choices) {
        SCOPED_TRACE(value);
        m_option->cmbReplayGain->SetItemIndex(index);
        Finish();
        const std::string saved = ReadFile(SettingsPath());
        const std::string line = std::string("replaygain=\"") + value + "\"";
        ASSERT_THAT(saved, HasSubstr(line));
        // replaygain is placed after tagunicode and still inside COMMON.
        EXPECT_LT(saved.find("tagunicode="), saved.find(line));
        EXPECT_LT(saved.find(line), saved.find("[FILE]"));
        Start();
        EXPECT_EQ(m_option->cmbReplayGain->ItemIndex(), index);
    }
}

TEST_F(SettingsTest, GaplessIsSavedAfterReplayGainAndReadBack)
{
    Start();
    EXPECT_FALSE(m_option->chkGapless->Checked());
    for (const bool checked : { true, false }) {
        SCOPED_TRACE(checked);
        m_option->chkGapless->SetChecked(checked);
        Finish();
        const std::string saved = ReadFile(SettingsPath());
        const std::string line = checked ? "gapless=\"True\"" : "gapless=\"False\"";
        ASSERT_THAT(saved, HasSubstr(line));
        // gapless follows replaygain in the same way.
        EXPECT_LT(saved.find("replaygain="), saved.find(line));
        EXPECT_LT(saved.find(line), saved.find("[FILE]"));
        Start();
        EXPECT_EQ(m_option->chkGapless->Checked(), checked);
    }
}

TEST_F(SettingsTest, ReplayGainValuesOtherThanTrackAndAlbumReadAsOff)
{
    // Only "track" and "album" are recognised, with any letter case ("Album" gives 2). A number,
    // two words, an empty value or a missing key all give index 0.
    const std::pair<const char*, int> cases[] = {
        { "[COMMON]\r\n", 0 },
        { "[COMMON]\r\nreplaygain=\"track\"\r\n", 1 },
        { "[COMMON]\r\nreplaygain=\"Album\"\r\n", 2 },
        { "[COMMON]\r\nreplaygain=\"loud\"\r\n", 0 },
        { "[COMMON]\r\nreplaygain=\"2\"\r\n", 0 },
        { "[COMMON]\r\nreplaygain=\"track album\"\r\n", 0 },
        { "[COMMON]\r\nreplaygain=\"\"\r\n", 0 },
    };
    for (const auto& [content, index] : cases) {
        SCOPED_TRACE(content);
        WriteFile(SettingsPath(), content);
        Start();
        EXPECT_EQ(m_option->cmbReplayGain->ItemIndex(), index);
        Finish();
    }
}

TEST_F(SettingsTest, ReadOnlyFileAsksAndOnCancelTheTemporaryFolderTakesTheSettings)
{
    WriteFile(SettingsPath(), "[FORM]\r\ngamen=\"systeminif\"\r\n");
    // Makes the settings file read-only, so the save has to ask before writing it.
    chmod(SettingsPath().c_str(), 0444);
    Start();
    // "systeminif" selects the system screen.
    EXPECT_EQ(m_form->CheckedScreen(), TScreen::System);
    // Switching to the playlist screen gives the save a gamen value that differs from the file.
    m_form->mnuPlayListClick(m_form->mnuPlayList);
    // Cancel is given only to the read-only question.
    m_dialogs.AnswerWhen(Ansi("読み出し専用です。書き込みますか"), platform::kIdCancel);
    Finish();

    // Asserted first so that indexing the first box cannot run past an empty list.
    ASSERT_GE(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, Ansi("読み出し専用です。書き込みますか"));
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, Ansi("問合わせ"));
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);
    // The stale file beside the program is untouched; the settings are in the fallback.
    EXPECT_EQ(ReadFile(SettingsPath()), "[FORM]\r\ngamen=\"systeminif\"\r\n");
    const std::string fallback = TempFolder() + "Ruvobox.ini";
    // The fallback is Ruvobox.ini in the temporary folder, and it holds the new screen.
    EXPECT_THAT(ReadFile(fallback), HasSubstr("gamen=\"playlist\""));

    // The next start still reads the stale file first.
    Start();
    // The file beside the program is still read first, so the stale screen comes back.
    EXPECT_EQ(m_form->CheckedScreen(), TScreen::System);
}

TEST_F(SettingsTest, ReadOnlyFileAnsweredOkIsWrittenInPlace)
{
    WriteFile(SettingsPath(), "[FORM]\r\ngamen=\"systeminif\"\r\n");
    chmod(SettingsPath().c_str(), 0444);
    Start();
    // OK is the answer to the single question asked on save.
    m_dialogs.Answer(platform::kIdOk);
    Finish();
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);
    // The existing key survives, and the defaults such as autoplay are added to the same file. No
    // fallback file is made.
    EXPECT_THAT(ReadFile(SettingsPath()), HasSubstr("gamen=\"systeminif\""));
    EXPECT_THAT(ReadFile(SettingsPath()), HasSubstr("autoplay=\"True\""));
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "Ruvobox.ini"));
}

TEST_F(SettingsTest, SettingsFolderThatRefusesTheWriteFallsBackToTemporaryFolder)
{
    // The program's "folder" is a plain file here, so nothing can be created in it, not even
    // by root.
    const std::string blocked = (m_root / "blocked").string();
    WriteFile(blocked, "not a folder");
    // The form is built by hand because its program folder must be the blocked path, not the
    // fixture's.
    TFormEnvironment env;
    env.exePath = blocked + "/Ruvobox";
    env.tempFolder = TempFolder();
    // The drive lister is replaced by one that returns a single drive.
    env.listCdDrives = []() { return std::vector<std::string> { "D:\\" }; };
    auto form = std::make_unique<TTestForm1>(env);
    TfrmOption option(form.get());
    TfrmVersion version(form.get());
    form->AttachDialogs(&option, &version);
    form->show();
    form->close();
    // A folder that cannot be written moves the settings to the temporary folder without asking,
    // unlike a read-only file.
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    // The form's settings path itself switches to the fallback, and the save lands there.
    EXPECT_EQ(form->SettingsFilePath, TempFolder() + "Ruvobox.ini");
    EXPECT_THAT(ReadFile(TempFolder() + "Ruvobox.ini"), HasSubstr("autoplay=\"True\""));
}

TEST_F(SettingsTest, NeitherPlaceWritableSavesNothingAndSaysNothing)
{
    const std::string blocked = (m_root / "blocked").string();
    WriteFile(blocked, "not a folder");
    TFormEnvironment env;
    env.exePath = blocked + "/Ruvobox";
    // The temporary folder also lies under the plain file, so neither place can be written.
    env.tempFolder = blocked + "/tmp/";
    env.listCdDrives = []() { return std::vector<std::string> { "D:\\" }; };
    auto form = std::make_unique<TTestForm1>(env);
    TfrmOption option(form.get());
    // This form gets no version dialog.
    form->AttachDialogs(&option, nullptr);
    form->show();
    form->close();
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    // With both places refused, no message is shown and the blocking file is not touched.
    EXPECT_EQ(ReadFile(blocked), "not a folder");
}

TEST_F(SettingsTest, UnknownKeysStayInTheFile)
{
    // A key the program does not use in a known section, and a whole unknown section, must survive
    // a read and a save.
    WriteFile(SettingsPath(), "[FORM]\r\nICON=\"APPICON.BMP\"\r\n[MINE]\r\nkeep=\"1\"\r\n");
    Start();
    Finish();
    const std::string saved = ReadFile(SettingsPath());
    EXPECT_THAT(saved, HasSubstr("ICON=\"APPICON.BMP\""));
    EXPECT_THAT(saved, HasSubstr("[MINE]\r\nkeep=\"1\""));
}

// Counts the replaces of files (each one a flushed temporary file renamed over the old one)
// while it lives; failAt makes the replace with that number (from 1) fail at its rename.
class ReplaceCounter
{
public:
    explicit ReplaceCounter(int failAt = 0)
    {
        // The hook is consulted at each step of a replace. Returning false makes that step fail.
        platform::SetReplaceFaultHook([this, failAt](platform::ReplaceStep step) {
            // Counting at Open counts each replace once, before its rename. With failAt 0 the
            // count is already at least 1 at any rename, so nothing fails.
            if (step == platform::ReplaceStep::Open)
                ++m_count;
            return !(step == platform::ReplaceStep::Rename && m_count == failAt);
        });
    }
    // Removes the hook so that replaces after this object's scope are neither counted nor failed.
    ~ReplaceCounter() { platform::SetReplaceFaultHook(nullptr); }
    int Count() const { return m_count; }

private:
    int m_count = 0;
};

TEST_F(SettingsTest, OneReplaceGivesTheBytesOfTheKeyByKeyWrites)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> content; // nullopt: no settings file
    };
    // The cases cover line-ending styles, duplicates, foreign sections, comments, CP932 bytes, a
    // missing final break and a byte order mark. Each must come out exactly as separate key writes
    // would leave it.
    const Case cases[] = {
        { "no file", std::nullopt },
        { "empty file", "" },
        { "CR LF with every section",
            "[FORM]\r\ndate=\"old\"\r\nx=\"10\"\r\ny=\"20\"\r\ngamen=\"songinif\"\r\n\r\n"
            "[COMMON]\r\nautoplay=\"False\"\r\nstaytime=\"12\"\r\n\r\n[FILE]\r\n"
            "jacketpath=\"jacket\"\r\n" },
        { "LF lines",
            "[FORM]\nx=\"10\"\ngamen=\"systeminif\"\n\n[COMMON]\nshuffleplay=\"True\"\n" },
        { "lone CR lines", "[FORM]\rx=\"10\"\r[COMMON]\rstaytime=\"30\"\r" },
        { "duplicate keys and a repeated section",
            "[COMMON]\r\nautoplay=\"True\"\r\nAUTOPLAY=\"False\"\r\n[FORM]\r\nx=\"1\"\r\n"
            "[COMMON]\r\nshuffleplay=\"True\"\r\nautoplay=\"x\"\r\n" },
        { "the same keys in other sections",
            "[OTHER]\r\nx=\"5\"\r\nautoplay=\"keep\"\r\njacketpath=\"keep\"\r\n[FORM]\r\ny="
            "\"3\"\r\n" },
        { "unknown sections and keys, comments and blanks",
            "; written by hand\r\n[MINE]\r\nkeep = \"1\" \r\n\r\n[FORM]\r\nICON=\"APPICON.BMP\"\r\n"
            "  x = 7 \r\n;x=\"9\"\r\n[ZZZ]\r\n\r\n" },
        { "only FORM, COMMON and FILE missing", "[FORM]\r\nx=\"4\"\r\ny=\"4\"\r\n" },
        { "CP932 values and names",
            Ansi("[COMMON]\r\nartistdefaultname=\"ソフト表示\"\r\n[表ソ]\r\n名前=\"値ソ\"\r\n[FILE]"
                 "\r\n"
                 "helppath=\"説明ソ.txt\"\r\n") },
        { "no final line break", "[FORM]\r\nx=\"1\"\r\n[FILE]\r\nhelppath=\"readme.txt\"" },
        { "UTF-8 byte order mark", "\xEF\xBB\xBF[FORM]\r\nx=\"1\"\r\n" },
    };
    // The reference copy lives in the temporary folder, so it cannot change the program folder the
    // save writes to.
    const std::string reference = TempFolder() + "reference.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first so that a previous case leaves nothing behind, and the "no
        // file" case really starts with no file.
        std::filesystem::remove(SettingsPath());
        std::filesystem::remove(reference);
        if (c.content)
            WriteFile(SettingsPath(), *c.content);
        Start();
        // Sets CP932 values that contain a space and a path inside the program folder, so the save
        // has to encode and relativise them.
        m_option->edtArtistDefault->SetText(Ansi("表ソ 山田"));
        m_form->LastPlaylistPath = ProgramFolder() + Ansi("playlist/ソ表.m3u");
        // Captured before Finish: the keys and values, in order, that the save is expected to
        // write.
        const std::vector<TSettingValue> values = SettingsToSave(*m_form);
        int replaces = 0;
        {
            ReplaceCounter counter;
            Finish();
            replaces = counter.Count();
        }
        // The whole save is exactly one replace of the file.
        EXPECT_EQ(replaces, 1);
        const std::string saved = ReadFile(SettingsPath());

        // What a write of each key on its own, in the same order, makes of the same file.
        if (c.content)
            WriteFile(reference, *c.content);
        // The FORM date key is written first, with the value the save stored, and then every
        // listed value in order.
        ASSERT_TRUE(IniWriteString(
            reference, "FORM", "date", IniReadString(SettingsPath(), "FORM", "date", ""), true));
        for (const TSettingValue& v : values)
            ASSERT_TRUE(IniWriteString(reference, v.section, v.key, v.value, true));
        // Byte-for-byte equality with the key-by-key result.
        EXPECT_EQ(saved, ReadFile(reference));
        EXPECT_EQ(
            IniReadString(SettingsPath(), "COMMON", "artistdefaultname", ""), Ansi("表ソ 山田"));
    }
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "Ruvobox.ini"));
}

TEST_F(SettingsTest, AFailedSaveLeavesTheFileWholeAndTheTemporaryFolderTakesEverySetting)
{
    const std::string original = "[FORM]\r\ngamen=\"systeminif\"\r\n[MINE]\r\nkeep=\"1\"\r\n";
    WriteFile(SettingsPath(), original);
    Start();
    m_form->mnuPlayListClick(m_form->mnuPlayList);
    {
        // The first replace fails at its rename.
        ReplaceCounter counter(1);
        Finish();
        // Two replaces: the failed one beside the program and the one that writes the fallback.
        EXPECT_EQ(counter.Count(), 2);
    }
    // The failed rename leaves the original file whole.
    EXPECT_EQ(ReadFile(SettingsPath()), original);
    // The program folder has one entry, so the failed replace leaves no temporary file behind.
    EXPECT_EQ(platform::ListFolder(ProgramFolder())->size(), 1u);
    const std::string fallback = TempFolder() + "Ruvobox.ini";
    // The fallback holds every setting, including the changed screen and lastPlayList.
    // lastPlayList is saved empty rather than left out, which the "none" default would reveal.
    EXPECT_EQ(IniReadString(fallback, "FORM", "gamen", ""), "playlist");
    EXPECT_EQ(IniReadString(fallback, "FILE", "lastPlayList", "none"), "");
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(SettingsTest, AnInstalledCopyKeepsSettingsAndStoredPathsInTheUsersFolders)
{
    // The program folder cannot be written; the settings and the data have folders of their
    // own, and relative places of stored things are kept relative to the data folder.
    const std::string blocked = (m_root / "blocked").string();
    WriteFile(blocked, "not a folder");
    const std::string config = (m_root / "config").string() + "/";
    const std::string data = (m_root / "data").string() + "/";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(data + "playlist");
    WriteFile(config + "Ruvobox.ini",
        "[COMMON]\r\ncdplaymode=\"False\"\r\n[FILE]\r\nplaylistpath=\"playlist\"\r\n");
    TFormEnvironment env;
    env.exePath = blocked + "/Ruvobox";
    env.tempFolder = TempFolder();
    // The installed flag gives the settings and the data folders of their own, while the program
    // folder stays blocked.
    env.installed = true;
    env.settingsFolder = config;
    env.dataFolder = data;
    env.listCdDrives = []() { return std::vector<std::string> { "D:\\" }; };
    auto form = std::make_unique<TTestForm1>(env);
    TfrmOption option(form.get());
    form->AttachDialogs(&option, nullptr);
    form->show();
    // The existing settings file in the config folder is the one that is read.
    EXPECT_FALSE(form->CdMode);
    // "playlist" is kept because that folder exists under the data folder.
    EXPECT_EQ(TfrmOption::PathValue(option.edtPlayListPath), "playlist");
    // A path under the data folder, written with backslashes.
    option.edtLocalCDDBPath->SetText(data + "LocalCDDB\\CdPlayer.ini");
    form->close();
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_EQ(form->SettingsFilePath, config + "Ruvobox.ini");
    const std::string saved = ReadFile(config + "Ruvobox.ini");
    EXPECT_THAT(saved, HasSubstr("playlistpath=\"playlist\""));
    // The path is stored relative to the data folder, with its backslashes kept.
    EXPECT_THAT(saved, HasSubstr("lcddbpath=\"LocalCDDB\\CdPlayer.ini\""));
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "Ruvobox.ini"));
}

TEST(InstalledCommand, IsTheCommandThatLeadsToTheProgram)
{
    // mkdtemp replaces the X's and creates the folder, giving each run its own tree.
    char folder[] = "/tmp/rbcommand-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string prefix = std::string(folder) + "/usr";
    std::filesystem::create_directories(prefix + "/lib/ruvobox");
    std::filesystem::create_directories(prefix + "/bin");
    const std::string program = prefix + "/lib/ruvobox/Ruvobox";
    std::ofstream(program) << "";
    // With no command in bin, the program's own path is returned.
    EXPECT_EQ(InstalledCommand(program), program); // no command
    // A relative link is resolved from the bin folder and leads to the program, so the command is
    // returned.
    std::filesystem::create_symlink("../lib/ruvobox/Ruvobox", prefix + "/bin/ruvobox");
    EXPECT_EQ(InstalledCommand(program), prefix + "/bin/ruvobox");
    // A command that leads elsewhere is not ours.
    std::filesystem::remove(prefix + "/bin/ruvobox");
    // A plain file under the command's name does not lead to the program, so the program's path is
    // returned again.
    std::ofstream(prefix + "/bin/ruvobox") << "";
    EXPECT_EQ(InstalledCommand(program), program);
    std::filesystem::remove_all(folder);
}

TEST(SettingsPieces, ScreenKeysAndStoredPaths)
{
    // Screen keys match in any letter case, and an unknown key gives the jacket screen, whose key
    // is "default".
    EXPECT_EQ(ScreenFromKey("PlayList"), TScreen::PlayList);
    EXPECT_EQ(ScreenFromKey("songinif"), TScreen::SongInformation);
    EXPECT_EQ(ScreenFromKey("SYSTEMINIF"), TScreen::System);
    EXPECT_EQ(ScreenFromKey("ER"), TScreen::Jacket);
    EXPECT_STREQ(ScreenKey(TScreen::Jacket), "default");
    // Only paths strictly inside the base, compared by exact case, become relative. The base
    // itself, a sibling that shares the prefix ("/opt/rbx") and a case variant are all returned
    // unchanged.
    EXPECT_EQ(StoredPath("/opt/rb/jacket", "/opt/rb/"), "jacket");
    EXPECT_EQ(StoredPath("/opt/rb/", "/opt/rb/"), "/opt/rb/");
    EXPECT_EQ(StoredPath("/opt/rbx/jacket", "/opt/rb/"), "/opt/rbx/jacket");
    EXPECT_EQ(StoredPath("/OPT/rb/jacket", "/opt/rb/"), "/OPT/rb/jacket");
}

} // namespace
