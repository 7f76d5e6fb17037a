/*
 * Runs the recovery wizard's main window and joins the page logic to Qt widgets. Page logic and
 * workers address controls by number; a change goes at once to a copy workers can read, and to the
 * widget either directly or, from a worker, through a queue. A timer calls Drain on the window's
 * thread, which applies that queue, the trees' journal and new table rows. Questions from workers
 * are run on the window's thread while the worker waits. Bind must come before Open and before any
 * command; leaving first ends the workers and then closes the window.
 */
#include "ui/window/wizard_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/text.h"
#include "disk/backup_source.h"
#include "fat/dir_walk.h"
#include "raw/raw_scan.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "session/session.h"
#include "ui/dialogs/startup_dlgs.h"
#include "ui/dialogs/summary_dlg.h"
#include "ui/skin/main_window_skin.h"
#include "ui/skin/pictures.h"
#include "ui/window/browse_view.h"
#include "ui/window/carved_model.h"
#include "session/row_views.h"
#include "ui/window/file_cells.h"
#include "ui/window/file_filter_bar.h"
#include "ui/window/file_list_proxy.h"
#include "ui/window/item_views.h"
#include "ui/window/preview_pane.h"
#include "ui/window/table_model.h"
#include "ui/window/tree_model.h"
#include "window/control_ids.h"
#include "wizard/browse.h"
#include "wizard/closing.h"
#include "wizard/window_template.h"

namespace salvora::ui {

namespace {

using Kind = ControlUpdates::Kind;

// Q and S convert between the page logic's UTF-8 strings and Qt's. The length is passed along, so
// a zero byte inside the text does not cut it short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The window applies the workers' changes and the trees' queued changes this often.
constexpr int kDrainMs = 40;
// Time given to the trees' queued changes per round, so a huge tree arrives
// in slices and the window keeps answering; a round with changes left
// schedules the next one behind the events already waiting.
constexpr int kDrainSliceMs = 20;
// A page step that lasts this long shows the wait window.
constexpr int kBusyDialogMs = 300;

// The check box of an item as the view's style draws it.
QRect CheckBoxRect(QTreeView* view, const QModelIndex& index) {
    // An item without a check state gets an empty rectangle, which contains no point, so a press
    // on it can never count as a press on a check box.
    if (!index.data(Qt::CheckStateRole).isValid()) return QRect();
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    // The style places the check box from the parts the item has. Leaving out the text or the icon
    // here could give a rectangle that differs from what the view paints, and presses would be
    // judged against the wrong place.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                      QStyleOptionViewItem::HasDecoration;
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
    option.index = index;
    option.text = index.data(Qt::DisplayRole).toString();
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
}
// The list widths are pixels of the window's reference font, 6 pixels a character.
constexpr double kReferenceCharWidth = 6.0;
// The folder column of a search's rows, in the same pixels.
constexpr int kFolderColumnWidth = 160;

// Works by subtraction, so the ids of the four tree views must follow one another in the order of
// TreeId. The caller checks the id with IsTreeView first.
TreeId TreeOfView(int id) { return static_cast<TreeId>(id - ctl::kDiskTreeView); }
bool IsTreeView(int id) { return id >= ctl::kDiskTreeView && id <= ctl::kFolderTreeView; }

}  // namespace

CWizardDlg::CWizardDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAppCaption));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    const QFontMetricsF fm(font());
    // The average width of the 52 letters and the font's height are the base units for the
    // template's sizes and for most gaps below, so the window grows with the font.
    baseX_ = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    baseY_ = fm.height();
    setWindowIcon(AppIcon());
    SetBackground(kMainWindowBackground);
    SetBackgroundMode(kMainWindowBackgroundMode);
    BuildControls();
    BuildLayout();
    // Comes after BuildLayout, so the window takes the template's size instead of the layout's own
    // hint; showEvent later fits it to the screen.
    resize(TemplateSize());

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
    if (QTreeView* raw = ListView(ctl::kRawRecoveredFiles)) raw->setModel(nullptr);
    qDeleteAll(tableModels_);
    tableModels_.clear();
    // Bind makes this model without handing it a parent, so it has to be deleted here. The view
    // has already let go of it above.
    delete carved_;
    carved_ = nullptr;
}

// Template units are a quarter of the average character width across and an eighth of the font
// height down. With baseX_ 8 and baseY_ 16, a control of 100 by 50 units becomes 200 by 100
// pixels.
QRect CWizardDlg::Place(int x, int y, int w, int h) const {
    return QRect(qRound(x * baseX_ / 4), qRound(y * baseY_ / 8), qRound(w * baseX_ / 4), qRound(h * baseY_ / 8));
}

QSize CWizardDlg::TemplateSize() const { return Place(0, 0, kWindowWidthDlu, kWindowHeightDlu).size(); }

