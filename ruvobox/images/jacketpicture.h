#pragma once

// One jacket picture from file to skin: the scale that makes its longer side 300 pixels, the
// decoding straight to that size, the optional fading, and the painting into the jacket square
// of the skin picture.

#include <string>
#include <string_view>

#include <QImage>
#include <QRect>
#include <QSize>

namespace ruvobox {

// JacketArea: the 300 by 300 square of the skin picture where pictures are drawn.
inline constexpr QRect kJacketArea { 7, 80, 300, 300 };
// The colour of the square around a picture (and of the whole square when nothing decodes).
inline constexpr QRgb kJacketBackground = 0xFF99B4D1; // red 153, green 180, blue 209
// The alpha of a faded picture (drawn over white with the song caption on top).
inline constexpr int kJacketFadeAlpha = 160;
// Pictures with more pixels than this are not decoded: a header can claim any size, and a
// progressive JPEG keeps all of its coefficients while it decodes (about 150 MB for 50
// megapixels, even when it is decoded at a fraction of its size).
inline constexpr long long kMaxJacketPixels = 64LL * 1000 * 1000;

// FitPercent: the scale in percent that fits a picture of sizeA by sizeB into an area; 100
// when either size is 0 or when the larger of the two ratios is exactly 100, else the smaller.
// Computed in extended precision.
long double FitPercent(
    long double areaWidth, long double areaHeight, long double sizeA, long double sizeB);

// The size a w by h picture is drawn at: both sides scaled by FitPercent(300, 300, m, m),
// m = max(w, h), and rounded to the nearest integer, halves to even (600 by 301 gives
// 300 by 150). 0 by 0 for a picture without pixels.
QSize FittedJacketSize(int width, int height);

// SetJacketAlpha: sets the alpha of every pixel to alpha (0 to 255, clamped). A picture
// without an alpha channel is first given one, so the fading is visible for ordinary JPEG
// files too. False for a null picture.
bool SetJacketAlpha(QImage& bitmap, int alpha);

// A decoded jacket: the picture already at its drawn size, and the size of the file's picture.
struct TJacketPicture
{
    QImage image; // FittedJacketSize(width, height); null when nothing could be decoded
    int width = 0; // the picture's own size; both 0 when it could not be decoded
    int height = 0;
};

// Decodes a picture file (ANSI path; a drive path is read through the drive's files) at its
// drawn size. The format is taken from the content, not the name. A file that is missing, not
// a picture, corrupt beyond its header, or larger than kMaxJacketPixels gives 0 by 0. JPEG
// pictures are scaled while they are decoded, so a large one costs little memory. Safe to call
// on any thread.
TJacketPicture DecodeJacket(const std::string& path);
// The same from the file's bytes.
TJacketPicture DecodeJacketBytes(const std::string& bytes);

// DrawJacket's painting: fills kJacketArea with kJacketBackground, fills the picture's
// rectangle at the square's top-left corner with white, and draws the picture there, at
// kJacketFadeAlpha when faded. The surface is the skin picture (24 bits per pixel); a surface
// in another format is converted to that first. Nothing is painted on a null surface.
void PaintJacket(QImage& surface, const TJacketPicture& picture, bool faded);

} // namespace ruvobox
