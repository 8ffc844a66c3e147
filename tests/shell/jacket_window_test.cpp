// The jacket screen in the real window (offscreen): the slide show over the jacket folder's
// pictures, decoded by the worker and painted into the skin's jacket square, and the options
// dialog's OK applying a new jacket folder.

#include <chrono>
#include <thread>

#include <QImage>
#include <QTimer>

#include "guitestapp.h"
#include "platform/text/text.h"
#include "platform/ui/qtansi.h"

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

} // namespace

