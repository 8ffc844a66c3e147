// The song information screen in the real main window (offscreen): a tagged song added to the
// playlist fills the panel, saving from the marker and from the menu command writes the file's
// tag (read back by mutagen) and the local database, saving while paused is refused, and the
// captions and the window title follow BuildRtfCaptions.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "../shell/guitestapp.h"
#include "platform/fs/fs.h"
#include "platform/ui/qtansi.h"
#include "platform/ui/rtflabel.h"
#include "ruvobox/cdinfo/localdb.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/songinfo/songinfo.h"
#include "ruvobox/songinfo/songpanel.h"
#include "tagfiles.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

const std::string kSoHyou = "\x83\x5C\x95\x5C"; // ソ表
const std::string kSaveQuestion = "\x8B\xC8\x8F\xEE\x95\xF1\x82\xF0\x95\xDB\x91\xB6\x82\xB5\x82\xDC"
                                  "\x82\xB7"; // 曲情報を保存します

// Four fixed bytes followed by 413 zero bytes, 417 in all; they sit after the tag so the song file
// has content beyond it.
std::string Mp3Bytes() { return "\xFF\xFB\x90\x64"s + std::string(413, '\0'); }

// The stored bytes of the tag's title as mutagen reads it.
std::string MutagenTitle(const std::string& path)
{
    // Reading with translate=False and v2_version=3 keeps the frame as stored, and encoding the
    // first text value back to latin-1 recovers its stored single-byte form; printing it as hex
    // carries every byte through stdout unchanged, and a tag without TIT2 prints nothing.
    const char* script = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False, v2_version=3)
sys.stdout.write(t['TIT2'].text[0].encode('latin-1').hex() if 'TIT2' in t else '')
)";
    std::string hex;
    // EXPECT rather than ASSERT, so a failed run still returns, and the partial or empty result
    // then fails the caller's comparison.
    EXPECT_EQ(tagtest::RunTool({ "/usr/bin/python3", "-c", script, path }, &hex), 0);
    std::string out;
    // Turns each pair of hex digits back into one byte, so "4142" gives "AB"; an odd trailing
    // digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The window with its caption operation reachable.
class TSongTestForm : public TTestForm1
{
public:
    using TForm1::BuildRtfCaptions;
    using TTestForm1::TTestForm1;
};

class SongPanelWindowTest : public FormFixture
{
protected:
    // The settings file is written before the form is built so the form reads it at construction;
    // `common` is appended inside the [COMMON] section after the lines that turn off CD play mode
    // and autoplay, so extra keys such as captionslide land in that section.
    void StartInFileMode(const std::string& common = "")
    {
        WriteFile(SettingsPath(),
            "[FORM]\r\ngamen=\"songinif\"\r\n[COMMON]\r\ncdplaymode=\"False\"\r\nautoplay="
            "\"False\"\r\n"
                + common);
        TFormEnvironment env;
        env.exePath = ExePath();
        env.tempFolder = TempFolder();
        // The drive list is copied into the lambda, so the form's drive query uses its own copy
        // rather than the fixture member.
        const std::vector<std::string> drives = m_drives;
        env.listCdDrives = [drives]() { return drives; };
        auto form = std::make_unique<TSongTestForm>(env);
        // The derived pointer is kept before ownership moves into m_form, whose type is the base,
        // so tests can still reach BuildRtfCaptions through m_songForm.
        m_songForm = form.get();
        m_form = std::move(form);
        // Both dialogs take the form as parent and are attached before show().
        m_option = std::make_unique<TfrmOption>(m_form.get());
        m_version = std::make_unique<TfrmVersion>(m_form.get());
        m_form->AttachDialogs(m_option.get(), m_version.get());
        m_form->show();
        ASSERT_FALSE(m_form->CdMode);
    }

    // A song file with an ID3v2.3 tag (title, artist) in the music folder.
    std::string TaggedSong(const std::string& fileName, const std::string& title)
    {
        // m_root is the music folder; both frames go in with the zero encoding byte, so
        // single-byte titles are stored as they are.
        const std::string path = (m_root / fileName).string();
        tagtest::WriteBytes(path,
            tagtest::Id3v2Tag(
                3, tagtest::TextFrame("TIT2", title) + tagtest::TextFrame("TPE1", "Singer"))
                + Mp3Bytes());
        return path;
    }

    std::string DbPath() const
    {
        // Follows the local database path set in the options, resolved against the program folder,
        // so the test reads the same file the form writes.
        return LocalDbPath(TfrmOption::PathValue(m_option->edtLocalCDDBPath), ProgramFolder());
    }

