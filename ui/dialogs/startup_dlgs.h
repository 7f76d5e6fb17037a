#pragma once
// The splash shown at start and the About box.
#include <QWidget>

#include "ui/skin/skin_dialog.h"

namespace salvora::ui {

// A window without a frame showing the program's picture and name. It closes
// itself after its time (or on a click) without holding up the event loop,
// and deletes itself when closed.
class CSplashDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultMilliseconds = 2000;

    explicit CSplashDlg(QWidget* parent = nullptr);
    // Shows a splash now that closes after milliseconds.
    static CSplashDlg* Start(int milliseconds = kDefaultMilliseconds);

    QSize sizeHint() const override;

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

class CAboutDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kText = 1346;
    // The system menu's item and its command number.
    static constexpr const char* kMenuText = "&About SalvoraDataRetriever";
    static constexpr int kMenuCommand = 16;

    explicit CAboutDlg(QWidget* parent = nullptr);
    static void Show(QWidget* parent = nullptr);
};

}  // namespace salvora::ui
