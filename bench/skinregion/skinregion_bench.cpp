// Time to make the window shape from a skin picture: ours (row runs written as region data and
// read into a QRegion in one call) against Qt's own route (a mask image turned into a QBitmap
// and that into a QRegion). Both must give the same region; the program says so.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "ruvobox/images/skin.h"
#include "ruvobox/images/skinpictures.h"

namespace {

const QRgb kMagenta = qRgb(255, 0, 255);

double MedianMicroseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        times.push_back(took.count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QImage Oval()
{
    QImage img(314, 406, QImage::Format_RGB888);
    img.fill(kMagenta);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 80, 110));
    p.drawEllipse(QRect(0, 0, 314, 400));
    return img;
}

QImage Speckled()
{
    QImage img = ruvobox::BuiltInSkin();
    unsigned state = 7;
    for (int y = 0; y < img.height() - 1; ++y) {
        for (int x = 0; x < img.width(); ++x) {
            state = state * 1103515245u + 12345u;
            if ((state >> 16) % 10 == 0)
                img.setPixel(x, y, kMagenta);
        }
    }
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = 200;
    const struct
    {
        const char* name;
        QImage picture;
    } skins[] = {
        { "shipped skin (rounded corners)", ruvobox::BuiltInSkin() },
        { "oval skin (one run per row, all different)", Oval() },
        { "speckled skin (every tenth pixel transparent)", Speckled() },
    };
    std::printf("%-48s %14s %14s %8s %s\n", "picture (314 x 406)", "ours us", "QBitmap us", "rects",
        "same region");
    for (const auto& s : skins) {
        QRegion ours, peer;
        double oursUs = MedianMicroseconds(
            runs, [&] { ours = *ruvobox::BitmapToRegion(s.picture, kMagenta); });
        double peerUs = MedianMicroseconds(runs, [&] {
            peer = QRegion(
                QBitmap::fromImage(s.picture.createMaskFromColor(kMagenta, Qt::MaskInColor)));
        });
        std::printf("%-48s %14.1f %14.1f %8d %s\n", s.name, oursUs, peerUs, ours.rectCount(),
            (ours ^ peer).isEmpty() ? "yes" : "NO");
    }
    std::printf("(median of %d runs each)\n", runs);
    return 0;
}
