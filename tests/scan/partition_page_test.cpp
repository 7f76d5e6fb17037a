/*
 * Presses Next on the partition page with a range taken from the window's boxes or from a
 * RangeRequest, and checks the selection or the message that comes out. The current disk, the
 * search mode and the size or block source must be set before the call, which leaves its result in
 * the session state. Ends are given exclusive and stored inclusive, so a good range ends one
 * sector below the number typed. The large disks are served by a provider that makes up zeros, so
 * terabyte sizes need no image file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "disk/inventory_store.h"
#include "scan/partition_page.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

// The range is kept as text, as the boxes hold it, so a row can carry input that is no number at
// all. The two sector fields are compared only when message is null; the zeros in refused rows are
// never looked at.
struct NextCase {
    const char* name;
    const char* type;
    const char* start;
    const char* end;
    bool entireDisk;
    const char* message;  // nullptr: the checks pass
    std::uint64_t startSector;
    std::uint64_t endSector;
};

// Typing 999 and 1001 selects sectors 999 to 1000. Typing 999 and 1000 would leave 999 as both
// first and last sector, and the page refuses it. 18446744073709551616 is 2^64, one more than an
// unsigned 64-bit number can hold.
const NextCase kCases[] = {
    {"TypedRange", "FAT32", "999", "1001", false, nullptr, 999, 1000},
    {"EndOnePastStart", "FAT32", "999", "1000", false, "End sector should be bigger than start sector", 0, 0},
    {"UnknownType", "UNKNOWN", "0", "100", false, "Select partition type", 0, 0},
    {"StartNotNumber", "NTFS", "12a", "100", false, "Start sector is not valid", 0, 0},
    {"StartPast64Bits", "NTFS", "18446744073709551616", "100", false, "Start sector is not valid", 0, 0},
    {"NegativeStart", "NTFS", "-5", "100", false, "Start sector is not valid", 0, 0},
    {"EndEmpty", "FAT16", "0", "", false, "Ending sector is not valid", 0, 0},
    {"EntireDiskIgnoresBoxes", "FAT16", "77", "x", true, nullptr, 0, 2047},
};

class NextOnPartitionPageTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextOnPartitionPageTest, ChecksAndSelection) {
    const NextCase& c = GetParam();
    TempDir dir;
    InventoryStore store(dir / "registry");
    ASSERT_TRUE(store.CreateKey(inventory_keys::kSize));
    // The size is stored as text under "Disk1", matching CurrentDisk 1 below. 2048 * 512 is
    // 1,048,576 bytes, so the entire-disk row must select 0 to 2047 whatever its boxes say.
    ASSERT_TRUE(store.SetString(inventory_keys::kSize, "Disk1", std::to_string(2048 * 512)));
    TestSession t;
    t.session.state.CurrentDisk = 1;
    t.session.state.SearchMode = kModeProfessional;
    t.session.state.SearchEntireDisk = c.entireDisk;
    t.window.SetText(ctl::kPartitionType, c.type);
    t.window.SetText(ctl::kStartSector, c.start);
    t.window.SetText(ctl::kEndSector, c.end);
    t.window.SetText(ctl::kModeText, "Professional");

    bool ok = NextOnPartitionPage(t.session, store);
    auto messages = t.window.Messages();
    // A refusal shows exactly one message and must not move the wizard on to the analysis step.
    if (c.message) {
        EXPECT_FALSE(ok);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].caption, "SalvoraDataRetriever");
        EXPECT_NE(t.session.state.WizardStep, kStepAnalysis);
    } else {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(t.session.state.Selection.StartSector, c.startSector);
        EXPECT_EQ(t.session.state.Selection.EndSector, c.endSector);
        EXPECT_EQ(t.session.state.Selection.FileSystem, c.type);
        EXPECT_EQ(t.session.state.WizardStep, kStepAnalysis);
        EXPECT_EQ(t.session.tables.ResultList.Cell(3, 0),
                  "Search Range : " + std::to_string(c.startSector) + " To " + std::to_string(c.endSector));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NextOnPartitionPageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk of zeros of any size, without a file behind it: ext4 holds no
// sparse file past 16 TiB.
class ZeroDiskProvider : public BlockSourceProvider {
public:
    explicit ZeroDiskProvider(std::uint64_t bytes) : bytes_(bytes) {}
    // The path is ignored, so any name opens a disk of this size. Each call returns a source of
    // its own.
    std::shared_ptr<BlockSource> Open(const std::string&) override { return std::make_shared<Zeros>(bytes_); }

private:
    struct Zeros : BlockSource {
        explicit Zeros(std::uint64_t n) : n_(n) {}
        ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t len) override {
            // This test must come before the subtraction below: the values are unsigned, and an
            // offset past the end would wrap to a huge length.
            if (offset >= n_) return 0;
            // A read across the end is cut short, as on a real disk: 4096 bytes asked for 512
            // bytes before the end give 512.
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(len, n_ - offset));
            std::memset(buffer, 0, k);
            return static_cast<ssize_t>(k);
        }
        std::uint64_t Size() const override { return n_; }
        std::uint64_t n_;
    };
    std::uint64_t bytes_;
};

struct WholeDiskCase {
    const char* name;
    std::uint64_t bytes;
};

class WholeDiskRange : public ::testing::TestWithParam<WholeDiskCase> {};

// The whole disk is searched to its last sector at any size, in the window's
// road (the boxes show it) as in the typed one.
TEST_P(WholeDiskRange, ReachesTheLastSector) {
    // 3,000,592,982,016 bytes make 5,860,533,168 sectors, more than the 4,294,967,296 a 32-bit
    // sector number can count, so the larger sizes fail if any step narrows the value.
    const std::uint64_t sectors = GetParam().bytes / 512;
    TempDir dir;
    InventoryStore store(dir / "registry");
    ASSERT_TRUE(store.CreateKey(inventory_keys::kSize));
    ASSERT_TRUE(store.SetString(inventory_keys::kSize, "Disk1", std::to_string(GetParam().bytes)));
    TestSession t(dir / "disk.img");
    // Nothing here creates disk.img; reads are answered by the provider, which has the same size
    // as the one written to the store.
    t.session.disk.SetProvider(std::make_shared<ZeroDiskProvider>(GetParam().bytes));
    t.session.state.CurrentDisk = 1;
    t.session.state.SearchMode = kModeProfessional;
    t.session.state.SearchEntireDisk = true;
    t.window.SetText(ctl::kPartitionType, "NTFS");
    t.window.SetText(ctl::kStartSector, "0");
    // The end box shows the sector count, one past the last sector, while the selection and the
    // analysis text must both end at sectors - 1.
    t.window.SetText(ctl::kEndSector, std::to_string(sectors));
    ASSERT_TRUE(NextOnPartitionPage(t.session, store));
    EXPECT_TRUE(t.window.Messages().empty());
    EXPECT_EQ(t.session.state.Selection.StartSector, 0u);
    EXPECT_EQ(t.session.state.Selection.EndSector, sectors - 1);
    EXPECT_EQ(t.window.GetText(ctl::kAnalysisRange), "0 To " + std::to_string(sectors - 1));

    // A typed range to the same end, as the command line asks for it.
    TestSession typed(dir / "disk.img");
    typed.session.disk.SetProvider(std::make_shared<ZeroDiskProvider>(GetParam().bytes));
    typed.session.state.CurrentDisk = 1;
    typed.session.state.SearchMode = kModeProfessional;
    RangeRequest r;
    r.fileSystem = "FAT32";
    // Only the last 4096 sectors are asked for. On the 3 TB disk that is 5,860,529,072 up to
    // 5,860,533,168, stored with the end 5,860,533,167. No box is filled in this session, so the
    // range can come only from the request.
    r.start = sectors - 4096;
    r.end = sectors;
    ASSERT_TRUE(NextOnPartitionPage(typed.session, store, r));
    EXPECT_EQ(typed.session.state.Selection.StartSector, sectors - 4096);
    EXPECT_EQ(typed.session.state.Selection.EndSector, sectors - 1);
}

// Today's drives, by their makers' (decimal) sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeDiskRange,
                         ::testing::Values(WholeDiskCase{"OneTB", 1'000'204'886'016ull},
                                           WholeDiskCase{"TwoTB", 2'000'398'934'016ull},
                                           WholeDiskCase{"ThreeTB", 3'000'592'982'016ull},
                                           WholeDiskCase{"TwelveTB", 12'000'138'625'024ull},
                                           WholeDiskCase{"EighteenTB", 18'000'207'937'536ull}),
                         [](const auto& info) { return std::string(info.param.name); });

// A range typed past the end of the disk is cut at its last sector, with a
// note; one past 2^64 is refused by the page, never cut.
TEST(NextOnPartitionPage, RangePastTheDiskIsCutWithANote) {
    TempDir dir;
    InventoryStore store(dir / "registry");
    TestSession t(dir / "disk.img");
    // The store gets no size in this test, so the limit has to come from the provider.
    const std::uint64_t bytes = 3'000'592'982'016ull;
    t.session.disk.SetProvider(std::make_shared<ZeroDiskProvider>(bytes));
    t.session.state.CurrentDisk = 1;
    t.session.state.SearchMode = kModeProfessional;
    t.window.SetText(ctl::kPartitionType, "NTFS");
    // The start lies inside the disk and the end beyond it, so only the end is changed:
    // 9,000,000,000 becomes 5,860,533,167.
    t.window.SetText(ctl::kStartSector, "5000000000");
    t.window.SetText(ctl::kEndSector, "9000000000");
    ASSERT_TRUE(NextOnPartitionPage(t.session, store));
    EXPECT_EQ(t.session.state.Selection.EndSector, bytes / 512 - 1);
    // Unlike a refusal, the cut lets Next succeed; the single message only tells the user where
    // the range now ends.
    ASSERT_EQ(t.window.Messages().size(), 1u);
    EXPECT_EQ(t.window.Messages()[0].text, ClippedRangeText(bytes / 512 - 1));
}

}  // namespace
}  // namespace salvora::testing
