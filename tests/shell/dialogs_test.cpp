// The options dialog's controls, path boxes and browse buttons, the version splash's timers,
// and the options command of the main window.

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include <QLineEdit>
#include <QTimer>

#include "common/versioninfo.h"
#include "guitestapp.h"
#include "platform/mci/mci.h"

namespace {

// Uses FormFixture's m_dialogs recorder, m_clock, m_option and Start().
class DialogsTest : public FormFixture
{
};

TEST_F(DialogsTest, OptionDialogHasItsDesignDefaults)
{
    TfrmOption o;
    EXPECT_EQ(o.size(), QSize(555, 500));
    EXPECT_TRUE(o.rdioDefault->Checked());
    EXPECT_FALSE(o.edoPlayList->Checked());
    // Each check box is paired with its caption and default state. The caption literal goes
    // through Ansi before it is compared.
    const struct
    {
        platform::TCheckBox* box;
        const char* caption;
        bool checked;
    } boxes[] = {
        { o.chkAutoStartPlay, "起動時に自動演奏開始する", true },
        { o.chkCdAutoPlayOnSetting, "CDセット時に自動演奏させる", false },
        { o.chkAutoRewind, "演奏が終了した曲をプレイリストの最後に追加する", false },
        { o.chkCdPlayMode, "[CD演奏ﾓｰﾄﾞ]で起動する(OFF:MP3/WAV演奏ﾓｰﾄﾞ)", true },
        { o.chkSlideCaption, "画像を薄くして、曲情報を表示する(非推奨)", false },
        { o.chkSaveToLocalCDDB, "ＣＤ/曲情報をローカルDBに保存する", true },
        { o.chkShuffle, "曲の演奏順番をシャッフルする", false },
        { o.chkListAddMode, "リストの最後に追加する", false },
        { o.chkFindChildFolder, "子ホルダの曲も対象にする", false },
        { o.chkSavePlayList, "終了時ﾌﾟﾚｲﾘｽﾄを保存し起動時に読み込む", false },
        { o.chkJacketSlideShow, "ジャケット画像をスライドショーする", false },
        { o.chkDisplayImageFilename, "画像ファイル名を表示する", true },
        { o.chkNoAutoPlay, "作動中に自動起動させない(動作が不安定）", true },
        { o.chkResetAtStartTime, "終了時自動起動をOFFにする(非推奨)", false },
        { o.chkArtistDefault, "演者情報が得られないときの初期値を使う", true },
        { o.chkTagUnicode, "タグをUnicodeで書き込む", false },
        { o.chkGapless, "ギャップレス再生", false },
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.box->Caption(), Ansi(b.caption));
        EXPECT_EQ(b.box->Checked(), b.checked);
    }
    EXPECT_EQ(o.lblReplayGain->Caption(), Ansi("リプレイゲイン"));
    EXPECT_EQ(o.cmbReplayGain->Items(),
        (std::vector<std::string> { Ansi("使わない"), Ansi("曲ごと"), Ansi("アルバムごと") }));
    EXPECT_EQ(o.cmbReplayGain->ItemIndex(), 0);
    // Inside its group, below the check box above it.
    EXPECT_LE(o.cmbReplayGain->geometry().bottom(), o.GroupBoxOther->height());
    EXPECT_GE(o.cmbReplayGain->y(), o.chkTagUnicode->geometry().bottom());
    // The stay time defaults to 6, inside a spin range of 1 to 59.
    EXPECT_EQ(o.spnStayTime->Value(), 6);
    EXPECT_EQ(o.spnStayTime->minimum(), 1);
    EXPECT_EQ(o.spnStayTime->maximum(), 59);
    EXPECT_EQ(o.edtArtistDefault->Text(), Ansi("演者不明"));
    // PathValue returns the full kept value, not the text shown in the box.
    EXPECT_EQ(TfrmOption::PathValue(o.edtLocalCDDBPath), "LocalCDDB\\CdPlayer.ini");
    EXPECT_EQ(o.edtImagePath->width(), 510);
}

