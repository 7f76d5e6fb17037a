#include <gtest/gtest.h>

#include "disk/inventory_store.h"
#include "scan/partition_page.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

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

const NextCase kCases[] = {
    {"TypedRange", "FAT32", "999", "1001", false, nullptr, 999, 1000},
    {"EndOnePastStart", "FAT32", "999", "1000", false, "End sector should be bigger than start sector", 0, 0},
    {"UnknownType", "UNKNOWN", "0", "100", false, "Select partition type", 0, 0},
    {"StartNotNumber", "NTFS", "12a", "100", false, "Start sector is not valid", 0, 0},
    {"StartAboveInt32", "NTFS", "2147483648", "100", false, "Start sector is not valid", 0, 0},
    {"EndEmpty", "FAT16", "0", "", false, "Ending sector is not valid", 0, 0},
    {"EntireDiskIgnoresBoxes", "FAT16", "77", "x", true, nullptr, 0, 2047},
};

class NextOnPartitionPageTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextOnPartitionPageTest, ChecksAndSelection) {
    const NextCase& c = GetParam();
    TempDir dir;
    InventoryStore store(dir / "registry");
    ASSERT_TRUE(store.CreateKey(inventory_keys::kSize));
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

// A disk of 2^31 sectors or more reads as a negative end: the check refuses it.
TEST(NextOnPartitionPage, EntireDiskOfTwoTerabytesIsRefused) {
    TempDir dir;
    InventoryStore store(dir / "registry");
    ASSERT_TRUE(store.CreateKey(inventory_keys::kSize));
    ASSERT_TRUE(store.SetString(inventory_keys::kSize, "Disk1", std::to_string((1ull << 31) * 512 + 512)));
    TestSession t;
    t.session.state.CurrentDisk = 1;
    t.session.state.SearchEntireDisk = true;
    t.window.SetText(ctl::kPartitionType, "NTFS");
    t.window.SetText(ctl::kStartSector, "0");
    EXPECT_FALSE(NextOnPartitionPage(t.session, store));
    EXPECT_EQ(t.window.Messages().at(0).text, "End sector should be bigger than start sector");
}

}  // namespace
}  // namespace salvora::testing
