// Draws the jukebox's pictures: the window skin, the picture buttons in their normal, hover and
// pressed states, the default jacket and the program icon.
//
//   ruvobox_make_assets <folder>          writes the pictures into folder
//   ruvobox_make_assets --check <folder>  draws them again and compares with those in folder
//
// Everything is drawn from code (no fonts, no outside pictures). The skin, the buttons and the
// icon come out the same on every machine: Qt's raster engine blends antialiased edges and
// gradients through code chosen by the processor (SSE2 ... AVX-512), whose rounding differs by
// one here and there, so those pictures are not blended by it. Each shape is drawn aliased, in
// opaque white on black, at kSamples x kSamples points per pixel (only 0 or full values, on
// every code path); the points inside give the pixel's coverage, and colours, gradients and
// blending are computed here in integers. The jacket, a JPEG, is drawn with QPainter and
// compared with a tolerance; its grain comes from a fixed pseudo-random sequence.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr int kSkinWidth = 314;
constexpr int kSkinHeight = 406;
const QRgb kTransparent = qRgb(255, 0, 255);
const QColor kJacketBackground(153, 180, 209);

// Pixels cut from each end of the top four and the bottom three rows: they round the corners.
constexpr int kTopCuts[] = { 4, 2, 1, 1 };
constexpr int kBottomCuts[] = { 1, 2, 3 }; // rows height-3, height-2, height-1

int CutOfRow(int y)
{
    if (y < 4)
        return kTopCuts[y];
    if (y >= kSkinHeight - 3)
        return kBottomCuts[y - (kSkinHeight - 3)];
    return 0;
}

bool IsCornerPixel(int x, int y)
{
    int cut = CutOfRow(y);
    return x < cut || x >= kSkinWidth - cut;
}

// ---- A canvas blended in our own integer arithmetic ----

// Sample points per pixel in each direction: a pixel's coverage counts 0 to kSamples^2 points.
constexpr int kSamples = 8;
constexpr int kSampleCount = kSamples * kSamples;

// The colour of a paint at the centre of pixel (x, y), not premultiplied.
using Paint = std::function<QColor(int x, int y)>;

Paint Solid(const QColor& colour)
{
    return [colour](int, int) { return colour; };
}

int RoundToInt(double v) { return int(std::floor(v + 0.5)); }

QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor(RoundToInt(a.red() + (b.red() - a.red()) * t),
        RoundToInt(a.green() + (b.green() - a.green()) * t),
        RoundToInt(a.blue() + (b.blue() - a.blue()) * t),
        RoundToInt(a.alpha() + (b.alpha() - a.alpha()) * t));
}

// A gradient along the vertical line from top to bottom (only their y counts), as
// QLinearGradient between two points one above the other.
Paint VerticalGradient(QPointF top, QPointF bottom, const QColor& from, const QColor& to)
{
    const double y0 = top.y(), span = bottom.y() - top.y();
    return [=](int, int y) {
        double t = span == 0 ? 1.0 : (y + 0.5 - y0) / span;
        return Mix(from, to, std::clamp(t, 0.0, 1.0));
    };
}

// The angle of (dx, dy) in degrees, 0 to 360, counter-clockwise from the x axis with y up.
// Plain arithmetic instead of the library's atan2, whose last bit depends on the processor
// (the library picks an FMA variant where there is one).
double AngleDegrees(double dx, double dy)
{
    dy = -dy; // picture rows grow downwards
    if (dx == 0 && dy == 0)
        return 0;
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    double z = std::min(ax, ay) / std::max(ax, ay); // 0..1
    // atan z = 2 atan(z / (1 + sqrt(1 + z^2))), twice, brings z below tan(pi/16).
    z = z / (1 + std::sqrt(1 + z * z));
    z = z / (1 + std::sqrt(1 + z * z));
    double term = z, sum = 0;
    for (int n = 0; n < 14; ++n) {
        sum += term / (2 * n + 1);
        term *= -z * z;
    }
    double a = 4 * sum * 180 / M_PI; // 0..45 degrees
    if (ay > ax)
        a = 90 - a;
    if (dx < 0)
        a = 180 - a;
    if (dy < 0)
        a = 360 - a;
    return a;
}

