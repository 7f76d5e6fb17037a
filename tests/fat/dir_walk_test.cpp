#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "fat/dir_entry.h"
#include "fat/dir_reader.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "session/session.h"
#include "tests/fat/fat_fixture.h"

using namespace salvora;
using namespace salvora::testing;

namespace {

constexpr std::uint32_t kStart = 2048;

struct VolumeCase {
    const char* name;
    int fatBits;
    std::uint32_t sectors;
    const char* mkfsArgs;
};

// Fills a volume with the layouts the walk must handle: nested folders,
// Unicode long names, deleted files and folders, a fragmented file and a
// directory spanning several clusters.
void Populate(const std::string& img, const TempDir& dir) {
    const std::string t = ShellQuote(MtoolsTarget(img, kStart));
    auto file = [&](const std::string& name, std::size_t bytes) {
        std::string path = dir / name;
        std::vector<std::uint8_t> data(bytes);
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + name.size());
        WriteFileBytes(path, data);
        return ShellQuote(path);
    };
    MustRun("mmd -i " + t + " ::/Docs ::/Docs/Sub ::/Docs/Many ::/OldDir ::/Frag");
    // 8.3 names that mtools stores in upper case with the lower-case flags.
    MustRun("mmd -i " + t + " ::/lowdir");
    MustRun("mcopy -i " + t + " " + file("l1", 40) + " ::/lowdir/notes.txt");
    MustRun("mcopy -i " + t + " " + file("l2", 41) + " ::/lowdir/README.md");
    MustRun("mcopy -i " + t + " " + file("l3", 42) + " ::/lowdir/data.BIN");
    MustRun("mcopy -i " + t + " " + file("r1", 100) + " '::/報告.xls'");
    MustRun("mcopy -i " + t + " " + file("r2", 0) + " ::/EMPTY.TXT");
    MustRun("mcopy -i " + t + " " + file("r3", 3000) + " '::/gone file.txt'");
    MustRun("mcopy -i " + t + " " + file("r4", 700) + " '::/Docs/Résumé.doc'");
    MustRun("mcopy -i " + t + " " + file("r5", 10) + " ::/Docs/Sub/A_Rather_Long_File_Name_For_Testing.txt");
    MustRun("mcopy -i " + t + " " + file("r6", 10) + " ::/OldDir/inside.txt");
    for (int i = 0; i < 24; ++i)
        MustRun("mcopy -i " + t + " " + file("m", 1 + i) + " ::/Docs/Many/entry_with_long_name_" + std::to_string(i) +
                ".dat");
    MustRun("mcopy -i " + t + " " + file("a", 5000) + " ::/Frag/A.BIN");
    MustRun("mcopy -i " + t + " " + file("b", 5000) + " ::/Frag/B.BIN");
    MustRun("mcopy -i " + t + " " + file("c", 5000) + " ::/Frag/C.BIN");
    MustRun("mdel -i " + t + " ::/Frag/B.BIN '::/gone file.txt'");
    MustRun("mcopy -i " + t + " " + file("d", 30000) + " ::/Frag/D.BIN");
    MustRun("mdel -i " + t + " ::/OldDir/inside.txt");
    MustRun("mrd -i " + t + " ::/OldDir");
}

using Listed = std::tuple<std::string, bool, std::uint64_t, std::uint32_t>;  // name, deleted, size, first cluster

std::set<Listed> ListFolder(Session& s, std::uint32_t cluster) {
    s.tables.ResultList.Clear();
    int end = ListFatFiles(s, 0, cluster, false);
    EXPECT_EQ(end, s.tables.ResultList.RowCount());
    std::set<Listed> out;
    for (int i = 0; i < end; ++i) {
        const bool deleted = StartsWith(s.tables.ResultList.Cell(i, 1), "Deleted");
        out.emplace(s.tables.ResultList.Cell(i, 0), deleted, std::stoull(s.tables.ResultList.Cell(i, 2)),
                    static_cast<std::uint32_t>(std::stoul(s.tables.ResultList.Cell(i, 5))));
    }
    return out;
}

