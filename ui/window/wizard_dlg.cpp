#include "ui/window/wizard_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include "disk/backup_source.h"
#include "fat/dir_walk.h"
#include "raw/raw_scan.h"
#include "save/save_run.h"
#include "session/session.h"
#include "ui/dialogs/startup_dlgs.h"
#include "ui/skin/main_window_skin.h"
#include "ui/skin/pictures.h"
#include "ui/window/browse_view.h"
#include "ui/window/table_model.h"
#include "ui/window/tree_model.h"
#include "window/control_ids.h"
#include "wizard/browse.h"
#include "wizard/closing.h"
#include "wizard/window_template.h"

namespace salvora::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

constexpr int kDrainMs = 40;
// Time given to the trees' queued changes per round, so a huge tree arrives
// in slices and the window keeps answering; a round with changes left
// schedules the next one behind the events already waiting.
constexpr int kDrainSliceMs = 20;

// The check box of an item as the view's style draws it.
QRect CheckBoxRect(QTreeView* view, const QModelIndex& index) {
    if (!index.data(Qt::CheckStateRole).isValid()) return QRect();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                      QStyleOptionViewItem::HasDecoration;
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    option.index = index;
    option.text = index.data(Qt::DisplayRole).toString();
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
}
// The list widths are pixels of the window's reference font, 6 pixels a character.
constexpr double kReferenceCharWidth = 6.0;

TreeId TreeOfView(int id) { return static_cast<TreeId>(id - ctl::kDiskTreeView); }
bool IsTreeView(int id) { return id >= ctl::kDiskTreeView && id <= ctl::kFolderTreeView; }

}  // namespace

CWizardDlg::CWizardDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAppCaption));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const QFontMetricsF fm(font());
    baseX_ = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    baseY_ = fm.height();
    setFixedSize(Place(0, 0, kWindowWidthDlu, kWindowHeightDlu).size());
    setWindowIcon(AppIcon());
    SetBackground(kMainWindowBackground);
    SetBackgroundMode(kMainWindowBackgroundMode);
    BuildControls();

    auto* about = new QAction(QString::fromLatin1(CAboutDlg::kMenuText), this);
    connect(about, &QAction::triggered, this, [this] { ShowAbout(this); });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    drainTimer_.setInterval(kDrainMs);
    connect(&drainTimer_, &QTimer::timeout, this, &CWizardDlg::Drain);
    connect(&workers_, &QtWorkerHost::workerEnded, this, &CWizardDlg::WorkerEnded);
}

CWizardDlg::~CWizardDlg() {
    drainTimer_.stop();
    // The models read the session's tables, which may go first: the views let
    // go of them before the widgets are torn down.
    for (QTreeView* view : treeViews_) view->setModel(nullptr);
    for (int id : tableModels_.keys()) ListView(id)->setModel(nullptr);
    qDeleteAll(tableModels_);
    tableModels_.clear();
}

QRect CWizardDlg::Place(int x, int y, int w, int h) const {
    return QRect(qRound(x * baseX_ / 4), qRound(y * baseY_ / 8), qRound(w * baseX_ / 4), qRound(h * baseY_ / 8));
}

