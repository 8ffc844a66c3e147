// The main window's life cycle through its handlers: start-up with and without a settings
// file, the screen cycle, the play-mode switch, the exit question.

#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "guitestapp.h"
#include "platform/instance/instance.h"
#include "platform/ui/qtansi.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/shell/programentry.h"

using ::testing::HasSubstr;

namespace {

// Adds nothing to FormFixture; gtest builds a new fixture object for every TEST_F, so dialog
// answers, drive lists and flags set in one test do not reach the next.
class ShellTest : public FormFixture
{
};

TEST_F(ShellTest, FirstStartWithoutSettingsFileUsesDesignDefaultsAndSavesEveryKey)
{
    // No settings file is written before this start, so every value checked below comes from the
    // form's design.
    Start();
    TForm1& f = *m_form;
    EXPECT_TRUE(f.HasShown());
    EXPECT_EQ(f.CheckedScreen(), TScreen::PlayList);
    EXPECT_TRUE(f.pnlPlayList->isVisible());
    EXPECT_FALSE(f.pnlSystem->isVisible());
    // Without a stored x and y the window sits at the origin, and 328 by 463 is the fixed size
    // that the later screen-cycle test also expects after each press.
    EXPECT_EQ(f.pos(), QPoint(0, 0));
    EXPECT_EQ(f.size(), QSize(328, 463));
    // "cdplaymode" is on by design and a drive is there: CD mode.
    EXPECT_TRUE(f.CdMode);
    // The listed drive holds no disc.
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("音楽CDがありません"));
    EXPECT_EQ(f.lblCdTrack->Caption(), "T:00");
    EXPECT_TRUE(f.btnEject->isVisibleTo(&f));
    EXPECT_FALSE(f.btnWavMp3TxtOpen->isVisibleTo(&f));
    EXPECT_EQ(f.lblAutoRun->Caption(), Ansi("Not CD自動起動"));
    EXPECT_EQ(m_option->spnStayTime->Value(), 6);
    // A drive is listed, so the start shows no message box, unlike the no-drive tests below.
    EXPECT_EQ(m_dialogs.Boxes().size(), 0u);

    // The settings file is written on close, so it can only be read after this line.
    m_form->close();
    const std::string saved = ReadFile(SettingsPath());
    // Each key is matched as a substring, with its value in double quotes, so neither key order
    // nor extra keys affect the test.
    for (const char* line : { "[FORM]", "x=\"0\"", "y=\"0\"", "gamen=\"playlist\"", "[COMMON]",
             "autoplay=\"True\"", "cdautoplay=\"False\"", "repeatplay=\"False\"",
             "cdplaymode=\"True\"", "captionslide=\"False\"", "savetoldb=\"True\"",
             "shuffleplay=\"False\"", "addattail=\"False\"", "childfolder=\"False\"",
             "savelist=\"False\"", "slideshow=\"False\"", "staytime=\"6\"", "sysautoplay=\"True\"",
             "sysendautoplay=\"False\"", "artistdefault=\"True\"", "dspimagename=\"True\"",
             "[FILE]", "jacketpath=\"jacket\"", "myjacketpath=\"MyZazeJacket.jpg\"",
             "lcddbpath=\"LocalCDDB\\CdPlayer.ini\"", "playlistpath=\"playlist\"",
             "helppath=\"readme.txt\"", "lastPlayList=\"\"" }) {
        EXPECT_THAT(saved, HasSubstr(line));
    }
    EXPECT_THAT(saved, HasSubstr(Ansi("artistdefaultname=\"演者不明\"")));
    // Only the presence of the date key is checked because its value depends on when the test
    // runs.
    EXPECT_THAT(saved, HasSubstr("date=\""));
    // The settings went beside the program, not to the fallback folder.
    EXPECT_FALSE(std::filesystem::exists(TempFolder() + "Ruvobox.ini"));
}

