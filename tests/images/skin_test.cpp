#include "ruvobox/images/skin.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "ruvobox/images/skinpictures.h"

namespace {

using ruvobox::TRegionData;
using ruvobox::TRegionRect;

const QRgb kMagenta = qRgb(255, 0, 255);
const std::string kAssets = std::string(RUVOBOX_SOURCE_DIR) + "/assets/";

// Pixels cut from each end of a row of the shipped skin.
int ShippedCut(int y)
{
    const int top[] = { 4, 2, 1, 1 };
    const int bottom[] = { 1, 2, 3 };
    if (y < 4)
        return top[y];
    if (y >= 403)
        return bottom[y - 403];
    return 0;
}

// A picture from rows of text: '#' is the transparent magenta, '.' a kept grey pixel.
QImage Picture(const std::vector<std::string>& rows)
{
    QImage img(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()),
        QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, rows[y][x] == '#' ? kMagenta : qRgb(90, 100, 120));
    return img;
}

std::vector<TRegionRect> RectsOf(const TRegionData& data)
{
    auto parsed = ruvobox::ParseRegionData(data);
    EXPECT_TRUE(parsed.has_value());
    return parsed ? parsed->rects : std::vector<TRegionRect> {};
}

std::vector<int32_t> HeaderOf(const TRegionData& data)
{
    std::vector<int32_t> fields;
    for (std::size_t at = 0; at + 4 <= ruvobox::kRegionHeaderBytes && at + 4 <= data.size();
         at += 4) {
        int32_t v;
        std::memcpy(&v, data.data() + at, 4);
        fields.push_back(v);
    }
    return fields;
}

class SkinTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "skin_test";
            static char* argv[] = { name, nullptr };
            new QApplication(argc, argv);
        }
    }
};

TEST_F(SkinTest, ShippedSkinIsA24BitPictureWithMagentaOnlyInTheCorners)
{
    std::ifstream file(kAssets + "skin.bmp", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GE(bytes.size(), 54u);
    uint16_t bitsPerPixel;
    int32_t width, height;
    std::memcpy(&width, bytes.data() + 18, 4);
    std::memcpy(&height, bytes.data() + 22, 4);
    std::memcpy(&bitsPerPixel, bytes.data() + 28, 2);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(width, 314);
    EXPECT_EQ(height, 406); // positive: stored bottom-up like any ordinary bitmap
    EXPECT_EQ(bitsPerPixel, 24);

    const QImage skin(QString::fromStdString(kAssets + "skin.bmp"));
    ASSERT_EQ(skin.size(), QSize(314, 406));
    EXPECT_EQ(ruvobox::SkinTransparentColour(skin), kMagenta);
    std::set<std::pair<int, int>> magenta, expected;
    for (int y = 0; y < skin.height(); ++y) {
        for (int x = 0; x < skin.width(); ++x) {
            if ((skin.pixel(x, y) & 0xFFFFFF) == (kMagenta & 0xFFFFFF))
                magenta.insert({ x, y });
            if (x < ShippedCut(y) || x >= 314 - ShippedCut(y))
                expected.insert({ x, y });
        }
    }
    EXPECT_EQ(expected.size(), 28u);
    EXPECT_EQ(magenta, expected);

    // The program carries the same picture.
    const QImage builtIn = ruvobox::BuiltInSkin();
    EXPECT_EQ(builtIn.format(), QImage::Format_RGB888);
    EXPECT_EQ(builtIn, skin.convertToFormat(QImage::Format_RGB888));
}

TEST_F(SkinTest, ShippedSkinGivesOneRectanglePerRowWithTheCornersCut)
{
    const QImage skin = ruvobox::BuiltInSkin();
    ASSERT_FALSE(skin.isNull());
    const auto data = ruvobox::BuildSkinRegionData(skin, *ruvobox::SkinTransparentColour(skin));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->size(), 32u + 406u * 16u);
    EXPECT_EQ(HeaderOf(*data), (std::vector<int32_t> { 32, 1, 406, 0, 0, 0, 314, 406 }));
    const std::vector<TRegionRect> rects = RectsOf(*data);
    ASSERT_EQ(rects.size(), 406u);
    for (int y = 0; y < 406; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(rects[y], (TRegionRect { ShippedCut(y), y, 314 - ShippedCut(y), y + 1 }));
    }

    const auto region = ruvobox::BitmapToRegion(skin, kMagenta);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->boundingRect(), QRect(0, 0, 314, 406));
    const struct
    {
        QPoint at;
        bool inside;
    } probes[] = {
        { { 0, 0 }, false },
        { { 3, 0 }, false },
        { { 4, 0 }, true },
        { { 309, 0 }, true },
        { { 310, 0 }, false },
        { { 1, 1 }, false },
        { { 2, 1 }, true },
        { { 0, 3 }, false },
        { { 1, 3 }, true },
        { { 0, 4 }, true },
        { { 313, 4 }, true },
        { { 0, 403 }, false },
        { { 1, 403 }, true },
        { { 2, 405 }, false },
        { { 3, 405 }, true },
        { { 310, 405 }, true },
        { { 311, 405 }, false },
        { { 313, 402 }, true },
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(testing::Message() << p.at.x() << "," << p.at.y());
        EXPECT_EQ(region->contains(p.at), p.inside);
    }
    // The jacket square lies wholly inside the shape.
    EXPECT_EQ(region->intersected(QRect(7, 80, 300, 300)), QRegion(7, 80, 300, 300));
}

