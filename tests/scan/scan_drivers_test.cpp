#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/text.h"
#include "disk/inventory_store.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "session/fat_state.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "session/row_views.h"
#include "scan/partition_page.h"
#include "scan/scan_drivers.h"
#include "tests/exfat/exfat_fixture.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/save/save_fixture.h"
#include "tests/support/image_tools.h"
#include "tests/support/test_images.h"
#include "tests/scan/scan_fixture.h"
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
    // The page stays the analysis page: its words say what to do there.
    EXPECT_EQ(f.Status(), "No file system could be identified, Press back button and restart the process.");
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

// A scan of [start, end) of the image through the partition page, run to its
// end or its stop.
void ScanToTheEnd(Session& session, RecordingWindow& window, InventoryStore& store, const std::string& image,
                  const std::string& fs, int mode, std::uint64_t start, std::uint64_t end) {
    session.disk.AccessMethod = 'N';
    session.disk.MapDisk(1, image);
    session.state.CurrentDisk = 1;
    session.state.SearchMode = static_cast<std::int16_t>(mode);
    InstallFolderExpansion(session);
    window.SetText(ctl::kPartitionType, fs);
    window.SetText(ctl::kStartSector, std::to_string(start));
    window.SetText(ctl::kEndSector, std::to_string(end));
    window.SetText(ctl::kModeText, mode == kModeStandard ? "Standard " : "Professional");
    ASSERT_TRUE(NextOnPartitionPage(session, store));
    std::thread worker = StartScan(session);
    worker.join();
}

