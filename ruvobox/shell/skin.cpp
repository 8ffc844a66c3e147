#include "skin.h"

#include <QBitmap>

QImage SkinPicture()
{
    QImage skin(QStringLiteral(":/ruvobox/skin/skin.bmp"));
    if (skin.isNull())
        return skin;
    return skin.convertToFormat(QImage::Format_RGB888);
}

TButtonPictures ButtonPictures(const std::string& name)
{
    const QString base = QStringLiteral(":/ruvobox/skin/") + QString::fromLatin1(name.c_str());
    TButtonPictures pictures;
    pictures.normal = QPixmap(base + QStringLiteral("_normal.bmp"));
    pictures.hover = QPixmap(base + QStringLiteral("_hover.bmp"));
    pictures.down = QPixmap(base + QStringLiteral("_down.bmp"));
    return pictures;
}

QRegion SkinRegion(const QImage& skin)
{
    if (skin.isNull())
        return {};
    const QRgb transparent = skin.pixel(0, skin.height() - 1);
    return QRegion(QBitmap::fromImage(skin.createMaskFromColor(transparent, Qt::MaskInColor)));
}
