#pragma once
// Check boxes and radio buttons that sit on a skinned background: transparent
// (or filled with their own background colour), with their own text colour,
// a tooltip, and a switch that makes them ignore the user's clicks and keys
// while still showing their state.
#include <QCheckBox>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>

namespace salvora::ui {

template <class Base>
class TransparentButtonOf : public Base {
public:
    explicit TransparentButtonOf(const QString& text = QString(), QWidget* parent = nullptr) : Base(text, parent) {
        back_ = this->palette().color(QPalette::Base);
        text_ = this->palette().color(QPalette::WindowText);
        Apply();
    }

    void SetTransparent(bool transparent) {
        transparent_ = transparent;
        Apply();
    }
    bool IsTransparent() const { return transparent_; }
    void SetTextColor(const QColor& colour) {
        text_ = colour;
        Apply();
    }
    void SetBackColor(const QColor& colour) {
        back_ = colour;
        Apply();
    }
    // While false, clicks and key presses are dropped.
    void SetInputEnabled(bool enabled) { inputEnabled_ = enabled; }
    bool IsInputEnabled() const { return inputEnabled_; }
    void SetTooltip(const QString& text) { this->setToolTip(text); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (inputEnabled_) Base::keyPressEvent(event);
        else event->ignore();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (inputEnabled_) Base::mousePressEvent(event);
        else event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (inputEnabled_) Base::mouseReleaseEvent(event);
        else event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (inputEnabled_) Base::mouseDoubleClickEvent(event);
        else event->accept();
    }

private:
    void Apply() {
        QPalette p = this->palette();
        p.setColor(QPalette::WindowText, text_);
        p.setColor(QPalette::ButtonText, text_);
        p.setColor(QPalette::Window, back_);
        this->setPalette(p);
        this->setAutoFillBackground(!transparent_);
        this->update();
    }

    bool transparent_ = true;
    bool inputEnabled_ = true;
    QColor back_;
    QColor text_;
};

// The check-box form (as the replace prompt's "Apply answer to all").
class CTransparentButton : public TransparentButtonOf<QCheckBox> {
public:
    using TransparentButtonOf<QCheckBox>::TransparentButtonOf;
};

// The radio-button form (as the search modes of the disk page).
class CTransparentRadio : public TransparentButtonOf<QRadioButton> {
public:
    using TransparentButtonOf<QRadioButton>::TransparentButtonOf;
};

}  // namespace salvora::ui
