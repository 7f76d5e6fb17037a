// exFAT through the scan drivers (standard walk, professional sweep and
// browse) and the save run: listings against `fls -r -p -l`, bytes against
// `icat`, live and deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "save/save_run.h"
#include "scan/disk_choice.h"
#include "save/selection_count.h"
#include "tests/exfat/exfat_fixture.h"
#include "tests/save/save_fixture.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kStart = ExfatTreeFiles::kStart;
constexpr std::uint64_t kSectors = ExfatTreeFiles::kVolumeBytes / 512;

struct Listed {
    std::string path;
    bool deleted = false;
    bool folder = false;
    std::uint64_t size = 0;
    auto operator<=>(const Listed&) const = default;
};

// Every folder of the browsed tree and every file its list shows.
std::vector<Listed> Browsed(Session& s) {
    WindowOps& w = s.window;
    std::vector<Listed> out;
    auto pathOf = [&](TreeItem item) {
        std::string path;
        for (TreeItem at = item; w.Parent(TreeId::Folder, at) != kNoItem; at = w.Parent(TreeId::Folder, at))
            path = w.GetItemText(TreeId::Folder, at) + (path.empty() ? "" : "/" + path);
        return path;
    };
    auto files = [&](const std::string& folder, std::uint32_t self) {
        s.tables.ResultList.Clear();
        ListExfatFiles(s, 0, self);
        for (int r = 0; r < s.tables.ResultList.RowCount(); ++r) {
            const FileRow row = FileRow::Read(s.tables.ResultList, r);
            out.push_back({folder.empty() ? row.name : folder + "/" + row.name, row.IsDeleted(), false, row.SizeValue()});
        }
    };
    files("", 0);
    for (const FolderNode& node : s.fat.FolderList) {
        const std::string path = pathOf(node.item);
        out.push_back({path, node.deleted, true, 0});
        files(path, node.self);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Listed> Fls(const std::string& image) {
    std::vector<Listed> out;
    for (const ExfatFlsEntry& e : ExfatFls(image, kStart)) out.push_back({e.path, e.deleted, e.folder, e.folder ? 0 : e.size});
    std::sort(out.begin(), out.end());
    return out;
}

struct ExfatDriver : DriverFixture {
    std::string image;
    explicit ExfatDriver(const std::string& source) {
        image = dir / "tree.img";
        fs::copy_file(source, image);
    }
    // A scan of the volume in `mode`, browsed as the window browses it.
    void ScanAndBrowse(int mode) {
        Prepare(image, "exFAT", mode, kStart, kStart + kSectors);
        Scan();
        if (mode == kModeProfessional) {
            ASSERT_EQ(t.session.state.FileSystemsFound, 1);
            EXPECT_EQ(VolumeSummary::TypeOf(t.session.tables.FileSystemTable2, 0), "exFAT");
            Browse(0);
        }
        EXPECT_EQ(t.session.state.VolumeParams.FileSystem, "exFAT");
        EXPECT_FALSE(t.session.state.VolumeNotRead);
    }
};

std::string TreeImage(const TempDir& scratch) { return ImageSet("exfat-tree", scratch) + "/tree.img"; }

// Both searches list what fls lists: live and deleted files and folders (the
// deleted folder with its deleted subfolder and files), with their sizes;
// the professional one also when the main boot region is wiped, from the
// backup the sweep meets.
class ExfatScanModes : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(ExfatScanModes, TreeEqualsFls) {
    const auto [mode, wiped] = GetParam();
    TempDir scratch;
    ExfatDriver f(TreeImage(scratch));
    const std::vector<Listed> want = Fls(f.image);
    if (wiped) PokeZeros(f.image, kStart * 512, 512);
    f.ScanAndBrowse(mode);
    EXPECT_EQ(Browsed(f.t.session), want);
    EXPECT_EQ(f.t.session.exfat.volume.label, "CARD");
    EXPECT_EQ(f.t.session.exfat.volume.fromBackup, wiped);
    EXPECT_EQ(f.t.session.exfat.volume.volumeStart, kStart);
    const auto& messages = f.t.window.Messages();
    const bool told = std::any_of(messages.begin(), messages.end(), [](const auto& m) {
        return m.text.find("main boot region of this exFAT volume is damaged") != std::string::npos;
    });
    EXPECT_EQ(told, wiped);
    EXPECT_NE(f.Tree().find("gone"), std::string::npos) << f.Tree();

    // Each deleted file's state, from the bitmap, as the file list shows it.
    std::map<std::string, std::string> states;
    auto collect = [&](const std::string& folder, std::uint32_t self) {
        Session& s = f.t.session;
        s.tables.ResultList.Clear();
        ListExfatFiles(s, 0, self);
        for (int r = 0; r < s.tables.ResultList.RowCount(); ++r) {
            const FileRow row = FileRow::Read(s.tables.ResultList, r);
            if (row.IsDeleted()) states[folder + row.name] = row.state;
        }
    };
    collect("", 0);
    for (const FolderNode& node : f.t.session.fat.FolderList)
        collect(f.t.window.GetItemText(TreeId::Folder, node.item) + "/", node.self);
    EXPECT_EQ(states["del.txt"], "whole");
    EXPECT_EQ(states["delchain.bin"], "whole");
    EXPECT_EQ(states["gone/g1.txt"], "whole");
    EXPECT_EQ(states["ow.bin"], "overwritten");
    EXPECT_EQ(states["Documents/partly.bin"], "partly overwritten (50%)");
}

INSTANTIATE_TEST_SUITE_P(, ExfatScanModes,
                         ::testing::Combine(::testing::Values(kModeStandard, kModeProfessional), ::testing::Bool()));

// Both boot regions wiped: the professional search rebuilds the volume from
// the folders it met (their heap, the root by its volume entries, the FAT
// before the heap) and lists what fls listed before the wipe.
TEST(ExfatScan, WipedBootRegionsAreRebuiltFromTheFolders) {
    TempDir scratch;
    ExfatDriver f(TreeImage(scratch));
    const std::vector<Listed> want = Fls(f.image);
    PokeZeros(f.image, kStart * 512, 24 * 512);
    f.ScanAndBrowse(kModeProfessional);
    const ExfatVolumeState& v = f.t.session.exfat.volume;
    EXPECT_TRUE(v.rebuilt);
    EXPECT_NE(v.fatStart, 0u);
    EXPECT_EQ(v.label, "CARD");
    EXPECT_EQ(Browsed(f.t.session), want);
    const auto& messages = f.t.window.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const auto& m) {
        return m.text.find("it was rebuilt from its folders") != std::string::npos;
    }));
}

