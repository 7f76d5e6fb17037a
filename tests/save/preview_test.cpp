// The preview's read: the first bytes of a file through the save engine,
// bounded, without a prompt for a bad sector, and leaving a save run's
// counters and answers as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "ntfs/mft_record.h"
#include "save/preview.h"
#include "session/row_views.h"
#include "tests/fat/fat_fixture.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFatStart = 63;
constexpr std::uint32_t kFatSectors = 40000;
// The cap has to stay below the size of both test files: the FAT one holds 1 MiB + 1000 bytes, and
// the NTFS test asserts it of frag.bin. A larger cap would leave nothing to cut.
constexpr std::uint64_t kLimit = 256 * 1024;

// A save run's state as a preview must leave it.
void ExpectSaveStateUntouched(Session& s) {
    // The expected values are those of a session that has run no save, so a caller must not start
    // one before this check. Retry as the policy shows that passing over a bad sector left no
    // lasting answer behind.
    EXPECT_EQ(s.save.Progress.bytesSaved.load(), 0u);
    EXPECT_EQ(s.save.Tally.Total(), 0u);
    EXPECT_EQ(s.save.Progress.SkipAllWriteErrors.load(), 0);
    EXPECT_EQ(s.save.Progress.SkipRequested.load(), 0);
    EXPECT_TRUE(s.save.CopyFolder.empty());
    EXPECT_EQ(s.disk.BadSectorPolicy.load(), int(BadSectorAnswer::Retry));
}

TEST(Preview, FatFileBoundedWithABadSectorAsZerosAndNoPrompt) {
    TempDir dir;
    const std::string image = dir / "fat.img";
    CreateSparseFile(image, std::uint64_t(kFatStart + kFatSectors + 16) * 512);
    MakeFat(image, kFatStart, kFatSectors, 16, "-s 8");
    const FsParams params = ReadBpb(image, kFatStart);
    const Bytes big = RandomBytes((1 << 20) + 1000, 7);
    WriteFileBytes(dir / "big.src", big);
    // Copied into an empty volume, the file takes consecutive clusters, and the sector arithmetic
    // below depends on that.
    MustRun("mcopy -i " + ShellQuote(MtoolsTarget(image, kFatStart)) + " " + ShellQuote(dir / "big.src") + " ::/BIG.BIN");
    std::uint32_t first = 0;
    for (const FlsEntry& e : Fls(image, kFatStart))
        if (e.path == "BIG.BIN") first = IstatFirstCluster(image, kFatStart, e.inode, params);
    ASSERT_NE(first, 0u);

    TestSession ts(image);
    Session& s = ts.session;
    s.state.TempFolder = dir.path();
    BrowseFat(s, params, kFatStart, kFatSectors);
    // Cluster0Start is where cluster 0 would lie, so the cluster number is used as it stands,
    // without taking off the usual 2.
    const std::uint64_t fileSector = params.Cluster0Start + std::uint64_t(params.SPC) * first;
    // Sector 100 of the file lies within the 512 sectors that kLimit covers, so the read must meet
    // it. With chunks of 8 sectors, 100 / 8 * 8 = 96, so bytes 49152 to 53247 are the ones
    // expected as zeros.
    const std::uint64_t bad = fileSector + 100;
    s.disk.SetProvider(std::make_shared<FaultySourceProvider>(std::set<std::uint64_t>{bad}));

    PreviewSubject file{"BIG.BIN", big.size(), first, false, ""};
    std::atomic<bool> stop{false};
    const PreviewData d = ReadPreview(s, file, stop, kLimit);
    // One lost chunk is enough for Unreadable, yet the bytes around it are still delivered up to
    // the limit.
    EXPECT_EQ(d.status, SavedStatus::Unreadable) << d.reason;
    EXPECT_TRUE(d.cut);
    ASSERT_EQ(d.bytes.size(), kLimit);
    // The chunk holding the bad sector is zeros, every other byte the file's.
    const std::uint64_t lostAt = (bad - fileSector) / 8 * 8 * 512;
    Bytes want(big.begin(), big.begin() + kLimit);
    std::fill(want.begin() + static_cast<std::ptrdiff_t>(lostAt), want.begin() + static_cast<std::ptrdiff_t>(lostAt + 8 * 512), 0);
    EXPECT_EQ(d.bytes, want);
    EXPECT_EQ(ts.window.BadSectorPrompts(), 0);
    ExpectSaveStateUntouched(s);
    // Nothing is left in the private folder.
    const std::string own = s.openCopies.Path();
    // A path here proves that the folder was made, so finding it empty means its contents were
    // removed again.
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(std::filesystem::is_empty(own));
}

TEST(Preview, NtfsFileAcrossItsAttributeListIsBoundedAndStoppable) {
    TempDir dir;
    const std::string image = ImageSet("ntfs-kinds", dir) + "/kinds.img";
    const Bytes frag = NtfsKindsContent().files.at("dir1/frag.bin");
    ASSERT_GT(frag.size(), kLimit);
    TestSession ts(image);
    Session& s = ts.session;
    s.state.TempFolder = dir.path();
    const NtfsGeometry g = ReadNtfsGeometry(image, 0);
    BrowseNtfs(s, g.start, g.spc, g.mftSector);
    // For NTFS the subject carries the sector from the file's row where the FAT test passes a
    // first cluster; 0 means that no row matched.
    std::uint64_t record = 0;
    for (int i = 0; i < s.tables.FatEntryTable2.RowCount(); ++i) {
        const EntryRow e = EntryRow::Read(s.tables.FatEntryTable2, i);
        if (e.name == "frag.bin") record = e.SectorValue();
    }
    ASSERT_NE(record, 0u);
    PreviewSubject file{"frag.bin", frag.size(), record, false, ""};
    std::atomic<bool> stop{false};
    const PreviewData d = ReadPreview(s, file, stop, kLimit);
    EXPECT_EQ(d.status, SavedStatus::Whole) << d.reason;
    EXPECT_TRUE(d.cut);
    EXPECT_EQ(d.bytes, Bytes(frag.begin(), frag.begin() + kLimit));
    // The whole file when it fits.
    const PreviewData all = ReadPreview(s, file, stop, frag.size() + 1);
    EXPECT_EQ(all.bytes, frag);
    EXPECT_FALSE(all.cut);
    // The flag is already up when the read begins, which must give Stopped and not a short Whole.
    stop = true;
    EXPECT_EQ(ReadPreview(s, file, stop, kLimit).status, SavedStatus::Stopped);
    ExpectSaveStateUntouched(s);
}

}  // namespace
}  // namespace salvora::testing