TEST_F(SkinTest, RowRunsFollowTheTransparentPixels)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> rows;
        std::vector<TRegionRect> rects;
    };
    const Case cases[] = {
        { "transparent row leaves a gap", { "#..#", "####", "#..#" },
            { { 1, 0, 3, 1 }, { 1, 2, 3, 3 } } },
        { "transparent pixel mid-row splits the row", { "..#..", "....." },
            { { 0, 0, 2, 1 }, { 3, 0, 5, 1 }, { 0, 1, 5, 2 } } },
        { "kept pixel in the last column alone", { "###.", "####" }, { { 3, 0, 4, 1 } } },
        { "kept pixel in the first column alone", { ".###" }, { { 0, 0, 1, 1 } } },
        { "single pixel picture", { "." }, { { 0, 0, 1, 1 } } },
        { "alternating pixels", { ".#.#." }, { { 0, 0, 1, 1 }, { 2, 0, 3, 1 }, { 4, 0, 5, 1 } } },
        { "nothing transparent", { "...", "..." }, { { 0, 0, 3, 1 }, { 0, 1, 3, 2 } } },
        { "everything transparent", { "##", "##" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Picture(c.rows);
        const auto data = ruvobox::BuildSkinRegionData(img, kMagenta);
        ASSERT_TRUE(data.has_value());
        const int32_t count = static_cast<int32_t>(c.rects.size());
        EXPECT_EQ(HeaderOf(*data),
            (std::vector<int32_t> { 32, 1, count, 0, 0, 0, img.width(), img.height() }));
        EXPECT_EQ(RectsOf(*data), c.rects);

        const auto region = ruvobox::BitmapToRegion(img, kMagenta);
        ASSERT_TRUE(region.has_value());
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                EXPECT_EQ(region->contains(QPoint(x, y)), c.rows[y][x] == '.') << x << "," << y;
    }
}

TEST_F(SkinTest, TransparentColourIsTheBottomLeftPixelAndOnlyThatColour)
{
    // Bottom-left is half-transparent magenta: its alpha does not count, near colours stay.
    QImage img(4, 2, QImage::Format_ARGB32);
    img.fill(qRgb(255, 0, 255));
    img.setPixel(1, 0, qRgba(254, 0, 255, 255));
    img.setPixel(2, 0, qRgba(255, 1, 255, 255));
    img.setPixel(0, 1, qRgba(255, 0, 255, 128));
    img.setPixel(3, 1, qRgba(255, 0, 254, 0));
    ASSERT_EQ(ruvobox::SkinTransparentColour(img), qRgb(255, 0, 255));
    const auto data = ruvobox::BuildSkinRegionData(img, *ruvobox::SkinTransparentColour(img));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(RectsOf(*data), (std::vector<TRegionRect> { { 1, 0, 3, 1 }, { 3, 1, 4, 2 } }));

    // Any colour can be the transparent one.
    const QImage other = Picture({ ".#", ".." });
    EXPECT_EQ(ruvobox::SkinTransparentColour(other), qRgb(90, 100, 120));
    const auto inverse
        = ruvobox::BuildSkinRegionData(other, *ruvobox::SkinTransparentColour(other));
    ASSERT_TRUE(inverse.has_value());
    EXPECT_EQ(RectsOf(*inverse), (std::vector<TRegionRect> { { 1, 0, 2, 1 } }));
}

TEST_F(SkinTest, EmptyPictureGivesNoRegion)
{
    EXPECT_EQ(ruvobox::SkinTransparentColour(QImage()), std::nullopt);
    EXPECT_EQ(ruvobox::BuildSkinRegionData(QImage(), kMagenta), std::nullopt);
    EXPECT_EQ(ruvobox::BitmapToRegion(QImage(), kMagenta), std::nullopt);
}

TEST_F(SkinTest, MalformedRegionDataIsRejected)
{
    auto make = [](std::vector<int32_t> fields) {
        TRegionData data(fields.size() * 4);
        std::memcpy(data.data(), fields.data(), data.size());
        return data;
    };
    const TRegionData good = make({ 32, 1, 2, 0, 0, 0, 4, 2, 0, 0, 4, 1, 1, 1, 3, 2 });
    ASSERT_TRUE(ruvobox::RegionFromData(good).has_value());
    EXPECT_EQ(*ruvobox::RegionFromData(good), QRegion(0, 0, 4, 1) + QRegion(1, 1, 2, 1));

    struct Case
    {
        const char* name;
        TRegionData data;
    };
    TRegionData truncated = good;
    truncated.pop_back();
    const Case cases[] = {
        { "shorter than a header", TRegionData(31, 0) },
        { "header size not 32", make({ 40, 1, 0, 0, 0, 0, 4, 2 }) },
        { "type not rectangles", make({ 32, 2, 0, 0, 0, 0, 4, 2 }) },
        { "count larger than the data", make({ 32, 1, 3, 0, 0, 0, 4, 2, 0, 0, 4, 1 }) },
        { "count smaller than the data", make({ 32, 1, 0, 0, 0, 0, 4, 2, 0, 0, 4, 1 }) },
        { "negative count", make({ 32, 1, -1, 0, 0, 0, 4, 2 }) },
        { "region size that disagrees", make({ 32, 1, 1, 99, 0, 0, 4, 2, 0, 0, 4, 1 }) },
        { "rectangle beyond the bounds", make({ 32, 1, 1, 0, 0, 0, 4, 2, 0, 0, 5, 1 }) },
        { "empty rectangle", make({ 32, 1, 1, 0, 0, 0, 4, 2, 2, 0, 2, 1 }) },
        { "inverted bounds", make({ 32, 1, 0, 0, 4, 0, 0, 2 }) },
        { "partial rectangle", truncated },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ruvobox::ParseRegionData(c.data), std::nullopt);
        EXPECT_EQ(ruvobox::RegionFromData(c.data), std::nullopt);
    }

    // Valid rectangles that arrive out of order still make the right region.
    const TRegionData unordered = make({ 32, 1, 2, 0, 0, 0, 4, 2, 1, 1, 3, 2, 0, 0, 4, 1 });
    EXPECT_EQ(ruvobox::RegionFromData(unordered), QRegion(0, 0, 4, 1) + QRegion(1, 1, 2, 1));
    // So do runs that touch within a row.
    const TRegionData touching = make({ 32, 1, 2, 0, 0, 0, 4, 1, 0, 0, 2, 1, 2, 0, 4, 1 });
    const auto joined = ruvobox::RegionFromData(touching);
    ASSERT_TRUE(joined.has_value());
    EXPECT_TRUE((*joined ^ QRegion(0, 0, 4, 1)).isEmpty());
}