TEST_F(DialogsTest, LongPathIsShownShortenedWhileTheFullValueIsKept)
{
    TfrmOption o;
    // 120 'a' characters make the path longer than the 510-wide box can show.
    const std::string longPath
        = "/home/listener/" + std::string(120, 'a') + "/music/covers/jackets";
    TfrmOption::SetPathValue(o.edtImagePath, longPath);
    EXPECT_EQ(TfrmOption::PathValue(o.edtImagePath), longPath);
    // Text() is the shortened display: it contains "..." and keeps the path's end.
    const std::string shown = o.edtImagePath->Text();
    EXPECT_NE(shown, longPath);
    EXPECT_THAT(shown, ::testing::HasSubstr("..."));
    EXPECT_THAT(shown, ::testing::EndsWith("jackets"));
    // Typing changes only the displayed text.
    o.edtImagePath->SetText("/typed");
    EXPECT_EQ(TfrmOption::PathValue(o.edtImagePath), longPath);
}

TEST_F(DialogsTest, BrowseButtonsSetTheFullValueAndCancelChangesNothing)
{
    TfrmOption o;
    // AnswerFiles sets the answer for the next file dialog. FileDialogs records every dialog
    // asked, in order, so the cancelled one is index 1 and the picture and help dialogs are
    // indexes 2 and 3.
    m_dialogs.AnswerFiles({ "/srv/jackets" });
    o.btnJacketPathClick();
    EXPECT_EQ(TfrmOption::PathValue(o.edtImagePath), "/srv/jackets");
    ASSERT_EQ(m_dialogs.FileDialogs().size(), 1u);
    EXPECT_EQ(m_dialogs.FileDialogs()[0].kind, platform::ScriptedAnswerer::DialogKind::Folder);
    EXPECT_EQ(m_dialogs.FileDialogs()[0].options.title, "Select Folder");
    EXPECT_EQ(m_dialogs.FileDialogs()[0].status, "Plase select folder");
    EXPECT_EQ(m_dialogs.FileDialogs()[0].options.initialFolder, "jacket");

    // On cancel the box keeps its default, "playlist".
    m_dialogs.CancelDialog();
    o.btnPlayListPathClick();
    EXPECT_EQ(TfrmOption::PathValue(o.edtPlayListPath), "playlist");

    m_dialogs.AnswerFiles({ "/pics/cover.jpg" });
    o.btnImageDefaultPathClick();
    EXPECT_EQ(TfrmOption::PathValue(o.edtImageDefaultPath), "/pics/cover.jpg");
    EXPECT_EQ(m_dialogs.FileDialogs()[2].kind, platform::ScriptedAnswerer::DialogKind::Picture);
    EXPECT_EQ(m_dialogs.FileDialogs()[2].options.filter, Ansi("Jpeg(*.jpg)|*.jpg|すべて(*.*)|*.*"));

    m_dialogs.AnswerFiles({ "/doc/Ruvobox.mht" });
    o.btnHelpPathClick();
    EXPECT_EQ(TfrmOption::PathValue(o.edtHelpFilenamePath), "/doc/Ruvobox.mht");
    EXPECT_EQ(m_dialogs.FileDialogs()[3].options.filter,
        Ansi("ヘルプ(*.mht)|*.mht|テキスト(*.txt)|*.txt|すべて(*.*)|*.*"));
    EXPECT_EQ(m_dialogs.FileDialogs()[3].options.fileName, "readme.txt");
}

TEST_F(DialogsTest, StayTimeTextLeftOutOfRangeIsCorrectedWhenTheDialogCloses)
{
    // Text is typed raw into the spin box. Button1Click closes the dialog, and Button3Click is the
    // cancel path in these cases.
    const struct
    {
        const char* name;
        const char* typed;
        bool cancel;
        int value;
    } cases[] = {
        { "empty text reads as the minimum", "", false, 1 },
        { "zero goes to the lower bound", "0", false, 1 },
        { "zero goes to the lower bound on cancel too", "0", true, 1 },
        { "a number in range is taken", "42", false, 42 },
        { "a number in range is taken on cancel too", "42", true, 42 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmOption o;
        // Writing straight into the spin box's inner QLineEdit skips SetValue, so out-of-range
        // text stays in place until the dialog closes.
        auto* edit = o.spnStayTime->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromLatin1(c.typed));
        if (c.cancel)
            o.Button3Click();
        else
            o.Button1Click();
        EXPECT_EQ(o.spnStayTime->Value(), c.value);
    }
}

