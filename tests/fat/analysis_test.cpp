/*
 * Checks how FAT file systems are recovered from a disk, one stage at a time, on small images and
 * hand-filled tables. A sweep writes boot sectors to FileSystemTable and directory starts to
 * LostDirTable, and the analysis joins the two into FileSystemTable2 and marks each directory with
 * its file system. A later search, given one geometry, fills FatEntryTable, from which lost
 * folders are adopted and the folder tree is built. The stages hand data on through the Session's
 * tables and state, so a test either runs the earlier stage or fills its table by hand.
 */
#include <gtest/gtest.h>

#include "fat/dir_walk.h"
#include "fat/fs_analysis.h"
#include "fat/lost_directories.h"
#include "partition/file_system_items.h"
#include "session/session.h"
#include "tests/fat/fat_fixture.h"
#include "tree/folder_tree.h"
#include "tree/lost_adoption.h"
#include "window/control_ids.h"

using namespace salvora;
using namespace salvora::testing;

namespace {

// A directory start as the sweep records it: the sector it lies in and the cluster its own entry
// names. It fits a geometry when Cluster0Start + SPC * self equals sector.
struct Dir {
    std::uint32_t sector, self;
};
// c0 is the sector where cluster 0 would lie, two clusters before the data, so a cluster's sector
// is simply c0 + spc * cluster. end is start plus length, not a length: {900, 8, 1000, 900}
// describes a volume of zero sectors.
struct Boot {
    std::uint32_t sector, spc, c0, end;
};

struct AnalysisCase {
    const char* what;
    std::string selection;
    std::vector<Boot> boots;
    std::vector<Dir> dirs;
    // A cell is a row number in FileSystemTable2 counted from 1, or -1 for a directory that no
    // file system took.
    std::vector<std::string> expectedFs;             // File System cell per directory
    std::vector<std::vector<std::string>> expected;  // FileSystemTable2: Sector, SPC, Cluster0Start, PartType
};

TEST(Analysis, PhaseOneAndPhaseTwoCases) {
    // With no boot sector, two directories give the geometry: sector 2000 with cluster 10 and 2064
    // with 18 make SPC (2064 - 2000) / (18 - 10) = 8 and Cluster0Start 2000 - 8 * 10 = 1920. With
    // 2024 the quotient is 3, a cluster size FAT does not allow, so both stay at -1. In the last
    // case 1000 + 8 * 4294967295 wraps in 32 bits to exactly 992, yet the directory must be
    // refused.
    const std::vector<AnalysisCase> cases = {
        {"boot confirmed by two, third rebuilt with a partner",
         "FAT32",
         {{900, 8, 1000, 500000}},
         {{1016, 2}, {1024, 3}, {1000 + 8 * 40 + 5, 40}, {1000 + 8 * 60 + 5, 60}},
         {"1", "1", "2", "2"},
         {{"900", "8", "1000", "FAT32"}, {"0", "8", "1005", "FAT32"}}},
        {"no boot sector: h 8, z 1920", "FAT16", {}, {{2000, 10}, {2064, 18}}, {"1", "1"}, {{"0", "8", "1920", "FAT16"}}},
        {"h 3 is rejected", "FAT16", {}, {{2000, 10}, {2024, 18}}, {"-1", "-1"}, {}},
        {"boot with zero total accepts nothing", "FAT16", {{900, 8, 1000, 900}}, {{1016, 2}}, {"-1"}, {}},
        {"cluster above 65536 makes FAT32", "FAT16", {}, {{2000, 10}, {2064, 18}, {1920 + 8 * 70000, 70000}},
         {"1", "1", "1"}, {{"0", "8", "1920", "FAT32"}}},
        {"a directory fitting two boot sectors belongs to the first", "FAT32",
         {{900, 8, 1000, 500000}, {950, 8, 1000, 500000}}, {{1016, 2}}, {"1"}, {{"900", "8", "1000", "FAT32"}}},
        {"a directory below Cluster0Start does not fit", "FAT32", {{900, 8, 1000, 500000}}, {{992, 4294967295u}},
         {"-1"}, {}},
    };
    for (const AnalysisCase& c : cases) {
        RecordingWindow w;
        Session s(w);
        s.state.Selection.FileSystem = c.selection;
        for (const Boot& b : c.boots)
            s.tables.FileSystemTable.AppendRow(std::vector<std::string>{
                Dec(b.sector), "1000", Dec(b.spc), "0", "2", "32", Dec(b.c0), "932", "1932", Dec(b.end), "FAT32"});
        // The File System cell starts at 0, a value found in none of the expected lists, so a
        // directory that the analysis passes over makes the test fail.
        for (const Dir& d : c.dirs)
            s.tables.LostDirTable.AppendRow(std::vector<std::string>{Dec(d.sector), Dec(d.self), "0", "0", "0", "0"});
        AnalyzeFileSystems(s, ctl::kProgressCaption, ctl::kProgress);
        std::vector<std::string> fs;
        for (int i = 0; i < s.tables.LostDirTable.RowCount(); ++i) fs.push_back(s.tables.LostDirTable.Cell(i, 3));
        EXPECT_EQ(fs, c.expectedFs) << c.what;
        std::vector<std::vector<std::string>> got;
        RecordTable& t2 = s.tables.FileSystemTable2;
        for (int i = 0; i < t2.RowCount(); ++i)
            got.push_back({t2.Cell(i, col::FsSector), t2.Cell(i, col::FsSPC), t2.Cell(i, col::FsCluster0Start),
                           t2.Cell(i, col::FsPartType)});
        EXPECT_EQ(got, c.expected) << c.what;
        // The counter in the state has to agree with the table, also when nothing was found.
        EXPECT_EQ(s.state.FileSystemsFound, static_cast<int>(c.expected.size())) << c.what;
    }
}

// The first two entries of a folder: "." carries its own cluster and ".." its parent's, which lets
// the folder be recognised and placed without a FAT. Date 0x5021 and time 0x4000 come back in the
// sweep's rows as 20513 and 16384.
std::vector<std::uint8_t> DirSector(std::uint32_t self, std::uint32_t parent) {
    auto dot = ShortEntry(".          ", 0x10, self, 0, 0x5021, 0x4000);
    auto dotdot = ShortEntry("..         ", 0x10, parent);
    dot.insert(dot.end(), dotdot.begin(), dotdot.end());
    return dot;
}

// The two SPF fields hold different values, 20 and 30, so a row shows which one was read. Bytes
// not set here stay zero, among them the 16-bit sector count at 19, which one test fills in
// afterwards. fat12 has no effect when fat32 is set.
std::vector<std::uint8_t> BootSector(bool fat32, std::uint32_t total32, bool fat12 = false) {
    std::vector<std::uint8_t> b(512, 0);
    b[13] = 4;   // SPC
    b[14] = 4;   // reserved
    b[17] = 0x00;
    b[18] = 0x02;  // 512 root entries
    b[22] = 20;    // FAT16 SPF
    b[36] = 30;    // FAT32 SPF
    b[44] = 2;
    for (int i = 0; i < 4; ++i) b[32 + i] = static_cast<std::uint8_t>(total32 >> (8 * i));
    const char* t = fat32 ? "FAT32   " : fat12 ? "FAT12   " : "FAT16   ";
    // The type text sits at 82 on FAT32 and at 54 on the others, because the FAT32 parameter block
    // is longer.
    for (int i = 0; i < 8; ++i) b[(fat32 ? 82 : 54) + i] = static_cast<std::uint8_t>(t[i]);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

TEST(Sweep, BootSectorsDirectoriesAndTheLastBatch) {
    TempDir dir;
    const std::string img = dir / "d.img";
    CreateSparseFile(img, 200 * 512);
    PokeBytes(img, 16 * 512, BootSector(true, 1000));
    PokeBytes(img, 20 * 512, BootSector(false, 0));
    PokeBytes(img, 24 * 512, BootSector(false, 5000, true));  // FAT12: not recognised
    PokeBytes(img, 40 * 512, DirSector(70000, 0));
    PokeBytes(img, 79 * 512, DirSector(9, 3));  // 14 past the end, in the last batch
    PokeBytes(img, 96 * 512, DirSector(11, 3));        // beyond the last batch
    TestSession ts(img);
    Session& s = ts.session;
    s.tables.LostDirTable.AppendRow(std::vector<std::string>{"1", "2", "3", "0"});  // left from before
    s.state.Selection.StartSector = 0;
    s.state.Selection.EndSector = 65;
    SweepBootSectorsAndDirectories(s);
    RecordTable& boots = s.tables.FileSystemTable;
    ASSERT_EQ(boots.RowCount(), 2);
    // Worked from the bytes: first FAT 16 + 4 = 20, second 20 + 30 = 50, data 50 + 30 = 80. The
    // first data cluster is number 2, so Cluster0Start is 80 - 2 * 4 = 72. The end is 16 + 1000 =
    // 1016.
    EXPECT_EQ(boots.Row(0), (std::vector<std::string>{"16", "30", "4", "0", "2", "4", "72", "20", "50", "1016", "FAT32"}));
    // FAT16 keeps a fixed root directory between the FATs and the data: 512 entries of 32 bytes
    // take 32 sectors from 24 + 2 * 20 = 64. Data then starts at 96 and Cluster0Start is 96 - 8 =
    // 88. With a zero sector count the end equals the start, 20.
    EXPECT_EQ(boots.Row(1), (std::vector<std::string>{"20", "20", "4", "32", "64", "4", "88", "24", "44", "20", "FAT16"}));
    RecordTable& dirs = s.tables.LostDirTable;
    ASSERT_EQ(dirs.RowCount(), 3);
    // 70000 does not fit in 16 bits, so this row is right only if the high half of the cluster
    // number was read as well.
    EXPECT_EQ(dirs.Row(0), (std::vector<std::string>{"40", "70000", "0", "0", "20513", "16384", ""}));
    EXPECT_EQ(dirs.Cell(1, 0), "79");
    EXPECT_EQ(dirs.Cell(2, 0), "1");  // the old row moved below
    EXPECT_EQ(ts.window.GetText(ctl::kBootSectorsCount), "2");
    // Counts the directories this sweep found, not the three rows now in the table.
    EXPECT_EQ(ts.window.GetText(ctl::kDirectoriesCount), "2");
}

// A FAT16 volume under 32 MiB counts its sectors in the 16-bit field at 19
// and leaves the 32-bit one zero; a larger one does the opposite.
TEST(Sweep, EndSectorFromWhicheverCountIsSet) {
    // The column checked below holds an end sector, not a count: with the boot sector at 16, 40960
    // gives 40976 and 100000 gives 100016. With both counts zero the volume ends where it begins.
    struct Case {
        std::uint16_t total16;
        std::uint32_t total32;
        const char* end;
    } cases[] = {{40960, 0, "40976"}, {0, 100000, "100016"}, {0, 0, "16"}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string img = dir / "d.img";
        CreateSparseFile(img, 64 * 512);
        std::vector<std::uint8_t> boot = BootSector(false, c.total32);
        boot[19] = static_cast<std::uint8_t>(c.total16);
        boot[20] = static_cast<std::uint8_t>(c.total16 >> 8);
        PokeBytes(img, 16 * 512, boot);
        TestSession ts(img);
        Session& s = ts.session;
        s.state.Selection.EndSector = 32;
        SweepBootSectorsAndDirectories(s);
        ASSERT_EQ(s.tables.FileSystemTable.RowCount(), 1);
        EXPECT_EQ(s.tables.FileSystemTable.Cell(0, col::FsTotalSectors), c.end) << c.total16 << " " << c.total32;
    }
}

// A volume without subfolders has only its boot sector to vouch for it: an
// intact one counts, once, however many copies of it lie inside the volume.
TEST(Analysis, IntactBootSectorWithoutSubfolders) {
    struct Case {
        const char* what;
        int bits;
        std::uint32_t sectors;
        std::int64_t wipe;  // sector of the volume zeroed, -1 none; -2 the first FAT's first sector
        int found;
    } cases[] = {
        {"FAT32, boot sector and its backup", 32, 81920, -1, 1},
        {"FAT32 whose first FAT is gone", 32, 81920, -2, 0},
        {"FAT32 whose boot sector is gone: the backup is not its geometry", 32, 81920, 0, 0},
        {"FAT16 of 20 MiB", 16, 40960, -1, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string img = dir / "d.img";
        // A start other than 0 keeps sectors counted from the volume and from the disk apart, so
        // mixing them up shows.
        constexpr std::uint32_t kAt = 2048;
        CreateSparseFile(img, std::uint64_t(kAt + c.sectors) * 512);
        MakeFat(img, kAt, c.sectors, c.bits, "-s 1");
        const FsParams p = ReadBpb(img, kAt);
        // One file in the root makes the volume used but gives it no subfolder. mcopy needs the
        // boot sector and the FAT, so the copy has to come before either is zeroed.
        MustRun("echo x > " + ShellQuote(dir / "x") + " && mcopy -i " + ShellQuote(MtoolsTarget(img, kAt)) + " " +
                ShellQuote(dir / "x") + " ::/x.txt");
        // firstFAT counts from the start of the image and takes no kAt, while wipe counts from the
        // start of the volume.
        if (c.wipe == -2) PokeZeros(img, std::uint64_t(p.firstFAT) * 512, 512);
        if (c.wipe >= 0) PokeZeros(img, (kAt + std::uint64_t(c.wipe)) * 512, 512);
        TestSession ts(img);
        Session& s = ts.session;
        s.state.Selection.FileSystem = c.bits == 32 ? "FAT32" : "FAT16";
        s.state.Selection.EndSector = kAt + c.sectors;
        SweepBootSectorsAndDirectories(s);
        AnalyzeFileSystems(s, ctl::kProgressCaption, ctl::kProgress);
        // A geometry worked out from a copy's own position is off by the distance between copy and
        // original. So a copy must neither add a second file system nor stand in for a wiped
        // original.
        ASSERT_EQ(s.state.FileSystemsFound, c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(s.tables.FileSystemTable2.Cell(0, col::FsSector), Dec(kAt)) << c.what;
        }
    }
}

TEST(FindDirectories, OwnClusterMustMatchAndLostParentsAreAdopted) {
    TempDir dir;
    const std::string img = dir / "d.img";
    CreateSparseFile(img, 400 * 512);
    // Cluster c at sector 100 + 4c: cluster 5 holds a directory of itself,
    // cluster 6 one naming cluster 9, cluster 7 a child of cluster 77.
    PokeBytes(img, (100 + 4 * 5) * 512, DirSector(5, 0));
    PokeBytes(img, (100 + 4 * 6) * 512, DirSector(9, 0));
    PokeBytes(img, (100 + 4 * 7) * 512, DirSector(7, 77));
    PokeBytes(img, (100 + 4 * 8) * 512, DirSector(8, 5));
    TestSession ts(img);
    Session& s = ts.session;
    s.state.Selection.FileSystem = "FAT16";
    s.state.Selection.EndSector = 300;
    s.state.ComputedParams.SPC = 4;
    s.state.ComputedParams.Cluster0Start = 100;
    // A candidate's cluster follows from its sector: 120 gives (120 - 100) / 4 = 5, which its "."
    // entry confirms. Sector 124 gives 6 while its entry names 9, so it gets no row.
    FindFatDirectories(s);
    RecordTable& t = s.tables.FatEntryTable;
    ASSERT_EQ(t.RowCount(), 4);
    // The placeholder row comes first. Its self is 0x0FFFFFFF, the largest 28-bit number, and lost
    // directories receive it as their parent.
    EXPECT_EQ(t.Row(0), (std::vector<std::string>{"Lost", "0", "268435455", "0", "0", "0", "0", "16", "0", "FOLDER", ""}));
    EXPECT_EQ(t.Row(1), (std::vector<std::string>{"Dir1", "120", "5", "0", "20513", "16384", "0", "16", "0", "FOLDER", ""}));
    EXPECT_EQ(t.Cell(2, col::self), "7");
    EXPECT_EQ(t.Cell(3, col::self), "8");
    // The placeholder is counted too, so three directories show as 4.
    EXPECT_EQ(ts.window.GetText(ctl::kDirectoriesCount), "4");
    // The last argument is the root's own number, 0 on FAT and 5 on NTFS. Parent 0 is therefore
    // left alone, 77 has no row and becomes Lost, and 5 is found in row 1.
    AdoptLostDirectories(s, t, ctl::kProgress, 0);
    EXPECT_EQ(t.Cell(1, col::parent), "0");
    EXPECT_EQ(t.Cell(2, col::parent), "268435455");
    EXPECT_EQ(t.Cell(3, col::parent), "5");
    // Rows are counted from 0, so the last text left behind reads 3/4, and 3 * 100 / 4 gives 75
    // percent, not 100.
    EXPECT_EQ(ts.window.GetText(ctl::kProgressCaption), "Searching Lost Directories 3/4");
    EXPECT_EQ(ts.window.ProgressText(ctl::kProgress), "75% Completed");
    EXPECT_FALSE(ts.window.IsShown(ctl::kStopSearching));
}

// Tree builds from rows alone (no disk): placeholders, duplicates, cycles.
struct TreeRowsCase {
    const char* what;
    FolderTreeVariant variant;
    std::string type;
    std::vector<std::vector<std::string>> rows;  // Name, self, parent, Deleted
    std::string dump;
};

TEST(FolderTreeRows, PlaceholdersDuplicatesAndCycles) {
    const std::string lostSelf = Dec(LostFolderId);
    // Children are matched by number, so C with parent 10 appears under both folders numbered 10.
    // A branch ends where a number would repeat on its own path: A2 is 10 again below 10, 11 and
    // 12, and is left out. Self, its own parent, is not placed, while B with the same number 12
    // still hangs under A.
    const std::vector<TreeRowsCase> cases = {
        {"only Lost", FolderTreeVariant::Standard, "FAT16", {{"Lost", lostSelf, "0", ""}}, "Root\n  Lost\n"},
        {"a lost directory keeps its placeholder", FolderTreeVariant::Standard, "FAT16",
         {{"Lost", lostSelf, "0", ""}, {"Dir1", "40", lostSelf, ""}, {"Dir2", "41", "40", ""}},
         "Root\n  Lost\n    Dir1\n      Dir2\n"},
        {"two rows with the same self", FolderTreeVariant::Standard, "FAT32",
         {{"A", "10", "0", ""}, {"B", "10", "0", ""}, {"C", "11", "10", ""}},
         "Root\n  A\n    C\n  B\n    C\n"},
        {"a row that is its own parent", FolderTreeVariant::Standard, "FAT32",
         {{"A", "10", "0", ""}, {"Self", "12", "12", ""}, {"B", "12", "10", ""}}, "Root\n  A\n    B\n"},
        {"a cycle below a folder", FolderTreeVariant::Professional, "FAT32",
         {{"A", "10", "0", ""}, {"B", "11", "10", ""}, {"C", "12", "11", ""}, {"A2", "10", "12", ""}},
         "Root\n  A\n    B\n      C\n"},
        {"standard build of another type inserts nothing", FolderTreeVariant::Standard, "NTFS",
         {{"A", "10", "0", ""}}, "Root\n"},
        {"ntfs: root 5 and the Lost row", FolderTreeVariant::Ntfs, "NTFS",
         {{"Lost", lostSelf, lostSelf, ""}, {"Docs", "30", "5", "1"}, {"Root itself", "5", "5", ""}, {"In", "31", "30", ""}},
         "Root\n  Lost\n  Docs\n    In\n"},
        {"log: names as stored", FolderTreeVariant::Log, "FAT16", {{"Kept", "3", "0", "1"}, {"Sub", "4", "3", ""}},
         "Root\n  Kept\n    Sub\n"},
    };
    for (const TreeRowsCase& c : cases) {
        TestSession ts;
        Session& s = ts.session;
        InstallFolderExpansion(s);
        s.state.Selection.FileSystem = c.type;
        s.state.VolumeParams.FileSystem = c.type;
        RecordTable& t = s.tables.FatEntryTable;
        // r[1] and r[2] land in the self and parent columns and r[3] in Deleted, the last one.
        for (const auto& r : c.rows)
            t.AppendRow(std::vector<std::string>{r[0], "0", r[1], r[2], "0", "0", "0", "16", "0", "FOLDER", r[3]});
        BuildFolderTree(s, t, ctl::kProgress, c.variant);
        EXPECT_EQ(ts.window.DumpTree(TreeId::Folder), c.dump) << c.what;
        EXPECT_TRUE(FolderListMatchesTree(s)) << c.what;
        // The build uses up its rows, so a caller that still needs them has to read them
        // beforehand.
        EXPECT_EQ(t.RowCount(), 0) << c.what;
    }
}

// Folders whose parents lead round in a circle reach neither the root nor
// "Lost" by their parents: one of the circle hangs under "Lost" and the rest
// keep their places below it.
TEST(FolderTreeRows, CirclesOfParentsHangUnderLost) {
    const std::string lost = Dec(LostFolderId);
    TestSession ts;
    Session& s = ts.session;
    s.state.Selection.FileSystem = "NTFS";
    RecordTable& t = s.tables.FatEntryTable;
    // A (10) and B (11) name each other as parent, C leads into their circle, E names a parent
    // without a row and Self names itself. The root's row also names itself, but as number 5 it
    // must not turn up under Lost.
    for (const auto& r : std::vector<std::vector<std::string>>{
             {"C", "12", "10"}, {"A", "10", "11"}, {"B", "11", "10"}, {"Lost", lost, "0"}, {"D", "13", "5"},
             {"Root itself", "5", "5"}, {"E", "14", "99"}, {"Self", "15", "15"}})
        t.AppendRow(std::vector<std::string>{r[0], "0", r[1], r[2], "0", "0", "0", "16", "0", "FOLDER", ""});
    AdoptLostDirectories(s, t, ctl::kProgress, 5);
    AdoptFolderCycles(t, 5);
    // C stands first in the table but is not part of the circle, so it keeps parent 10. Of the two
    // that are, A moves to Lost and B stays below it; moving both would lose their nesting.
    EXPECT_EQ(t.Cell(0, col::parent), "10");
    EXPECT_EQ(t.Cell(1, col::parent), lost);
    EXPECT_EQ(t.Cell(2, col::parent), "10");
    EXPECT_EQ(t.Cell(7, col::parent), lost);
    BuildFolderTree(s, t, ctl::kProgress, FolderTreeVariant::Ntfs);
    EXPECT_EQ(ts.window.DumpTree(TreeId::Folder), "Root\n  Lost\n    A\n      C\n      B\n    E\n    Self\n  D\n");
}

TEST(FileSystemItems, ListedUnderTheRoot) {
    TestSession ts;
    Session& s = ts.session;
    s.tables.FileSystemTable2.AppendRow(std::vector<std::string>{"0", "", "8", "", "", "", "1920", "", "", "", "FAT16"});
    s.tables.FileSystemTable2.AppendRow(std::vector<std::string>{"63", "", "8", "", "", "", "9", "", "", "", "FAT32"});
    AddFileSystemItems(s, TreeId::FileSystem);
    // The number in a label is the row's position counted from 1 and the type is its last cell;
    // the start sector, 0 or 63, plays no part.
    EXPECT_EQ(ts.window.DumpTree(TreeId::FileSystem),
              "File Systems\n  File System 1 - FAT16\n  File System 2 - FAT32\n");
    EXPECT_EQ(ts.window.GetItemText(TreeId::FileSystem, s.fat.FirstFileSystemItem), "File System 1 - FAT16");
}

}  // namespace
