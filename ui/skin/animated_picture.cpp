/*
 * Decodes an image from a path or from bytes in memory and paints it centred in a fixed-size
 * widget. Both loaders drop the old picture and end in Take, which keeps the first frame as the
 * still image and sets the frame count. Draw uses that count to choose between running the movie
 * and repainting the still, and paintEvent asks CurrentImage which of the two applies.
 */
#include "ui/skin/animated_picture.h"

#include <QImageReader>
#include <QPainter>

#include "ui/skin/pictures.h"

namespace salvora::ui {

CAnimatedPicture::CAnimatedPicture(QWidget* parent) : QWidget(parent) {
    EnsureUiResources();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CAnimatedPicture::~CAnimatedPicture() { Stop(); }

void CAnimatedPicture::Clear() {
    Stop();
    // The movie reads through the buffer and the buffer reads data_, so they are released in that
    // order.
    movie_.reset();
    buffer_.reset();
    data_.clear();
    still_ = QImage();
    frames_ = 0;
}

bool CAnimatedPicture::Take(std::unique_ptr<QMovie> movie) {
    if (!movie->isValid()) {
        Clear();
        return false;
    }
    // The first frame is there before the animation starts.
    movie->jumpToFrame(0);
    still_ = movie->currentImage();
    if (still_.isNull()) {
        Clear();
        return false;
    }
    // Formats that can't tell their length report 0 frames; they count as one, so Draw shows them
    // still.
    frames_ = std::max(1, movie->frameCount());
    movie_ = std::move(movie);
    connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
    updateGeometry();
    update();
    return true;
}

bool CAnimatedPicture::LoadFromResource(const QString& path) {
    Clear();
    return Take(std::make_unique<QMovie>(path));
}

bool CAnimatedPicture::Load(const QByteArray& data) {
    Clear();
    data_ = data;
    buffer_ = std::make_unique<QBuffer>(&data_);
    buffer_->open(QIODevice::ReadOnly);
    auto movie = std::make_unique<QMovie>(buffer_.get());
    if (!Take(std::move(movie))) return false;
    return true;
}

void CAnimatedPicture::SetSourceScale(int scale) {
    scale_ = std::max(1, scale);
    updateGeometry();
    update();
}

bool CAnimatedPicture::Draw() {
    if (!movie_) return false;
    if (frames_ > 1) {
        // False here means the movie plays, while the false above means nothing is loaded;
        // IsAnimating tells the two apart.
        movie_->start();
        return false;
    }
    update();
    return true;
}

void CAnimatedPicture::Stop() {
    if (movie_ && movie_->state() != QMovie::NotRunning) movie_->stop();
}

bool CAnimatedPicture::IsAnimating() const { return movie_ && movie_->state() == QMovie::Running; }

int CAnimatedPicture::CurrentFrame() const { return movie_ ? movie_->currentFrameNumber() : -1; }

QImage CAnimatedPicture::CurrentImage() const {
    if (movie_ && movie_->state() != QMovie::NotRunning) return movie_->currentImage();
    return still_;
}

QSize CAnimatedPicture::sizeHint() const {
    if (still_.isNull()) return QSize(16, 16);
    // A 96 by 64 image at scale 2 asks for 48 by 32; SetSourceScale keeps the divisor at 1 or
    // more.
    return still_.size() / scale_;
}

void CAnimatedPicture::paintEvent(QPaintEvent*) {
    const QImage frame = CurrentImage();
    if (frame.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize shown = frame.size() / scale_;
    const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    painter.drawImage(target, frame);
}

}  // namespace salvora::ui