// Makes the widget for one row of the window template. The switch sets what is special to the
// kind; name, visibility and enabled state are set once at the end for all kinds. The window is
// the parent and so owns the widget.
QWidget* CWizardDlg::MakeControl(const ControlSpec& c) {
    const QString text = QString::fromUtf8(c.text);
    QWidget* w = nullptr;
    switch (c.kind) {
        case ControlKind::SkinButton: {
            auto* b = new SkinButton(text, this);
            // A dialog's push buttons are auto-default unless told otherwise, and Enter pressed in
            // another control would then click one of them.
            b->setAutoDefault(false);
            // The pictures are looked up by control id; a button with no row in the skin table
            // simply keeps its look without bitmaps.
            for (const SkinnedButtonSpec& skin : kMainWindowButtons)
                if (skin.id == c.id) b->SetBitmaps(skin.normal, skin.pressed, skin.disabled);
            if (c.tooltip) b->SetTooltip(QString::fromLatin1(c.tooltip));
            w = b;
            break;
        }
        case ControlKind::PushButton:
        case ControlKind::Hidden: {
            // A control of the Hidden kind is still a real button. It starts invisible, but it can
            // be found by its id and connected like the others.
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
            // The template height decides the layout of the text: a label 14 units high stays on
            // one centred line, one of 15 units wraps and starts at the top.
            const bool lines = c.h > 14;
            l->setWordWrap(lines);
            l->setAlignment(Qt::AlignLeft | (lines ? Qt::AlignTop : Qt::AlignVCenter));
            if (onWhite) l->setMargin(qRound(baseX_ / 3));
            w = l;
            break;
        }
        case ControlKind::Edit: {
            auto* e = new QLineEdit(this);
            // Accepts digits or an empty field. The size of the number is not limited here, so
            // whoever reads the text has to handle an empty or very long one.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
            // Room for a 64-bit sector number's usual width.
            e->setMinimumWidth(qRound(baseX_ * 12));
            w = e;
            break;
        }
        case ControlKind::Combo: {
            auto* box = new QComboBox(this);
            for (const char* item : {"FAT16", "FAT32", "NTFS", "exFAT", "UNKNOWN"}) box->addItem(QString::fromLatin1(item));
            // Starts with nothing chosen, so the current text is empty until the user or the page
            // logic picks a type.
            box->setCurrentIndex(-1);
            w = box;
            break;
        }
        case ControlKind::Radio: {
            auto* r = new PageRadio(text, this);
            // The radio buttons are created as children of the same window, so Qt would treat the
            // search modes and the raw ranges as one group and let one choice clear the other.
            // With this off, the page logic sets the marks itself.
            r->setAutoExclusive(false);
            w = r;
            break;
        }
        case ControlKind::Check: w = new PageCheck(text, this); break;
        case ControlKind::Progress: w = new TextProgress(this); break;
        case ControlKind::List:
        case ControlKind::CheckList:
        case ControlKind::TreeView: {
            auto* v = new FocusTreeView(this);
            // Lets the view take one row's height for all of them, instead of measuring rows one
            // by one in a tree or list that may be very long.
            v->setUniformRowHeights(true);
            v->setEditTriggers(QAbstractItemView::NoEditTriggers);
            v->setMinimumSize(qRound(baseX_ * 18), qRound(baseY_ * 5));
            if (c.kind == ControlKind::TreeView) {
                v->setHeaderHidden(true);
                v->setSelectionMode(QAbstractItemView::SingleSelection);
                // Mouse events reach the viewport and not the view itself, so the click and drag
                // handling in eventFilter needs the filter here. The filter on the view, set in
                // Bind, brings the keys.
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
    // The visibility and enabled state set here are repeated in the workers' copies by
    // BuildControls; the two must start out the same.
    w->setVisible(!c.hidden && c.kind != ControlKind::Hidden);
    w->setEnabled(!c.disabled);
    return w;
}

// Creates all controls and fills controls_, the map behind Control(id). It has to run before
// BuildLayout, which looks its widgets up there, and it gives the workers' copies their opening
// state.
void CWizardDlg::BuildControls() {
    for (const ControlSpec& c : MainWindowControls()) {
        QWidget* w = MakeControl(c);
        controls_.insert(c.id, w);
        // The tree views are also kept by TreeId, so the journal and the models can reach them by
        // index. The cast relies on the ids in this range being of the TreeView kind.
        if (IsTreeView(c.id)) treeViews_[static_cast<std::size_t>(TreeOfView(c.id))] = static_cast<QTreeView*>(w);
        // The copies workers read: the opening state, then every change.
        if (c.kind != ControlKind::List && c.kind != ControlKind::CheckList && c.kind != ControlKind::TreeView &&
            c.kind != ControlKind::Progress && c.kind != ControlKind::Combo)
            Controls().SetText(c.id, c.text);
        Controls().Show(c.id, !c.hidden && c.kind != ControlKind::Hidden);
        Controls().Enable(c.id, !c.disabled);
        // What the user types, ticks or chooses is seen by the workers too.
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            connect(edit, &QLineEdit::textChanged, this, [this, id = c.id](const QString& t) {
                // Writes the copy alone and does not go through Change, which would set the widget
                // again. The signal also fires when the program sets the text, and then it just
                // stores the same value once more.
                Controls().SetText(id, S(t));
            });
        if (auto* box = qobject_cast<QComboBox*>(w))
            connect(box, &QComboBox::currentTextChanged, this, [this, id = c.id](const QString& t) {
                Controls().SetText(id, S(t));
            });
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            connect(button, &QAbstractButton::toggled, this, [this, id = c.id](bool on) {
                // Listens to toggled and not to clicked, so the copy also follows marks set by the
                // program.
                Controls().SetChecked(id, on);
            });
    }
    // The status line speaks in a larger face.
    QFont status = font();
    // Relative to the dialog's own font: 10 points become 11.5.
    status.setPointSizeF(status.pointSizeF() * 1.15);
    Control(ctl::kStatusLine)->setFont(status);
    Control(ctl::kStatusLine)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    qobject_cast<QLabel*>(Control(ctl::kStatusLine))->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The current folder's path may be long: it wraps inside its field.
    auto* folder = qobject_cast<QLabel*>(Control(ctl::kCurrentFolder));
    folder->setWordWrap(true);
    // Ignoring the text's width keeps a long path from widening the window; with word wrap it
    // grows downwards instead.
    folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (int id : {ctl::kProgress, ctl::kPartitionProgress, ctl::kRawProgress})
        Control(id)->setMinimumHeight(qRound(baseY_ * 1.4));
}

// Puts the controls of all pages into one set of layouts. A hidden widget takes no room, so a page
// comes about just by showing and hiding controls, and nothing is moved between pages.
void CWizardDlg::BuildLayout() {
    const int gap = qRound(baseY_ * 0.6);
    auto add = [this](QBoxLayout* box, int id, int stretch = 0, Qt::Alignment align = {}) {
        box->addWidget(Control(id), stretch, align);
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(qRound(baseX_ * 2), qRound(baseY_ * 1.6), qRound(baseX_ * 2), gap);
    root->setSpacing(gap);
    auto* body = new QHBoxLayout;
    body->setSpacing(qRound(baseX_ * 2));
    root->addLayout(body, 1);

    // The frame's buttons on the left, one below the other.
    auto* side = new QVBoxLayout;
    side->setSpacing(gap);
    side->addStretch(2);
    for (int id : {1166, 1164, ctl::kLoadLog, ctl::kSaveLog, ctl::kSave}) add(side, id, 0, Qt::AlignLeft);
    side->addStretch(3);
    body->addLayout(side);

    auto* page = new QVBoxLayout;
    page->setSpacing(gap);
    body->addLayout(page, 1);

    // Above the trees and lists: the search modes, the partition search, the mode caption.
    auto* top = new QHBoxLayout;
    top->setSpacing(qRound(baseX_ * 2));
    for (int id : {ctl::kModeCaption, ctl::kModeText, ctl::kStandardSearch, ctl::kProfessionalSearch,
                   ctl::kRawRecovery, ctl::kSearchPartitions, ctl::kStopSearchPartitions})
        add(top, id);
    add(top, ctl::kPartitionProgressCaption);
    add(top, ctl::kPartitionProgress, 1);
    top->addStretch(0);
    page->addLayout(top);

    // The browse page's find bar, across the tree and the list.
    listProxy_ = new FileListProxy(this);
    filterBar_ = new FileFilterBar(*listProxy_, this);
    // Stays hidden until UpdateBrowseBar finds that the list holds a folder's files.
    filterBar_->hide();
    page->addWidget(filterBar_);

    // The trees (and the raw page's choices) beside the lists (and the analysis values).
    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Keeps the user from dragging the splitter until one side has no width left.
    splitter_->setChildrenCollapsible(false);
    leftPanel_ = new QWidget(splitter_);
    auto* left = new QVBoxLayout(leftPanel_);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(gap);
    // Has to name the controls placed in the left panel. UpdatePanels hides the panel when all of
    // these are hidden, so a control added to the panel but not here could be shown and still not
    // be seen.
    leftIds_ = {ctl::kDiskTreeView, ctl::kPartitionTreeView, ctl::kFileSystemTreeView, ctl::kFolderTreeView,
                ctl::kRawFileTypes, ctl::kRawEntireDisk, ctl::kRawSectorRange, ctl::kRawStartSectorCaption,
                ctl::kRawStartSector, ctl::kRawEndSectorCaption, ctl::kRawEndSector, ctl::kRawAnyZip};
    for (int id : {ctl::kDiskTreeView, ctl::kPartitionTreeView, ctl::kFileSystemTreeView, ctl::kFolderTreeView,
                   ctl::kRawFileTypes})
        add(left, id, 1);
    add(left, ctl::kRawAnyZip);
    add(left, ctl::kRawEntireDisk);
    add(left, ctl::kRawSectorRange);
    auto* range = new QGridLayout;
    range->setHorizontalSpacing(gap);
    range->addWidget(Control(ctl::kRawStartSectorCaption), 0, 0);
    range->addWidget(Control(ctl::kRawStartSector), 0, 1);
    range->addWidget(Control(ctl::kRawEndSectorCaption), 1, 0);
    range->addWidget(Control(ctl::kRawEndSector), 1, 1);
    range->setColumnStretch(1, 1);
    left->addLayout(range);

    rightPanel_ = new QWidget(splitter_);
    auto* right = new QVBoxLayout(rightPanel_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(gap);
    add(right, ctl::kResultList, 2);
    totalsLine_ = new QLabel(rightPanel_);
    totalsLine_->setObjectName(QStringLiteral("totals"));
    totalsLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    totalsLine_->hide();
    right->addWidget(totalsLine_);
    // The preview of the list's current file; shown with the list.
    preview_ = new PreviewPane(rightPanel_);
    right->addWidget(preview_, 1);
    add(right, ctl::kRawRecoveredFiles, 1);
    auto* values = new QGridLayout;
    values->setHorizontalSpacing(qRound(baseX_ * 3));
    values->setVerticalSpacing(gap);
    const int pairs[][2] = {{1188, 1189}, {1190, 1191}, {1192, 1193}, {1196, 1197}, {1194, 1195}, {1198, 1199}};
    // Row 0 and the row after the last pair are empty and stretch alike, which centres the block:
    // six pairs fill rows 1 to 6, and rows 0 and 7 share the spare height. Columns 0 and 3 do the
    // same from side to side.
    int row = 0;
    values->setRowStretch(row++, 1);
    for (const auto& pair : pairs) {
        values->addWidget(Control(pair[0]), row, 1);
        values->addWidget(Control(pair[1]), row, 2);
        ++row;
    }
    values->setRowStretch(row, 1);
    values->setColumnStretch(0, 1);
    values->setColumnStretch(2, 2);
    values->setColumnStretch(3, 1);
    right->addLayout(values);
    // The counterpart of leftIds_ for the right panel, completed with the whole id range of the
    // analysis labels.
    rightIds_ = {ctl::kResultList, ctl::kRawRecoveredFiles};
    for (int id = ctl::kAnalysisLabelFirst; id <= ctl::kAnalysisLabelLast; ++id) rightIds_.push_back(id);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 2);
    page->addWidget(splitter_, 1);

    // Below them: the partition fields, the analysis bar, the current folder, the raw bar.
    auto* fields = new QHBoxLayout;
    fields->setSpacing(gap);
    for (int id : {ctl::kPartitionTypeCaption, ctl::kPartitionType, ctl::kStartSectorCaption, ctl::kStartSector,
                   ctl::kEndSectorCaption, ctl::kEndSector})
        add(fields, id);
    fields->addStretch(1);
    page->addLayout(fields);
    auto* entire = new QHBoxLayout;
    add(entire, ctl::kSearchEntireDisk);
    entire->addStretch(1);
    page->addLayout(entire);
    add(page, ctl::kProgress);
    auto* caption = new QHBoxLayout;
    add(caption, ctl::kProgressCaption);
    caption->addStretch(1);
    add(caption, ctl::kProgressTimes);
    page->addLayout(caption);
    auto* folder = new QHBoxLayout;
    folder->setSpacing(gap);
    add(folder, ctl::kCurrentFolderCaption, 0, Qt::AlignTop);
    upButton_ = new QToolButton(this);
    upButton_->setObjectName(QStringLiteral("up"));
    upButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    upButton_->setToolTip(QStringLiteral("Up to the folder above (Alt+Up, Backspace)"));
    upButton_->setAutoRaise(true);
    upButton_->hide();
    folder->addWidget(upButton_, 0, Qt::AlignTop);
    add(folder, ctl::kCurrentFolder, 1);
    page->addLayout(folder);
    add(page, ctl::kRawProgress);
    add(page, ctl::kRawSearchStatus);
    add(page, ctl::kRawProgressTimes);

    // The status line, and the page's buttons at the bottom right.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(qRound(baseX_ * 2));
    add(bottom, ctl::kStatusLine, 1);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(gap);
    // This button and the raw start button below share one grid cell, so they would overlap if
    // both were shown at once.
    buttons->addWidget(Control(ctl::kStopSearching), 0, 0, 1, 2, Qt::AlignRight);
    buttons->addWidget(Control(ctl::kRawStartStop), 0, 0, 1, 2, Qt::AlignRight);
    buttons->addWidget(Control(ctl::kBack), 1, 0);
    buttons->addWidget(Control(ctl::kNext), 1, 1);
    bottom->addLayout(buttons);
    root->addLayout(bottom);
    // Never taller than the screen allows, whatever the status says.
    Control(ctl::kStatusLine)->setMinimumHeight(qRound(baseY_ * 2.6));
    UpdatePanels();
}

// Hides a side of the splitter when none of its controls is shown, so the other side gets the
// room. Called after each change of a control's visibility.
void CWizardDlg::UpdatePanels() {
    if (!leftPanel_) return;
    // Asks isHidden and not isVisible: a child of a hidden panel is never visible, so with
    // isVisible a panel once hidden could not come back.
    auto anyShown = [this](const std::vector<int>& ids) {
        for (int id : ids)
            if (QWidget* w = Control(id); w && !w->isHidden()) return true;
        return false;
    };
    leftPanel_->setVisible(anyShown(leftIds_));
    rightPanel_->setVisible(anyShown(rightIds_));
    UpdateBrowseBar();
}

// Shows the find bar, the totals line and the up button together, and hides them together. It runs
// when controls are shown or hidden and when the list gets new columns.
void CWizardDlg::UpdateBrowseBar() {
    // Only where the list holds a folder's files: the browse page.
    const TableModel* model = ListModel(ctl::kResultList);
    QWidget* list = Control(ctl::kResultList);
    // The same list serves several pages, so the page is known by what it holds: more than one
    // column, the second called Type, with the folder tree showing. The size check comes first
    // because the list may have no columns yet.
    const bool files = model && list && !list->isHidden() && model->Columns().size() > 1 &&
                       model->Columns()[1] == "Type" && Control(ctl::kFolderTreeView) &&
                       !Control(ctl::kFolderTreeView)->isHidden();
    if (filterBar_) filterBar_->setVisible(files);
    if (totalsLine_) totalsLine_->setVisible(files);
    if (upButton_) upButton_->setVisible(files && !Control(ctl::kCurrentFolder)->isHidden());
    if (files && totals_) totals_->Schedule();
}

// Builds the sentence shown with the question for the destination folder. The result is empty away
// from the browse page or when nothing is marked. What gets counted depends on the save's source:
// the rows of the file list, or the ticked folders of the tree.
QString CWizardDlg::SaveEstimate() const {
    if (!session_ || session_->state.WizardStep != kStepBrowse) return {};
    const SaveState& save = session_->save;
    QString what;
    if (save.CountSource == kCountFileList) {
        const RecordTable& list = session_->tables.ResultList;
        const int mode = save.Options.SaveMode;
        int files = 0, folders = 0;
        std::uint64_t bytes = 0;
        for (int r = 0; r < list.RowCount(); ++r) {
            // The save mode together with the row's mark decides whether a row counts, so a mode
            // may take rows that are not selected.
            if (!SaveTakesRow(mode, list.IsSelected(r))) continue;
            const FileRow row = FileRow::Read(list, r);
            // Rows that are neither folder nor file are left out of both counts. A folder adds to
            // the folder count but not to the bytes, since its files are not known here.
            if (row.IsFolder()) {
                ++folders;
            } else if (row.IsFile()) {
                ++files;
                bytes += row.SizeValue();
            }
        }
        // With three files and one folder the text reads "To save: 3 files (size), and the files
        // in 1 folder"; with the folder alone it starts "To save: the files in 1 folder".
        if (files) what = QStringLiteral("To save: %1 (%2)").arg(files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(QLocale().toString(files)), HumanSize(bytes));
        if (folders) {
            const QString inFolders = folders == 1 ? QStringLiteral("the files in 1 folder")
                                                   : QStringLiteral("the files in %1 folders").arg(QLocale().toString(folders));
            what = what.isEmpty() ? QStringLiteral("To save: ") + inFolders : what + QStringLiteral(", and ") + inFolders;
        }
    } else {
        // Ticked folders: the count of their files comes when the save starts.
        const TreeStore& trees = Trees();
        int ticked = 0;
        // Walks the tree with a stack of its own, so deep folders cost no recursion. It starts at
        // kNoItem, whose children are the top items, and also goes below folders that are not
        // ticked: a ticked folder with two ticked subfolders counts as three.
        std::vector<TreeItem> stack{kNoItem};
        while (!stack.empty()) {
            const TreeItem at = stack.back();
            stack.pop_back();
            for (TreeItem c = trees.FirstChild(TreeId::Folder, at); c != kNoItem; c = trees.NextSibling(TreeId::Folder, c)) {
                if (trees.CheckState(TreeId::Folder, c) == kChecked) ++ticked;
                stack.push_back(c);
            }
        }
        if (ticked)
            what = ticked == 1 ? QStringLiteral("To save: the files in 1 ticked folder")
                               : QStringLiteral("To save: the files in %1 ticked folders").arg(QLocale().toString(ticked));
    }
    // Nothing to save gives no text at all, not even the remark about the filters.
    if (what.isEmpty()) return what;
    what += QLatin1Char('.');
    // The numbers above were taken without applying these filters, so the text has to say that
    // fewer files may be saved.
    if (save.Filter.Active()) what += QStringLiteral(" Only files that pass the find bar's name, type and state filters.");
    return what;
}

// Carries the user's choice into what the save reads: the selected rows become marks in the table,
// and the find bar's filter is copied into the save's state. It must run before SaveFromList in
// the same command.
void CWizardDlg::PrepareSave() {
    if (!session_ || !listProxy_ || !filterBar_) return;
    QTreeView* view = ListView(ctl::kResultList);
    if (TableModel* model = ListModel(ctl::kResultList); model && view->selectionModel()) {
        std::vector<int> rows;
        // The view's rows are sorted and filtered; SourceIndex turns them into rows of the table,
        // which is what the marks refer to.
        for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.push_back(SourceIndex(i).row());
        model->MarkOnly(rows);
    }
    session_->save.Filter = filterBar_->SaveFilter();
}

QTreeView* CWizardDlg::ListView(int id) const { return qobject_cast<QTreeView*>(Control(id)); }

// Null for an id that has no table model, and for any id before Bind; the callers check for it.
TableModel* CWizardDlg::ListModel(int id) const { return tableModels_.value(id); }

// Connects the window to a session: creates the page logic's context, the models and the signals
// between views and store. The session is kept by address and not copied. The other methods test
// session_ or wizard_ and do little or nothing until this has run.
void CWizardDlg::Bind(Session& session, InventoryStore& store) {
    session_ = &session;
    wizard_.reset(new WizardContext{session, store, workers_, {}, {}});
    browse_ = std::make_unique<BrowseView>(*this);
    InstallFolderExpansion(session);
    // The models learn of changes from the journal that Drain and SyncViews take, so it is
    // switched on before the first model is made.
    Trees().SetJournal(true);
    // Starts from the runs already counted, so a raw run that ended before this window was bound
    // does not get a summary.
    rawRunsSeen_ = session.raw.CarvedRuns();

    for (TreeId tree : {TreeId::Disk, TreeId::Partition, TreeId::FileSystem, TreeId::Folder}) {
        const std::size_t i = static_cast<std::size_t>(tree);
        auto* model = new TreeModel(Trees(), tree, this);
        treeModels_[i] = model;
        QTreeView* view = treeViews_[i];
        // Has to come before the connection to the selection model below, because setModel gives
        // the view a new selection model.
        view->setModel(model);
        connect(model, &TreeModel::expandRequested, view,
                [view](const QModelIndex& index) { view->expand(ViewIndex(view, index)); });
        connect(model, &TreeModel::collapseRequested, view,
                [view](const QModelIndex& index) { view->collapse(ViewIndex(view, index)); });
        connect(model, &TreeModel::selectRequested, view, [view](const QModelIndex& index) {
            // An invalid index is the program's way to ask for no selection.
            if (index.isValid()) {
                const QModelIndex shown = ViewIndex(view, index);
                view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect);
                // A folder opened from the list may lie below folders the tree keeps closed.
                view->scrollTo(shown);
            } else {
                view->selectionModel()->clearSelection();
            }
        });
        connect(view, &QTreeView::expanded, this, [this, tree, model](const QModelIndex& index) {
            // Applying the journal expands and collapses items as well. Without this check such a
            // change would be taken for the user's own and sent back to the page logic.
            if (applyingTreeChanges_) return;
            const TreeItem item = model->ItemOf(SourceIndex(index));
            if (tree == TreeId::Folder) browse_->TreeExpanding(item, true);
            else Expand(tree, item);
            // Shows the children that expanding has just added, without waiting for the next tick
            // of the timer.
            Drain();
        });
        connect(view, &QTreeView::collapsed, this, [this, tree, model](const QModelIndex& index) {
            if (applyingTreeChanges_) return;
            const TreeItem item = model->ItemOf(SourceIndex(index));
            if (tree == TreeId::Folder) browse_->TreeExpanding(item, false);
            else Collapse(tree, item);
        });
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, tree, model](const QModelIndex& current) {
                    // The user's current item is written to the store, where the page logic reads
                    // it. While the journal is being applied the store already has it, so nothing
                    // is written back.
                    if (!applyingTreeChanges_) Trees().Select(tree, model->ItemOf(SourceIndex(current)));
                });
    }

    const std::pair<int, RecordTable*> lists[] = {{ctl::kResultList, &session.tables.ResultList},
                                                   {ctl::kRawFileTypes, &session.tables.FileTypeChecklist}};
    for (const auto& [id, table] : lists) {
        auto* model = new TableModel(*table, id == ctl::kRawFileTypes, this);
        tableModels_.insert(id, model);
        QTreeView* view = ListView(id);
        if (id == ctl::kResultList) {
            // Sorting and filtering sit between the table and the view; the
            // list starts in the order the disk gave, and a third click on a
            // header goes back to it.
            listProxy_->setSourceModel(model);
            view->setModel(listProxy_);
            // Must come before sorting is switched on: setSortingEnabled sorts at once by the
            // indicator's column, and -1 keeps the order of the disk.
            view->header()->setSortIndicator(-1, Qt::AscendingOrder);
            view->header()->setSortIndicatorClearable(true);
            view->setSortingEnabled(true);
        } else {
            view->setModel(model);
        }
        // Follows setModel on both branches, since the selection model it binds to is replaced
        // there.
        model->BindSelection(view);
        sharers_.insert(id, new ColumnSharer(view));
        connect(model, &TableModel::columnsChanged, this, [this, id = id] {
            ApplyColumns(id);
            UpdateBrowseBar();
        });
        // Done once by hand, as the signal connected above reports later changes and not the
        // columns the table has now.
        ApplyColumns(id);
    }
    {
        QTreeView* view = ListView(ctl::kResultList);
        totals_ = new ListTotals(view, *listProxy_, totalsLine_);
        connect(filterBar_, &FileFilterBar::filtersChanged, this, &CWizardDlg::FollowSearchScope);
        // The filters and the sort stay as the user set them from folder to folder.
        connect(upButton_, &QToolButton::clicked, this, [this] { Command([](WizardContext& z) { OpenParentFolder(z); }); });
        // The shortcuts work just while the list itself has the focus, so Backspace still deletes
        // a character in the find bar. They go through the button's click, so a disabled button
        // also disables the keys.
        for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace)}) {
            auto* up = new QShortcut(keys, view);
            up->setContext(Qt::WidgetShortcut);
            connect(up, &QShortcut::activated, upButton_, &QToolButton::click);
        }
        auto* upFromTree = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), TreeView(TreeId::Folder));
        upFromTree->setContext(Qt::WidgetShortcut);
        connect(upFromTree, &QShortcut::activated, upButton_, &QToolButton::click);
        // The search box is no control of the page logic: its keys to the tree and the list are its own.
        for (auto [key, to] : {std::pair<int, QWidget*>{Qt::Key_F6, TreeView(TreeId::Folder)}, {Qt::Key_F7, view}}) {
            auto* jump = new QShortcut(QKeySequence(key), filterBar_->SearchBox());
            jump->setContext(Qt::WidgetShortcut);
            connect(jump, &QShortcut::activated, to, [to] { to->setFocus(Qt::ShortcutFocusReason); });
        }
        auto* find = new QShortcut(QKeySequence::Find, this);
        connect(find, &QShortcut::activated, this, [this] {
            // On pages without the find bar the shortcut does nothing.
            if (filterBar_->isVisible()) {
                filterBar_->SearchBox()->setFocus(Qt::ShortcutFocusReason);
                filterBar_->SearchBox()->selectAll();
            }
        });
    }
    // The raw page lists the files as they are written.
    carved_ = new CarvedFilesModel(session.raw);
    QTreeView* carvedView = ListView(ctl::kRawRecoveredFiles);
    carvedView->setModel(carved_);
    carvedView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* carvedSharer = new ColumnSharer(carvedView);
    sharers_.insert(ctl::kRawRecoveredFiles, carvedSharer);
    // Converts widths given for 6-pixel characters to the current font: with baseX_ 7.5 the factor
    // is 1.25 and a column of 160 becomes 200 pixels.
    const double scale = baseX_ / kReferenceCharWidth;
    carvedSharer->SetDefaults({qRound(160 * scale), qRound(90 * scale), qRound(90 * scale), qRound(150 * scale)});

    QTreeView* list = ListView(ctl::kResultList);
    QTreeView* folders = TreeView(TreeId::Folder);
    connect(list, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!leaving_) browse_->ListActivated(SourceIndex(index).row());
    });
    connect(list, &QTreeView::clicked, this, [this] { wizard_->view.TreeHasFocus = 0; });
    preview_->Follow(list, session, workers_);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, browse_.get(), &BrowseView::ListMenuRequested);
    folders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(folders, &QWidget::customContextMenuRequested, browse_.get(), &BrowseView::TreeMenuRequested);
    // Every key of the window passes the page logic before its control.
    for (QWidget* control : controls_)
        if (control) control->installEventFilter(this);
    ConnectCommands();
    // However the event loop ends, the workers end first.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CWizardDlg::Shutdown);
    // Started last, because Drain uses all four tree models and the browse view without checking
    // that they exist.
    drainTimer_.start();
}

