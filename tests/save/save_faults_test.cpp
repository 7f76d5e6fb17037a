// A dying disk: bad sectors inside a file, across the parts of an attribute
// list, in the record holding a part, and in the lost-folder sweeps. Each
// file ends whole or reported with the sectors or bytes it lacks, every other
// byte at its own offset, and a failing window of read-ahead is asked for once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "fat/lost_directories.h"
#include "ntfs/attribute_list.h"
#include "ntfs/mft_record.h"
#include "save/save_engine.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "session/row_views.h"
#include "tests/fat/fat_fixture.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/save/save_fixture.h"
#include "tests/support/test_images.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFatStart = 63;
constexpr std::uint32_t kFatSectors = 40000;

// What a case damages and where it looks.
enum class Target { FatFile, NtfsPartBoundary, NtfsPartRecord, FatLostFolders, FatSweep };

struct FaultCase {
    const char* name;
    Target target;
    BadSectorAnswer policy;
    SavedStatus expected;
};

// Where the shared images keep what the cases damage.
struct Layout {
    // FAT: a contiguous file of 4 KiB clusters, and folders for the sweeps.
    std::string fat;
    FsParams fatParams;
    Bytes big;
    std::uint64_t bigSector = 0;  // first sector of BIG.BIN
    // NTFS: dir1/frag.bin, whose runs lie in extension records.
    std::string ntfs;
    Bytes frag;
    std::uint64_t fragRecord = 0;         // sector of its base record
    std::uint64_t partRecord = 0;         // sector of the record of its second part
    std::uint64_t partFirstSector = 0;    // first data sector of that part
    std::uint64_t partOffset = 0;         // byte offset of that part in the file
    std::uint64_t partEnd = 0;            // byte offset where the next part (or the file) ends
};

class SaveFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        layout_ = new Layout;
        try {
            MakeFatImage();
            FindNtfsPart();
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete layout_;
        delete dir_;
    }

    static void MakeFatImage() {
        Layout& l = *layout_;
        l.fat = *dir_ / "fat.img";
        CreateSparseFile(l.fat, std::uint64_t(kFatStart + kFatSectors + 16) * 512);
        MakeFat(l.fat, kFatStart, kFatSectors, 16, "-s 8");
        l.fatParams = ReadBpb(l.fat, kFatStart);
        const std::string target = ShellQuote(MtoolsTarget(l.fat, kFatStart));
        l.big = RandomBytes((1 << 20) + 1000, 7);
        WriteFileBytes(*dir_ / "big.src", l.big);
        MustRun("mcopy -i " + target + " " + ShellQuote(*dir_ / "big.src") + " ::/BIG.BIN");
        for (const char* d : {"D1", "D1/D2", "D3"}) MustRun("mmd -i " + target + " ::/" + d);
        for (const FlsEntry& e : Fls(l.fat, kFatStart))
            if (e.path == "BIG.BIN")
                l.bigSector = l.fatParams.Cluster0Start +
                              std::uint64_t(l.fatParams.SPC) * IstatFirstCluster(l.fat, kFatStart, e.inode, l.fatParams);
        if (l.bigSector == 0) throw std::runtime_error("BIG.BIN not found");
    }

    // The second part of frag.bin's $DATA: the extension record holding it,
    // its first data sector and the bytes it covers.
    static void FindNtfsPart() {
        Layout& l = *layout_;
        l.ntfs = ImageSet("ntfs-kinds", *dir_) + "/kinds.img";
        l.frag = NtfsKindsContent().files.at("dir1/frag.bin");
        TestSession ts(l.ntfs);
        const NtfsGeometry g = ReadNtfsGeometry(l.ntfs, 0);
        BrowseNtfs(ts.session, g.start, g.spc, g.mftSector);
        const RecordTable& files = ts.session.tables.FatEntryTable2;
        for (int i = 0; i < files.RowCount(); ++i) {
            const EntryRow e = EntryRow::Read(files, i);
            if (e.name == "frag.bin") l.fragRecord = e.SectorValue();
        }
        if (l.fragRecord == 0) throw std::runtime_error("frag.bin not listed");
        MftRecordBuffer base{};
        ReadMftRecord(ts.session, static_cast<std::uint32_t>(l.fragRecord), base);
        std::vector<AttributeListEntry> parts;
        for (const AttributeListEntry& e : ReadAttributeList(ts.session, base, g.start, g.spc))
            if (e.type == kAttrData && e.nameLength == 0) parts.push_back(e);
        std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.lowestVcn < b.lowestVcn; });
        if (parts.size() < 2 || parts[1].record == OwnRecordNumber(base))
            throw std::runtime_error("frag.bin has no second part in an extension record");
        const AttributeListEntry& part = parts[1];
        const std::uint64_t clusterBytes = std::uint64_t(g.spc) * 512;
        l.partRecord = MftSectorOf(ts.session.ntfs.mftRuns, part.record);
        MftRecordBuffer rec{};
        ReadMftRecord(ts.session, static_cast<std::uint32_t>(l.partRecord), rec);
        const NtfsStream stream = ReadNtfsStream(rec);
        if (!stream.found || stream.runs.empty() || stream.lowestVcn != part.lowestVcn)
            throw std::runtime_error("the part's record does not hold it");
        l.partFirstSector = g.start + std::uint64_t(g.spc) * static_cast<std::uint64_t>(stream.runs[0].firstCluster);
        l.partOffset = part.lowestVcn * clusterBytes;
        l.partEnd = parts.size() > 2 ? parts[2].lowestVcn * clusterBytes : l.frag.size();
    }

    void SetUp() override { ASSERT_EQ(error_, ""); }

    static TempDir* dir_;
    static Layout* layout_;
    static std::string error_;
};
TempDir* SaveFaults::dir_ = nullptr;
Layout* SaveFaults::layout_ = nullptr;
std::string SaveFaults::error_;

