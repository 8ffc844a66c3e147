#include "ruvobox/images/jacketpicture.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "platform/fs/fs.h"

namespace ruvobox {

namespace {

    constexpr int kJacketSide = 300;

    int RoundHalfEven(long double value)
    {
        // The default rounding mode rounds halves to the even neighbour.
        return static_cast<int>(std::nearbyint(value));
    }

    TJacketPicture DecodeFrom(QIODevice& device)
    {
        QImageReader reader(&device);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(false);
        QSize size = reader.size();
        if (size.isValid()) {
            if (size.isEmpty()
                || static_cast<long long>(size.width()) * size.height() > kMaxJacketPixels)
                return {};
            const QSize fitted = FittedJacketSize(size.width(), size.height());
            // JPEG decodes at a fraction of its size when asked for a smaller picture.
            if (reader.supportsOption(QImageIOHandler::ScaledSize))
                reader.setScaledSize(fitted);
        }
        QImage image;
        if (!reader.read(&image) || image.isNull())
            return {};
        if (!size.isValid())
            size = image.size();
        if (static_cast<long long>(size.width()) * size.height() > kMaxJacketPixels)
            return {};
        const QSize fitted = FittedJacketSize(size.width(), size.height());
        if (fitted.isEmpty())
            return {};
        if (image.size() != fitted)
            image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return {};
        return { std::move(image), size.width(), size.height() };
    }

} // namespace

long double FitPercent(
    long double areaWidth, long double areaHeight, long double sizeA, long double sizeB)
{
    if (sizeA == 0 || sizeB == 0)
        return 100;
    const long double r1 = areaWidth / sizeA * 100;
    const long double r2 = areaHeight / sizeB * 100;
    if (std::max(r1, r2) == 100)
        return 100;
    return std::min(r1, r2);
}

QSize FittedJacketSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QSize(0, 0);
    const int longer = std::max(width, height);
    const long double percent = FitPercent(kJacketSide, kJacketSide, longer, longer);
    const long double w = static_cast<long double>(width) * percent / 100;
    const long double h = static_cast<long double>(height) * percent / 100;
    return QSize(RoundHalfEven(w), RoundHalfEven(h));
}

bool SetJacketAlpha(QImage& bitmap, int alpha)
{
    if (bitmap.isNull())
        return false;
    if (bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    if (bitmap.isNull())
        return false;
    const QRgb alphaBits = static_cast<QRgb>(std::clamp(alpha, 0, 255)) << 24;
    // One pass over the rows of the whole picture.
    for (int y = 0; y < bitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFFu) | alphaBits;
    }
    return true;
}

TJacketPicture DecodeJacket(const std::string& path)
{
    if (path.empty())
        return {};
    if (platform::IsDrivePath(path)) {
        std::optional<std::string> bytes = platform::ReadWholeFile(path);
        return bytes ? DecodeJacketBytes(*bytes) : TJacketPicture {};
    }
    // The host file system's name of the ANSI path, as Qt decodes file names.
    QFile file(QFile::decodeName(QByteArray::fromStdString(platform::ToHostPath(path))));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeFrom(file);
}

TJacketPicture DecodeJacketBytes(const std::string& bytes)
{
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    TJacketPicture picture = DecodeFrom(buffer);
    // The decoded picture owns its pixels; nothing refers to bytes afterwards.
    picture.image.detach();
    return picture;
}

void PaintJacket(QImage& surface, const TJacketPicture& picture, bool faded)
{
    if (surface.isNull())
        return;
    if (surface.format() != QImage::Format_RGB888)
        surface = surface.convertToFormat(QImage::Format_RGB888);
    QPainter painter(&surface);
    painter.setClipRect(kJacketArea);
    painter.fillRect(kJacketArea, QColor::fromRgb(kJacketBackground));
    if (picture.image.isNull())
        return;
    const QRect target(kJacketArea.topLeft(), picture.image.size());
    painter.fillRect(target, Qt::white);
    QImage copy = picture.image;
    if (faded)
        SetJacketAlpha(copy, kJacketFadeAlpha);
    painter.drawImage(target.topLeft(), copy);
}

} // namespace ruvobox