// Colour stops round a centre, as QConicalGradient: position 0 at startDegrees, going
// counter-clockwise.
Paint ConicalGradient(
    QPointF centre, double startDegrees, std::vector<std::pair<double, QColor>> stops)
{
    return [=](int x, int y) {
        double angle = AngleDegrees(x + 0.5 - centre.x(), y + 0.5 - centre.y()) - startDegrees;
        while (angle < 0)
            angle += 360;
        while (angle >= 360)
            angle -= 360;
        const double t = angle / 360;
        for (size_t i = 1; i < stops.size(); ++i) {
            if (t <= stops[i].first) {
                const double span = stops[i].first - stops[i - 1].first;
                return Mix(stops[i - 1].second, stops[i].second,
                    span <= 0 ? 1.0 : (t - stops[i - 1].first) / span);
            }
        }
        return stops.back().second;
    };
}

class Canvas
{
public:
    Canvas(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_pixels(size_t(width) * height)
    {
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Paints the inside of shape (by its fill rule), source over what is there.
    void Fill(const QPainterPath& shape, const Paint& paint)
    {
        const QRectF bounds = shape.controlPointRect().intersected(QRectF(0, 0, m_width, m_height));
        if (bounds.isEmpty())
            return;
        const int left = std::max(0, int(std::floor(bounds.left())));
        const int top = std::max(0, int(std::floor(bounds.top())));
        const int right = std::min(m_width, int(std::ceil(bounds.right())));
        const int bottom = std::min(m_height, int(std::ceil(bounds.bottom())));
        QImage mask((right - left) * kSamples, (bottom - top) * kSamples, QImage::Format_RGB32);
        mask.fill(0u);
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        p.scale(kSamples, kSamples);
        p.translate(-left, -top);
        p.drawPath(shape);
        p.end();
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                int covered = 0;
                for (int sy = 0; sy < kSamples; ++sy) {
                    const QRgb* row = reinterpret_cast<const QRgb*>(
                                          mask.constScanLine((y - top) * kSamples + sy))
                        + (x - left) * kSamples;
                    for (int sx = 0; sx < kSamples; ++sx)
                        covered += (row[sx] & 0xFFFFFF) != 0;
                }
                if (covered > 0)
                    Blend(x, y, paint(x, y), covered);
            }
        }
    }

    void FillRect(const QRectF& rect, const Paint& paint)
    {
        QPainterPath path;
        path.addRect(rect);
        Fill(path, paint);
    }

    void FillPolygon(const QPolygonF& polygon, const Paint& paint)
    {
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        Fill(path, paint);
    }

    // Paints the outline of path as the pen (width, caps, joins) would draw it.
    void Stroke(const QPainterPath& path, const QPen& pen, const Paint& paint)
    {
        QPainterPathStroker stroker(pen);
        Fill(stroker.createStroke(path), paint);
    }

    // Lays colour over what is painted, keeping its alpha (QPainter's SourceAtop).
    void TintAtop(const QColor& colour)
    {
        const int sa = colour.alpha();
        const int source[3] = { colour.red(), colour.green(), colour.blue() };
        for (Pixel& px : m_pixels) {
            for (int i = 0; i < 3; ++i)
                px.c[i] = (source[i] * sa * px.a + px.c[i] * (255 - sa) * 255 + 255 * 255 / 2)
                    / (255 * 255);
        }
    }

    // Straight (not premultiplied) ARGB.
    QImage ToImage() const
    {
        QImage img(m_width, m_height, QImage::Format_ARGB32);
        for (int y = 0; y < m_height; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < m_width; ++x) {
                const Pixel& px = m_pixels[size_t(y) * m_width + x];
                if (px.a == 0) {
                    row[x] = 0;
                    continue;
                }
                auto straight = [&px](int c) { return std::min(255, (c * 255 + px.a / 2) / px.a); };
                row[x] = qRgba(straight(px.c[0]), straight(px.c[1]), straight(px.c[2]), px.a);
            }
        }
        return img;
    }

private:
    struct Pixel
    {
        int c[3] = { 0, 0, 0 }; // red, green, blue, premultiplied by a
        int a = 0;
    };

    // Source over: colour (not premultiplied) with its alpha scaled by the covered points.
    void Blend(int x, int y, const QColor& colour, int covered)
    {
        const int alpha = (colour.alpha() * covered * 2 + kSampleCount) / (2 * kSampleCount);
        Pixel& px = m_pixels[size_t(y) * m_width + x];
        const int source[3] = { colour.red(), colour.green(), colour.blue() };
        for (int i = 0; i < 3; ++i)
            px.c[i] = (source[i] * alpha + px.c[i] * (255 - alpha) + 127) / 255;
        px.a = (255 * alpha + px.a * (255 - alpha) + 127) / 255;
    }

    int m_width;
    int m_height;
    std::vector<Pixel> m_pixels;
};

