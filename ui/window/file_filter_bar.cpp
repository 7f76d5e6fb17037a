/*
 * Turns the search box and the filter boxes into limits on the file list, and counts what the list
 * then holds. Every control ends in Apply, typed text after a short pause and the boxes at once;
 * Apply hands all limits to the proxy together and then emits filtersChanged. SaveFilter and
 * Description read the same controls again to express the choice for saving and in words.
 * ListTotals shares only the proxy with the bar: it listens to model and selection changes,
 * gathers them with a timer and rewrites its line.
 */
#include "ui/window/file_filter_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTreeView>

#include "ui/window/file_cells.h"
#include "ui/window/file_list_proxy.h"

namespace salvora::ui {

namespace {

// A burst of typed keys filters once, after the last.
constexpr int kTypingMs = 150;
// The totals are counted again this long after the last change.
constexpr int kTotalsMs = 120;

// Bounds in bytes, written as inclusive ones; a max of 0 leaves the upper end open.
struct SizeWindow {
    const char* label;
    std::uint64_t min, max;
};
// Apply uses the box's index as the index here, so the order of this table is the order of the
// choices. 102399 bytes is the last size under 100 KB, and 102400 opens the next window.
constexpr SizeWindow kSizes[] = {{"Any size", 0, 0},
                                 {"Under 100 KB", 0, 100 * 1024 - 1},
                                 {"100 KB to 10 MB", 100 * 1024, 10 * 1024 * 1024},
                                 {"10 MB to 1 GB", 10 * 1024 * 1024, 1024ull * 1024 * 1024},
                                 {"Over 1 GB", 1024ull * 1024 * 1024 + 1, 0}};

// Months back from today: 0 any date; negative: older than that.
constexpr std::pair<const char*, int> kDates[] = {
    {"Any date", 0}, {"Last month", 1}, {"Last 12 months", 12}, {"Older than a year", -12}};

// The second text is the item's data, which Apply and SaveFilter read; the label can change
// freely. Empty stands for all types.
constexpr std::pair<const char*, const char*> kFamilies[] = {{"All types", ""},     {"Pictures", "pictures"},
                                                             {"Documents", "documents"}, {"Video", "video"},
                                                             {"Audio", "audio"},   {"Archives", "archives"}};

// The state box's choices after "Any state", in StateFilter order.
constexpr const char* kStates[] = {"Whole", "Partly overwritten", "Overwritten", "Unknown"};

// The C locale gives the English month names that DateKey compares with; a translated name would
// match none and count as month 0. Midnight makes the key the first one of its day.
std::int64_t DayKey(const QDate& day) {
    return DateKey(QLocale::c().toString(day, QStringLiteral("d-MMM-yyyy")).toStdString(), "00:00");
}


}  // namespace

FileFilterBar::FileFilterBar(FileListProxy& proxy, QWidget* parent) : QWidget(parent), proxy_(proxy) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Find by name, or *.jpg"));
    search_->setClearButtonEnabled(true);
    search_->setToolTip(QStringLiteral("Finds the names that hold the words, or match the pattern (*.jpg), "
                                       "in the open folder or the whole scan. Esc clears it."));
    search_->installEventFilter(this);
    row->addWidget(search_, 1);
    scope_ = new QComboBox(this);
    scope_->setObjectName(QStringLiteral("scope"));
    scope_->addItem(QStringLiteral("This folder"));
    scope_->addItem(QStringLiteral("Whole scan"));
    scope_->setToolTip(QStringLiteral("Where the search and the filters look: the open folder, or every folder "
                                      "of the scan (the list then shows each file's folder)"));
    row->addWidget(scope_);
    // Connected only after the box is filled: its first item moves the index from -1 to 0, and
    // Apply would then read controls that are not created yet. The other boxes below follow the
    // same order.
    connect(scope_, &QComboBox::currentIndexChanged, this, &FileFilterBar::Apply);

    deletedOnly_ = new QCheckBox(QStringLiteral("Deleted only"), this);
    row->addWidget(deletedOnly_);
    state_ = new QComboBox(this);
    state_->addItem(QStringLiteral("Any state"));
    for (const char* s : kStates) state_->addItem(QString::fromLatin1(s));
    state_->setToolTip(QStringLiteral("Whether a deleted file's data is still there"));
    type_ = new QComboBox(this);
    for (const auto& [label, family] : kFamilies) type_->addItem(QString::fromLatin1(label), QString::fromLatin1(family));
    size_ = new QComboBox(this);
    for (const SizeWindow& s : kSizes) size_->addItem(QString::fromLatin1(s.label));
    date_ = new QComboBox(this);
    for (const auto& [label, months] : kDates) date_->addItem(QString::fromLatin1(label), months);
    const QFontMetrics fm(font());
    // It stretches where there is room; on a narrow screen the boxes give up
    // their words first (the open list shows them all), so what is typed stays readable.
    search_->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('x')) * 10);
    scope_->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('x')) * 7);
    for (QComboBox* box : {state_, type_, size_, date_}) {
        box->setMinimumWidth(fm.horizontalAdvance(QLatin1Char('x')) * 7);
        row->addWidget(box);
        connect(box, &QComboBox::currentIndexChanged, this, &FileFilterBar::Apply);
    }
    connect(deletedOnly_, &QCheckBox::toggled, this, &FileFilterBar::Apply);
    typing_.setSingleShot(true);
    typing_.setInterval(kTypingMs);
    connect(&typing_, &QTimer::timeout, this, &FileFilterBar::Apply);
    // Starting a running timer restarts it: keys at 0, 100 and 200 ms filter once, at 350 ms.
    connect(search_, &QLineEdit::textChanged, this, [this] { typing_.start(); });
}

