#pragma once
// A visible record table (ResultList, FileTypeChecklist, RecoveredFilesList)
// shown through a list model that answers from the table's rows. The window
// asks it to Refresh on its own thread; the table's version tells whether
// anything changed since, and the row count the view sees changes only then.
// The view's selection and check boxes are written into the table's row
// marks, where the save run and raw recovery read them.
#include <QAbstractTableModel>
#include <QIcon>
#include <QItemSelection>
#include <string>
#include <vector>

#include "base/record_table.h"

class QAbstractItemView;

namespace salvora::ui {

class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TableModel(RecordTable& table, bool checkable, QObject* parent = nullptr);

    RecordTable& Table() { return table_; }
    // Follows the table when it changed; true when the rows or columns did.
    bool Refresh();
    const std::vector<std::string>& Columns() const { return columns_; }
    // The view whose selection mirrors the table's selection marks.
    void BindSelection(QAbstractItemView* view);
    // The table's marks become exactly these rows.
    void MarkOnly(const std::vector<int>& rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void columnsChanged();

private:
    void ViewSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void ShowTableSelection();
    // Runs writes to the table's marks; the version they move is not a change to follow.
    template <class F>
    void WriteMarks(int count, F&& write);

    RecordTable& table_;
    bool checkable_;
    int rows_ = 0;
    std::vector<std::string> columns_;
    std::uint64_t version_ = ~std::uint64_t(0);
    QAbstractItemView* view_ = nullptr;
    bool showingSelection_ = false;
    // The file kinds' pictures, made when first shown.
    const QIcon& KindImage(int kind) const;
    mutable std::vector<QIcon> kindImages_;
};

}  // namespace salvora::ui
