#include <gtest/gtest.h>

#include <filesystem>

#include "save/save_engine.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/save/save_fixture.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

TEST(SafeComponent, NamesThatCouldLeaveTheFolderOrOverflowIt) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{{"", "_empty_"},
                                           {".", "_dot_"},
                                           {"..", "_dotdot_"},
                                           {"../../etc/passwd", ".._.._etc_passwd"},
                                           {std::string("a\0b", 3), "a_b"},
                                           {"...", "..."},
                                           {"normal name.txt", "normal name.txt"}})
        EXPECT_EQ(SafeComponent(c.in), c.out) << c.in;
    // Over 255 bytes: cut at a character, marked, extension kept, apart from a twin.
    std::string a;
    for (int i = 0; i < 100; ++i) a += "\xC3\xA9";  // 200 bytes
    a += std::string(100, 'x');
    const std::string one = SafeComponent(a + "1.txt"), two = SafeComponent(a + "2.txt");
    EXPECT_LE(one.size(), kMaxComponentBytes);
    EXPECT_NE(one, two);
    EXPECT_EQ(one.substr(one.size() - 4), ".txt");
    EXPECT_NE(one.find('~'), std::string::npos);
    EXPECT_EQ(one.compare(0, 200, a, 0, 200), 0);
    const std::string exact(255, 'n');
    EXPECT_EQ(SafeComponent(exact), exact);
    EXPECT_EQ(FitComponent(exact, 6).size(), 249u);
}

TEST(DecodeFileRuns, SignedOffsetsSparseRunsAndRecordEnd) {
    // (1000, 4), then -200 with 2, then a sparse run of 3, then +50 with 1.
    std::vector<std::uint8_t> runs = {0x21, 0x04, 0xE8, 0x03, 0x21, 0x02, 0x38, 0xFF, 0x01, 0x03, 0x11, 0x01, 0x32, 0x00};
    auto rec = RecordBuilder(1).NonResidentData(10 * 4096, runs).Build(false);
    FileRunList list;
    ASSERT_EQ(DecodeFileRuns(rec, 56, list), 1);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].firstCluster, 1000);
    EXPECT_EQ(list[0].length, 4u);
    EXPECT_EQ(list[1].firstCluster, 800);
    EXPECT_EQ(list[1].length, 2u);
    EXPECT_TRUE(list[2].sparse);
    EXPECT_EQ(list[2].length, 3u);
    EXPECT_EQ(list[3].firstCluster, 850);
    // Mapping pairs said to begin past the record; a run cut by the record's end.
    Put16(rec, 56 + 32, 2000);
    EXPECT_EQ(DecodeFileRuns(rec, 56, list), 0);
    std::vector<std::uint8_t> tail(1024, 0);
    Put16(tail, 960 + 32, 60);
    tail[1020] = 0x44;  // needs 8 more bytes
    EXPECT_EQ(DecodeFileRuns(tail, 960, list), 1);
    EXPECT_TRUE(list.empty());
}

// Hand-made FAT copies: a FAT12 entry across a sector boundary, a FAT32
// entry with top bits set, a loop bounded by the expected length.
TEST(BuildClusterChain, Fat12StraddleFat32TopBitsAndLoops) {
    TempDir dir;
    const std::string image = dir / "fat.img";
    CreateSparseFile(image, 64 * 512);
    TestSession ts(image);
    auto put12 = [&](std::uint32_t c, std::uint32_t v) {
        const std::uint64_t at = 10 * 512 + c * 3 / 2;
        auto b = PeekBytes(image, at, 2);
        if (c & 1) {
            b[0] = static_cast<std::uint8_t>((b[0] & 0x0F) | ((v & 0x0F) << 4));
            b[1] = static_cast<std::uint8_t>(v >> 4);
        } else {
            b[0] = static_cast<std::uint8_t>(v);
            b[1] = static_cast<std::uint8_t>((b[1] & 0xF0) | (v >> 8));
        }
        PokeBytes(image, at, b);
    };
    put12(340, 341);
    put12(341, 342);  // 3 * 341 / 2 = 511: the entry spans sectors 10 and 11
    put12(342, 0xFFF);
    ClusterList chain;
    BuildClusterChain(ts.session, "FAT12", 340, 10, 2, chain);
    EXPECT_EQ(std::vector<std::uint32_t>(chain.begin(), chain.end()), (std::vector<std::uint32_t>{340, 341, 342}));

    PokeBytes(image, 20 * 512 + 4 * 5, {6, 0, 0, 0});
    PokeBytes(image, 20 * 512 + 4 * 6, {7, 0, 0, 0x10});  // top bits set: the chain ends
    BuildClusterChain(ts.session, "FAT32", 5, 20, 10, chain);
    EXPECT_EQ(chain.size(), 2u);

    PokeBytes(image, 30 * 512 + 2 * 3, {4, 0});
    PokeBytes(image, 30 * 512 + 2 * 4, {3, 0});  // 3 -> 4 -> 3 ...
    BuildClusterChain(ts.session, "FAT16", 3, 30, 5, chain);
    EXPECT_EQ(chain.size(), 6u);
    BuildClusterChain(ts.session, "NTFS", 3, 30, 5, chain);
    EXPECT_TRUE(chain.empty());
}

// Runs of a damaged record: one of 2^40 clusters stops at the disk's last
// sector, a sparse one still reads as zeros, and runs that end before the
// size leave the file at what they hold.
TEST(WriteFileRuns, NeverPastTheDiskNorPastTheRuns) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    CreateSparseFile(image, 64 * 512);
    PokeBytes(image, 10 * 512, {0xAB});
    TestSession ts(image);
    ts.session.state.VolumeParams.SPC = 1;
    ts.session.state.VolumeParams.Cluster0Start = 0;
    ts.session.state.TempFolder = dir / "tmp";
    fs::create_directory(ts.session.state.TempFolder);
    const std::string out = dir / "tmp/f.bin";

    WriteFileRuns(ts.session, out, {{0, 2, true}, {10, 1ull << 40, false}}, 0xFFFFFFFFu, false);
    auto saved = ReadFileBytes(out);
    ASSERT_EQ(saved.size(), (2 + 54) * 512u);
    EXPECT_EQ(saved[2 * 512], 0xAB);

    WriteFileRuns(ts.session, out, {{10, 3, false}}, 100000, false);
    saved = ReadFileBytes(out);
    ASSERT_EQ(saved.size(), 3 * 512u);
    EXPECT_EQ(saved[0], 0xAB);
}

TEST(CreateFolderChain, CreatesEveryLevelAndNeverThroughALink) {
    TempDir dir;
    CreateFolderChain(dir / "p/q/r");
    EXPECT_TRUE(fs::is_directory(dir / "p/q/r"));
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "root/link");
    CreateFolderChain(dir / "root/link/x/y", dir / "root");
    EXPECT_FALSE(fs::exists(dir / "elsewhere/x"));
    CreateFolderChain(dir / "root/a/b/", dir / "root");
    EXPECT_TRUE(fs::is_directory(dir / "root/a/b"));
}

}  // namespace
}  // namespace salvora::testing