    TSongTestForm* m_songForm = nullptr;
};

} // namespace

TEST_F(SongPanelWindowTest, AddedTaggedSongFillsThePanelAndSavesIntoFileAndDatabase)
{
    StartInFileMode();
    const std::string path = TaggedSong("one.mp3", kSoHyou);
    // With a single song, the panel shows that song as the first row.
    m_form->AddFileList({ path });
    ruvobox::TSongPanel& panel = m_form->SongPanel();
    // Text() returns the stored bytes while text() returns the Qt string shown in the edit box, so
    // both forms of the title are checked.
    EXPECT_EQ(panel.edtTitle->Text(), kSoHyou);
    EXPECT_EQ(panel.edtTitle->text(), QString::fromUtf8("ソ表"));
    EXPECT_EQ(panel.edtArtist->Text(), "Singer");
    EXPECT_EQ(m_form->lblKindInfomation->Caption(), "[I3]");
    EXPECT_EQ(panel.edtTrack->Text(), "1");

    panel.edtTitle->SetText("Edited " + kSoHyou);
    panel.edtYear->SetText("2020");
    // The save question is answered OK up front, so the modal box does not wait for a user.
    m_dialogs.AnswerWhen(kSaveQuestion, platform::kIdOk);
    m_form->lblKindInfomationClick();
    EXPECT_EQ(MutagenTitle(path), "Edited " + kSoHyou);
    TLocalCDDB entry;
    std::string values;
    // The panel's song id is the key of the database entry; an empty `values` means no entry was
    // found.
    ReadLocalDbEntry(DbPath(), panel.edtSongId->Text(), entry, values);
    ASSERT_FALSE(values.empty()) << DbPath();
    EXPECT_EQ(entry.Year, "2020");

    // The menu command does the same.
    panel.edtTitle->SetText("Again");
    // The answer is registered again for the menu save.
    m_dialogs.AnswerWhen(kSaveQuestion, platform::kIdOk);
    m_form->N14Click();
    EXPECT_EQ(MutagenTitle(path), "Again");
}

TEST_F(SongPanelWindowTest, ASaveOfTheHeadSongShowsItsNewTitleEverywhere)
{
    StartInFileMode();
    m_form->AddFileList({ TaggedSong("one.mp3", "First"), TaggedSong("two.mp3", "Second") });
    // The window title is built as the note sign, the title and then the artist in parentheses,
    // taken from the head song's tag.
    ASSERT_EQ(m_form->windowTitle(), QString::fromUtf8("♪First(Singer)"));
    ruvobox::TSongPanel& panel = m_form->SongPanel();
    panel.edtTitle->SetText(kSoHyou);
    panel.edtArtist->SetText("Band");
    m_dialogs.AnswerWhen(kSaveQuestion, platform::kIdOk);
    m_form->lblKindInfomationClick();
    EXPECT_EQ(m_form->windowTitle(), QString::fromUtf8("♪ソ表(Band)"));
    EXPECT_EQ(m_form->TagTitle, kSoHyou);
    // The caption holds the title as RTF hex escapes of its stored bytes, one \'hh per byte.
    EXPECT_NE(m_form->TitleCaptionRtf.find("\\'83\\'5c\\'95\\'5c"), std::string::npos);

    // Another row's save leaves the head song's names alone.
    m_form->StringGrid1->SetRow(1);
    m_form->SpeedButton2Click();
    panel.edtTitle->SetText("Renamed");
    m_dialogs.AnswerWhen(kSaveQuestion, platform::kIdOk);
    m_form->lblKindInfomationClick();
    EXPECT_EQ(MutagenTitle((m_root / "two.mp3").string()), "Renamed");
    // two.mp3 is not the head song, so its save leaves the window title at the first song's saved
    // names.
    EXPECT_EQ(m_form->windowTitle(), QString::fromUtf8("♪ソ表(Band)"));
}

TEST_F(SongPanelWindowTest, SavingWhilePausedIsRefusedAndWritesNothing)
{
    StartInFileMode();
    const std::string path = TaggedSong("one.mp3", "Song");
    m_form->AddFileList({ path });
    const std::string before = tagtest::ReadBytes(path);
    m_form->SongPanel().edtTitle->SetText("Changed");
    // Both states are refused the same way; the status bar is cleared before each click, so each
    // check sees a message written by that click.
    for (const ruvobox::TCDPMode state : { ruvobox::cdpPaused, ruvobox::cdpPlaying }) {
        m_form->CDP1->SetFileState(state);
        m_form->lblStatusBar3->SetCaption("");
        m_form->lblKindInfomationClick();
        EXPECT_EQ(platform::AnsiToQString(m_form->lblStatusBar3->Caption()),
            QString::fromUtf8("演奏あるいは一時中止中はできません"));
    }
    // Not even the save question is asked.
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_EQ(tagtest::ReadBytes(path), before);
    // The refusal also keeps the local database file from being created.
    EXPECT_FALSE(fs::exists(DbPath()));
}

