/*
 * Runs the inventory program against a made-up sysfs tree and device folder, then reads back what
 * it stored. A test adds fake disks, makes the registry keys and then calls Run; the program finds
 * its folders through environment variables that the fixture holds. Results are read by disk
 * number, so the checks cover both which devices got a number and what was written under it. The
 * last test takes a listed disk on through the partition tables and the cylinder search.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "disk/disk_listing.h"
#include "partition/partition_search.h"
#include "partition/partition_table.h"
#include "tests/inventory/fake_sysfs.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
namespace keys = inventory_keys;

// The seven keys the main program makes before it starts the tool.
void MakeKeys(const InventoryStore& store) {
    // A failed assertion leaves only this helper, so the calling test would go on.
    for (const char* key : {keys::kDisks, keys::kCylinder, keys::kHead, keys::kMediaType, keys::kModel,
                            keys::kSectorsPerTrack, keys::kSize, keys::kPath})
        ASSERT_TRUE(store.CreateKey(key));
}

struct TavrinTest : ::testing::Test {
    // Declared first because the members below build their paths from it; env comes last, so the
    // old environment is back before this object is destroyed.
    TempDir dir;
    std::string sys = dir / "sys";
    std::string dev = dir / "dev";
    InventoryStore store{dir / "registry"};
    ScopedEnv env{{"SALVORA_REGISTRY", dir / "registry"}, {"TAVRIN_SYSFS", dir / "sys"}, {"TAVRIN_DEV", dir / "dev"}};

    TavrinTest() { fs::create_directories(sys + "/block"); }
    void Run() { ASSERT_EQ(RunProgramAndWait(SALVORA_TAVRIN_PATH, {""}), 0); }
    std::string Value(const char* key, int disk) { return ReadRegistryText(store, key, DiskValueName(disk)); }
    // Tries numbers 0 to 29 and skips gaps, so a disk that was passed over shows as a missing name
    // instead of ending the list.
    std::vector<std::string> Recorded() {
        std::vector<std::string> out;
        for (int n = 0; n < 30; ++n)
            if (!Value(keys::kDisks, n).empty()) out.push_back(Value(keys::kDisks, n));
        return out;
    }
};

TEST_F(TavrinTest, RecordsEveryWholeDiskThatCanHoldData) {
    AddFakeBlock(sys, "sda", DiskAttributes(8192, false, "ATA", "Samsung SSD 860"));
    AddFakeBlock(sys, "sdb", DiskAttributes(2000000, true, "SanDisk", "Cruzer Blade"));
    AddFakeBlock(sys, "sdc", DiskAttributes(0, true, "Generic", "Card Reader"));  // no medium
    auto part = DiskAttributes(2048, false, "", "");
    part["partition"] = "1\n";
    AddFakeBlock(sys, "sde", part);
    AddFakeBlock(sys, "nvme0n1", DiskAttributes(1000215216, false, "", "Samsung SSD 970"));
    auto hidden = DiskAttributes(1000215216, false, "", "Samsung SSD 970");
    hidden["hidden"] = "1\n";
    AddFakeBlock(sys, "nvme1n1", hidden);
    // Size and model are in order here and for the card's boot0 and rpmb entries below, so only
    // the name can rule these devices out.
    AddFakeBlock(sys, "nvme0c0n1", DiskAttributes(1000215216, false, "", "path"));
    AddFakeBlock(sys, "vda", DiskAttributes(4096, false, "", ""));  // virtio: no model
    auto card = DiskAttributes(62333952, false, "", "");
    card["device/name"] = "SD32G\n";
    AddFakeBlock(sys, "mmcblk0", card);
    AddFakeBlock(sys, "mmcblk0boot0", card);
    AddFakeBlock(sys, "mmcblk0rpmb", card);
    AddFakeBlock(sys, "loop0", DiskAttributes(0, false, "", ""));
    auto loop = DiskAttributes(40960, false, "", "");
    loop["loop/backing_file"] = "/images/card.img\n";
    AddFakeBlock(sys, "loop1", loop);
    for (const char* other : {"ram0", "zram0", "sr0", "dm-0", "md0", "fd0"})
        AddFakeBlock(sys, other, DiskAttributes(2048, false, "", "x"));
    MakeKeys(store);
    Run();

    // The devices left out here use up no number: nvme0n1 is Disk2 although sdc and sde were added
    // before it.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Disk0", "Disk1", "Disk2", "Disk3", "Disk4", "Disk5"}));
    struct Expected {
        const char* media;
        const char* model;
        const char* size;
        const char* cylinders;
        const char* device;
    };
    // Size is sectors times 512, and cylinders are sectors over 255 * 63 = 16065, rounded up:
    // 2000000 / 16065 is about 124.5, so 125. The vendor ATA is left off the model while SanDisk
    // is kept.
    const Expected expected[] = {
        {"Fixed hard disk media", "Samsung SSD 860", "4194304", "1", "sda"},
        {"Removable Media", "SanDisk Cruzer Blade", "1024000000", "125", "sdb"},
        {"Fixed hard disk media", "Samsung SSD 970", "512110190592", "62261", "nvme0n1"},
        // No model of its own: the previous drive's stays, as every unreadable value does.
        {"Fixed hard disk media", "Samsung SSD 970", "2097152", "1", "vda"},
        {"Fixed hard disk media", "SD32G", "31914983424", "3881", "mmcblk0"},
        {"Fixed hard disk media", "card.img", "20971520", "3", "loop1"},
    };
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Value(keys::kMediaType, n), expected[n].media);
        EXPECT_EQ(Value(keys::kModel, n), expected[n].model);
        EXPECT_EQ(Value(keys::kSize, n), expected[n].size);
        EXPECT_EQ(Value(keys::kCylinder, n), expected[n].cylinders);
        EXPECT_EQ(Value(keys::kHead, n), "255");
        EXPECT_EQ(Value(keys::kSectorsPerTrack, n), "63");
        EXPECT_EQ(Value(keys::kPath, n), dev + "/" + expected[n].device);
    }
    // Stored as strings with their zero byte.
    EXPECT_EQ(fs::file_size(store.ValueFile(keys::kDisks, "Disk0")), 6u);
    // "SanDisk Cruzer Blade" is 20 characters, plus the zero byte.
    EXPECT_EQ(fs::file_size(store.ValueFile(keys::kModel, "Disk1")), 21u);
}

TEST_F(TavrinTest, UnreadableMediaTypeKeepsThePreviousOne) {
    auto noMedia = DiskAttributes(2048, false, "", "First");
    noMedia.erase("removable");
    AddFakeBlock(sys, "sda", noMedia);  // nothing before it: passed over
    AddFakeBlock(sys, "sdb", DiskAttributes(2048, true, "", "Second"));
    auto alsoNoMedia = DiskAttributes(4096, false, "", "Third");
    alsoNoMedia.erase("removable");
    AddFakeBlock(sys, "sdc", alsoNoMedia);
    MakeKeys(store);
    Run();
    // sda has no earlier media type to fall back on, so it gets no entry, yet it still uses up
    // number 0.
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"Disk1", "Disk2"}));
    EXPECT_EQ(Value(keys::kMediaType, 2), "Removable Media");
    EXPECT_EQ(Value(keys::kModel, 2), "Third");
}

TEST_F(TavrinTest, NeverCreatesAKey) {
    AddFakeBlock(sys, "sda", DiskAttributes(2048, false, "", "Disk"));
    ASSERT_TRUE(store.CreateKey(keys::kDisks));
    ASSERT_TRUE(store.CreateKey(keys::kModel));
    Run();
    EXPECT_EQ(Recorded(), std::vector<std::string>{"Disk0"});
    EXPECT_EQ(Value(keys::kModel, 0), "Disk");
    EXPECT_FALSE(fs::exists(dir / "registry/QELM/Tarn/Size"));
    int entries = 0;
    for (auto& e : fs::recursive_directory_iterator(dir / "registry")) entries += e.is_regular_file();
    // One value file under each of the two keys made above; values whose key is absent are dropped
    // without failing the run.
    EXPECT_EQ(entries, 2);
}

// From the machine's disks to the partitions of one of them: the tool lists a
// disk whose device holds an sfdisk layout, the listing maps it, and both the
// tables and the cylinder search read it through the sector reader.
TEST_F(TavrinTest, ListedDiskIsReadLikeAnyOther) {
    fs::create_directories(dev);
    const std::string image = dev + "/sda";
    CreateSparseFile(image, 64ull * 1024 * 1024);
    // Both partitions fit cylinders of 16065 sectors: 63 + 16002 = 16065 ends the first cylinder,
    // and 32130 = 2 * 16065 starts the third.
    MustRun("printf 'label: dos\\nunit: sectors\\nstart=63,size=16002,type=6\\nstart=32130,size=32130,type=7\\n' | "
            "sfdisk -q " + ShellQuote(image));
    MakeFat(image, 63, 16002, 16, "-s 2");
    MakeNtfs(image, 32130, 32130);
    AddFakeBlock(sys, "sda", DiskAttributes(131072, false, "ATA", "Test Disk"));

    TestSession t;
    // No key was made in this test, so ListDisks has to make them before it starts the tool, which
    // creates none.
    DiskListingResult r = ListDisks(t.session, store, {{}, SALVORA_TAVRIN_PATH});
    ASSERT_FALSE(r.exitCode);
    EXPECT_EQ(t.window.DumpTree(TreeId::Disk), "My Computer\n  Test Disk (64 MB)\n");
    t.session.state.CurrentDisk = 0;
    t.session.state.SelectedDiskLabel = "Disk0";
    t.window.InsertItem(TreeId::Partition, kNoItem, "Disk 0", 2, 2);
    EXPECT_EQ(ReadPartitionTables(t.session, 0), 2);
    const std::string tables = t.window.DumpTree(TreeId::Partition);
    EXPECT_EQ(tables, "Disk 0\n  Partition - 1 ( FAT16 )\n  Partition - 2 ( NTFS )\n");

    // With the partition table wiped, the cylinder search can only find the volumes by what they
    // hold themselves.
    PokeZeros(image, 0, 512);
    t.session.state.SearchMode = kModeProfessional;
    ScanCylinders(t.session, store);
    EXPECT_EQ(t.window.DumpTree(TreeId::Partition), tables);
    const PartitionList& list = t.session.state.Partitions[0];
    EXPECT_EQ(list.entries[0].start, 63u);
    // A small FAT16 volume: its size is in the 16-bit count only.
    const auto boot = PeekBytes(image, 63 * 512, 512);
    ASSERT_EQ(boot[32] | boot[33] | boot[34] | boot[35], 0);
    // Bytes 19 and 20 are the low and high half of the count; a count of 16002 is stored as 82 3E
    // and gives the end 16065.
    EXPECT_EQ(list.entries[0].end, 63u + (boot[19] | (boot[20] << 8)));
    EXPECT_EQ(list.entries[1].start, 32130u);
}

}  // namespace
}  // namespace salvora::testing
