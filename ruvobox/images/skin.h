#pragma once

// The window skin's shape: the pixels of the skin picture that are not its transparent colour
// make the window's shape, built as one rectangle per run of kept pixels in each row.
//
// The runs are first written as region data in the layout of the Windows region data record
// (a 32-byte header, then 16-byte rectangles, all fields 32-bit little-endian), which is then
// read into a QRegion for QWidget::setMask. The building works on a QImage alone, without a
// window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QRegion>

class QWidget;

namespace ruvobox {

// A rectangle of region data; right and bottom are exclusive.
struct TRegionRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const TRegionRect&, const TRegionRect&) = default;
};

// Region data: header {size 32, type 1 (rectangles), rectangle count, region size 0,
// bounding rectangle 0, 0, width, height}, then the rectangles.
using TRegionData = std::vector<uint8_t>;

constexpr std::size_t kRegionHeaderBytes = 32;
constexpr std::size_t kRegionRectBytes = 16;

// Region data read back; nullopt from ParseRegionData when the data is malformed.
struct TParsedRegion
{
    TRegionRect bounds;
    std::vector<TRegionRect> rects;
};
std::optional<TParsedRegion> ParseRegionData(const TRegionData& data);

// The transparent colour of a picture: the colour of its bottom-left pixel (alpha ignored).
// nullopt for an empty picture.
std::optional<QRgb> SkinTransparentColour(const QImage& bitmap);

// The region data of a picture: each row scanned left to right, every run of pixels that are
// not transparentColour (alpha ignored) one rectangle of that row. nullopt for an empty
// picture.
std::optional<TRegionData> BuildSkinRegionData(const QImage& bitmap, QRgb transparentColour);

// The region that the data describes; nullopt when the data is malformed.
std::optional<QRegion> RegionFromData(const TRegionData& data);

// BitmapToRegion: the region of a picture's kept pixels; the whole picture's rectangle when the
// region cannot be made from the data; nullopt for an empty picture.
std::optional<QRegion> BitmapToRegion(const QImage& bitmap, QRgb transparentColour);

// SetSkinRegion: shapes the window to the picture, with the picture's bottom-left colour as
// the transparent colour. False (the window's mask untouched) for an empty picture or an empty
// region. The mask is in client coordinates, so the window's own frame plays no part; a skinned
// window is made frameless by its owner.
bool SetSkinRegion(QWidget& window, const QImage& bitmap, bool redraw);

// ApplySkin: an empty picture removes the shape; otherwise the window is shaped by the picture
// (the shape removed when that fails) and its client area sized to the picture. Repaints.
void ApplySkin(QWidget& window, const QImage& skin);

} // namespace ruvobox