// Fills the window through the page logic and puts the keyboard on the first disk. Bind must have
// run.
DiskListingResult CWizardDlg::Open(const OpeningOptions& options) {
    DiskListingResult result = OpenMainWindow(*wizard_, options);
    // Applies all queued tree changes now, not in slices: IndexOf below gives no valid index for
    // an item whose insertion is still waiting.
    SyncViews();
    // The keyboard starts in the disk tree, on the first disk.
    QTreeView* disks = TreeView(TreeId::Disk);
    const TreeItem root = FirstChild(TreeId::Disk, kNoItem);
    // The disks are children of the root item. When it has none, the root itself becomes the
    // current item.
    const TreeItem first = root != kNoItem ? FirstChild(TreeId::Disk, root) : kNoItem;
    const QModelIndex index = ViewIndex(disks, Model(TreeId::Disk)->IndexOf(first != kNoItem ? first : root));
    // NoUpdate makes the item current without selecting its row. The change of the current item is
    // still reported, so the store's selection follows.
    if (index.isValid()) disks->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    disks->setFocus(Qt::OtherFocusReason);
    return result;
}

void CWizardDlg::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    // Sizing is done on the first show alone; a window hidden and shown again keeps the size and
    // place the user gave it.
    if (sized_) return;
    sized_ = true;
    // The template's size at 100%, unless the screen is smaller: then the
    // screen's room, the frame of the window manager left around it.
    QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on) return;
    const QRect room = on->availableGeometry();
    const QSize frame(qRound(baseX_ * 2), qRound(baseY_ * 3));
    // Takes the smaller of template and room, then at least the layout's minimum. A template of
    // 1000 by 700 in a room of 1366 by 728, with a frame of 16 by 48, gives 1000 by 680. The
    // minimum wins even where the screen is smaller still.
    const QSize fits = TemplateSize().boundedTo(room.size() - frame).expandedTo(minimumSizeHint());
    resize(fits);
    // Placed where the whole frame is on the screen, title bar included.
    QRect placed(QPoint(0, 0), fits + frame);
    placed.moveCenter(room.center());
    // Centring a window larger than the room would push its top and left edges off the screen;
    // these two lines pull them back and let the right and bottom overhang.
    placed.moveTop(std::max(room.top(), placed.top()));
    placed.moveLeft(std::max(room.left(), placed.left()));
    move(placed.topLeft());
    // Sets the focus just when no control has it, so a focus chosen earlier is kept.
    if (QTreeView* disks = TreeView(TreeId::Disk); disks->isVisible() && !focusWidget()) disks->setFocus();
}

