#pragma once
// The one place that says which classes draw the main window's controls and
// carry its dialogs. Plain Qt widgets stand in for the skinned ones; every
// dialog keeps its controls by the ids the engines use (Control(id)), so the
// window and the tests reach them the same way whichever class is behind.
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <optional>
#include <string>

#include "session/save_state.h"
#include "window/window_ops.h"

class QLabel;
class QLineEdit;

namespace salvora::ui {

// ---- controls -------------------------------------------------------------------

using SkinButton = QPushButton;

// A radio button that a click always checks and only the page logic unchecks
// (the pages keep their own groups).
class PageRadio : public QRadioButton {
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override { setChecked(true); }
};

// A progress bar that draws a text of its own, or the percentage when it has none.
class TextProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit TextProgress(QWidget* parent = nullptr);
    void SetBarText(const QString& text);
    QString BarText() const { return text_; }

private:
    QString text_;
};

// ---- dialogs ----------------------------------------------------------------------

// A dialog whose controls are reachable by id.
class IdDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    QWidget* Control(int id) const { return controls_.value(id); }

protected:
    void RegisterControl(int id, QWidget* control);

private:
    QHash<int, QPointer<QWidget>> controls_;
};

// File Saving (1131): the destination folder.
class FileSavingDlg : public IdDialog {
    Q_OBJECT
public:
    static constexpr int kPath = 1212, kBrowse = 1332, kOk = 1, kCancel = 2;
    explicit FileSavingDlg(QWidget* parent = nullptr);
    std::optional<std::string> Path() const { return path_; }

private:
    QLineEdit* edit_;
    std::optional<std::string> path_;
};

// Saving (1132): progress of a save pass; closes only on Finish.
class SaveProgressDlg : public IdDialog {
    Q_OBJECT
public:
    static constexpr int kStop = 1, kSkip = 1146, kBar = 1262;
    explicit SaveProgressDlg(QWidget* parent = nullptr);
    void SetStopHandler(std::function<void()> handler) { onStop_ = std::move(handler); }
    void SetSkipHandler(std::function<void()> handler) { onSkip_ = std::move(handler); }
    bool SetFieldText(int id, const QString& text);
    QString FieldText(int id) const;
    TextProgress* Bar() const { return bar_; }
    void Finish();

public slots:
    void reject() override;

private:
    TextProgress* bar_;
    std::function<void()> onStop_, onSkip_;
    bool finished_ = false;
};

// The wait windows: 1133 (the picture alone) and 1141 (with "Stop ").
class WaitDlg : public IdDialog {
    Q_OBJECT
public:
    enum Kind { kPlain = 1133, kWithStop = 1141 };
    static constexpr int kStop = 1, kCount = 1259;
    explicit WaitDlg(Kind kind, QWidget* parent = nullptr);
    Kind WaitKind() const { return kind_; }
    void SetStopHandler(std::function<void()> handler) { onStop_ = std::move(handler); }
    bool SetFieldText(int id, const QString& text);
    void Finish();

public slots:
    void reject() override;

private:
    Kind kind_;
    QLabel* count_;
    std::function<void()> onStop_;
    bool finished_ = false;
};

// Modal prompts; each blocks in a nested event loop until answered.
int ShowMessageBox(QWidget* parent, const std::string& text, const std::string& caption, unsigned flags);
std::optional<std::string> AskFileSaving(QWidget* parent);
ReplaceChoice AskReplaceFile(QWidget* parent, const std::string& existingPath, const std::string& renamePath);
WriteErrorChoice AskWriteError(QWidget* parent);
BadSectorAnswer AskBadSector(QWidget* parent);
std::optional<std::string> AskLogFile(QWidget* parent, bool forSaving);
// Recovery Settings (1134) over the options; true when "&Apply" closed it.
bool RunRecoverySettings(SaveOptions& options, QWidget* parent);
void ShowAbout(QWidget* parent);
// HELP: the program's guide in the desktop's browser.
void OpenHelp(QWidget* parent, const std::string& installDir);

}  // namespace salvora::ui