TEST(ScanDrivers, StopSearchingKeepsTheDirectoriesFoundSoFar) {
    TempDir dir;
    std::string image = MakeFatDisk(dir, 32, 80 * 2048);
    InventoryStore store(dir / "registry");
    StoppingWindow window;
    Session session(window);
    window.session = &session;
    window.stopAfter = 3;
    ScanToTheEnd(session, window, store, image, "FAT32", kModeStandard, kStart, kStart + 80 * 2048);
    ASSERT_TRUE(window.stopped);
    std::string tree = window.DumpTree(TreeId::Folder);
    EXPECT_NE(tree.find("Documents"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("Album19"), std::string::npos) << "the scan did not stop: " << tree;
    EXPECT_EQ(window.GetText(ctl::kStatusLine),
              "To save items, please select and press save button or right click on right hand pane.");
    EXPECT_TRUE(window.IsShown(ctl::kSaveLog));
    EXPECT_FALSE(session.state.ScanWorker);
    EXPECT_FALSE(session.StopRequested());
}

// Stop Searching during the exFAT sweep, once it has counted a directory:
// the sweep ends there, before it has swept
// the range.
TEST(ScanDrivers, StopSearchingEndsTheExfatSweep) {
    TempDir dir;
    InventoryStore store(dir / "registry");
    StoppingWindow window;
    Session session(window);
    window.session = &session;
    window.stopAfter = 1;
    const std::uint64_t start = ExfatTreeFiles::kStart;
    ScanToTheEnd(session, window, store, ImageSet("exfat-tree", dir) + "/tree.img", "exFAT", kModeProfessional, start,
                 start + ExfatTreeFiles::kVolumeBytes / 512);
    ASSERT_TRUE(window.stopped);
    EXPECT_FALSE(session.state.ScanWorker);
    // Set once the sweep reaches the end of the range.
    EXPECT_TRUE(session.exfat.sweptDirectories.empty());
}

TEST(ScanDrivers, StopSearchingWithoutScanOnlyEnablesBack) {
    TestSession t;
    t.window.Enable(ctl::kBack, false);
    StopSearching(t.session);
    EXPECT_TRUE(t.window.IsEnabled(ctl::kBack));
    EXPECT_FALSE(t.window.IsShown(ctl::kProgress));
    EXPECT_EQ(t.window.GetText(ctl::kStatusLine), "Please wait..., This process will take a few minutes");
    EXPECT_FALSE(t.session.StopRequested());
}

struct SearchCase {
    const char* name;
    const char* image;
    const char* fs;
    std::uint32_t sectors;
    std::vector<Shown> flsOnly;    // listed by fls from its parent's index alone
    std::vector<Shown> ours;       // shown where fls cannot place them
    const char* set = "search-volumes";
    std::uint32_t start = SearchVolumeDisks::kStart;
};

class ProfessionalSearch : public ::testing::TestWithParam<SearchCase> {};

// The professional search finds the volume and shows what fls shows, and
// under "Lost" what lost its parent.
TEST_P(ProfessionalSearch, ShowsWhatFlsLists) {
    const SearchCase& c = GetParam();
    DriverFixture f;
    const std::string image = ImageSet(c.set, f.dir) + "/" + c.image;
    f.Prepare(image, c.fs, kModeProfessional, 0, c.start + c.sectors);
    f.Scan();
    const RecordTable& volumes = f.t.session.tables.FileSystemTable2;
    int row = -1;
    for (int i = 0; i < volumes.RowCount(); ++i)
        if (volumes.Cell(i, col::FsSector) == std::to_string(c.start)) row = i;
    ASSERT_GE(row, 0) << "the volume at " << c.start << " was not found";
    EXPECT_EQ(f.t.session.state.FileSystemsFound, 1);
    f.Browse(row);

    std::set<Shown> expected = FlsVolume(image, c.start);
    for (const Shown& gone : c.flsOnly) ASSERT_EQ(expected.erase(gone), 1u) << gone.path;
    expected.insert(c.ours.begin(), c.ours.end());
    const std::set<Shown> shown = BrowsedVolume(f.t.session);
    for (const Shown& e : expected)
        EXPECT_TRUE(shown.count(e)) << "missing: " << e.path << (e.deleted ? " (deleted)" : "");
    for (const Shown& e : shown)
        EXPECT_TRUE(expected.count(e)) << "not expected: " << e.path << (e.deleted ? " (deleted)" : "");
}

const SearchCase kSearchCases[] = {
    {"NtfsSmallDeletedAndOrphanedFolders", "ntfs.img", "NTFS", SearchVolumeDisks::kNtfsSectors,
     // The folder whose FILE record is gone: fls names it from the root's
     // index; its child folder and file have no parent left.
     {{"lostparent", false, false}},
     {{"Lost/child", true, false}, {"Lost/child/c.txt", false, false}, {"Lost/f.txt", false, false}}},
    {"Fat16Of20MiB", "fat16.img", "FAT16", SearchVolumeDisks::kFat16Sectors, {}, {}},
    {"Fat32WithRootFilesOnly", "fat32.img", "FAT32", SearchVolumeDisks::kFat32Sectors, {}, {}},
    // A folder whose name lies in an extension record (big/, 2117 files), a
    // file with 41 names mostly in extension records, a hard link.
    {"NtfsExtensionRecordsAndHardLinks", "kinds.img", "NTFS", NtfsKindsFiles::kSectors, {}, {}, "ntfs-kinds", 0},
    // A deleted folder of 18 files and a subfolder: its index root keeps only
    // the end entry, and every file hangs under it as fls shows.
    {"NtfsDeletedFolderOfManyFiles", "deleted.img", "NTFS", NtfsDeletedDisk::kSectors, {}, {}, "ntfs-deleted", 0},
};
INSTANTIATE_TEST_SUITE_P(Volumes, ProfessionalSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every file of a volume with a deleted folder lands where the standard
// search puts it: the professional search adds only what it finds lost.
TEST(ProfessionalSearch, PlacesDeletedFoldersAsTheStandardSearchDoes) {
    DriverFixture standard, professional;
    const std::string image = ImageSet("ntfs-deleted", standard.dir) + "/deleted.img";
    standard.Prepare(image, "NTFS", kModeStandard, 0, NtfsDeletedDisk::kSectors);
    standard.Scan();
    professional.Prepare(image, "NTFS", kModeProfessional, 0, NtfsDeletedDisk::kSectors);
    professional.Scan();
    ASSERT_EQ(professional.t.session.state.FileSystemsFound, 1);
    professional.Browse(0);
    const std::set<Shown> byStandard = BrowsedVolume(standard.t.session);
    const std::set<Shown> byProfessional = BrowsedVolume(professional.t.session);
    int deletedFiles = 0;
    for (const Shown& e : byStandard) {
        if (e.path.rfind("Lost", 0) == 0) continue;
        EXPECT_TRUE(byProfessional.count(e)) << "not at its place: " << e.path;
        if (!e.folder && e.deleted && e.path.rfind("pic2/", 0) == 0) ++deletedFiles;
    }
    EXPECT_EQ(deletedFiles, 20);
    for (const Shown& e : byProfessional) EXPECT_NE(e.path.rfind("Lost/", 0), 0u) << "lost: " << e.path;
}

// Saved after a professional search: the folder whose name lies in an
// extension record with all its files, every name of the file with 41 names
// (most in extension records), and a file whose runs go on in extension
// records, each with icat's bytes.
TEST(ProfessionalNtfsSave, FilesOverExtensionRecordsAreIcats) {
    using K = NtfsKindsFiles;
    DriverFixture f;
    const std::string image = ImageSet("ntfs-kinds", f.dir) + "/kinds.img";
    f.Prepare(image, "NTFS", kModeProfessional, 0, K::kSectors);
    f.Scan();
    ASSERT_EQ(f.t.session.state.FileSystemsFound, 1);
    f.Browse(0);
    Session& s = f.t.session;
    const std::string dest = f.dir / "saved";
    std::filesystem::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, 5);
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) {
        const std::string name = FileRow::NameOf(list, r);
        list.SetSelected(r, name == "big" || name == "links" || name == "dir1");
    }
    s.save.CountSource = kCountFileList;
    s.save.Options.SaveMode = kSaveSelected;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);
    const auto got = FilesUnder(dest);
    auto icat = [&](const std::string& path) {
        const std::string inode = MustRun("ifind -o 0 -n " + ShellQuote(path) + " " + ShellQuote(image));
        const std::string out = f.dir / "icat.bin";
        MustRun("icat -o 0 " + ShellQuote(image) + " " + inode.substr(0, inode.find('\n')) + " > " + ShellQuote(out));
        return ReadFileBytes(out);
    };

    int big = 0;
    for (const auto& [path, bytes] : got) big += path.rfind("big/", 0) == 0;
    EXPECT_EQ(big, K::kBigFolderFiles);
    for (int i = 1; i <= K::kBigFolderFiles; ++i) {
        auto it = got.find("big/" + K::BigFolderName(i));
        ASSERT_NE(it, got.end()) << K::BigFolderName(i);
        ASSERT_EQ(it->second, K::BigFolderContent(i)) << K::BigFolderName(i);
    }
    for (int i : {1, K::kBigFolderFiles}) {
        EXPECT_EQ(got.at("big/" + K::BigFolderName(i)), icat("big/" + K::BigFolderName(i)));
    }

    const std::vector<std::uint8_t> small = icat("dir1/small.txt");
    ASSERT_FALSE(small.empty());
    // Every name is listed at the file's size.
    std::set<std::string> names{"small.txt"};
    for (int i = 0; i < K::kManyLinks; ++i) names.insert(K::LinkName(i));
    int listed = 0;
    const RecordTable& files = s.tables.FatEntryTable2;
    for (int r = 0; r < files.RowCount(); ++r) {
        const EntryRow e = EntryRow::Read(files, r);
        if (!names.count(e.name)) continue;
        ++listed;
        EXPECT_EQ(e.SizeValue(), small.size()) << e.name;
    }
    EXPECT_EQ(listed, K::kManyLinks + 1);
    ASSERT_TRUE(got.count("dir1/small.txt"));
    EXPECT_EQ(got.at("dir1/small.txt"), small);
    for (int i = 0; i < K::kManyLinks; ++i) {
        auto it = got.find("links/" + K::LinkName(i));
        ASSERT_NE(it, got.end()) << K::LinkName(i);
        EXPECT_EQ(it->second, small) << K::LinkName(i);
    }

    ASSERT_TRUE(got.count("dir1/frag.bin"));
    EXPECT_TRUE(got.at("dir1/frag.bin") == icat("dir1/frag.bin")) << "dir1/frag.bin differs from icat";
}

}  // namespace
}  // namespace salvora::testing
