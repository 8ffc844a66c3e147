/*
 * Checks the jacket picture helpers: the fit arithmetic in FitPercent and FittedJacketSize,
 * SetJacketAlpha, DecodeJacket on good, damaged and oversized files, and PaintJacket drawing into
 * a skin image. DecodeJacket returns the file's own width and height beside an image already
 * scaled to the size the square draws, so the tests check both. The painting tests build
 * TJacketPicture values by hand and probe single pixels around a 300 by 300 square whose top-left
 * corner is (7, 80). The fixture calls EnsureJacketTestApplication once per suite and gives each
 * test its own temporary folder.
 */
#include "ruvobox/images/jacketpicture.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QImage>

#include "../fs/tempfolder.h"
#include "jackettestpictures.h"

namespace {

using ruvobox::DecodeJacket;
using ruvobox::FitPercent;
using ruvobox::FittedJacketSize;
using ruvobox::kJacketBackground;
using ruvobox::TJacketPicture;

const QRgb kRed = qRgb(220, 20, 30);
const QRgb kSkin = qRgb(10, 200, 10); // stands for the skin around the jacket square

QImage Skin()
{
    // The same size as the host surface in the show tests, so the square from (7, 80) to (306,
    // 379) has skin on every side of it for the probes to check.
    QImage skin(314, 406, QImage::Format_RGB888);
    skin.fill(kSkin);
    return skin;
}

// Channels of two colours differ by at most tolerance.
::testing::AssertionResult Near(QRgb actual, QRgb expected, int tolerance)
{
    // Each channel is compared on its own and alpha is ignored; JPEG is lossy, so decoded pixels
    // are checked within a tolerance such as 8 rather than for equality.
    if (std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "rgb(" << qRed(actual) << "," << qGreen(actual) << "," << qBlue(actual)
        << ") expected rgb(" << qRed(expected) << "," << qGreen(expected) << "," << qBlue(expected)
        << ")";
}

class JacketPictureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureJacketTestApplication(); }
    std::filesystem::path Folder() const { return m_temp.Path(); }
    // Joins with no separator, so it relies on m_temp.Path() ending in one.
    std::string PathOf(const std::string& name) const { return m_temp.Path() + name; }

private:
    TempFolder m_temp;
};

TEST(JacketFitTest, FitPercentFollowsTheRatiosOfAreaAndPicture)
{
    struct Case
    {
        const char* name;
        long double areaWidth, areaHeight, sizeA, sizeB;
        long double expected;
    };
    // The ratios are areaWidth/sizeA and areaHeight/sizeB in percent. If either size is 0 the
    // result is 100, if the larger ratio is exactly 100 it is 100, and otherwise it is the smaller
    // ratio. For example, 300x200 against 300x400 gives 100 and 50, so 100; against 600x100 it
    // gives 50 and 200, so 50.
    const Case cases[] = {
        { "first size 0", 300, 300, 0, 50, 100 },
        { "second size 0", 300, 300, 50, 0, 100 },
        { "picture as large as the area", 300, 300, 300, 300, 100 },
        { "larger picture shrinks", 300, 300, 400, 400, 75 },
        { "smaller picture grows", 300, 300, 100, 100, 300 },
        { "very large picture", 300, 300, 3000, 3000, 10 },
        { "larger ratio exactly 100 gives 100", 300, 200, 300, 400, 100 },
        { "otherwise the smaller ratio", 300, 200, 600, 100, 50 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitPercent(c.areaWidth, c.areaHeight, c.sizeA, c.sizeB), c.expected);
    }
}