TEST_F(DialogsTest, OptionsCommandAppliesTheChosenScreenAndSlideShowOnClose)
{
    Start();
    TForm1& f = *m_form;
    ASSERT_EQ(f.CheckedScreen(), TScreen::PlayList);
    // The dialog is modal: answer it from inside its own event loop.
    QTimer::singleShot(0, m_option.get(), [this]() {
        m_option->rdoSystem->SetChecked(true);
        m_option->chkJacketSlideShow->SetChecked(true);
        m_option->spnStayTime->SetValue(9);
        m_option->chkDisplayImageFilename->SetChecked(false);
        m_option->Button1Click();
    });
    // N12Click returns only after the timer's button click has closed the dialog.
    f.N12Click();
    EXPECT_EQ(f.CheckedScreen(), TScreen::System);
    EXPECT_TRUE(f.pnlSystem->isVisible());
    EXPECT_TRUE(f.timSlideShow.Enabled());
    // A stay time of 9 s gives a 9000 ms slide interval.
    EXPECT_EQ(f.timSlideShow.Interval(), 9000);
    // Label3 is hidden because showing the image file name was turned off.
    EXPECT_FALSE(f.Label3->isVisibleTo(&f));

    // Cancel keeps the screen but not the control values' effect on the timer.
    QTimer::singleShot(0, m_option.get(), [this]() {
        m_option->edoPlayList->SetChecked(true);
        m_option->chkJacketSlideShow->SetChecked(false);
        m_option->Button3Click();
    });
    f.N12Click();
    EXPECT_EQ(f.CheckedScreen(), TScreen::System);
    EXPECT_TRUE(f.timSlideShow.Enabled());
    EXPECT_FALSE(m_option->chkJacketSlideShow->Checked());
}

TEST_F(DialogsTest, OptionsCommandHandsTheReplayGainChoiceToTheMediaLayerOnClose)
{
    using platform::audio::GainMode;
    // Written before Start, so the saved choice is read at start.
    WriteFile(SettingsPath(), "[COMMON]\r\nreplaygain=\"track\"\r\n");
    Start();
    platform::mci::Mci& mci = platform::mci::CurrentMci();
    // The saved choice reaches the media layer at start.
    EXPECT_EQ(mci.ReplayGain(), GainMode::Track);
    // The cases build on each other. Album (2) is taken; a cancel with 0 keeps Album; a confirmed
    // 0 gives Off; then 1 gives Track.
    const struct
    {
        int choice;
        bool cancel;
        GainMode expected;
    } cases[] = {
        { 2, false, GainMode::Album },
        { 0, true, GainMode::Album },
        { 0, false, GainMode::Off },
        { 1, false, GainMode::Track },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.choice << (c.cancel ? " cancelled" : " closed"));
        // c is captured by copy for the lambda that runs later inside the modal loop.
        QTimer::singleShot(0, m_option.get(), [this, c]() {
            m_option->cmbReplayGain->SetItemIndex(c.choice);
            if (c.cancel)
                m_option->Button3Click();
            else
                m_option->Button1Click();
        });
        m_form->N12Click();
        EXPECT_EQ(mci.ReplayGain(), c.expected);
    }
    // Sets the media layer's gain back to Off so later tests start from it.
    mci.SetReplayGain(GainMode::Off);
}

TEST_F(DialogsTest, VersionSplashFillsTheBarAndClosesAfterTwelveSecondsFromZeroEachTime)
{
    TfrmVersion v;
    // A second showing checks that FormShow resets the bar and the counter to zero.
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        v.FormShow();
        EXPECT_EQ(v.Gauge1->Progress(), 0);
        EXPECT_EQ(v.Counter(), 0);
        // 41 spaces, then "Ver." and the version text.
        EXPECT_EQ(v.Label2->Caption(), std::string(41, ' ') + "Ver." + GetFileVersionText());
        m_clock->Advance(500);
        // 500 ms gives 4, so the bar gains 8 per second; 12 s later it stands at 96.
        EXPECT_EQ(v.Gauge1->Progress(), 4);
        // Label5 shows the progress as three digits, so 4 reads "004".
        EXPECT_EQ(v.Label5->Caption(), "004");
        m_clock->Advance(11500);
        // The splash closed at 12 s with the bar at 96; its timers are off.
        EXPECT_EQ(v.Gauge1->Progress(), 96);
        EXPECT_FALSE(v.Timer1.Enabled());
        EXPECT_FALSE(v.Timer2.Enabled());
        m_clock->Advance(5000);
        // With the timers off, 5 more seconds leave the bar at 96.
        EXPECT_EQ(v.Gauge1->Progress(), 96);
    }
}

