#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <sstream>

#include "partition/partition_table.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

struct Listed {
    std::string name;
    std::uint64_t start;
    std::uint64_t end;
};

// A session reading `image` as disk 1, with the partition tree's disk node.
struct TableSession {
    TestSession t;
    explicit TableSession(const std::string& image) : t(image, 1) {
        t.window.InsertItem(TreeId::Partition, kNoItem, "Disk 1", 2, 2);
    }
    std::vector<Listed> List() const {
        const PartitionList& l = t.session.state.Partitions[1];
        std::vector<Listed> out;
        for (int i = 0; i < l.count; ++i) out.push_back({l.names[i], l.entries[i].start, l.entries[i].end});
        return out;
    }
};

// Partitions of mmls: start -> length, for every row that is a partition.
std::map<std::uint32_t, std::uint32_t> MmlsPartitions(const std::string& image) {
    std::map<std::uint32_t, std::uint32_t> out;
    std::istringstream in(MustRun("mmls " + ShellQuote(image)));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string index, slot;
        std::uint64_t start = 0, end = 0, length = 0;
        if (!(row >> index >> slot >> start >> end >> length)) continue;
        if (slot == "Meta" || slot.find("---") == 0) continue;
        out[static_cast<std::uint32_t>(start)] = static_cast<std::uint32_t>(length);
    }
    return out;
}

TEST(PartitionTableTest, SfdiskLayoutAgreesWithMmls) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    CreateSparseFile(image, 64ull * 1024 * 1024);
    MustRun("printf 'label: dos\\nunit: sectors\\n"
            "start=2048,size=16384,type=c\\n"    // FAT32
            "start=18432,size=16384,type=83\\n"  // Linux type, NTFS inside
            "start=34816,size=4096,type=1\\n"    // FAT12: not listed as a primary
            "start=38912,size=90000,type=5\\n"
            "start=40960,size=16384,type=6\\n"   // FAT16
            "start=59392,size=4096,type=1\\n"    // FAT12: listed as FAT16 in the chain
            "start=65536,size=8192,type=7\\n"    // unformatted: named by its type
            "start=75776,size=8192,type=83\\n"   // unformatted Linux: not listed
            "' | sfdisk -q " + ShellQuote(image));
    MakeFat(image, 2048, 16384, 32);
    MakeNtfs(image, 18432, 16384);
    MakeFat(image, 34816, 4096, 12);
    MakeFat(image, 40960, 16384, 16, "-s 2");
    MakeFat(image, 59392, 4096, 12);

    TableSession s(image);
    EXPECT_EQ(ReadPartitionTables(s.t.session, 0), 5);
    EXPECT_EQ(s.t.window.DumpTree(TreeId::Partition),
              "Disk 1\n  Partition - 1 ( FAT32 )\n  Partition - 2 ( NTFS )\n  Partition - 3 ( FAT16 )\n"
              "  Partition - 4 ( FAT16 )\n  Partition - 5 ( NTFS )\n");
    const auto listed = s.List();
    const PartitionList& l = s.t.session.state.Partitions[1];
    EXPECT_EQ(s.t.session.state.FirstPartitionItem, l.entries[0].item);
    EXPECT_EQ(l.entries[1].index, 1u);

    auto mmls = MmlsPartitions(image);
    for (const Listed& p : listed) {
        SCOPED_TRACE(p.start);
        ASSERT_TRUE(mmls.count(static_cast<std::uint32_t>(p.start)));
        EXPECT_EQ(p.end - p.start, mmls[static_cast<std::uint32_t>(p.start)]);
        mmls.erase(static_cast<std::uint32_t>(p.start));
    }
    // What mmls shows beyond the list: the primary FAT12 and the Linux partition.
    EXPECT_EQ(mmls, (std::map<std::uint32_t, std::uint32_t>{{34816, 4096}, {75776, 8192}}));
}

