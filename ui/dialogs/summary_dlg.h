#pragma once
// The end of a save or a raw recovery: what was written where, the files to
// look at and the notes of the run, and a button that opens the folder in
// the desktop's file manager. It is shown beside the window; nothing waits
// for it.
#include <QStringList>
#include <functional>

#include "ui/skin/skin_dialog.h"
#include "window/window_ops.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QPlainTextEdit;

namespace salvora::ui {

class CSummaryDlg : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kHeading = 1401;
    static constexpr int kCounts = 1402;
    static constexpr int kProblems = 1403;
    static constexpr int kNotes = 1404;
    static constexpr int kOpenFolder = 1405;
    static constexpr int kClose = 1;

    explicit CSummaryDlg(const RunSummary& summary, QWidget* parent = nullptr);

    const RunSummary& Summary() const { return summary_; }
    // How the folder is opened (the desktop by default); tests watch it.
    static void SetFolderOpener(std::function<bool(const QString&)> opener);

private:
    void OpenFolder();
    RunSummary summary_;
};

}  // namespace salvora::ui
