#include <gtest/gtest.h>

#include "disk/inventory_store.h"
#include "fat/dir_walk.h"
#include "scan/partition_page.h"
#include "scan/scan_drivers.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

constexpr std::uint32_t kStart = 2048;

// An MBR disk with one FAT volume holding nested folders, long names and a
// deleted folder.
std::string MakeFatDisk(const TempDir& dir, int bits, std::uint32_t sectors) {
    std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, kStart, sectors, bits, bits == 32 ? "-s 1" : "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    MustRun("echo hello > " + ShellQuote(dir / "a.txt"));
    MustRun("mmd -i " + t + " ::/Documents ::/Documents/Reports ::/Photos ::/Gone ::/Gone/Inner");
    for (int i = 0; i < 20; ++i) MustRun("mmd -i " + t + " ::/Photos/Album" + std::to_string(i));
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Documents/Reports/Quarterly\\ summary.txt");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Gone/Inner/note.txt");
    MustRun("mdeltree -i " + t + " ::/Gone");
    return image;
}

struct DriverFixture {
    TempDir dir;
    std::unique_ptr<InventoryStore> store;
    TestSession t;

    void Prepare(const std::string& image, const std::string& fs, int mode, std::uint32_t start, std::uint32_t end) {
        store = std::make_unique<InventoryStore>(dir / "registry");
        t.Attach(image, 1);
        InstallFolderExpansion(t.session);
        t.session.state.SearchMode = static_cast<std::int16_t>(mode);
        t.window.SetText(ctl::kPartitionType, fs);
        t.window.SetText(ctl::kStartSector, std::to_string(start));
        t.window.SetText(ctl::kEndSector, std::to_string(end));
        t.window.SetText(ctl::kModeText, mode == kModeStandard ? "Standard " : "Professional");
        ASSERT_TRUE(NextOnPartitionPage(t.session, *store));
    }
    void Scan() {
        std::thread worker = StartScan(t.session);
        worker.join();
        EXPECT_FALSE(t.session.state.ScanWorker);
    }
    void Browse(int volume) {
        t.session.state.SelectedFileSystem = volume;
        NextOnAnalysisPage(t.session);
        std::thread worker = StartBrowse(t.session);
        worker.join();
        EXPECT_FALSE(t.session.state.BrowseWorker);
    }
    std::string Tree() { return t.window.DumpTree(TreeId::Folder); }
    std::string Status() { return t.window.GetText(ctl::kStatusLine); }
};

const char* kFatTree =
    "  Documents\n"
    "    Reports\n"
    "  Photos\n";