TEST_F(SkinTest, WindowTakesTheSkinShapeOrKeepsItsFrame)
{
    const QImage skin = ruvobox::BuiltInSkin();
    QWidget window;
    ASSERT_TRUE(ruvobox::SetSkinRegion(window, skin, true));
    EXPECT_EQ(window.mask(), *ruvobox::BitmapToRegion(skin, kMagenta));
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(window.mask().contains(QPoint(157, 203)));

    // A picture with nothing kept cannot shape the window; the old shape stays.
    const QImage blank = Picture({ "###", "###" });
    EXPECT_FALSE(ruvobox::SetSkinRegion(window, blank, false));
    EXPECT_EQ(window.mask(), *ruvobox::BitmapToRegion(skin, kMagenta));
    EXPECT_FALSE(ruvobox::SetSkinRegion(window, QImage(), false));

    // ApplySkin: the shape and the client size follow the picture; without one the shape goes.
    QWidget skinned;
    ruvobox::ApplySkin(skinned, skin);
    EXPECT_EQ(skinned.size(), QSize(314, 406));
    EXPECT_EQ(skinned.mask(), *ruvobox::BitmapToRegion(skin, kMagenta));
    ruvobox::ApplySkin(skinned, blank);
    EXPECT_TRUE(skinned.mask().isEmpty());
    EXPECT_EQ(skinned.size(), QSize(3, 2));
    ruvobox::ApplySkin(skinned, skin);
    ruvobox::ApplySkin(skinned, QImage());
    EXPECT_TRUE(skinned.mask().isEmpty());
}

