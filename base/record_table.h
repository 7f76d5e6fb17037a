#pragma once
// An ordered table of text rows under named columns: the working memory of the
// engines. Rows keep insertion order; insertion at a position and deletion
// while scanning stay cheap for millions of rows (rows live in bounded blocks
// indexed by a Fenwick tree over the block sizes). Every operation locks the
// table, so a view may read while a worker writes.
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace salvora {

class RecordTable {
public:
    explicit RecordTable(std::vector<std::string> columns = {});
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    // Columns.
    std::vector<std::string> Columns() const;
    void SetColumns(std::vector<std::string> columns);
    void AddColumn(const std::string& name);
    void DeleteColumn(int index);
    int ColumnCount() const;
    // Index of a column by its header text, -1 when absent.
    int ColumnIndex(std::string_view name) const;

    // Rows. A row is created by inserting its first cell at a position
    // (clamped to the row count); the position of the new row is returned.
    int InsertRow(int position, const std::string& firstCell);
    int AppendRow(const std::string& firstCell) { return InsertRow(RowCount(), firstCell); }
    // A whole row inserted at once, as inserting its first cell and setting
    // the others would leave it.
    int InsertWholeRow(int position, std::span<const std::string_view> cells);
    int InsertWholeRow(int position, const std::vector<std::string>& cells);
    int AppendRow(const std::vector<std::string>& cells);
    void SetCell(int row, int column, const std::string& text);
    void SetCell(int row, std::string_view column, const std::string& text);
    // Cell text; empty for a cell never set or outside the table.
    std::string Cell(int row, int column) const;
    std::string Cell(int row, std::string_view column) const;
    // The cell as read into a buffer of bufferSize characters (cut to bufferSize-1).
    std::string CellBounded(int row, int column, std::size_t bufferSize) const;
    // Decimal value wrapping at 32 bits (4294967295 reads as -1).
    std::int32_t CellInt(int row, int column) const;
    std::int32_t CellInt(int row, std::string_view column) const;
    std::vector<std::string> Row(int row) const;
    // Hands the row's first `count` cells to visit as views into the table,
    // under one lock and without copying them (cells never set, and every
    // cell of a row outside the table, are empty). visit must not call the
    // table. count is at most kMaxVisitedCells.
    static constexpr std::size_t kMaxVisitedCells = 16;
    void VisitRow(int row, std::size_t count, const std::function<void(std::span<const std::string_view>)>& visit) const;
    // Hands every row's cell of a column to visit, in row order, under one
    // lock: a scan over a million rows without a lookup per row. visit must
    // not call the table.
    void ForEachCell(int column, const std::function<void(int row, std::string_view cell)>& visit) const;
    void DeleteRow(int row);
    void Clear();
    int RowCount() const;

    // Per-row marks used by the visible lists (selection, check box).
    void SetSelected(int row, bool selected);
    bool IsSelected(int row) const;
    void SetRowChecked(int row, bool checked);
    bool IsRowChecked(int row) const;

    // Bumped on every change, so a view can tell it must redraw.
    std::uint64_t Version() const;

private:
    struct RowData {
        std::string cells;  // cells joined by '\0', trailing empty cells omitted
        std::uint8_t marks = 0;
    };
    struct Loc {
        std::size_t block;
        std::size_t offset;
    };

    int InsertRowLocked(int position, std::string cells);
    Loc Locate(std::size_t row) const;
    RowData* RowAt(int row);
    const RowData* RowAt(int row) const;
    void RebuildIndex();
    void FenwickAdd(std::size_t block, long delta);
    int ColumnIndexLocked(std::string_view name) const;
    std::string CellLocked(int row, int column) const;

    mutable std::mutex mutex_;
    std::vector<std::string> columns_;
    std::vector<std::vector<RowData>> blocks_;
    std::vector<long> fenwick_;  // 1-based partial sums of block sizes
    std::size_t rows_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace salvora