TEST(ScanDrivers, StandardFat32ScanBuildsTheNamedTree) {
    DriverFixture f;
    std::string image = MakeFatDisk(f.dir, 32, 80 * 2048);
    f.Prepare(image, "FAT32", kModeStandard, kStart, kStart + 80 * 2048);
    EXPECT_TRUE(f.t.session.state.BootRecordValid);
    f.Scan();
    std::string tree = f.Tree();
    EXPECT_NE(tree.find(kFatTree), std::string::npos) << tree;
    EXPECT_NE(tree.find("    Album19\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("  Gone\n    Inner\n"), std::string::npos) << "deleted folders are recovered too: " << tree;
    EXPECT_EQ(f.t.session.state.WizardStep, kStepBrowse);
    EXPECT_EQ(f.Status(), "To save items, please select and press save button or right click on right hand pane.");
    EXPECT_EQ(f.t.session.tables.ResultList.Columns().at(0), "Name");
    EXPECT_FALSE(f.t.window.IsShown(ctl::kStopSearching));
}

TEST(ScanDrivers, ProfessionalFat16FindsTheVolumeAndBrowsesIt) {
    DriverFixture f;
    std::string image = MakeFatDisk(f.dir, 16, 64 * 2048);
    // The boot sector is gone: the volume has to be rebuilt from its directories.
    PokeZeros(image, std::uint64_t(kStart) * 512, 512);
    f.Prepare(image, "FAT16", kModeProfessional, 0, kStart + 64 * 2048);
    f.Scan();
    ASSERT_GE(f.t.session.state.FileSystemsFound, 1);
    EXPECT_EQ(f.t.session.tables.ResultList.Cell(1, 0), "Partition Type : FAT16");
    EXPECT_TRUE(f.t.window.IsEnabled(ctl::kNext));
    f.Browse(0);
    std::string tree = f.Tree();
    EXPECT_NE(tree.find("Documents"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Reports"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Album7"), std::string::npos) << tree;
    EXPECT_TRUE(f.t.window.IsShown(ctl::kSave));
    EXPECT_EQ(f.t.window.WaitDialogsOpen(), 0);
}

TEST(ScanDrivers, ProfessionalScanOfBlankRangeReportsNoFileSystem) {
    DriverFixture f;
    std::string image = f.dir / "blank.img";
    CreateSparseFile(image, 4 << 20);
    f.Prepare(image, "FAT32", kModeProfessional, 0, 8192);
    f.Scan();
    EXPECT_EQ(f.t.session.state.FileSystemsFound, 0);
    auto messages = f.t.window.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No file system could be identified");
    EXPECT_FALSE(f.t.window.IsEnabled(ctl::kNext));
    EXPECT_EQ(f.Status(), "To save items, please select and press save button or right click on right hand pane.");
}

TEST(ScanDrivers, StandardAndProfessionalNtfs) {
    DriverFixture f;
    const std::uint32_t sectors = 64 * 2048;
    std::string image = MakeMbrNtfsDisk(f.dir, "ntfs.img", kStart, sectors, [](const NtfsMount& mount) {
        MustRun("mkdir -p " + ShellQuote(mount / "Projects/Alpha") + " " + ShellQuote(mount / "R\xC3\xA9sum\xC3\xA9s"));
        MustRun("echo data > " + ShellQuote(mount / "Projects/Alpha/plan.txt"));
        // Enough entries for index blocks: the professional search finds folders by them.
        for (const char* folder : {"Projects", "Projects/Alpha"})
            MustRun("for i in $(seq 1 40); do echo $i > " + ShellQuote(mount / folder) + "/file-with-a-long-name-$i.txt; done");
    });
    f.Prepare(image, "NTFS", kModeStandard, kStart, kStart + sectors);
    f.Scan();
    std::string tree = f.Tree();
    EXPECT_NE(tree.find("Projects\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("    Alpha\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("R\xC3\xA9sum\xC3\xA9s"), std::string::npos) << tree;

    DriverFixture p;
    p.Prepare(image, "NTFS", kModeProfessional, 0, kStart + sectors);
    p.Scan();
    ASSERT_GE(p.t.session.state.FileSystemsFound, 1);
    p.Browse(0);
    tree = p.Tree();
    EXPECT_NE(tree.find("Alpha"), std::string::npos) << tree;
    bool planFound = false;
    for (int r = 0; r < p.t.session.tables.FatEntryTable2.RowCount(); ++r)
        planFound |= p.t.session.tables.FatEntryTable2.Cell(r, 0) == "plan.txt";
    EXPECT_TRUE(planFound);
}

// Presses Stop Searching from the window once the scan has counted some
// directories, as a user watching the counter would.
class StoppingWindow : public RecordingWindow {
public:
    Session* session = nullptr;
    int stopAfter = 0;
    bool stopped = false;
    void SetText(int id, const std::string& text) override {
        RecordingWindow::SetText(id, text);
        if (id == ctl::kDirectoriesCount && !stopped && std::atoi(text.c_str()) >= stopAfter) {
            stopped = true;
            StopSearching(*session);
        }
    }
};

TEST(ScanDrivers, StopSearchingKeepsTheDirectoriesFoundSoFar) {
    TempDir dir;
    std::string image = MakeFatDisk(dir, 32, 80 * 2048);
    InventoryStore store(dir / "registry");
    StoppingWindow window;
    Session session(window);
    window.session = &session;
    window.stopAfter = 3;
    session.disk.AccessMethod = 'N';
    session.disk.MapDisk(1, image);
    session.state.CurrentDisk = 1;
    session.state.SearchMode = kModeStandard;
    InstallFolderExpansion(session);
    window.SetText(ctl::kPartitionType, "FAT32");
    window.SetText(ctl::kStartSector, std::to_string(kStart));
    window.SetText(ctl::kEndSector, std::to_string(kStart + 80 * 2048));
    ASSERT_TRUE(NextOnPartitionPage(session, store));
    std::thread worker = StartScan(session);
    worker.join();
    ASSERT_TRUE(window.stopped);
    std::string tree = window.DumpTree(TreeId::Folder);
    EXPECT_NE(tree.find("Documents"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Album19"), std::string::npos) << "the scan did not stop: " << tree;
    EXPECT_EQ(window.GetText(ctl::kStatusLine), "Press Next to show files and folder.");
    EXPECT_TRUE(window.IsShown(ctl::kSaveLog));
    EXPECT_FALSE(session.state.ScanWorker);
    EXPECT_FALSE(session.StopRequested());
}

TEST(ScanDrivers, StopSearchingWithoutScanOnlyEnablesBack) {
    TestSession t;
    t.window.Enable(ctl::kBack, false);
    StopSearching(t.session);
    EXPECT_TRUE(t.window.IsEnabled(ctl::kBack));
    EXPECT_FALSE(t.window.IsShown(ctl::kProgress));
    EXPECT_EQ(t.window.GetText(ctl::kStatusLine), "Please wait..., This process will take few minutes");
    EXPECT_FALSE(t.session.StopRequested());
}

}  // namespace
}  // namespace salvora::testing