TEST_F(SkinTest, EveryPictureButtonHasThreeDistinctPicturesOfItsSize)
{
    const struct
    {
        const char* control;
        QSize size;
    } buttons[] = {
        { "ImgBtn1", { 24, 24 } },
        { "btnMinimize", { 29, 16 } },
        { "btnEnd", { 29, 16 } },
        { "btnEject", { 22, 17 } },
        { "btnWavMp3TxtOpen", { 22, 17 } },
        { "btnRewind", { 22, 17 } },
        { "btnPlay", { 22, 17 } },
        { "btnPause", { 22, 17 } },
        { "btnStop", { 22, 17 } },
        { "btnNext", { 22, 17 } },
        { "btnBack", { 22, 17 } },
        { "btnFoward", { 22, 17 } },
        { "btnCdMode", { 22, 17 } },
        { "btnPlayMode", { 22, 17 } },
        { "btnConfig", { 22, 17 } },
    };
    EXPECT_EQ(ruvobox::BuiltInButtonNames().size(), std::size(buttons));
    std::set<QByteArray> normals;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.control);
        const ruvobox::TButtonImages images = ruvobox::BuiltInButtonImages(b.control);
        for (const QImage* img : { &images.normal, &images.hover, &images.down }) {
            ASSERT_FALSE(img->isNull());
            EXPECT_EQ(img->size(), b.size);
            // Rounded faces: the corner pixel shows the skin beneath.
            EXPECT_TRUE(img->hasAlphaChannel());
            EXPECT_EQ(qAlpha(img->pixel(0, 0)), 0);
        }
        EXPECT_NE(images.normal, images.hover);
        EXPECT_NE(images.normal, images.down);
        EXPECT_NE(images.hover, images.down);
        const QImage n = images.normal.convertToFormat(QImage::Format_ARGB32);
        normals.insert(QByteArray(
            reinterpret_cast<const char*>(n.constBits()), static_cast<int>(n.sizeInBytes())));
    }
    // No two buttons share a face.
    EXPECT_EQ(normals.size(), std::size(buttons));
    EXPECT_TRUE(ruvobox::BuiltInButtonImages("btnNoSuchButton").normal.isNull());
    EXPECT_EQ(QImage(ruvobox::ProgramIconPath()).size(), QSize(256, 256));
}

TEST_F(SkinTest, DefaultJacketIsA300PixelSquare)
{
    const QImage jacket(QString::fromStdString(kAssets + "MyZazeJacket.jpg"));
    EXPECT_EQ(jacket.size(), QSize(300, 300));
}

} // namespace
