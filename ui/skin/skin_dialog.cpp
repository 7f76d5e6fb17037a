/*
 * Paints a picture behind a dialog or a plain widget. Both classes hand their setters and paint
 * events to a SkinBackground member, which keeps the picture and the mode, and ask for a repaint
 * after a change. The dialog also finds its controls by id.
 */
#include "ui/skin/skin_dialog.h"

#include <QPaintEvent>
#include <QPainter>

#include "ui/skin/pictures.h"

namespace salvora::ui {

void SkinBackground::SetPicture(int skinNumber) { picture_ = SkinPictureOf(skinNumber); }

bool SkinBackground::SetMode(int mode) {
    if (mode != kTile && mode != kCentre && mode != kStretch) return false;
    mode_ = mode;
    return true;
}

void SkinBackground::Paint(QWidget& widget, const QRect& area) const {
    QPainter painter(&widget);
    // The plain window colour first, as under a picture with transparent parts.
    painter.fillRect(area, widget.palette().window());
    // The picture is laid out over the whole widget, not over area, so a partial repaint puts each
    // pixel where a full one would.
    PaintSkinBackground(painter, QRectF(widget.rect()), picture_, mode_);
}

CSkinDialog::CSkinDialog(QWidget* parent) : QDialog(parent) {
    EnsureUiResources();
    // The help button of the title bar means nothing here.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void CSkinDialog::SetBackground(int skinNumber) {
    background_.SetPicture(skinNumber);
    update();
}

void CSkinDialog::SetBackground(const SkinPicture& picture) {
    background_.SetPicture(picture);
    update();
}

void CSkinDialog::SetBackgroundMode(int mode) {
    if (background_.SetMode(mode)) update();
}

QWidget* CSkinDialog::Control(int id) const { return controls_.value(id); }

// The hash holds QPointer values: it doesn't own the controls, a deleted one reads as nullptr, and
// a repeated id replaces the earlier control.
void CSkinDialog::RegisterControl(int id, QWidget* control) { controls_.insert(id, control); }

void CSkinDialog::paintEvent(QPaintEvent* event) { background_.Paint(*this, event->rect()); }

CSkinWidget::CSkinWidget(QWidget* parent) : QWidget(parent) { EnsureUiResources(); }

void CSkinWidget::SetBackground(int skinNumber) {
    background_.SetPicture(skinNumber);
    update();
}

void CSkinWidget::SetBackground(const SkinPicture& picture) {
    background_.SetPicture(picture);
    update();
}

void CSkinWidget::SetBackgroundMode(int mode) {
    if (background_.SetMode(mode)) update();
}

void CSkinWidget::paintEvent(QPaintEvent* event) { background_.Paint(*this, event->rect()); }

}  // namespace salvora::ui
