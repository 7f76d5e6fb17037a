#pragma once
// A push button drawn from its pictures: the third picture while disabled
// (when it has three), the second while pressed (when it has two or more),
// otherwise the first. The pictures carry no lettering: the button draws its
// own text over them in the window's font and takes its size from that text,
// so it stays readable and unclipped at any font size or screen scale.
#include <QColor>
#include <QPushButton>
#include <vector>

#include "ui/skin/skin_picture.h"

namespace salvora::ui {

class CSkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit CSkinButton(const QString& text = QString(), QWidget* parent = nullptr);

    // Replaces the pictures; second and third may be left out (null).
    void SetBitmaps(const SkinPicture& first, const SkinPicture& second = SkinPicture(),
                    const SkinPicture& third = SkinPicture());
    // The same by skin numbers (0: none), as the windows' tables give them.
    void SetBitmaps(int first, int second = 0, int third = 0);
    int ImageCount() const { return static_cast<int>(images_.size()); }

    // The tooltip's text, shown only while active.
    void SetTooltip(const QString& text, bool active = true);
    QString Tooltip() const { return tooltip_; }

    // Lettering colours over the pictures (white and a dark grey at first).
    void SetTextColor(const QColor& colour);
    void SetDisabledTextColor(const QColor& colour);

    // Which picture a paint uses now: 0, 1 or 2; -1 without pictures.
    int ImageInUse() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<SkinPicture> images_;
    QString tooltip_;
    bool tooltipActive_ = false;
    QColor textColour_{Qt::white};
    QColor disabledTextColour_{0x4a, 0x55, 0x61};
};

}  // namespace salvora::ui
