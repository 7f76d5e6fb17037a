// Volumes and disks of 4096-byte sectors: FAT32 and NTFS volumes walked,
// swept and browsed as `fls -b 4096` lists them, and partition tables that
// count in 4096-byte sectors.
#include <gtest/gtest.h>

#include "partition/partition_table.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/big_disk.h"

namespace salvora::testing {
namespace {

// Each suite built on this fixture runs SetUpTestSuite before its first test and TearDownTestSuite
// after its last, so the images are made once per suite and not once per test. The static members
// belong to FourK itself, so every derived suite fills the same pointers and strings again. The
// tests of a suite read the same image files, so a test must leave them unchanged for the ones
// after it.
class FourK : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fat_ = MakeFourKFatVolume(*dir_);
        ntfs_ = MakeFourKNtfsVolume(*dir_);
        TempDir* g = new TempDir;
        gptDir_ = g;
        gpt_ = MakeFourKDisk(*g, true);
        TempDir* m = new TempDir;
        mbrDir_ = m;
        mbr_ = MakeFourKDisk(*m, false);
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete gptDir_;
        delete mbrDir_;
    }
    static TempDir *dir_, *gptDir_, *mbrDir_;
    static std::string fat_, ntfs_, gpt_, mbr_;
};
// Static members that are only declared in the class need this one definition. The pointers start
// out null until a suite's setup fills them.
TempDir *FourK::dir_, *FourK::gptDir_, *FourK::mbrDir_;
std::string FourK::fat_, FourK::ntfs_, FourK::gpt_, FourK::mbr_;

// The ntfs flag picks the image, while fs is the name the page must find by itself; the test never
// passes it in.
struct FourKCase {
    const char* name;
    const char* fs;
    int mode;
    bool ntfs;
};

// FourK already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FourKVolume : public FourK, public ::testing::WithParamInterface<FourKCase> {};

// A bare volume over the whole disk: the file system is found as the
// partition listing finds it, and the tree is fls's.
TEST_P(FourKVolume, WholeDiskShowsWhatFlsLists) {
    const FourKCase& c = GetParam();
    const std::string image = c.ntfs ? ntfs_ : fat_;
    DriverFixture f;
    // The steps of the page are done by hand here because Prepare takes a file system name and a
    // range, and this test leaves both to be found from the disk.
    f.store = std::make_unique<InventoryStore>(f.dir / "registry");
    f.t.Attach(image, 1);
    InstallFolderExpansion(f.t.session);
    f.t.session.state.SearchMode = static_cast<std::int16_t>(c.mode);
    RangeRequest whole;
    whole.entireDisk = true;
    whole.modeText = "Professional";
    ASSERT_TRUE(NextOnPartitionPage(f.t.session, *f.store, whole));
    EXPECT_EQ(f.t.session.state.Selection.FileSystem, c.fs);
    // These values must be there after Next and before Scan: the standard search takes the sector
    // size from the volume's boot record.
    if (c.mode == kModeStandard) {
        EXPECT_TRUE(f.t.session.state.BootRecordValid);
        EXPECT_EQ(f.t.session.state.ComputedParams.BytesPerSector, 4096u);
    }
    f.Scan();
    // The professional search yields a list of file systems, so the first one has to be opened
    // before there is a tree to compare. The standard walk needs no such step.
    if (c.mode == kModeProfessional) {
        ASSERT_GE(f.t.session.state.FileSystemsFound, 1);
        f.Browse(0);
    }
    const std::set<Shown> expected = FlsVolume(image, 0, 4096);
    const std::set<Shown> shown = BrowsedVolume(f.t.session);
    // Two empty listings would agree with each other, so the reference must hold at least four
    // entries first.
    ASSERT_GT(expected.size(), 3u);
    // Both directions are checked entry by entry, not with one set comparison, so that a failure
    // names the path that is missing or extra.
    for (const Shown& e : expected)
        EXPECT_TRUE(shown.count(e)) << "missing: " << e.path << (e.deleted ? " (deleted)" : "");
    for (const Shown& e : shown)
        EXPECT_TRUE(expected.count(e)) << "not expected: " << e.path << (e.deleted ? " (deleted)" : "");
}