bool FileFilterBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape clears the search first; on an empty box it goes on to the window.
        if (key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
            search_->clear();
            // Clearing the text has just started the typing timer; calling Apply directly stops
            // it, so the list is filtered once and without delay.
            Apply();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Apply();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FileFilterBar::Apply() {
    // Drops a pending run from typing, as its text is read below anyway.
    typing_.stop();
    proxy_.Batch([this] {
        proxy_.SetNamePattern(search_->text());
        proxy_.SetDeletedOnly(deletedOnly_->isChecked());
        const int state = state_->currentIndex();
        // Index 0 is "Any state" and gives an empty mask; "Partly overwritten" at index 2 gives 1
        // << 1, the second state bit. SaveFilter builds its mask the same way.
        proxy_.SetStates(state > 0 ? 1u << (state - 1) : 0u);
        proxy_.SetFamily(type_->currentData().toString());
        // A box without a current item reports -1, which is read as "Any size".
        const SizeWindow& size = kSizes[std::max(0, size_->currentIndex())];
        proxy_.SetSizeRange(size.min, size.max);
        const int months = date_->currentData().toInt();
        const QDate today = QDate::currentDate();
        // A positive count sets the oldest day and leaves the end open; a negative one sets only
        // the newest. On 31 March, one month back is the last day of February, because addMonths
        // shortens the day to fit.
        if (months > 0)
            proxy_.SetDateRange(DayKey(today.addMonths(-months)), 0);
        else if (months < 0)
            proxy_.SetDateRange(0, DayKey(today.addMonths(months)));
        else
            proxy_.SetDateRange(0, 0);
    });
    // Sent on every Apply, changed or not. The scope is not passed to the proxy here; a listener
    // learns it from WholeScan.
    emit filtersChanged();
}

// Carries over name, type and state. Size and date limits are left out, and ListOnlyLimits tells
// the caller when that matters.
FileFilter FileFilterBar::SaveFilter() const {
    FileFilter filter;
    const std::string pattern = FileListProxy::SearchPattern(search_->text());
    if (!pattern.empty()) filter.names.push_back(pattern);
    const QString family = type_->currentData().toString();
    if (!family.isEmpty()) filter.AddType(family.toStdString());
    const int state = state_->currentIndex();
    if (state > 0) filter.states = 1u << (state - 1);
    // Deleted files are the ones that have a state, so "Deleted only" is written as all four
    // states. A state already chosen is the narrower limit and stays alone.
    if (deletedOnly_->isChecked() && state == 0)
        for (StateFilter s : {StateFilter::Whole, StateFilter::Partly, StateFilter::Overwritten, StateFilter::Unknown})
            filter.AddState(s);
    return filter;
}

// Gives for example "*.jpg" in quotes, then pictures, deleted. A chosen state replaces the word
// "deleted"; size, date and scope are not named, and with nothing set the text is empty.
std::string FileFilterBar::Description() const {
    QStringList parts;
    const QString typed = search_->text().trimmed();
    if (!typed.isEmpty()) parts << QLatin1Char('"') + typed + QLatin1Char('"');
    if (type_->currentIndex() > 0) parts << type_->currentText().toLower();
    if (state_->currentIndex() > 0) parts << state_->currentText().toLower();
    else if (deletedOnly_->isChecked()) parts << QStringLiteral("deleted");
    return parts.join(QStringLiteral(", ")).toStdString();
}

bool FileFilterBar::WholeScan() const { return scope_->currentIndex() == 1; }

void FileFilterBar::ShowFolderScope() {
    // Silent, so that putting the box back neither filters again nor emits filtersChanged.
    const QSignalBlocker quiet(scope_);
    scope_->setCurrentIndex(0);
}

// True when the list may show less than a save by SaveFilter would take.
bool FileFilterBar::ListOnlyLimits() const { return size_->currentIndex() > 0 || date_->currentIndex() > 0; }

void FileFilterBar::Clear() {
    // Without the blockers each reset would run Apply with half of the controls still set. They
    // hold until the end of the function, but the bar itself is not blocked, so the final Apply
    // still emits filtersChanged.
    const QSignalBlocker blockers[] = {QSignalBlocker(search_), QSignalBlocker(deletedOnly_), QSignalBlocker(scope_),
                                       QSignalBlocker(state_),  QSignalBlocker(type_),        QSignalBlocker(size_),
                                       QSignalBlocker(date_)};
    search_->clear();
    deletedOnly_->setChecked(false);
    for (QComboBox* box : {scope_, state_, type_, size_, date_}) box->setCurrentIndex(0);
    Apply();
}

ListTotals::ListTotals(QTreeView* view, FileListProxy& proxy, QLabel* line)
    : QObject(line), view_(view), proxy_(proxy), line_(line) {
    timer_.setSingleShot(true);
    timer_.setInterval(kTotalsMs);
    connect(&timer_, &QTimer::timeout, this, &ListTotals::Update);
    connect(&proxy, &QAbstractItemModel::modelReset, this, &ListTotals::Schedule);
    connect(&proxy, &QAbstractItemModel::layoutChanged, this, &ListTotals::Schedule);
    connect(&proxy, &QAbstractItemModel::rowsInserted, this, &ListTotals::Schedule);
    connect(&proxy, &QAbstractItemModel::rowsRemoved, this, &ListTotals::Schedule);
    connect(&proxy, &QAbstractItemModel::dataChanged, this, &ListTotals::Schedule);
    // The view must have its model before this object is made: without one there is no selection
    // model to follow, and setting a model later replaces the one connected here.
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListTotals::Schedule);
}

