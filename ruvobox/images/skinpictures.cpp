#include "ruvobox/images/skinpictures.h"

namespace ruvobox {

namespace {

    const char* StateSuffix(TButtonState state)
    {
        switch (state) {
        case TButtonState::Normal:
            return "_normal.png";
        case TButtonState::Hover:
            return "_hover.png";
        case TButtonState::Down:
            return "_down.png";
        }
        return "_normal.png";
    }

} // namespace

QImage BuiltInSkin()
{
    QImage skin(QStringLiteral(":/ruvobox/skin/skin.bmp"));
    if (skin.isNull())
        return skin;
    return skin.convertToFormat(QImage::Format_RGB888);
}

QString ButtonPicturePath(std::string_view control, TButtonState state)
{
    return QStringLiteral(":/ruvobox/skin/buttons/")
        + QString::fromLatin1(control.data(), static_cast<qsizetype>(control.size()))
        + QLatin1String(StateSuffix(state));
}

TButtonImages BuiltInButtonImages(std::string_view control)
{
    TButtonImages images;
    images.normal = QImage(ButtonPicturePath(control, TButtonState::Normal));
    images.hover = QImage(ButtonPicturePath(control, TButtonState::Hover));
    images.down = QImage(ButtonPicturePath(control, TButtonState::Down));
    return images;
}

const std::vector<std::string>& BuiltInButtonNames()
{
    static const std::vector<std::string> names = { "ImgBtn1", "btnMinimize", "btnEnd", "btnEject",
        "btnWavMp3TxtOpen", "btnRewind", "btnPlay", "btnPause", "btnStop", "btnNext", "btnBack",
        "btnFoward", "btnCdMode", "btnPlayMode", "btnConfig" };
    return names;
}

QString ProgramIconPath() { return QStringLiteral(":/ruvobox/skin/ruvobox.png"); }

} // namespace ruvobox