TEST_F(ShellTest, StartWithSettingsFileOpensStoredScreenPositionAndFileMode)
{
    // A partial file with CRLF line ends: "systeminif" should open the System screen, cdplaymode
    // False should start file mode, and staytime 12 should set the slide-show interval.
    WriteFile(SettingsPath(),
        "[FORM]\r\nx=\"40\"\r\ny=\"50\"\r\ngamen=\"systeminif\"\r\n[COMMON]\r\n"
        "cdplaymode=\"False\"\r\nstaytime=\"12\"\r\nautoplay=\"True\"\r\n");
    Start();
    TForm1& f = *m_form;
    EXPECT_EQ(f.CheckedScreen(), TScreen::System);
    EXPECT_TRUE(f.pnlSystem->isVisible());
    EXPECT_TRUE(m_option->rdoSystem->Checked());
    EXPECT_EQ(f.pos(), QPoint(40, 50));
    EXPECT_EQ(f.size(), QSize(328, 463));
    EXPECT_FALSE(f.CdMode);
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("WAV/MP3演奏モードです"));
    EXPECT_EQ(f.lblCdTrack->Caption(), "WMp3");
    EXPECT_FALSE(f.btnEject->isVisibleTo(&f));
    EXPECT_TRUE(f.btnWavMp3TxtOpen->isVisibleTo(&f));
    EXPECT_EQ(m_option->spnStayTime->Value(), 12);
    // The stored stay time is in seconds and the timer interval in milliseconds: 12 times 1000
    // gives 12000.
    EXPECT_EQ(f.timSlideShow.Interval(), 12000);
    EXPECT_FALSE(f.timSlideShow.Enabled());

    // Closing on the song-information screen stores "songinif".
    f.mnuPlayListClick(f.mnuSongInformation);
    f.close();
    EXPECT_THAT(ReadFile(SettingsPath()), HasSubstr("gamen=\"songinif\""));
    // A file-mode start removes the AutoPlay registration at destruction.
    m_form->FormDestroy();
    EXPECT_EQ(m_form->UnregisterCalls, 1);
}

TEST_F(ShellTest, WithoutCdDriveTheWindowSaysSoAndRunsInFileMode)
{
    // With the drive list cleared, the start shows a box, so its OK answer must be queued before
    // Start.
    m_drives.clear();
    m_dialogs.Answer(platform::kIdOk);
    Start();
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "[No CD Drive]");
    EXPECT_FALSE(m_form->CdMode);
    EXPECT_FALSE(m_form->HasCdDrive);
    // CD mode stays unavailable.
    m_form->btnPlayModeClick();
    EXPECT_FALSE(m_form->CdMode);
}

TEST_F(ShellTest, AnInstalledCopyWithoutCdDriveSaysSoInTheStatusLineWithoutABox)
{
    m_drives.clear();
    // For an installed copy the same notice goes to the status line, so no answer needs to be
    // queued.
    m_installed = true;
    Start();
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_EQ(m_form->lblStatusBar3->Caption(), "[No CD Drive]");
    EXPECT_FALSE(m_form->CdMode);
}

TEST_F(ShellTest, ConfigButtonCyclesScreensAndRestoresRememberedPlaceAndSize)
{
    // Starting on the System screen means the first config press should go to Jacket, giving the
    // cycle System, Jacket, PlayList, SongInformation, Jacket.
    WriteFile(SettingsPath(), "[FORM]\r\ngamen=\"systeminif\"\r\n");
    Start();
    TForm1& f = *m_form;
    struct Step
    {
        TScreen expected;
        QWidget* panel;
    };
    // Jacket shows none of the three panels, so nullptr means all three must be hidden.
    const Step steps[] = {
        { TScreen::Jacket, nullptr },
        { TScreen::PlayList, f.pnlPlayList },
        { TScreen::SongInformation, f.pnlSongInformation },
        { TScreen::Jacket, nullptr },
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n);
        // The user has dragged and resized the window since.
        const QPoint place(100 + 10 * n, 120 + 5 * n);
        f.move(place);
        // The window is shrunk to 200 by 200 so the press is seen to restore the design size.
        f.resize(200, 200);
        f.btnConfigClick();
        EXPECT_EQ(f.CheckedScreen(), step.expected);
        for (QWidget* panel : { static_cast<QWidget*>(f.pnlPlayList),
                 static_cast<QWidget*>(f.pnlSongInformation), static_cast<QWidget*>(f.pnlSystem) })
            EXPECT_EQ(panel->isVisible(), panel == step.panel);
        // The radio buttons of the options dialog follow the screen chosen by the button.
        EXPECT_EQ(m_option->rdioDefault->Checked(), step.expected == TScreen::Jacket);
        EXPECT_EQ(m_option->edoPlayList->Checked(), step.expected == TScreen::PlayList);
        EXPECT_EQ(f.pos(), place);
        EXPECT_EQ(f.size(), QSize(328, 463));
        // The remembered place is the one the window had when the button was pressed.
        EXPECT_EQ(f.RememberedLeft, place.x());
        EXPECT_EQ(f.RememberedTop, place.y());
        ++n;
    }
    // A screen chosen from the menu also goes back to the remembered place.
    f.move(5, 5);
    f.mnuPlayListClick(f.mnuSystem);
    EXPECT_TRUE(f.pnlSystem->isVisible());
    EXPECT_EQ(f.pos(), QPoint(f.RememberedLeft, f.RememberedTop));
}