QWidget* CWizardDlg::MakeControl(const ControlSpec& c) {
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
        case ControlKind::SkinButton: {
            auto* b = new SkinButton(text, this);
            b->setAutoDefault(false);
            for (const SkinnedButtonSpec& skin : kMainWindowButtons)
                if (skin.id == c.id) b->SetBitmaps(skin.normal, skin.pressed, skin.disabled);
            if (c.tooltip) b->SetTooltip(QString::fromLatin1(c.tooltip));
            w = b;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::Hidden: {
            auto* b = new QPushButton(text, this);
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case ControlKind::Static:
        case ControlKind::ValueStatic: {
            const bool onWhite = c.kind == ControlKind::ValueStatic || c.id == kStepsHeading;
            QLabel* l = nullptr;
            if (onWhite) {
                auto* field = new FieldLabel(text, this);
                field->SetBackColor(Qt::white);
                if (c.id == kStepsHeading) field->SetTextColor(QColor::fromRgb(kStepsHeadingRgb));
                l = field;
            } else {
                l = new PageLabel(text, this);
            }
            l->setWordWrap(c.h > 14);
            l->setAlignment(Qt::AlignLeft | (c.h > 14 ? Qt::AlignTop : Qt::AlignVCenter));
            w = l;
            break;
        }
        case ControlKind::Edit: {
            auto* e = new QLineEdit(this);
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
            w = e;
            break;
        }
        case ControlKind::Combo: {
            auto* box = new QComboBox(this);
            for (const char* item : {"FAT16", "FAT32", "NTFS", "exFAT", "UNKNOWN"}) box->addItem(QString::fromLatin1(item));
            box->setCurrentIndex(-1);
            w = box;
            break;
        }
        case ControlKind::Radio: {
            auto* r = new PageRadio(text, this);
            r->setAutoExclusive(false);
            w = r;
            break;
        }
        case ControlKind::Check: w = new PageCheck(text, this); break;
        case ControlKind::Progress: w = new TextProgress(this); break;
        case ControlKind::List:
        case ControlKind::CheckList:
        case ControlKind::TreeView: {
            auto* v = new QTreeView(this);
            v->setUniformRowHeights(true);
            v->setEditTriggers(QAbstractItemView::NoEditTriggers);
            if (c.kind == ControlKind::TreeView) {
                v->setHeaderHidden(true);
                v->setSelectionMode(QAbstractItemView::SingleSelection);
                v->viewport()->installEventFilter(this);
            } else {
                v->setRootIsDecorated(false);
                v->setItemsExpandable(false);
                v->setAllColumnsShowFocus(true);
                v->setSelectionBehavior(QAbstractItemView::SelectRows);
                v->setSelectionMode(c.kind == ControlKind::CheckList ? QAbstractItemView::SingleSelection
                                                                     : QAbstractItemView::ExtendedSelection);
                v->header()->setStretchLastSection(false);
            }
            w = v;
            break;
        }
    }
    w->setObjectName(QString::number(c.id));
    w->setGeometry(c.kind == ControlKind::Combo ? Place(c.x, c.y, c.w, 14) : Place(c.x, c.y, c.w, c.h));
    w->setVisible(!c.hidden && c.kind != ControlKind::Hidden);
    w->setEnabled(!c.disabled);
    return w;
}

void CWizardDlg::BuildControls() {
    for (const ControlSpec& c : MainWindowControls()) {
        QWidget* w = MakeControl(c);
        controls_.insert(c.id, w);
        if (IsTreeView(c.id)) treeViews_[static_cast<std::size_t>(TreeOfView(c.id))] = static_cast<QTreeView*>(w);
    }
    // The status line speaks in a larger face.
    QFont status = font();
    status.setPointSizeF(status.pointSizeF() * 1.15);
    Control(ctl::kStatusLine)->setFont(status);
}

QTreeView* CWizardDlg::ListView(int id) const { return qobject_cast<QTreeView*>(Control(id)); }

TableModel* CWizardDlg::ListModel(int id) const { return tableModels_.value(id); }

void CWizardDlg::Bind(Session& session, InventoryStore& store) {
    session_ = &session;
    wizard_ = std::make_unique<WizardContext>(WizardContext{session, store, workers_, {}});
    browse_ = std::make_unique<BrowseView>(*this);
    InstallFolderExpansion(session);
    Trees().SetJournal(true);

    for (TreeId tree : {TreeId::Disk, TreeId::Partition, TreeId::FileSystem, TreeId::Folder}) {
        const std::size_t i = static_cast<std::size_t>(tree);
        auto* model = new TreeModel(Trees(), tree, this);
        treeModels_[i] = model;
        QTreeView* view = treeViews_[i];
        view->setModel(model);
        connect(model, &TreeModel::expandRequested, view, [view](const QModelIndex& index) { view->expand(index); });
        connect(model, &TreeModel::collapseRequested, view, [view](const QModelIndex& index) { view->collapse(index); });
        connect(model, &TreeModel::selectRequested, view, [view](const QModelIndex& index) {
            if (index.isValid())
                view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            else
                view->selectionModel()->clearSelection();
        });
        connect(view, &QTreeView::expanded, this, [this, tree, model](const QModelIndex& index) {
            if (applyingTreeChanges_) return;
            if (tree == TreeId::Folder) browse_->TreeExpanding(model->ItemOf(index), true);
            else Expand(tree, model->ItemOf(index));
            Drain();
        });
        connect(view, &QTreeView::collapsed, this, [this, tree, model](const QModelIndex& index) {
            if (applyingTreeChanges_) return;
            if (tree == TreeId::Folder) browse_->TreeExpanding(model->ItemOf(index), false);
            else Collapse(tree, model->ItemOf(index));
        });
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, tree, model](const QModelIndex& current) {
                    if (!applyingTreeChanges_) Trees().Select(tree, model->ItemOf(current));
                });
    }

    const std::pair<int, RecordTable*> lists[] = {{ctl::kResultList, &session.tables.ResultList},
                                                   {ctl::kRawFileTypes, &session.tables.FileTypeChecklist},
                                                   {ctl::kRawRecoveredFiles, &session.tables.RecoveredFilesList}};
    for (const auto& [id, table] : lists) {
        auto* model = new TableModel(*table, id == ctl::kRawFileTypes, this);
        tableModels_.insert(id, model);
        QTreeView* view = ListView(id);
        view->setModel(model);
        model->BindSelection(view);
        connect(model, &TableModel::columnsChanged, this, [this, id = id] { ApplyColumns(id); });
        ApplyColumns(id);
    }
    QTreeView* list = ListView(ctl::kResultList);
    QTreeView* folders = TreeView(TreeId::Folder);
    connect(list, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!leaving_) browse_->ListActivated(index.row());
    });
    connect(list, &QTreeView::clicked, this, [this] { wizard_->view.TreeHasFocus = 0; });
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, browse_.get(), &BrowseView::ListMenuRequested);
    folders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(folders, &QWidget::customContextMenuRequested, browse_.get(), &BrowseView::TreeMenuRequested);
    // Every key of the window passes the page logic before its control.
    for (QWidget* control : controls_)
        if (control) control->installEventFilter(this);
    ConnectCommands();
    drainTimer_.start();
}