enum class State { Normal, Hover, Down };
const char* StateName(State s)
{
    switch (s) {
    case State::Normal:
        return "normal";
    case State::Hover:
        return "hover";
    case State::Down:
        return "down";
    }
    return "normal";
}

// ---- Glyphs of the buttons, drawn into a box in the button's middle ----

using Glyph = std::function<void(Canvas&, const QRectF& box, const QColor& ink)>;

QPolygonF Triangle(QPointF a, QPointF b, QPointF c) { return QPolygonF({ a, b, c }); }

void RightTriangle(Canvas& c, qreal left, qreal top, qreal width, qreal height, const QColor& ink)
{
    c.FillPolygon(
        Triangle({ left, top }, { left, top + height }, { left + width, top + height / 2 }),
        Solid(ink));
}

void LeftTriangle(Canvas& c, qreal left, qreal top, qreal width, qreal height, const QColor& ink)
{
    c.FillPolygon(
        Triangle({ left + width, top }, { left + width, top + height }, { left, top + height / 2 }),
        Solid(ink));
}

void GlyphPlay(Canvas& c, const QRectF& b, const QColor& ink)
{
    RightTriangle(c, b.center().x() - 3.5, b.top(), 8, b.height(), ink);
}

void GlyphPause(Canvas& c, const QRectF& b, const QColor& ink)
{
    int x = int(b.center().x()) - 4;
    c.FillRect(QRect(x, int(b.top()), 3, int(b.height())), Solid(ink));
    c.FillRect(QRect(x + 5, int(b.top()), 3, int(b.height())), Solid(ink));
}

void GlyphStop(Canvas& c, const QRectF& b, const QColor& ink)
{
    int side = int(b.height()) - 1;
    c.FillRect(QRect(int(b.center().x()) - side / 2, int(b.top()) + 1, side, side), Solid(ink));
}

void GlyphToStart(Canvas& c, const QRectF& b, const QColor& ink)
{
    int x = int(b.center().x()) - 5;
    c.FillRect(QRect(x, int(b.top()), 2, int(b.height())), Solid(ink));
    LeftTriangle(c, x + 2, b.top(), 7, b.height(), ink);
}

void GlyphNext(Canvas& c, const QRectF& b, const QColor& ink)
{
    int x = int(b.center().x()) - 4;
    RightTriangle(c, x, b.top(), 7, b.height(), ink);
    c.FillRect(QRect(x + 7, int(b.top()), 2, int(b.height())), Solid(ink));
}

void GlyphBack(Canvas& c, const QRectF& b, const QColor& ink)
{
    qreal x = b.center().x() - 6;
    LeftTriangle(c, x, b.top(), 6, b.height(), ink);
    LeftTriangle(c, x + 6, b.top(), 6, b.height(), ink);
}

void GlyphForward(Canvas& c, const QRectF& b, const QColor& ink)
{
    qreal x = b.center().x() - 6;
    RightTriangle(c, x, b.top(), 6, b.height(), ink);
    RightTriangle(c, x + 6, b.top(), 6, b.height(), ink);
}

void GlyphEject(Canvas& c, const QRectF& b, const QColor& ink)
{
    qreal cx = b.center().x();
    c.FillPolygon(Triangle({ cx - 5, b.top() + 5.5 }, { cx + 5, b.top() + 5.5 }, { cx, b.top() }),
        Solid(ink));
    c.FillRect(QRect(int(cx) - 5, int(b.top()) + 7, 10, 2), Solid(ink));
}

void GlyphOpen(Canvas& c, const QRectF& b, const QColor& ink)
{
    // An open folder: the back with its tab, and the front leaning forward.
    qreal l = b.center().x() - 6, t = b.top();
    QPainterPath back;
    back.moveTo(l, t + 1);
    back.lineTo(l + 4, t + 1);
    back.lineTo(l + 5, t + 2.5);
    back.lineTo(l + 10, t + 2.5);
    back.lineTo(l + 10, t + 4);
    back.lineTo(l + 2, t + 4);
    back.lineTo(l, t + 9);
    back.closeSubpath();
    c.Fill(back, Solid(ink));
    QPainterPath front;
    front.moveTo(l + 2.5, t + 5);
    front.lineTo(l + 12, t + 5);
    front.lineTo(l + 9.5, t + 9);
    front.lineTo(l + 0.5, t + 9);
    front.closeSubpath();
    c.Fill(front, Solid(ink));
}