TEST(JacketFitTest, LongerSideBecomes300AndHalvesRoundToEven)
{
    struct Case
    {
        const char* name;
        int width, height;
        QSize expected;
    };
    // The longer side becomes 300 and the other becomes side*300/longer, rounded half to even. So
    // 600x301 gives 150.5, hence 150; 600x303 gives 151.5, hence 152; 1000x1 gives 0.3, hence 0. A
    // 0x0 picture stays 0x0 instead of dividing by zero.
    const Case cases[] = {
        { "landscape shrinks", 400, 300, QSize(300, 225) },
        { "small picture is enlarged", 100, 50, QSize(300, 150) },
        { "150.5 rounds to the even 150", 600, 301, QSize(300, 150) },
        { "151.5 rounds to the even 152", 600, 303, QSize(300, 152) },
        { "1.5 rounds to 2", 200, 1, QSize(300, 2) },
        { "4.5 rounds to 4", 200, 3, QSize(300, 4) },
        { "portrait", 301, 600, QSize(150, 300) },
        { "square fills the square", 300, 300, QSize(300, 300) },
        { "one pixel", 1, 1, QSize(300, 300) },
        { "a seventh", 7, 7, QSize(300, 300) },
        { "large square", 3000, 3000, QSize(300, 300) },
        { "thin line rounds to nothing", 1000, 1, QSize(300, 0) },
        { "no picture", 0, 0, QSize(0, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FittedJacketSize(c.width, c.height), c.expected);
    }
}

TEST_F(JacketPictureTest, SetJacketAlphaSetsEveryPixelAndKeepsTheColours)
{
    struct Case
    {
        const char* name;
        QImage::Format format;
        int alpha;
        int expectedAlpha;
    };
    const Case cases[] = {
        { "24-bit picture is given an alpha channel", QImage::Format_RGB888, 160, 160 },
        { "32-bit picture without alpha", QImage::Format_RGB32, 160, 160 },
        { "picture with its own alpha", QImage::Format_ARGB32, 160, 160 },
        { "premultiplied picture", QImage::Format_ARGB32_Premultiplied, 255, 255 },
        { "fully transparent", QImage::Format_RGB888, 0, 0 },
        { "above 255 is clamped", QImage::Format_RGB888, 300, 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(5, 3, c.format);
        // Every pixel gets its own colour (red x*50 up to 200, green y*100 up to 200, blue 77), so
        // a call that moved or blended pixels would show up.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                image.setPixel(x, y, qRgb(x * 50, y * 100, 77));
        ASSERT_TRUE(ruvobox::SetJacketAlpha(image, c.alpha));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const QRgb p = image.pixel(x, y);
                EXPECT_EQ(qAlpha(p), c.expectedAlpha) << x << "," << y;
                // Colours are compared in every case except alpha 0, and the mask drops the alpha
                // byte on both sides.
                if (c.expectedAlpha == 255 || c.alpha == 160) {
                    EXPECT_EQ(p & 0xFFFFFF, qRgb(x * 50, y * 100, 77) & 0xFFFFFF) << x << "," << y;
                }
            }
        }
    }
    // A null image is refused rather than given an alpha channel.
    QImage none;
    EXPECT_FALSE(ruvobox::SetJacketAlpha(none, 160));
}

TEST_F(JacketPictureTest, DecodesStraightToTheDrawnSize)
{
    struct Case
    {
        const char* name;
        int width, height;
        const char* format;
        QSize expected;
    };
    const Case cases[] = {
        { "landscape JPEG", 400, 300, "jpg", QSize(300, 225) },
        { "small JPEG enlarged", 100, 50, "jpg", QSize(300, 150) },
        { "odd JPEG", 600, 301, "jpg", QSize(300, 150) },
        { "large JPEG", 3000, 3000, "jpg", QSize(300, 300) },
        { "PNG under a .jpg name (taken by its content)", 400, 300, "png", QSize(300, 225) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same .jpg name, so the PNG case shows that the format is taken
        // from the bytes, not the extension.
        const std::string path = PathOf("picture.jpg");
        ASSERT_TRUE(WritePicture(path, c.width, c.height, kRed, c.format));
        // width and height are the file's own dimensions, while image is already at the fitted
        // size.
        const TJacketPicture picture = DecodeJacket(path);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.image.size(), c.expected);
        // The centre pixel is sampled with a tolerance of 8 because JPEG does not keep the red
        // exactly.
        EXPECT_TRUE(Near(
            picture.image.pixel(picture.image.width() / 2, picture.image.height() / 2), kRed, 8));
    }
}