// Gives a list its starting widths and column order whenever its table changes its set of columns.
// Widths the user dragged for the earlier set are not carried over.
void CWizardDlg::ApplyColumns(int listId) {
    QTreeView* view = ListView(listId);
    TableModel* model = ListModel(listId);
    ColumnSharer* sharer = sharers_.value(listId);
    if (!view || !model || !sharer) return;
    const std::vector<std::string>& columns = model->Columns();
    const double scale = baseX_ / kReferenceCharWidth;
    std::vector<int> widths;
    for (const std::string& header : columns) {
        const int width = ColumnWidth(header);
        // A header for which ColumnWidth gives a negative number gets 500 pixels whatever the
        // font; the others are scaled to it.
        widths.push_back(width < 0 ? 500 : qRound(width * scale));
    }
    // A new set of columns starts from the template's widths.
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        view->header()->moveSection(view->header()->visualIndex(i), i);
    sharer->SetDefaults(widths);
    // FollowSearchState compares this flag with the state of the search. Clearing it makes the
    // next round place and show the folder column again if a search is still on screen.
    if (listId == ctl::kResultList) folderColumnShown_ = false;
}

// ---- commands --------------------------------------------------------------------

bool CWizardDlg::Interruptible() {
    // Says whether the running step may be cut short for a user's command. A copy being made for
    // Open is never interrupted this way, even if a preview is being read as well.
    if (!Busy() || !wizard_ || wizard_->open.running.load()) return false;
    return (preview_ && preview_->Reading()) || wizard_->search.pending.load() > 0;
}

