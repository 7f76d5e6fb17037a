// Renders the application icon's SVG into the PNG sizes of the desktop's icon
// theme: render_icons ICON.svg OUTDIR NAME SIZE... writes
// OUTDIR/<size>x<size>/apps/NAME.png for each size.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Loads the SVG once and then draws it afresh for each size, so no PNG is scaled from another. The
// run stops at the first bad size or failed save, and the files already written stay. It returns 2
// for wrong arguments, 1 for a file it cannot read or write.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: render_icons ICON.svg OUTDIR NAME SIZE...\n");
        return 2;
    }
    // Set before the application object, which picks its platform plugin when constructed; no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        // toInt gives 0 for text that is not a number, so this catches that too.
        if (size <= 0) return 2;
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        QDir().mkpath(dir);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, size, size));
        // The painter must let go of the image before it is saved.
        painter.end();
        if (!image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "render_icons: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