void GlyphUpDown(Canvas& c, const QRectF& b, const QColor& ink)
{
    qreal cx = b.center().x(), t = b.top();
    c.FillPolygon(Triangle({ cx - 4, t + 3.5 }, { cx + 4, t + 3.5 }, { cx, t - 0.5 }), Solid(ink));
    c.FillPolygon(Triangle({ cx - 4, t + 5.5 }, { cx + 4, t + 5.5 }, { cx, t + 9.5 }), Solid(ink));
}

void GlyphDiscAndNote(Canvas& c, const QRectF& b, const QColor& ink)
{
    // A disc and a note: the two kinds of playing the button switches between.
    qreal cx = b.center().x() - 2.5, cy = b.center().y();
    QPainterPath disc;
    disc.addEllipse(QPointF(cx, cy), 4.6, 4.6);
    disc.addEllipse(QPointF(cx, cy), 1.4, 1.4);
    disc.setFillRule(Qt::OddEvenFill);
    c.Fill(disc, Solid(ink));
    qreal nx = cx + 7.5;
    c.FillRect(QRectF(nx, b.top(), 1.2, 7), Solid(ink));
    QPainterPath head;
    head.addEllipse(QPointF(nx - 1.2, b.top() + 7.2), 2.0, 1.6);
    c.Fill(head, Solid(ink));
    c.FillRect(QRectF(nx, b.top(), 2.6, 1.3), Solid(ink));
}

void GlyphScreens(Canvas& c, const QRectF& b, const QColor& ink)
{
    // Two screens, the front one passing to the back: the screen cycle.
    int l = int(b.center().x()) - 6, t = int(b.top());
    QPen pen(ink, 1.2);
    pen.setJoinStyle(Qt::MiterJoin);
    QPainterPath backScreen;
    backScreen.addRect(QRectF(l + 4.5, t + 0.5, 7, 5.5));
    c.Stroke(backScreen, pen, Solid(ink));
    c.FillRect(QRectF(l + 0.5, t + 3.5, 7.5, 6), Solid(ink));
    c.FillPolygon(
        Triangle({ l + 9.0, t + 7.5 }, { l + 12.5, t + 7.5 }, { l + 10.75, t + 9.8 }), Solid(ink));
}

void GlyphMinimize(Canvas& c, const QRectF& b, const QColor& ink)
{
    c.FillRect(QRect(int(b.center().x()) - 5, int(b.bottom()) - 2, 10, 2), Solid(ink));
}

QPainterPath Line(QPointF from, QPointF to)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    return path;
}

void GlyphClose(Canvas& c, const QRectF& b, const QColor& ink)
{
    QPen pen(ink, 2.0, Qt::SolidLine, Qt::FlatCap);
    qreal cx = b.center().x(), cy = b.center().y(), r = 3.6;
    c.Stroke(Line(QPointF(cx - r, cy - r), QPointF(cx + r, cy + r)), pen, Solid(ink));
    c.Stroke(Line(QPointF(cx - r, cy + r), QPointF(cx + r, cy - r)), pen, Solid(ink));
}

// ---- The program's icon (also the icon button's picture) ----

void DrawAppIcon(Canvas& c, const QRectF& r)
{
    const qreal s = r.width();
    qreal inset = std::max<qreal>(0.5, s / 96);
    QPainterPath plate;
    plate.addRoundedRect(r.adjusted(inset, inset, -inset, -inset), s * 0.2, s * 0.2);
    c.Fill(plate,
        VerticalGradient(r.topLeft(), r.bottomLeft(), QColor(52, 92, 146), QColor(15, 32, 58)));
    c.Stroke(
        plate, QPen(QColor(10, 20, 36), std::max<qreal>(1.0, s / 48)), Solid(QColor(10, 20, 36)));

    // The disc, with a soft sheen of colours.
    QPointF centre = r.center() + QPointF(-s * 0.06, -s * 0.04);
    qreal radius = s * 0.34;
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    disc.addEllipse(centre, radius * 0.18, radius * 0.18);
    disc.setFillRule(Qt::OddEvenFill);
    c.Fill(disc,
        ConicalGradient(centre, 30,
            { { 0.00, QColor(232, 236, 242) }, { 0.15, QColor(190, 222, 248) },
                { 0.30, QColor(236, 226, 248) }, { 0.50, QColor(206, 214, 226) },
                { 0.65, QColor(248, 236, 206) }, { 0.80, QColor(200, 238, 226) },
                { 1.00, QColor(232, 236, 242) } }));
    const QColor rim(120, 134, 156);
    c.Stroke(disc, QPen(rim, std::max<qreal>(0.8, s / 96)), Solid(rim));
    QPainterPath groove;
    groove.addEllipse(centre, radius * 0.34, radius * 0.34);
    const QColor grooveInk(150, 162, 180, 160);
    c.Stroke(groove, QPen(grooveInk, std::max<qreal>(0.6, s / 128)), Solid(grooveInk));

    // A note in front of the disc.
    const QColor note(255, 196, 64);
    const QColor outline(60, 36, 0);
    qreal nx = r.left() + s * 0.70, top = r.top() + s * 0.40;
    qreal stemW = s * 0.055, stemH = s * 0.36;
    QPainterPath notePath;
    notePath.addRect(QRectF(nx, top, stemW, stemH));
    notePath.addEllipse(QPointF(nx - s * 0.06, top + stemH), s * 0.095, s * 0.075);
    QPainterPath flag;
    flag.moveTo(nx, top);
    flag.cubicTo(nx + s * 0.05, top + s * 0.08, nx + s * 0.16, top + s * 0.10, nx + s * 0.13,
        top + s * 0.22);
    flag.cubicTo(
        nx + s * 0.12, top + s * 0.14, nx + s * 0.06, top + s * 0.12, nx + stemW, top + s * 0.11);
    flag.closeSubpath();
    notePath = notePath.united(flag);
    c.Fill(notePath, Solid(note));
    c.Stroke(notePath, QPen(outline, std::max<qreal>(0.8, s / 64)), Solid(outline));
}

