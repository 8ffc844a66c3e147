// The transport in the real main window (offscreen) with the real player over the null sink:
// the buttons as the user clicks them, the tick on the manual clock, and the playlist's keys,
// which refuse to reorder while a song plays.

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QKeyEvent>

#include "../audio/testaudio.h"
#include "../shell/guitestapp.h"
#include "platform/mci/mci.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/playlist/playlistgrid.h"

namespace {

class TransportWindowTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        m_music = (m_root / "music").string() + "/";
        std::filesystem::create_directories(m_music);
    }

    // File mode with the playlist screen; "repeatplay" as given.
    void StartInFileMode(bool repeat)
    {
        WriteFile(SettingsPath(),
            std::string("[FORM]\r\ngamen=\"playlist\"\r\n[COMMON]\r\ncdplaymode=\"False\"\r\n"
                        "autoplay=\"False\"\r\naddattail=\"True\"\r\nrepeatplay=\"")
                + (repeat ? "True" : "False") + "\"\r\n");
        Start();
        ASSERT_FALSE(m_form->CdMode);
        m_form->UseRealPlayer = true;
    }

    // Adds a WAV song of the given length (milliseconds) and measures it as the idle pass does.
    void AddSong(const std::string& name, int ms)
    {
        const std::string path = m_music + name + ".wav";
        ASSERT_TRUE(testaudio::WriteWav(
            path, testaudio::MakeSignal(44100LL * ms / 1000, 44100, 2), 44100, 2));
        m_form->Playlist().AddSongFile(path);
        while (m_form->Playlist().IdlePass()) { }
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int r = 1; r <= m_form->TrackCount; ++r)
            names.push_back(m_form->StringGrid1->Cell(2, r));
        return names;
    }

    void Click(platform::TImgBtn* button) { button->OnClick(); }

    void ShiftKey(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
        QCoreApplication::sendEvent(m_form->StringGrid1, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::ShiftModifier);
        QCoreApplication::sendEvent(m_form->StringGrid1, &release);
    }

    std::string SongDeviceMode()
    {
        std::string mode;
        platform::mci::CurrentMci().SendString("status music mode", &mode);
        return mode;
    }

    ruvobox::TCDPMode FileState() const { return m_form->CDP1->GetFileState(); }

    std::string m_music;
};

TEST_F(TransportWindowTest, ButtonsPlayPauseStopAndSkipTheQueue)
{
    StartInFileMode(false);
    AddSong("a", 20000);
    AddSong("b", 20000);
    AddSong("c", 20000);
    ASSERT_EQ(Names(), (std::vector<std::string> { "a", "b", "c" }));

    Click(m_form->btnPlay);
    EXPECT_EQ(FileState(), ruvobox::cdpPlaying);
    EXPECT_EQ(SongDeviceMode(), "playing");
    EXPECT_TRUE(m_form->Timer1.Enabled());
    m_clock->Advance(500);
    EXPECT_EQ(m_form->lblMode->Caption(), Ansi("奏"));
    EXPECT_EQ(m_form->lblStatusBar3->Caption(), "a");
    EXPECT_EQ(m_form->lblTime->Caption().substr(7), "000:20");

    // No reordering while a song plays; paused, the rows below the first may move.
    m_form->StringGrid1->SetRow(3);
    ShiftKey(Qt::Key_Up);
    EXPECT_EQ(Names(), (std::vector<std::string> { "a", "b", "c" }));
    Click(m_form->btnPause);
    EXPECT_EQ(FileState(), ruvobox::cdpPaused);
    EXPECT_EQ(SongDeviceMode(), "paused");
    m_form->StringGrid1->SetRow(3);
    ShiftKey(Qt::Key_Up);
    EXPECT_EQ(Names(), (std::vector<std::string> { "a", "c", "b" }));

    // Stop closes the song and takes it out of the list; Play starts the next.
    Click(m_form->btnStop);
    EXPECT_EQ(Names(), (std::vector<std::string> { "c", "b" }));
    EXPECT_EQ(FileState(), ruvobox::cdpStopped);
    EXPECT_FALSE(m_form->Timer1.Enabled());
    EXPECT_EQ(m_form->lblMode->Caption(), Ansi("止"));
    Click(m_form->btnPlay);
    EXPECT_EQ(m_form->CDP1->Filename(), m_music + "c.wav");
    EXPECT_EQ(SongDeviceMode(), "playing");

    Click(m_form->btnNext);
    EXPECT_EQ(Names(), (std::vector<std::string> { "b" }));
    EXPECT_EQ(m_form->CDP1->Filename(), m_music + "b.wav");
    EXPECT_EQ(SongDeviceMode(), "playing");

    // The mode switch is refused while a song plays.
    Click(m_form->btnPlayMode);
    EXPECT_FALSE(m_form->CdMode);
    Click(m_form->btnStop);
    EXPECT_EQ(m_form->TrackCount, 0);
    EXPECT_EQ(m_form->lblStatusBar3->Caption(), "0 0");
}

TEST_F(TransportWindowTest, SongPlayedToItsEndMakesWayForTheNextWithRepeat)
{
    StartInFileMode(true);
    AddSong("a", 1300);
    AddSong("b", 20000);
    Click(m_form->btnPlay);
    // Wait (bounded, real time) for the device to reach the end of the song.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SongDeviceMode() == "playing" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(SongDeviceMode(), "stopped");
    EXPECT_EQ(Names(), (std::vector<std::string> { "a", "b" }));
    m_clock->Advance(500);
    EXPECT_EQ(Names(), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(m_form->CDP1->Filename(), m_music + "b.wav");
    EXPECT_EQ(SongDeviceMode(), "playing");
    EXPECT_TRUE(m_form->Timer1.Enabled());
    Click(m_form->btnStop);
}

} // namespace