// A folder whose entry set is gone (its checksum broken) hangs under "Lost"
// in the professional search, named by its cluster, with its subfolder and
// files; the standard search leaves it out.
TEST(ExfatScan, FolderOfALostSetHangsUnderLost) {
    TempDir scratch;
    ExfatDriver f(TreeImage(scratch));
    const RawExfat raw(f.image, kStart);
    const std::uint64_t dcim = raw.FindSet("DCIM");
    const std::uint32_t cluster = ReadStream(f.image, dcim).firstCluster;
    const Bytes checksum = PeekBytes(f.image, dcim + 2, 1);
    PokeBytes(f.image, dcim + 2, {static_cast<std::uint8_t>(checksum[0] ^ 0xFF)});
    const std::string lost = "Lost/DIR" + std::to_string(cluster);
    f.ScanAndBrowse(kModeProfessional);
    const std::vector<Listed> shown = Browsed(f.t.session);
    for (const Listed& want : {Listed{"Lost", false, true, 0}, Listed{lost, false, true, 0},
                               Listed{lost + "/100CANON", false, true, 0},
                               Listed{lost + "/100CANON/IMG_0002.JPG", false, false, 120000}})
        EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end()) << want.path;
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const Listed& l) { return l.path.find("DCIM") != std::string::npos; }), 0);

    ExfatDriver g(f.image);
    g.ScanAndBrowse(kModeStandard);
    const std::vector<Listed> standard = Browsed(g.t.session);
    EXPECT_EQ(std::count_if(standard.begin(), standard.end(), [](const Listed& l) { return l.path.rfind("Lost", 0) == 0; }), 0);
    EXPECT_EQ(std::count_if(standard.begin(), standard.end(), [](const Listed& l) { return l.path.find("100CANON") != std::string::npos; }), 0);
}

// The partition list names the volume by its label, read from its root.
TEST(ExfatScan, PartitionListNamesTheLabel) {
    TempDir scratch;
    ExfatDriver f(TreeImage(scratch));
    InventoryStore store(f.dir / "registry");
    f.t.Attach(f.image, 1);
    ChooseDisk(f.t.session, store, 1);
    const PartitionList& parts = f.t.session.state.Partitions[1];
    ASSERT_EQ(parts.count, 1);
    EXPECT_EQ(parts.names[0], "exFAT");
    EXPECT_EQ(parts.entries[0].label, "CARD");
    EXPECT_NE(f.t.window.DumpTree(TreeId::Partition).find("Partition - 1 ( exFAT ) CARD"), std::string::npos)
        << f.t.window.DumpTree(TreeId::Partition);
}

// Neither boot region: the standard search says so and lists nothing.
TEST(ExfatScan, NoBootRegionIsNotAVolume) {
    TempDir scratch;
    ExfatDriver f(TreeImage(scratch));
    PokeZeros(f.image, kStart * 512, 24 * 512);
    f.Prepare(f.image, "exFAT", kModeStandard, kStart, kStart + kSectors);
    f.Scan();
    EXPECT_TRUE(f.t.session.state.VolumeNotRead);
    EXPECT_TRUE(f.t.session.fat.FolderList.Empty());
    EXPECT_EQ(f.t.session.tables.FatEntryTable2.RowCount(), 0);
}

