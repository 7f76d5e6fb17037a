#pragma once
// The picture of the wait windows: an animated image plays with its own frame
// delays (Qt's movie class decodes it), any other image is shown still.
// Pictures drawn at n times their shown size (SetSourceScale) stay sharp on
// screens scaled up to n times.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMovie>
#include <QWidget>
#include <memory>

namespace salvora::ui {

class CAnimatedPicture : public QWidget {
    Q_OBJECT
public:
    explicit CAnimatedPicture(QWidget* parent = nullptr);
    ~CAnimatedPicture() override;

    // A file or resource path; false when it holds no image (what was shown
    // before is dropped either way).
    bool LoadFromResource(const QString& path);
    // The same from bytes in memory.
    bool Load(const QByteArray& data);
    void SetSourceScale(int scale);

    // Starts the animation, or shows the still picture (then true).
    bool Draw();
    void Stop();

    bool IsAnimating() const;
    int FrameCount() const { return frames_; }
    int CurrentFrame() const;
    QImage CurrentImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool Take(std::unique_ptr<QMovie> movie);
    void Clear();

    QByteArray data_;
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QMovie> movie_;
    QImage still_;
    int frames_ = 0;
    int scale_ = 1;
};

}  // namespace salvora::ui
