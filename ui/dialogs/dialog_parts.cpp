/*
 * Builds the buttons, heading fonts and button rows that dialogs put together in their
 * constructors.
 */
#include "ui/dialogs/dialog_parts.h"

namespace salvora::ui {

CSkinButton* MakeSkinButton(const QString& text, int normal, int pressed, const QString& tooltip,
                            QWidget* parent) {
    auto* button = new CSkinButton(text, parent);
    button->SetBitmaps(normal, pressed);
    button->SetTooltip(tooltip);
    button->setAutoDefault(false);
    return button;
}

QFont ScaledFont(const QFont& base, double factor, bool bold) {
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so the pixel size is scaled instead and
    // rounded: 13 pixels at 1.25 give 16.25, stored as 16.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(static_cast<int>(font.pixelSize() * factor + 0.5));
    font.setBold(bold);
    return font;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QWidget* b : buttons) row->addWidget(b);
    row->addStretch(1);
    return row;
}

}  // namespace salvora::ui