// The way into the page logic for buttons and the find bar. A command runs at once when no step is
// running, is tried again every 20 ms while a preview or search is giving way, and is dropped when
// another step is busy or the window is leaving.
void CWizardDlg::Command(const std::function<void(WizardContext&)>& command, bool stopsSearch) {
    if (leaving_ || !wizard_) return;
    if (Interruptible()) {
        // The user's command goes first: the preview stops (a stopped read
        // ends within a chunk), a search too unless the command waits for
        // it, and the command follows as soon as the step worker is free.
        if (preview_) preview_->StopReading();
        // A search compares its own generation with this number, so raising it makes the running
        // one out of date. Without it, the retries just go on until the search has finished by
        // itself.
        if (stopsSearch) ++wizard_->search.generation;
        QTimer::singleShot(20, this, [this, command, stopsSearch] { Command(command, stopsSearch); });
        return;
    }
    if (Busy()) return;
    command(*wizard_);
    // Shows what the command changed right away and sees to the keyboard focus.
    AfterCommand();
}

// Runs when the find bar changes: starts a search of the whole scan if that scope is chosen and a
// filter is set, otherwise ends the one on screen.
void CWizardDlg::FollowSearchScope() {
    if (!wizard_ || !filterBar_ || leaving_) return;
    const FileFilter filter = filterBar_->SaveFilter();
    if (filterBar_->WholeScan() && filter.Active()) {
        const std::string what = filterBar_->Description();
        // The description stands for the whole filter. If it is unchanged and its results are
        // still shown, the signal brought nothing new and the search is not started over.
        if (what == searchedFor_ && wizard_->search.shown.load()) return;
        searchedFor_ = what;
        Command([filter, what](WizardContext& z) { SearchWholeScan(z, filter, what); });
    } else {
        searchedFor_.clear();
        if (wizard_->search.shown.load()) Command([](WizardContext& z) { EndScanSearch(z); });
    }
}

// Lets the find bar and the folder column follow a search whose state the worker changes. It runs
// in every round of Drain, so it compares with what it saw last and does its work on a difference
// alone.
void CWizardDlg::FollowSearchState() {
    if (!wizard_ || !filterBar_) return;
    // The user opened a folder: the bar looks in it again.
    const unsigned moves = wizard_->search.moves.load();
    // The counter is compared and not reset, so several moves between two rounds count as one.
    // Forgetting searchedFor_ allows the same words to be searched again afterwards.
    if (moves != movesSeen_) {
        movesSeen_ = moves;
        if (filterBar_->WholeScan()) filterBar_->ShowFolderScope();
        searchedFor_.clear();
    }
    const bool searching = wizard_->search.shown.load();
    if (totals_) totals_->SetSearching(searching);
    if (searching == folderColumnShown_) return;
    const TableModel* model = ListModel(ctl::kResultList);
    ColumnSharer* sharer = sharers_.value(ctl::kResultList);
    if (!model || !sharer) return;
    const auto& columns = model->Columns();
    const auto at = std::find(columns.begin(), columns.end(), "Folder");
    // The list may not have its file columns yet. Leaving before the flag is set makes the next
    // round try again.
    if (at == columns.end()) return;
    folderColumnShown_ = searching;
    const int folder = static_cast<int>(at - columns.begin());
    // Beside the name, where a narrow list still shows it.
    QHeaderView* header = ListView(ctl::kResultList)->header();
    if (searching) header->moveSection(header->visualIndex(folder), 1);
    sharer->ShowColumn(folder, searching, qRound(kFolderColumnWidth * baseX_ / kReferenceCharWidth));
}

void CWizardDlg::AfterCommand() {
    // Comes first, so that controls the command hid or disabled from a worker are already so when
    // the focus is judged below.
    Drain();
    // A button that hid or disabled itself hands the keyboard to the page's tree.
    QWidget* focus = focusWidget();
    if (focus && focus->isVisible() && focus->isEnabled()) return;
    for (QTreeView* view : treeViews_)
        if (!view->isHidden() && view->isEnabled()) view->setFocus();
}

// Connects the buttons to the page logic. Most go through Command and so share its rules for busy
// and leaving; help, settings, select all and exit are handled by the window itself with checks of
// their own.
void CWizardDlg::ConnectCommands() {
    auto button = [this](int id) { return qobject_cast<QAbstractButton*>(Control(id)); };
    // Uses clicked, which a change of the mark by the program does not emit. With toggled, the
    // page logic setting a radio button would start the command again.
    auto on = [this, button](int id, std::function<void(WizardContext&)> command) {
        connect(button(id), &QAbstractButton::clicked, this, [this, command] { Command(command); });
    };
    on(ctl::kNext, [](WizardContext& z) {
        // The disk is chosen anew: a device refused before is asked for again.
        if (z.session.state.WizardStep == kStepDisk) {
            // Providers of another kind are passed over by the cast. Both memories are cleared
            // before Next, which would otherwise meet the old refusal again.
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
    connect(button(ctl::kSave), &QAbstractButton::clicked, this, [this] {
        // A search still running ends first: the save takes every row it finds.
        Command(
            [this](WizardContext& z) {
                // Runs inside the command and not at the click, so the rows are marked after a
                // running search has delivered its last ones.
                PrepareSave();
                SaveFromList(z);
            },
            false);
    });
    for (int id : {ctl::kStandardSearch, ctl::kProfessionalSearch, ctl::kRawRecovery})
        on(id, [id](WizardContext& z) { ChooseSearchMode(z, id); });
    for (int id : {ctl::kRawEntireDisk, ctl::kRawSectorRange})
        on(id, [id](WizardContext& z) { ChooseRawRange(z, id); });
    connect(button(ctl::kSearchEntireDisk), &QAbstractButton::clicked, this,
            [this](bool checked) { Command([checked](WizardContext& z) { ToggleSearchEntireDisk(z, checked); }); });
    connect(button(ctl::kRawAnyZip), &QAbstractButton::clicked, this,
            [this](bool checked) { Command([checked](WizardContext& z) { ToggleRawAnyZip(z, checked); }); });
    connect(button(1164), &QAbstractButton::clicked, this, [this] { OpenHelp(this); });
    connect(button(1166), &QAbstractButton::clicked, this, [this] {
        // The dialog changes the save options in place, so it is not opened while a step is
        // running that may read them.
        if (!Busy()) RunRecoverySettings(session_->save.Options, this);
    });
    connect(button(1165), &QAbstractButton::clicked, this, &CWizardDlg::ExitCommand);
    connect(button(1161), &QAbstractButton::clicked, this, [this] {
        if (!leaving_ && !Busy()) browse_->SelectAll();
    });
    // The application's exit command (Ctrl+Q on every platform's keyboard scheme).
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quit->setContext(Qt::WindowShortcut);
    quit->setAutoRepeat(false);
    connect(quit, &QShortcut::activated, this, &CWizardDlg::ExitCommand);
    connect(button(2), &QAbstractButton::clicked, this, &CWizardDlg::reject);
}

// Sees the events of the controls and of the tree viewports before they do; returning true keeps
// the event from its widget. The order of the checks matters: keys, focus and drags come first,
// then presses and releases that must be remembered or dropped, and last the click on a tree.
bool CWizardDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && wizard_ && !leaving_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Q is the exit command's own; the page logic does not see it.
        if (key->matches(QKeySequence::Quit) || (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier))
            return CSkinDialog::eventFilter(watched, event);
        // While a page is being made only the browse page's keys act: its
        // listings queue behind the running one.
        if (Busy() && session_->state.WizardStep != kStepBrowse) return false;
        // True means the page logic has used the key; otherwise the control goes on to handle it
        // as usual.
        if (browse_->KeyPressed(static_cast<QWidget*>(watched), key)) return true;
    }
    if (event->type() == QEvent::FocusIn && wizard_ && watched->isWidgetType())
        browse_->FocusEntered(static_cast<QWidget*>(watched));
    // A click can change the page under the mouse (the disk page's search
    // modes appear above the tree): a move with the button still down must
    // not drag the selection onto the row that slid under it. The trees have
    // nothing to drag.
    if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
        for (QTreeView* view : treeViews_)
            if (watched == view->viewport()) return true;
    // Nor may the release select the row that slid under it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        for (QTreeView* view : treeViews_) {
            if (watched != view->viewport()) continue;
            // Example: the press lands on the third row, the page then shows controls above the
            // tree, and at the release the second row lies under the mouse. The two rows differ,
            // so the release is dropped and the selection stays.
            const QModelIndex under = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (event->type() == QEvent::MouseButtonPress) pressedRow_ = under;
            else if (under != pressedRow_) return true;
        }
    if (event->type() == QEvent::MouseButtonPress && wizard_ && !leaving_) {
        for (TreeId tree : {TreeId::Disk, TreeId::Partition, TreeId::FileSystem, TreeId::Folder}) {
            if (watched == TreeView(tree)->viewport()) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                // While a page is being made, only the folder tree takes a click:
                // its listings queue behind the running one.
                if (Busy() && tree != TreeId::Folder) return true;
                // A press on a check box ticks and nothing more: the view keeps its current item.
                if (mouse->button() == Qt::LeftButton && TreePressed(tree, mouse)) return true;
                break;
            }
        }
    }
    return CSkinDialog::eventFilter(watched, event);
}