TEST_F(DialogsTest, VersionSplashLabelsStackWithoutOverlapUnderTheBar)
{
    TfrmVersion v;
    // The rows fill the height exactly: 69 + 19 + 16 + 35 = 139.
    EXPECT_EQ(v.size(), QSize(387, 139));
    const struct
    {
        const char* name;
        QWidget* label;
        QRect place;
    } rows[] = {
        { "title strip", v.Label1, QRect(0, 0, 387, 69) },
        { "version line", v.Label2, QRect(0, 69, 387, 19) },
        { "description", v.Label4, QRect(0, 88, 387, 16) },
        { "maker's notice, the rest", v.Label3, QRect(0, 104, 387, 35) },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.label->geometry(), r.place);
    }
    EXPECT_EQ(v.Gauge1->geometry(), QRect(1, 0, 385, 4));
    // The bar is drawn over the title strip, not hidden under it.
    EXPECT_EQ(v.childAt(10, 2), v.Gauge1);
}

TEST_F(DialogsTest, ClickOnTheVersionLineClosesTheSplash)
{
    TfrmVersion v;
    v.FormShow();
    m_clock->Advance(1000);
    // Calling OnClick directly at 1 s stops Timer1, so 2 s later the bar is still at 8, its value
    // at 1 s.
    v.Label2->OnClick();
    EXPECT_FALSE(v.Timer1.Enabled());
    m_clock->Advance(2000);
    EXPECT_EQ(v.Gauge1->Progress(), 8);
}

} // namespace

namespace {

// Puts a stand-in "xdg-open" first on PATH that appends its argument to a file.
class HelpMenuTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        const std::filesystem::path bin = m_root / "bin";
        std::filesystem::create_directories(bin);
        m_record = (m_root / "opened.txt").string();
        // The script appends its first argument as one line to the record file, so each open
        // leaves one line.
        WriteFile((bin / "xdg-open").string(),
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_record + "'\n");
        // owner_all makes the script executable so a PATH lookup can run it.
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        // getenv may return null; an empty PATH is kept for that case.
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Prepended, so this xdg-open is found before any system one.
        setenv("PATH", (bin.string() + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        // PATH is restored before the base fixture tears down.
        setenv("PATH", m_oldPath.c_str(), 1);
        FormFixture::TearDown();
    }
    // The lines the stand-in wrote, once it has written count of them (bounded wait).
    std::vector<std::string> Opened(size_t count)
    {
        std::vector<std::string> lines;
        // The opener runs as a separate process, so its line may appear late. Up to 500 tries of
        // 20 ms give about 10 s. What was read is returned even if short, so the size ASSERT
        // reports the shortfall.
        for (int i = 0; i < 500; ++i) {
            lines.clear();
            std::istringstream text(ReadFile(m_record));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
    std::string m_record;
    std::string m_oldPath;
};

TEST_F(HelpMenuTest, ManualAndHomepageGoToTheDesktopOpener)
{
    Start();
    // Without the manual the command does nothing and says nothing.
    m_form->N8Click();
    // No manual file exists yet, so no box is shown.
    EXPECT_TRUE(m_dialogs.Boxes().empty());

    WriteFile(ProgramFolder() + "Ruvobox.mht", "MIME-Version: 1.0\r\n");
    m_form->N8Click();
    ASSERT_EQ(Opened(1).size(), 1u);
    EXPECT_EQ(Opened(1)[0], ProgramFolder() + "Ruvobox.mht");

    m_form->Ruvobox1Click();
    const auto opened = Opened(2);
    ASSERT_EQ(opened.size(), 2u);
    // The homepage goes to the same opener and is its second line.
    EXPECT_EQ(opened[1], MakerHomepage());
    EXPECT_EQ(opened[1].rfind("https://", 0), 0u);
}

} // namespace