TEST_F(ShellTest, PlayModeSwitchIsRefusedWhilePlayingOrPaused)
{
    Start();
    TTestForm1& f = *m_form;
    ASSERT_TRUE(f.CdMode);
    // The disc-load counter is taken first so a refused switch can be shown to load nothing.
    const int loadsBefore = f.LoadDiscCalls;
    for (TPlayState busy : { TPlayState::Playing, TPlayState::Paused }) {
        // The player state and track count are set directly on the test form to stand for a busy
        // player with a five-track list.
        f.PlayerState = busy;
        f.TrackCount = 5;
        f.btnPlayModeClick();
        EXPECT_TRUE(f.CdMode);
        EXPECT_EQ(f.TrackCount, 5);
        EXPECT_EQ(f.LoadDiscCalls, loadsBefore);
    }
    f.PlayerState = TPlayState::Stopped;
    // The memo and gauge are filled first so the reset done by the switch can be seen.
    f.Memo2->SetText("log line");
    f.Gauge1->SetProgress(40);
    f.btnPlayModeClick();
    EXPECT_FALSE(f.CdMode);
    EXPECT_EQ(f.TrackCount, 0);
    EXPECT_EQ(f.LoadDiscCalls, loadsBefore + 1);
    EXPECT_EQ(f.lblStatusBar3->Caption(), Ansi("WAV/MP3演奏モードです"));
    EXPECT_EQ(f.lblMode->Caption(), Ansi("不"));
    EXPECT_EQ(f.Gauge1->Progress(), 0);
    EXPECT_TRUE(f.Memo2->Text().empty());
    EXPECT_TRUE(f.btnWavMp3TxtOpen->isVisibleTo(&f));
    // The grid is back to its empty, numbered state.
    EXPECT_EQ(f.StringGrid1->RowCount(), 26);
    EXPECT_EQ(f.StringGrid1->Cell(0, 25), "025");
    EXPECT_EQ(f.StringGrid1->Cell(2, 1), "");
}

TEST_F(ShellTest, PlayModeSwitchReadsTheFileStateOfThePlayerComponent)
{
    WriteFile(SettingsPath(), "[COMMON]\r\ncdplaymode=\"False\"\r\n");
    Start();
    TTestForm1& f = *m_form;
    // With UseRealPlayer set, the busy states below are put into CDP1 itself rather than into
    // PlayerState.
    f.UseRealPlayer = true;
    ASSERT_FALSE(f.CdMode);
    // The start in file mode left the file state stopped.
    EXPECT_EQ(f.CDP1->GetFileState(), ruvobox::cdpStopped);
    // Both playing and paused refuse the switch out of file mode.
    for (ruvobox::TCDPMode busy : { ruvobox::cdpPlaying, ruvobox::cdpPaused }) {
        f.CDP1->SetFileState(busy);
        f.btnPlayModeClick();
        EXPECT_FALSE(f.CdMode);
    }
    // Only once the file state is stopped does the button switch to CD mode.
    f.CDP1->SetFileState(ruvobox::cdpStopped);
    f.btnPlayModeClick();
    EXPECT_TRUE(f.CdMode);
    // No disc device is open: the CD side is not ready, so switching back is allowed.
    f.btnPlayModeClick();
    EXPECT_FALSE(f.CdMode);
    // Entering file mode closed the song file.
    EXPECT_EQ(f.CDP1->GetFileState(), ruvobox::cdpNotReady);
}

TEST_F(ShellTest, ExitWithTwelveTracksAsksFirstAndCancelKeepsRunning)
{
    Start();
    // Any nonzero count makes the exit ask first, and the count is written into the question, here
    // 12.
    m_form->TrackCount = 12;
    // Cancel keeps the window open, and because the settings are saved only on the real close, the
    // file does not exist yet.
    m_dialogs.Answer(platform::kIdCancel);
    m_form->btnEndClick();
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    const auto& box = m_dialogs.Boxes()[0];
    EXPECT_EQ(box.text, Ansi("終了します 残曲数=12 "));
    EXPECT_EQ(box.caption, Ansi("操作確認"));
    // The flags combine the OK/Cancel buttons with the information icon, compared bit for bit.
    EXPECT_EQ(box.flags, platform::kMbOkCancel | platform::kMbIconInformation);
    EXPECT_TRUE(m_form->isVisible());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));

    m_dialogs.Answer(platform::kIdOk);
    // The menu's exit asks the same question; Boxes keeps the earlier cancelled box, hence a total
    // of 2.
    m_form->Exit1Click();
    EXPECT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
}