// Hands a press on a tree to the page logic before the view deals with it. Returns true if the
// view must not see the press at all, which is the case just for a check box in the folder tree.
bool CWizardDlg::TreePressed(TreeId tree, QMouseEvent* event) {
    QTreeView* view = TreeView(tree);
    TreeModel* model = Model(tree);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = view->indexAt(pos);
    const TreeItem item = model->ItemOf(SourceIndex(index));
    if (tree == TreeId::Folder) {
        // Where the press landed: the expand button and the indent lie left of
        // the item's rectangle, the check box at its left end.
        TreeHit hit = TreeHit::Label;
        // With an item's rectangle starting at x 40, a press at 25 hits the button or indent, one
        // inside the check box rectangle ticks, and one further right is the label. A press below
        // the last row has no valid index and stays a label press without an item.
        if (index.isValid() && pos.x() < view->visualRect(index).left()) hit = TreeHit::Button;
        else if (index.isValid() && CheckBoxRect(view, index).contains(pos)) hit = TreeHit::CheckBox;
        browse_->TreePressed(item, hit);
        return hit == TreeHit::CheckBox;
    }
    // A press on the expand button or the indent is the control's own business.
    if (index.isValid() && pos.x() < view->visualRect(index).left()) return false;
    // Called directly and not through Command: the event filter has already turned away presses on
    // these trees while a step runs or the window is leaving.
    switch (tree) {
        case TreeId::Disk: ClickDiskItem(*wizard_, item); break;
        case TreeId::Partition: ClickPartitionItem(*wizard_, item); break;
        case TreeId::FileSystem: ClickFileSystemItem(*wizard_, item); break;
        case TreeId::Folder: break;
    }
    // Brings the page's changes to the widgets before the view handles the same press.
    Drain();
    return false;
}

// ---- the views -------------------------------------------------------------------------

void CWizardDlg::Drain() {
    // Brings the window up to date: queued control changes, then trees, tables and raw files, then
    // whatever depends on them. Runs on the window's thread from the timer and directly after
    // commands. Before Bind there is nothing to show.
    if (!session_) return;
    FlushUpdates();
    // The journal is shared by the four trees and is emptied here, so its changes are handed out
    // in full before any model starts to apply them.
    for (const TreeChange& c : Trees().TakeChanges()) treeModels_[static_cast<std::size_t>(c.tree)]->Queue(c);
    applyingTreeChanges_ = true;
    const QDeadlineTimer deadline(kDrainSliceMs);
    bool more = false;
    // Apply stands on the left so that it is called for every tree. With "more" first, one tree
    // with changes left would keep the later ones from getting a turn. All four share the one
    // deadline.
    for (TreeModel* model : treeModels_) more = model->Apply(0, deadline) || more;
    applyingTreeChanges_ = false;
    // The flag allows one extra round to be waiting at a time, however often Drain is called
    // meanwhile.
    if (more && !drainQueued_) {
        drainQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            drainQueued_ = false;
            Drain();
        });
    }
    for (TableModel* model : tableModels_) model->Refresh();
    if (carved_) carved_->Refresh();
    if (wizard_) ShowProgressTimes(*wizard_, QDeadlineTimer::current().deadline());
    FollowSearchState();
    FollowWork();
    // The raw worker is not adopted: its end is seen here.
    if (leaving_ && !closing_ && !WorkerRunning() && !inWorkerEnded_) WorkerEnded();
}

// Like Drain, but applies the tree changes to the end without a time limit, for callers that need
// the views complete when it returns. It does not look at the running work or at leaving.
void CWizardDlg::SyncViews() {
    if (!session_) return;
    FlushUpdates();
    for (const TreeChange& c : Trees().TakeChanges()) treeModels_[static_cast<std::size_t>(c.tree)]->Queue(c);
    applyingTreeChanges_ = true;
    for (TreeModel* model : treeModels_) model->Apply();
    applyingTreeChanges_ = false;
    for (TableModel* model : tableModels_) model->Refresh();
    if (carved_) carved_->Refresh();
    FollowSearchState();
}

void CWizardDlg::FollowWork() {
    // A page step that lasts gets the wait window; a copy for Open shows how
    // far it is and can be stopped. Read from the counters, never asked of the worker.
    const bool busy = Busy();
    const bool copying = busy && wizard_ && wizard_->open.running.load();
    if (!busy) {
        // Each busy spell is timed from its first round. A step of 200 ms shows no window; a
        // longer one gets it in the first round that finds at least 300 ms gone.
        busySince_.invalidate();
        if (busyDlg_) {
            busyDlg_->Finish();
            busyDlg_->deleteLater();
            busyDlg_ = nullptr;
        }
    } else {
        if (!busySince_.isValid()) busySince_.start();
        // A wait, save or question window already on screen, or any other modal dialog, takes the
        // place of the busy window; two would lie on top of each other.
        const bool otherWindow = waitDlg_ || savingDlg_ || promptsShown_ > 0 ||
                                 (QApplication::activeModalWidget() && QApplication::activeModalWidget() != busyDlg_);
        // A preview or a search keeps the window free: the pane's caption and
        // the folder line say what runs.
        const bool preview = Interruptible();
        if (!busyDlg_ && !otherWindow && !leaving_ && !preview && busySince_.elapsed() >= kBusyDialogMs) {
            busyDlg_ = new WaitDlg(copying ? WaitDlg::kWithStop : WaitDlg::kPlain, this);
            busyDlg_->SetStopHandler([this] { session_->save.Progress.AbortRequested = 1; });
            busyDlg_->setWindowModality(Qt::ApplicationModal);
            busyDlg_->show();
        }
        if (busyDlg_ && copying) {
            const OpenCopy& copy = wizard_->open;
            // The byte counter is not reset for a copy, so its value at the start is taken off:
            // with 500 MB at the start and 620 MB now, 120 MB are copied. The text never shows
            // more than the file's size.
            const std::uint64_t done = session_->save.Progress.bytesSaved.load() - copy.base.load();
            busyDlg_->SetNote(QStringLiteral("Copying %1 to open it: %2 of %3")
                                  .arg(Q(copy.name), Q(ByteCountText(std::min(done, copy.size.load()))),
                                       Q(ByteCountText(copy.size.load()))));
        }
    }
    // A raw run that has ended: its count and its summary.
    if (session_->raw.CarvedRuns() != rawRunsSeen_ && !RawScanRunning(*session_)) RawRunEnded();
}