// The file `name` of folder `folder` (5 or 0: the root) saved alone.
SavedFile SaveOne(Session& s, std::uint32_t folder, const std::string& name, const std::string& dest) {
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, folder);
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, FileRow::NameOf(list, r) == name);
    s.save.CountSource = kCountFileList;
    s.save.Options.SaveMode = kSaveSelected;
    Outcomes outcomes(s);
    EXPECT_EQ(RunSave(s), SaveRunResult::Finished);
    EXPECT_EQ(outcomes.files.size(), 1u);
    return outcomes.files.empty() ? SavedFile{} : outcomes.files[0];
}

// `want` with zeros where the file lacks sectors (by file offset).
Bytes WithZeros(Bytes want, std::uint64_t offset, std::uint64_t length) {
    const auto end = std::min<std::uint64_t>(want.size(), offset + length);
    std::fill(want.begin() + static_cast<std::ptrdiff_t>(offset), want.begin() + static_cast<std::ptrdiff_t>(end), 0);
    return want;
}

// The rows a sweep leaves, as text.
std::vector<std::vector<std::string>> Rows(const RecordTable& t) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < t.RowCount(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < t.ColumnCount(); ++c) row.push_back(t.Cell(i, c));
        rows.push_back(row);
    }
    return rows;
}

TEST_P(SaveFaults, EveryFileWholeOrReportedAndEachBadWindowAskedOnce) {
    const FaultCase& c = GetParam();
    const Layout& l = *layout_;
    TempDir out;
    const bool fat = c.target == Target::FatFile || c.target == Target::FatLostFolders || c.target == Target::FatSweep;
    TestSession ts(fat ? l.fat : l.ntfs);
    Session& s = ts.session;
    s.disk.BadSectorPolicy = static_cast<int>(c.policy);

    std::uint64_t bad = 0;
    switch (c.target) {
        case Target::FatFile: bad = l.bigSector + 300000 / 512; break;
        case Target::NtfsPartBoundary: bad = l.partFirstSector; break;
        case Target::NtfsPartRecord: bad = l.partRecord; break;
        // Not the first sector of a cluster: the lost-folder search never
        // asks for it, so nothing is lost; only read-ahead would meet it.
        case Target::FatLostFolders:
        case Target::FatSweep: bad = l.fatParams.Cluster0Start + 2 * l.fatParams.SPC + 3000 * 8 + 3; break;
    }
    // Browsed before the disk fails: the damage is met by the save or the sweep alone.
    if (fat) {
        BrowseFat(s, l.fatParams, kFatStart, kFatSectors);
    } else {
        const NtfsGeometry g = ReadNtfsGeometry(l.ntfs, 0);
        BrowseNtfs(s, g.start, g.spc, g.mftSector);
    }
    auto faulty = std::make_shared<FaultySourceProvider>(std::set<std::uint64_t>{bad});
    s.disk.SetProvider(faulty);

    if (c.target == Target::FatLostFolders || c.target == Target::FatSweep) {
        if (c.target == Target::FatLostFolders) {
            s.disk.SetProvider(std::make_shared<FileSourceProvider>());
            s.tables.FatEntryTable.Clear();
            FindFatDirectories(s);
            const auto clean = Rows(s.tables.FatEntryTable);
            ASSERT_EQ(clean.size(), 4u);  // "Lost" and the three folders
            s.disk.SetProvider(faulty);
            s.tables.FatEntryTable.Clear();
            FindFatDirectories(s);
            EXPECT_EQ(Rows(s.tables.FatEntryTable), clean);
        } else {
            s.state.Selection.StartSector = kFatStart;
            s.state.Selection.EndSector = kFatStart + kFatSectors - 1;
            SweepBootSectorsAndDirectories(s);
            EXPECT_EQ(s.tables.FileSystemTable.RowCount(), 1);
            EXPECT_EQ(s.tables.LostDirTable.RowCount(), 3);
        }
        EXPECT_EQ(faulty->failedLongerThan(16), 1) << faulty->failedReads() << " failed of " << faulty->reads();
        EXPECT_EQ(ts.window.BadSectorPrompts(), 0);
        return;
    }

    const std::string dest = out / "dest";
    SavedFile f;
    Bytes want;
    std::string saved;
    if (c.target == Target::FatFile) {
        f = SaveOne(s, 0, "BIG.BIN", dest);
        want = l.big;
        saved = dest + "/BIG.BIN";
    } else {
        std::uint32_t dir1 = 0;
        for (const FolderNode& n : s.fat.FolderList)
            if (n.name == "dir1") dir1 = n.self;
        f = SaveOne(s, dir1, "frag.bin", dest);
        want = l.frag;
        saved = dest + "/frag.bin";
    }
    EXPECT_EQ(f.status, c.expected) << f.reason;
    EXPECT_EQ(f.savedAs, saved);
    EXPECT_EQ(f.expected, want.size());
    EXPECT_EQ(f.written, want.size());
    const std::uint64_t fileFirst = c.target == Target::FatFile ? l.bigSector : l.partFirstSector;
    const std::uint64_t badOffset = c.target == Target::FatFile ? (bad - fileFirst) * 512 : l.partOffset;
    switch (c.target) {
        case Target::FatFile:
        case Target::NtfsPartBoundary: {
            // Retry salvages every sector but the bad one; Skip gives up the
            // chunk that held it (a cluster of the FAT file, the NTFS read).
            ASSERT_EQ(f.unread.size(), 1u);
            EXPECT_LE(f.unread[0].first, bad);
            EXPECT_GT(f.unread[0].first + f.unread[0].count, bad);
            if (c.policy == BadSectorAnswer::RetryAll) {
                EXPECT_EQ(f.unread[0], (SectorRange{bad, 1}));
            }
            const std::uint64_t lostAt = badOffset - (bad - f.unread[0].first) * 512;
            EXPECT_EQ(ReadFileBytes(saved), WithZeros(want, lostAt, f.unread[0].count * 512));
            EXPECT_TRUE(f.missing.empty());
            // One failing request larger than the chunk: read-ahead never
            // asks for the failed window again.
            EXPECT_LE(faulty->failedLongerThan(8), 1);
            break;
        }
        case Target::NtfsPartRecord:
            // The part's clusters are a hole at their own offset; every byte
            // after it stays where it belongs.
            ASSERT_EQ(f.missing.size(), 1u);
            EXPECT_EQ(f.missing[0], (ByteRange{l.partOffset, l.partEnd - l.partOffset}));
            EXPECT_TRUE(f.unread.empty());
            EXPECT_EQ(ReadFileBytes(saved), WithZeros(want, l.partOffset, l.partEnd - l.partOffset));
            EXPECT_NE(f.reason.find("attribute list"), std::string::npos) << f.reason;
            break;
        default: break;
    }
    EXPECT_EQ(ts.window.BadSectorPrompts(), 0);
    // The report beside the files names the file and what it lacks.
    const Bytes report = ReadFileBytes(dest + "/salvora-report.xml");
    const std::string xml(report.begin(), report.end());
    EXPECT_NE(xml.find(std::string("<salvora:status>") + StatusName(c.expected) + "</salvora:status>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("</dfxml>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFaults,
    ::testing::Values(FaultCase{"BadSectorInAFileRetried", Target::FatFile, BadSectorAnswer::RetryAll, SavedStatus::Unreadable},
                      FaultCase{"BadSectorInAFileSkipped", Target::FatFile, BadSectorAnswer::SkipAll, SavedStatus::Unreadable},
                      FaultCase{"BadSectorAtAnAttributeListPart", Target::NtfsPartBoundary, BadSectorAnswer::RetryAll,
                                SavedStatus::Unreadable},
                      FaultCase{"BadRecordOfAnAttributeListPart", Target::NtfsPartRecord, BadSectorAnswer::SkipAll,
                                SavedStatus::Short},
                      FaultCase{"BadSectorInTheLostFolderSearch", Target::FatLostFolders, BadSectorAnswer::RetryAll,
                                SavedStatus::Whole},
                      FaultCase{"BadSectorInTheProfessionalSweep", Target::FatSweep, BadSectorAnswer::RetryAll,
                                SavedStatus::Whole}),
    [](const auto& info) { return std::string(info.param.name); });

// Stop or Skip in the middle of a file spread over extension records: the
// copy stays frag.bin.partial, its bytes the file's start, and is reported.
struct CutCase {
    const char* name;
    bool stop;
};

class SaveCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(SaveCut, NtfsFileCutMidwayStaysPartial) {
    const CutCase& c = GetParam();
    TempDir dir;
    const std::string image = ImageSet("ntfs-kinds", dir) + "/kinds.img";
    const Bytes frag = NtfsKindsContent().files.at("dir1/frag.bin");
    PressingWindow w;
    Session s(w);
    s.disk.AccessMethod = 'N';
    s.disk.MapDisk(1, image);
    s.state.CurrentDisk = 1;
    s.state.SelectedDiskLabel = "Disk1";
    const NtfsGeometry g = ReadNtfsGeometry(image, 0);
    BrowseNtfs(s, g.start, g.spc, g.mftSector);
    std::uint32_t dir1 = 0;
    for (const FolderNode& n : s.fat.FolderList)
        if (n.name == "dir1") dir1 = n.self;
    const std::string dest = dir / "out";
    fs::create_directories(dest);
    s.save.SaveDestination = dest;
    ShowFolder(s, dir1);
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, FileRow::NameOf(list, r) == "frag.bin");
    s.save.Options.SaveMode = kSaveSelected;
    Outcomes outcomes(s);
    w.flag = c.stop ? &s.save.Progress.AbortRequested : &s.save.Progress.SkipRequested;
    EXPECT_EQ(RunSave(s), c.stop ? SaveRunResult::Stopped : SaveRunResult::Finished);
    EXPECT_FALSE(fs::exists(dest + "/frag.bin"));
    const Bytes part = ReadFileBytes(dest + "/frag.bin.partial");
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), frag.size());
    EXPECT_TRUE(std::equal(part.begin(), part.end(), frag.begin()));
    ASSERT_EQ(outcomes.files.size(), 1u);
    EXPECT_EQ(outcomes.files[0].status, SavedStatus::Stopped);
    EXPECT_EQ(outcomes.files[0].written, part.size());
    EXPECT_EQ(outcomes.files[0].savedAs, dest + "/frag.bin.partial");
}

INSTANTIATE_TEST_SUITE_P(Buttons, SaveCut, ::testing::Values(CutCase{"Skip", false}, CutCase{"Stop", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace salvora::testing
