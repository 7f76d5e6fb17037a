// Scans of generated FAT16, FAT32 and NTFS images stored in a log and loaded
// into a fresh session: the same tree, the same files, the same log again.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "disk/inventory_store.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "log/recovery_log.h"
#include "scan/partition_page.h"
#include "save/save_engine.h"
#include "scan/scan_drivers.h"
#include "session/fat_state.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/support/image_tools.h"
#include "tests/support/test_images.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

constexpr std::uint32_t kStart = 2048;
// Goes into the log and is compared on load. Its 8 characters also place the log's mode byte at 20
// + 4 + 8 = 32.
constexpr const char* kModel = "disk.img";

// The cluster size decides the FAT type: 163840 sectors at 1 per cluster give well over the 65525
// clusters FAT32 needs, while 65536 sectors at 4 give about 16000, inside the FAT16 range.
std::string MakeFatDisk(const TempDir& dir, int bits, std::uint32_t sectors) {
    std::string image = dir / "disk.img";
    MakeMbrFatDisk(image, kStart, sectors, bits, bits == 32 ? "-s 1" : "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    MustRun("echo hello > " + ShellQuote(dir / "a.txt"));
    MustRun("mmd -i " + t + " ::/Documents ::/Documents/Reports ::/Photos ::/Gone ::/Gone/Inner");
    // Each mixed-case name takes a long-name entry besides the short one, so twelve folders need
    // 24 entries of 32 bytes. These 768 bytes do not fit the one-sector clusters of the FAT32
    // disk, so there the Photos folder spans clusters.
    for (int i = 0; i < 12; ++i) MustRun("mmd -i " + t + " ::/Photos/Album" + std::to_string(i));
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Documents/Reports/Quarterly\\ summary.txt");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Photos/Album3/beach.jpg");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/Gone/Inner/note.txt");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.txt") + " ::/top.doc");
    // Deleted last, so that no later copy can reuse the entries and clusters a scan may still
    // find.
    MustRun("mdeltree -i " + t + " ::/Gone");
    return image;
}

std::string MakeNtfsDisk(const TempDir& dir) {
    // The length must match the one the test computes for NTFS, since that sets the end of the
    // scan.
    return MakeMbrNtfsDisk(dir, "disk.img", kStart, 64 * 2048, [](const NtfsMount& mount) {
        // C3 A9 is an accented e in UTF-8, so a folder name outside ASCII goes through the log
        // too.
        MustRun("mkdir -p " + ShellQuote(mount / "Projects/Alpha") + " " + ShellQuote(mount / "R\xC3\xA9sum\xC3\xA9s") +
                " " + ShellQuote(mount / "Old/Deeper"));
        MustRun("echo data > " + ShellQuote(mount / "Projects/Alpha/plan.txt"));
        MustRun("echo data > " + ShellQuote(mount / "Projects/budget.xls"));
        MustRun("echo data > " + ShellQuote(mount / "Old/Deeper/gone.doc"));
        MustRun("echo data > " + ShellQuote(mount / "root.txt"));
    });
}

// A session on the chosen disk image, as the disk page leaves it.
void OpenDisk(TestSession& t, const std::string& image) {
    t.Attach(image, 1);
    InstallFolderExpansion(t.session);
    t.session.state.DiskModel = kModel;
}

// Drives the wizard as a user would: fills the partition page, presses Next and waits for each
// worker before touching the session again. A failed assertion ends only this function, so callers
// check HasFatalFailure afterwards.
void ScanToBrowsePage(TestSession& t, InventoryStore& store, const std::string& fs, int mode, std::uint32_t start,
                      std::uint32_t end) {
    t.session.state.SearchMode = static_cast<std::int16_t>(mode);
    t.window.SetText(ctl::kPartitionType, fs);
    t.window.SetText(ctl::kStartSector, std::to_string(start));
    t.window.SetText(ctl::kEndSector, std::to_string(end));
    t.window.SetText(ctl::kModeText, mode == kModeStandard ? "Standard " : "Professional");
    ASSERT_TRUE(NextOnPartitionPage(t.session, store));
    StartScan(t.session).join();
    // A standard scan ends on the browse page by itself; a professional one stops at the file
    // systems it found, and the first of them is opened by a second worker.
    if (mode == kModeProfessional) {
        ASSERT_GE(t.session.state.FileSystemsFound, 1);
        t.session.state.SelectedFileSystem = 0;
        NextOnAnalysisPage(t.session);
        StartBrowse(t.session).join();
    }
    ASSERT_EQ(t.session.state.WizardStep, kStepBrowse);
}