DiskListingResult CWizardDlg::Open(const OpeningOptions& options) {
    DiskListingResult result = OpenMainWindow(*wizard_, options);
    SyncViews();
    return result;
}

void CWizardDlg::ApplyColumns(int listId) {
    QTreeView* view = ListView(listId);
    TableModel* model = ListModel(listId);
    if (!view || !model) return;
    const std::vector<std::string>& columns = model->Columns();
    const double scale = baseX_ / kReferenceCharWidth;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const int width = ColumnWidth(columns[static_cast<std::size_t>(i)]);
        view->header()->setSectionHidden(i, width == 0);
        if (width > 0) view->header()->resizeSection(i, qRound(width * scale));
        if (width < 0) view->header()->resizeSection(i, view->viewport()->width());
    }
}

// ---- commands --------------------------------------------------------------------

void CWizardDlg::Command(void (*command)(WizardContext&)) {
    if (leaving_ || !wizard_) return;
    command(*wizard_);
    AfterCommand();
}

void CWizardDlg::AfterCommand() {
    Drain();
    // A button that hid or disabled itself hands the keyboard to the page's tree.
    QWidget* focus = focusWidget();
    if (focus && focus->isVisible() && focus->isEnabled()) return;
    for (QTreeView* view : treeViews_)
        if (!view->isHidden() && view->isEnabled()) view->setFocus();
}

void CWizardDlg::ConnectCommands() {
    auto button = [this](int id) { return qobject_cast<QAbstractButton*>(Control(id)); };
    auto on = [this, button](int id, void (*command)(WizardContext&)) {
        connect(button(id), &QAbstractButton::clicked, this, [this, command] { Command(command); });
    };
    on(ctl::kNext, [](WizardContext& z) {
        // The disk is chosen anew: a device refused before is asked for again.
        if (z.session.state.WizardStep == kStepDisk) {
            if (auto p = std::dynamic_pointer_cast<BackupSourceProvider>(z.session.disk.Provider())) p->ForgetRefusals();
            z.session.disk.ForgetDenials();
        }
        Next(z);
    });
    on(ctl::kBack, [](WizardContext& z) { Back(z); });
    on(ctl::kStopSearching, StopSearchingCommand);
    on(ctl::kSearchPartitions, SearchMorePartitionsCommand);
    on(ctl::kStopSearchPartitions, StopSearchPartitionsCommand);
    on(ctl::kLoadLog, LoadLogButton);
    on(ctl::kSaveLog, SaveLogButton);
    on(ctl::kRawStartStop, RawStartStopButton);
    on(ctl::kSave, [](WizardContext& z) { SaveFromList(z); });
    for (int id : {ctl::kStandardSearch, ctl::kProfessionalSearch, ctl::kRawRecovery})
        connect(button(id), &QAbstractButton::clicked, this, [this, id] {
            if (!leaving_) ChooseSearchMode(*wizard_, id);
            AfterCommand();
        });
    for (int id : {ctl::kRawEntireDisk, ctl::kRawSectorRange})
        connect(button(id), &QAbstractButton::clicked, this, [this, id] {
            if (!leaving_) ChooseRawRange(*wizard_, id);
            AfterCommand();
        });
    connect(button(ctl::kSearchEntireDisk), &QAbstractButton::clicked, this, [this](bool checked) {
        if (!leaving_) ToggleSearchEntireDisk(*wizard_, checked);
        AfterCommand();
    });
    connect(button(1164), &QAbstractButton::clicked, this, [this] { OpenHelp(this); });
    connect(button(1166), &QAbstractButton::clicked, this, [this] { RunRecoverySettings(session_->save.Options, this); });
    connect(button(1165), &QAbstractButton::clicked, this, &CWizardDlg::ExitCommand);
    connect(button(1161), &QAbstractButton::clicked, this, [this] {
        if (!leaving_) browse_->SelectAll();
    });
    // The application's exit command (Ctrl+Q on every platform's keyboard scheme).
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::WindowShortcut);
    connect(quit, &QShortcut::activated, this, &CWizardDlg::ExitCommand);
    connect(button(2), &QAbstractButton::clicked, this, &CWizardDlg::reject);
}

