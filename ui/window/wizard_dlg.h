#pragma once
// CWizardDlg: the main window. It holds every control of the four pages at
// once (built from the window template, each reachable by its id), carries
// out the window operations for the engines, and forwards the user's
// commands to the page logic.
//
// Threads: a window operation called on the window's thread runs at once;
// one called from a worker is carried to the window's thread and the worker
// waits for it. The window's thread never waits for a worker: stopping and
// leaving raise the workers' stop requests and let the event loop run until
// the worker host reports them ended. The trees live in the tree store and
// reach the views through their models, drained by a short timer.
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <atomic>
#include <memory>
#include <type_traits>

#include "ui/window/controls.h"
#include "ui/window/qt_worker_host.h"
#include "window/memory_window.h"
#include "wizard/window_template.h"
#include "wizard/wizard.h"

class QTreeView;
class QAbstractItemView;

namespace salvora {
struct Session;
}

namespace salvora::ui {

class TreeModel;
class TableModel;
class BrowseView;

class CWizardDlg : public CSkinDialog, public MemoryWindow {
    Q_OBJECT
public:
    explicit CWizardDlg(QWidget* parent = nullptr);
    ~CWizardDlg() override;

    // The session must be made on this window; Bind once, then Open.
    void Bind(Session& session, InventoryStore& store);
    DiskListingResult Open(const OpeningOptions& options);

    Session& GetSession() { return *session_; }
    WizardContext& Wizard() { return *wizard_; }
    QtWorkerHost& Workers() { return workers_; }
    // The widget of a control id (trees by their view ids), or nullptr.
    QWidget* Control(int id) const { return controls_.value(id); }
    QTreeView* TreeView(TreeId tree) const { return treeViews_[static_cast<std::size_t>(tree)]; }
    TreeModel* Model(TreeId tree) const { return treeModels_[static_cast<std::size_t>(tree)]; }
    QTreeView* ListView(int id) const;
    TableModel* ListModel(int id) const;
    // Applies every change the views have not shown yet.
    void SyncViews();
    // True while a worker of this window runs (the raw worker included).
    bool WorkerRunning();
    WaitDlg* OpenWaitDialog() const { return waitDlg_; }
    SaveProgressDlg* OpenSavingDialog() const { return savingDlg_; }
    // True once the user agreed to leave; the window closes when the workers have ended.
    bool Leaving() const { return leaving_; }
    // What the folder tree and the list do with the mouse and the keys.
    BrowseView& Browse() { return *browse_; }

    // The window operations.
    void SetText(int id, const std::string& text) override;
    std::string GetText(int id) override;
    void Show(int id, bool visible) override;
    void Enable(int id, bool enabled) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) override;
    void SetProgress(int id, int position) override;
    void SetProgressText(int id, const std::string& text) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    void ShowWaitDialog() override;
    void CloseWaitDialog() override;
    BadSectorAnswer AskBadSector() override;
    std::optional<std::string> AskDestinationFolder() override;
    ReplaceChoice AskReplace(const std::string& existingPath, const std::string& renamePath) override;
    WriteErrorChoice AskWriteError() override;
    std::optional<std::string> AskLogFile(bool forSaving) override;

    // What the user sees of a control: shown and enabled as the widget is now.
    bool IsShownNow(int id) const;
    bool IsEnabledNow(int id) const;

signals:
    // The window has closed for good: every worker had ended.
    void windowClosed();

public slots:
    // Cancel, Esc and the close box: the exit confirmation.
    void reject() override;
    // The exit command.
    void ExitCommand();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs f on the window's thread and returns its result; a worker waits
    // for it (the window's thread itself never waits for a worker).
    template <class F>
    auto OnWindowThread(F&& f) -> decltype(f()) {
        if (QThread::currentThread() == thread()) return f();
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            CallOnWindowThread([&f] { f(); });
        } else {
            R result{};
            CallOnWindowThread([&result, &f] { result = f(); });
            return result;
        }
    }
    void CallOnWindowThread(std::function<void()> run);
    // The calls workers are waiting for, run on the window's thread.
    Q_INVOKABLE void RunWindowCalls();

    void BuildControls();
    void ConnectCommands();
    QWidget* MakeControl(const ControlSpec& control);
    QRect Place(int x, int y, int w, int h) const;
    void Drain();
    void ApplyColumns(int listId);
    void TreePressed(TreeId tree, QMouseEvent* event);
    void AfterCommand();
    void BeginLeaving();
    void WorkerEnded();
    void Command(void (*command)(WizardContext&));

    Session* session_ = nullptr;
    std::unique_ptr<WizardContext> wizard_;
    QtWorkerHost workers_;
    QHash<int, QPointer<QWidget>> controls_;
    std::array<QTreeView*, 4> treeViews_{};
    std::array<TreeModel*, 4> treeModels_{};
    QHash<int, TableModel*> tableModels_;
    std::unique_ptr<BrowseView> browse_;
    QTimer drainTimer_;
    QPointer<WaitDlg> waitDlg_;
    QPointer<SaveProgressDlg> savingDlg_;
    double baseX_ = 6, baseY_ = 13;
    bool applyingTreeChanges_ = false;
    bool drainQueued_ = false;
    std::atomic<bool> leaving_{false};
    bool closing_ = false;
    bool inWorkerEnded_ = false;

    // A worker's call waiting for the window's thread. The call and its answer
    // pass under callMutex_, so both threads (and ThreadSanitizer) see them
    // in order; the event that wakes the window's thread carries no data.
    struct WindowCall {
        std::function<void()> run;
        bool done = false;
    };
    std::mutex callMutex_;
    std::condition_variable callDone_;
    std::deque<WindowCall*> calls_;

    friend class BrowseView;
};

}  // namespace salvora::ui