// Every folder's file list, as the browse page shows it on a click.
std::vector<std::vector<std::string>> FilesListed(Session& s) {
    std::vector<std::vector<std::string>> out;
    const bool ntfs = s.state.VolumeParams.FileSystem == "NTFS";
    const bool exfat = s.state.VolumeParams.FileSystem == "exFAT";
    // The result list is shared by the folders, so it is cleared before each one and its rows are
    // copied out, with the folder's name put in front.
    auto list = [&](const std::string& folder, std::uint32_t self, bool deleted) {
        s.tables.ResultList.Clear();
        if (ntfs) ListNtfsFiles(s, 0, self);
        else if (exfat) ListExfatFiles(s, 0, self);
        else ListFatFiles(s, 0, self, deleted);
        for (int r = 0; r < s.tables.ResultList.RowCount(); ++r) {
            std::vector<std::string> row = s.tables.ResultList.Row(r);
            row.insert(row.begin(), folder);
            out.push_back(std::move(row));
        }
    };
    // The root is listed on its own: NTFS keeps it in record 5, and the other file systems use 0
    // for it here.
    list("", ntfs ? 5 : 0, false);
    for (const FolderNode& node : s.fat.FolderList)
        if (node.self != LostFolderId) list(node.name, node.self, node.deleted);
    return out;
}

// Column 0 is the folder added by FilesListed, so the file name is in column 1.
bool Listed(const std::vector<std::vector<std::string>>& files, const std::string& name) {
    for (const auto& row : files)
        if (row.size() > 1 && row[1] == name) return true;
    return false;
}

struct RoundTripCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    const char* fs;  // "FAT16", "FAT32" or "NTFS"
    int mode;
};

class LogRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Scans a disk in one session, saves its log, loads that log in a second session on the same image
// and compares what the browse page shows. Saving from the second session then checks that the
// load lost nothing the log holds.
TEST_P(LogRoundTrip, LoadedLogBrowsesLikeTheScan) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    const bool ntfs = std::string(c.fs) == "NTFS";
    // 2048 sectors make 1 MiB, so the volumes are 64, 80 and 32 MiB.
    const std::uint32_t sectors = ntfs ? 64 * 2048 : (std::string(c.fs) == "FAT32" ? 80 * 2048 : 32 * 2048);
    const std::string image = ntfs ? MakeNtfsDisk(dir) : MakeFatDisk(dir, std::string(c.fs) == "FAT32" ? 32 : 16, sectors);
    // A professional scan starts at sector 0 and has to find the volume; a standard one is told
    // where it begins.
    const std::uint32_t start = c.mode == kModeStandard ? kStart : 0;
    InventoryStore store(dir / "registry");

    TestSession scanned;
    OpenDisk(scanned, image);
    ScanToBrowsePage(scanned, store, c.fs, c.mode, start, kStart + sectors);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string tree = scanned.window.DumpTree(TreeId::Folder);
    const auto files = FilesListed(scanned.session);
    ASSERT_NE(tree.find(ntfs ? "Alpha" : "Reports"), std::string::npos) << tree;
    ASSERT_TRUE(Listed(files, ntfs ? "plan.txt" : "Quarterly summary.txt"));
    // An 8.3 entry with the lower-case flags (mtools writes them for "beach.jpg").
    ASSERT_TRUE(Listed(files, ntfs ? "root.txt" : "beach.jpg"));

    scanned.window.QueueLogFile(dir / "scan");
    // The command adds the extension and the capitals to the name chosen, hence SCAN.WNF below.
    ASSERT_EQ(SaveLogCommand(scanned.session), 1);
    const std::vector<std::uint8_t> log = ReadFileBytes(dir / "SCAN.WNF");

    TestSession loaded;
    OpenDisk(loaded, image);
    // Set to professional so that the switch to standard made by the load can be seen.
    loaded.session.state.SearchMode = kModeProfessional;
    loaded.session.state.WizardStep = kStepPartition;
    loaded.window.QueueLogFile(dir / "SCAN.WNF");
    std::thread worker = LoadLogCommand(loaded.session);
    // A refused load returns a thread that was never started, and joining that would throw.
    ASSERT_TRUE(worker.joinable());
    worker.join();
    ASSERT_TRUE(loaded.window.Messages().empty()) << loaded.window.Messages()[0].text;
    EXPECT_EQ(loaded.session.state.SearchMode, kModeStandard);
    EXPECT_EQ(loaded.session.state.WizardStep, kStepBrowse);
    EXPECT_EQ(loaded.window.DumpTree(TreeId::Folder), tree);
    EXPECT_EQ(FilesListed(loaded.session), files);

    // The loaded session stores the same log again (a standard scan's mode
    // byte is already 1).
    loaded.window.QueueLogFile(dir / "again.WNF");
    ASSERT_EQ(SaveLogCommand(loaded.session), 1);
    std::vector<std::uint8_t> again = ReadFileBytes(dir / "AGAIN.WNF");
    // A loaded log counts as a standard search, so the byte at offset 32 is put back to the scan's
    // mode; apart from it the two logs must be equal.
    if (c.mode != kModeStandard) again[24 + std::string(kModel).size()] = static_cast<std::uint8_t>(c.mode);
    EXPECT_EQ(again, log);
}

