/*
 * Holds a table of text rows that several threads may use, with fast access by row number even
 * when rows are inserted or deleted in the middle. Each row is one string of cells joined by NUL,
 * and the rows lie in blocks of limited size. A Fenwick tree over the block sizes turns a row
 * number into a block and an offset, so each change of a block's size or of the number of blocks
 * must update it. Public methods take the mutex, which is not recursive; the Locked methods,
 * RowAt, Locate and the index methods expect it to be held already.
 */
#include "base/record_table.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"

namespace salvora {

namespace {
constexpr std::size_t kBlockMax = 2048;  // a block splits in two beyond this

// Walks over the separators before the column. In "a", NUL, "b", column 1 starts at 2 and gives
// "b"; column 2 has no separator before it and gives an empty text, just as an empty cell does.
std::string_view CellOf(const std::string& cells, int column) {
    std::size_t pos = 0;
    for (int c = 0; c < column; ++c) {
        std::size_t sep = cells.find('\0', pos);
        if (sep == std::string::npos) return {};
        pos = sep + 1;
    }
    if (pos > cells.size()) return {};
    std::size_t end = cells.find('\0', pos);
    if (end == std::string::npos) end = cells.size();
    return std::string_view(cells).substr(pos, end - pos);
}

void SetCellOf(std::string& cells, int column, std::string_view text) {
    // Count the cells present: n separators mean n+1 cells.
    int present = 1;
    for (char ch : cells)
        if (ch == '\0') ++present;
    if (column >= present) {
        // An absent cell already reads as empty, so the row need not grow.
        if (text.empty()) return;
        // Adds the separators up to the column: a row holding only "a" has 1 cell, so setting
        // column 2 appends 2 NULs and then the text.
        cells.append(static_cast<std::size_t>(column - present + 1), '\0');
        cells.append(text);
        return;
    }
    std::size_t pos = 0;
    for (int c = 0; c < column; ++c) pos = cells.find('\0', pos) + 1;
    std::size_t end = cells.find('\0', pos);
    if (end == std::string::npos) end = cells.size();
    cells.replace(pos, end - pos, text);
}

// Cell texts never hold NUL: a C string ends there.
std::string_view UpToNul(std::string_view s) {
    std::size_t n = s.find('\0');
    return n == std::string_view::npos ? s : s.substr(0, n);
}
}  // namespace

RecordTable::RecordTable(std::vector<std::string> columns) : columns_(std::move(columns)) {}

std::vector<std::string> RecordTable::Columns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return columns_;
}

void RecordTable::SetColumns(std::vector<std::string> columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    columns_ = std::move(columns);
    // Changes to columns, rows and cells raise the version, so a caller can compare two values to
    // see whether to read again.
    ++version_;
}

void RecordTable::AddColumn(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    columns_.push_back(name);
    ++version_;
}

void RecordTable::DeleteColumn(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= columns_.size()) return;
    columns_.erase(columns_.begin() + index);
    ++version_;
}

int RecordTable::ColumnCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(columns_.size());
}

// The caller holds mutex_. If a name occurs twice, the first column is found.
int RecordTable::ColumnIndexLocked(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == name) return static_cast<int>(i);
    return -1;
}

int RecordTable::ColumnIndex(std::string_view name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ColumnIndexLocked(name);
}

// Builds the tree in one pass, counting from 1, with each node handing its sum to its parent.
// Block sizes 5, 3 and 4 give the nodes 5, 8 and 4: node 2 covers the first two blocks, node 3
// only the third.
void RecordTable::RebuildIndex() {
    fenwick_.assign(blocks_.size() + 1, 0);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        std::size_t j = i + 1;
        fenwick_[j] += static_cast<long>(blocks_[i].size());
        // j & (~j + 1) is the lowest set bit of j: for 6 it is 2, so the parent is 8.
        std::size_t parent = j + (j & (~j + 1));
        if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[j];
    }
}

// Valid only while the blocks keep their numbers; adding or removing a block needs RebuildIndex.
void RecordTable::FenwickAdd(std::size_t block, long delta) {
    for (std::size_t j = block + 1; j < fenwick_.size(); j += j & (~j + 1)) fenwick_[j] += delta;
}

// Needs row < rows_; a larger one could give a block past the end. With block sizes 5, 3 and 4,
// row 9 first skips two blocks (8 rows), leaving 1; the third block's 4 rows are more than that,
// so the result is block 2, offset 1.
RecordTable::Loc RecordTable::Locate(std::size_t row) const {
    // Largest prefix of whole blocks whose size sum is <= row.
    std::size_t pos = 0;
    std::size_t remaining = row;
    std::size_t step = 1;
    while (step * 2 < fenwick_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        std::size_t next = pos + step;
        // Equality moves on as well, since a row equal to the sum is the first of the following
        // block: row 5 above is block 1, offset 0.
        if (next < fenwick_.size() && static_cast<std::size_t>(fenwick_[next]) <= remaining) {
            pos = next;
            remaining -= static_cast<std::size_t>(fenwick_[next]);
        }
    }
    return {pos, remaining};
}