// Shows the summary of a raw run. The run is marked as seen first, so a later round of Drain does
// not report it again, and the model is refreshed before its rows and bytes are counted.
void CWizardDlg::RawRunEnded() {
    rawRunsSeen_ = session_->raw.CarvedRuns();
    carved_->Refresh();
    RunSummary summary;
    summary.kind = RunSummary::Kind::Carve;
    // Either kind of stop counts: one asked for during the run, or the ending of all work when
    // leaving.
    summary.stopped = session_->StopRequested() || session_->EndRequested();
    summary.folder = session_->save.SaveDestination;
    summary.files = static_cast<std::uint64_t>(carved_->rowCount());
    summary.bytes = carved_->Bytes();
    summary.filesShort = static_cast<std::uint64_t>(carved_->Estimated());
    SetText(ctl::kStatusLine, RunSummaryCounts(summary).front());
    if (!leaving_) ShowSummaryNow(summary);
}

// The raw scan does not run under workers_, so both have to be asked. Leaving and shutdown rely on
// this being false before they go on.
bool CWizardDlg::WorkerRunning() {
    return workers_.Running() > 0 || (session_ && RawScanRunning(*session_));
}

// Clears up after a worker: closes its dialogs, starts leaving if that was agreed, and closes the
// window once no worker is left. Called by the worker host's signal, by Drain for the raw scan,
// and by BeginLeaving.
void CWizardDlg::WorkerEnded() {
    // Drain and AfterCommand below come back here when the window is leaving.
    if (inWorkerEnded_) return;
    inWorkerEnded_ = true;
    // Clears the flag on each of the returns below.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{inWorkerEnded_};
    Drain();
    // The worker that ended need not be the one saving, so the save window stays while the session
    // still marks a save as running.
    if (savingDlg_ && !session_->save.SaveWorker) {
        savingDlg_->Finish();
        savingDlg_->deleteLater();
        savingDlg_ = nullptr;
    }
    // Takes the agreement once. BeginLeaving may call back here when no worker runs and then
    // returns at once because of the flag; in that case the next round of Drain closes the window.
    if (closeAgreed_.exchange(false) && !leaving_) {
        BeginLeaving();
        return;
    }
    if (WorkerRunning()) return;
    // A worker that ended without closing its wait window leaves none behind.
    if (waitDlg_) {
        waitDlg_->Finish();
        waitDlg_->deleteLater();
        waitDlg_ = nullptr;
    }
    AfterCommand();
    if (leaving_ && !closing_) {
        // Set before close, since closeEvent would otherwise ask the user again.
        closing_ = true;
        close();
    }
}

// ---- leaving ----------------------------------------------------------------------------

void CWizardDlg::ConfirmLeaving(bool exitCommand) {
    // One confirmation at a time: a second Ctrl+Q or close while it asks is not a second question.
    if (leaving_ || !wizard_ || Busy()) return;
    // The questions run as a step: Yes to the log writes it from every row.
    workers_.RunStep([this, exitCommand] {
        // Runs on the step worker, and its questions come back to the window's thread. The answer
        // is left in closeAgreed_ and acted on in WorkerEnded, once this step is over, because a
        // step cannot wait for its own end.
        const CloseAnswer answer = exitCommand ? salvora::ExitCommand(*wizard_) : ConfirmClose(*wizard_);
        if (answer == CloseAnswer::Close) closeAgreed_ = true;
    });
}

// Does not call the base class: the window stays open until the questions have been answered and
// the workers have ended.
void CWizardDlg::reject() { ConfirmLeaving(false); }

void CWizardDlg::ExitCommand() { ConfirmLeaving(true); }

// The point of no return after the user agreed. With workers running it just asks them to end and
// returns; the end of the last one then closes the window through WorkerEnded.
void CWizardDlg::BeginLeaving() {
    // Set before the waiting calls are run, so that they are answered without being shown. A
    // worker stuck in a question could not notice that it should end.
    leaving_ = true;
    // Prompts still waiting get their leaving answer.
    RunWindowCalls();
    if (WorkerRunning()) {
        // The workers stop at their next check and close what they were writing.
        EndWorkers(*session_);
        if (auto* status = qobject_cast<QLabel*>(Control(ctl::kStatusLine)))
            status->setText(QStringLiteral("Please wait..., This process will take a few minutes"));
        return;
    }
    WorkerEnded();
}