const RoundTripCase kCases[] = {
    {"Fat16Standard", "FAT16", kModeStandard},
    {"Fat16Professional", "FAT16", kModeProfessional},
    {"Fat32Standard", "FAT32", kModeStandard},
    {"NtfsStandard", "NTFS", kModeStandard},
    {"NtfsProfessional", "NTFS", kModeProfessional},
};
INSTANTIATE_TEST_SUITE_P(Scans, LogRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An exFAT scan, in either mode, through its log extension: the same tree
// and lists, files saved from the loaded log byte for byte as from the scan
// (a deleted one and one over 4 GiB's worth of nothing aside), the same log
// again; the log without its extension, or with it cut, is damage, and an
// extension of a later version is skipped.
TEST(LogRoundTrip, ExfatScanThroughItsExtension) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    std::filesystem::copy_file(ImageSet("exfat-tree", dir) + "/tree.img", image);
    InventoryStore store(dir / "registry");
    for (int mode : {kModeStandard, kModeProfessional}) {
        SCOPED_TRACE(mode);
        TestSession scanned;
        OpenDisk(scanned, image);
        ScanToBrowsePage(scanned, store, "exFAT", mode, kStart, kStart + 131072);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string tree = scanned.window.DumpTree(TreeId::Folder);
        const auto files = FilesListed(scanned.session);
        ASSERT_TRUE(Listed(files, "IMG_0002.JPG"));
        ASSERT_TRUE(Listed(files, "g2.txt"));
        // Each mode gets its own file: a name without an extension that meets an existing log
        // brings up the overwrite question, and no answer is queued for it.
        const std::string name = mode == kModeStandard ? "exfat-std" : "exfat-pro";
        scanned.window.QueueLogFile(dir / name);
        ASSERT_EQ(SaveLogCommand(scanned.session), 1);
        const std::vector<std::uint8_t> log = ReadFileBytes(dir / (AsciiUpper(name) + ".WNF"));
        // A text copy lets the tag be searched for; its position is used below to cut off and to
        // repeat the extension.
        const std::string text(log.begin(), log.end());
        ASSERT_NE(text.find(kLogExfatTag), std::string::npos);

        TestSession loaded;
        OpenDisk(loaded, image);
        loaded.session.state.SearchMode = kModeProfessional;
        loaded.session.state.WizardStep = kStepPartition;
        loaded.window.QueueLogFile(dir / (AsciiUpper(name) + ".WNF"));
        LoadLogCommand(loaded.session).join();
        ASSERT_TRUE(loaded.window.Messages().empty()) << loaded.window.Messages()[0].text;
        EXPECT_EQ(loaded.window.DumpTree(TreeId::Folder), tree);
        EXPECT_EQ(FilesListed(loaded.session), files);
        EXPECT_EQ(loaded.session.exfat.volume, scanned.session.exfat.volume);
        EXPECT_EQ(loaded.session.exfat.files, scanned.session.exfat.files);
        // Every file saved from the log is the scan's.
        for (std::size_t k = 0; k < scanned.session.exfat.files.size(); ++k) {
            std::string a = dir / "a.bin", b = dir / "b.bin";
            const std::uint64_t size = scanned.session.exfat.files[k].dataLength;
            scanned.session.state.TempFolder = dir.path();
            loaded.session.state.TempFolder = dir.path();
            // k is an index into exfat.files of both sessions, so this relies on the two lists
            // having the same order.
            SaveExfatFile(scanned.session, a, "a.bin", size, k, false, false);
            SaveExfatFile(loaded.session, b, "b.bin", size, k, false, false);
            ASSERT_EQ(ReadFileBytes(a), ReadFileBytes(b)) << k;
            // Catches the case where both files are equal but cut short.
            EXPECT_EQ(ReadFileBytes(a).size(), size);
        }

        loaded.window.QueueLogFile(dir / "again.WNF");
        ASSERT_EQ(SaveLogCommand(loaded.session), 1);
        std::vector<std::uint8_t> again = ReadFileBytes(dir / "AGAIN.WNF");
        if (mode != kModeStandard) again[24 + std::string(kModel).size()] = static_cast<std::uint8_t>(mode);
        EXPECT_EQ(again, log);

        // A later extension is skipped; the exFAT one cut or gone is damage.
        std::vector<std::uint8_t> later = log;
        for (char c : std::string("SDRXNEXT")) later.push_back(static_cast<std::uint8_t>(c));
        // Four bytes, then 3 as an eight-byte number, low byte first, then the three bytes it
        // counts.
        for (std::uint8_t b : {2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7}) later.push_back(b);
        const LogReadResult read = DecodeRecoveryLog(later);
        ASSERT_EQ(read.status, LogReadStatus::Ok);
        EXPECT_EQ(read.log.exfatFiles, scanned.session.exfat.files);
        const std::size_t at = text.find(kLogExfatTag);
        // Cut just before the tag: the log still names exFAT as its file system, so the absent
        // extension counts as damage.
        EXPECT_EQ(DecodeRecoveryLog(std::span(log).first(at)).status, LogReadStatus::Damaged);
        EXPECT_EQ(DecodeRecoveryLog(std::span(log).first(log.size() - 1)).status, LogReadStatus::Damaged);
        // A second copy of the exFAT extension is refused, unlike an unknown extension.
        std::vector<std::uint8_t> twice = log;
        twice.insert(twice.end(), log.begin() + static_cast<std::ptrdiff_t>(at), log.end());
        EXPECT_EQ(DecodeRecoveryLog(twice).status, LogReadStatus::Damaged);
    }
}