INSTANTIATE_TEST_SUITE_P(Volumes, FourKVolume,
                         ::testing::Values(FourKCase{"Fat32Standard", "FAT32", kModeStandard, false},
                                           FourKCase{"Fat32Professional", "FAT32", kModeProfessional, false},
                                           FourKCase{"NtfsStandard", "NTFS", kModeStandard, true},
                                           FourKCase{"NtfsProfessional", "NTFS", kModeProfessional, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TableCase {
    const char* name;
    bool gpt;
    std::uint32_t forced;    // 0: found from the disk
    bool listedInPlace;      // the partitions lie where their volumes are
};

class FourKTables : public FourK, public ::testing::WithParamInterface<TableCase> {};

// Tables counting in 4096-byte sectors are found so, or read as forced.
TEST_P(FourKTables, ListPartitionsWhereTheirVolumesAre) {
    const TableCase& c = GetParam();
    TestSession t(c.gpt ? gpt_ : mbr_);
    t.window.InsertItem(TreeId::Partition, kNoItem, "Disk 1", 2, 2);
    t.session.state.ForcedSectorSize = c.forced;
    ReadPartitionTables(t.session, 0);
    const PartitionList& parts = t.session.state.Partitions[1];
    // Partition bounds are kept in 512-byte sectors even when the table counts in 4096-byte ones.
    // Table sector 256 is byte 1,048,576, which is listed as start 2048.
    const std::uint64_t fatSectors = FourKVolumes::kFatBytes / 512, ntfsSectors = FourKVolumes::kNtfsBytes / 512;
    // With the wrong size forced, a table start of 256 would be taken as 512-byte sector 256 and
    // not 2048. An empty list is accepted too, since the loop then has nothing to compare.
    if (!c.listedInPlace) {
        for (int i = 0; i < parts.count; ++i) EXPECT_NE(parts.entries[i].start, 2048u);
        return;
    }
    EXPECT_EQ(t.session.state.TableSectorSize, 4096u);
    ASSERT_EQ(parts.count, 2);
    EXPECT_EQ(parts.names[0], "FAT32");
    EXPECT_EQ(parts.entries[0].start, 2048u);
    // The end is exclusive: it equals the start of the NTFS partition that follows.
    EXPECT_EQ(parts.entries[0].end, 2048u + fatSectors);
    EXPECT_EQ(parts.names[1], "NTFS");
    EXPECT_EQ(parts.entries[1].start, 2048u + fatSectors);
    EXPECT_EQ(parts.entries[1].end, 2048u + fatSectors + ntfsSectors);
}

INSTANTIATE_TEST_SUITE_P(Tables, FourKTables,
                         ::testing::Values(TableCase{"GptFound", true, 0, true},
                                           TableCase{"GptForced", true, 4096, true},
                                           TableCase{"GptForcedWrong", true, 512, false},
                                           TableCase{"MbrFound", false, 0, true},
                                           TableCase{"MbrForced", false, 4096, true},
                                           TableCase{"MbrForcedWrong", false, 512, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A partition of the 4Kn GPT disk walked in standard mode, as fls sees it
// at its offset in 4096-byte sectors.
TEST_F(FourK, PartitionOfA4KnDiskShowsWhatFlsLists) {
    DriverFixture f;
    // The NTFS volume lies right behind the FAT one, so its start is 2048 plus the FAT volume's
    // length, in 512-byte sectors.
    const std::uint64_t start = 2048 + FourKVolumes::kFatBytes / 512;
    f.Prepare(gpt_, "NTFS", kModeStandard, start, start + FourKVolumes::kNtfsBytes / 512);
    f.Scan();
    const std::set<Shown> expected = FlsVolume(gpt_, start, 4096);
    const std::set<Shown> shown = BrowsedVolume(f.t.session);
    ASSERT_GT(expected.size(), 3u);
    EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace salvora::testing
