#pragma once
// Small pieces the dialogs share.
#include <QFont>
#include <QHBoxLayout>
#include <QString>

#include "ui/skin/skin_button.h"

namespace salvora::ui {

// A skinned button with its normal and pressed faces and its tooltip.
CSkinButton* MakeSkinButton(const QString& text, int normal, int pressed, const QString& tooltip,
                            QWidget* parent);

// The dialog's font scaled: headings are drawn larger than the desktop's
// font, never at a fixed pixel size.
QFont ScaledFont(const QFont& base, double factor, bool bold = false);

// A row of buttons, centred.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

}  // namespace salvora::ui