// ---- Buttons ----

enum class Face { Transport, Title, Close, Icon };

struct ButtonSpec
{
    const char* name;
    int width;
    int height;
    Face face;
    Glyph glyph;
};

const std::vector<ButtonSpec>& Buttons()
{
    static const std::vector<ButtonSpec> buttons = {
        { "ImgBtn1", 24, 24, Face::Icon, nullptr },
        { "btnMinimize", 29, 16, Face::Title, GlyphMinimize },
        { "btnEnd", 29, 16, Face::Close, GlyphClose },
        { "btnEject", 22, 17, Face::Transport, GlyphEject },
        { "btnWavMp3TxtOpen", 22, 17, Face::Transport, GlyphOpen },
        { "btnRewind", 22, 17, Face::Transport, GlyphToStart },
        { "btnPlay", 22, 17, Face::Transport, GlyphPlay },
        { "btnPause", 22, 17, Face::Transport, GlyphPause },
        { "btnStop", 22, 17, Face::Transport, GlyphStop },
        { "btnNext", 22, 17, Face::Transport, GlyphNext },
        { "btnBack", 22, 17, Face::Transport, GlyphBack },
        { "btnFoward", 22, 17, Face::Transport, GlyphForward },
        { "btnCdMode", 22, 17, Face::Transport, GlyphUpDown },
        { "btnPlayMode", 22, 17, Face::Transport, GlyphDiscAndNote },
        { "btnConfig", 22, 17, Face::Transport, GlyphScreens },
    };
    return buttons;
}

struct FaceColours
{
    QColor top, bottom, border, ink;
};

FaceColours ColoursOf(Face face, State state)
{
    if (face == Face::Close && state != State::Normal)
        return state == State::Hover ? FaceColours { QColor(246, 120, 112), QColor(206, 52, 44),
            QColor(120, 24, 20), Qt::white }
                                     : FaceColours { QColor(168, 36, 30), QColor(214, 80, 72),
                                           QColor(96, 16, 12), Qt::white };
    switch (state) {
    case State::Normal:
        return { QColor(246, 249, 252), QColor(182, 196, 214), QColor(64, 80, 104),
            QColor(28, 43, 64) };
    case State::Hover:
        return { QColor(255, 255, 255), QColor(196, 226, 255), QColor(40, 110, 190),
            QColor(10, 74, 154) };
    case State::Down:
        return { QColor(150, 166, 188), QColor(214, 222, 232), QColor(34, 48, 70),
            QColor(16, 28, 46) };
    }
    return {};
}