class FatWalk : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(FatWalk, EveryFolderListsLikeFls) {
    const VolumeCase& vc = GetParam();
    TempDir dir;
    const std::string img = dir / "disk.img";
    CreateSparseFile(img, std::uint64_t(kStart + vc.sectors) * 512);
    MakeFat(img, kStart, vc.sectors, vc.fatBits, vc.mkfsArgs);
    Populate(img, dir);

    TestSession ts(img);
    Session& s = ts.session;
    s.state.VolumeParams = ReadBpb(img, kStart);
    ASSERT_EQ(s.state.VolumeParams.FileSystem, "FAT" + std::to_string(vc.fatBits));

    std::vector<FlsEntry> fls = Fls(img, kStart);
    // Folders to list: the root and every live folder.
    std::map<std::string, std::uint32_t> folders{{"", 0}};
    for (const FlsEntry& e : fls)
        if (e.dir && !e.deleted) folders[e.path] = IstatFirstCluster(img, kStart, e.inode, s.state.VolumeParams);

    int deletedSeen = 0;
    for (const auto& [path, cluster] : folders) {
        std::set<Listed> expected;
        for (const FlsEntry& e : fls) {
            if (e.dir) continue;
            std::size_t slash = e.path.rfind('/');
            std::string parent = slash == std::string::npos ? "" : e.path.substr(0, slash);
            if (parent != path) continue;
            std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
            // fls replaces the first letter of a deleted name; the surviving
            // long-name entries give it back.
            if (e.deleted && name == "_one file.txt") name = "gone file.txt";
            if (e.deleted) ++deletedSeen;
            expected.emplace(name, e.deleted, e.size, IstatFirstCluster(img, kStart, e.inode, s.state.VolumeParams));
        }
        EXPECT_EQ(ListFolder(s, cluster), expected) << "folder '" << path << "'";
    }
    EXPECT_EQ(deletedSeen, 1);  // "gone file.txt"; D.BIN took the slot of B.BIN
    EXPECT_TRUE(folders.count("Docs/Many"));
    EXPECT_TRUE(folders.count("lowdir"));

