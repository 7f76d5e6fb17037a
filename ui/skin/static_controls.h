#pragma once
// Labels that sit on a skinned background: a transparent one (only its text
// is drawn, the picture behind it shows through and shows again where an
// old text was), a coloured one (its own background and text colours), and
// a group box whose caption has its own background colour.
#include <QColor>
#include <QGroupBox>
#include <QLabel>

namespace salvora::ui {

class CTransparentStatic2 : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic2(const QString& text = QString(), QWidget* parent = nullptr);
    void SetTextColor(const QColor& colour);
};

class CColorStatic : public QLabel {
    Q_OBJECT
public:
    // Background: the button face colour of the palette; text: black.
    explicit CColorStatic(const QString& text = QString(), QWidget* parent = nullptr);
    void SetBackColor(const QColor& colour);
    void SetTextColor(const QColor& colour);
    QColor BackColor() const { return back_; }
    QColor TextColor() const { return text_; }

private:
    void Apply();
    QColor back_;
    QColor text_{Qt::black};
};

// The group-box form of the coloured label: the caption is drawn on the
// background colour, in the text colour.
class CColorGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CColorGroupBox(const QString& title = QString(), QWidget* parent = nullptr);
    void SetBackColor(const QColor& colour);
    void SetTextColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor back_;
    QColor text_{Qt::black};
};

}  // namespace salvora::ui