QImage DrawButton(const ButtonSpec& spec, State state)
{
    Canvas c(spec.width, spec.height);
    if (spec.face == Face::Icon) {
        QRectF r(0, 0, spec.width, spec.height);
        if (state == State::Down)
            r.translate(1, 1);
        DrawAppIcon(
            c, r.adjusted(0, 0, state == State::Down ? -1 : 0, state == State::Down ? -1 : 0));
        // A light film on hover, a shade while pressed.
        if (state != State::Normal)
            c.TintAtop(state == State::Hover ? QColor(255, 255, 255, 56) : QColor(0, 0, 30, 60));
        return c.ToImage();
    }

    const FaceColours colours = ColoursOf(spec.face, state);
    QRectF face(0.5, 0.5, spec.width - 1, spec.height - 1);
    QPainterPath outline;
    outline.addRoundedRect(face, 3, 3);
    c.Fill(
        outline, VerticalGradient(face.topLeft(), face.bottomLeft(), colours.top, colours.bottom));
    c.Stroke(outline, QPen(colours.border, 1), Solid(colours.border));
    // A highlight along the top edge (a shadow when pressed).
    const QColor edge = state == State::Down ? QColor(0, 0, 0, 50) : QColor(255, 255, 255, 170);
    c.Stroke(Line(QPointF(3, 1.5), QPointF(spec.width - 3, 1.5)), QPen(edge, 1), Solid(edge));

    const qreal glyphHeight = spec.height >= 17 ? 9 : 8;
    QRectF box(0, std::floor((spec.height - glyphHeight) / 2), spec.width, glyphHeight);
    if (state == State::Down)
        box.translate(1, 1);
    spec.glyph(c, box, colours.ink);
    return c.ToImage();
}

// ---- The skin ----

struct Rect
{
    int x, y, w, h;
};

// Controls that sit on the tool and status strips (client pixels).
constexpr int kTransportLefts[] = { 14, 37, 60, 83, 106, 129, 152, 175, 198, 221, 244 };
constexpr Rect kCdTrack { 271, 36, 30, 12 };
constexpr Rect kGauge { 14, 57, 100, 16 };
constexpr Rect kVolume { 210, 57, 72, 16 };
constexpr Rect kSpinner { 287, 59, 16, 16 };
constexpr Rect kStatus[] = { { 6, 385, 41, 18 }, { 48, 385, 57, 18 }, { 106, 385, 182, 18 } };
constexpr Rect kMode { 288, 384, 17, 17 };
constexpr Rect kTitleText { 36, 8, 213, 18 };
constexpr Rect kJacket { 7, 80, 300, 300 };

QRect Q(const Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

// A sunken well: dark upper-left edge, light lower-right edge, filled.
void Well(Canvas& c, QRect r, const QColor& fill, const QColor& dark, const QColor& light)
{
    c.FillRect(r, Solid(fill));
    c.FillRect(QRect(r.left(), r.top(), r.width(), 1), Solid(dark));
    c.FillRect(QRect(r.left(), r.top(), 1, r.height()), Solid(dark));
    c.FillRect(QRect(r.left(), r.bottom(), r.width(), 1), Solid(light));
    c.FillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), Solid(light));
}

void Gradient(Canvas& c, QRect r, const QColor& top, const QColor& bottom)
{
    c.FillRect(r, VerticalGradient(r.topLeft(), r.bottomLeft(), top, bottom));
}

