// The professional sweep and numbering: volumes inside MBR images, with and
// without their boot sectors, two volumes in one image, and hand-built tables.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "base/text.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_scan.h"
#include "ntfs/numbering.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/support/test_images.h"
#include "window/control_ids.h"

namespace salvora {
namespace {

constexpr std::uint32_t kVolumeSectors = testing::NtfsScanDisks::kVolumeSectors;

class ProfessionalScan : public ::testing::Test {
protected:
    static constexpr std::uint32_t kFirst = testing::NtfsScanDisks::kFirst;
    static constexpr std::uint32_t kSecond = testing::NtfsScanDisks::kSecond;
    static constexpr std::uint32_t kImageSectors = testing::NtfsScanDisks::kImageSectors;

    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        try {
            const std::string images = testing::ImageSet("ntfs-scan", *dir_);
            one_ = images + "/one.img";
            two_ = images + "/two.img";
        } catch (const std::exception& e) {
            setUpError_ = e.what();
        }
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override { ASSERT_EQ(setUpError_, ""); }

    void Scan(const std::string& image, std::uint64_t end) {
        ts_.Attach(image);
        ts_.session.state.Selection.StartSector = 0;
        ts_.session.state.Selection.EndSector = end;
        ScanDiskForMftRecords(ts_.session);
        AssignMftNumbers(ts_.session, ctl::kProgressCaption, ctl::kProgress);
    }
    // Folder name -> (self, volume) from LostDirTable.
    std::multimap<std::string, std::pair<std::uint32_t, std::int64_t>> Folders() {
        std::multimap<std::string, std::pair<std::uint32_t, std::int64_t>> out;
        const RecordTable& t = ts_.session.tables.LostDirTable;
        for (int i = 0; i < t.RowCount(); ++i)
            out.insert({t.Cell(i, col::LdTime),
                        {DecimalToUInt32(t.Cell(i, col::LdSelfCluster)), DecimalToInt64(t.Cell(i, col::LdFileSystem))}});
        return out;
    }
    std::map<std::string, std::uint32_t> FlsFolders(const std::string& image, std::uint32_t start) {
        std::map<std::string, std::uint32_t> out;
        for (const auto& e : testing::RunFls(image, start))
            if (e.directory && !e.deleted) out[e.path.substr(e.path.rfind('/') + 1)] = e.inode;
        return out;
    }