TEST_F(SongPanelWindowTest, NextButtonShowsTheFollowingRow)
{
    StartInFileMode();
    m_form->AddFileList({ TaggedSong("one.mp3", "First"), TaggedSong("two.mp3", "Second") });
    ruvobox::TSongPanel& panel = m_form->SongPanel();
    m_form->StringGrid1->SetRow(1);
    m_form->SpeedButton2Click();
    EXPECT_EQ(panel.edtTitle->Text(), "Second");
    EXPECT_EQ(panel.edtTrack->Text(), "2");
    // The next button also moves the grid selection to the row it shows.
    EXPECT_EQ(m_form->StringGrid1->Row(), 2);
    m_form->SpeedButton2Click();
    EXPECT_EQ(panel.edtTrack->Text(), "2") << "no row after the last song";
    // The previous button goes back one row, to the first song.
    m_form->SpeedButton1Click();
    EXPECT_EQ(panel.edtTitle->Text(), "First");
}

TEST_F(SongPanelWindowTest, CaptionsAndWindowTitle)
{
    StartInFileMode();
    // One call sets the window title, the last shown title and the caption RTF together.
    m_songForm->BuildRtfCaptions("[Title]", "[Artist]");
    EXPECT_EQ(m_form->windowTitle(), QString::fromUtf8("♪[Title]([Artist])"));
    EXPECT_EQ(m_form->LastShownTitle, "[Title]");
    // The default performer name of the options is on by default.
    const std::string defaultName = m_option->edtArtistDefault->Text();
    // The default performer name from the options goes into the caption as escaped RTF text.
    EXPECT_NE(m_form->TitleCaptionRtf.find(ruvobox::EscapeRtfText(defaultName)), std::string::npos);

    m_songForm->BuildRtfCaptions(kSoHyou, "Singer");
    EXPECT_EQ(m_form->windowTitle(), QString::fromUtf8("♪ソ表(Singer)"));
    // Title in bold, font 0 at size 20 half-points, then colour and bold reset before the
    // "/Singer" performer part.
    EXPECT_NE(m_form->TitleCaptionRtf.find("\\b\\f0\\fs20 \\'83\\'5c\\'95\\'5c\\cf0\\b0 /Singer"),
        std::string::npos);
    // The caption renders the escaped title as its own characters, in bold blue, and the
    // performer in plain black.
    const auto* view = m_form->lblAppTitle->findChild<platform::TRtfLabelB*>();
    ASSERT_NE(view, nullptr);
    const QString plain = view->PlainText();
    EXPECT_TRUE(plain.contains(QString::fromUtf8("ソ表/Singer"))) << plain.toStdString();
    // Document() is const while QTextCursor needs a non-const document; the cursor here only reads
    // formats.
    QTextCursor cursor(const_cast<QTextDocument*>(&view->Document()));
    const int titleAt = view->Document().toPlainText().indexOf(QString::fromUtf8("ソ表"));
    ASSERT_GE(titleAt, 0);
    // charFormat() reports the format of the character before the cursor, hence the +1 to land
    // inside the title.
    cursor.setPosition(titleAt + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 0, 255));
    cursor.setPosition(view->Document().toPlainText().indexOf(QStringLiteral("Singer")) + 1);
    EXPECT_NE(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(m_form->lblAppTitle->x(), 36);
    EXPECT_TRUE(m_form->lblAppTitle->isVisibleTo(m_form.get()));
    // Without the slide caption option the song caption stays away and the tick untouched.
    EXPECT_TRUE(m_form->SongCaptionRtf.empty());
    // A negative x keeps the song caption out of view.
    EXPECT_LT(m_form->lblSongInformation->x(), 0);
}

