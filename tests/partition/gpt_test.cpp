// GUID partition tables made by sfdisk, read as mmls reads them; damaged
// headers and arrays, the backup, hybrid MBRs and the bounds of a header.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "partition/fs_identify.h"
#include "partition/gpt.h"
#include "partition/partition_table.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

constexpr const char* kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
constexpr const char* kLinuxData = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// One listed partition, in sectors. `end` is exclusive, so start 2048 with size 20480 gives end
// 22528, and the defaulted comparison covers the label too.
struct Listed {
    std::string name;
    std::uint64_t start;
    std::uint64_t end;
    std::string label;
    bool operator==(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Listed& l) {
    return o << l.name << " " << l.start << "-" << l.end << " '" << l.label << "'";
}

// Reads the image as disk 1. The disk node goes into the tree first, since the expected dump hangs
// the partitions beneath it.
struct GptSession {
    TestSession t;
    explicit GptSession(const std::string& image) : t(image, 1) {
        t.window.InsertItem(TreeId::Partition, kNoItem, "Disk 1", 2, 2);
    }
    // Runs the table reader on each call, then copies out the list of disk 1 so that a test can
    // compare names, ranges and labels in one step.
    std::vector<Listed> List() {
        ReadPartitionTables(t.session, 0);
        const PartitionList& l = t.session.state.Partitions[1];
        std::vector<Listed> out;
        for (int i = 0; i < l.count; ++i)
            out.push_back({l.names[i], l.entries[i].start, l.entries[i].end, l.entries[i].label});
        return out;
    }
};

// Partitions of mmls: start -> length.
std::map<std::uint64_t, std::uint64_t> MmlsPartitions(const std::string& image) {
    std::map<std::uint64_t, std::uint64_t> out;
    std::istringstream in(MustRun("mmls " + ShellQuote(image)));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string index, slot;
        std::uint64_t start = 0, end = 0, length = 0;
        if (!(row >> index >> slot >> start >> end >> length)) continue;
        // Heading lines have already dropped out because they do not parse. Metadata and
        // unallocated rows do carry numbers, so they are told apart by their slot.
        if (slot == "Meta" || slot.find("---") == 0) continue;
        out[start] = length;
    }
    return out;
}

// A 40 MiB GPT disk of four formatted partitions and an empty one.
std::string FormattedGptDisk(const TempDir& dir) {
    const std::string image = dir / "gpt.img";
    CreateSparseFile(image, 40ull << 20);
    // The partitions lie end to end: 2048 + 20480 = 22528, then 38912, and so on up to 71680. The
    // doubled backslashes leave the line breaks to the shell's printf. The name is split after its
    // last hex escape because the `e` that follows would be taken as another hex digit.
    MustRun(std::string("printf 'label: gpt\\nunit: sectors\\n") +
            "start=2048,size=20480,type=" + kBasicData + ",name=\"Files\"\\n" +
            "start=22528,size=16384,type=" + kBasicData + ",name=\"Donn\xC3\xA9" "es\"\\n" +
            "start=38912,size=8192,type=" + kLinuxData + "\\n" +
            "start=47104,size=16384,type=" + kBasicData + ",name=\"Card\"\\n" +
            "start=63488,size=8192,type=" + kLinuxData + ",name=\"Blank\"\\n" +
            "' | sfdisk -q " + ShellQuote(image));
    MakeFat(image, 2048, 20480, 32);
    MakeNtfs(image, 22528, 16384);
    // These two are formatted as files of exactly the partition's size and copied to its byte
    // offset. The fifth partition gets no volume.
    const std::string ext = dir / "ext.part", exfat = dir / "exfat.part";
    CreateSparseFile(ext, 8192ull * 512);
    CreateSparseFile(exfat, 16384ull * 512);
    MustRun("mkfs.ext4 -q -F " + ShellQuote(ext) + " && mkfs.exfat " + ShellQuote(exfat) + " >/dev/null");
    CopyInto(image, 38912ull * 512, ext);
    CopyInto(image, 47104ull * 512, exfat);
    return image;
}

