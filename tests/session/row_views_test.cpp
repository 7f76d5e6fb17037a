// The typed row views write the cells the tables have always held and read
// back the values the engines take from them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session/row_views.h"
#include "session/tables.h"

namespace salvora {
namespace {

using Cells = std::vector<std::string>;

// One row kind per case: `write` adds a row to the table named by `table`, and `expected` lists
// the cells across that table's whole width. A cell the writer leaves unset must therefore be
// listed as an empty string, as in ntfs_boot_sector, whose last four cells are empty.
struct WriteCase {
    const char* name;
    TableId table;
    std::function<void(RecordTable&)> write;
    Cells expected;  // the row as RecordTable::Row gives it
};

class RowWriters : public ::testing::TestWithParam<WriteCase> {};

// Each case gets fresh tables, so a row count of 1 shows that the writer added exactly one row.
// That check is an ASSERT because row 0 is read next.
TEST_P(RowWriters, WriteTheCellsOfTheirKindOfRow) {
    const WriteCase& c = GetParam();
    Tables tables;
    RecordTable& t = tables.Get(c.table);
    c.write(t);
    ASSERT_EQ(t.RowCount(), 1);
    EXPECT_EQ(t.Row(0), c.expected);
}

// The shared source for the write cases that convert a swept entry into other row kinds. Sector
// 200, parent 5 and self 40 differ so that swapped columns show: the swept row stores parent
// before self, while the lost-folder and entry rows store self before parent.
NtfsEntryRow SweptFolder() {
    NtfsEntryRow e;
    e.name = "Docs";
    e.sector = 200;
    e.parent = 5;
    e.self = 40;
    e.size = 0;
    e.type = "FOLDER";
    // A negative time checks that the cell is written signed: it must come out as "-7", not as the
    // unsigned 4294967289.
    e.created = -7;
    e.firstRun = 10;
    e.deleted = true;
    return e;
}

// The case names become the test names, so they must stay unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Views, RowWriters,
    ::testing::Values(
        WriteCase{"lost_folder_ntfs", TableId::FatEntryTable,
                  [](RecordTable& t) { EntryRow::LostFolder("5").Append(t); },
                  {"Lost", "0", "268435455", "5", "0", "0", "0", "16", "0", "FOLDER", ""}},
        WriteCase{"fat_directory", TableId::FatEntryTable,
                  [](RecordTable& t) { EntryRow::FatDirectory(3, 5000000000ull, 7, 2, 0x2E21, 0x4A30, 0, 0x10).Append(t); },
                  {"Dir3", "5000000000", "7", "2", "11809", "18992", "0", "16", "0", "FOLDER", ""}},
        WriteCase{"ntfs_walk_folder", TableId::FatEntryTable,
                  [](RecordTable& t) { EntryRow::NtfsFolder("A", 70, 35, 5, -1, true).Append(t); },
                  {"A", "70", "35", "5", "-1", "", "0", "", "", "FOLDER", "1"}},
        WriteCase{"ntfs_walk_file", TableId::FatEntryTable2,
                  [](RecordTable& t) { EntryRow::NtfsFile("b.txt", 72, 36, 35, 9, 4294967295u, false).Append(t); },
                  {"b.txt", "72", "36", "35", "9", "", "4294967295", "", "", "FILE", ""}},
        WriteCase{"fat_boot_sector", TableId::FileSystemTable,
                  [](RecordTable& t) {
                      // 4294967296 is 2^32, so a first cell cut to 32 bits would show "0". The
                      // eleven values all differ, which pins each one to its column.
                      FatVolumeRow b{4294967296ull, 100, 8, 32, 263, 4, 231, 67, 167, 99999, "FAT16"};
                      b.Insert(t, 0);
                  },
                  {"4294967296", "100", "8", "32", "263", "4", "231", "67", "167", "99999", "FAT16"}},
        WriteCase{"fat_deduced_volume", TableId::FileSystemTable2,
                  [](RecordTable& t) { FatVolumeRow::InsertDeduced(t, 0, 8, 1920, "FAT32"); },
                  {"0", "", "8", "", "", "", "1920", "", "", "", "FAT32"}},
        WriteCase{"ntfs_boot_sector", TableId::FileSystemTable,
                  [](RecordTable& t) { NtfsBootRow{2048, 8, 8, 409599, 4, 25599}.Insert(t, 0); },
                  {"2048", "8", "8", "2", "409599", "4", "25599", "", "", "", ""}},
        WriteCase{"ntfs_volume", TableId::FileSystemTable2,
                  [](RecordTable& t) { NtfsVolumeRow{2048, 411647, 8}.Append(t); },
                  {"2048", "411647", "8", "", "", "", "2048", "", "", "", "NTFS"}},
        WriteCase{"fat_lost_directory", TableId::LostDirTable,
                  [](RecordTable& t) { FatLostDirRow{700, 0x10003, 2, 0, 0x2E21, 0x4A30}.Insert(t, 0); },
                  {"700", "65539", "2", "0", "11809", "18992", ""}},
        WriteCase{"ntfs_lost_folder_from_entry", TableId::LostDirTable,
                  [](RecordTable& t) { SweptFolder().LostFolder().Append(t); },
                  {"200", "40", "5", "0", "-7", "Docs", "10"}},
        WriteCase{"ntfs_unnumbered_folder", TableId::LostDirTable,
                  [](RecordTable& t) { t.AppendRow(NtfsUnnumberedFolderRow{"Docs", 12, 5, -7}.Cells()); },
                  {"Docs", "12", "5", "", "-7", "", ""}},
        WriteCase{"index_block", TableId::MftRecordTable,
                  [](RecordTable& t) { MftRecordRow{263, 40, 0, 0xFFFFFFFFu}.Insert(t, 0); },
                  {"263", "40", "0", "4294967295"}},
        WriteCase{"swept_folder", TableId::NtfsEntryTable, [](RecordTable& t) { SweptFolder().Insert(t, 0); },
                  {"Docs", "200", "5", "40", "0", "FOLDER", "0", "-7", "10", "1"}},
        WriteCase{"professional_fat_folder", TableId::FatEntryTable,
                  [](RecordTable& t) { FatLostDirRow{700, 9, 2, 1, 5, 6}.Folder(4).Insert(t, 0); },
                  {"DIR4", "700", "9", "2", "5", "6", "0", "16", "", "FOLDER", ""}},
        WriteCase{"professional_ntfs_folder", TableId::FatEntryTable,
                  [](RecordTable& t) { SweptFolder().LostFolder().Folder().Insert(t, 0); },
                  {"Docs", "", "40", "5", "-7", "", "", "16", "", "FOLDER", ""}},
        WriteCase{"professional_ntfs_file", TableId::FatEntryTable2,
                  [](RecordTable& t) {
                      // Turns the folder entry into a file. The written type cell is "FILE"
                      // although the entry says "File", and the first run, 10, appears in no cell
                      // of the entry row.
                      NtfsEntryRow f = SweptFolder();
                      f.type = "File";
                      f.size = 123;
                      f.File().Append(t);
                  },
                  {"Docs", "200", "40", "5", "-7", "", "123", "", "", "FILE", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The values the engines take from rows written by hand, with the cells that
// hold something other than their header says and the 32-bit wrap.
TEST(RowReaders, ReadTheValuesWhereTheTablesKeepThem) {
    Tables t;
    // Cells two and three differ here (8 and 16), so mixing up cluster size and index record size
    // would fail. The fourth cell, "2", has no check of its own; the total comes from the fifth.
    t.FileSystemTable.AppendRow(Cells{"2048", "8", "16", "2", "409599", "4", "25599"});
    const NtfsBootRow boot = NtfsBootRow::Read(t.FileSystemTable, 0);
    EXPECT_EQ(boot.sector, 2048u);
    EXPECT_EQ(boot.sectorsPerCluster, 8u);
    EXPECT_EQ(boot.indexRecordSectors, 16u);
    EXPECT_EQ(boot.totalSectors, 409599u);
    EXPECT_EQ(boot.mftCluster, 4u);
    EXPECT_EQ(boot.mftMirrorCluster, 25599u);

    // The summary takes its values from cells 2, 6 and 10, counted from 0. The deduced FAT row and
    // the NTFS volume row both fill these, so one reader serves both kinds.
    t.FileSystemTable2.AppendRow(Cells{"0", "", "8", "", "", "", "1920", "", "", "", "FAT32"});
    const VolumeSummary v = VolumeSummary::Read(t.FileSystemTable2, 0);
    EXPECT_EQ(v.type, "FAT32");
    EXPECT_EQ(v.cluster0Start, 1920u);
    EXPECT_EQ(v.sectorsPerCluster, 8u);
    // Reading the full FAT row must also work when seven of its cells are empty, as they are in a
    // deduced volume.
    EXPECT_EQ(FatVolumeRow::Read(t.FileSystemTable2, 0).firstFat, 0u);

    // The sector exceeds 32 bits; cut short, 5000000000 would read as 705032704.
    t.LostDirTable.AppendRow(Cells{"5000000000", "3", "2", "-1", "1", "2"});
    const FatLostDirRow dir = FatLostDirRow::Read(t.LostDirTable, 0);
    EXPECT_EQ(dir.sector, 5000000000ull);
    EXPECT_EQ(dir.fileSystem, -1);
    // The same table also holds NTFS rows with another cell layout. Here the file system number
    // stays 4294967295 and is not folded to -1. This is the table's second row, hence index 1
    // below.
    t.LostDirTable.AppendRow(Cells{"200", "40", "5", "4294967295", "-7", "Docs", "10"});
    const NtfsLostFolderRow folder = NtfsLostFolderRow::Read(t.LostDirTable, 1);
    EXPECT_EQ(folder.fileSystem, 4294967295LL);
    EXPECT_EQ(folder.name, "Docs");
    EXPECT_EQ(folder.created, -7);

    t.MftRecordTable.AppendRow(Cells{"263", "40", "1", "4294967295"});
    // The cell holds the unsigned text of a 32-bit -1, so the value equals -1 only after the
    // signed cast.
    EXPECT_EQ(static_cast<std::int32_t>(MftRecordRow::Read(t.MftRecordTable, 0).fsNumber), -1);

    t.FatEntryTable2.AppendRow(Cells{"x", "4294967297", "-1", "64", "-1", "", "4294967295", "", "", "FILE", "7"});
    const EntryRow e = EntryRow::Read(t.FatEntryTable2, 0);
    EXPECT_EQ(e.SectorValue(), 4294967297ull);
    // 4294967297 is 2^32 + 1, so narrowing the sector to 32 bits leaves 1.
    EXPECT_EQ(static_cast<std::uint32_t>(e.SectorValue()), 1u);
    EXPECT_EQ(e.SelfNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(EntryRow::SelfOf(t.FatEntryTable2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(e.DateValue(), -1);
    EXPECT_EQ(e.SizeValue(), 0xFFFFFFFFu);
    // A nonzero value is not enough to count as deleted: 7 reads back as 7, yet IsDeleted is
    // false. The writers above store "1" for a deleted entry.
    EXPECT_EQ(e.DeletedValue(), 7u);
    EXPECT_FALSE(e.IsDeleted());
    // Writing the row back must reproduce the original text. The self cell stays "-1" even though
    // SelfNumber gives 4294967295.
    EXPECT_EQ(e.Cells(), t.FatEntryTable2.Row(0));
}

// A file-list row read before the list has its file-list columns.
TEST(RowReaders, FileRowsReadEveryColumnWhateverTheHeaders) {
    Tables t;
    // Pins the starting condition. If the list already began with all its columns, the rest would
    // pass without testing a row wider than its headers.
    ASSERT_EQ(t.ResultList.ColumnCount(), 1);
    FileRow folder;
    folder.name = "Letters";
    folder.type = "Deleted Folder";
    folder.size = "0";
    // For a folder this holds its own number, and "-2" wraps to 0xFFFFFFFE when read. The tree
    // item comes from debug3.
    folder.debug1 = "-2";
    folder.debug2 = "5";
    folder.debug3 = "77";
    folder.Insert(t.ResultList, 0);
    const FileRow back = FileRow::Read(t.ResultList, 0);
    // The single type text "Deleted Folder" has to satisfy both the folder and the deleted test.
    EXPECT_TRUE(back.IsFolder());
    EXPECT_FALSE(back.IsFile());
    EXPECT_TRUE(back.IsDeleted());
    EXPECT_EQ(back.FolderSelf(), 0xFFFFFFFEu);
    EXPECT_EQ(back.FolderItem(), TreeItem(77));
    EXPECT_EQ(FileRow::NameOf(t.ResultList, 0), "Letters");

    FileRow file;
    file.name = "a.doc";
    file.type = "Microsoft Word File";
    file.size = "4294967296";
    // For a file the same field holds its location, which must keep all 64 bits: cut to 32,
    // 4294967296 would become 0.
    file.debug1 = "4294967296";
    file.Insert(t.ResultList, 1);
    const FileRow f = FileRow::Read(t.ResultList, 1);
    // A descriptive type that merely contains the word File still counts as a file.
    EXPECT_TRUE(f.IsFile());
    EXPECT_EQ(f.SizeValue(), 4294967296ull);  // sizes are 64-bit
    EXPECT_EQ(f.Location(), 4294967296ull);
}

}  // namespace
}  // namespace salvora