TEST_F(ShellTest, ExitWithEmptyListClosesWithoutQuestion)
{
    Start();
    // A fresh start has no tracks, so the exit closes without any box.
    m_form->btnEndClick();
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    EXPECT_FALSE(m_form->isVisible());
}

TEST_F(ShellTest, StatusLettersFollowThePlayerState)
{
    Start();
    // Paused and Closed map to the same letter; each other state has a letter of its own.
    const struct
    {
        TPlayState state;
        const char* letter;
    } cases[] = {
        { TPlayState::Playing, "奏" },
        { TPlayState::Stopped, "止" },
        { TPlayState::Paused, "停" },
        { TPlayState::Closed, "停" },
        { TPlayState::Seeking, "動" },
        { TPlayState::NotReady, "否" },
        { TPlayState::Open, "可" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        // ShowStateLetter is called directly, not through a player event.
        m_form->ShowStateLetter(c.state);
        EXPECT_EQ(m_form->lblMode->Caption(), Ansi(c.letter));
    }
}

TEST_F(ShellTest, WindowPlayerKeepsTheFormsPropertiesAndReportsItsEventsAsLetters)
{
    Start(false);
    ruvobox::TCDP& player = *m_form->CDP1;
    // The transport counts on 30-second skips (the component's own default is 3).
    EXPECT_EQ(player.Seconds, 30);
    // The remaining properties are the values the form gives the player and that the transport
    // relies on.
    EXPECT_EQ(player.NotifyAt(), 0);
    EXPECT_FALSE(player.ShufflePlay());
    EXPECT_EQ(player.TimeFormat, "%.2d:%.2d");
    EXPECT_TRUE(player.IsCdMode);
    EXPECT_FALSE(player.OnTime);
    const struct
    {
        const char* name;
        ruvobox::TNotifyEvent* event;
        const char* letter;
    } events[] = {
        { "disc inserted", &player.OnCDInsert, "入" },
        { "disc removed", &player.OnCDExit, "出" },
        { "track changed", &player.OnSongChange, "変" },
    };
    // Each handler must be set by the form, and when called with the player as sender it writes
    // its letter into lblMode.
    for (const auto& e : events) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(*e.event);
        // The caption is cleared first so a letter left by the previous event cannot pass the
        // check.
        m_form->lblMode->SetCaption("");
        (*e.event)(&player);
        EXPECT_EQ(m_form->lblMode->Caption(), Ansi(e.letter));
    }
}

TEST_F(ShellTest, ClearLocalDatabaseCommandAsksFirstThenMovesTheDatabaseOfTheSettingAside)
{
    const struct
    {
        const char* name;
        std::string setting; // empty: the design default "LocalCDDB\CdPlayer.ini"
        std::string database;
        std::string backup;
    } cases[] = {
        { "default setting, beside the program", "", "LocalCDDB/CdPlayer.ini",
            "LocalCDDB/CdPlayer.bak" },
        { "absolute setting", (m_root / "elsewhere" / "discs.ini").string(),
            (m_root / "elsewhere" / "discs.ini").string(),
            (m_root / "elsewhere" / "discs.bak").string() },
    };
    // Each case starts and finishes its own window and clears the dialog record, so box counts
    // start again at zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        // Only the absolute case overrides the path, through the options dialog's field.
        if (!c.setting.empty())
            TfrmOption::SetPathValue(m_option->edtLocalCDDBPath, c.setting);
        // std::filesystem's operator/ with an absolute right side yields that side alone, so the
        // absolute case ignores ProgramFolder() while the default stays under it.
        const std::filesystem::path database = std::filesystem::path(ProgramFolder()) / c.database;
        const std::filesystem::path backup = std::filesystem::path(ProgramFolder()) / c.backup;
        // The database folder may not exist yet, so it is created before the file is written.
        std::filesystem::create_directories(database.parent_path());
        const std::string content = "[1A2B3C4D]\r\ntitle=Album\r\n";
        WriteFile(database.string(), content);
        ASSERT_TRUE(m_form->CDDB1->isEnabled());

        m_dialogs.Answer(platform::kIdCancel);
        // On Cancel the database must stay byte for byte the same and no backup may appear.
        m_form->CDDB1->trigger();
        ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
        EXPECT_EQ(
            m_dialogs.Boxes()[0].text, Ansi("登録されているローカルCDDB情報をすべてを削除します"));
        EXPECT_EQ(m_dialogs.Boxes()[0].caption, Ansi("実行確認"));
        EXPECT_EQ(ReadFile(database.string()), content);
        EXPECT_FALSE(std::filesystem::exists(backup));

        // On OK the file is moved aside with its extension swapped, for example discs.ini becomes
        // discs.bak, keeping its content.
        m_dialogs.Answer(platform::kIdOk);
        m_form->CDDB1->trigger();
        EXPECT_EQ(m_dialogs.Boxes().size(), 2u);
        EXPECT_FALSE(std::filesystem::exists(database));
        EXPECT_EQ(ReadFile(backup.string()), content);
        // Finish and Clear let the next case's Start begin with a new window and an empty box
        // list.
        Finish();
        m_dialogs.Clear();
    }
}

