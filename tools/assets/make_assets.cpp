// Draws the jukebox's pictures: the window skin, the picture buttons in their normal, hover and
// pressed states, the default jacket and the program icon.
//
//   ruvobox_make_assets <folder>          writes the pictures into folder
//   ruvobox_make_assets --check <folder>  draws them again and compares with those in folder
//
// Everything is drawn from code (no fonts, no outside pictures), so the same build draws the
// same pixels; the grain of the jacket comes from a fixed pseudo-random sequence.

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
#include <QLinearGradient>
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

using Glyph = std::function<void(QPainter&, const QRectF& box, const QColor& ink)>;

QPolygonF Triangle(QPointF a, QPointF b, QPointF c) { return QPolygonF({ a, b, c }); }

void FillPolygon(QPainter& p, const QPolygonF& poly, const QColor& ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(poly);
}

void RightTriangle(QPainter& p, qreal left, qreal top, qreal width, qreal height, const QColor& ink)
{
    FillPolygon(p,
        Triangle({ left, top }, { left, top + height }, { left + width, top + height / 2 }), ink);
}

void LeftTriangle(QPainter& p, qreal left, qreal top, qreal width, qreal height, const QColor& ink)
{
    FillPolygon(p,
        Triangle({ left + width, top }, { left + width, top + height }, { left, top + height / 2 }),
        ink);
}

void GlyphPlay(QPainter& p, const QRectF& b, const QColor& ink)
{
    RightTriangle(p, b.center().x() - 3.5, b.top(), 8, b.height(), ink);
}

void GlyphPause(QPainter& p, const QRectF& b, const QColor& ink)
{
    int x = int(b.center().x()) - 4;
    p.fillRect(QRect(x, int(b.top()), 3, int(b.height())), ink);
    p.fillRect(QRect(x + 5, int(b.top()), 3, int(b.height())), ink);
}

void GlyphStop(QPainter& p, const QRectF& b, const QColor& ink)
{
    int side = int(b.height()) - 1;
    p.fillRect(QRect(int(b.center().x()) - side / 2, int(b.top()) + 1, side, side), ink);
}

void GlyphToStart(QPainter& p, const QRectF& b, const QColor& ink)
{
    int x = int(b.center().x()) - 5;
    p.fillRect(QRect(x, int(b.top()), 2, int(b.height())), ink);
    LeftTriangle(p, x + 2, b.top(), 7, b.height(), ink);
}

void GlyphNext(QPainter& p, const QRectF& b, const QColor& ink)
{
    int x = int(b.center().x()) - 4;
    RightTriangle(p, x, b.top(), 7, b.height(), ink);
    p.fillRect(QRect(x + 7, int(b.top()), 2, int(b.height())), ink);
}

void GlyphBack(QPainter& p, const QRectF& b, const QColor& ink)
{
    qreal x = b.center().x() - 6;
    LeftTriangle(p, x, b.top(), 6, b.height(), ink);
    LeftTriangle(p, x + 6, b.top(), 6, b.height(), ink);
}

void GlyphForward(QPainter& p, const QRectF& b, const QColor& ink)
{
    qreal x = b.center().x() - 6;
    RightTriangle(p, x, b.top(), 6, b.height(), ink);
    RightTriangle(p, x + 6, b.top(), 6, b.height(), ink);
}

void GlyphEject(QPainter& p, const QRectF& b, const QColor& ink)
{
    qreal cx = b.center().x();
    FillPolygon(
        p, Triangle({ cx - 5, b.top() + 5.5 }, { cx + 5, b.top() + 5.5 }, { cx, b.top() }), ink);
    p.fillRect(QRect(int(cx) - 5, int(b.top()) + 7, 10, 2), ink);
}

void GlyphOpen(QPainter& p, const QRectF& b, const QColor& ink)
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
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(l + 2.5, t + 5);
    front.lineTo(l + 12, t + 5);
    front.lineTo(l + 9.5, t + 9);
    front.lineTo(l + 0.5, t + 9);
    front.closeSubpath();
    p.drawPath(front);
}

void GlyphUpDown(QPainter& p, const QRectF& b, const QColor& ink)
{
    qreal cx = b.center().x(), t = b.top();
    FillPolygon(p, Triangle({ cx - 4, t + 3.5 }, { cx + 4, t + 3.5 }, { cx, t - 0.5 }), ink);
    FillPolygon(p, Triangle({ cx - 4, t + 5.5 }, { cx + 4, t + 5.5 }, { cx, t + 9.5 }), ink);
}