TEST_F(SongPanelWindowTest, SlideCaptionShowsTheSongCaptionAndRestoresTheTimers)
{
    // The extra key lands in [COMMON] and turns on the slide caption option checked next.
    StartInFileMode("captionslide=\"True\"\r\n");
    ASSERT_TRUE(m_option->chkSlideCaption->Checked());
    m_form->AddFileList({ TaggedSong("one.mp3", "Song") });
    // The timer is switched on before the captions are rebuilt, so the check after the call shows
    // it is left running.
    m_form->Timer1.SetEnabled(true);
    m_songForm->BuildRtfCaptions("Song", "Singer");
    EXPECT_TRUE(m_form->Timer1.Enabled());
    EXPECT_EQ(m_form->lblSongInformation->x(), 16);
    // The song caption shows the title in colour 1, bold, font 1.
    EXPECT_NE(m_form->SongCaptionRtf.find("=\\cf1\\b\\f1 Song\\cf0"), std::string::npos);
    // Leaves the timer stopped at the end of the test.
    m_form->Timer1.SetEnabled(false);
}

TEST_F(SongPanelWindowTest, TheSlideCaptionLiesOnThePictureAndKeepsOutOfThePanelsWay)
{
    StartInFileMode("captionslide=\"True\"\r\n");
    m_form->AddFileList({ TaggedSong("one.mp3", "Song"), TaggedSong("two.mp3", "Other") });
    m_songForm->BuildRtfCaptions("Song", "Singer");
    ASSERT_TRUE(m_form->lblSongInformation->isVisible());
    // childAt() takes form coordinates, so each widget's centre is mapped into the form.
    const auto pointOf = [this](QWidget* w) { return w->mapTo(m_form.get(), w->rect().center()); };

    // On the play list and the song information screens, the mouse reaches their controls.
    m_form->mnuPlayListClick(m_form->mnuPlayList);
    QWidget* atGrid = m_form->childAt(pointOf(m_form->StringGrid1->viewport()));
    // A hit on any widget inside pnlPlayList shows that the caption does not cover the grid.
    EXPECT_TRUE(atGrid && m_form->pnlPlayList->isAncestorOf(atGrid))
        << (atGrid ? atGrid->metaObject()->className() : "nothing");
    m_form->mnuPlayListClick(m_form->mnuSongInformation);
    ruvobox::TSongPanel& panel = m_form->SongPanel();
    for (QWidget* control : std::initializer_list<QWidget*> { panel.edtTitle, panel.SpeedButton2,
             panel.memComment->viewport() }) {
        QWidget* at = m_form->childAt(pointOf(control));
        EXPECT_EQ(at, control) << (at ? at->metaObject()->className() : "nothing");
    }
    // On the jacket screen the caption shows over the picture and the picture takes the mouse.
    m_form->mnuPlayListClick(m_form->mnuTopGamen);
    // On this screen the point in form coordinates falls on Image1, so the caption does not take
    // the mouse there.
    EXPECT_EQ(m_form->childAt(QPoint(150, 200)), m_form->Image1);
    EXPECT_TRUE(m_form->lblSongInformation->isVisible());
}

TEST_F(SongPanelWindowTest, DatabaseThatCannotBeWrittenIsReportedOnceAndKeptAsItWas)
{
    StartInFileMode();
    const std::string path = TaggedSong("one.mp3", "Song");
    m_form->AddFileList({ path });
    TLocalCDDB other;
    // A one-track entry under id "1700" makes the database file exist, so the test can check that
    // its bytes survive.
    SetTrackCount(other, 1);
    ASSERT_TRUE(SaveToLocalDb(DbPath(), "1700", other, "d"));
    const std::string before = tagtest::ReadBytes(DbPath());
    m_dialogs.AnswerWhen(kSaveQuestion, platform::kIdOk);
    // The hook is asked about each replace step and answers differently only for the rename step.
    platform::SetReplaceFaultHook(
        [](platform::ReplaceStep step) { return step != platform::ReplaceStep::Rename; });
    // A real click on the marker: the error leaves the handler for the application's report.
    const QPointF at(5, 5);
    // The event positions are relative to the marker, with global positions mapped from it.
    QMouseEvent press(QEvent::MouseButtonPress, at, m_form->lblKindInfomation->mapToGlobal(at),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form->lblKindInfomation, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, m_form->lblKindInfomation->mapToGlobal(at),
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_form->lblKindInfomation, &release);
    // The hook is cleared before the checks, so file writes after this point are not affected.
    platform::SetReplaceFaultHook(nullptr);

    // Two boxes, in order: the save question, then a single error report.
    ASSERT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, kSaveQuestion);
    EXPECT_NE(
        m_dialogs.Boxes()[1].text.find("Cannot write the local CD database"), std::string::npos)
        << m_dialogs.Boxes()[1].text;
    // The failed replace leaves the database byte for byte as it was.
    EXPECT_EQ(tagtest::ReadBytes(DbPath()), before);
}