// Must change together with FormattedGptDisk. The third partition has no name in the table, hence
// the empty label, and the unformatted fifth is `unknown`.
const std::vector<Listed> kFormatted = {
    {"FAT32", 2048, 22528, "Files"},
    {"NTFS", 22528, 38912, "Donn\xC3\xA9" "es"},
    {"ext4", 38912, 47104, ""},
    {"exFAT", 47104, 63488, "Card"},
    {"unknown", 63488, 71680, "Blank"},
};

TEST(GptTest, SfdiskTableAgreesWithMmlsAndNamesEachVolume) {
    TempDir dir;
    const std::string image = FormattedGptDisk(dir);
    GptSession s(image);
    const auto listed = s.List();
    EXPECT_EQ(listed, kFormatted);
    EXPECT_EQ(s.t.window.DumpTree(TreeId::Partition),
              "Disk 1\n  Partition - 1 ( FAT32 ) Files\n  Partition - 2 ( NTFS ) Donn\xC3\xA9" "es\n"
              "  Partition - 3 ( ext4 )\n  Partition - 4 ( exFAT ) Card\n  Partition - 5 ( unknown ) Blank\n");
    EXPECT_EQ(s.t.session.state.FirstPartitionItem, s.t.session.state.Partitions[1].entries[0].item);
    auto mmls = MmlsPartitions(image);
    ASSERT_EQ(mmls.size(), listed.size());
    // operator[] gives 0 for a start that mmls does not know, so a wrong start fails here as well
    // as a wrong length.
    for (const Listed& p : listed) EXPECT_EQ(p.end - p.start, mmls[p.start]) << p;
}

struct Damage {
    const char* name;
    std::uint64_t offset;  // byte offset poked
    std::vector<std::uint8_t> bytes;
    bool backup;  // read from the backup (else nothing valid: the MBR as it says)
};

class GptDamageTest : public ::testing::TestWithParam<Damage> {};

// Damages one place, then checks twice: ReadGpt tells which copy of the table was used, and List
// shows what comes of it.
TEST_P(GptDamageTest, ThePrimaryIsReplacedByTheBackup) {
    const Damage& d = GetParam();
    TempDir dir;
    const std::string image = FormattedGptDisk(dir);
    PokeBytes(image, d.offset, d.bytes);
    // The poke has damaged the backup in this case; clearing the eight signature bytes of sector 1
    // leaves neither copy usable.
    if (!d.backup) PokeZeros(image, 512, 8);  // and the primary
    GptSession s(image);
    const std::array<std::uint8_t, 512> mbr = [&] {
        std::array<std::uint8_t, 512> m{};
        const auto b = PeekBytes(image, 0, 512);
        std::copy(b.begin(), b.end(), m.begin());
        return m;
    }();
    const GptTable table = ReadGpt(s.t.session, LeView(mbr.data(), mbr.size()));
    EXPECT_EQ(table.valid, d.backup);
    EXPECT_EQ(table.fromBackup, d.backup);
    // Without any valid table the protective MBR lists nothing.
    EXPECT_EQ(s.List(), d.backup ? kFormatted : std::vector<Listed>{});
}