bool CWizardDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && wizard_ && !leaving_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        if (browse_->KeyPressed(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event))) return true;
    }
    if (event->type() == QEvent::FocusIn && wizard_ && watched->isWidgetType())
        browse_->FocusEntered(static_cast<QWidget*>(watched));
    if (event->type() == QEvent::MouseButtonPress && wizard_ && !leaving_) {
        for (TreeId tree : {TreeId::Disk, TreeId::Partition, TreeId::FileSystem, TreeId::Folder}) {
            if (watched == TreeView(tree)->viewport()) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) TreePressed(tree, mouse);
                break;
            }
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

void CWizardDlg::TreePressed(TreeId tree, QMouseEvent* event) {
    QTreeView* view = TreeView(tree);
    TreeModel* model = Model(tree);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = view->indexAt(pos);
    const TreeItem item = model->ItemOf(index);
    if (tree == TreeId::Folder) {
        // Where the press landed: the expand button and the indent lie left of
        // the item's rectangle, the check box at its left end.
        TreeHit hit = TreeHit::Label;
        if (index.isValid() && pos.x() < view->visualRect(index).left()) hit = TreeHit::Button;
        else if (index.isValid() && CheckBoxRect(view, index).contains(pos)) hit = TreeHit::CheckBox;
        browse_->TreePressed(item, hit);
        return;
    }
    // A press on the expand button or the indent is the control's own business.
    if (index.isValid() && pos.x() < view->visualRect(index).left()) return;
    switch (tree) {
        case TreeId::Disk: ClickDiskItem(*wizard_, item); break;
        case TreeId::Partition: ClickPartitionItem(*wizard_, item); break;
        case TreeId::FileSystem: ClickFileSystemItem(*wizard_, item); break;
        case TreeId::Folder: break;
    }
    Drain();
}

// ---- the views -------------------------------------------------------------------------

void CWizardDlg::Drain() {
    if (!session_) return;
    for (const TreeChange& c : Trees().TakeChanges()) treeModels_[static_cast<std::size_t>(c.tree)]->Queue(c);
    applyingTreeChanges_ = true;
    const QDeadlineTimer deadline(kDrainSliceMs);
    bool more = false;
    for (TreeModel* model : treeModels_) more = model->Apply(0, deadline) || more;
    applyingTreeChanges_ = false;
    if (more && !drainQueued_) {
        drainQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            drainQueued_ = false;
            Drain();
        });
    }
    for (TableModel* model : tableModels_) model->Refresh();
    // The raw worker is not adopted: its end is seen here.
    if (leaving_ && !closing_ && !WorkerRunning() && !inWorkerEnded_) WorkerEnded();
}

void CWizardDlg::SyncViews() {
    if (!session_) return;
    for (const TreeChange& c : Trees().TakeChanges()) treeModels_[static_cast<std::size_t>(c.tree)]->Queue(c);
    applyingTreeChanges_ = true;
    for (TreeModel* model : treeModels_) model->Apply();
    applyingTreeChanges_ = false;
    for (TableModel* model : tableModels_) model->Refresh();
}

