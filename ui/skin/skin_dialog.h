#pragma once
// Windows drawn over a background picture: CSkinDialog for dialogs and
// CSkinWidget for any other surface (the main window's page area). Both keep
// their controls by the ids the engines use, so a front end can reach a
// dialog's fields by number.
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "ui/skin/skin_picture.h"

namespace salvora::ui {

// The background of a skinned surface: a picture and its drawing mode
// (0 tile, the initial mode; 1 centre; 2 stretch).
class SkinBackground {
public:
    void SetPicture(const SkinPicture& picture) { picture_ = picture; }
    void SetPicture(int skinNumber);
    const SkinPicture& Picture() const { return picture_; }
    // Other values than 0, 1 and 2 are ignored; returns whether it was taken.
    bool SetMode(int mode);
    int Mode() const { return mode_; }
    void Paint(QWidget& widget, const QRect& area) const;

private:
    SkinPicture picture_;
    int mode_ = kTile;
};

class CSkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSkinDialog(QWidget* parent = nullptr);

    void SetBackground(int skinNumber);
    void SetBackground(const SkinPicture& picture);
    void SetBackgroundMode(int mode);
    int BackgroundMode() const { return background_.Mode(); }

    // The control with this id, or nullptr.
    QWidget* Control(int id) const;

protected:
    void RegisterControl(int id, QWidget* control);
    void paintEvent(QPaintEvent* event) override;

private:
    SkinBackground background_;
    QHash<int, QPointer<QWidget>> controls_;
};

class CSkinWidget : public QWidget {
    Q_OBJECT
public:
    explicit CSkinWidget(QWidget* parent = nullptr);
    void SetBackground(int skinNumber);
    void SetBackground(const SkinPicture& picture);
    void SetBackgroundMode(int mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkinBackground background_;
};

}  // namespace salvora::ui