QImage DrawSkin()
{
    Canvas c(kSkinWidth, kSkinHeight);
    const QRect all(0, 0, kSkinWidth, kSkinHeight);

    // Body.
    Gradient(c, all, QColor(78, 98, 128), QColor(50, 64, 88));

    // Title strip: light, for the dark caption text.
    Gradient(c, QRect(0, 0, kSkinWidth, 31), QColor(240, 245, 250), QColor(190, 204, 222));
    c.FillRect(QRect(0, 31, kSkinWidth, 1), Solid(QColor(36, 48, 66)));
    Well(c, Q(kTitleText).adjusted(-2, -2, -1, 2), QColor(250, 252, 254), QColor(128, 142, 164),
        QColor(255, 255, 255));
    Well(c, QRect(4, 2, 26, 26), QColor(214, 224, 236), QColor(150, 164, 184),
        QColor(250, 252, 255));

    // Tool strip: dark, for the aqua and yellow read-outs.
    Gradient(c, QRect(0, 32, kSkinWidth, 45), QColor(40, 54, 76), QColor(26, 36, 52));
    Well(c, QRect(12, 32, 256, 21), QColor(16, 24, 36), QColor(8, 12, 20), QColor(86, 104, 132));
    for (int left : kTransportLefts)
        c.FillRect(QRect(left, 34, 22, 17), Solid(QColor(30, 42, 60)));
    Well(c, Q(kCdTrack).adjusted(-2, -2, 2, 3), QColor(4, 14, 22), QColor(0, 4, 8),
        QColor(86, 104, 132));
    Well(c, QRect(12, 55, 294, 21), QColor(6, 12, 22), QColor(0, 4, 8), QColor(86, 104, 132));
    Well(c, Q(kGauge).adjusted(-1, -1, 1, 1), QColor(18, 28, 42), QColor(0, 0, 0),
        QColor(60, 76, 100));

    // A small loudspeaker before the volume bar, and the bar's groove.
    {
        const QColor ink(120, 156, 196);
        QPainterPath speaker;
        speaker.moveTo(194, 62.5);
        speaker.lineTo(197, 62.5);
        speaker.lineTo(201, 59);
        speaker.lineTo(201, 71);
        speaker.lineTo(197, 67.5);
        speaker.lineTo(194, 67.5);
        speaker.closeSubpath();
        c.Fill(speaker, Solid(ink));
        const QRectF waveBox(199, 61, 6, 8);
        QPainterPath wave;
        wave.arcMoveTo(waveBox, -50);
        wave.arcTo(waveBox, -50, 100);
        c.Stroke(wave, QPen(ink, 1.2), Solid(ink));
    }
    Well(c, QRect(kVolume.x + 2, kVolume.y + 6, kVolume.w - 4, 4), QColor(36, 48, 66),
        QColor(0, 0, 0), QColor(90, 110, 140));
    Well(c, Q(kSpinner).adjusted(-1, -1, 1, 1), QColor(12, 20, 32), QColor(0, 0, 0),
        QColor(70, 88, 116));

    // The frame round the jacket square and the square itself.
    c.FillRect(QRect(0, 76, kSkinWidth, 1), Solid(QColor(90, 110, 140)));
    Well(c, QRect(4, 77, 306, 305), QColor(30, 40, 56), QColor(20, 28, 40), QColor(120, 140, 170));
    Well(c, QRect(6, 79, 302, 302), kJacketBackground, QColor(40, 52, 72), QColor(200, 214, 232));
    c.FillRect(Q(kJacket), Solid(kJacketBackground));

    // Status strip: light, for the dark status texts.
    Gradient(c, QRect(0, 382, kSkinWidth, 24), QColor(214, 224, 236), QColor(176, 192, 212));
    c.FillRect(QRect(0, 382, kSkinWidth, 1), Solid(QColor(36, 48, 66)));
    for (const Rect& r : kStatus)
        Well(c, Q(r), QColor(246, 249, 252), QColor(128, 142, 164), QColor(255, 255, 255));
    Well(c, Q(kMode).adjusted(-1, -1, 1, 1), QColor(200, 210, 224), QColor(128, 142, 164),
        QColor(255, 255, 255));

    // The outline: every kept pixel next to the edge or a cut corner pixel.
    const QRgb outline = qRgb(22, 30, 44);
    QImage shaped = c.ToImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < kSkinHeight; ++y) {
        for (int x = 0; x < kSkinWidth; ++x) {
            if (IsCornerPixel(x, y))
                continue;
            bool edge = x == 0 || y == 0 || x == kSkinWidth - 1 || y == kSkinHeight - 1
                || IsCornerPixel(x - 1, y) || IsCornerPixel(x + 1, y) || IsCornerPixel(x, y - 1)
                || IsCornerPixel(x, y + 1);
            if (edge)
                shaped.setPixel(x, y, outline);
        }
    }
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x)
            if (IsCornerPixel(x, y))
                shaped.setPixel(x, y, kTransparent);
    return shaped.convertToFormat(QImage::Format_RGB888);
}

// ---- The default jacket ----

// A fixed linear congruential sequence, so the grain is the same on every run.
class Grain
{
public:
    int Next(int range)
    {
        m_state = m_state * 1103515245u + 12345u;
        return int((m_state >> 16) % unsigned(range));
    }

private:
    unsigned m_state = 20240917u;
};