bool CWizardDlg::WorkerRunning() { return workers_.Running() > 0 || (session_ && RawScanRunning(*session_)); }

void CWizardDlg::WorkerEnded() {
    inWorkerEnded_ = true;
    Drain();
    inWorkerEnded_ = false;
    if (savingDlg_ && !session_->save.SaveWorker) {
        savingDlg_->Finish();
        savingDlg_->deleteLater();
        savingDlg_ = nullptr;
    }
    if (WorkerRunning()) return;
    // A worker that ended without closing its wait window leaves none behind.
    if (waitDlg_) {
        waitDlg_->Finish();
        waitDlg_->deleteLater();
        waitDlg_ = nullptr;
    }
    if (leaving_ && !closing_) {
        closing_ = true;
        close();
    }
}

// ---- leaving ----------------------------------------------------------------------------

void CWizardDlg::reject() {
    if (leaving_ || !wizard_) return;
    if (ConfirmClose(*wizard_) == CloseAnswer::Close) BeginLeaving();
}

void CWizardDlg::ExitCommand() {
    if (leaving_ || !wizard_) return;
    if (salvora::ExitCommand(*wizard_) == CloseAnswer::Close) BeginLeaving();
}

void CWizardDlg::BeginLeaving() {
    leaving_ = true;
    if (WorkerRunning()) {
        // The workers stop at their next check and close what they were writing.
        EndWorkers(*session_);
        if (auto* status = qobject_cast<QLabel*>(Control(ctl::kStatusLine)))
            status->setText(QStringLiteral("Please wait..., This process will take few minutes"));
        return;
    }
    WorkerEnded();
}

void CWizardDlg::closeEvent(QCloseEvent* event) {
    if (closing_ || !wizard_) {
        event->accept();
        emit windowClosed();
        return;
    }
    event->ignore();
    reject();
}

// ---- window operations -----------------------------------------------------------------------

void CWizardDlg::CallOnWindowThread(std::function<void()> run) {
    WindowCall call{std::move(run)};
    {
        std::lock_guard<std::mutex> lock(callMutex_);
        calls_.push_back(&call);
    }
    QMetaObject::invokeMethod(this, "RunWindowCalls", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(callMutex_);
    callDone_.wait(lock, [&call] { return call.done; });
}

void CWizardDlg::RunWindowCalls() {
    for (;;) {
        WindowCall* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(callMutex_);
            if (calls_.empty()) return;
            call = calls_.front();
            calls_.pop_front();
        }
        // A prompt's own event loop may run further calls meanwhile.
        call->run();
        {
            std::lock_guard<std::mutex> lock(callMutex_);
            call->done = true;
        }
        callDone_.notify_all();
    }
}

void CWizardDlg::SetText(int id, const std::string& text) {
    OnWindowThread([&] {
        const QString q = Q(text);
        QWidget* w = Control(id);
        if (auto* label = qobject_cast<QLabel*>(w)) label->setText(q);
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(q);
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(q);
        else if (auto* box = qobject_cast<QComboBox*>(w)) box->setCurrentIndex(box->findText(q));
        else if (auto* bar = qobject_cast<TextProgress*>(w)) bar->SetWindowText(q);
        else if (!(savingDlg_ && savingDlg_->SetFieldText(id, q)) && !(waitDlg_ && waitDlg_->SetFieldText(id, q)))
            MemoryWindow::SetText(id, text);
    });
}

std::string CWizardDlg::GetText(int id) {
    return OnWindowThread([&]() -> std::string {
        QWidget* w = Control(id);
        if (auto* label = qobject_cast<QLabel*>(w)) return S(label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return S(button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return S(edit->text());
        if (auto* box = qobject_cast<QComboBox*>(w)) return S(box->currentText());
        if (auto* bar = qobject_cast<TextProgress*>(w)) return S(bar->GetWindowText());
        if (savingDlg_ && savingDlg_->Control(id)) return S(savingDlg_->FieldText(id));
        return MemoryWindow::GetText(id);
    });
}

void CWizardDlg::Show(int id, bool visible) {
    OnWindowThread([&] {
        if (IsTreeView(id) && visible) {
            // The four trees share one place: one is shown at a time.
            for (int other = ctl::kDiskTreeView; other <= ctl::kFolderTreeView; ++other)
                if (other != id) Control(other)->hide();
        }
        if (QWidget* w = Control(id)) w->setVisible(visible);
        else MemoryWindow::Show(id, visible);
    });
}

void CWizardDlg::Enable(int id, bool enabled) {
    OnWindowThread([&] {
        if (id == ctl::kTreeControl) {
            for (QTreeView* view : treeViews_) view->setEnabled(enabled);
        } else if (QWidget* w = Control(id)) {
            w->setEnabled(enabled);
        } else {
            MemoryWindow::Enable(id, enabled);
        }
    });
}

void CWizardDlg::SetChecked(int id, bool checked) {
    OnWindowThread([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) button->setChecked(checked);
        else MemoryWindow::SetChecked(id, checked);
    });
}

bool CWizardDlg::IsChecked(int id) {
    return OnWindowThread([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) return button->isChecked();
        return MemoryWindow::IsChecked(id);
    });
}