// Volumes the engines cannot read are named by what they are, whatever their
// type code says: exFAT shares 0x07 with NTFS, ext4 is 0x83.
TEST(PartitionTableTest, OtherVolumesAreNamedByTheirContents) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    CreateSparseFile(image, 120ull * 1024 * 1024);
    MustRun("printf 'label: dos\\nunit: sectors\\n"
            "start=2048,size=16384,type=7\\n"     // exFAT
            "start=18432,size=16384,type=83\\n"   // ext4
            "start=34816,size=131072,type=e\\n"   // FAT16 of 4096-byte sectors
            "' | sfdisk -q " + ShellQuote(image));
    for (const auto& [start, sectors, mkfs] :
         {std::tuple<std::uint64_t, std::uint64_t, std::string>{2048, 16384, "mkfs.exfat"},
          {18432, 16384, "mkfs.ext4 -q -F"},
          {34816, 131072, "mkfs.fat -F 16 -S 4096"}}) {
        const std::string part = dir / "part.img";
        CreateSparseFile(part, sectors * 512);
        MustRun(mkfs + " " + ShellQuote(part) + " >/dev/null");
        CopyInto(image, start * 512, part);
        std::filesystem::remove(part);
    }
    TableSession s(image);
    EXPECT_EQ(ReadPartitionTables(s.t.session, 0), 3);
    EXPECT_EQ(s.t.window.DumpTree(TreeId::Partition),
              "Disk 1\n  Partition - 1 ( exFAT )\n  Partition - 2 ( ext4 )\n"
              "  Partition - 3 ( FAT16 )\n");
    const auto l = s.List();
    EXPECT_EQ(l[2].start, 34816u);
    EXPECT_EQ(l[2].end, 34816u + 131072);
}

// A card formatted without partitions begins with its volume's boot sector,
// whose boot code is no table, even where its bytes are not zero.
TEST(PartitionTableTest, AVolumeAtSectorZeroHasNoPartitions) {
    TempDir dir;
    const std::string image = dir / "card.img";
    CreateSparseFile(image, 40ull * 1024 * 1024);
    MustRun("mkfs.fat -F 32 " + ShellQuote(image) + " >/dev/null");
    PokeBytes(image, 446, {0x80, 1, 1, 0, 0x0C, 0xFE, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0x00, 0x10, 0, 0});
    PokeBytes(image, 462, {0x80, 1, 1, 0, 0x07, 0xFE, 0xFF, 0xFF, 0x00, 0x02, 0, 0, 0x00, 0x10, 0, 0});
    {
        TableSession s(image);
        EXPECT_EQ(ReadPartitionTables(s.t.session, 0), 0);
    }
    // Without its jump the same sector is read as a table.
    PokeBytes(image, 0, {0x33, 0xC0, 0x8E});
    TableSession s(image);
    EXPECT_EQ(ReadPartitionTables(s.t.session, 0), 2);
}

// Hand-built tables.
struct Entry {
    std::uint8_t type;
    std::uint32_t start;
    std::uint32_t sectors;
};

void WriteTable(const std::string& image, std::uint64_t sector, const std::vector<Entry>& entries,
                std::uint8_t sig0 = 0x55, std::uint8_t sig1 = 0xAA) {
    std::vector<std::uint8_t> s(512, 0);
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        std::size_t e = 446 + 16 * i;
        s[e + 4] = entries[i].type;
        for (int b = 0; b < 4; ++b) {
            s[e + 8 + b] = static_cast<std::uint8_t>(entries[i].start >> (8 * b));
            s[e + 12 + b] = static_cast<std::uint8_t>(entries[i].sectors >> (8 * b));
        }
    }
    s[510] = sig0;
    s[511] = sig1;
    PokeBytes(image, sector * 512, s);
}

void WriteLabel(const std::string& image, std::uint64_t sector, std::size_t offset, const std::string& label) {
    PokeBytes(image, sector * 512 + offset, std::vector<std::uint8_t>(label.begin(), label.end()));
}

struct HandBuiltTest : ::testing::Test {
    TempDir dir;
    std::string image = dir / "hand.img";
    HandBuiltTest() { CreateSparseFile(image, 4 * 1024 * 1024); }
};

