#include <gtest/gtest.h>

#include <random>

#include "base/record_table.h"
#include "session/tables.h"

namespace salvora {
namespace {

TEST(RecordTable, CellsConvertAndCutLikeFixedBuffers) {
    RecordTable t({"a", "b", "c"});
    int r = t.AppendRow("first");
    t.SetCell(r, 2, "4294967295");
    EXPECT_EQ(t.CellInt(r, 2), -1);
    EXPECT_EQ(t.Cell(r, 1), "");  // never set
    EXPECT_EQ(t.Cell(r, "c"), "4294967295");
    t.SetCell(r, 1, std::string(300, 'x'));
    EXPECT_EQ(t.CellBounded(r, 1, 255).size(), 254u);
    EXPECT_EQ(t.CellInt(r, 0), 0);  // not a number
    t.SetCell(r, 0, "  -12abc");
    EXPECT_EQ(t.CellInt(r, 0), -12);
    t.SetCell(r, 2, "");
    EXPECT_EQ(t.Cell(r, 2), "");
    EXPECT_EQ(t.Cell(r, 1).size(), 300u);
    EXPECT_EQ(t.Cell(5, 0), "");  // outside the table
}

// Random inserts and deletes against a plain vector, across block splits.
TEST(RecordTable, KeepsOrderThroughInsertsAndDeletes) {
    RecordTable t({"v"});
    std::vector<std::string> model;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        if (model.empty() || rng() % 3 != 0) {
            int pos = static_cast<int>(rng() % (model.size() + 1));
            std::string v = std::to_string(i);
            EXPECT_EQ(t.InsertRow(pos, v), pos);
            model.insert(model.begin() + pos, v);
        } else {
            int pos = static_cast<int>(rng() % model.size());
            t.DeleteRow(pos);
            model.erase(model.begin() + pos);
        }
    }
    ASSERT_EQ(t.RowCount(), static_cast<int>(model.size()));
    for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(t.Cell(static_cast<int>(i), 0), model[i]) << i;
}

// The professional browse inserts at 0, 1, 2, ... ahead of a row that must end last.
TEST(RecordTable, ManyFrontInsertsStayLinear) {
    RecordTable t({"Name", "self"});
    t.AppendRow("Lost");
    for (int i = 0; i < 200000; ++i) {
        int r = t.InsertRow(i, "DIR" + std::to_string(i));
        t.SetCell(r, 1, std::to_string(i));
    }
    EXPECT_EQ(t.RowCount(), 200001);
    EXPECT_EQ(t.Cell(200000, 0), "Lost");
    EXPECT_EQ(t.Cell(123456, 1), "123456");
    // Deleting while scanning from the front.
    for (int r = 0; r < t.RowCount();) {
        if (t.CellInt(r, 1) % 2) t.DeleteRow(r);
        else ++r;
    }
    EXPECT_EQ(t.RowCount(), 100001);
    EXPECT_EQ(t.Cell(2, 0), "DIR4");
}

// A whole row inserted at once holds what its first cell and SetCell of
// the others leave: empty cells between filled ones, none trailing, texts
// cut at a NUL.
TEST(RecordTable, WholeRowMatchesCellByCell) {
    using namespace std::string_literals;
    const std::vector<std::vector<std::string>> rows = {
        {},
        {""},
        {"", "", ""},
        {"a"},
        {"a", "", "b"},
        {"a", "b", "", ""},
        {"", "x"},
        {"n\0ame"s, "\0gone"s, "c"},
        {"a", "\0"s, ""},
        {"", "", "", "", "", "", "", "", "", "FOLDER", "1"},
    };
    for (const auto& cells : rows) {
        RecordTable whole({"a", "b", "c", "d"}), byCell({"a", "b", "c", "d"});
        whole.AppendRow("before");
        byCell.AppendRow("before");
        EXPECT_EQ(whole.InsertWholeRow(0, cells), 0);
        const int r = byCell.InsertRow(0, cells.empty() ? std::string() : cells[0]);
        for (std::size_t c = 1; c < cells.size(); ++c) byCell.SetCell(r, static_cast<int>(c), cells[c]);
        ASSERT_EQ(whole.RowCount(), 2);
        for (int c = 0; c < 12; ++c) EXPECT_EQ(whole.Cell(0, c), byCell.Cell(0, c)) << "column " << c;
        // Setting a cell afterwards finds the same cell boundaries.
        whole.SetCell(0, 5, "late");
        byCell.SetCell(0, 5, "late");
        for (int c = 0; c < 12; ++c) EXPECT_EQ(whole.Cell(0, c), byCell.Cell(0, c)) << "column " << c;
        EXPECT_EQ(whole.Cell(1, 0), "before");
        // Views of the row hold what the cells hold; a row outside the table is all empty.
        for (int row : {0, 1, 2, -1}) {
            std::vector<std::string> seen;
            whole.VisitRow(row, 12, [&](std::span<const std::string_view> views) {
                seen.assign(views.begin(), views.end());
            });
            ASSERT_EQ(seen.size(), 12u);
            for (int c = 0; c < 12; ++c) EXPECT_EQ(seen[c], whole.Cell(row, c)) << "row " << row << " column " << c;
        }
    }
}

// A column scan sees every row in order across block splits.
TEST(RecordTable, ColumnScanSeesEveryRowInOrder) {
    RecordTable t({"v", "parent"});
    std::vector<std::string> model;
    std::mt19937 rng(11);
    for (int i = 0; i < 9000; ++i) {
        const int pos = static_cast<int>(rng() % (model.size() + 1));
        t.InsertWholeRow(pos, std::vector<std::string>{"r" + std::to_string(i), std::to_string(i % 13)});
        model.insert(model.begin() + pos, std::to_string(i % 13));
        if (i % 5 == 0) {
            const int gone = static_cast<int>(rng() % model.size());
            t.DeleteRow(gone);
            model.erase(model.begin() + gone);
        }
    }
    std::vector<std::string> scanned;
    t.ForEachCell(1, [&](int row, std::string_view cell) {
        EXPECT_EQ(row, static_cast<int>(scanned.size()));
        scanned.emplace_back(cell);
    });
    EXPECT_EQ(scanned, model);
}

TEST(Tables, ColumnsInHeaderOrder) {
    Tables tables;
    EXPECT_EQ(tables.FatEntryTable.ColumnIndex("Deleted"), col::Deleted);
    EXPECT_EQ(tables.LostDirTable.ColumnIndex("First Run"), col::LdFirstRun);
    EXPECT_EQ(tables.FileSystemTable2.ColumnIndex("PartType"), col::FsPartType);
    EXPECT_EQ(tables.MftRecordTable.ColumnIndex("fsNumber"), col::MrFsNumber);
    EXPECT_EQ(tables.NtfsEntryTable.ColumnIndex("Deleted"), col::NeDeleted);
}

}  // namespace
}  // namespace salvora