void CWizardDlg::SetProgress(int id, int position) {
    OnWindowThread([&] {
        if (auto* bar = qobject_cast<TextProgress*>(Control(id))) bar->SetPos(position);
        else if (savingDlg_ && id == SaveProgressDlg::kBar) savingDlg_->Bar()->SetPos(position);
        else MemoryWindow::SetProgress(id, position);
    });
}

void CWizardDlg::SetProgressText(int id, const std::string& text) {
    OnWindowThread([&] {
        if (auto* bar = qobject_cast<TextProgress*>(Control(id))) bar->SetWindowText(Q(text));
        else if (savingDlg_ && id == SaveProgressDlg::kBar) savingDlg_->Bar()->SetWindowText(Q(text));
        else MemoryWindow::SetProgressText(id, text);
    });
}

bool CWizardDlg::IsShownNow(int id) const {
    QWidget* w = Control(id);
    return w ? !w->isHidden() : Controls().IsShown(id);
}

bool CWizardDlg::IsEnabledNow(int id) const {
    QWidget* w = Control(id);
    return w ? w->isEnabled() : Controls().IsEnabled(id);
}

// While leaving, the workers' questions are answered for them: stop, skip, no.
int CWizardDlg::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    if (leaving_) return (flags & kMbYesNo) ? kIdNo : kIdOk;
    return OnWindowThread([&] { return ShowMessageBox(this, text, caption, flags); });
}

BadSectorAnswer CWizardDlg::AskBadSector() {
    if (leaving_) return BadSectorAnswer::SkipAll;
    return OnWindowThread([&] { return ui::AskBadSector(this); });
}

std::optional<std::string> CWizardDlg::AskDestinationFolder() {
    if (leaving_) return std::nullopt;
    return OnWindowThread([&] { return AskFileSaving(this); });
}

ReplaceChoice CWizardDlg::AskReplace(const std::string& existingPath, const std::string& renamePath) {
    if (leaving_) return {ReplaceButton::Abort, false, existingPath, renamePath};
    return OnWindowThread([&] { return AskReplaceFile(this, existingPath, renamePath); });
}

WriteErrorChoice CWizardDlg::AskWriteError() {
    if (leaving_) return WriteErrorChoice::Abort;
    return OnWindowThread([&] { return ui::AskWriteError(this); });
}

std::optional<std::string> CWizardDlg::AskLogFile(bool forSaving) {
    if (leaving_) return std::nullopt;
    return OnWindowThread([&] { return ui::AskLogFile(this, forSaving); });
}

void CWizardDlg::ShowWaitDialog() {
    OnWindowThread([&] {
        if (waitDlg_) return;
        const bool counting = session_->save.SaveWorker;
        waitDlg_ = new WaitDlg(counting ? WaitDlg::kWithStop : WaitDlg::kPlain, this);
        waitDlg_->SetStopHandler([this] { StopSave(*session_); });
        waitDlg_->setWindowModality(Qt::ApplicationModal);
        waitDlg_->show();
    });
}

void CWizardDlg::CloseWaitDialog() {
    OnWindowThread([&] {
        if (waitDlg_) {
            waitDlg_->Finish();
            waitDlg_->deleteLater();
            waitDlg_ = nullptr;
        }
        // The count pass is over: the save pass shows its progress.
        if (session_->save.SaveWorker && !savingDlg_ && !leaving_) {
            savingDlg_ = new SaveProgressDlg(this);
            savingDlg_->SetStopHandler([this] { StopSave(*session_); });
            savingDlg_->SetSkipHandler([this] { SkipSaveFile(*session_); });
            savingDlg_->setWindowModality(Qt::ApplicationModal);
            savingDlg_->show();
        }
    });
}

}  // namespace salvora::ui