// Ends the workers when the application quits by some other way than this window. Unlike
// BeginLeaving it does not return until none is running, since no event loop follows that would
// report their end.
void CWizardDlg::Shutdown() {
    if (!session_ || shutDown_) return;
    shutDown_ = true;
    leaving_ = true;
    RunWindowCalls();
    if (WorkerRunning()) {
        EndWorkers(*session_);
        // Events go on: a worker's last prompt is answered, its end is reported.
        QEventLoop loop;
        // Looks every 10 ms for questions to answer and for the end of the workers, as the end of
        // a raw scan is not signalled.
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, &loop, [this, &loop] {
            RunWindowCalls();
            if (!WorkerRunning()) loop.quit();
        });
        tick.start();
        while (WorkerRunning()) {
            loop.exec();
            // An event loop asked to end at once returns at once: the events are served here then.
            if (WorkerRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // Waits for the raw scan as well and then applies the last control changes the workers left in
    // the queue.
    WaitRawScan(*session_);
    FlushUpdates();
    drainTimer_.stop();
}

// Accepts the close once leaving is complete, after a shutdown, or if the window was never bound.
// Otherwise the close is turned into the question of reject, and windowClosed is not emitted.
void CWizardDlg::closeEvent(QCloseEvent* event) {
    if (closing_ || !wizard_ || shutDown_) {
        event->accept();
        emit windowClosed();
        return;
    }
    event->ignore();
    reject();
}

// ---- window operations -----------------------------------------------------------------------

void CWizardDlg::CallOnWindowThread(std::function<void()> run) {
    roundTrips_.fetch_add(1, std::memory_order_relaxed);
    // Lives on this worker's stack while the window's thread holds a pointer to it. That works
    // because this method does not return before done is set. It must not be called on the
    // window's thread, which would then wait for itself.
    WindowCall call{std::move(run)};
    {
        std::lock_guard<std::mutex> lock(callMutex_);
        calls_.push_back(&call);
    }
    QMetaObject::invokeMethod(this, "RunWindowCalls", Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(callMutex_);
    // Several workers may wait on the same condition, so each one checks its own call after
    // waking.
    callDone_.wait(lock, [&call] { return call.done; });
}

// Runs the workers' waiting questions one after another. It may be entered again from inside a
// question's event loop, and it may find the list empty when an earlier round has already taken
// the call.
void CWizardDlg::RunWindowCalls() {
    // What the workers changed before they asked is on the screen first.
    FlushUpdates();
    for (;;) {
        WindowCall* call = nullptr;
        {
            std::lock_guard<std::mutex> lock(callMutex_);
            if (calls_.empty()) return;
            call = calls_.front();
            // Taken off the list before it runs, so a nested round cannot run it twice. The lock
            // is released first, which lets other workers add calls while a question is open.
            calls_.pop_front();
        }
        // Once leaving, nothing more is asked: the call keeps its leaving answer.
        if (!leaving_) {
            // Counts nested questions: if a second one opens inside the first the count is 2, and
            // the busy window comes back when both are closed.
            ++promptsShown_;
            // A wait window of a step would sit over the question.
            if (busyDlg_) busyDlg_->hide();
            // A prompt's own event loop may run further calls meanwhile.
            call->run();
            --promptsShown_;
            if (busyDlg_ && promptsShown_ == 0) busyDlg_->show();
        }
        {
            // Once done is set and the lock released, the waiting worker may return and its call
            // is gone, so the pointer is not used after this block.
            std::lock_guard<std::mutex> lock(callMutex_);
            call->done = true;
        }
        callDone_.notify_all();
    }
}

// The setters below all lead here. On a worker the change is queued for the window; on the
// window's thread it is applied directly.
void CWizardDlg::Change(Kind kind, int id, const std::string& text, int value) {
    // The copy the workers read follows every change at once.
    switch (kind) {
        case Kind::Text: Controls().SetText(id, text); break;
        case Kind::Shown: Controls().Show(id, value != 0); break;
        case Kind::Enabled: Controls().Enable(id, value != 0); break;
        case Kind::Checked: Controls().SetChecked(id, value != 0); break;
        case Kind::Progress: Controls().SetProgress(id, value); break;
        case Kind::ProgressText: Controls().SetProgressText(id, text); break;
        case Kind::WaitDialog: break;
    }
    if (!OnOwnThread()) {
        updates_.Put(kind, id, text, value);
        return;
    }
    // Changes queued earlier go first. Otherwise an older change from a worker would be applied
    // later and overwrite this one.
    FlushUpdates();
    Apply(kind, id, text, value);
}

// Applies what the workers have queued. On a worker's thread it does nothing, so the readers that
// call it must be on the window's thread to see the widgets up to date.
void CWizardDlg::FlushUpdates() {
    if (updates_.Empty() || !OnOwnThread()) return;
    bool shows = false;
    for (const ControlUpdates::Update& u : updates_.Take()) {
        Apply(u.kind, u.id, u.text, u.value);
        shows = shows || u.kind == Kind::Shown;
    }
    (void)shows;
}

// Carries one change out on the widgets, on the window's thread. An id without a widget in this
// window may belong to the save or wait dialog, so w can be null in all the cases.
void CWizardDlg::Apply(Kind kind, int id, const std::string& text, int value) {
    QWidget* w = Control(id);
    switch (kind) {
        case Kind::Text: {
            const QString q = Q(text);
            // The widget's type selects how text is set. An id that is no control here goes to the
            // save dialog if it is open, else to the wait dialog, and is dropped if there is
            // neither.
            if (auto* label = qobject_cast<QLabel*>(w)) label->setText(q);
            else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(q);
            else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(q);
            else if (auto* box = qobject_cast<QComboBox*>(w)) box->setCurrentIndex(box->findText(q));
            else if (auto* bar = qobject_cast<TextProgress*>(w)) bar->SetWindowText(q);
            else if (savingDlg_) savingDlg_->SetFieldText(id, q);
            else if (waitDlg_) waitDlg_->SetFieldText(id, q);
            break;
        }
        case Kind::Shown:
            if (IsTreeView(id) && value) {
                // The four trees share one place: one is shown at a time.
                for (int other = ctl::kDiskTreeView; other <= ctl::kFolderTreeView; ++other)
                    if (other != id) {
                        // The other trees' copies are updated along with the widgets, because
                        // Change has recorded the new state of the one requested tree alone.
                        Control(other)->hide();
                        Controls().Show(other, false);
                    }
            }
            if (w) {
                w->setVisible(value != 0);
                // Showing or hiding a control can fill or empty a side of the splitter.
                UpdatePanels();
            }
            break;
        case Kind::Enabled:
            // This id stands for all four trees, so they are enabled or disabled together.
            if (id == ctl::kTreeControl) {
                for (QTreeView* view : treeViews_) view->setEnabled(value != 0);
            } else if (w) {
                w->setEnabled(value != 0);
            }
            break;
        case Kind::Checked:
            if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setChecked(value != 0);
            break;
        case Kind::Progress:
            if (auto* bar = qobject_cast<TextProgress*>(w)) bar->SetPos(value);
            else if (savingDlg_ && id == SaveProgressDlg::kBar) savingDlg_->Bar()->SetPos(value);
            break;
        case Kind::ProgressText:
            if (auto* bar = qobject_cast<TextProgress*>(w)) bar->SetWindowText(Q(text));
            else if (savingDlg_ && id == SaveProgressDlg::kBar) savingDlg_->Bar()->SetWindowText(Q(text));
            break;
        case Kind::WaitDialog:
            // A second request to show the window changes nothing. The busy window of a step makes
            // way for this one, so the two are not open together.
            if (value) {
                if (waitDlg_) break;
                if (busyDlg_) {
                    busyDlg_->Finish();
                    busyDlg_->deleteLater();
                    busyDlg_ = nullptr;
                }
                // During a save this is the window of the counting pass and gets a stop button;
                // for other work it has none.
                const bool counting = session_->save.SaveWorker;
                waitDlg_ = new WaitDlg(counting ? WaitDlg::kWithStop : WaitDlg::kPlain, this);
                waitDlg_->SetStopHandler([this] { StopSave(*session_); });
                waitDlg_->setWindowModality(Qt::ApplicationModal);
                waitDlg_->show();
            } else {
                // Closing without an open window is allowed; the step to the save window below is
                // taken all the same.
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
            }
            break;
    }
}

void CWizardDlg::SetText(int id, const std::string& text) { Change(Kind::Text, id, text, 0); }

std::string CWizardDlg::GetText(int id) {
    // A worker reads the copies; the window's thread the widgets as the user left them.
    if (!OnOwnThread()) return MemoryWindow::GetText(id);
    // A value a worker has just set may still be in the queue; without this the widget would give
    // the old one.
    FlushUpdates();
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) return S(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return S(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return S(edit->text());
    if (auto* box = qobject_cast<QComboBox*>(w)) return S(box->currentText());
    if (auto* bar = qobject_cast<TextProgress*>(w)) return S(bar->GetWindowText());
    if (savingDlg_ && savingDlg_->Control(id)) return S(savingDlg_->FieldText(id));
    // Ids without a widget here or in the save dialog are answered from the copy.
    return MemoryWindow::GetText(id);
}

void CWizardDlg::Show(int id, bool visible) { Change(Kind::Shown, id, {}, visible ? 1 : 0); }

void CWizardDlg::Enable(int id, bool enabled) { Change(Kind::Enabled, id, {}, enabled ? 1 : 0); }

void CWizardDlg::SetChecked(int id, bool checked) { Change(Kind::Checked, id, {}, checked ? 1 : 0); }

bool CWizardDlg::IsChecked(int id) {
    if (!OnOwnThread()) return MemoryWindow::IsChecked(id);
    FlushUpdates();
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) return button->isChecked();
    return MemoryWindow::IsChecked(id);
}

void CWizardDlg::SetProgress(int id, int position) { Change(Kind::Progress, id, {}, position); }

void CWizardDlg::SetProgressText(int id, const std::string& text) { Change(Kind::ProgressText, id, text, 0); }

// Reads the widget without looking at the thread, so it is for the window's thread. It uses the
// control's own hidden flag: a control counts as shown even if the panel or window around it is
// not on screen.
bool CWizardDlg::IsShownNow(int id) {
    FlushUpdates();
    QWidget* w = Control(id);
    return w ? !w->isHidden() : Controls().IsShown(id);
}

bool CWizardDlg::IsEnabledNow(int id) {
    FlushUpdates();
    QWidget* w = Control(id);
    return w ? w->isEnabled() : Controls().IsEnabled(id);
}

int CWizardDlg::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    // The first value is the answer given without asking when the window is leaving: No to a
    // yes-or-no question, otherwise OK. The other questions below name theirs in the same way.
    return Prompt<int>((flags & kMbYesNo) ? kIdNo : kIdOk,
                       [&] { return ShowMessageBox(this, text, caption, flags); });
}

BadSectorAnswer CWizardDlg::AskBadSector() {
    return Prompt<BadSectorAnswer>(BadSectorAnswer::SkipAll, [&] { return ui::AskBadSector(this); });
}

std::optional<std::string> CWizardDlg::AskDestinationFolder() {
    // Worked out before the question is handed over, on the caller's thread, so that a worker and
    // not the window does the walk through a long list or a large folder tree.
    const QString estimate = SaveEstimate();
    return Prompt<std::optional<std::string>>(std::nullopt, [&] { return AskFileSaving(this, estimate); });
}

ReplaceChoice CWizardDlg::AskReplace(const std::string& existingPath, const std::string& renamePath) {
    // When leaving, the answer is Abort, not to be applied to others, with both paths passed back
    // unchanged.
    return Prompt<ReplaceChoice>({ReplaceButton::Abort, false, existingPath, renamePath},
                                 [&] { return AskReplaceFile(this, existingPath, renamePath); });
}

WriteErrorChoice CWizardDlg::AskWriteError() {
    return Prompt<WriteErrorChoice>(WriteErrorChoice::Abort, [&] { return ui::AskWriteError(this); });
}

std::optional<std::string> CWizardDlg::AskLogFile(bool forSaving) {
    return Prompt<std::optional<std::string>>(std::nullopt, [&] { return ui::AskLogFile(this, forSaving); });
}

// Sent the same way as control changes, because a worker may ask for the window but widgets can be
// made on the window's thread alone.
void CWizardDlg::ShowWaitDialog() { Change(Kind::WaitDialog, 0, {}, 1); }

void CWizardDlg::CloseWaitDialog() { Change(Kind::WaitDialog, 0, {}, 0); }

// Unlike the questions above, this does not hold up a worker. The summary is copied into the
// queued call, since the caller's own may be gone by the time it runs.
void CWizardDlg::ShowSummary(const RunSummary& summary) {
    if (leaving_) return;
    if (OnOwnThread()) {
        ShowSummaryNow(summary);
        return;
    }
    // Nobody waits for the user to read it: the window shows it when it comes to it.
    QMetaObject::invokeMethod(this, [this, summary] { ShowSummaryNow(summary); }, Qt::QueuedConnection);
}

void CWizardDlg::ShowSummaryNow(const RunSummary& summary) {
    // Asked again here, as the window may have begun to leave between the queuing and the call.
    if (leaving_) return;
    FlushUpdates();
    // A summary still open from an earlier run is closed, so that the latest is the one on screen.
    // It is not modal, and the window can be used beside it.
    if (summaryDlg_) summaryDlg_->close();
    summaryDlg_ = new CSummaryDlg(summary, this);
    summaryDlg_->setWindowModality(Qt::NonModal);
    summaryDlg_->show();
}

}  // namespace salvora::ui