    static testing::TempDir* dir_;
    static std::string one_, two_, setUpError_;
    testing::TestSession ts_;
};
testing::TempDir* ProfessionalScan::dir_ = nullptr;
std::string ProfessionalScan::one_, ProfessionalScan::two_, ProfessionalScan::setUpError_;

TEST_F(ProfessionalScan, VolumeInsideAnMbrImage) {
    Scan(one_, kFirst + kVolumeSectors + 2047);
    const Tables& t = ts_.session.tables;
    // The boot sector and its backup at the volume's end.
    ASSERT_EQ(t.FileSystemTable.RowCount(), 2);
    EXPECT_EQ(t.FileSystemTable.Cell(0, col::FsSector), "2048");
    EXPECT_EQ(t.FileSystemTable.Cell(0, col::FsSPF), "8");
    EXPECT_EQ(t.FileSystemTable.Cell(0, col::FsSPC), "8");
    EXPECT_EQ(t.FileSystemTable.Cell(0, col::FsRootSectors), "2");
    EXPECT_EQ(t.FileSystemTable.Cell(0, col::FsRootStart), std::to_string(kVolumeSectors - 1));

    ASSERT_EQ(ts_.session.state.FileSystemsFound, 1);
    EXPECT_EQ(t.FileSystemTable2.Row(0), (std::vector<std::string>{"2048", std::to_string(2048 + kVolumeSectors - 1), "8",
                                                                    "", "", "", "2048", "", "", "", "NTFS"}));
    EXPECT_GT(t.NtfsEntryTable.RowCount(), 750);

    // Folders with an index allocation carry their real MFT numbers, all in volume 1.
    auto fls = FlsFolders(one_, kFirst);
    auto folders = Folders();
    for (const char* name : {"many", "many2"}) {
        ASSERT_EQ(folders.count(name), 1u) << name;
        EXPECT_EQ(folders.find(name)->second.first, fls[name]) << name;
    }
    for (const auto& [name, v] : folders) EXPECT_EQ(v.second, 1) << name;
    // Only the first block of every index is left.
    for (int i = 0; i < t.MftRecordTable.RowCount(); ++i) EXPECT_EQ(t.MftRecordTable.Cell(i, col::MrVcn), "0");

    EXPECT_EQ(t.ResultList.RowCount(), 4);
    EXPECT_EQ(t.ResultList.Cell(0, 0), "File System - 1");
    EXPECT_EQ(t.ResultList.Cell(1, 0), "Partition Type : NTFS");
    EXPECT_EQ(t.ResultList.Cell(2, 0), "File System Start : 2048");
    EXPECT_EQ(t.ResultList.Cell(3, 0), "Sectors Per Cluster : 8");
    EXPECT_EQ(ts_.window.GetText(ctl::kStatusLine), "Press Next to show lost files and folder.");
    EXPECT_EQ(ts_.window.DumpTree(TreeId::FileSystem), "File Systems\n  File System 1 - NTFS\n");
    EXPECT_TRUE(ts_.window.IsEnabled(ctl::kNext));
}

TEST_F(ProfessionalScan, WipedBootSectorsVolumeDeducedFromTwoFolders) {
    const std::string wiped = *dir_ / "wiped.img";
    testing::MustRun("cp --sparse=always " + one_ + " " + wiped);
    testing::PokeZeros(wiped, std::uint64_t(kFirst) * 512, 512);
    testing::PokeZeros(wiped, std::uint64_t(kFirst + kVolumeSectors - 1) * 512, 512);
    const std::uint64_t end = kFirst + kVolumeSectors + 2047;
    Scan(wiped, end);
    const Tables& t = ts_.session.tables;
    EXPECT_EQ(t.FileSystemTable.RowCount(), 0);
    ASSERT_EQ(ts_.session.state.FileSystemsFound, 1);
    EXPECT_EQ(t.FileSystemTable2.Cell(0, col::FsSector), "2048");
    EXPECT_EQ(t.FileSystemTable2.Cell(0, col::FsSPF), std::to_string(end));
    EXPECT_EQ(t.FileSystemTable2.Cell(0, col::FsSPC), "8");
    for (const auto& [name, v] : Folders()) EXPECT_EQ(v.second, 1) << name;
}

TEST_F(ProfessionalScan, TwoVolumesInOneImage) {
    Scan(two_, kImageSectors - 1);
    const Tables& t = ts_.session.tables;
    ASSERT_EQ(ts_.session.state.FileSystemsFound, 2);
    EXPECT_EQ(t.FileSystemTable2.Cell(0, col::FsSector), "2048");
    EXPECT_EQ(t.FileSystemTable2.Cell(0, col::FsSPC), "8");
    EXPECT_EQ(t.FileSystemTable2.Cell(1, col::FsSector), std::to_string(kSecond));
    EXPECT_EQ(t.FileSystemTable2.Cell(1, col::FsSPC), "4");
    // Each folder is tagged with the volume its record lies in.
    const RecordTable& lost = t.LostDirTable;
    int inSecond = 0;
    for (int i = 0; i < lost.RowCount(); ++i) {
        const std::uint32_t sector = DecimalToUInt32(lost.Cell(i, col::LdSector));
        const std::int64_t fs = DecimalToInt64(lost.Cell(i, col::LdFileSystem));
        EXPECT_EQ(fs, sector >= kSecond ? 2 : 1) << lost.Cell(i, col::LdTime);
        inSecond += sector >= kSecond;
    }
    EXPECT_GE(inSecond, 3);
    auto fls = FlsFolders(two_, kSecond);
    bool found = false;
    for (int i = 0; i < lost.RowCount(); ++i)
        if (lost.Cell(i, col::LdTime) == "many2" && DecimalToUInt32(lost.Cell(i, col::LdSector)) >= kSecond) {
            EXPECT_EQ(DecimalToUInt32(lost.Cell(i, col::LdSelfCluster)), fls["many2"]);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(ProfessionalScan, NothingFoundAsksToGoBack) {
    const std::string empty = *dir_ / "empty.img";
    testing::CreateSparseFile(empty, 4096 * 512);
    Scan(empty, 4095);
    EXPECT_EQ(ts_.session.state.FileSystemsFound, 0);
    ASSERT_EQ(ts_.window.Messages().size(), 1u);
    EXPECT_EQ(ts_.window.Messages()[0].text, "No file system could be identified");
    EXPECT_EQ(ts_.window.Messages()[0].caption, "SalvoraDataRetriever");
    EXPECT_EQ(ts_.window.GetText(ctl::kStatusLine), "Please click on back button.");
}

// Two copies of one small $MFT (two volumes on a disk): each base record
// with an attribute list takes the names and data size of its own extension
// records, the nearest of the same number, and never those of a file that
// had its number before (a sequence number that is no longer the base's).
// Extension records and files with several names, numbered or not.
TEST(ProfessionalSweep, ExtensionRecordsJoinTheirBase) {
    using testing::Put16;
    using testing::Put32;
    using testing::RecordBuilder;
    testing::TempDir dir;
    const std::string image = dir / "two_mfts.img";
    testing::CreateSparseFile(image, 2048 * 512);
    auto put = [&](std::uint32_t sector, std::vector<std::uint8_t> record, std::uint32_t number,
                   std::uint32_t base, std::uint16_t sequence) {
        Put16(record, 16, base == 0 ? sequence : 1);
        if (number != 0) Put32(record, 44, number);
        Put32(record, 32, base);
        Put16(record, 38, base == 0 ? 0 : sequence);
        testing::PokeBytes(image, std::uint64_t(sector) * 512, record);
    };
    for (const auto& [origin, name, sequence, size] :
         {std::tuple{100u, std::u16string(u"a"), std::uint16_t(3), 7u}, std::tuple{1000u, std::u16string(u"b"), std::uint16_t(5), 9u}}) {
        put(origin + 80, RecordBuilder(1).AttributeList({40, 41, 42}).FileName(1, name + u".txt", 5, 1).Build(), 40, 0,
            sequence);
        put(origin + 82, RecordBuilder(1).FileName(1, name + u"-link.txt", 5, 1).ResidentData(size).Build(), 41, 40,
            sequence);
        // Left over from the file that had number 40 before.
        put(origin + 84, RecordBuilder(1).FileName(1, name + u"-stale.txt", 5, 1).Build(), 42, 40, sequence - 1);
    }
    // A record of NTFS 3.0 (no number of its own) with two names in itself.
    std::vector<std::uint8_t> old = RecordBuilder(1).FileName(1, u"x.txt", 5, 1).FileName(1, u"y.txt", 5, 1).ResidentData(3).Build();
    put(1500, old, 0, 0, 1);
    testing::PokeBytes(image, 1500 * 512 + 4, {42, 0});  // update sequence at 42: no own number
    put(1502, RecordBuilder(1).FileName(1, u"z.txt", 5, 1).Build(), 0, 0, 1);
    testing::PokeBytes(image, 1502 * 512 + 4, {42, 0});

    testing::TestSession ts(image);
    ts.session.state.Selection.StartSector = 0;
    ts.session.state.Selection.EndSector = 2048;
    ScanDiskForMftRecords(ts.session);
    AssignMftNumbers(ts.session, ctl::kProgressCaption, ctl::kProgress);

    std::map<std::string, std::tuple<std::string, std::string, std::string>> rows;  // name -> sector, size, self
    const RecordTable& e = ts.session.tables.NtfsEntryTable;
    for (int i = 0; i < e.RowCount(); ++i)
        rows[e.Cell(i, col::NeName)] = {e.Cell(i, col::NeSector), e.Cell(i, col::NeSize), e.Cell(i, col::NeSelfMFT)};
    const std::map<std::string, std::tuple<std::string, std::string, std::string>> expected{
        {"a.txt", {"180", "7", "40"}}, {"a-link.txt", {"180", "7", "40"}},
        {"b.txt", {"1080", "9", "40"}}, {"b-link.txt", {"1080", "9", "40"}},
        {"x.txt", {"1500", "3", "41"}}, {"y.txt", {"1500", "3", "41"}}, {"z.txt", {"1502", "0", "42"}},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(ts.session.ntfs.entryRows, 7u);
}

// Hand-built tables: the numbering by disk order and the deduction of a
// volume from two folders' first index blocks.
TEST(AssignMftNumbers, DiskOrderNumbersAndTwoFolderDeduction) {
    testing::TempDir dir;
    const std::string image = dir / "synthetic.img";
    testing::CreateSparseFile(image, 1024 * 512);
    testing::PokeBytes(image, 263 * 512, {'I', 'N', 'D', 'X'});
    testing::PokeBytes(image, 423 * 512, {'I', 'N', 'D', 'X'});
    testing::TestSession ts(image);
    ts.session.state.Selection.EndSector = 1000;
    RecordTable& e = ts.session.tables.NtfsEntryTable;
    // name, Sector, parentMFT, selfMFT, size, type, fsNumber, date, First Run
    e.AppendRow({"f0", "200", "5", "0", "1", "File", "0", "0", "0"});
    e.AppendRow({"dirA", "202", "5", "40", "0", "FOLDER", "0", "0", "10"});
    e.AppendRow({"f1", "204", "40", "0", "1", "File", "0", "0", "0"});
    e.AppendRow({"dirB", "206", "5", "50", "0", "FOLDER", "0", "0", "30"});
    e.AppendRow({"dirC", "208", "5", "60", "0", "FOLDER", "0", "0", "0"});  // no index allocation
    e.AppendRow({"f2", "210", "50", "0", "1", "File", "0", "0", "0"});
    RecordTable& m = ts.session.tables.MftRecordTable;
    m.AppendRow({"263", "40", "0", "4294967295"});
    m.AppendRow({"423", "50", "0", "4294967295"});
    m.AppendRow({"500", "50", "1", "4294967295"});  // a later block of dirB's index

    AssignMftNumbers(ts.session, ctl::kProgressCaption, ctl::kProgress);

    EXPECT_EQ(e.Cell(0, col::NeSelfMFT), "2");
    EXPECT_EQ(e.Cell(2, col::NeSelfMFT), "41");
    EXPECT_EQ(e.Cell(5, col::NeSelfMFT), "61");
    ASSERT_EQ(ts.session.state.FileSystemsFound, 1);
    EXPECT_EQ(ts.session.tables.FileSystemTable2.Cell(0, col::FsSector), "183");
    EXPECT_EQ(ts.session.tables.FileSystemTable2.Cell(0, col::FsSPC), "8");
    EXPECT_EQ(ts.session.tables.FileSystemTable2.Cell(0, col::FsSPF), "1000");
    const RecordTable& lost = ts.session.tables.LostDirTable;
    // dirC has no index allocation: listed all the same, in the volume its
    // record lies in.
    ASSERT_EQ(lost.RowCount(), 3);
    EXPECT_EQ(lost.Cell(2, col::LdTime), "dirC");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lost.Cell(i, col::LdFileSystem), "1") << i;
    // Both confirmed blocks are gone, as is dirB's block of VCN 1.
    EXPECT_EQ(m.RowCount(), 0);
}

// Phase 1: a folder entry of an index block names a folder by creation time,
// decoded name and parent; the comparison of names is exact.
TEST(AssignMftNumbers, FolderNumbersFromIndexEntries) {
    testing::TempDir dir;
    const std::string image = dir / "index.img";
    testing::CreateSparseFile(image, 64 * 512);
    auto block = testing::IndexBlock(8, 5, 0);
    ApplyUpdateSequence(block);  // edit the plain block, then protect it again
    std::size_t at = 64;
    auto entry = [&](std::uint32_t ref, const std::u16string& name, std::uint32_t parent, std::int64_t time, bool folder) {
        const std::size_t len = (82 + 2 * name.size() + 7) & ~std::size_t(7);
        testing::Put32(block, at, ref);
        testing::Put16(block, at + 8, static_cast<std::uint16_t>(len));
        testing::Put32(block, at + 16, parent);
        testing::Put64(block, at + 24, static_cast<std::uint64_t>(time));
        testing::Put16(block, at + 74, folder ? 0x1000 : 0);
        block[at + 80] = static_cast<std::uint8_t>(name.size());
        block[at + 81] = 1;
        for (std::size_t i = 0; i < name.size(); ++i) testing::Put16(block, at + 82 + 2 * i, name[i]);
        at += len;
    };
    entry(123, u"\u65E5\u672C", 5, 777, true);
    entry(200, u"Same", 5, 888, true);
    entry(300, u"plain", 5, 999, false);  // a file entry names no folder
    testing::Protect(block, 40);
    testing::PokeBytes(image, 16 * 512, block);
    testing::TestSession ts(image);
    ts.session.state.Selection.EndSector = 60;
    RecordTable& e = ts.session.tables.NtfsEntryTable;
    e.AppendRow({"\xE6\x97\xA5\xE6\x9C\xAC", "100", "5", "0", "0", "FOLDER", "0", "777", "0"});
    e.AppendRow({"same", "102", "5", "0", "0", "FOLDER", "0", "888", "0"});  // case differs
    e.AppendRow({"plain", "104", "5", "0", "0", "FOLDER", "0", "999", "0"});
    ts.session.tables.MftRecordTable.AppendRow({"16", "5", "0", "4294967295"});
    AssignMftNumbers(ts.session, ctl::kProgressCaption, ctl::kProgress);
    EXPECT_EQ(e.Cell(0, col::NeSelfMFT), "123");
    EXPECT_EQ(e.Cell(1, col::NeSelfMFT), "124");  // no match: by disk order after 123
    EXPECT_EQ(e.Cell(2, col::NeSelfMFT), "125");
}

TEST(AssignMftNumbers, DeducedClusterSizesOutsideThePowersOfTwoAreRefused) {
    for (std::uint32_t second : {423u - 20u * 8u + 20u * 3u, 263u + 20u * 256u}) {  // spc 3, spc 256
        testing::TempDir dir;
        const std::string image = dir / "synthetic.img";
        testing::CreateSparseFile(image, 8192 * 512);
        testing::PokeBytes(image, 263 * 512, {'I', 'N', 'D', 'X'});
        testing::PokeBytes(image, std::uint64_t(second) * 512, {'I', 'N', 'D', 'X'});
        testing::TestSession ts(image);
        ts.session.state.Selection.EndSector = 8000;
        RecordTable& e = ts.session.tables.NtfsEntryTable;
        e.AppendRow({"dirA", "202", "5", "40", "0", "FOLDER", "0", "0", "10"});
        e.AppendRow({"dirB", "206", "5", "50", "0", "FOLDER", "0", "0", "30"});
        ts.session.tables.MftRecordTable.AppendRow({"263", "40", "0", "4294967295"});
        ts.session.tables.MftRecordTable.AppendRow({std::to_string(second), "50", "0", "4294967295"});
        AssignMftNumbers(ts.session, ctl::kProgressCaption, ctl::kProgress);
        EXPECT_EQ(ts.session.state.FileSystemsFound, 0) << second;
        // A folder no volume was found for keeps "0".
        EXPECT_EQ(ts.session.tables.LostDirTable.Cell(0, col::LdFileSystem), "0");
    }
}

}  // namespace
}  // namespace salvora
