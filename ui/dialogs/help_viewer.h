#pragma once
// HELP: the program's own user guide. It opens in the desktop's browser when
// there is one to use; otherwise, and always when the program runs as root
// (browsers refuse to run so), in a window of the program, which shows the
// copy of the guide built into it.
#include <QDialog>

class QTextBrowser;

namespace salvora::ui {

class CHelpViewer : public QDialog {
    Q_OBJECT
public:
    enum class Route { Browser, Window };

    explicit CHelpViewer(QWidget* parent = nullptr);
    QTextBrowser* Browser() const { return browser_; }

    // The guide's page on disk (installed beside the program, or in the
    // source tree of a build); empty when there is none.
    static QString GuideFile();
    // Opens the guide one way or the other; a window opened here is
    // modeless and deletes itself when closed.
    static Route OpenGuide(QWidget* parent = nullptr);
    // Whether OpenGuide would try the desktop's browser.
    static bool BrowserUsable();

private:
    QTextBrowser* browser_;
};

}  // namespace salvora::ui
