#include "ruvobox/images/skin.h"

#include <QWidget>

namespace ruvobox {

namespace {

    constexpr uint32_t kRegionTypeRectangles = 1;

    void PutI32(TRegionData& data, std::size_t at, int32_t value)
    {
        const auto u = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<uint8_t>(u >> (8 * i));
    }

    int32_t GetI32(const TRegionData& data, std::size_t at)
    {
        uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | data[at + i];
        return static_cast<int32_t>(u);
    }

    void AppendRect(TRegionData& data, const TRegionRect& r)
    {
        const std::size_t at = data.size();
        data.resize(at + kRegionRectBytes);
        PutI32(data, at, r.left);
        PutI32(data, at + 4, r.top);
        PutI32(data, at + 8, r.right);
        PutI32(data, at + 12, r.bottom);
    }

    // True when the rectangles are sorted into rows of equal top and bottom, left to right
    // without overlap, the order QRegion::setRects needs.
    bool IsBanded(const std::vector<TRegionRect>& rects)
    {
        for (std::size_t i = 1; i < rects.size(); ++i) {
            const TRegionRect& a = rects[i - 1];
            const TRegionRect& b = rects[i];
            const bool sameBand = b.top == a.top && b.bottom == a.bottom && b.left > a.right;
            const bool laterBand = b.top >= a.bottom;
            if (!sameBand && !laterBand)
                return false;
        }
        return true;
    }

} // namespace

std::optional<TParsedRegion> ParseRegionData(const TRegionData& data)
{
    if (data.size() < kRegionHeaderBytes)
        return std::nullopt;
    const int32_t headerSize = GetI32(data, 0);
    const int32_t type = GetI32(data, 4);
    const int32_t count = GetI32(data, 8);
    const int32_t regionSize = GetI32(data, 12);
    if (headerSize != static_cast<int32_t>(kRegionHeaderBytes)
        || type != static_cast<int32_t>(kRegionTypeRectangles) || count < 0)
        return std::nullopt;
    // The count must match the rectangles actually present; never trust it for reading.
    const std::size_t rectBytes = data.size() - kRegionHeaderBytes;
    if (rectBytes % kRegionRectBytes != 0
        || rectBytes / kRegionRectBytes != static_cast<std::size_t>(count))
        return std::nullopt;
    if (regionSize != 0 && static_cast<std::size_t>(regionSize) != rectBytes)
        return std::nullopt;

    TParsedRegion parsed;
    parsed.bounds = { GetI32(data, 16), GetI32(data, 20), GetI32(data, 24), GetI32(data, 28) };
    const TRegionRect& b = parsed.bounds;
    if (b.left > b.right || b.top > b.bottom)
        return std::nullopt;
    parsed.rects.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = kRegionHeaderBytes; at < data.size(); at += kRegionRectBytes) {
        TRegionRect r { GetI32(data, at), GetI32(data, at + 4), GetI32(data, at + 8),
            GetI32(data, at + 12) };
        if (r.left >= r.right || r.top >= r.bottom || r.left < b.left || r.top < b.top
            || r.right > b.right || r.bottom > b.bottom)
            return std::nullopt;
        parsed.rects.push_back(r);
    }
    return parsed;
}

std::optional<QRgb> SkinTransparentColour(const QImage& bitmap)
{
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return std::nullopt;
    return qRgb(qRed(bitmap.pixel(0, bitmap.height() - 1)),
        qGreen(bitmap.pixel(0, bitmap.height() - 1)), qBlue(bitmap.pixel(0, bitmap.height() - 1)));
}

std::optional<TRegionData> BuildSkinRegionData(const QImage& bitmap, QRgb transparentColour)
{
    // Work on an opaque copy: a skin has no alpha, and the colour test ignores it.
    const QImage copy = bitmap.convertToFormat(QImage::Format_RGB32);
    if (copy.isNull() || copy.width() <= 0 || copy.height() <= 0)
        return std::nullopt;
    const int width = copy.width();
    const int height = copy.height();

    TRegionData data(kRegionHeaderBytes, 0);
    PutI32(data, 0, static_cast<int32_t>(kRegionHeaderBytes));
    PutI32(data, 4, static_cast<int32_t>(kRegionTypeRectangles));
    PutI32(data, 8, 0);
    PutI32(data, 12, 0);
    PutI32(data, 16, 0);
    PutI32(data, 20, 0);
    PutI32(data, 24, width);
    PutI32(data, 28, height);

    // Each pixel reads as transparent (the colour, alpha ignored) or kept; that is the
    // two-colour mask, tested as the row is scanned instead of being made as a picture first.
    const QRgb key = transparentColour & 0x00FFFFFFu;

    int32_t count = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(copy.constScanLine(y));
        bool isOpen = false;
        int start = 0;
        for (int x = 0; x < width; ++x) {
            const bool isKept = (row[x] & 0x00FFFFFFu) != key;
            if (isKept && !isOpen) {
                isOpen = true;
                start = x;
            } else if (!isKept && isOpen) {
                AppendRect(data, { start, y, x, y + 1 });
                ++count;
                isOpen = false;
            }
            if (x == width - 1 && isOpen) {
                AppendRect(data, { start, y, width, y + 1 });
                ++count;
                isOpen = false;
            }
        }
    }
    PutI32(data, 8, count);
    return data;
}

std::optional<QRegion> RegionFromData(const TRegionData& data)
{
    const std::optional<TParsedRegion> parsed = ParseRegionData(data);
    if (!parsed)
        return std::nullopt;
    std::vector<QRect> rects;
    rects.reserve(parsed->rects.size());
    for (const TRegionRect& r : parsed->rects)
        rects.emplace_back(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    QRegion region;
    if (IsBanded(parsed->rects)) {
        // Row runs come sorted, so the region is made in one step.
        region.setRects(rects.data(), static_cast<int>(rects.size()));
    } else {
        for (const QRect& r : rects)
            region += r;
    }
    return region;
}

std::optional<QRegion> BitmapToRegion(const QImage& bitmap, QRgb transparentColour)
{
    const std::optional<TRegionData> data = BuildSkinRegionData(bitmap, transparentColour);
    if (!data)
        return std::nullopt;
    if (std::optional<QRegion> region = RegionFromData(*data))
        return region;
    return QRegion(0, 0, bitmap.width(), bitmap.height());
}

bool SetSkinRegion(QWidget& window, const QImage& bitmap, bool redraw)
{
    const std::optional<QRgb> transparent = SkinTransparentColour(bitmap);
    if (!transparent)
        return false;
    const std::optional<QRegion> region = BitmapToRegion(bitmap, *transparent);
    if (!region || region->boundingRect().isEmpty())
        return false;
    // A widget's mask is given in its own (client) coordinates; the frame offset that a
    // window region needs on other systems does not apply.
    window.setMask(*region);
    if (redraw)
        window.update();
    return window.mask() == *region;
}

void ApplySkin(QWidget& window, const QImage& skin)
{
    if (skin.isNull()) {
        window.clearMask();
        return;
    }
    if (!SetSkinRegion(window, skin, true))
        window.clearMask();
    window.resize(skin.size());
    window.update();
}

} // namespace ruvobox
