// The standard walk over real volumes, compared with The Sleuth Kit.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/text.h"
#include "ntfs/mft_record.h"
#include "ntfs/mft_run_list.h"
#include "ntfs/mft_walk.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "tests/support/test_images.h"
#include "window/control_ids.h"

namespace salvora {
namespace {

// One row of the walk's tables in plain types. The record number is not held here: it is the key
// of the map that WalkRows returns.
struct Entry {
    std::string name;
    std::uint32_t parent = 0;
    bool deleted = false;
    bool folder = false;
    std::uint32_t size = 0;
    std::uint32_t sector = 0;
};

// Merges the folder and file tables into one map keyed by record number. A number that turned up
// twice would keep only its last row, and files are taken after folders.
std::map<std::uint32_t, Entry> WalkRows(Session& s) {
    std::map<std::uint32_t, Entry> rows;
    auto take = [&](const RecordTable& t, bool folder, int from) {
        for (int i = from; i < t.RowCount(); ++i) {
            Entry e{t.Cell(i, col::Name), DecimalToUInt32(t.Cell(i, col::parent)), t.Cell(i, col::Deleted) == "1", folder,
                    DecimalToUInt32(t.Cell(i, col::size)), DecimalToUInt32(t.Cell(i, col::sector))};
            EXPECT_EQ(t.Cell(i, col::Type), folder ? "FOLDER" : "FILE");
            rows[DecimalToUInt32(t.Cell(i, col::self))] = e;
        }
    };
    // Row 0 of the folder table is the "Lost" row, which stands for no record, so folders are read
    // from row 1. The file table has no such row.
    take(s.tables.FatEntryTable, true, 1);
    take(s.tables.FatEntryTable2, false, 0);
    return rows;
}

// Climbs from a record through its parents to record 5, the NTFS root folder, putting each name in
// front: deep.txt, c/deep.txt, b/c/deep.txt, a/b/c/deep.txt. The root itself gives an empty path.
// A parent without a row puts "?" in front, and the depth limit ends a chain that loops.
std::string PathOf(const std::map<std::uint32_t, Entry>& rows, std::uint32_t self) {
    std::string path;
    for (int depth = 0; depth < 64 && self != 5; ++depth) {
        auto it = rows.find(self);
        if (it == rows.end()) return "?" + path;
        path = path.empty() ? it->second.name : it->second.name + "/" + path;
        self = it->second.parent;
    }
    return path;
}

class MftWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        // A failure here is kept as text, so that SetUp can fail each test with the reason before
        // its body runs.
        try {
            image_ = testing::ImageSet("ntfs-walk", *dir_) + "/walk.img";
        } catch (const std::exception& e) {
            setUpError_ = e.what();
        }
    }
    void SetUp() override { ASSERT_EQ(setUpError_, ""); }
    static void TearDownTestSuite() { delete dir_; }

    // The order matters: the run list is built from the attached image's geometry, and WalkMft
    // finds the records through it. With an empty run list the walk yields just the "Lost" row.
    void Walk(const std::string& image) {
        ts_.Attach(image);
        auto g = testing::ReadNtfsGeometry(image, 0);
        BuildMftRunList(ts_.session, g.start, ts_.session.CurrentDevice(), g.mftSector, g.spc);
        WalkMft(ts_.session);
    }

    // The folder and image are shared by the whole suite, so a test that damages a volume must
    // work on a copy. The session below is new for each test.
    static testing::TempDir* dir_;
    static std::string image_;
    static std::string setUpError_;
    testing::TestSession ts_;
};
testing::TempDir* MftWalk::dir_ = nullptr;
std::string MftWalk::image_;
std::string MftWalk::setUpError_;

TEST_F(MftWalk, MatchesFlsNamesParentsAndDeletedMarks) {
    Walk(image_);
    const RecordTable& folders = ts_.session.tables.FatEntryTable;
    EXPECT_EQ(folders.Row(0),
              (std::vector<std::string>{"Lost", "0", "268435455", "5", "0", "0", "0", "16", "0", "FOLDER", ""}));
    auto rows = WalkRows(ts_.session);
    ASSERT_GT(rows.size(), 750u);
    // The $MFT grew beyond one run's worth of records of the fresh volume.
    EXPECT_GE(ts_.session.ntfs.mftRuns.TotalSectors(), 2u * 750);

    int compared = 0, deletedSeen = 0;
    for (const auto& f : testing::RunFls(image_)) {
        auto it = rows.find(f.inode);
        // Must stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(it, rows.end()) << f.path;
        const Entry& e = it->second;
        EXPECT_EQ(e.deleted, f.deleted) << f.path;
        EXPECT_EQ(e.folder, f.directory) << f.path;
        if (f.deleted) {
            ++deletedSeen;
            // Only the last part of a deleted entry's path is compared. Without a slash rfind
            // gives npos, and npos + 1 wraps to 0, so the whole path is the name.
            EXPECT_EQ(e.name, f.path.substr(f.path.rfind('/') + 1)) << f.path;
        } else {
            EXPECT_EQ(PathOf(rows, f.inode), f.path);
        }
        ++compared;
    }
    // Keeps the loop from passing on an empty or short fls listing.
    EXPECT_GT(compared, 740);
    // Every named in-use row of ours is known to fls as well.
    std::set<std::uint32_t> flsInodes;
    for (const auto& f : testing::RunFls(image_)) flsInodes.insert(f.inode);
    for (const auto& [self, e] : rows)
        if (!e.deleted && self != 5) {
            EXPECT_TRUE(flsInodes.count(self)) << self << " " << e.name;
        }
    EXPECT_GE(deletedSeen, 1);  // fls finds the deleted entries too
}

