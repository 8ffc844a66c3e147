// The jacket screen in the real window (offscreen): the slide show over the jacket folder's
// pictures, decoded by the worker and painted into the skin's jacket square, and the options
// dialog's OK applying a new jacket folder; the picture an M4A song carries, shown while it
// plays when the folder has none for it.

#include <chrono>
#include <thread>

#include <QBuffer>
#include <QImage>
#include <QTimer>

#include "../images/songpictures.h"
#include "guitestapp.h"
#include "platform/text/text.h"
#include "platform/ui/qtansi.h"
#include "ruvobox/images/jacketpicture.h"
#include "ruvobox/playback/cdp.h"
#include "ruvobox/playlist/playlistgrid.h"

namespace {

class JacketWindowTest : public FormFixture
{
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        std::filesystem::create_directories(ProgramFolder() + "jacket");
        std::filesystem::create_directories(ProgramFolder() + "other");
        SavePicture(ProgramFolder() + "jacket/a-red.jpg", Qt::red);
        SavePicture(ProgramFolder() + "jacket/b-blue.jpg", Qt::blue);
        SavePicture(ProgramFolder() + "other/green.jpg", Qt::green);
        SavePicture(ProgramFolder() + "MyZazeJacket.jpg", Qt::white);
        WriteFile(SettingsPath(),
            "[FORM]\r\ngamen=\"default\"\r\n[COMMON]\r\ncdplaymode=\"False\"\r\n"
            "slideshow=\"True\"\r\nstaytime=\"2\"\r\ndspimagename=\"True\"\r\n");
    }
    static void SavePicture(const std::string& path, Qt::GlobalColor color)
    {
        QImage picture(120, 120, QImage::Format_RGB32);
        picture.fill(color);
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "JPG"));
    }
    // The colour at the middle of the jacket square (7, 80, 300 x 300) of the skin picture.
    QColor JacketColour() const { return m_form->Image1->Picture.pixelColor(7 + 60, 80 + 60); }
    // Delivers the worker's pictures until the square shows a colour near expected (bounded).
    bool WaitForColour(QColor expected)
    {
        for (int i = 0; i < 2000; ++i) {
            m_clock->RunPending();
            const QColor c = JacketColour();
            if (std::abs(c.red() - expected.red()) < 40
                && std::abs(c.green() - expected.green()) < 40
                && std::abs(c.blue() - expected.blue()) < 40)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // An M4A song "tune.m4a" whose front cover is a picture of two halves (green, magenta);
    // its host path. The cover's bytes go to *cover.
    std::string MakeSongWithCover(std::string* cover)
    {
        const std::string music = (m_root / "music").string();
        std::filesystem::create_directories(music);
        QImage picture(160, 100, QImage::Format_RGB32);
        picture.fill(Qt::green);
        for (int y = 0; y < 100; ++y)
            for (int x = 80; x < 160; ++x)
                picture.setPixel(x, y, qRgb(200, 0, 200));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&buffer, "JPG", 90));
        *cover = buffer.data().toStdString();
        WriteFile(music + "/cover.jpg", *cover);
        const std::string wav = music + "/tune.wav";
        const std::string song = music + "/tune.m4a";
        EXPECT_TRUE(testaudio::WriteWav(wav, testaudio::MakeSignal(44100 * 20, 44100, 2), 44100, 2));
        EXPECT_TRUE(testaudio::EncodeWithFfmpeg(wav, song, "-c:a aac -b:a 96k"));
        EXPECT_TRUE(AttachPictures(song, { "3:image/jpeg:" + music + "/cover.jpg" }));
        return song;
    }
    // Adds the song, measures it, plays it and lets the playback tick match its pictures.
    void PlaySong(const std::string& song)
    {
        TForm1& f = *m_form;
        f.Playlist().AddSongFiles({ platform::HostPathToAnsi(song) });
        while (f.Playlist().IdlePass()) { }
        ASSERT_EQ(f.TrackCount, 1);
        f.btnPlayClick();
        ASSERT_EQ(f.CDP1->GetFileState(), ruvobox::cdpPlaying);
        m_clock->Advance(500);
    }
    // Delivers the worker's results until the jacket square shows the picture as the jacket
    // screen draws it, pixel for pixel at a grid of points (bounded).
    bool WaitForPicture(const std::string& bytes)
    {
        const ruvobox::TJacketPicture expected = ruvobox::DecodeJacketBytes(bytes);
        if (expected.image.isNull())
            return false;
        const QImage& want = expected.image;
        auto shown = [&]() {
            const QImage& surface = m_form->Image1->Picture;
            for (int y = 2; y < want.height(); y += 17) {
                for (int x = 2; x < want.width(); x += 17) {
                    const QColor a = surface.pixelColor(7 + x, 80 + y);
                    const QColor b = want.pixelColor(x, y);
                    if (std::abs(a.red() - b.red()) > 2 || std::abs(a.green() - b.green()) > 2
                        || std::abs(a.blue() - b.blue()) > 2)
                        return false;
                }
            }
            return true;
        };
        for (int i = 0; i < 2000; ++i) {
            m_clock->RunPending();
            if (shown())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(JacketWindowTest, TheSlideShowPaintsTheFolderPicturesInTurnAndOkAppliesANewFolder)
{
    Start();
    TForm1& f = *m_form;
    ASSERT_EQ(f.CheckedScreen(), TScreen::Jacket);
    EXPECT_TRUE(f.timSlideShow.Enabled());
    EXPECT_EQ(f.timSlideShow.Interval(), 2000);
    EXPECT_NE(f.lblNumberOfImageFiles->Caption().find('2'), std::string::npos)
        << f.lblNumberOfImageFiles->Caption();

    // The rotation's pictures come in turn, one per tick.
    m_clock->Advance(2000);
    const std::string first = f.Label3->Caption();
    const bool redFirst = first.find("a-red") != std::string::npos;
    ASSERT_TRUE(redFirst || first.find("b-blue") != std::string::npos) << first;
    EXPECT_TRUE(WaitForColour(redFirst ? QColor(Qt::red) : QColor(Qt::blue)));
    m_clock->Advance(2000);
    EXPECT_NE(f.Label3->Caption(), first);
    EXPECT_TRUE(WaitForColour(redFirst ? QColor(Qt::blue) : QColor(Qt::red)));

    // A new folder chosen in the options: scanned again on OK, its picture next.
    QTimer::singleShot(0, m_option.get(), [this]() {
        TfrmOption::SetPathValue(m_option->edtImagePath, ProgramFolder() + "other");
        m_option->Button1Click();
    });
    f.N12Click();
    m_clock->Advance(2000);
    EXPECT_NE(f.Label3->Caption().find("green"), std::string::npos) << f.Label3->Caption();
    EXPECT_TRUE(WaitForColour(QColor(Qt::green)));
}

TEST_F(JacketWindowTest, APictureWhoseNameCp932LacksIsListedByItsNameAndDrawn)
{
    std::filesystem::remove(ProgramFolder() + "jacket/a-red.jpg");
    std::filesystem::remove(ProgramFolder() + "jacket/b-blue.jpg");
    SavePicture(ProgramFolder() + "jacket/Caf\xC3\xA9 \xED\x95\x9C.jpg", Qt::green);
    Start();
    TForm1& f = *m_form;
    EXPECT_NE(f.lblNumberOfImageFiles->Caption().find('1'), std::string::npos)
        << f.lblNumberOfImageFiles->Caption();
    m_clock->Advance(2000);
    EXPECT_TRUE(platform::AnsiToQString(f.Label3->Caption()).contains(QString::fromUtf8("Caf\xC3\xA9 \xED\x95\x9C")))
        << platform::AnsiToUtf8(f.Label3->Caption());
    EXPECT_TRUE(WaitForColour(QColor(Qt::green)));
}

TEST_F(JacketWindowTest, AnM4aWithoutAFolderPictureShowsThePictureItCarries)
{
    std::string cover;
    const std::string song = MakeSongWithCover(&cover);
    Start();
    m_form->UseRealPlayer = true;
    PlaySong(song);
    EXPECT_TRUE(WaitForPicture(cover));
    EXPECT_EQ(m_form->Label3->Caption(), "S:tune.m4a");
    // The slide show gives the song's turn to its picture, then goes round the folder.
    m_clock->Advance(1500);
    EXPECT_EQ(m_form->Label3->Caption(), "S:tune.m4a");
    EXPECT_TRUE(WaitForPicture(cover));
    m_clock->Advance(2000);
    EXPECT_NE(m_form->Label3->Caption().find("(1/2)"), std::string::npos) << m_form->Label3->Caption();
}

TEST_F(JacketWindowTest, TheFolderPictureOfAnM4aWinsOverThePictureItCarries)
{
    std::string cover;
    const std::string song = MakeSongWithCover(&cover);
    SavePicture(ProgramFolder() + "jacket/tune.jpg", Qt::yellow);
    Start();
    m_form->UseRealPlayer = true;
    PlaySong(song);
    m_clock->Advance(1500);
    EXPECT_EQ(m_form->Label3->Caption(), "S:tune.jpg");
    EXPECT_TRUE(WaitForColour(QColor(Qt::yellow)));
}

} // namespace