QImage DrawJacket()
{
    QImage img(300, 300, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);

    QRadialGradient night(QPointF(140, 120), 240);
    night.setColorAt(0, QColor(48, 66, 110));
    night.setColorAt(0.55, QColor(24, 32, 62));
    night.setColorAt(1, QColor(10, 12, 28));
    p.fillRect(img.rect(), night);

    // Raked ripples, as in a stone garden.
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 14; ++i) {
        p.setPen(QPen(QColor(170, 190, 230, 22 + (i % 3) * 6), 1.0));
        p.drawEllipse(QPointF(212, 222), i * 9.0, i * 6.4);
    }
    for (int i = 0; i < 9; ++i) {
        p.setPen(QPen(QColor(170, 190, 230, 16), 1.0));
        p.drawLine(QPointF(0, 262 + i * 4.5), QPointF(120 - i * 6, 262 + i * 4.5));
    }

    // The circle: overlapping dabs whose width swells and fades like one stroke of a brush.
    Grain grain;
    const QPointF centre(146, 144);
    const qreal radius = 92;
    const qreal start = 58, sweep = 318;
    const int dabs = 900;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < dabs; ++i) {
        qreal t = qreal(i) / (dabs - 1);
        qreal angle = (start + sweep * t) * M_PI / 180.0;
        qreal swell = std::sin(t * M_PI);
        qreal width = 5 + 13 * swell * (0.85 + 0.15 * std::sin(t * 23.0));
        qreal wobble = 2.2 * std::sin(t * 9.0) + (grain.Next(100) - 50) / 80.0;
        QPointF at(centre.x() + (radius + wobble) * std::cos(angle),
            centre.y() - (radius + wobble) * std::sin(angle));
        int alpha = int(40 + 60 * (1 - t * 0.6));
        p.setBrush(QColor(242, 232, 212, alpha));
        p.drawEllipse(at, width / 2, width / 2 * 0.8);
    }
    // A small red seal with a pattern of its own.
    QRectF seal(230, 240, 26, 26);
    p.setBrush(QColor(176, 44, 38));
    p.drawRoundedRect(seal, 2, 2);
    p.setPen(QPen(QColor(240, 200, 180), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRect(seal.adjusted(3.5, 3.5, -3.5, -3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 180));
    p.drawEllipse(seal.center(), 3.2, 3.2);
    p.end();

    // Paper grain.
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            QRgb c = img.pixel(x, y);
            int d = grain.Next(9) - 4;
            img.setPixel(x, y,
                qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                    std::clamp(qBlue(c) + d, 0, 255)));
        }
    }
    return img;
}

QImage DrawProgramIcon(int size)
{
    Canvas c(size, size);
    DrawAppIcon(c, QRectF(0, 0, size, size));
    return c.ToImage();
}

// ---- Output ----

struct Picture
{
    QString path; // relative to the output folder
    QImage image;
    const char* format;
};

std::vector<Picture> AllPictures()
{
    std::vector<Picture> pictures;
    QImage skin = DrawSkin();
    int corners = 0;
    for (int y = 0; y < skin.height(); ++y)
        for (int x = 0; x < skin.width(); ++x)
            if ((skin.pixel(x, y) & 0xFFFFFF) == (kTransparent & 0xFFFFFF))
                ++corners;
    if (corners != 28) {
        std::fprintf(stderr, "skin has %d transparent pixels, expected 28\n", corners);
        std::exit(2);
    }
    pictures.push_back({ "skin.bmp", skin, "BMP" });
    for (const ButtonSpec& b : Buttons())
        for (State s : { State::Normal, State::Hover, State::Down })
            pictures.push_back({ QString("buttons/%1_%2.png").arg(b.name, StateName(s)),
                DrawButton(b, s), "PNG" });
    pictures.push_back({ "MyZazeJacket.jpg", DrawJacket(), "JPG" });
    pictures.push_back({ "ruvobox.png", DrawProgramIcon(256), "PNG" });
    return pictures;
}

// Largest difference of one colour channel (alpha included) between two pictures.
int LargestDifference(const QImage& a, const QImage& b)
{
    QImage x = a.convertToFormat(QImage::Format_ARGB32);
    QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            largest
                = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}

int Write(const QString& folder)
{
    QDir dir(folder);
    if (!dir.mkpath("buttons")) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir.filePath("buttons")));
        return 1;
    }
    for (const Picture& pic : AllPictures()) {
        const int quality = QString(pic.format) == "JPG" ? 92 : -1;
        if (!pic.image.save(dir.filePath(pic.path), pic.format, quality)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(dir.filePath(pic.path)));
            return 1;
        }
    }
    return 0;
}

int Check(const QString& folder)
{
    QDir dir(folder);
    int failures = 0;
    for (const Picture& pic : AllPictures()) {
        QImageReader reader(dir.filePath(pic.path));
        QImage stored = reader.read();
        if (stored.isNull() || stored.size() != pic.image.size()) {
            std::fprintf(stderr, "%s: missing or of another size\n", qPrintable(pic.path));
            ++failures;
            continue;
        }
        // JPEG is lossy; everything else must match to the bit.
        const int allowed = QString(pic.format) == "JPG" ? 40 : 0;
        const int difference = LargestDifference(stored, pic.image);
        if (difference > allowed) {
            std::fprintf(
                stderr, "%s: differs from the drawing by %d\n", qPrintable(pic.path), difference);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) != "--check")
        return Write(QString::fromLocal8Bit(argv[1]));
    if (argc == 3 && std::string(argv[1]) == "--check")
        return Check(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: %s <folder> | --check <folder>\n", argv[0]);
    return 2;
}
