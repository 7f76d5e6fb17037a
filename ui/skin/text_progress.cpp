/*
 * Draws a bar in two rectangles, done and rest, whose shared edge comes from the position's place
 * in the range. SetPos stores the position and asks for a repaint only if the filled length or the
 * printed percentage differs from the remembered one. Painting refreshes those remembered values,
 * and a new range, direction or size resets the length to -1. Fraction feeds both the length and
 * the text, so the two stay in step.
 */
#include "ui/skin/text_progress.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace salvora::ui {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    // Qt no longer erases the widget before a paint, so paintEvent has to cover every pixel
    // itself; done and rest together do that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CTextProgressCtrl::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    // A filled length is never negative, so -1 matches none and the next SetPos is sure to
    // repaint.
    lastWidth_ = -1;
    update();
}

void CTextProgressCtrl::GetRange(int& minimum, int& maximum) const {
    minimum = minimum_;
    maximum = maximum_;
}

double CTextProgressCtrl::Fraction() const {
    // An empty or reversed range counts as 0, which also keeps the division below from dividing by
    // zero.
    if (minimum_ >= maximum_) return 0.0;
    // Converted to double before subtracting, so a range as wide as int allows cannot overflow.
    // The result is not clamped: position 150 in 0-100 gives 1.5, a full bar that prints 150%.
    return (double(position_) - minimum_) / (double(maximum_) - minimum_);
}

int CTextProgressCtrl::FilledWidth() const {
    const double span = vertical_ ? height() : width();
    // Rounded down after clamping: 0.45 of a 150 pixel bar is 67.5, so 67 pixels are filled.
    return static_cast<int>(std::clamp(Fraction(), 0.0, 1.0) * span);
}

int CTextProgressCtrl::SetPos(int position) {
    const int old = position_;
    position_ = position;
    const int filled = FilledWidth();
    // A bar narrower than 100 pixels does not widen with every percent, but
    // the percentage it prints must still follow.
    const int percent = static_cast<int>(Fraction() * 100);
    // On a bar 50 pixels wide with range 0-100, going from 10 to 11 leaves the length at 5 pixels,
    // and only the percentage asks for the repaint. A set text hides the percentage, so then the
    // length alone decides.
    const bool textMoved = showText_ && text_.isEmpty() && percent != lastPercent_;
    if (filled != lastWidth_ || textMoved) {
        lastWidth_ = filled;
        lastPercent_ = percent;
        update();
    }
    return old;
}

int CTextProgressCtrl::SetStep(int step) {
    const int old = step_;
    step_ = step;
    return old;
}

QColor CTextProgressCtrl::SetBarColor(const QColor& colour) {
    const QColor old = bar_;
    bar_ = colour;
    update();
    return old;
}

QColor CTextProgressCtrl::SetBkColor(const QColor& colour) {
    const QColor old = back_;
    back_ = colour;
    update();
    return old;
}

QColor CTextProgressCtrl::SetTextColor(const QColor& colour) {
    const QColor old = textColour_;
    textColour_ = colour;
    update();
    return old;
}

bool CTextProgressCtrl::SetShowText(bool show) {
    const bool old = showText_;
    showText_ = show;
    if (old != show) update();
    return old;
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void CTextProgressCtrl::SetVertical(bool vertical) {
    vertical_ = vertical;
    lastWidth_ = -1;
    setSizePolicy(vertical ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    update();
}

QString CTextProgressCtrl::ShownText() const {
    if (!showText_ || vertical_ || minimum_ >= maximum_) return QString();
    if (!text_.isEmpty()) return text_;
    return QString::number(static_cast<int>(Fraction() * 100)) + QLatin1Char('%');
}

QSize CTextProgressCtrl::sizeHint() const {
    const QFontMetrics fm(font());
    const QSize size(fm.horizontalAdvance(QStringLiteral("100% Completed")) + 4 * fm.averageCharWidth(),
                     fm.height() + 6);
    return vertical_ ? size.transposed() : size;
}

QSize CTextProgressCtrl::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const QSize size(fm.averageCharWidth() * 6, fm.height() + 4);
    return vertical_ ? size.transposed() : size;
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    lastWidth_ = -1;
    QWidget::resizeEvent(event);
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    const QColor bar = bar_.isValid() ? bar_ : palette().color(QPalette::Highlight);
    const QColor back = back_.isValid() ? back_ : palette().color(QPalette::Base);
    // With no usable range only the background is painted, without text or frame.
    if (minimum_ >= maximum_) {
        painter.fillRect(all, back);
        return;
    }
    const int filled = FilledWidth();
    lastWidth_ = filled;
    lastPercent_ = static_cast<int>(Fraction() * 100);
    QRect done, rest;
    if (vertical_) {
        // QRect's bottom() is the last row inside, hence the + 1: at height 100 with 30 filled,
        // done starts at row 70 and rest covers rows 0 to 69.
        done = QRect(all.left(), all.bottom() + 1 - filled, all.width(), filled);
        rest = QRect(all.left(), all.top(), all.width(), all.height() - filled);
    } else {
        done = QRect(all.left(), all.top(), filled, all.height());
        rest = QRect(all.left() + filled, all.top(), all.width() - filled, all.height());
    }
    painter.fillRect(done, bar);
    painter.fillRect(rest, back);

    const QString text = ShownText();
    if (!text.isEmpty()) {
        painter.setFont(font());
        const int flags = Qt::AlignCenter | Qt::TextSingleLine;
        // Both passes lay the text out in the whole rectangle and differ only in clip and pen, so
        // a letter cut by the edge joins up exactly.
        painter.setClipRect(done);
        painter.setPen(textColour_.isValid() ? textColour_ : back);
        painter.drawText(all, flags, text);
        painter.setClipRect(rest);
        painter.setPen(textColour_.isValid() ? textColour_ : bar);
        painter.drawText(all, flags, text);
        painter.setClipping(false);
    }
    // A thin frame, so an empty bar still shows where it is.
    painter.setPen(palette().color(QPalette::Mid));
    // A one pixel pen draws the right and bottom lines just outside the rectangle given, so it is
    // shrunk by one to stay within the widget.
    painter.drawRect(all.adjusted(0, 0, -1, -1));
}

}  // namespace salvora::ui