void GlyphDiscAndNote(QPainter& p, const QRectF& b, const QColor& ink)
{
    // A disc and a note: the two kinds of playing the button switches between.
    qreal cx = b.center().x() - 2.5, cy = b.center().y();
    QPainterPath disc;
    disc.addEllipse(QPointF(cx, cy), 4.6, 4.6);
    disc.addEllipse(QPointF(cx, cy), 1.4, 1.4);
    disc.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPath(disc);
    qreal nx = cx + 7.5;
    p.fillRect(QRectF(nx, b.top(), 1.2, 7), ink);
    p.drawEllipse(QPointF(nx - 1.2, b.top() + 7.2), 2.0, 1.6);
    p.fillRect(QRectF(nx, b.top(), 2.6, 1.3), ink);
}

void GlyphScreens(QPainter& p, const QRectF& b, const QColor& ink)
{
    // Two screens, the front one passing to the back: the screen cycle.
    int l = int(b.center().x()) - 6, t = int(b.top());
    p.setBrush(Qt::NoBrush);
    QPen pen(ink, 1.2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawRect(QRectF(l + 4.5, t + 0.5, 7, 5.5));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(l + 0.5, t + 3.5, 7.5, 6));
    FillPolygon(
        p, Triangle({ l + 9.0, t + 7.5 }, { l + 12.5, t + 7.5 }, { l + 10.75, t + 9.8 }), ink);
}

void GlyphMinimize(QPainter& p, const QRectF& b, const QColor& ink)
{
    p.fillRect(QRect(int(b.center().x()) - 5, int(b.bottom()) - 2, 10, 2), ink);
}

void GlyphClose(QPainter& p, const QRectF& b, const QColor& ink)
{
    QPen pen(ink, 2.0, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    qreal cx = b.center().x(), cy = b.center().y(), r = 3.6;
    p.drawLine(QPointF(cx - r, cy - r), QPointF(cx + r, cy + r));
    p.drawLine(QPointF(cx - r, cy + r), QPointF(cx + r, cy - r));
}

// ---- The program's icon (also the icon button's picture) ----

void DrawAppIcon(QPainter& p, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = r.width();
    QLinearGradient back(r.topLeft(), r.bottomLeft());
    back.setColorAt(0, QColor(52, 92, 146));
    back.setColorAt(1, QColor(15, 32, 58));
    p.setPen(QPen(QColor(10, 20, 36), std::max<qreal>(1.0, s / 48)));
    p.setBrush(back);
    qreal inset = std::max<qreal>(0.5, s / 96);
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), s * 0.2, s * 0.2);

    // The disc, with a soft sheen of colours.
    QPointF c = r.center() + QPointF(-s * 0.06, -s * 0.04);
    qreal radius = s * 0.34;
    QConicalGradient sheen(c, 30);
    sheen.setColorAt(0.00, QColor(232, 236, 242));
    sheen.setColorAt(0.15, QColor(190, 222, 248));
    sheen.setColorAt(0.30, QColor(236, 226, 248));
    sheen.setColorAt(0.50, QColor(206, 214, 226));
    sheen.setColorAt(0.65, QColor(248, 236, 206));
    sheen.setColorAt(0.80, QColor(200, 238, 226));
    sheen.setColorAt(1.00, QColor(232, 236, 242));
    QPainterPath disc;
    disc.addEllipse(c, radius, radius);
    disc.addEllipse(c, radius * 0.18, radius * 0.18);
    disc.setFillRule(Qt::OddEvenFill);
    p.setPen(QPen(QColor(120, 134, 156), std::max<qreal>(0.8, s / 96)));
    p.setBrush(sheen);
    p.drawPath(disc);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 162, 180, 160), std::max<qreal>(0.6, s / 128)));
    p.drawEllipse(c, radius * 0.34, radius * 0.34);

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
    p.setPen(QPen(outline, std::max<qreal>(0.8, s / 64)));
    p.setBrush(note);
    p.drawPath(notePath);
    p.restore();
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
    QImage img(spec.width, spec.height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (spec.face == Face::Icon) {
        QRectF r(0, 0, spec.width, spec.height);
        if (state == State::Down)
            r.translate(1, 1);
        DrawAppIcon(
            p, r.adjusted(0, 0, state == State::Down ? -1 : 0, state == State::Down ? -1 : 0));
        if (state != State::Normal) {
            // A light film on hover, a shade while pressed.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(img.rect(),
                state == State::Hover ? QColor(255, 255, 255, 56) : QColor(0, 0, 30, 60));
        }
        p.end();
        return img.convertToFormat(QImage::Format_ARGB32);
    }

    const FaceColours c = ColoursOf(spec.face, state);
    QRectF face(0.5, 0.5, spec.width - 1, spec.height - 1);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, c.top);
    g.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1));
    p.setBrush(g);
    p.drawRoundedRect(face, 3, 3);
    // A highlight along the top edge (a shadow when pressed).
    p.setPen(QPen(state == State::Down ? QColor(0, 0, 0, 50) : QColor(255, 255, 255, 170), 1));
    p.drawLine(QPointF(3, 1.5), QPointF(spec.width - 3, 1.5));

    const qreal glyphHeight = spec.height >= 17 ? 9 : 8;
    QRectF box(0, std::floor((spec.height - glyphHeight) / 2), spec.width, glyphHeight);
    if (state == State::Down)
        box.translate(1, 1);
    spec.glyph(p, box, c.ink);
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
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
void Well(QPainter& p, QRect r, const QColor& fill, const QColor& dark, const QColor& light)
{
    p.fillRect(r, fill);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), dark);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), dark);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), light);
    p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), light);
}

