/*
 * Loads a picture as SVG or raster image and paints it stretched, tiled, centred or in three
 * slices. The size in device pixels is worked out from the target or the natural size and the
 * painter's ratio; Rendered then returns a pixmap of that size from a shared cache, or makes one
 * through Render. An SVG is thus drawn afresh for a new size rather than scaled from one bitmap.
 * PaintSkinBackground picks the method for a background mode.
 */
#include "ui/skin/skin_picture.h"

#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "ui/skin/pictures.h"

namespace salvora::ui {
namespace {

// Rendered pictures by source, device size and ratio. Painting happens on the
// window's thread only.
QCache<QString, QPixmap>& Cache() {
    static QCache<QString, QPixmap> cache(24 * 1024);  // in KiB
    // Pixmaps must go before the application object does.
    static const bool cleared = [] {
        // The routine runs when the application object is destroyed. Calling Cache() directly in
        // this initialiser would re-enter it before it has finished.
        qAddPostRoutine([] { Cache().clear(); });
        return true;
    }();
    (void)cleared;
    return cache;
}

qreal RatioOf(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    return device ? std::max<qreal>(1.0, device->devicePixelRatioF()) : 1.0;
}

}  // namespace

SkinPicture::SkinPicture(const QString& path) : path_(path) {
    EnsureUiResources();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        // An SVG that fails to load leaves svg_ and image_ both empty, so IsNull is true and the
        // paint methods draw nothing.
        if (renderer->isValid()) svg_ = std::move(renderer);
    } else {
        image_ = QImage(path);
    }
}

SkinPicture::SkinPicture(const QImage& image) : image_(image) {}

SkinPicture SkinPicture::Solid(const QColor& colour, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return SkinPicture(image);
}

bool SkinPicture::IsNull() const { return !svg_ && image_.isNull(); }

QSize SkinPicture::NaturalSize() const {
    if (svg_) return svg_->defaultSize();
    return image_.isNull() ? QSize() : image_.deviceIndependentSize().toSize();
}

QImage SkinPicture::Render(QSize size, qreal ratio) const {
    const QSize device(std::max(1, int(std::lround(size.width() * ratio))),
                       std::max(1, int(std::lround(size.height() * ratio))));
    QImage out(device, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    if (!IsNull()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        if (svg_)
            svg_->render(&p, QRectF(QPointF(0, 0), QSizeF(device)));
        else
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(device)), image_);
    }
    // Set after painting: with the ratio set earlier, the painter would scale its coordinates and
    // the device-sized rectangle would overshoot the image.
    out.setDevicePixelRatio(ratio);
    return out;
}

namespace {

// The picture at a size in device pixels, from the cache.
QPixmap Rendered(const SkinPicture& picture, const QString& source, QSize device, qreal ratio) {
    // The ratio belongs in the key because the pixmap carries it: 200 by 100 pixels may stand for
    // a target of that size at ratio 1 or for 100 by 50 at ratio 2.
    const QString key = source + QLatin1Char('|') + QString::number(device.width()) + QLatin1Char('x') +
                        QString::number(device.height()) + QLatin1Char('@') + QString::number(ratio);
    if (QPixmap* hit = Cache().object(key)) return *hit;
    // The size is in device pixels already, so Render gets ratio 1; passing the real one would
    // scale twice.
    QImage image = picture.Render(device, 1.0);
    image.setDevicePixelRatio(ratio);
    auto* pixmap = new QPixmap(QPixmap::fromImage(image));
    const int cost = std::max(1, int(qint64(device.width()) * device.height() * 4 / 1024));
    // Copied before insert, which takes ownership and deletes the pixmap at once when its cost
    // exceeds the whole cache. 3840 by 2160 pixels cost 32400 KiB against a limit of 24576, so a
    // picture of that size is rendered again at each paint.
    QPixmap copy = *pixmap;
    Cache().insert(key, pixmap, cost);
    return copy;
}

QString SourceKey(const SkinPicture& picture, const QImage* image) {
    // Pictures from the same path share cache entries; those without a path are told apart by
    // their image's cacheKey.
    if (!picture.Path().isEmpty()) return picture.Path();
    return QStringLiteral("image:") + QString::number(image ? image->cacheKey() : 0);
}

}  // namespace

