/*
 * Checks how ListDisks turns image files and the drives reported by the Tavrin tool into numbered
 * disks, and how the details of a disk or partition are shown. DiskListingTest sets the registry,
 * sysfs and device folders to places inside a temporary folder, so the drives listed are fake
 * ones. Results are read from three sides that must agree on the disk number: the window's tree,
 * the inventory store, and the bytes read through the session. Item names are tested apart from a
 * listing, by a table of cases, and partition details come from entries set straight into the
 * session state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/disk_listing.h"
#include "disk/sector_reader.h"
#include "tests/inventory/fake_sysfs.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
namespace keys = inventory_keys;

// An image whose first sector begins with `tag`.
std::string TaggedImage(const TempDir& dir, const std::string& name, std::uint64_t bytes, const std::string& tag) {
    std::string path = dir / name;
    CreateSparseFile(path, bytes);
    // The tag tells images of one size apart, so reading it back through a disk number proves
    // which file that number leads to.
    PokeBytes(path, 0, std::vector<std::uint8_t>(tag.begin(), tag.end()));
    return path;
}

// Reads sector 0 through the device name the listing stored for this number, not through a path
// the test knows. A failed read gives a text that matches none of the tags, so the comparison
// shows it. At most 512 bytes can be asked for.
std::string FirstBytes(Session& session, int disk, std::size_t n) {
    std::vector<std::uint8_t> sector(512, 0);
    if (!ReadSectors(session, session.disk.DeviceName[disk], 0, 1, sector.data())) return "<unreadable>";
    return std::string(sector.begin(), sector.begin() + static_cast<long>(n));
}

// The order of the members matters: dir is made first because the store, the paths and the
// environment are built from it, and it is destroyed last, after they are gone.
struct DiskListingTest : ::testing::Test {
    TempDir dir;
    InventoryStore store{dir / "registry"};
    TestSession t;
    std::string sys = dir / "sys";
    std::string dev = dir / "dev";
    // The registry folder is the one the store was given, so code that finds it through the
    // environment and code that uses the store meet in one place.
    ScopedEnv env{{"SALVORA_REGISTRY", dir / "registry"}, {"TAVRIN_SYSFS", dir / "sys"}, {"TAVRIN_DEV", dir / "dev"}};

    DiskListingTest() {
        fs::create_directories(sys + "/block");
        fs::create_directories(dev);
        // This folder is not created here, so no tool is found in it unless a test puts one there.
        t.session.state.InstallDir = dir / "install";
    }
    std::string Value(const char* key, int disk) { return ReadRegistryText(store, key, DiskValueName(disk)); }
};

TEST_F(DiskListingTest, ImageFilesBecomeDisksEvenWithoutTheTool) {
    const std::string a = TaggedImage(dir, "a.img", 20 * 1024 * 1024, "IMAGE-A");
    const std::string b = TaggedImage(dir, "b.img", 1024 * 1024, "IMAGE-B");
    DiskListingResult r = ListDisks(t.session, store, {{a, dir / "missing.img", b}, ""});
    // exitCode is optional: no value means the program goes on, a value is the status it should
    // end with.
    EXPECT_FALSE(r.exitCode);
    // The result runs parallel to the paths given. The missing file gets -1 and uses up no number,
    // so b.img becomes disk 1, not 2.
    EXPECT_EQ(r.imageDisks, (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(t.window.DumpTree(TreeId::Disk), "My Computer\n  a.img (20 MB)\n  b.img (1.0 MB)\n");
    TreeItem root = t.window.FirstChild(TreeId::Disk, kNoItem);
    EXPECT_TRUE(t.window.IsExpanded(TreeId::Disk, root));
    EXPECT_EQ(t.window.ItemImage(TreeId::Disk, t.window.FirstChild(TreeId::Disk, root)), 1);
    EXPECT_EQ(t.session.disk.AccessMethod.load(), 'N');
    EXPECT_EQ(t.session.state.WizardStep, kStepDisk);

    EXPECT_EQ(Value(keys::kDisks, 0), "Disk0");
    EXPECT_EQ(Value(keys::kModel, 0), "a.img");
    EXPECT_EQ(Value(keys::kMediaType, 0), "Disk image");
    EXPECT_EQ(Value(keys::kSize, 0), "20971520");
    // An image file has no geometry of its own; 255 heads of 63 sectors make the cylinder of 16065
    // sectors that the counts below rest on.
    EXPECT_EQ(Value(keys::kHead, 0), "255");
    EXPECT_EQ(Value(keys::kSectorsPerTrack, 0), "63");
    EXPECT_EQ(Value(keys::kCylinder, 0), "3");  // 40960 sectors in cylinders of 16065, rounded up
    // 1 MiB is 2048 sectors, less than one cylinder, and is still rounded up to 1.
    EXPECT_EQ(Value(keys::kCylinder, 1), "1");
    EXPECT_EQ(Value(keys::kPath, 1), b);
    EXPECT_EQ(FirstBytes(t.session, 0, 7), "IMAGE-A");
    EXPECT_EQ(FirstBytes(t.session, 1, 7), "IMAGE-B");
}

// Two images of one name in two folders: each item reads differently, its
// tooltip is the whole path, and the item leads to its own disk.
TEST_F(DiskListingTest, TwoImagesOfOneNameAreToldApart) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const std::string a = TaggedImage(dir, "a/carve.img", 64 << 20, "A");
    // Same file name and same size as the first, so neither can tell the two items apart and the
    // folder has to be shown.
    const std::string b = TaggedImage(dir, "b/carve.img", 64 << 20, "B");
    ListDisks(t.session, store, {{a, b}, ""});
    EXPECT_EQ(t.window.DumpTree(TreeId::Disk), "My Computer\n  carve.img \u2014 " + (dir / "a") +
                                                  " (64 MB)\n  carve.img \u2014 " + (dir / "b") + " (64 MB)\n");
    const ScanState& st = t.session.state;
    EXPECT_EQ(t.window.Trees().ToolTip(TreeId::Disk, st.DiskItems[0]), a);
    EXPECT_EQ(t.window.Trees().ToolTip(TreeId::Disk, st.DiskItems[1]), b);
    EXPECT_EQ(DiskOfItem(st, st.DiskItems[1]), 1);
    // The root item stands for no disk, so the lookup answers -1 for it.
    EXPECT_EQ(DiskOfItem(st, t.window.FirstChild(TreeId::Disk, kNoItem)), -1);
    EXPECT_EQ(st.DiskItems[2], kNoItem);
    // The store keeps its keys: only what the user reads changed.
    EXPECT_EQ(Value(keys::kDisks, 1), "Disk1");
    EXPECT_EQ(Value(keys::kModel, 1), "carve.img");
}

// One case: the disks as listed and the names expected for them, in the same order. The whole list
// goes in at once, since a name depends on which others are in it.
struct NamesCase {
    const char* name;
    std::vector<DiskNameSource> disks;
    std::vector<std::string> names;
};

struct DiskNames : ::testing::TestWithParam<NamesCase> {};

TEST_P(DiskNames, ModelOrFileAndSizeAndWhatTellsThemApart) {
    EXPECT_EQ(DiskItemNames(GetParam().disks), GetParam().names);
}

// A name is the model or file name with its size. Only where both are equal is more added: the
// folder for an image, the node for a device, and a running number when even that is the same.
// Sizes count in steps of 1024: 500107862016 bytes are 465.8 GB, shown as 466, while values below
// ten keep one decimal. Spaces at the end of a model are dropped, and a name of 200 letters is cut
// to 80 and an ellipsis. Control characters become question marks, and each invalid UTF-8 byte a
// replacement character.
const NamesCase kNamesCases[] = {
    {"DeviceByModel", {{"Samsung SSD 870   ", "/dev/sda", 500107862016, false}}, {"Samsung SSD 870 (466 GB)"}},
    {"ImageByFileName", {{"carve.img", "/tmp/a/carve.img", 64 << 20, true}}, {"carve.img (64 MB)"}},
    {"SameNameOtherSizeNeedsNoFolder",
     {{"carve.img", "/tmp/a/carve.img", 64 << 20, true}, {"carve.img", "/tmp/b/carve.img", 1 << 20, true}},
     {"carve.img (64 MB)", "carve.img (1.0 MB)"}},
    {"SameNameAndSizeShowTheFolder",
     {{"carve.img", "/tmp/a/carve.img", 64 << 20, true}, {"carve.img", "/tmp/b/carve.img", 64 << 20, true},
      {"other.img", "/tmp/a/other.img", 64 << 20, true}},
     {"carve.img \u2014 /tmp/a (64 MB)", "carve.img \u2014 /tmp/b (64 MB)", "other.img (64 MB)"}},
    {"TwinDevicesShowTheirNode",
     {{"Cruzer", "/dev/sdb", 8ull << 30, false}, {"Cruzer", "/dev/sdc", 8ull << 30, false}},
     {"Cruzer \u2014 /dev/sdb (8.0 GB)", "Cruzer \u2014 /dev/sdc (8.0 GB)"}},
    {"OneFileListedTwice",
     {{"c.img", "/tmp/c.img", 1024, true}, {"c.img", "/tmp/c.img", 1024, true}},
     {"c.img \u2014 /tmp (1.0 KB) #1", "c.img \u2014 /tmp (1.0 KB) #2"}},
    {"NoModelTakesTheNode", {{"", "/dev/sdd", 2048, false}}, {"sdd (2.0 KB)"}},
    // Names come from the disk and the user: nothing in them moves the cursor or breaks a row.
    {"HostileNamesArePrintable",
     {{"bad\nname\x1b[2J", "/dev/sde", 512, false}, {"\xff\xfeimg", "/tmp/x", 512, true}},
     {"bad?name?[2J (512 bytes)", "\uFFFD\uFFFDimg (512 bytes)"}},
    {"LongModelIsCut",
     {{std::string(200, 'M'), "/dev/sdf", 512, false}},
     {std::string(80, 'M') + "\u2026 (512 bytes)"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DiskNames, ::testing::ValuesIn(kNamesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What cannot be a disk is refused with the reason, before anything opens it;
// an image ending inside a sector is a disk of whole sectors.
TEST_F(DiskListingTest, ImagesAreCheckedBeforeTheyAreOpened) {
    const std::string odd = TaggedImage(dir, "odd.img", 1000, "ODD");
    const std::string empty = dir / "empty.img", fifo = dir / "fifo";
    CreateSparseFile(empty, 0);
    // Opening a FIFO for reading blocks until something writes to it, so a listing that opened it
    // before checking its kind would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DiskListingResult r = ListDisks(t.session, store, {{odd, empty, fifo, dir.path(), "/dev/null"}, ""});
    // Only the image of 1000 bytes becomes a disk; the refused paths get -1, and their reasons
    // stand at the same positions in imageRefusals.
    EXPECT_EQ(r.imageDisks, (std::vector<int>{0, -1, -1, -1, -1}));
    EXPECT_EQ(r.imageRefusals,
              (std::vector<std::string>{"", empty + " is empty: it holds no sector to read",
                                        fifo + " is a named pipe (FIFO), not a disk or a disk image",
                                        dir.path() + " is a folder, not a disk or a disk image",
                                        "/dev/null is a character device, not a disk or a disk image"}));
    // 1000 bytes are rounded up to two sectors of 512, so the recorded size is 1024 and not the
    // length of the file.
    EXPECT_EQ(Value(keys::kSize, 0), "1024");
    EXPECT_EQ(DeviceSectorCount(t.session, t.session.disk.DeviceName[0]), 2u);
    EXPECT_EQ(FirstBytes(t.session, 0, 3), "ODD");
    // Registering the FIFO directly is refused as well, so the check does not depend on going
    // through ListDisks.
    EXPECT_FALSE(RegisterDiskImage(t.session, store, fifo, 3));
    EXPECT_EQ(Value(keys::kDisks, 3), "");
}

TEST_F(DiskListingTest, ToolDrivesComeFirstAndTheOldStoreIsGone) {
    // What a previous run left behind.
    ASSERT_TRUE(store.CreateKey(keys::kDisplayDevice));
    ASSERT_TRUE(store.CreateKey(keys::kModel));
    // This run lists three disks, numbered 0 to 2. A Disk7 seen afterwards could only be left from
    // before.
    ASSERT_TRUE(store.SetString(keys::kDisks, "Disk7", "Disk7"));
    ASSERT_TRUE(store.SetString(keys::kModel, "Disk7", "Old"));

    // Sizes are in sectors: 8192 of them are 4 MB and 4096 are 2 MB. The flag marks a removable
    // drive. The vendor "ATA" does not appear in the listed name, while "SanDisk" does.
    AddFakeBlock(sys, "sda", DiskAttributes(8192, false, "ATA", "Fixed One"));
    AddFakeBlock(sys, "sdb", DiskAttributes(4096, true, "SanDisk", "Cruzer"));
    // The device node is a plain file in the fake device folder, which lets disk 0 be read like a
    // real drive.
    TaggedImage(dir, "dev/sda", 8192 * 512, "DEVICE-SDA");
    const std::string image = TaggedImage(dir, "c.img", 1024 * 1024, "IMAGE-C");
    // The tool is started from the installation folder the setup recorded.
    fs::create_directories(dir / "install");
    fs::create_symlink(SALVORA_TAVRIN_PATH, dir / "install/Tavrin");
    // With the session's folder cleared, the listing has to take it from the install key set
    // below; it is expected back in the session state at the end.
    t.session.state.InstallDir.clear();
    ASSERT_TRUE(store.CreateKey(keys::kInstall));
    ASSERT_TRUE(store.SetString(keys::kInstall, keys::kInstallDirValue, dir / "install"));

    DiskListingResult r = ListDisks(t.session, store, {{image}, ""});
    EXPECT_FALSE(r.exitCode);
    // The tool's two drives take the numbers 0 and 1, so the image follows as 2.
    EXPECT_EQ(r.imageDisks, std::vector<int>{2});
    EXPECT_EQ(t.window.DumpTree(TreeId::Disk), "My Computer\n  Fixed One (4.0 MB)\n  SanDisk Cruzer (2.0 MB)\n  c.img (1.0 MB)\n");
    EXPECT_FALSE(store.OpenKey(keys::kDisplayDevice, KeyAccess::Read));
    EXPECT_EQ(Value(keys::kDisks, 7), "");
    EXPECT_EQ(Value(keys::kModel, 7), "");
    EXPECT_EQ(Value(keys::kMediaType, 0), "Fixed hard disk media");
    EXPECT_EQ(Value(keys::kMediaType, 1), "Removable Media");
    EXPECT_EQ(Value(keys::kModel, 2), "c.img");
    EXPECT_EQ(t.session.disk.PathOfDisk(0), dev + "/sda");
    EXPECT_EQ(t.session.state.InstallDir, dir / "install");
    EXPECT_EQ(FirstBytes(t.session, 0, 10), "DEVICE-SDA");
    EXPECT_EQ(FirstBytes(t.session, 2, 7), "IMAGE-C");
    // The tool wrote into this run's own inventory, not into the shared root.
    EXPECT_FALSE(fs::exists(dir / "registry/QELM/Tarn/Model/Disk0.value"));
    // A key is a folder and a value a file in it, which is why the place of the inventory can be
    // checked on disk.
    EXPECT_TRUE(fs::exists(store.InventoryRoot() + "/QELM/Tarn/Model/Disk0.value"));
}

// A command run while the window is open lists its own disks: the window's
// Disk0 stays its image, with its details, and nothing of it goes blank.
TEST_F(DiskListingTest, EachRunListsItsOwnDisks) {
    const std::string a = TaggedImage(dir, "a.img", 2 * 1024 * 1024, "IMAGE-A");
    const std::string b = TaggedImage(dir, "b.img", 1024 * 1024, "IMAGE-B");
    const std::string c = TaggedImage(dir, "c.img", 1024 * 1024, "IMAGE-C");
    ASSERT_FALSE(ListDisks(t.session, store, {{a, b}, ""}).exitCode);
    {
        // A second store on the same registry folder plays the part of a second program, although
        // both live in this process.
        InventoryStore other(dir / "registry");
        TestSession command;
        ASSERT_FALSE(ListDisks(command.session, other, {{c}, ""}).exitCode);
        EXPECT_EQ(ReadRegistryText(other, keys::kModel, "Disk0"), "c.img");
        // The window's listing has a Disk1 and the command's does not; finding one here would mean
        // the two share an inventory.
        EXPECT_EQ(ReadRegistryText(other, keys::kModel, "Disk1"), "");
        EXPECT_NE(other.InventoryRoot(), store.InventoryRoot());
    }
    EXPECT_EQ(Value(keys::kModel, 0), "a.img");
    EXPECT_EQ(Value(keys::kModel, 1), "b.img");
    EXPECT_EQ(Value(keys::kPath, 1), b);
    // The details are read from the store again at this point, so they show that the command's
    // listing has not replaced the window's values.
    ShowDiskDetails(t.session, store, 1);
    EXPECT_EQ(t.session.tables.ResultList.Cell(1, 0), "Model                             :   b.img");
    EXPECT_EQ(FirstBytes(t.session, 0, 7), "IMAGE-A");
    // The command's inventory went with it; the window's stays while it runs.
    int runs = 0;
    // Counts the folders left under runs. The inner store is gone by now, so the one remaining
    // belongs to the window's store.
    for (const auto& e : fs::directory_iterator(dir / "registry/runs")) runs += e.is_directory();
    EXPECT_EQ(runs, 1);
}

TEST_F(DiskListingTest, InventoriesOfEndedRunsAreRemoved) {
    // The folder name begins with a process number. This one lies above the highest that Linux
    // gives out (4194304), so no running process can have it.
    const std::string ended = dir / "registry/runs/2147480000-abcdef";
    // The test's own process number, which is surely running, so this folder must be left alone.
    const std::string alive = dir / ("registry/runs/" + std::to_string(::getpid()) + "-ghijkl");
    fs::create_directories(ended + "/QELM/Tarn");
    fs::create_directories(alive + "/QELM/Tarn");
    ASSERT_FALSE(ListDisks(t.session, store, {{}, ""}).exitCode);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(alive)) << "another store of a program still running";
    const std::string mine = store.InventoryRoot();
    EXPECT_TRUE(fs::is_directory(mine + "/QELM/Tarn/Model"));
    {
        // Copies share the run's folder; the last one removes it.
        InventoryStore copy = store;
        // Assigning a new store drops this one's share in the run's folder. The copy still holds
        // it, so the folder goes when the copy does, at the end of the block.
        store = InventoryStore(dir / "registry");
        EXPECT_TRUE(fs::exists(mine));
    }
    EXPECT_FALSE(fs::exists(mine));
}

// A file shorter than one sector is no disk image.
TEST_F(DiskListingTest, AFileShorterThanASectorIsRefused) {
    // 25 bytes hold no whole sector. Unlike the image of 1000 bytes, which is rounded up, a file
    // this short is refused.
    const std::string note = dir / "note.txt";
    WriteFileBytes(note, std::vector<std::uint8_t>(25, 'n'));
    DiskListingResult r = ListDisks(t.session, store, {{note}, ""});
    EXPECT_EQ(r.imageDisks, std::vector<int>{-1});
    EXPECT_EQ(r.imageRefusals,
              std::vector<std::string>{note + " holds 25 bytes, less than one sector of 512 bytes: it is not a disk image"});
}

TEST_F(DiskListingTest, DiskNumbersEndAtTwentyFive) {
    // sda ... sdz and sdaa: 27 drives, numbered 0 to 26 by the tool.
    std::vector<std::string> names;
    // The letters give the numbers 0 to 25; "sdaa" comes after them and gets 26, the first number
    // past the end of the list.
    for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string("sd") + c);
    names.push_back("sdaa");
    for (const auto& n : names) AddFakeBlock(sys, n, DiskAttributes(2048, false, "", "Disk " + n));
    const std::string image = TaggedImage(dir, "late.img", 1024 * 1024, "LATE");

    // The path of the tool is passed in the request here, not looked up in an installation folder.
    DiskListingResult r = ListDisks(t.session, store, {{image}, SALVORA_TAVRIN_PATH});
    // The numbers are used up by the drives before the image's turn comes, so it gets -1 although
    // the file itself is a good one.
    EXPECT_EQ(r.imageDisks, std::vector<int>{-1});
    EXPECT_EQ(Value(keys::kDisks, 26), "Disk26");  // recorded, never listed
    std::string expected = "My Computer\n";
    for (char c = 'a'; c <= 'z'; ++c) expected += std::string("  Disk sd") + c + " (1.0 MB)\n";
    EXPECT_EQ(t.window.DumpTree(TreeId::Disk), expected);
    EXPECT_EQ(Value(keys::kModel, 25), "Disk sdz");
    EXPECT_EQ(t.session.disk.PathOfDisk(25), dev + "/sdz");
}

TEST_F(DiskListingTest, AStoreThatCannotBeMadeEndsTheProgram) {
    {
        // The root is a file: not even "QELM\Tarn" can be made.
        WriteFileBytes(dir / "blocked", {'x'});
        TestSession s;
        InventoryStore blocked(dir / "blocked");
        DiskListingResult r = ListDisks(s.session, blocked, {});
        // The status tells the two failures apart: 0 when the first key cannot be made, 1 when
        // that succeeds and the Model key fails.
        EXPECT_EQ(r.exitCode, std::optional<int>(0));
    }
    {
        // "QELM\Tarn" survives (a subkey of its own) but a file stands where
        // the Model key must go.
        ASSERT_TRUE(store.CreateKey("QELM\\Tarn\\Other"));
        WriteFileBytes(dir / "registry/QELM/Tarn/Model", {'x'});
        // No folder of its own can be made for the run either: the store's root is used.
        WriteFileBytes(dir / "registry/runs", {'x'});
        TestSession s;
        DiskListingResult r = ListDisks(s.session, store, {});
        EXPECT_EQ(r.exitCode, std::optional<int>(1));
        // In the second failure the root item is already in the tree, but no disks follow it.
        EXPECT_EQ(s.window.DumpTree(TreeId::Disk), "My Computer\n");
    }
}

TEST_F(DiskListingTest, DiskDetailsRows) {
    ASSERT_TRUE(store.CreateKey(keys::kSize));
    ASSERT_TRUE(store.CreateKey(keys::kModel));
    ASSERT_TRUE(store.CreateKey(keys::kHead));
    // 3145727 / 1048576 is just under 3, and the details cut it to 2 MB instead of rounding.
    ASSERT_TRUE(store.SetString(keys::kSize, "Disk3", "3145727"));  // one byte short of 3 MiB
    ASSERT_TRUE(store.SetString(keys::kModel, "Disk3", "Cruzer"));
    ASSERT_TRUE(store.SetString(keys::kHead, "Disk3", "255"));
    t.session.tables.ResultList.AppendRow("stale");
    ShowDiskDetails(t.session, store, 3);
    const RecordTable& list = t.session.tables.ResultList;
    // A row for each of the seven properties, recorded or not; the stale row from before is gone,
    // since the list is emptied first.
    ASSERT_EQ(list.RowCount(), 7);
    EXPECT_EQ(list.Cell(0, 0), "Physical Disk Number    :   3");
    EXPECT_EQ(list.Cell(1, 0), "Model                             :   Cruzer");
    EXPECT_EQ(list.Cell(2, 0), "Media Type                    :   ");
    EXPECT_EQ(list.Cell(3, 0), "Cylinder                          :   ");
    EXPECT_EQ(list.Cell(4, 0), "Head                              :\t   255");
    // The spaces and the tab are part of the expected text, so a change in the alignment of a
    // label fails here.
    EXPECT_EQ(list.Cell(5, 0), "Sector Per Track            :   ");
    EXPECT_EQ(list.Cell(6, 0), "Disk Size                        :   2 MB");
    EXPECT_EQ(t.session.state.DiskModel, "Cruzer");

    ShowDiskDetails(t.session, store, 9);  // nothing recorded
    // A size that was not recorded counts as 0, and the model kept in the session state is
    // replaced too, so nothing of disk 3 stays behind.
    EXPECT_EQ(list.Cell(6, 0), "Disk Size                        :   0 MB");
    EXPECT_EQ(t.session.state.DiskModel, "");
}

// Sets up partition index 1 of disk 2 directly in the session state, with no listing and no store.
// The row "before" shows whether a call replaces the list or leaves it alone.
struct PartitionDetailsTest : ::testing::Test {
    TestSession t;
    PartitionDetailsTest() {
        PartitionList& list = t.session.state.Partitions[2];
        list.count = 2;
        list.names[1] = "NTFS";
        list.entries[1].start = 4096;
        list.entries[1].end = 0x80000000u;  // shown whole, never wrapped to a negative number
        t.session.tables.ResultList.AppendRow("before");
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (int i = 0; i < t.session.tables.ResultList.RowCount(); ++i)
            out.push_back(t.session.tables.ResultList.Cell(i, 0));
        return out;
    }
};

TEST_F(PartitionDetailsTest, StandardModeRows) {
    t.session.state.SearchMode = kModeStandard;
    ShowPartitionDetails(t.session, "NTFS", 1, 2);
    // The partition number shown is the index plus one, so index 1 reads as 2, while the disk
    // number is shown as it is.
    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "Disk Number                      2", "Partition Number                 2",
                          "Partition Type                     NTFS", "Search Mode                     Standard",
                          "Start Sector                        4096", "End Sector                         2147483648"}));
    EXPECT_EQ(t.window.GetText(ctl::kModeText), "Standard");
    EXPECT_EQ(t.window.GetText(ctl::kPartitionType), "NTFS");
    EXPECT_EQ(t.window.GetText(ctl::kStartSector), "4096");
    EXPECT_EQ(t.window.GetText(ctl::kEndSector), "2147483648");
    // Standard mode fills the boxes from the partition and locks them; professional mode, tested
    // below, leaves the end sector open to editing.
    EXPECT_FALSE(t.window.IsEnabled(ctl::kStartSector));
    // A partition of a GUID partition table beyond 2^32 sectors.
    t.session.state.Partitions[2].entries[1].start = 5000000000ull;
    // The entry is read again on each call, so the new start shows up; 5000000000 is above 2^32
    // (4294967296) and must not be cut to 32 bits.
    ShowPartitionDetails(t.session, "NTFS", 1, 2);
    EXPECT_EQ(t.window.GetText(ctl::kStartSector), "5000000000");
    EXPECT_FALSE(t.window.IsEnabled(ctl::kPartitionType));
}

TEST_F(PartitionDetailsTest, OtherModes) {
    t.session.state.SearchMode = kModeProfessional;
    ShowPartitionDetails(t.session, "FAT12", 1, 2);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Partition Number : 2", "Search Mode : Professional"}));
    EXPECT_EQ(t.window.GetText(ctl::kModeText), "Professional Search");
    EXPECT_EQ(t.window.GetText(ctl::kPartitionType), "");  // an unknown name leaves the box
    EXPECT_TRUE(t.window.IsEnabled(ctl::kEndSector));

    t.session.state.SearchMode = kModeRaw;
    ShowPartitionDetails(t.session, "NTFS", 1, 2);
    // Raw mode writes no rows: these two are still the ones from the professional call, while the
    // mode text has changed.
    EXPECT_EQ(Rows().size(), 2u);  // unchanged
    EXPECT_EQ(t.window.GetText(ctl::kModeText), "Raw Recovery Mode");
    EXPECT_TRUE(t.window.IsShown(ctl::kModeCaption));

    TestSession idle;
    idle.session.tables.ResultList.AppendRow("kept");
    for (auto [index, disk] : {std::pair{0, 2}, {26, 2}, {-1, 2}, {0, 26}, {0, -1}}) {
        // The first pair is a valid partition, so having no mode is what stops it. The others run
        // in standard mode and are stopped by an index or disk outside 0 to 25.
        idle.session.state.SearchMode = index == 0 && disk == 2 ? kModeNone : kModeStandard;
        ShowPartitionDetails(idle.session, "NTFS", index, disk);
    }
    EXPECT_EQ(idle.session.tables.ResultList.RowCount(), 1);
    // An empty history is stronger than an empty box: the start sector was not written even for a
    // moment.
    EXPECT_TRUE(idle.window.TextHistory(ctl::kStartSector).empty());
}

}  // namespace
}  // namespace salvora::testing