// Each change restarts the wait, so a burst of inserted rows is counted once, 120 ms after the
// last.
void ListTotals::Schedule() { timer_.start(); }

void ListTotals::SetSearching(bool searching) {
    if (searching_ == searching) return;
    searching_ = searching;
    Schedule();
}

void ListTotals::Update() {
    // A direct call also takes care of a scheduled one.
    timer_.stop();
    if (!line_) return;
    const QAbstractItemModel* source = proxy_.sourceModel();
    // Only a file list is counted; for other tables the line is emptied.
    if (!source || source->columnCount() < 3 ||
        source->headerData(1, Qt::Horizontal).toString() != QLatin1String("Type")) {
        line_->clear();
        return;
    }
    int sizeColumn = -1;
    for (int c = 0; c < source->columnCount(); ++c)
        if (source->headerData(c, Qt::Horizontal).toString() == QLatin1String("Size")) sizeColumn = c;
    struct Tally {
        int folders = 0, files = 0;
        std::uint64_t bytes = 0;
    };
    auto add = [&](Tally& t, int row) {
        // The raw text is needed because the displayed type may be a MIME name. The ending covers
        // plain and deleted folders in either case.
        const QString type = source->index(row, 1).data(kRawTextRole).toString();
        if (type.endsWith(QLatin1String("Folder"), Qt::CaseInsensitive)) {
            ++t.folders;
            return;
        }
        ++t.files;
        // The sort key holds the size as a number, while the displayed text is rounded.
        if (sizeColumn >= 0) t.bytes += source->index(row, sizeColumn).data(kSortKeyRole).toULongLong();
    };
    Tally all, shown, chosen;
    const int rows = source->rowCount();
    for (int r = 0; r < rows; ++r) add(all, r);
    // Shown and selected rows are mapped back to source rows, so all three tallies read the same
    // cells.
    for (int r = 0; r < proxy_.rowCount(); ++r) add(shown, proxy_.mapToSource(proxy_.index(r, 0)).row());
    if (view_->selectionModel())
        for (const QModelIndex& i : view_->selectionModel()->selectedRows()) add(chosen, proxy_.mapToSource(i).row());

    auto describe = [](const Tally& t) {
        QStringList parts;
        if (t.folders) parts << (t.folders == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(QLocale().toString(t.folders)));
        // Files are named even at zero, as in "2 folders, 0 files"; the size is added only when
        // there are files.
        parts << (t.files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(QLocale().toString(t.files)));
        QString text = parts.join(QStringLiteral(", "));
        if (t.files) text += QStringLiteral(", ") + HumanSize(t.bytes);
        return text;
    };
    QString text;
    if (rows > 0) {
        text = (searching_ ? QStringLiteral("Found: ") : QStringLiteral("In this folder: ")) + describe(all);
        // The shown rows are a subset of all rows, so equal counts mean that nothing is hidden and
        // the part can be dropped.
        if (shown.folders != all.folders || shown.files != all.files)
            text += QStringLiteral(" · shown: ") + describe(shown);
        if (chosen.folders || chosen.files) text += QStringLiteral(" · selected: ") + describe(chosen);
    }
    line_->setText(text);
    line_->setToolTip(all.files ? (searching_ ? QStringLiteral("Found: ") : QStringLiteral("In this folder: ")) +
                                      ExactSize(all.bytes)
                                : QString());
}

}  // namespace salvora::ui