    // A folder that is itself deleted shows its files as deleted.
    s.tables.ResultList.Clear();
    ListFatFiles(s, 0, folders.at("Docs"), true);
    ASSERT_EQ(s.tables.ResultList.RowCount(), 1);
    EXPECT_EQ(s.tables.ResultList.Cell(0, 0), "Résumé.doc");
    EXPECT_EQ(s.tables.ResultList.Cell(0, 1), "Deleted Word File");
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatWalk,
                         ::testing::Values(VolumeCase{"FAT12", 12, 8192, "-s 4"}, VolumeCase{"FAT16", 16, 40960, "-s 2"},
                                           VolumeCase{"FAT32", 32, 70000, "-s 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fixed FAT16 root goes on past an end mark with its next sector; a
// directory cluster stops there.
TEST(FatWalkEndMark, FixedRootShowsOldEntryAfterTheMark) {
    TempDir dir;
    const std::string img = dir / "disk.img";
    CreateSparseFile(img, std::uint64_t(kStart + 40960) * 512);
    MakeFat(img, kStart, 40960, 16, "-s 4");
    TestSession ts(img);
    Session& s = ts.session;
    s.state.VolumeParams = ReadBpb(img, kStart);
    const FsParams& p = s.state.VolumeParams;
    ASSERT_EQ(p.FileSystem, "FAT16");

    // Root sector 0: three files and an end mark; root sector 1: an old entry.
    std::vector<std::uint8_t> root;
    for (const char* n : {"ONE     TXT", "TWO     TXT", "THREE   TXT"}) {
        auto e = ShortEntry(n, 0x20, 0, 1);
        root.insert(root.end(), e.begin(), e.end());
    }
    PokeBytes(img, std::uint64_t(p.RootStart) * 512, root);
    PokeBytes(img, std::uint64_t(p.RootStart + 1) * 512, ShortEntry("OLD     DOC", 0x20, 9, 42));
    // The same layout in a directory cluster (cluster 3, SPC 4).
    const std::uint64_t dirSector = std::uint64_t(p.Cluster0Start) + 3 * p.SPC;
    PokeBytes(img, dirSector * 512, root);
    PokeBytes(img, (dirSector + 1) * 512, ShortEntry("OLD     DOC", 0x20, 9, 42));
    PokeBytes(img, std::uint64_t(p.firstFAT) * 512 + 6, {0xFF, 0xFF});  // cluster 3: end of chain

    EXPECT_EQ(ListFatFiles(s, 0, 0, false), 4);
    EXPECT_EQ(s.tables.ResultList.Cell(3, 0), "OLD.DOC");
    EXPECT_EQ(s.tables.ResultList.Cell(3, 1), "Microsoft Word File");
    EXPECT_EQ(s.tables.ResultList.Cell(3, 2), "42");
    EXPECT_EQ(s.tables.ResultList.Cell(3, 5), "9");
    s.tables.ResultList.Clear();
    EXPECT_EQ(ListFatFiles(s, 0, 3, false), 3);
}

// A FAT16 volume made by hand: the FAT at sector 10, and cluster 2 (sectors
// 100-101) a directory of one cluster.
struct OneClusterDirectory {
    TempDir dir;
    std::string img = dir / "disk.img";
    TestSession ts{(CreateSparseFile(img, 200 * 512), img)};
    Session& s = ts.session;

    OneClusterDirectory() {
        FsParams& p = s.state.VolumeParams;
        p.FileSystem = "FAT16";
        p.firstFAT = 10;
        p.SPF = 1;
        p.SPC = 2;
        p.Cluster0Start = 96;
        PokeBytes(img, 10 * 512 + 4, {0xFF, 0xFF});  // cluster 2: end
    }
};

// The one directory walker over a cluster chain under either end-mark rule,
// and a visitor that ends the walk.
TEST(FatWalkEndMark, WalkerRulesOverOneChain) {
    OneClusterDirectory d;
    Session& s = d.s;
    const std::string& img = d.img;
    std::vector<std::uint8_t> first;
    for (const char* n : {"ONE     TXT", "SUB        ", "TWO     TXT"}) {
        auto e = ShortEntry(n, n[0] == 'S' ? 0x10 : 0x20, 7, 1);
        first.insert(first.end(), e.begin(), e.end());
    }
    PokeBytes(img, 100 * 512, first);
    PokeBytes(img, 101 * 512, ShortEntry("OLD     DOC", 0x20, 9, 42));

    auto names = [&](DirWalkRules rules, std::size_t limit) {
        std::vector<std::string> seen;
        WalkDirectoryChain(s, 2, rules, [&](DirEntryFound& e) {
            seen.push_back(e.name);
            return seen.size() < limit;
        });
        return seen;
    };
    DirWalkRules rules;
    EXPECT_EQ(names(rules, 10), (std::vector<std::string>{"ONE.TXT", "SUB", "TWO.TXT"}));
    rules.filesOnly = true;
    EXPECT_EQ(names(rules, 10), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
    rules.endMark = EndMark::EndsSector;
    EXPECT_EQ(names(rules, 10), (std::vector<std::string>{"ONE.TXT", "TWO.TXT", "OLD.DOC"}));
    EXPECT_EQ(names(rules, 1), (std::vector<std::string>{"ONE.TXT"}));
    rules.stopped = [] { return true; };
    EXPECT_TRUE(names(rules, 10).empty());
}

// Hand-built FAT32 root: an entry with the top bits of the first cluster set,
// and cluster 0 listing the root chain from RootStart.
TEST(FatWalkEndMark, Fat32EntryWithTopBitsAndRootFromRootStart) {
    TempDir dir;
    const std::string img = dir / "disk.img";
    CreateSparseFile(img, 200 * 512);
    TestSession ts(img);
    Session& s = ts.session;
    FsParams& p = s.state.VolumeParams;
    p.FileSystem = "FAT32";
    p.firstFAT = 10;
    p.SPF = 1;
    p.SPC = 1;
    p.Cluster0Start = 98;  // cluster 2 at sector 100
    p.RootStart = 2;
    PokeBytes(img, 10 * 512 + 8, {0xFF, 0xFF, 0xFF, 0x0F});  // cluster 2: end
    std::vector<std::uint8_t> d = ShortEntry("TOPBITS BIN", 0x20, 0xF0012345u, 7, (23 << 9) | (3 << 5) | 3,
                                             (9 << 11) | (5 << 5));
    auto sub = ShortEntry("SUBDIR     ", 0x10, 5);
    d.insert(d.end(), sub.begin(), sub.end());
    PokeBytes(img, 100 * 512, d);
    EXPECT_EQ(ListFatFiles(s, 0, 0, false), 1);
    RecordTable& l = s.tables.ResultList;
    EXPECT_EQ(l.Cell(0, 0), "TOPBITS.BIN");
    EXPECT_EQ(l.Cell(0, 3), "03-Mar-2003");
    EXPECT_EQ(l.Cell(0, 4), "09:05");
    EXPECT_EQ(l.Cell(0, 5), "4026606405");
    EXPECT_EQ(l.Cell(0, 6), "");
}

// A long name no file system would write never hides its file: the short
// name stands in for it, and the row keeps the long name (made well-formed)
// to say so. A valid one names the file as before.
struct LongNameUnitCase {
    const char* name;
    std::vector<std::uint16_t> units;
    const char* short11;
    bool checksumMatches;
    std::string shown;  // empty: not listed
    bool marked;
};

std::vector<std::uint16_t> With(std::u16string before, std::vector<std::uint16_t> middle, std::u16string after) {
    std::vector<std::uint16_t> u(before.begin(), before.end());
    u.insert(u.end(), middle.begin(), middle.end());
    u.insert(u.end(), after.begin(), after.end());
    return u;
}

std::vector<std::uint16_t> Repeat(char16_t c, std::size_t n) { return std::vector<std::uint16_t>(n, c); }

std::uint8_t Checksum(const char* short11) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + std::uint8_t(short11[i]));
    return sum;
}

const LongNameUnitCase kLongNameUnits[] = {
    {"Escape", Units(u"red\x1B[31mname\x07.txt"), "REDNAM~1TXT", true, "REDNAM~1.TXT", true},
    {"FirstUnitC0", Units(u"\x01" "abc.txt"), "ABC~1   TXT", true, "ABC~1.TXT", true},
    {"Delete", Units(u"a\x7F" "b.txt"), "AB~1    TXT", true, "AB~1.TXT", true},
    {"C1Csi", Units(u"red\x9Bname.txt"), "REDNAM~1TXT", true, "REDNAM~1.TXT", true},
    {"C1NextLine", Units(u"x\x85y.txt"), "XY~1    TXT", true, "XY~1.TXT", true},
    {"Quote", Units(u"say \"hi\".txt"), "SAYHI~1 TXT", true, "SAYHI~1.TXT", true},
    {"Backslash", Units(u"a\\b.txt"), "AB~1    TXT", true, "AB~1.TXT", true},
    {"Slash", Units(u"../../etc/passwd"), "ETCPAS~1   ", true, "ETCPAS~1", true},
    {"Question", Units(u"what?.txt"), "WHAT~1  TXT", true, "WHAT~1.TXT", true},
    {"Star", Units(u"*.txt"), "STAR~1  TXT", true, "STAR~1.TXT", true},
    {"Less", Units(u"a<b.txt"), "AB~1    TXT", true, "AB~1.TXT", true},
    {"Greater", Units(u"a>b.txt"), "AB~1    TXT", true, "AB~1.TXT", true},
    {"Bar", Units(u"a|b.txt"), "AB~1    TXT", true, "AB~1.TXT", true},
    {"LoneLeadSurrogate", With(u"a", {0xD800}, u"b.txt"), "AB~1    TXT", true, "AB~1.TXT", true},
    {"LoneTrailSurrogate", With(u"a", {0xDC00}, u".txt"), "A~1     TXT", true, "A~1.TXT", true},
    {"LeadSurrogateLast", With(u"a.tx", {0xD83D}, u""), "A~1     TX ", true, "A~1.TX", true},
    {"PairReversed", With(u"a", {0xDE00, 0xD83D}, u".txt"), "A~1     TXT", true, "A~1.TXT", true},
    {"Over255", Repeat(u'n', 256), "NNNNNN~1   ", true, "NNNNNN~1", true},
    {"TwentyEntriesUnended", Repeat(u'n', 260), "NNNNNN~1   ", true, "NNNNNN~1", true},
    {"TwentyOneEntries", Repeat(u'n', 273), "NNNNNN~1   ", true, "NNNNNN~1", true},
    // OEM letters of a short name are taken only behind a long name made for it.
    {"OemShortChecksumMatches", Units(u"\x1B" "tude.txt"), "\x90TUDE~1 TXT", true, "\xC3\x89TUDE~1.TXT", true},
    {"OemShortChecksumOther", Units(u"\x1B" "tude.txt"), "\x90TUDE~1 TXT", false, "", false},
    // A first byte 0x05 stands for the OEM byte 0xE5 and hides nothing.
    {"E5StandInValidLong", Units(u"\u03C3igma.txt"), "\x05IGMA~1 TXT", true, "\xCF\x83igma.txt", false},
    {"Exactly255", Repeat(u'n', 255), "NNNNNN~1   ", true, std::string(255, 'n'), false},
    {"NoBreakSpaceAndAccents", Units(u"caf\u00E9\u00A0menu.txt"), "CAFMEN~1TXT", true, "caf\xC3\xA9\xC2\xA0menu.txt", false},
    {"Colon", Units(u"a:b.txt"), "AB~1    TXT", true, "a:b.txt", false},
};

class LongNameUnits : public ::testing::TestWithParam<LongNameUnitCase> {};

TEST_P(LongNameUnits, InvalidLongNameFallsBackToTheMarkedShortName) {
    const LongNameUnitCase& c = GetParam();
    OneClusterDirectory dir;
    Session& s = dir.s;
    std::vector<std::uint8_t> d = LongEntries(c.units);
    const std::uint8_t sum = static_cast<std::uint8_t>(Checksum(c.short11) + (c.checksumMatches ? 0 : 1));
    for (std::size_t i = 0; i < d.size(); i += 32) d[i + 13] = sum;
    for (const auto& e : {ShortEntry(c.short11, 0x20, 5, 1234), ShortEntry("PLAIN   TXT", 0x20, 6, 1)})
        d.insert(d.end(), e.begin(), e.end());
    ASSERT_LE(d.size(), 1024u);
    PokeBytes(dir.img, 100 * 512, d);

    RecordTable& l = s.tables.ResultList;
    const int rows = ListFatFiles(s, 0, 2, false);
    ASSERT_EQ(rows, c.shown.empty() ? 1 : 2);
    EXPECT_EQ(l.Cell(rows - 1, 0), "PLAIN.TXT");
    if (c.shown.empty()) return;
    EXPECT_EQ(l.Cell(0, 0), c.shown);
    EXPECT_EQ(l.Cell(0, 2), "1234");
    EXPECT_EQ(l.Cell(0, 5), "5");
    const std::string mark = l.Cell(0, 6);
    EXPECT_EQ(!mark.empty(), c.marked) << mark;
    EXPECT_TRUE(IsWellFormedUtf8(mark));
    if (c.marked) {
        std::string expected;
        if (Utf16ToUtf8(c.units, expected))
            EXPECT_EQ(expected.substr(0, mark.size()), mark);  // past 20 entries: the first 260 characters
        else
            EXPECT_NE(mark.find("\xEF\xBF\xBD"), std::string::npos) << mark;
    }
    // The walks that name folders and count a save see the same name.
    std::vector<std::string> walked;
    WalkDirectoryChain(s, 2, DirWalkRules{}, [&](DirEntryFound& e) {
        walked.push_back(e.name);
        return true;
    });
    EXPECT_EQ(walked, (std::vector<std::string>{c.shown, "PLAIN.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Units, LongNameUnits, ::testing::ValuesIn(kLongNameUnits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