const std::uint64_t kLast = (40ull << 20) - 512;  // the backup header
// The first three pokes hit the primary header at sector 1. The fourth leaves that header intact
// and changes a letter in the name of entry 0 (array at sector 2, name from byte 56 of the entry),
// so the array's own checksum has to reveal it.
const Damage kDamage[] = {
    {"signature wiped", 512, {0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"header checksum wrong", 512 + 16, {0x12}, true},
    {"header field changed", 512 + 80, {0x81}, true},  // entry count: the checksum no longer holds
    {"entry array damaged", 1024 + 60, {'X'}, true},
    {"backup damaged too", kLast + 16, {0x12}, false},
};

INSTANTIATE_TEST_SUITE_P(Damage, GptDamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so `signature wiped` becomes `signature_wiped`. The cast
                             // keeps a negative char out of isalnum, where it would be undefined.
                             for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

TEST(GptTest, WithoutAValidTableTheMbrIsReadAsItSays) {
    TempDir dir;
    const std::string image = FormattedGptDisk(dir);
    PokeZeros(image, 512, 8);
    PokeZeros(image, kLast, 8);
    {
        GptSession s(image);
        EXPECT_TRUE(s.List().empty());
    }
    // A hybrid MBR: the protective entry and one for the FAT32 volume.
    std::vector<std::uint8_t> entries(32, 0);
    // The type byte of a 16-byte entry is at 4, its start at 8 and its length at 12, low byte
    // first: 0x07FF = 2047 sectors from sector 1 end just before 2048.
    entries[4] = 0xEE;
    entries[8] = 1;
    entries[12] = 0xFF, entries[13] = 0x07;  // 2047 sectors
    entries[16 + 4] = 0x0C;
    entries[16 + 9] = 0x08;                  // start 2048
    entries[16 + 12] = 0x00, entries[16 + 13] = 0x50;  // 20480 sectors
    // The MBR's four entries begin at 446. Two are replaced, and the signature at the end of the
    // sector stays as sfdisk wrote it.
    PokeBytes(image, 446, entries);
    {
        GptSession s(image);
        EXPECT_EQ(s.List(), (std::vector<Listed>{{"FAT32", 2048, 22528, ""}}));
    }
    // The same hybrid MBR in front of a valid table: the table wins.
    const std::string fresh = FormattedGptDisk(dir);
    // `fresh` is the same gpt.img path as `image`, built again, so both headers are whole before
    // the hybrid entries go in.
    PokeBytes(fresh, 446, entries);
    GptSession s(fresh);
    EXPECT_EQ(s.List(), kFormatted);
}

// A header built by hand, with its checksums made to fit.
struct HandHeader {
    std::vector<std::uint8_t> h = std::vector<std::uint8_t>(512, 0);
    std::uint32_t size = 92;
    void Put(std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // A header that passes for a disk of 10000 sectors. 128 entries of 128 bytes fill 32 sectors,
    // 2 to 33, so 34 is the first usable one; at the far end 9967 to 9998 leave room for a backup
    // array before the alternate header at 9999.
    HandHeader() {
        std::copy_n("EFI PART", 8, h.begin());
        Put(8, 0x00010000, 4);
        Put(24, 1, 8);       // my LBA
        Put(32, 9999, 8);    // alternate
        Put(40, 34, 8);      // first usable
        Put(48, 9966, 8);    // last usable
        Put(72, 2, 8);       // entries
        Put(80, 128, 4);
        Put(84, 128, 4);
    }
    // Call this after the last Put. The checksum is computed with its own field zeroed, so the
    // order of the two writes at 16 matters, and the length is capped at the buffer for sizes
    // above 512. The view refers to `h`: later changes show through it, and it must not outlive
    // this object.
    LeView Sealed() {
        Put(12, size, 4);
        Put(16, 0, 4);
        Put(16, GptCrc32(std::span<const std::uint8_t>(h.data(), std::min<std::size_t>(size, h.size()))), 4);
        return LeView(h.data(), h.size());
    }
};

TEST(GptTest, HeaderBounds) {
    struct Case {
        const char* name;
        std::size_t at;
        std::uint64_t value;
        int width;
        bool valid;
    };
    // Each case changes at most one field before sealing, so the checksum holds and the bounds
    // alone decide; width 0 changes nothing. An array at 9990 needs 32 sectors and would end at
    // 10022, while 4 entries take 512 bytes, a single sector.
    const Case cases[] = {
        {"as made", 0, 0, 0, true},
        {"revision 2", 8, 0x00020000, 4, false},
        {"not where it was read", 24, 2, 8, false},
        {"usable range past the disk (a copy cut short)", 48, 10000, 8, true},
        {"usable range starting past the disk", 40, 10000, 8, false},
        {"usable range reversed", 40, 9967, 8, false},
        {"no entries", 80, 0, 4, false},
        {"entries of 100 bytes", 84, 100, 4, false},
        {"entries of 8192 bytes", 84, 8192, 4, false},
        {"entries of 256 bytes", 84, 256, 4, false},   // 64 sectors: into the usable range
        {"an array of 2 MiB", 80, 16384, 4, false},
        {"array over the header", 72, 1, 8, false},
        {"array past the disk", 72, 9990, 8, false},
        {"array at sector 0", 72, 0, 8, false},
        {"many small entries", 80, 4, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandHeader h;
        if (c.width) h.Put(c.at, c.value, c.width);
        EXPECT_EQ(DecodeGptHeader(h.Sealed(), 1, 10000).has_value(), c.valid);
    }
    // Header sizes outside 92 .. the sector, and a checksum that does not hold.
    for (std::uint32_t size : {91u, 513u}) {
        HandHeader h;
        h.size = size;
        EXPECT_FALSE(DecodeGptHeader(h.Sealed(), 1, 10000)) << size;
    }
    HandHeader h;
    LeView v = h.Sealed();
    h.h[100] = 1;  // beyond the 92 bytes: not covered
    EXPECT_TRUE(DecodeGptHeader(v, 1, 10000));
    // Inside the last-usable field, raising it past the disk. The cases above accept such a range,
    // so the refusal comes from the checksum.
    h.h[50] = 1;
    EXPECT_FALSE(DecodeGptHeader(v, 1, 10000));
}

TEST(GptTest, EntriesOutsideTheUsableRangeAreLeftOut) {
    HandHeader hh;
    const auto header = DecodeGptHeader(hh.Sealed(), 1, 10000);
    ASSERT_TRUE(header);
    std::vector<std::uint8_t> array(128 * 128, 0);
    // `last` is the inclusive last sector. The name is UTF-16, low byte first, from byte 56; 36
    // units take up the remaining 72 of the 128 bytes.
    auto entry = [&](int i, std::uint64_t first, std::uint64_t last, const std::u16string& name) {
        std::uint8_t* e = array.data() + 128 * i;
        e[0] = 0xA2;  // any type
        for (int b = 0; b < 8; ++b) {
            e[32 + b] = static_cast<std::uint8_t>(first >> (8 * b));
            e[40 + b] = static_cast<std::uint8_t>(last >> (8 * b));
        }
        for (std::size_t k = 0; k < name.size(); ++k) {
            e[56 + 2 * k] = static_cast<std::uint8_t>(name[k]);
            e[57 + 2 * k] = static_cast<std::uint8_t>(name[k] >> 8);
        }
    };
    entry(0, 34, 99, u"first");
    entry(1, 10, 99, u"before the usable range");
    entry(2, 500, 400, u"reversed");
    entry(3, 9000, 9999, u"past the usable range");
    // Entry 4 stays all zero, so the reader has to step over an unused slot to reach this one,
    // which ends exactly on the last usable sector.
    entry(5, 100, 9966, std::u16string(36, u'x'));  // a name of all 36 units, no terminator
    const auto parts = DecodeGptEntries(LeView(array.data(), array.size()), *header);
    // The results are packed, so parts[1] is entry 5. lastLba is inclusive, unlike Listed::end.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "first");
    EXPECT_EQ(parts[0].firstLba, 34u);
    EXPECT_EQ(parts[0].lastLba, 99u);
    EXPECT_EQ(parts[1].name, std::string(36, 'x'));
}

// A partition beyond 2^32 sectors keeps its 64-bit start and end.
TEST(GptTest, PartitionsBeyondTwoTerabytes) {
    TempDir dir;
    const std::string image = dir / "big.img";
    CreateSparseFile(image, 3ull << 40);  // 3 TiB, sparse
    // Above 2^32 = 4294967296; cut to 32 bits it would become 705032704. The 3 TiB disk has
    // 6442450944 sectors, so the volume fits.
    const std::uint64_t start = 5000000000ull;
    MustRun(std::string("printf 'label: gpt\\nunit: sectors\\nstart=") + std::to_string(start) +
            ",size=16384,type=" + kBasicData + "\\n' | sfdisk -q " + ShellQuote(image));
    // Formatted aside, then moved into place.
    const std::string vol = dir / "vol.img";
    CreateSparseFile(vol, 16384ull * 512);
    MustRun("mkntfs -q -F " + ShellQuote(vol) + " >/dev/null");
    CopyInto(image, start * 512, vol);
    GptSession s(image);
    EXPECT_EQ(s.List(), (std::vector<Listed>{{"NTFS", start, start + 16384, ""}}));
    EXPECT_EQ(MmlsPartitions(image).count(start), 1u);
}

}  // namespace
}  // namespace salvora::testing
