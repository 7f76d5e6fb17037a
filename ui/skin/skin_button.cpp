/*
 * Draws a push button from one to three face pictures and its own lettering, or as an ordinary
 * styled button while it has none. SetBitmaps fills images_, ImageInUse picks an index from the
 * enabled and pressed state, and paintEvent uses that index for the face, the text offset and the
 * colours. The size hint comes from font and text alone, so PaintThreeSlice fits the face to
 * whatever size results.
 */
#include "ui/skin/skin_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

#include "ui/skin/pictures.h"

namespace salvora::ui {
namespace {

// The text as shown: "&&" is an ampersand, a single "&" marks the mnemonic.
QString ShownText(const QString& text) {
    // Serves only for measuring: "S&tart Recovery" counts as "Start Recovery" and "A && B" as "A &
    // B". paintEvent passes the raw text, since drawText handles the marks itself.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

CSkinButton::CSkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    EnsureUiResources();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void CSkinButton::SetBitmaps(const SkinPicture& first, const SkinPicture& second, const SkinPicture& third) {
    images_.clear();
    // Positions carry meaning for ImageInUse, so a picture is kept only when those before it
    // exist: a third without a second is dropped, not moved up into the pressed slot.
    if (!first.IsNull()) {
        images_.push_back(first);
        if (!second.IsNull()) {
            images_.push_back(second);
            if (!third.IsNull()) images_.push_back(third);
        }
    }
    updateGeometry();
    update();
}

void CSkinButton::SetBitmaps(int first, int second, int third) {
    SetBitmaps(SkinPictureOf(first), second ? SkinPictureOf(second) : SkinPicture(),
               third ? SkinPictureOf(third) : SkinPicture());
}

void CSkinButton::SetTooltip(const QString& text, bool active) {
    tooltip_ = text;
    tooltipActive_ = active;
    // An inactive tooltip keeps its text in tooltip_ but hands Qt an empty one, so nothing pops
    // up.
    setToolTip(active ? text : QString());
}

void CSkinButton::SetTextColor(const QColor& colour) {
    textColour_ = colour;
    update();
}

void CSkinButton::SetDisabledTextColor(const QColor& colour) {
    disabledTextColour_ = colour;
    update();
}

int CSkinButton::ImageInUse() const {
    const int n = static_cast<int>(images_.size());
    if (n == 0) return -1;
    // A disabled button with fewer than three faces falls through, normally to face 0, and
    // paintEvent fades its text instead.
    if (!isEnabled() && n == 3) return 2;
    if (isDown() && n >= 2) return 1;
    return 0;
}

QSize CSkinButton::sizeHint() const {
    const QFontMetrics fm(font());
    // With a font height of 16, the height is 27 + 2 = 29 and the padding at least 16. A text 20
    // wide would then need only 52, so the width is raised to 58, twice the height.
    const int height = std::max(fm.height() * 17 / 10 + 2, 20);
    const int padding = std::max(height / 2 + 2, fm.averageCharWidth() * 2);
    const int width = fm.horizontalAdvance(ShownText(text())) + 2 * padding;
    return QSize(std::max(width, height * 2), height);
}

QSize CSkinButton::minimumSizeHint() const { return sizeHint(); }

void CSkinButton::paintEvent(QPaintEvent*) {
    const int image = ImageInUse();
    if (image < 0) {
        // No pictures yet: an ordinary push button.
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    images_[static_cast<std::size_t>(image)].PaintThreeSlice(painter, QRectF(rect()));

    QRect textArea = rect().adjusted(height() / 3, 0, -height() / 3, 0);
    if (image == 1) textArea.translate(1, 1);
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this)) flags |= Qt::TextHideMnemonic;
    painter.setFont(font());
    if (isEnabled()) {
        // A soft shadow keeps light lettering legible on the lighter top of a face.
        painter.setPen(QColor(0, 0, 0, 90));
        painter.drawText(textArea.translated(0, 1), flags, text());
        painter.setPen(textColour_);
    } else if (image == 2) {
        painter.setPen(disabledTextColour_);
    } else {
        QColor faded = textColour_;
        faded.setAlphaF(0.55);
        painter.setPen(faded);
    }
    painter.drawText(textArea, flags, text());

    if (hasFocus()) {
        QPen pen(image == 2 ? disabledTextColour_ : textColour_, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The focus frame scales with the button: about 4.1 in from the edge at height 29, but 3
        // at height 20, where a seventh would be less.
        const qreal inset = std::max(3.0, height() / 7.0);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), height() / 5.0, height() / 5.0);
    }
}

}  // namespace salvora::ui
