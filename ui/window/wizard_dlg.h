#pragma once
// CWizardDlg: the main window. It holds every control of the four pages at
// once (made from the window template, each reachable by its id, placed by
// layouts so the window fits any screen), carries out the window operations
// for the engines, and forwards the user's commands to the page logic.
//
// Threads: a window operation called on the window's thread runs at once.
// From a worker, a change to a control goes into a coalescing queue and the
// worker goes on; the window applies what the queue holds on its own timer
// (a later change of a control replaces an earlier one). A worker reads the
// controls from their copies kept in memory. Only the prompts (message boxes
// and the dialogs that ask) make a worker wait for the window's thread. The
// window's thread never waits for a worker: the page steps that read the
// disk run on a worker (WorkerHost::RunStep), and stopping and leaving raise
// the workers' stop requests and let the event loop run until the worker
// host reports them ended; prompts asked after that get the leaving answer.
#include <QElapsedTimer>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "ui/dialogs/summary_dlg.h"
#include "ui/window/controls.h"
#include "ui/window/qt_worker_host.h"
#include "window/control_updates.h"
#include "window/memory_window.h"
#include "wizard/window_template.h"
#include "wizard/wizard.h"

class QLabel;
class QTreeView;
class QToolButton;
class QSplitter;

namespace salvora {
struct Session;
}

namespace salvora::ui {

class TreeModel;
class TableModel;
class BrowseView;
class CarvedFilesModel;
class ColumnSharer;
class FileListProxy;
class FileFilterBar;
class ListTotals;
class PreviewPane;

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
    CarvedFilesModel* CarvedModel() const { return carved_; }
    // The file list's find-and-filter proxy, its bar and totals line, and the up button.
    FileListProxy* ListProxy() const { return listProxy_; }
    FileFilterBar* FilterBar() const { return filterBar_; }
    QLabel* TotalsLine() const { return totalsLine_; }
    ListTotals* Totals() const { return totals_; }
    QToolButton* UpButton() const { return upButton_; }
    PreviewPane* Preview() const { return preview_; }
    // Before a save from the browse page: the list's marks are the rows the
    // user sees selected (none hidden by a filter), and the save applies the
    // bar's name, type and state tests to the files inside folders too.
    void PrepareSave();
    // What File Saving is about to save, in words; empty off the browse page.
    QString SaveEstimate() const;
    // Applies every change the views have not shown yet.
    void SyncViews();
    // True while a worker of this window runs (the raw worker and the page steps included).
    bool WorkerRunning();
    // True while a page step runs: no other command is taken meanwhile.
    bool Busy() const { return workers_.StepRunning(); }
    WaitDlg* OpenWaitDialog() const { return waitDlg_; }
    SaveProgressDlg* OpenSavingDialog() const { return savingDlg_; }
    // The wait window of a page step that lasts (with Stop while a file is copied for Open).
    WaitDlg* OpenBusyDialog() const { return busyDlg_; }
    // The last summary shown, while it is open.
    CSummaryDlg* OpenSummary() const { return summaryDlg_; }
    // True once the user agreed to leave; the window closes when the workers have ended.
    bool Leaving() const { return leaving_; }
    // What the folder tree and the list do with the mouse and the keys.
    BrowseView& Browse() { return *browse_; }
    // Changes workers have put for the controls since the window was made.
    std::uint64_t QueuedControlChanges() const { return updates_.Puts(); }
    // Calls that made a worker wait for the window's thread (the prompts).
    std::uint64_t WindowRoundTrips() const { return roundTrips_.load(); }

    // The end of the program however it comes (the window's close, a quit of
    // the application, the end of the desktop session): stop requests, the
    // prompts answered for the user, and the event loop run until every
    // worker has ended. The session may go after it.
    void Shutdown();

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
    void ShowSummary(const RunSummary& summary) override;

    // What the user sees of a control: shown and enabled as the widget is now.
    bool IsShownNow(int id);
    bool IsEnabledNow(int id);

