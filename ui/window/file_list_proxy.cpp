/*
 * Decides which rows of a file list's model are shown, and how they sort, from cells and sort keys
 * read out of that model. Each setter stores its filter and goes through Changed, which filters
 * the rows at once, or leaves that to the end of a Batch. filterAcceptsRow then tests name, type,
 * state, size and date in turn, and a row goes at the first test it fails. Column numbers and sort
 * keys are cached between calls, and the source model's signals drop them.
 */
#include "ui/window/file_list_proxy.h"

#include "ui/window/file_cells.h"

namespace salvora::ui {

FileListProxy::FileListProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(kSortKeyRole);
    // Off, so that a change in the source neither sorts nor filters rows by itself; a changed
    // filter reaches them through Refilter.
    setDynamicSortFilter(false);
}

void FileListProxy::setSourceModel(QAbstractItemModel* model) {
    if (sourceModel()) disconnect(sourceModel(), nullptr, this, nullptr);
    QSortFilterProxyModel::setSourceModel(model);
    columnsKnown_ = false;
    if (!model) return;
    // A new set of columns comes with a reset of the model.
    auto forget = [this] {
        columnsKnown_ = false;
        keysColumn_ = -1;
    };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget);
    connect(model, &QAbstractItemModel::headerDataChanged, this, forget);
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { keysColumn_ = -1; });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { keysColumn_ = -1; });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { keysColumn_ = -1; });
}

const FileListProxy::Columns& FileListProxy::FilterColumns() const {
    if (!columnsKnown_) {
        columns_ = {Column("Type"), Column("State"), Column("Size"), Column("Date")};
        columnsKnown_ = true;
    }
    return columns_;
}

void FileListProxy::Changed() {
    if (!batching_) Refilter();
}

void FileListProxy::Refilter() {
    if (pattern_.empty() && !FilterOn()) {
        invalidate();
        return;
    }
    invalidateFilter();
}

std::string FileListProxy::SearchPattern(const QString& typed) {
    std::string pattern = typed.trimmed().toStdString();
    // "report" becomes "*report*", while "*.jpg" and "a?c" stay as typed. Blanks alone trim to an
    // empty pattern, which finds every name.
    if (!pattern.empty() && pattern.find_first_of("*?") == std::string::npos) pattern = "*" + pattern + "*";
    return pattern;
}

void FileListProxy::SetNamePattern(const QString& pattern) {
    pattern_ = SearchPattern(pattern);
    Changed();
}

void FileListProxy::SetDeletedOnly(bool on) {
    deletedOnly_ = on;
    Changed();
}

void FileListProxy::SetStates(unsigned states) {
    filter_.states = states;
    Changed();
}

void FileListProxy::SetFamily(const QString& family) {
    // A new family replaces the last one: without the clear, the extensions added before would go
    // on passing.
    filter_.extensions.clear();
    if (!family.isEmpty()) filter_.AddType(family.toStdString());
    Changed();
}

void FileListProxy::SetSizeRange(std::uint64_t min, std::uint64_t max) {
    minSize_ = min;
    maxSize_ = max;
    Changed();
}

void FileListProxy::SetDateRange(std::int64_t from, std::int64_t to) {
    fromDate_ = from;
    toDate_ = to;
    Changed();
}

bool FileListProxy::FilterOn() const {
    return deletedOnly_ || filter_.Active() || minSize_ != 0 || maxSize_ != 0 || fromDate_ != 0 || toDate_ != 0;
}

int FileListProxy::Column(const char* header) const {
    const QAbstractItemModel* m = sourceModel();
    // Headers are compared by their exact text, so a column under another title gives -1, for
    // which Cell returns empty text.
    for (int c = 0; m && c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == QLatin1String(header)) return c;
    return -1;
}

QString FileListProxy::Cell(int row, int column) const {
    if (column < 0) return {};
    const QAbstractItemModel* m = sourceModel();
    return m->data(m->index(row, column), kRawTextRole).toString();
}

bool FileListProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (parent.isValid() || !sourceModel()) return true;
    // Every row passes when nothing filters: clearing the search of a big folder costs no cell.
    if (pattern_.empty() && !FilterOn()) return true;
    const QAbstractItemModel* m = sourceModel();
    const Columns& c = FilterColumns();
    const std::string name = Cell(row, 0).toStdString();
    if (!pattern_.empty() && !WildcardMatch(pattern_, name)) return false;
    // With a name pattern alone the row is decided here, folders included, and no further cell is
    // read.
    if (!FilterOn()) return true;
    const QString type = Cell(row, c.type);
    const bool folder = type.endsWith(QLatin1String("Folder"), Qt::CaseInsensitive);
    const bool deleted = type.startsWith(QLatin1String("Deleted"));
    if (deletedOnly_ && !deleted) return false;
    // Some filter is on by now, so a folder stays only where deleted only is the single one, and
    // folders not deleted have already gone. Add a size window and the deleted folders go too.
    if (folder) return !FilterOn() || (deletedOnly_ && !filter_.Active() && !minSize_ && !maxSize_ && !fromDate_ && !toDate_);
    if (!filter_.NamePasses(name)) return false;
    if (filter_.NeedsState() &&
        !filter_.StatePasses(deleted, RecoverabilityOf(Cell(row, c.state).toStdString())))
        return false;
    if (minSize_ || maxSize_) {
        const auto size = m->data(m->index(row, c.size), kSortKeyRole).toULongLong();
        // With min 0 and max 1000, a size of 1000 stays and 1001 goes; with max 0 only the lower
        // end is tested.
        if (size < minSize_ || (maxSize_ && size > maxSize_)) return false;
    }
    if (fromDate_ || toDate_) {
        const auto when = m->data(m->index(row, c.date), kSortKeyRole).toLongLong();
        // A row whose date key reads as 0 goes once fromDate_ is above 0, but stays when only a
        // later toDate_ is set.
        if ((fromDate_ && when < fromDate_) || (toDate_ && when > toDate_)) return false;
    }
    return true;
}

bool FileListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QAbstractItemModel* m = sourceModel();
    const int rows = m ? m->rowCount() : 0;
    // keys_ is indexed by source row, not by the row shown. Another column or another row count
    // reads it anew; a changed value with the same count relies on the signals that set
    // keysColumn_ to -1.
    if (keysColumn_ != left.column() || static_cast<int>(keys_.size()) != rows) {
        keys_.clear();
        keys_.reserve(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) keys_.push_back(m->index(r, left.column()).data(kSortKeyRole));
        keysColumn_ = left.column();
    }
    const QVariant& a = left.row() < rows ? keys_[static_cast<std::size_t>(left.row())] : QVariant();
    const QVariant& b = right.row() < rows ? keys_[static_cast<std::size_t>(right.row())] : QVariant();
    // The left key's type picks the comparison: as numbers 900 sorts before 1000, as text it would
    // come after. Unsigned keys keep their own branch, since values past the signed range would
    // turn negative.
    if (a.typeId() == QMetaType::ULongLong || a.typeId() == QMetaType::LongLong || a.typeId() == QMetaType::Int) {
        if (a.typeId() == QMetaType::ULongLong) return a.toULongLong() < b.toULongLong();
        return a.toLongLong() < b.toLongLong();
    }
    return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
}

}  // namespace salvora::ui
