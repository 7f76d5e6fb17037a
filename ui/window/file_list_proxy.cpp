#include "ui/window/file_list_proxy.h"

#include "ui/window/file_cells.h"

namespace salvora::ui {

FileListProxy::FileListProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(kSortKeyRole);
    setDynamicSortFilter(false);
}

void FileListProxy::Changed() {
    invalidateFilter();
}

void FileListProxy::SetNamePattern(const QString& pattern) {
    pattern_ = pattern.trimmed().toStdString();
    // A bare word finds names that hold it, as a search box does.
    if (!pattern_.empty() && pattern_.find_first_of("*?") == std::string::npos) pattern_ = "*" + pattern_ + "*";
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
    const QAbstractItemModel* m = sourceModel();
    const QString type = Cell(row, Column("Type"));
    const bool folder = type.endsWith(QLatin1String("Folder"), Qt::CaseInsensitive);
    const bool deleted = type.startsWith(QLatin1String("Deleted"));
    const std::string name = Cell(row, 0).toStdString();
    if (!pattern_.empty() && !WildcardMatch(pattern_, name)) return false;
    if (deletedOnly_ && !deleted) return false;
    if (folder) return !FilterOn() || (deletedOnly_ && !filter_.Active() && !minSize_ && !maxSize_ && !fromDate_ && !toDate_);
    if (!filter_.NamePasses(name)) return false;
    if (filter_.NeedsState() &&
        !filter_.StatePasses(deleted, RecoverabilityOf(Cell(row, Column("State")).toStdString())))
        return false;
    if (minSize_ || maxSize_) {
        const auto size = m->data(m->index(row, Column("Size")), kSortKeyRole).toULongLong();
        if (size < minSize_ || (maxSize_ && size > maxSize_)) return false;
    }
    if (fromDate_ || toDate_) {
        const auto when = m->data(m->index(row, Column("Date")), kSortKeyRole).toLongLong();
        if ((fromDate_ && when < fromDate_) || (toDate_ && when > toDate_)) return false;
    }
    return true;
}

bool FileListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(kSortKeyRole), b = right.data(kSortKeyRole);
    if (a.typeId() == QMetaType::ULongLong || a.typeId() == QMetaType::LongLong || a.typeId() == QMetaType::Int) {
        if (a.typeId() == QMetaType::ULongLong) return a.toULongLong() < b.toULongLong();
        return a.toLongLong() < b.toLongLong();
    }
    return QString::localeAwareCompare(a.toString(), b.toString()) < 0;
}

}  // namespace salvora::ui