void SkinPicture::Paint(QPainter& painter, const QRectF& target) const {
    if (IsNull() || target.isEmpty()) return;
    const qreal ratio = RatioOf(painter);
    const QSize device(std::max(1, int(std::lround(target.width() * ratio))),
                       std::max(1, int(std::lround(target.height() * ratio))));
    painter.drawPixmap(target, Rendered(*this, SourceKey(*this, &image_), device, ratio),
                       QRectF(QPointF(0, 0), QSizeF(device)));
}

void SkinPicture::PaintThreeSlice(QPainter& painter, const QRectF& target, double endsFraction) const {
    const QSize natural = NaturalSize();
    if (IsNull() || target.isEmpty() || natural.isEmpty()) return;
    const qreal ratio = RatioOf(painter);
    const qreal h = target.height();
    const qreal scale = h / natural.height();
    // With a natural size of 120 by 40, a target of 200 by 30, ratio 1 and endsFraction 0.5, the
    // face is 90 by 30, each end takes 15, and the 60 pixels between them are stretched to 170.
    const QSize device(std::max(1, int(std::lround(natural.width() * scale * ratio))),
                       std::max(1, int(std::lround(h * ratio))));
    const QPixmap face = Rendered(*this, SourceKey(*this, &image_), device, ratio);

    // Ends in whole device pixels, so the three pieces meet without a seam.
    qreal endDevice = std::round(std::min({endsFraction * h * ratio, device.width() / 2.0,
                                           target.width() * ratio / 2.0}));
    const qreal end = endDevice / ratio;
    const qreal middleSource = std::max<qreal>(1.0, device.width() - 2 * endDevice);
    // When the ends use up the face, one column at its centre is stretched instead: for a face 30
    // wide with ends of 15 it starts at 14.5.
    const qreal middleStart = device.width() - 2 * endDevice >= 1 ? endDevice : device.width() / 2.0 - 0.5;
    painter.drawPixmap(QRectF(target.left(), target.top(), end, h), face, QRectF(0, 0, endDevice, device.height()));
    painter.drawPixmap(QRectF(target.left() + target.width() - end, target.top(), end, h), face, QRectF(device.width() - endDevice, 0, endDevice, device.height()));
    const qreal middle = target.width() - 2 * end;
    if (middle > 0)
        painter.drawPixmap(QRectF(target.left() + end, target.top(), middle, h), face,
                           QRectF(middleStart, 0, middleSource, device.height()));
}

void SkinPicture::PaintTiled(QPainter& painter, const QRectF& target) const {
    const QSize natural = NaturalSize();
    if (IsNull() || target.isEmpty() || natural.isEmpty()) return;
    const qreal ratio = RatioOf(painter);
    const QSize device(int(std::lround(natural.width() * ratio)), int(std::lround(natural.height() * ratio)));
    painter.drawTiledPixmap(target, Rendered(*this, SourceKey(*this, &image_), device, ratio));
}

void SkinPicture::PaintCentred(QPainter& painter, const QRectF& target) const {
    const QSize natural = NaturalSize();
    if (IsNull() || target.isEmpty() || natural.isEmpty()) return;
    // A side longer than the target starts at its edge and is clipped: 100 by 300 in a target of
    // 300 by 200 gives x 100 and y 0, and the lowest 100 are cut off.
    const qreal x = target.width() > natural.width() ? (target.width() - natural.width()) / 2 : 0;
    const qreal y = target.height() > natural.height() ? (target.height() - natural.height()) / 2 : 0;
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
    Paint(painter, QRectF(target.topLeft() + QPointF(x, y), QSizeF(natural)));
    painter.restore();
}

void PaintSkinBackground(QPainter& painter, const QRectF& area, const SkinPicture& picture, int mode) {
    switch (mode) {
        case kTile: picture.PaintTiled(painter, area); break;
        case kCentre: picture.PaintCentred(painter, area); break;
        case kStretch: picture.Paint(painter, area); break;
        default: break;
    }
}

}  // namespace salvora::ui
