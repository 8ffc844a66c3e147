// Scales the program icon to the sizes of the desktop's icon theme.
//
//   ruvobox_make_icons <icon.png> <folder> <size>...
//
// writes <folder>/<size>x<size>/apps/ruvobox.png for every size: the picture scaled smoothly to
// size by size, 32 bits with alpha.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QDir>
#include <QImage>
#include <QString>

// Loads the picture named by the first argument and converts it to 32-bit ARGB. It then handles
// each remaining argument in order: it checks that the argument is a whole decimal integer from 1
// to 4096, creates <folder>/<n>x<n>/apps, and saves ruvobox.png there. An image that is already n
// by n is saved unscaled; otherwise it is stretched to a square, ignoring its aspect ratio. The
// first bad size, folder or save stops the run, and files for earlier sizes stay written. Usage or
// size errors exit with 2, and read or write failures exit with 1.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: ruvobox_make_icons <icon.png> <folder> <size>...\n");
        return 2;
    }
    QImage icon;
    if (!icon.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "ruvobox_make_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    icon = icon.convertToFormat(QImage::Format_ARGB32);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        const long size = std::strtol(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || size < 1 || size > 4096) {
            std::fprintf(stderr, "ruvobox_make_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const int side = static_cast<int>(size);
        const QString sizeFolder = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(side);
        if (!QDir().mkpath(sizeFolder)) {
            std::fprintf(stderr, "ruvobox_make_icons: cannot make %s\n", qPrintable(sizeFolder));
            return 1;
        }
        const QImage scaled = icon.size() == QSize(side, side)
            ? icon
            : icon.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString path = sizeFolder + QStringLiteral("/ruvobox.png");
        if (!scaled.save(path, "PNG")) {
            std::fprintf(stderr, "ruvobox_make_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