    // The window's size at 100% as the dialog template gives it.
    QSize TemplateSize() const;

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
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnOwnThread() const { return QThread::currentThread() == thread(); }
    // A prompt: asked on the window's thread, a worker waiting for the
    // answer; the leaving answer once the user has agreed to leave.
    template <class R, class Ask>
    R Prompt(R leaving, Ask&& ask) {
        if (leaving_) return leaving;
        if (OnOwnThread()) {
            FlushUpdates();
            return ask();
        }
        R result = leaving;
        CallOnWindowThread([&result, &ask] { result = ask(); });
        return result;
    }
    void CallOnWindowThread(std::function<void()> run);
    // The prompts workers are waiting for, run on the window's thread.
    Q_INVOKABLE void RunWindowCalls();

    // Changes of controls: applied to the widgets now (window's thread) or queued.
    void Change(ControlUpdates::Kind kind, int id, const std::string& text, int value);
    void Apply(ControlUpdates::Kind kind, int id, const std::string& text, int value);
    void FlushUpdates();

    void BuildControls();
    void BuildLayout();
    void UpdatePanels();
    void ConnectCommands();
    QWidget* MakeControl(const ControlSpec& control);
    QRect Place(int x, int y, int w, int h) const;
    void Drain();
    void FollowWork();
    void RawRunEnded();
    void ShowSummaryNow(const RunSummary& summary);
    void ApplyColumns(int listId);
    // True when the press was used up (a check box).
    bool TreePressed(TreeId tree, QMouseEvent* event);
    void AfterCommand();
    void BeginLeaving();
    void WorkerEnded();
    // A command of the page logic; none is taken while a page step runs or after leaving.
    // A preview gives way to it at once, and so does a search over the whole
    // scan unless the command should have all its rows (a save): that waits.
    void Command(const std::function<void(WizardContext&)>& command, bool stopsSearch = true);
    void ConfirmLeaving(bool exitCommand);

    Session* session_ = nullptr;
    std::unique_ptr<WizardContext> wizard_;
    QtWorkerHost workers_;
    QHash<int, QPointer<QWidget>> controls_;
    std::array<QTreeView*, 4> treeViews_{};
    std::array<TreeModel*, 4> treeModels_{};
    QHash<int, TableModel*> tableModels_;
    QHash<int, ColumnSharer*> sharers_;
    CarvedFilesModel* carved_ = nullptr;
    FileListProxy* listProxy_ = nullptr;
    FileFilterBar* filterBar_ = nullptr;
    QLabel* totalsLine_ = nullptr;
    ListTotals* totals_ = nullptr;
    QToolButton* upButton_ = nullptr;
    PreviewPane* preview_ = nullptr;
    // True while the page steps are only the preview's read or a search.
    bool Interruptible();
    void UpdateBrowseBar();
    // The find bar's scope and filters as a search over the whole scan, or
    // the open folder again.
    void FollowSearchScope();
    // The list's folder column, the totals' words and the bar's scope as
    // the page logic's search stands.
    void FollowSearchState();
    std::string searchedFor_;     // what the last search over the whole scan looked for
    unsigned movesSeen_ = 0;      // folder moves already seen by the bar
    bool folderColumnShown_ = false;
    std::unique_ptr<BrowseView> browse_;
    QSplitter* splitter_ = nullptr;
    QWidget* leftPanel_ = nullptr;
    QWidget* rightPanel_ = nullptr;
    std::vector<int> leftIds_, rightIds_;
    QTimer drainTimer_;
    QPersistentModelIndex pressedRow_;  // the tree row a press landed on
    QPointer<WaitDlg> waitDlg_;
    QPointer<SaveProgressDlg> savingDlg_;
    QPointer<WaitDlg> busyDlg_;
    QPointer<CSummaryDlg> summaryDlg_;
    QElapsedTimer busySince_;
    double baseX_ = 6, baseY_ = 13;
    bool applyingTreeChanges_ = false;
    bool drainQueued_ = false;
    bool sized_ = false;
    std::atomic<bool> leaving_{false};
    bool closing_ = false;
    bool shutDown_ = false;
    bool inWorkerEnded_ = false;
    // The exit confirmation ran as a step and the user agreed to leave.
    std::atomic<bool> closeAgreed_{false};
    std::uint64_t rawRunsSeen_ = 0;
    int promptsShown_ = 0;

    ControlUpdates updates_;
    std::atomic<std::uint64_t> roundTrips_{0};

    // A worker's prompt waiting for the window's thread. The call and its
    // answer pass under callMutex_, so both threads (and ThreadSanitizer) see
    // them in order; the event that wakes the window's thread carries no data.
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