// The pointer holds only under the lock and until rows are next inserted, deleted or cleared,
// because those move or free the row data.
RecordTable::RowData* RecordTable::RowAt(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_) return nullptr;
    Loc loc = Locate(static_cast<std::size_t>(row));
    return &blocks_[loc.block][loc.offset];
}

const RecordTable::RowData* RecordTable::RowAt(int row) const {
    return const_cast<RecordTable*>(this)->RowAt(row);
}

int RecordTable::InsertRow(int position, const std::string& firstCell) {
    std::lock_guard<std::mutex> lock(mutex_);
    return InsertRowLocked(position, std::string(UpToNul(firstCell)));
}

// The cells "a", "", "c", "" are stored as "a", NUL, NUL, "c". The first cell counts even when
// empty, so a row has at least one.
int RecordTable::InsertWholeRow(int position, std::span<const std::string_view> cells) {
    // Joined as setting the cells one by one would leave them: empty cells
    // between filled ones kept, trailing empty ones omitted.
    std::size_t used = cells.size();
    while (used > 1 && UpToNul(cells[used - 1]).empty()) --used;
    std::size_t length = 0;
    // An upper bound, as UpToNul may shorten a cell; it spares the string from growing while it is
    // joined.
    for (std::size_t c = 0; c < used; ++c) length += cells[c].size() + 1;
    std::string joined;
    joined.reserve(length);
    for (std::size_t c = 0; c < used; ++c) {
        if (c) joined += '\0';
        joined += UpToNul(cells[c]);
    }
    // Taken only now, so that the joining does not hold up other threads.
    std::lock_guard<std::mutex> lock(mutex_);
    return InsertRowLocked(position, std::move(joined));
}

int RecordTable::InsertWholeRow(int position, const std::vector<std::string>& cells) {
    std::vector<std::string_view> views(cells.begin(), cells.end());
    return InsertWholeRow(position, std::span<const std::string_view>(views));
}

int RecordTable::InsertRowLocked(int position, std::string cells) {
    // A negative position means the front and one past the end means the end; the position
    // actually used is returned.
    std::size_t pos = position < 0 ? 0 : static_cast<std::size_t>(position);
    if (pos > rows_) pos = rows_;
    RowData data;
    data.cells = std::move(cells);
    if (blocks_.empty()) {
        blocks_.emplace_back();
        blocks_.back().reserve(64);
        // The tree needs a node for the new block before FenwickAdd can count the row.
        RebuildIndex();
    }
    Loc loc;
    // Locate works only for an existing row, so an append goes straight to the end of the last
    // block. This also covers the empty table.
    if (pos == rows_) {
        loc = {blocks_.size() - 1, blocks_.back().size()};
    } else {
        loc = Locate(pos);
    }
    auto& block = blocks_[loc.block];
    block.insert(block.begin() + static_cast<long>(loc.offset), std::move(data));
    ++rows_;
    ++version_;
    if (block.size() > kBlockMax) {
        // At 2049 rows, 1024 stay and 1025 move to a new block right behind, which keeps the row
        // order.
        std::vector<RowData> tail(std::make_move_iterator(block.begin() + kBlockMax / 2),
                                  std::make_move_iterator(block.end()));
        block.resize(kBlockMax / 2);
        // Inserting into blocks_ may move the blocks, so the reference block must not be used
        // after this.
        blocks_.insert(blocks_.begin() + static_cast<long>(loc.block) + 1, std::move(tail));
        RebuildIndex();
    } else {
        FenwickAdd(loc.block, 1);
    }
    return static_cast<int>(pos);
}

int RecordTable::AppendRow(const std::vector<std::string>& cells) {
    // InsertRowLocked lowers this position to the row count, under the same lock as the insert, so
    // the row lands at the end even when other threads add rows.
    return InsertWholeRow(std::numeric_limits<int>::max(), cells);
}

// visit runs with the mutex held, so it must not call back into this table, and the views it gets
// end with the call. It receives the same number of cells for a short or missing row, the absent
// ones empty.
void RecordTable::VisitRow(int row, std::size_t count,
                           const std::function<void(std::span<const std::string_view>)>& visit) const {
    std::array<std::string_view, kMaxVisitedCells> cells;
    count = std::min(count, kMaxVisitedCells);
    std::size_t c = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const RowData* r = RowAt(row)) {
        // One pass over the joined cells: most are a few digits, shorter
        // than a library search is worth.
        const char* p = r->cells.data();
        const char* const end = p + r->cells.size();
        // Stepping over the separator with ++p starts the next cell, so a row ending in NUL still
        // yields a last, empty cell before the end is seen.
        for (const char* start = p; c < count; start = ++p) {
            while (p != end && *p != '\0') ++p;
            cells[c++] = std::string_view(start, static_cast<std::size_t>(p - start));
            if (p == end) break;
        }
    }
    for (; c < count; ++c) cells[c] = {};
    visit(std::span<const std::string_view>(cells.data(), count));
}