TEST_F(JacketPictureTest, FilesThatAreNotPicturesDecodeToNothing)
{
    ASSERT_TRUE(WritePicture(PathOf("good.jpg"), 400, 300, kRed));
    const std::string jpeg = ReadBytes(PathOf("good.jpg"));
    // A JPEG whose frame header claims 65000 by 65000 pixels.
    std::string claimsHuge = jpeg;
    const size_t sof = claimsHuge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // In a JPEG frame header, sof+2 and sof+3 hold the length, sof+4 the precision, sof+5 and
    // sof+6 the height and sof+7 and sof+8 the width, each big-endian; both dimensions are
    // overwritten here.
    claimsHuge[sof + 5] = claimsHuge[sof + 7] = static_cast<char>(0xFD);
    claimsHuge[sof + 6] = claimsHuge[sof + 8] = static_cast<char>(0xE8);
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // For a three-component frame the header ends 19 bytes after the marker (2 marker bytes plus
    // 17 length bytes), so the garbage case keeps a whole frame header and follows it with 4096
    // filler bytes instead of picture data.
    const Case cases[] = {
        { "empty file", "" },
        { "text under a .jpg name", "these are not the bytes of a picture\n" },
        { "JPEG start marker only", "\xFF\xD8\xFF" },
        { "JPEG cut inside its header", jpeg.substr(0, 200) },
        { "JPEG header with garbage after it",
            jpeg.substr(0, sof + 19) + std::string(4096, '\x5A') },
        { "frame header larger than any jacket", claimsHuge },
        { "PNG signature only", "\x89PNG\r\n\x1a\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(PathOf("bad.jpg"), c.bytes);
        const TJacketPicture picture = DecodeJacket(PathOf("bad.jpg"));
        // Every failure gives the same result: a null image and 0x0, never a size without pixels.
        EXPECT_TRUE(picture.image.isNull());
        EXPECT_EQ(picture.width, 0);
        EXPECT_EQ(picture.height, 0);
    }
    // A missing file and an empty path fail the same way as unreadable bytes.
    EXPECT_TRUE(DecodeJacket(PathOf("missing.jpg")).image.isNull());
    EXPECT_TRUE(DecodeJacket("").image.isNull());
}

TEST_F(JacketPictureTest, JpegCutInsideItsPictureDataShowsWhatIsThere)
{
    ASSERT_TRUE(WritePicture(PathOf("good.jpg"), 400, 300, kRed));
    const std::string jpeg = ReadBytes(PathOf("good.jpg"));
    // Half the bytes keep the header and the first rows of picture data, so the result still has
    // the full fitted size of 300x225 and its top-left area is already red.
    WriteBytes(PathOf("cut.jpg"), jpeg.substr(0, jpeg.size() / 2));
    const TJacketPicture picture = DecodeJacket(PathOf("cut.jpg"));
    EXPECT_EQ(picture.image.size(), QSize(300, 225));
    EXPECT_TRUE(Near(picture.image.pixel(10, 10), kRed, 8));
}

TEST_F(JacketPictureTest, FiftyMegapixelJpegDecodesAtItsDrawnSize)
{
    // 8000 by 6250: more than Qt decodes whole under its default allocation limit.
    const std::string path = PathOf("huge.jpg");
    ASSERT_TRUE(WritePicture(path, 8000, 6250, kRed));
    const TJacketPicture picture = DecodeJacket(path);
    EXPECT_EQ(picture.width, 8000);
    EXPECT_EQ(picture.height, 6250);
    // 6250*300/8000 = 234.375, which rounds to 234; (150, 117) is the middle of the fitted result.
    EXPECT_EQ(picture.image.size(), QSize(300, 234));
    EXPECT_TRUE(Near(picture.image.pixel(150, 117), kRed, 8));
}

TEST_F(JacketPictureTest, NamesWithTrailBytes5CAreOpened)
{
    for (const std::string& name : { std::string("\x83\x5C.jpg"), std::string("\x95\x5C.jpg") }) {
        SCOPED_TRACE(name);
        // The file is written under HostPath's form of the name, but DecodeJacket is given the raw
        // name bytes and must reach the same file; 100x100 grows to 300x300.
        ASSERT_TRUE(WritePicture(HostPath(Folder(), name), 100, 100, kRed));
        EXPECT_EQ(DecodeJacket(PathOf(name)).image.size(), QSize(300, 300));
    }
}

TEST_F(JacketPictureTest, PaintsThePictureAtTheTopLeftOfTheSquareOnTheBackground)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(kRed);
    // The image is already at the fitted 300x225; 400x300 is only its recorded source size and
    // does not change what is drawn.
    const TJacketPicture jacket { picture.scaled(300, 225), 400, 300 };
    QImage skin = Skin();
    ruvobox::PaintJacket(skin, jacket, false);
    // Painting keeps the skin's own 24-bit format.
    EXPECT_EQ(skin.format(), QImage::Format_RGB888);
    struct Probe
    {
        const char* name;
        int x, y;
        QRgb expected;
    };
    // The picture covers (7, 80) to (306, 304). Rows 305 to 379 of the square are background, and
    // the ring of pixels just outside the square stays skin.
    const Probe probes[] = {
        { "picture's top-left", 7, 80, kRed },
        { "picture's bottom-right", 306, 304, kRed },
        { "below the picture", 7, 305, kJacketBackground },
        { "square's bottom-right", 306, 379, kJacketBackground },
        { "left of the square", 6, 80, kSkin },
        { "above the square", 7, 79, kSkin },
        { "right of the square", 307, 80, kSkin },
        { "below the square", 306, 380, kSkin },
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(skin.pixel(p.x, p.y) & 0xFFFFFF, p.expected & 0xFFFFFF);
    }
}

