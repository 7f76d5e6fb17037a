/*
 * The two labels take their colours through the palette and leave the drawing to QLabel, while the
 * group box keeps its colours in fields and paints its own caption. Each setter of the coloured
 * label stores one colour and has Apply write both into the palette, so the setters work in any
 * order. The group box setters only store and ask for a repaint, and paintEvent reads the fields.
 */
#include "ui/skin/static_controls.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include "ui/skin/pictures.h"

namespace salvora::ui {

CTransparentStatic2::CTransparentStatic2(const QString& text, QWidget* parent) : QLabel(text, parent) {
    EnsureUiResources();
    // No background of its own: Qt paints the parent's picture under it on
    // every repaint, so a changed text never leaves the old one behind.
    setAutoFillBackground(false);
}

void CTransparentStatic2::SetTextColor(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

CColorStatic::CColorStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Read before Apply runs, which writes this field into the palette's Window role.
    back_ = palette().color(QPalette::Button);
    setAutoFillBackground(true);
    Apply();
}

void CColorStatic::SetBackColor(const QColor& colour) {
    back_ = colour;
    Apply();
}

void CColorStatic::SetTextColor(const QColor& colour) {
    text_ = colour;
    Apply();
}

void CColorStatic::Apply() {
    QPalette p = palette();
    p.setColor(QPalette::Window, back_);
    p.setColor(QPalette::WindowText, text_);
    setPalette(p);
    update();
}

CColorGroupBox::CColorGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    back_ = palette().color(QPalette::Button);
}

void CColorGroupBox::SetBackColor(const QColor& colour) {
    back_ = colour;
    update();
}

void CColorGroupBox::SetTextColor(const QColor& colour) {
    text_ = colour;
    update();
}

void CColorGroupBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    // The frame by the style, the caption by us.
    QStyleOptionGroupBox frameOnly = option;
    frameOnly.text.clear();
    painter.drawComplexControl(QStyle::CC_GroupBox, frameOnly);
    // Asked with the full option, because frameOnly has lost the text the style measures the
    // caption by.
    const QRect label = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    if (title().isEmpty() || label.isEmpty()) return;
    // Two pixels wider on each side, covering what the style drew of the frame behind the caption.
    painter.fillRect(label.adjusted(-2, 0, 2, 0), back_);
    // A disabled box ignores the set text colour and takes the palette's disabled one.
    painter.setPen(isEnabled() ? text_ : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, title());
}

}  // namespace salvora::ui
