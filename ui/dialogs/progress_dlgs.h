#pragma once
// The windows shown while a long piece of work runs: the Saving dialog of a
// save pass, and the wait windows (a picture, and for the count pass before a
// save a "Stop " button). They close only when the front end says the work
// has ended (Finish); Stop, Esc and the close box ask the work to stop, and
// the window stays until it has.
#include <functional>

#include "ui/skin/skin_dialog.h"

class QLabel;
class QPushButton;

namespace salvora::ui {

class CTextProgressCtrl;
class CAnimatedPicture;

class CSaveProgressDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kStop = 1;
    static constexpr int kSkip = 1146;
    // The fields the save engine writes: 1209 file name, 1212 file path,
    // 1210 files, 1211 current file, 1260 MB saved, 1261 MB to save, 1263
    // time remaining, 1264 time elapsed; and the bar 1262.
    static constexpr int kBar = 1262;

    explicit CSaveProgressDlg(QWidget* parent = nullptr);

    void SetStopHandler(std::function<void()> handler) { onStop_ = std::move(handler); }
    void SetSkipHandler(std::function<void()> handler) { onSkip_ = std::move(handler); }

    // False for an id that is not one of this dialog's fields.
    bool SetFieldText(int id, const QString& text);
    QString FieldText(int id) const;
    CTextProgressCtrl* Bar() const { return bar_; }

    bool StopPressed() const { return stopPressed_; }
    // The save pass has ended: the dialog closes.
    void Finish();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Stop();
    CTextProgressCtrl* bar_;
    QPushButton* stop_;
    QPushButton* skip_;
    std::function<void()> onStop_, onSkip_;
    bool stopPressed_ = false;
    bool finished_ = false;
};

class CWaitDlg : public CSkinDialog {
    Q_OBJECT
public:
    // 1133: the picture alone; 1141: the picture and "Stop ".
    enum Kind { kPlain = 1133, kWithStop = 1141 };
    static constexpr int kPicture = 1334;
    static constexpr int kStop = 1;
    static constexpr int kCount = 1259;  // hidden; receives the running file count
    static constexpr int kNote = 1258;   // what is being done, shown under the picture when set

    explicit CWaitDlg(Kind kind, QWidget* parent = nullptr);
    Kind WaitKind() const { return kind_; }

    void SetStopHandler(std::function<void()> handler) { onStop_ = std::move(handler); }
    bool StopPressed() const { return stopPressed_; }
    CAnimatedPicture* Picture() const { return picture_; }
    bool SetFieldText(int id, const QString& text);
    QString FieldText(int id) const;
    // The line under the picture (hidden while empty).
    void SetNote(const QString& text);
    // The work has ended: the window closes.
    void Finish();

    // Runs work on a worker thread while the dialog (with "Stop ") is shown
    // modally; Stop calls stop, which must make work end soon. The window's
    // thread keeps serving events (work may call back into the window) and
    // waits for the thread only after work has returned. True when Stop was
    // pressed.
    static bool RunWithStop(QWidget* parent, const std::function<void()>& work, std::function<void()> stop);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Stop();
    Kind kind_;
    CAnimatedPicture* picture_;
    QLabel* count_;
    QLabel* note_;
    QPushButton* stop_ = nullptr;
    std::function<void()> onStop_;
    bool stopPressed_ = false;
    bool finished_ = false;
};

}  // namespace salvora::ui