TEST(LogRoundTrip, WrongDiskKeepsThePartitionPage) {
    TempDir dir;
    const std::string image = MakeFatDisk(dir, 16, 32 * 2048);
    InventoryStore store(dir / "registry");
    TestSession scanned;
    OpenDisk(scanned, image);
    ScanToBrowsePage(scanned, store, "FAT16", kModeStandard, kStart, kStart + 32 * 2048);
    scanned.window.QueueLogFile(dir / "scan.WNF");
    ASSERT_EQ(SaveLogCommand(scanned.session), 1);

    TestSession other;
    OpenDisk(other, image);
    // The image and the log are the same as before; only this text differs, so the refusal rests
    // on the model alone.
    other.session.state.DiskModel = "other.img";
    other.session.state.SearchMode = kModeStandard;
    other.session.state.WizardStep = kStepPartition;
    other.window.QueueLogFile(dir / "SCAN.WNF");
    LoadLogCommand(other.session).join();
    ASSERT_EQ(other.window.Messages().size(), 1u);
    EXPECT_EQ(other.window.Messages()[0].text, "You Have Selected Wrong Disk");
    EXPECT_EQ(other.session.state.WizardStep, kStepPartition);
    EXPECT_EQ(other.window.DumpTree(TreeId::Folder), "");
    // The refusal has to come before anything is put into the tables.
    EXPECT_EQ(other.session.tables.FatEntryTable.RowCount(), 0);
}

}  // namespace
}  // namespace salvora::testing
