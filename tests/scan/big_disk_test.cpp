// Volumes where today's disks put them: past sector 2^32 of a 3 TiB GPT disk
// and across sector 2^31, listed, walked, swept and browsed as fls sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "partition/partition_table.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/big_disk.h"

namespace salvora::testing {
namespace {

using D = BigGptDisk;

// The disk, made once for the suite.
class BigDisk : public ::testing::Test {
protected:
    // The folder is held by pointer so that the teardown, not the end of the program, removes the
    // large image.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        image_ = MakeBigGptDisk(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static std::string image_;
};
TempDir* BigDisk::dir_ = nullptr;
std::string BigDisk::image_;

TEST_F(BigDisk, TablesListEveryPartitionWhole) {
    TestSession t(image_);
    ASSERT_EQ(ReadPartitionTables(t.session, 0), 3);
    const PartitionList& parts = t.session.state.Partitions[1];
    const std::uint64_t starts[] = {D::kFatStart, D::kNtfsStart, D::kStraddleStart};
    const char* names[] = {"FAT32", "NTFS", "NTFS"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parts.names[i], names[i]);
        EXPECT_EQ(parts.entries[i].start, starts[i]);
        // The end is the first sector past the volume, start + kVolumeSectors. Comparing in 64
        // bits exposes a start cut to 32 bits, which would come out 2^32 too low for a volume past
        // that sector.
        EXPECT_EQ(parts.entries[i].end, starts[i] + D::kVolumeSectors);
    }
}

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores.
struct PlacedCase {
    const char* name;
    const char* fs;
    std::uint64_t start;
    int mode;
};

// Inherits the static setup but counts as a suite of its own, so the disk is made again for these
// cases.
class BigDiskVolume : public BigDisk, public ::testing::WithParamInterface<PlacedCase> {};

// Each volume, in each mode, shows what fls lists at its offset.
TEST_P(BigDiskVolume, ShowsWhatFlsLists) {
    const PlacedCase& c = GetParam();
    DriverFixture f;
    const bool standard = c.mode == kModeStandard;
    // The professional search sweeps a range around the volume.
    const std::uint64_t from = standard ? c.start : c.start - 2048;
    // With the margin of 2048 sectors on both sides, the professional search has to find the
    // volume's start itself; a standard scan is given it exactly.
    const std::uint64_t to = c.start + D::kVolumeSectors + (standard ? 0 : 2048);
    f.Prepare(image_, c.fs, c.mode, from, to);
    if (standard) {
        EXPECT_TRUE(f.t.session.state.BootRecordValid);
    }
    f.Scan();
    if (!standard) {
        // The search can list several volumes, so the row is picked by its start sector, compared
        // as decimal text. Only after browsing that row is there a tree to compare; a standard
        // scan needs no such step.
        const RecordTable& volumes = f.t.session.tables.FileSystemTable2;
        int row = -1;
        for (int i = 0; i < volumes.RowCount(); ++i)
            if (volumes.Cell(i, col::FsSector) == std::to_string(c.start)) row = i;
        ASSERT_GE(row, 0) << "the volume at " << c.start << " was not found";
        f.Browse(row);
    }
    const std::set<Shown> expected = FlsVolume(image_, c.start);
    const std::set<Shown> shown = BrowsedVolume(f.t.session);
    // Guards against an empty or nearly empty fls listing, with which the two loops below would
    // prove little.
    ASSERT_GT(expected.size(), 5u);
    for (const Shown& e : expected)
        EXPECT_TRUE(shown.count(e)) << "missing: " << e.path << (e.deleted ? " (deleted)" : "");
    for (const Shown& e : shown)
        EXPECT_TRUE(expected.count(e)) << "not expected: " << e.path << (e.deleted ? " (deleted)" : "");
}

// Three volumes in two modes. Past 2^32 a sector number no longer fits 32 bits at all; across 2^31
// it still fits unsigned, but a signed 32-bit value ends at 2147483647 and would turn negative
// partway through the volume.
INSTANTIATE_TEST_SUITE_P(
    Placed, BigDiskVolume,
    ::testing::Values(PlacedCase{"Fat32PastTwoTo32Standard", "FAT32", D::kFatStart, kModeStandard},
                      PlacedCase{"Fat32PastTwoTo32Professional", "FAT32", D::kFatStart, kModeProfessional},
                      PlacedCase{"NtfsPastTwoTo32Standard", "NTFS", D::kNtfsStart, kModeStandard},
                      PlacedCase{"NtfsPastTwoTo32Professional", "NTFS", D::kNtfsStart, kModeProfessional},
                      PlacedCase{"NtfsAcrossTwoTo31Standard", "NTFS", D::kStraddleStart, kModeStandard},
                      PlacedCase{"NtfsAcrossTwoTo31Professional", "NTFS", D::kStraddleStart, kModeProfessional}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace salvora::testing