// A bad sector in free space of the range: the window holding it is asked
// for once; its sectors are read alone and the sweep finds what it finds on
// the sound disk.
TEST(ScanDrivers, ExfatSweepOverABadSectorFindsWhatTheSoundDiskGives) {
    TempDir scratch;
    ExfatDriver sound(TreeImage(scratch));
    sound.ScanAndBrowse(kModeProfessional);
    ASSERT_FALSE(sound.t.session.exfat.sweptDirectories.empty());

    ExfatDriver failing(sound.image);
    auto faulty = std::make_shared<FaultySourceProvider>(std::set<std::uint64_t>{kStart + kSectors - 5000});
    failing.t.session.disk.SetProvider(faulty);
    failing.ScanAndBrowse(kModeProfessional);
    EXPECT_EQ(failing.t.session.exfat.sweptDirectories, sound.t.session.exfat.sweptDirectories);
    EXPECT_EQ(Browsed(failing.t.session), Browsed(sound.t.session));
    EXPECT_EQ(faulty->failedLongerThan(256), 1);
    EXPECT_EQ(failing.t.window.BadSectorPrompts(), 1);
}

// A save of the whole tree: every file, live and deleted, byte for byte what
// icat gives, except the two whose clusters other files took (icat reads
// them otherwise: see the engine's notes); those are still written whole by
// their entries' length. A file whose clusters lie past the end of a disk cut
// short is saved short, with its whole clusters that were there.
TEST(ExfatSave, EveryFileEqualsIcat) {
    TempDir scratch;
    ExfatDriver f(TreeImage(scratch));
    f.ScanAndBrowse(kModeStandard);
    Session& s = f.t.session;
    Outcomes outcomes(s);
    const std::string dest = f.dir / "out";
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, 0);
    s.save.CountSource = kCountFileList;
    s.save.Options.SaveMode = kSaveAll;
    ASSERT_EQ(RunSave(s), SaveRunResult::Finished);
    const auto got = FilesUnder(dest);
    std::size_t files = 0;
    for (const ExfatFlsEntry& e : ExfatFls(f.image, kStart)) {
        if (e.folder) continue;
        ++files;
        SCOPED_TRACE(e.path);
        ASSERT_TRUE(got.count(e.path));
        const SavedFile* o = outcomes.Of(e.path);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->status, SavedStatus::Whole) << o->reason;
        EXPECT_EQ(o->deleted, e.deleted);
        EXPECT_EQ(got.at(e.path).size(), e.size);
        if (e.path == "ow.bin" || e.path == "Documents/partly.bin") continue;
        EXPECT_TRUE(got.at(e.path) == ExfatIcat(f.dir, f.image, kStart, e.inode));
    }
    EXPECT_EQ(got.size(), files);
    EXPECT_EQ(s.save.Progress.filesSaved, s.save.Progress.filesToSave);

    // The disk cut inside IMG_0001.JPG: its head whole, the rest reported.
    const RawExfat raw(f.image, kStart);
    const RawStream stream = ReadStream(f.image, raw.FindSet("IMG_0001.JPG"));
    const std::uint64_t cut = (raw.ClusterByte(stream.firstCluster) + 100000) / 512 * 512;
    // Clusters are whole or missing: the one the cut falls into is missing.
    const std::uint64_t head = (cut - raw.ClusterByte(stream.firstCluster)) / raw.clusterBytes * raw.clusterBytes;
    fs::resize_file(f.image, cut);
    ExfatDriver g(f.image);
    g.ScanAndBrowse(kModeStandard);
    Outcomes cutOutcomes(g.t.session);
    const std::string dest2 = g.dir / "out";
    fs::create_directories(dest2);
    g.t.session.save.SaveDestination = dest2;
    ShowFolder(g.t.session, 0);
    // DCIM's files, through the folder row.
    g.t.session.save.CountSource = kCountFileList;
    g.t.session.save.Options.SaveMode = kSaveAll;
    ASSERT_EQ(RunSave(g.t.session), SaveRunResult::Finished);
    const SavedFile* o = cutOutcomes.Of("DCIM/100CANON/IMG_0001.JPG");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->status, SavedStatus::Short) << o->reason;
    EXPECT_EQ(o->written, head);
    ASSERT_EQ(o->missing.size(), 1u);
    EXPECT_EQ(o->missing[0].offset, head);
    EXPECT_EQ(o->missing[0].length, 300000 - head);
    const Bytes saved = ReadFileBytes(dest2 + "/DCIM/100CANON/IMG_0001.JPG");
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), got.at("DCIM/100CANON/IMG_0001.JPG").begin()));
}

}  // namespace
}  // namespace salvora::testing
