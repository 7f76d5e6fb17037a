#pragma once
// A skin picture: an SVG drawing or a bitmap, painted at whatever size and
// device pixel ratio the widget needs. SVGs are rendered afresh for each size
// (kept in a small cache), so they stay sharp at 200%; bitmaps are scaled.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>

class QPainter;
class QSvgRenderer;

namespace salvora::ui {

class SkinPicture {
public:
    SkinPicture() = default;
    // An SVG or bitmap file or resource path (":/salvora/...").
    explicit SkinPicture(const QString& path);
    explicit SkinPicture(const QImage& image);
    // A plain colour of a nominal size: handy for tests and placeholders.
    static SkinPicture Solid(const QColor& colour, QSize size = QSize(16, 16));

    bool IsNull() const;
    // Size in device-independent pixels at 100%.
    QSize NaturalSize() const;
    const QString& Path() const { return path_; }

    // The whole picture stretched over target.
    void Paint(QPainter& painter, const QRectF& target) const;
    // Scaled to the target's height with its aspect kept, the two ends (each
    // as wide as `endsFraction` of the height) kept as they are and the
    // middle stretched: a button face keeps round corners at any width.
    void PaintThreeSlice(QPainter& painter, const QRectF& target, double endsFraction = 0.5) const;
    // Copies at every multiple of its size from target's top-left corner.
    void PaintTiled(QPainter& painter, const QRectF& target) const;
    // Once, centred; an axis on which it is not smaller than target starts at 0.
    void PaintCentred(QPainter& painter, const QRectF& target) const;

    // The picture rendered at size (device-independent) x ratio, with that
    // device pixel ratio set.
    QImage Render(QSize size, qreal ratio) const;

private:
    QString path_;
    QImage image_;
    std::shared_ptr<QSvgRenderer> svg_;
};

// Background drawing modes of the skinned windows.
enum SkinBackgroundMode : int { kTile = 0, kCentre = 1, kStretch = 2 };

// Paints a background picture in a mode; nothing for a null picture.
void PaintSkinBackground(QPainter& painter, const QRectF& area, const SkinPicture& picture, int mode);

}  // namespace salvora::ui