// The mutex is held for the whole walk: visit must not call this table, and must copy a cell it
// wants to keep.
void RecordTable::ForEachCell(int column, const std::function<void(int row, std::string_view cell)>& visit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (column < 0) return;
    // Blocks and the rows in them lie in table order, so counting along gives the row numbers
    // without Locate.
    int row = 0;
    for (const std::vector<RowData>& block : blocks_)
        for (const RowData& r : block) visit(row++, CellOf(r.cells, column));
}

void RecordTable::SetCell(int row, int column, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (column < 0) return;
    RowData* r = RowAt(row);
    if (!r) return;
    // A NUL inside the text would split it into two cells and shift the columns behind it, so the
    // text is cut there.
    SetCellOf(r->cells, column, UpToNul(text));
    ++version_;
}

void RecordTable::SetCell(int row, std::string_view column, const std::string& text) {
    int index = ColumnIndex(column);
    if (index >= 0) SetCell(row, index, text);
}

// Returns a copy, as a view into the row could dangle once the lock is released.
std::string RecordTable::CellLocked(int row, int column) const {
    if (column < 0) return {};
    const RowData* r = RowAt(row);
    if (!r) return {};
    return std::string(CellOf(r->cells, column));
}

std::string RecordTable::Cell(int row, int column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return CellLocked(row, column);
}

std::string RecordTable::Cell(int row, std::string_view column) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Name lookup and read share one lock, so no column change can fall between them. An unknown
    // name gives -1, which reads as an empty text.
    return CellLocked(row, ColumnIndexLocked(column));
}

std::string RecordTable::CellBounded(int row, int column, std::size_t bufferSize) const {
    return CutToBuffer(Cell(row, column), bufferSize);
}

std::int32_t RecordTable::CellInt(int row, int column) const { return DecimalToInt32(Cell(row, column)); }

std::int32_t RecordTable::CellInt(int row, std::string_view column) const {
    return DecimalToInt32(Cell(row, column));
}

// Gives one entry per column: short rows are filled with empty texts and cells beyond the last
// column are left out. A missing row gives an empty vector.
std::vector<std::string> RecordTable::Row(int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    const RowData* r = RowAt(row);
    if (!r) return out;
    // One pass over the joined cells.
    out.reserve(columns_.size());
    std::string_view rest(r->cells);
    bool more = true;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (!more) {
            out.emplace_back();
            continue;
        }
        const std::size_t sep = rest.find('\0');
        if (sep == std::string_view::npos) {
            out.emplace_back(rest);
            // The last stored cell has been taken, so the remaining columns get empty texts.
            more = false;
        } else {
            out.emplace_back(rest.substr(0, sep));
            rest.remove_prefix(sep + 1);
        }
    }
    return out;
}

void RecordTable::DeleteRow(int row) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (row < 0 || static_cast<std::size_t>(row) >= rows_) return;
    Loc loc = Locate(static_cast<std::size_t>(row));
    auto& block = blocks_[loc.block];
    block.erase(block.begin() + static_cast<long>(loc.offset));
    --rows_;
    ++version_;
    // The last remaining block is kept even when empty, and a later insert fills it again. Any
    // other emptied block goes, which renumbers those behind it, so the tree is rebuilt.
    if (block.empty() && blocks_.size() > 1) {
        blocks_.erase(blocks_.begin() + static_cast<long>(loc.block));
        RebuildIndex();
    } else {
        FenwickAdd(loc.block, -1);
    }
}

void RecordTable::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
    // Goes together with the blocks; the next insert finds no blocks and builds both anew. The
    // columns stay.
    fenwick_.clear();
    rows_ = 0;
    ++version_;
}

int RecordTable::RowCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(rows_);
}

void RecordTable::SetSelected(int row, bool selected) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Bit 1 of marks is the selection and bit 2 the check mark, so changing one leaves the other.
    // They are stored in the row and move with it when rows are inserted before it.
    if (RowData* r = RowAt(row)) r->marks = selected ? (r->marks | 1u) : (r->marks & ~1u);
    ++version_;
}

bool RecordTable::IsSelected(int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const RowData* r = RowAt(row);
    return r && (r->marks & 1u);
}

void RecordTable::SetRowChecked(int row, bool checked) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (RowData* r = RowAt(row)) r->marks = checked ? (r->marks | 2u) : (r->marks & ~2u);
    ++version_;
}

bool RecordTable::IsRowChecked(int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const RowData* r = RowAt(row);
    return r && (r->marks & 2u);
}

std::uint64_t RecordTable::Version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

}  // namespace salvora
