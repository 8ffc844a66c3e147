#pragma once

// The skin's pictures as the main window uses them: the skin bitmap, the picture buttons'
// three pictures, and the window shape made from the skin.

#include <string>

#include <QImage>
#include <QPixmap>
#include <QRegion>

struct TButtonPictures
{
    QPixmap normal;
    QPixmap hover;
    QPixmap down;
};

// The built-in skin (314 by 406, 24 bits per pixel); null when it is missing.
QImage SkinPicture();
// The built-in pictures of the picture button called name ("play", "stop", ...).
TButtonPictures ButtonPictures(const std::string& name);
// The window shape: the skin without the pixels of its transparent colour (the colour of the
// bottom-left pixel). Empty when the picture is empty.
QRegion SkinRegion(const QImage& skin);