void Gradient(QPainter& p, QRect r, const QColor& top, const QColor& bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(r, g);
}

QImage DrawSkin()
{
    QImage img(kSkinWidth, kSkinHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Body.
    Gradient(p, img.rect(), QColor(78, 98, 128), QColor(50, 64, 88));

    // Title strip: light, for the dark caption text.
    Gradient(p, QRect(0, 0, kSkinWidth, 31), QColor(240, 245, 250), QColor(190, 204, 222));
    p.fillRect(QRect(0, 31, kSkinWidth, 1), QColor(36, 48, 66));
    Well(p, Q(kTitleText).adjusted(-2, -2, -1, 2), QColor(250, 252, 254), QColor(128, 142, 164),
        QColor(255, 255, 255));
    Well(p, QRect(4, 2, 26, 26), QColor(214, 224, 236), QColor(150, 164, 184),
        QColor(250, 252, 255));

    // Tool strip: dark, for the aqua and yellow read-outs.
    Gradient(p, QRect(0, 32, kSkinWidth, 45), QColor(40, 54, 76), QColor(26, 36, 52));
    Well(p, QRect(12, 32, 256, 21), QColor(16, 24, 36), QColor(8, 12, 20), QColor(86, 104, 132));
    for (int left : kTransportLefts)
        p.fillRect(QRect(left, 34, 22, 17), QColor(30, 42, 60));
    Well(p, Q(kCdTrack).adjusted(-2, -2, 2, 3), QColor(4, 14, 22), QColor(0, 4, 8),
        QColor(86, 104, 132));
    Well(p, QRect(12, 55, 294, 21), QColor(6, 12, 22), QColor(0, 4, 8), QColor(86, 104, 132));
    Well(p, Q(kGauge).adjusted(-1, -1, 1, 1), QColor(18, 28, 42), QColor(0, 0, 0),
        QColor(60, 76, 100));

    // A small loudspeaker before the volume bar, and the bar's groove.
    p.setRenderHint(QPainter::Antialiasing, true);
    {
        QPainterPath speaker;
        speaker.moveTo(194, 62.5);
        speaker.lineTo(197, 62.5);
        speaker.lineTo(201, 59);
        speaker.lineTo(201, 71);
        speaker.lineTo(197, 67.5);
        speaker.lineTo(194, 67.5);
        speaker.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 156, 196));
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(120, 156, 196), 1.2));
        p.drawArc(QRectF(199, 61, 6, 8), -50 * 16, 100 * 16);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    Well(p, QRect(kVolume.x + 2, kVolume.y + 6, kVolume.w - 4, 4), QColor(36, 48, 66),
        QColor(0, 0, 0), QColor(90, 110, 140));
    Well(p, Q(kSpinner).adjusted(-1, -1, 1, 1), QColor(12, 20, 32), QColor(0, 0, 0),
        QColor(70, 88, 116));

    // The frame round the jacket square and the square itself.
    p.fillRect(QRect(0, 76, kSkinWidth, 1), QColor(90, 110, 140));
    Well(p, QRect(4, 77, 306, 305), QColor(30, 40, 56), QColor(20, 28, 40), QColor(120, 140, 170));
    Well(p, QRect(6, 79, 302, 302), kJacketBackground, QColor(40, 52, 72), QColor(200, 214, 232));
    p.fillRect(Q(kJacket), kJacketBackground);

    // Status strip: light, for the dark status texts.
    Gradient(p, QRect(0, 382, kSkinWidth, 24), QColor(214, 224, 236), QColor(176, 192, 212));
    p.fillRect(QRect(0, 382, kSkinWidth, 1), QColor(36, 48, 66));
    for (const Rect& r : kStatus)
        Well(p, Q(r), QColor(246, 249, 252), QColor(128, 142, 164), QColor(255, 255, 255));
    Well(p, Q(kMode).adjusted(-1, -1, 1, 1), QColor(200, 210, 224), QColor(128, 142, 164),
        QColor(255, 255, 255));
    p.end();

    // The outline: every kept pixel next to the edge or a cut corner pixel.
    const QRgb outline = qRgb(22, 30, 44);
    QImage shaped = img;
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
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    DrawAppIcon(p, QRectF(0, 0, size, size));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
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
