/*
 * Presents a record table to Qt views from a cached row count and column list, while cell contents
 * are read from the table on demand. Refresh compares the table's version with the last one
 * followed and announces either a reset or changed data, then puts the table's marks back into the
 * bound view. In the other direction, selection changes and check box clicks are written to the
 * table through WriteMarks, which keeps them from coming back as changes to follow.
 */
#include "ui/window/table_model.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QItemSelectionModel>

#include "base/text.h"
#include "fat/file_kind.h"
#include "session/row_views.h"
#include "ui/window/file_cells.h"
#include "ui/skin/pictures.h"
#include "ui/window/item_views.h"
#include "wizard/window_template.h"

namespace salvora::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

TableModel::TableModel(RecordTable& table, bool checkable, QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      checkable_(checkable) {
    Refresh();
}

// The count must be the number of version steps the writes cause. With version_ at 7 and three
// writes, ending at 10 means nobody else wrote, and version_ moves to 10. Ending at 11 means
// another change slipped in, so version_ stays at 7 and the next Refresh follows it.
template <class F>
void TableModel::WriteMarks(int count, F&& write) {
    const std::uint64_t before = table_.Version();
    write();
    // Only this model's own writes happened in between: nothing to follow.
    if (before == version_ && table_.Version() == before + std::uint64_t(count)) version_ = table_.Version();
}

bool TableModel::Refresh() {
    // Read before the rows and columns: a change that lands in between leaves a newer version
    // behind, so the next call picks it up.
    const std::uint64_t version = table_.Version();
    if (version == version_) return false;
    version_ = version;
    std::vector<std::string> columns = table_.Columns();
    const int rows = table_.RowCount();
    const bool reshaped = rows != rows_ || columns != columns_;
    if (reshaped) {
        const bool newColumns = columns != columns_;
        // The cached shape changes only between these two calls, as Qt requires, so a view never
        // sees a row count it was not told of.
        beginResetModel();
        rows_ = rows;
        columns_ = std::move(columns);
        endResetModel();
        if (newColumns) emit columnsChanged();
    } else if (rows_ > 0 && !columns_.empty()) {
        emit dataChanged(index(0, 0), index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
    }
    // A model reset empties the view's selection, so it is rebuilt from the table's marks after
    // either kind of change.
    ShowTableSelection();
    return reshaped;
}

void TableModel::BindSelection(QAbstractItemView* view) {
    view_ = view;
    // A view keeps its selection model across resets of the model.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TableModel::ViewSelectionChanged);
}

void TableModel::MarkOnly(const std::vector<int>& rows) {
    std::vector<char> on(static_cast<std::size_t>(rows_), 0);
    for (int r : rows)
        if (r >= 0 && r < rows_) on[static_cast<std::size_t>(r)] = 1;
    // Only rows whose mark differs are written, and they are counted first because WriteMarks
    // needs the exact number. With five rows, row 0 marked and {2, 2, 9} asked for, the duplicate
    // and the row out of range fall away and two writes remain: 0 off, 2 on.
    int changes = 0;
    for (int r = 0; r < rows_; ++r) changes += table_.IsSelected(r) != (on[static_cast<std::size_t>(r)] != 0);
    WriteMarks(changes, [&] {
        for (int r = 0; r < rows_; ++r)
            if (table_.IsSelected(r) != (on[static_cast<std::size_t>(r)] != 0)) table_.SetSelected(r, on[static_cast<std::size_t>(r)] != 0);
    });
}

void TableModel::ViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // The selection is being set from the table's own marks, so there is nothing to write back.
    if (showingSelection_) return;
    // A sorting or filtering proxy may sit between this model and the view.
    std::vector<std::pair<int, bool>> marks;
    // Deselected rows are written before selected ones, so a row found in both ends up marked.
    for (const QItemSelectionRange& r : SourceSelection(deselected))
        for (int row = r.top(); row <= r.bottom(); ++row) marks.emplace_back(row, false);
    for (const QItemSelectionRange& r : SourceSelection(selected))
        for (int row = r.top(); row <= r.bottom(); ++row) marks.emplace_back(row, true);
    WriteMarks(static_cast<int>(marks.size()), [&] {
        for (const auto& [row, on] : marks) table_.SetSelected(row, on);
    });
}

void TableModel::ShowTableSelection() {
    if (!view_ || !view_->selectionModel() || rows_ == 0 || columns_.empty()) return;
    QItemSelection selection;
    int start = -1;
    // Joins neighbouring marked rows into one range each. The loop runs one past the last row so
    // that a run reaching the end is closed too: of five rows with 1, 2 and 4 marked, it selects 1
    // to 2, and then 4 when row is 5.
    for (int row = 0; row <= rows_; ++row) {
        const bool on = row < rows_ && table_.IsSelected(row);
        if (on && start < 0) start = row;
        if (!on && start >= 0) {
            selection.select(index(start, 0), index(row - 1, static_cast<int>(columns_.size()) - 1));
            start = -1;
        }
    }
    // The select call emits selectionChanged before it returns; the flag makes
    // ViewSelectionChanged ignore it.
    showingSelection_ = true;
    view_->selectionModel()->select(ViewSelection(view_, selection), QItemSelectionModel::ClearAndSelect);
    showingSelection_ = false;
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const QIcon& TableModel::KindImage(int kind) const {
    // Filled once and never resized afterwards, so the returned references stay valid. A kind out
    // of range gets image 0.
    if (kindImages_.empty())
        for (int i = 0; i < kFileKindImageCount; ++i) kindImages_.push_back(FileKindImage(i));
    return kindImages_[static_cast<std::size_t>(kind >= 0 && kind < kFileKindImageCount ? kind : 0)];
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return QVariant();
    const int column = index.column();
    // The file list's own cell rules go first; the general answers below serve the cells and roles
    // they leave open.
    if (QVariant shown = FileListCell(table_, columns_, index.row(), column, role); shown.isValid()) return shown;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return Q(table_.Cell(index.row(), column));
        case Qt::TextAlignmentRole:
            if (column < static_cast<int>(columns_.size()) && ColumnRightAligned(columns_[column]))
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::CheckStateRole:
            if (!checkable_ || column != 0) return QVariant();
            return table_.IsRowChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole: {
            // Only a table whose second column is headed "Type" gets pictures, and only in its
            // first column.
            if (column != 0 || columns_.size() < 2 || columns_[1] != "Type") return QVariant();
            const FileRow row = FileRow::Read(table_, index.row());
            const QString name = Q(row.name);
            if (row.IsFolder()) return FileIcon(name, true, row.IsDeleted(), KindImage(kFolderIcon));
            return FileIcon(name, false, row.IsDeleted(), KindImage(ClassifyByName(row.name, false).icon));
        }
        default: return QVariant();
    }
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkable_ || role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
    const bool on = value.toInt() == Qt::Checked;
    WriteMarks(1, [&] { table_.SetRowChecked(index.row(), on); });
    // WriteMarks has normally taken this write's version as seen, so Refresh would not announce
    // it; the view is told here.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size()))
        return QVariant();
    if (role == Qt::DisplayRole) return Q(columns_[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole && ColumnRightAligned(columns_[static_cast<std::size_t>(section)]))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

}  // namespace salvora::ui
