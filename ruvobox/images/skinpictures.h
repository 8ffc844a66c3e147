#pragma once

// The skin's built-in pictures, compiled into the program from assets/: the skin bitmap, the
// three pictures of every picture button, and the program icon.

#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QString>

namespace ruvobox {

enum class TButtonState { Normal, Hover, Down };

// The pictures of one picture button; null images for a control without built-in pictures.
struct TButtonImages
{
    QImage normal;
    QImage hover;
    QImage down;
};

// The skin picture (314 by 406, 24 bits per pixel); null when it is missing.
QImage BuiltInSkin();

// Resource path of a button picture, e.g. ":/ruvobox/skin/buttons/btnPlay_normal.png".
// control is the picture button's name in the main window ("ImgBtn1", "btnPlay", ...).
QString ButtonPicturePath(std::string_view control, TButtonState state);

// The three pictures of the picture button called control.
TButtonImages BuiltInButtonImages(std::string_view control);

// The picture buttons that have built-in pictures.
const std::vector<std::string>& BuiltInButtonNames();

// Resource path of the program icon (256 by 256, with alpha).
QString ProgramIconPath();

} // namespace ruvobox