TEST_F(JacketPictureTest, FadedPictureIsDrawnAtAlpha160OverWhite)
{
    QImage black(300, 300, QImage::Format_RGB888);
    black.fill(Qt::black);
    const TJacketPicture jacket { black, 300, 300 };
    QImage skin = Skin();
    ruvobox::PaintJacket(skin, jacket, true);
    // 160/255 black over white: 255 - 160 = 95 in each channel.
    EXPECT_TRUE(Near(skin.pixel(7, 80), qRgb(95, 95, 95), 1));
    EXPECT_TRUE(Near(skin.pixel(306, 379), qRgb(95, 95, 95), 1));
    // A second, unfaded paint covers the faded one completely, so (150, 200) is plain black again.
    ruvobox::PaintJacket(skin, jacket, false);
    EXPECT_EQ(skin.pixel(150, 200) & 0xFFFFFF, 0u);
}

TEST_F(JacketPictureTest, TransparentPartsOfAPictureShowWhite)
{
    QImage clear(300, 150, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QImage skin = Skin();
    ruvobox::PaintJacket(skin, TJacketPicture { clear, 300, 150 }, false);
    // (100, 100) lies within the picture's rows 80 to 229, where transparent pixels show white;
    // row 230 is below the 150-row picture and shows the background colour.
    EXPECT_EQ(skin.pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(skin.pixel(100, 230) & 0xFFFFFF, kJacketBackground & 0xFFFFFF);
}

TEST_F(JacketPictureTest, NothingDecodedLeavesTheWholeSquareInTheBackgroundColour)
{
    QImage skin = Skin();
    // A default TJacketPicture has a null image, so the whole square becomes background even when
    // faded, and the pixel diagonally outside it stays skin.
    ruvobox::PaintJacket(skin, TJacketPicture {}, true);
    for (const QPoint p : { QPoint(7, 80), QPoint(150, 200), QPoint(306, 379) })
        EXPECT_EQ(skin.pixel(p) & 0xFFFFFF, kJacketBackground & 0xFFFFFF);
    EXPECT_EQ(skin.pixel(6, 79) & 0xFFFFFF, kSkin & 0xFFFFFF);
    QImage none;
    // A null surface is left null.
    ruvobox::PaintJacket(none, TJacketPicture {}, false);
    EXPECT_TRUE(none.isNull());
}

} // namespace