TEST_F(MftWalk, NamesSizesAndDeletedRecords) {
    Walk(image_);
    auto rows = WalkRows(ts_.session);
    std::map<std::string, Entry> byPath;
    for (const auto& [self, e] : rows) byPath[PathOf(rows, self)] = e;
    // A path that is missing gets a default Entry from operator[], with size 0 and folder false.
    // The size check therefore also proves that the row exists, which the folder check below could
    // not.
    EXPECT_EQ(byPath["big.bin"].size, 200000u);
    EXPECT_FALSE(byPath["big.bin"].folder);
    EXPECT_EQ(byPath["\xC3\xA9t\xC3\xA9/na\xC3\xAFve.txt"].size, 5u);
    EXPECT_EQ(byPath["\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE4\xB8\xAD\xE6\x96\x87.txt"].size, 3u);
    EXPECT_EQ(byPath["a/b/c/deep.txt"].size, 4u);
    EXPECT_TRUE(byPath["many/sub"].folder);
    // Sizes count bytes of content: PopulateVolume prints the loop number into each file, so 600
    // makes 3 bytes.
    EXPECT_EQ(byPath["many/file_600.txt"].size, 3u);
    EXPECT_EQ(byPath["many2/other_name_120.dat"].size, 3u);

    // The deleted file and folder still have their records, marked not in use.
    bool doomedFile = false, doomedDir = false;
    for (const auto& [self, e] : rows) {
        if (e.name == "doomed.txt") doomedFile = e.deleted && !e.folder;
        if (e.name == "doomedDir") doomedDir = e.deleted && e.folder;
    }
    EXPECT_TRUE(doomedFile);
    EXPECT_TRUE(doomedDir);

    // Every row's sector holds the record of that number.
    for (const auto& [self, e] : rows) {
        ASSERT_EQ(MftSectorOf(ts_.session, self), e.sector) << self;
    }
}

TEST_F(MftWalk, HandClearedInUseFlagsAndUnreadableRecords) {
    Walk(image_);
    auto rows = WalkRows(ts_.session);
    std::uint32_t deepSelf = 0, subSelf = 0;
    for (const auto& [self, e] : rows) {
        if (e.name == "deep.txt") deepSelf = self;
        if (e.name == "sub") subSelf = self;
    }
    // Zero means not found. It cannot be a real match, because record 0 is the $MFT itself.
    ASSERT_NE(deepSelf, 0u);
    ASSERT_NE(subSelf, 0u);
    const std::uint32_t deepSector = rows[deepSelf].sector, subSector = rows[subSelf].sector;

    const std::string copy = *dir_ / "walk-damaged.img";
    testing::MustRun("cp --sparse=always " + testing::ShellQuote(image_) + " " + testing::ShellQuote(copy));
    // Byte 22 of a record holds its flags. It lies clear of the last two bytes of the sector,
    // which the update sequence protects, so the record stays valid otherwise.
    testing::PokeBytes(copy, std::uint64_t(deepSector) * 512 + 22, {kFlagDeletedFile});
    testing::PokeBytes(copy, std::uint64_t(subSector) * 512 + 22, {kFlagDeletedDir});
    // A record without its signature still takes its number.
    const std::uint32_t victim = deepSelf + 1;
    testing::PokeZeros(copy, std::uint64_t(MftSectorOf(ts_.session, victim)) * 512, 4);

    testing::TestSession other;
    other.Attach(copy);
    auto g = testing::ReadNtfsGeometry(copy, 0);
    BuildMftRunList(other.session, g.start, other.session.CurrentDevice(), g.mftSector, g.spc);
    WalkMft(other.session);
    auto damaged = WalkRows(other.session);
    EXPECT_TRUE(damaged[deepSelf].deleted);
    EXPECT_EQ(damaged[deepSelf].name, "deep.txt");
    EXPECT_TRUE(damaged[subSelf].deleted);
    EXPECT_TRUE(damaged[subSelf].folder);
    // Uses count because operator[] would insert the row whose absence is being checked.
    EXPECT_EQ(damaged.count(victim), 0u);
    // The unreadable record must leave a gap, not shift the numbers of the records after it.
    for (const auto& [self, e] : rows)
        if (self != victim) {
            EXPECT_EQ(damaged[self].name, e.name) << self;
        }
}

TEST_F(MftWalk, MissingRootOrMftRecordGivesOnlyTheLostRow) {
    // Record 0 describes the $MFT and record 5 is the root folder; losing either one must leave
    // the run list empty.
    for (std::uint32_t recordToWipe : {0u, 5u}) {
        auto g = testing::ReadNtfsGeometry(image_, 0);
        // The second pass overwrites this copy from the intact image, so just one record is wiped
        // at a time.
        const std::string copy = *dir_ / "walk-nomft.img";
        testing::MustRun("cp --sparse=always " + testing::ShellQuote(image_) + " " + testing::ShellQuote(copy));
        // Record 5 starts 2 * 5 = 10 sectors after the first; zeroing 4 bytes there removes its
        // FILE signature.
        testing::PokeZeros(copy, std::uint64_t(g.mftSector + 2 * recordToWipe) * 512, 4);
        testing::TestSession other;
        other.Attach(copy);
        BuildMftRunList(other.session, g.start, other.session.CurrentDevice(), g.mftSector, g.spc);
        EXPECT_EQ(other.session.ntfs.mftRuns.Count(), 0u);
        WalkMft(other.session);
        EXPECT_EQ(other.session.tables.FatEntryTable.RowCount(), 1);
        EXPECT_EQ(other.session.tables.FatEntryTable.Cell(0, col::Name), "Lost");
        EXPECT_EQ(other.session.tables.FatEntryTable2.RowCount(), 0);
    }
}

}  // namespace
}  // namespace salvora
