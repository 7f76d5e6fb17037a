#pragma once
// A progress bar that prints its text over itself: the set text, or the
// percentage ("45%") while none is set. The text is drawn twice, clipped to
// the filled part in one colour and to the rest in another; by default those
// are the background and bar colours, so the text reads inverted against the
// bar. It repaints only when the filled width moves by a pixel or more, or
// the percentage it prints changes.
#include <QColor>
#include <QString>
#include <QWidget>

namespace salvora::ui {

class CTextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // Range (minimum, maximum); 0-100 at first.
    void SetRange(int minimum, int maximum);
    void SetRange32(int minimum, int maximum) { SetRange(minimum, maximum); }
    void GetRange(int& minimum, int& maximum) const;
    // Each returns the old position.
    int SetPos(int position);
    int GetPos() const { return position_; }
    int OffsetPos(int delta) { return SetPos(position_ + delta); }
    int SetStep(int step);
    int StepIt() { return SetPos(position_ + step_); }

    // An invalid colour means the default (the palette's highlight for the
    // bar, its base for the background, inverted text). Each returns the old one.
    QColor SetBarColor(const QColor& colour);
    QColor SetBkColor(const QColor& colour);
    QColor SetTextColor(const QColor& colour);
    bool SetShowText(bool show);

    void SetWindowText(const QString& text);
    QString GetWindowText() const { return text_; }
    // What the bar prints now (empty when it prints nothing).
    QString ShownText() const;

    // The bottom fraction fills on a vertical bar (which prints no text).
    void SetVertical(bool vertical);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int FilledWidth() const;
    double Fraction() const;

    int position_ = 0;
    int step_ = 1;
    int minimum_ = 0;
    int maximum_ = 100;
    QString text_;
    bool showText_ = true;
    bool vertical_ = false;
    int lastWidth_ = -1;
    int lastPercent_ = -1;
    QColor bar_, back_, textColour_;
};

}  // namespace salvora::ui