TEST_F(HandBuiltTest, SignatureNeedsOnlyOneOfItsTwoBytes) {
    struct Case {
        std::uint8_t sig0, sig1;
        int listed;
    };
    for (Case c : {Case{0x55, 0xAA, 1}, Case{0x55, 0x00, 1}, Case{0x00, 0xAA, 1}, Case{0x54, 0xAB, 0}}) {
        SCOPED_TRACE(int(c.sig0));
        WriteTable(image, 0, {{0x07, 100, 50}}, c.sig0, c.sig1);
        TableSession s(image);
        EXPECT_EQ(ReadPartitionTables(s.t.session, 0), c.listed);
    }
}

TEST_F(HandBuiltTest, AFailedReadIsNamedByItsTypeNotByTheSectorBefore) {
    WriteTable(image, 0, {{0x0C, 100, 50}, {0x06, 0x00F00000, 50}, {0x07, 0xFFFFFF00, 0x1000}});
    WriteLabel(image, 100, 82, "FAT32");
    TableSession s(image);
    ASSERT_EQ(ReadPartitionTables(s.t.session, 0), 3);
    const auto l = s.List();
    EXPECT_EQ(l[0].name, "FAT32");
    EXPECT_EQ(l[1].name, "FAT16");  // beyond the image: by type code
    EXPECT_EQ(l[1].end, 0x00F00000u + 50);
    EXPECT_EQ(l[2].end, 0xFFFFFF00ull + 0x1000);  // never wraps below its start
}

TEST_F(HandBuiltTest, ExtendedChainsAreBounded) {
    struct Case {
        const char* name;
        int links;          // logical partitions in the chain
        std::uint32_t loopTo;  // the last record's link (relative offset), 0 = none
        int expected;
    };
    const Case cases[] = {
        {"loops to itself", 1, 1, 1},   // record at offset 0 points to offset 0
        {"loops to the start", 3, 1, 3},
        {"longer than the list", 40, 0, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateSparseFile(image, 4 * 1024 * 1024);
        const std::uint32_t x = 1000;
        WriteTable(image, 0, {{0x05, x, 6000}});
        for (int i = 0; i < c.links; ++i) {
            const std::uint32_t offset = 100 * static_cast<std::uint32_t>(i);
            std::vector<Entry> e{{0x07, 10, 20}};
            if (i + 1 < c.links) e.push_back({0x05, offset + 100, 100});
            else if (c.loopTo) e.push_back({0x05, c.loopTo - 1, 100});
            WriteTable(image, x + offset, e);
        }
        TableSession s(image);
        EXPECT_EQ(ReadPartitionTables(s.t.session, 0), c.expected);
        EXPECT_EQ(s.t.session.state.Partitions[1].count, c.expected);
        const auto l = s.List();
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0].start, x + 10);
        EXPECT_EQ(l.back().name, "NTFS");
    }
}

TEST_F(HandBuiltTest, PrimariesComeBeforeLogicalsAndTheListStopsAtTwentySix) {
    // The extended entry first: its logicals are still numbered after the primaries.
    WriteTable(image, 0, {{0x0F, 2000, 3000}, {0x0B, 100, 10}, {0x01, 200, 10}, {0x04, 300, 10}});
    WriteTable(image, 2000, {{0x01, 5, 10}, {0x05, 100, 100}});
    WriteLabel(image, 2005, 54, "FAT12");
    WriteTable(image, 2100, {{0x0E, 5, 10}});
    TableSession s(image);
    EXPECT_EQ(ReadPartitionTables(s.t.session, 0), 4);
    EXPECT_EQ(s.t.window.DumpTree(TreeId::Partition),
              "Disk 1\n  Partition - 1 ( FAT32 )\n  Partition - 2 ( FAT16 )\n  Partition - 3 ( FAT16 )\n"
              "  Partition - 4 ( FAT16 )\n");
    EXPECT_EQ(s.List()[2].start, 2005u);
    EXPECT_EQ(s.List()[3].start, 2105u);
    // A list that is already full takes nothing more.
    s.t.session.state.Partitions[1].count = kMaxPartitions;
    EXPECT_EQ(ReadPartitionTables(s.t.session, 0), 0);
}

}  // namespace
}  // namespace salvora::testing