// Presses the left button at a point of part, moves the pointer by the given steps with the
// button held, and releases it, as a user's drag does.
void DragWithLeftButton(QWidget* part, const QPoint& at, const std::vector<QPoint>& steps)
{
    // The press carries both the local point and its global position; the moves are tracked in
    // global coordinates.
    const QPoint start = part->mapToGlobal(at);
    QMouseEvent press(
        QEvent::MouseButtonPress, at, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(part, &press);
    // The running global point adds up the steps; each move's local point is recomputed with
    // mapFromGlobal because the widget may have moved with the window during the drag.
    QPoint global = start;
    for (const QPoint& step : steps) {
        global += step;
        // For a move event the button that caused it is NoButton, while LeftButton is the held
        // state.
        QMouseEvent move(QEvent::MouseMove, part->mapFromGlobal(global), global, Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(part, &move);
    }
    // On release the causing button is LeftButton and no button is held afterwards.
    QMouseEvent release(QEvent::MouseButtonRelease, part->mapFromGlobal(global), global,
        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(part, &release);
}

TEST_F(ShellTest, DraggingPictureCaptionOrStatusMovesTheWindowItselfWhereTheSystemRefuses)
{
    Start();
    TForm1& f = *m_form;
    // Pointer steps of one drag: 40 right and 25 down, then 20 right and 15 up.
    const std::vector<QPoint> steps { QPoint(40, 25), QPoint(20, -15) };
    const QPoint origin(100, 100);
    const struct
    {
        const char* name;
        QWidget* part;
    } parts[] = {
        { "picture", f.Image1 },
        { "caption", f.lblAppTitle },
        { "status field 1", f.lblStatusBar1 },
        { "status field 3", f.lblStatusBar3 },
        { "mode letter", f.lblMode },
        { "time", f.lblTime },
    };
    // Three variants of the system hook: it reports the move as done, it refuses, or no hook is
    // set.
    enum class System { Moves, Refuses, PlatformDefault };
    for (const auto& p : parts) {
        for (System system : { System::Moves, System::Refuses, System::PlatformDefault }) {
            SCOPED_TRACE(std::string(p.name) + " / system " + std::to_string(int(system)));
            int systemCalls = 0;
            if (system == System::PlatformDefault) {
                // The offscreen platform has no window manager to hand the drag to.
                f.WindowMover().SetSystemMove({});
            } else {
                // The fake hook counts its calls, checks it is asked about the main window, and
                // returns true only in the Moves variant.
                f.WindowMover().SetSystemMove([&](QWidget* window) {
                    ++systemCalls;
                    EXPECT_EQ(window, &f);
                    return system == System::Moves;
                });
            }
            f.move(origin);
            // The press lands at (3,2) inside the part, and the window keeps that offset under the
            // pointer.
            DragWithLeftButton(p.part, QPoint(3, 2), steps);
            if (system == System::Moves) {
                // The window system moves it; the window does not move itself as well.
                EXPECT_EQ(f.pos(), origin);
                // The hook was called twice in this two-step drag, and since the fake moves
                // nothing, the window stays at the origin.
                EXPECT_EQ(systemCalls, 2);
            } else {
                // The window followed the pointer by the offset of the press.
                EXPECT_EQ(f.pos(), origin + QPoint(60, 10));
                // Asked once; after its refusal the window moves itself until the release.
                EXPECT_EQ(systemCalls, system == System::Refuses ? 1 : 0);
            }
            // After the release the mover is no longer moving the window itself.
            EXPECT_FALSE(f.WindowMover().IsMovingItself());
            // Once released, moving the pointer leaves the window where it is.
            const QPoint rest = f.pos();
            // The hover has no button held, so it must not move the window.
            QMouseEvent hover(QEvent::MouseMove, QPoint(5, 5), p.part->mapToGlobal(QPoint(30, 30)),
                Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(p.part, &hover);
            EXPECT_EQ(f.pos(), rest);
        }
    }
    // A right-button drag does not move the window.
    f.WindowMover().SetSystemMove([](QWidget*) { return false; });
    f.move(origin);
    const QPoint at = f.lblStatusBar2->mapToGlobal(QPoint(3, 3));
    // The right button is held and the pointer moves 27 pixels right, yet the window stays at the
    // origin.
    QMouseEvent rightMove(QEvent::MouseMove, QPoint(30, 3), at + QPoint(27, 0), Qt::NoButton,
        Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.lblStatusBar2, &rightMove);
    EXPECT_EQ(f.pos(), origin);
}

TEST_F(ShellTest, HandOffTextLandsInMemo1AndOtherIdsAreRefused)
{
    Start();
    // The hand-off line quotes the argument that contains a space.
    const std::string line = Ansi("/opt/Ruvobox/Ruvobox \"/music/曲 1.mp3\"");
    // SetControlText accepts id 1100, putting the text into Memo1 and returning true; id 1101
    // returns false and changes nothing.
    EXPECT_TRUE(m_form->SetControlText(1100, line));
    EXPECT_EQ(m_form->Memo1->Text(), line);
    EXPECT_FALSE(m_form->SetControlText(1101, "x"));
}

TEST_F(ShellTest, KeysWithShiftOrCtrlSetShiftHeldAndReleaseClearsIt)
{
    Start();
    // Shift sets the flag, a key with Ctrl clears it, a key without modifiers leaves it, and any
    // key release clears it.
    m_form->FormKeyDown(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_TRUE(m_form->ShiftHeld);
    m_form->FormKeyDown(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_FALSE(m_form->ShiftHeld);
    m_form->FormKeyDown(Qt::Key_Up, Qt::ShiftModifier);
    m_form->FormKeyDown(Qt::Key_Up, Qt::NoModifier);
    EXPECT_TRUE(m_form->ShiftHeld);
    m_form->FormKeyUp(Qt::Key_Up, Qt::NoModifier);
    EXPECT_FALSE(m_form->ShiftHeld);

    // Keys meant for a control reach the window first.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    // The key is sent to the grid, yet the flag changes, so the window sees the key before the
    // control does.
    QCoreApplication::sendEvent(m_form->StringGrid1, &press);
    EXPECT_TRUE(m_form->ShiftHeld);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::ShiftModifier);
    QCoreApplication::sendEvent(m_form->StringGrid1, &release);
    EXPECT_FALSE(m_form->ShiftHeld);
}

TEST_F(ShellTest, IconSettingReplacesTheMenuButtonPictureOnlyForAppIconBmp)
{
    // The fill colour (1,2,3) marks this picture, so the pixel test below can tell it from the
    // design picture.
    QImage icon(24, 24, QImage::Format_RGB888);
    icon.fill(QColor(1, 2, 3));
    ASSERT_TRUE(icon.save(QString::fromStdString(ProgramFolder() + "appicon.bmp"), "BMP"));
    struct Case
    {
        const char* name;
        const char* value;
        bool replaced;
    };
    const Case cases[] = {
        { "lower case name", "appicon.bmp", true },
        { "other file", "other.bmp", false },
        { "missing key", nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value removes the settings file so the ICON key is absent.
        if (c.value)
            WriteFile(SettingsPath(), std::string("[FORM]\r\nICON=\"") + c.value + "\"\r\n");
        else
            std::filesystem::remove(SettingsPath());
        // other.bmp is also written, so the "other file" case fails on its name, not on a missing
        // file.
        if (c.value && std::string(c.value) == "other.bmp") {
            ASSERT_TRUE(icon.save(QString::fromStdString(ProgramFolder() + "other.bmp"), "BMP"));
        }
        Start(false);
        const QImage shown = m_form->ImgBtn1->Picture().toImage();
        // The button counts as replaced only if its picture is non-null and the pixel at (5,5) has
        // the fill colour.
        const bool replaced = !shown.isNull() && shown.pixelColor(5, 5) == QColor(1, 2, 3);
        EXPECT_EQ(replaced, c.replaced);
        // Each case finishes its window so the next Start reads its own settings file.
        Finish();
    }
}

} // namespace

namespace {

// Groups the tests of second starts handing their command line to the running window.
class HandOffTest : public FormFixture
{
};

// A second start's hand-off, run on a thread while the test's main thread dispatches, as the
// running instance's event loop would.
platform::HandOffResult HandOffWhileDispatching(platform::ManualDispatcher& clock,
    const std::vector<std::string>& args, const std::string& folder)
{
    // The thread writes result and the caller reads it after join, which orders the two accesses.
    platform::HandOffResult result;
    // done is atomic because the main thread polls it while the second thread sets it.
    std::atomic<bool> done = false;
    std::thread second([&]() {
        // argv holds pointers into args' strings, valid while args lives, and ends with a null
        // entry like main's argv.
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        result = platform::HandOffCommandLine(kInstanceName, kHandOffControlId,
            static_cast<int>(args.size()), argv.data(), folder, 10000);
        done = true;
    });
    // The running instance's mailbox is served only when RunPending runs on this thread, so the
    // loop keeps it turning until the second start returns, sleeping 1 ms between rounds.
    while (!done) {
        clock.RunPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    second.join();
    return result;
}

TEST_F(HandOffTest, SecondStartsReachMemo1InOrderAndWithoutParametersOnlyRaise)
{
    Start();
    // A short folder: a socket path must fit in 108 bytes.
    char folderTemplate[] = "/tmp/rbho-XXXXXX";
    // mkdtemp replaces the X's in the array itself, so folderTemplate holds the created folder's
    // name for the later remove_all.
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = std::string(folderTemplate) + "/";
    std::string error;
    // The mailbox is opened under the instance name on the test dispatcher; on failure it is empty
    // and error says why.
    auto mailbox = platform::InstanceMailbox::Open(kInstanceName, *m_clock, folder, &error);
    ASSERT_TRUE(mailbox) << error;
    // Connecting routes each delivered text into Memo1 of this form.
    ConnectHandOff(*mailbox, *m_form);
    std::vector<std::string> seen;
    // The change handler records every text so both order and count can be compared.
    m_form->Memo1->OnChange = [&]() { seen.push_back(m_form->Memo1->Text()); };

    std::vector<std::string> expected;
    // Each of the 50 hand-offs completes before the next begins, so arrival order must equal
    // sending order.
    for (int i = 0; i < 50; ++i) {
        const std::vector<std::string> args { "/opt/Ruvobox/Ruvobox",
            "/music/song " + std::to_string(i) + ".mp3" };
        const platform::HandOffResult r = HandOffWhileDispatching(*m_clock, args, folder);
        ASSERT_EQ(r.textStatus, platform::MailboxStatus::Delivered) << i;
        // The expected text is the program path, a space, and the argument in double quotes
        // because it contains a space.
        expected.push_back("/opt/Ruvobox/Ruvobox \"/music/song " + std::to_string(i) + ".mp3\"");
    }
    EXPECT_EQ(seen, expected);

    // Minimizing first makes the raise by a bare second start observable.
    m_form->showMinimized();
    const platform::HandOffResult bare
        = HandOffWhileDispatching(*m_clock, { "/opt/Ruvobox/Ruvobox" }, folder);
    // With only the program name no text is sent; only the request to come to the front is
    // delivered, and seen stays at 50.
    EXPECT_FALSE(bare.textSent);
    EXPECT_EQ(bare.frontStatus, platform::MailboxStatus::Delivered);
    EXPECT_FALSE(m_form->isMinimized());
    EXPECT_EQ(seen.size(), 50u);
    // The handler captures seen by reference, so it is removed before seen goes out of scope.
    m_form->Memo1->OnChange = nullptr;
    // The mailbox is closed before its folder is deleted.
    mailbox.reset();
    std::filesystem::remove_all(folderTemplate);
}

// Answers message boxes from the script, and while the box with the given text is up, a
// second start hands its command line over (as a user starting the program again would).
class HandOffDuringBox : public platform::ScriptedAnswerer
{
public:
    // Keeps a reference to the dispatcher, which must outlive this object.
    HandOffDuringBox(platform::ManualDispatcher& clock, std::string boxText, std::string folder)
        : m_clock(clock)
        , m_boxText(std::move(boxText))
        , m_folder(std::move(folder))
    {
    }
    // Starts lists the command lines to hand over; Results gets one result per start, in the same
    // order.
    std::vector<std::vector<std::string>> Starts;
    std::vector<platform::HandOffResult> Results;

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        // Only the box with the given text runs the starts, and all of them finish before the
        // scripted answer is returned, so they happen while the box is up.
        if (text == m_boxText) {
            for (const std::vector<std::string>& args : Starts)
                Results.push_back(HandOffWhileDispatching(m_clock, args, m_folder));
        }
        return ScriptedAnswerer::MessageBox(text, caption, flags);
    }

private:
    platform::ManualDispatcher& m_clock;
    std::string m_boxText;
    std::string m_folder;
};

TEST_F(HandOffTest, SecondStartsDuringTheNoDriveBoxAreKeptAndReachMemo1InOrder)
{
    char folderTemplate[] = "/tmp/rbho-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = std::string(folderTemplate) + "/";
    std::string error;
    auto mailbox = platform::InstanceMailbox::Open(kInstanceName, *m_clock, folder, &error);
    ASSERT_TRUE(mailbox) << error;
    // The inbox exists before the window does, so hand-offs arriving during Start are kept until
    // Connect.
    auto inbox = std::make_unique<THandOffInbox>(*mailbox);

    HandOffDuringBox dialogs(*m_clock, "[No CD Drive]", folder);
    dialogs.Starts = { { "/opt/Ruvobox/Ruvobox", "/music/a.mp3" },
        { "/opt/Ruvobox/Ruvobox", "/music/b c.mp3" }, { "/opt/Ruvobox/Ruvobox" } };
    dialogs.Answer(platform::kIdOk);
    // The scripted answerer serves the boxes of this start only; the fixture's own answerer is
    // restored right after.
    platform::InstallDialogProvider(&dialogs);
    m_drives.clear();
    // With no drives, Start shows the no-drive box, during which the three starts run.
    Start(false);
    platform::InstallDialogProvider(&m_dialogs);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    ASSERT_EQ(dialogs.Results.size(), 3u);
    for (const platform::HandOffResult& r : dialogs.Results) {
        EXPECT_TRUE(r.instanceFound);
        EXPECT_EQ(r.frontStatus, platform::MailboxStatus::Delivered);
    }
    EXPECT_EQ(dialogs.Results[0].textStatus, platform::MailboxStatus::Delivered);
    EXPECT_EQ(dialogs.Results[1].textStatus, platform::MailboxStatus::Delivered);
    // The third start carries no argument, so no text is sent and only two texts are kept.
    EXPECT_FALSE(dialogs.Results[2].textSent);
    EXPECT_EQ(inbox->KeptTextCount(), 2u);

    std::vector<std::string> seen;
    m_form->Memo1->OnChange = [&]() { seen.push_back(m_form->Memo1->Text()); };
    // Connect passes the kept texts into Memo1 in arrival order and empties the inbox.
    inbox->Connect(*m_form);
    // Only the argument with a space is quoted: "/music/a.mp3" stays bare, "/music/b c.mp3" is
    // wrapped in quotes.
    const std::vector<std::string> expected { "/opt/Ruvobox/Ruvobox /music/a.mp3",
        "/opt/Ruvobox/Ruvobox \"/music/b c.mp3\"" };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(inbox->KeptTextCount(), 0u);

    // Once connected, a hand-off goes straight to Memo1.
    const platform::HandOffResult later
        = HandOffWhileDispatching(*m_clock, { "/opt/Ruvobox/Ruvobox", "/music/d.mp3" }, folder);
    EXPECT_EQ(later.textStatus, platform::MailboxStatus::Delivered);
    EXPECT_EQ(m_form->Memo1->Text(), "/opt/Ruvobox/Ruvobox /music/d.mp3");
    EXPECT_EQ(seen.size(), 3u);
    m_form->Memo1->OnChange = nullptr;
    // The inbox was built on the mailbox, so it is released first.
    inbox.reset();
    mailbox.reset();
    std::filesystem::remove_all(folderTemplate);
}

TEST_F(HandOffTest, RightClickAnywhereOpensThePopUpMenu)
{
    Start();
    for (QWidget* target :
        { static_cast<QWidget*>(m_form->lblStatusBar1), static_cast<QWidget*>(m_form->btnPlay),
            static_cast<QWidget*>(m_form->Image1), static_cast<QWidget*>(m_form->Memo1) }) {
        // The menu is hidden first so each check reflects only this target's event.
        m_form->PopupMenu1->hide();
        // A mouse-reason context event at (2,2) of the target should open the pop-up menu whatever
        // kind of control receives it.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(target, &event);
        EXPECT_TRUE(m_form->PopupMenu1->isVisible()) << target->metaObject()->className();
    }
    m_form->PopupMenu1->hide();
}

} // namespace
