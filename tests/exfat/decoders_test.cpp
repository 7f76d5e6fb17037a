// The exFAT decoders on hand-built bytes: boot sector and region checksum,
// entry sets and their names and times, the up-case table, FAT chains and
// the allocation bitmap.
#include <gtest/gtest.h>

#include <ctime>

#include "exfat/allocation_bitmap.h"
#include "exfat/boot_region.h"
#include "exfat/entry_set.h"
#include "exfat/fat_chain.h"
#include "exfat/volume_entries.h"
#include "tests/exfat/exfat_bytes.h"

namespace salvora {
namespace {

using testing::BootRegion;
using testing::BootSector;
using testing::BootSpec;
using testing::Bytes;
using testing::Concat;
using testing::Entry;
using testing::EntrySet;
using testing::MemoryDisk;
using testing::SetSpec;

// ------------------------------------------------------------- boot sector

struct BootCase {
    const char* name;
    // Called twice per case: first with empty bytes, when only changes to the spec matter, then
    // with the finished sector, when only changes to its bytes do. A lambda that edits bytes must
    // therefore check for empty first.
    void (*change)(BootSpec&, Bytes&);
    ExfatBootFault fault;      // with the default rules
    bool passesWithoutLayout;  // needLayout = false
};
class BootSectorCases : public ::testing::TestWithParam<BootCase> {};
TEST_P(BootSectorCases, Decode) {
    const BootCase& c = GetParam();
    BootSpec spec;
    Bytes probe;
    c.change(spec, probe);
    Bytes sector = BootSector(spec);
    c.change(spec, sector);  // byte changes see the sector the second time
    ExfatBootFault fault = ExfatBootFault::None;
    const auto boot = DecodeExfatBootSector(LeView(sector.data(), sector.size()), {}, &fault);
    EXPECT_EQ(fault, c.fault);
    // A decoded sector and a fault exclude each other: there is a value exactly when the fault is
    // None.
    EXPECT_EQ(boot.has_value(), c.fault == ExfatBootFault::None);
    ExfatBootRules loose;
    loose.needLayout = false;
    // Without the layout rule the faults Layout and RootCluster are let through, while a wrong
    // name, signature, shift, FAT count or revision still fails.
    EXPECT_EQ(DecodeExfatBootSector(LeView(sector.data(), sector.size()), loose).has_value(), c.passesWithoutLayout);
}
// The values sit just outside the limits. Sector shifts run from 9 to 12, so 8 (256 bytes) and 13
// (8192) fail; with 512-byte sectors a cluster shift of 17 gives 2^26 bytes, above the 32 MiB
// limit. The two boot regions take 12 sectors each, so a FAT at sector 23 overlaps them. Cluster
// numbers begin at 2, which puts a root of 1 below the heap.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootSectorCases,
    ::testing::Values(
        BootCase{"sound", [](BootSpec&, Bytes&) {}, ExfatBootFault::None, true},
        BootCase{"not_exfat", [](BootSpec&, Bytes& b) { if (!b.empty()) b[3] = 'N'; }, ExfatBootFault::NotExfat, false},
        BootCase{"no_signature", [](BootSpec&, Bytes& b) { if (!b.empty()) b[511] = 0; }, ExfatBootFault::NoSignature, false},
        BootCase{"fat_parameters_left", [](BootSpec&, Bytes& b) { if (!b.empty()) b[13] = 8; },
                 ExfatBootFault::ReservedNotZero, false},
        BootCase{"sectors_of_256", [](BootSpec& s, Bytes&) { s.sectorShift = 8; }, ExfatBootFault::SectorShift, false},
        BootCase{"sectors_of_8k", [](BootSpec& s, Bytes&) { s.sectorShift = 13; }, ExfatBootFault::SectorShift, false},
        BootCase{"cluster_of_64m", [](BootSpec& s, Bytes&) { s.clusterShift = 17; }, ExfatBootFault::ClusterShift, false},
        BootCase{"three_fats", [](BootSpec& s, Bytes&) { s.fats = 3; }, ExfatBootFault::FatCount, false},
        BootCase{"revision_2", [](BootSpec& s, Bytes&) { s.revision = 0x0200; }, ExfatBootFault::Revision, false},
        BootCase{"fat_inside_boot_regions", [](BootSpec& s, Bytes&) { s.fatOffset = 23; }, ExfatBootFault::Layout, true},
        BootCase{"fat_too_short", [](BootSpec& s, Bytes&) { s.fatLength = 62; }, ExfatBootFault::Layout, true},
        BootCase{"heap_over_fat", [](BootSpec& s, Bytes&) { s.heapOffset = 191; }, ExfatBootFault::Layout, true},
        BootCase{"heap_past_volume", [](BootSpec& s, Bytes&) { s.clusterCount = 8161; }, ExfatBootFault::Layout, true},
        BootCase{"no_clusters", [](BootSpec& s, Bytes&) { s.clusterCount = 0; }, ExfatBootFault::Layout, true},
        BootCase{"root_below_heap", [](BootSpec& s, Bytes&) { s.root = 1; }, ExfatBootFault::RootCluster, true},
        BootCase{"root_past_heap", [](BootSpec& s, Bytes&) { s.root = 8002; }, ExfatBootFault::RootCluster, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExfatBootSector, GeometryInDiskSectors) {
    BootSpec spec;
    spec.sectorShift = 12;  // 4096-byte sectors, 8 to a 32 KiB cluster
    spec.volumeLength = 1ull << 40;
    spec.fats = 2;
    spec.flags = 1;  // the second FAT is the active one
    spec.clusterCount = 100000;
    spec.fatLength = 100;
    spec.heapOffset = 400;
    const Bytes sector = BootSector(spec);
    const auto boot = DecodeExfatBootSector(LeView(sector.data(), sector.size()));
    ASSERT_TRUE(boot);
    const ExfatGeometry g = ExfatGeometryOf(*boot, 5000);
    // The volume counts in 4096-byte sectors and the geometry in 512-byte disk sectors, so each
    // length and offset is multiplied by 8.
    EXPECT_EQ(g.volumeSectors, (1ull << 40) * 8);
    EXPECT_EQ(g.fatStart, 5000u + 128 * 8);
    // The second FAT follows the first directly: 100 sectors of 4096 bytes are 800 disk sectors
    // further on.
    EXPECT_EQ(g.FatLba(1), 5000u + 128 * 8 + 100 * 8);
    EXPECT_EQ(g.heapStart, 5000u + 400 * 8);
    EXPECT_EQ(g.ClusterBytes(), 32768u);
    EXPECT_EQ(g.ClusterLba(2), g.heapStart);
    // 100000 clusters are numbered 2 to 100001, so the last one has index 99999, and each takes
    // 32768 / 512 = 64 disk sectors.
    EXPECT_EQ(g.ClusterLba(100001), g.heapStart + 99999ull * 64);
    EXPECT_EQ(g.activeFat, 1);
    EXPECT_EQ(g.ClustersFor(0), 0u);
    EXPECT_EQ(g.ClustersFor(32768), 1u);
    EXPECT_EQ(g.ClustersFor(32769), 2u);
    // Rounding up by adding 32767 first would wrap around here; the expected count is 2^49.
    EXPECT_EQ(g.ClustersFor(~0ull), (~0ull >> 15) + 1);
    const ExfatStartCandidates starts = ExfatVolumeStarts(*boot, 5000);
    EXPECT_EQ(starts.asMain, 5000u);
    // Read as the backup copy, the sector lies 12 sectors of 4096 bytes into the volume, so the
    // volume starts 96 disk sectors earlier.
    EXPECT_EQ(starts.asBackup, 5000u - 12 * 8);
    // Disk sector 95 has fewer than 96 sectors before it, so it cannot be a backup and no start is
    // given.
    EXPECT_FALSE(ExfatVolumeStarts(*boot, 95).asBackup);
}

// -------------------------------------------------------- region checksum

TEST(ExfatBootChecksum, HoldsUntilACountedByteChanges) {
    // Runs with 512-byte and 4096-byte sectors, since the place of the checksum sector depends on
    // the size.
    for (std::uint8_t shift : {9, 12}) {
        BootSpec spec;
        spec.sectorShift = shift;
        Bytes region = BootRegion(BootSector(spec));
        const std::size_t bps = std::size_t(1) << shift;
        EXPECT_TRUE(ExfatBootChecksumHolds(region, bps));
        // The volume flags and the share in use change without a new checksum.
        region[106] ^= 0x02, region[107] ^= 0x01, region[112] = 77;
        EXPECT_TRUE(ExfatBootChecksumHolds(region, bps));
        Bytes other = region;
        // Byte 105 is the last one before the flags at 106 and 107, so this catches a skipped
        // range that begins too early.
        other[105] ^= 0x01;
        EXPECT_FALSE(ExfatBootChecksumHolds(other, bps));
        other = region;
        other[10 * bps + 3] ^= 0x40;  // a byte of the tenth sector is counted too
        EXPECT_FALSE(ExfatBootChecksumHolds(other, bps));
        other = region;
        // Sector 11, the last of the region, is filled with copies of the checksum; this is the
        // final byte of the last copy.
        other[12 * bps - 1] ^= 0x01;  // every word of the checksum sector must agree
        EXPECT_FALSE(ExfatBootChecksumHolds(other, bps));
        // A region four bytes short of 12 sectors must be refused, not read past its end.
        EXPECT_FALSE(ExfatBootChecksumHolds(std::span(region).first(12 * bps - 4), bps));
    }
}

TEST(ExfatBootRegion, BackupTakenWhenTheMainRegionFails) {
    BootSpec spec;
    const Bytes region = BootRegion(BootSector(spec));
    struct Case {
        const char* name;
        bool wipeMain, breakMainChecksum, wipeBackup;
        std::optional<ExfatBootSource> source;
        bool checksumHolds;
    };
    // The main region wins when it is sound, and a backup with a good checksum beats a main region
    // with a bad one. A main region with a bad checksum is still used when no backup is left, with
    // checksumHolds false to say so.
    for (const Case& c : {Case{"both_sound", false, false, false, ExfatBootSource::Main, true},
                          Case{"main_wiped", true, false, false, ExfatBootSource::Backup, true},
                          Case{"main_checksum_broken", false, true, false, ExfatBootSource::Backup, true},
                          Case{"main_broken_backup_gone", false, true, true, ExfatBootSource::Main, false},
                          Case{"both_gone", true, false, true, std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        MemoryDisk disk;
        const std::uint64_t start = 2048;
        Bytes main = region;
        if (c.breakMainChecksum) main[300] ^= 0xFF;  // boot code, counted by the checksum
        if (!c.wipeMain) disk.Put(start, main);
        // The backup region follows the 12 sectors of the main one.
        if (!c.wipeBackup) disk.Put(start + 12, region);
        const auto choice = ReadExfatBootRegion(disk.Reader(), start);
        ASSERT_EQ(choice.has_value(), c.source.has_value());
        if (!choice) continue;
        EXPECT_EQ(choice->source, *c.source);
        EXPECT_EQ(choice->checksumHolds, c.checksumHolds);
        // The geometry counts from the start of the volume even when the backup was read, not from
        // the backup's own sector.
        EXPECT_EQ(choice->geometry.volumeStart, start);
        EXPECT_EQ(choice->geometry.heapStart, start + spec.heapOffset);
    }
}

TEST(ExfatBootRegion, BackupOfLargeSectorsFoundWithoutTheMainSector) {
    BootSpec spec;
    spec.sectorShift = 12;
    spec.fatOffset = 32, spec.fatLength = 8, spec.heapOffset = 64, spec.clusterShift = 0, spec.volumeLength = 9000;
    MemoryDisk disk;
    // Nothing is put at sector 100, so the sector size cannot be learnt there. The backup must be
    // looked for at the distance each size would give, here 12 * 8 = 96 disk sectors.
    disk.Put(100 + 12 * 8, BootRegion(BootSector(spec)));
    const auto choice = ReadExfatBootRegion(disk.Reader(), 100);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->source, ExfatBootSource::Backup);
    EXPECT_EQ(choice->mainFault, ExfatBootFault::NotExfat);
    // 64 sectors of 4096 bytes are 512 disk sectors, so the heap starts at 612.
    EXPECT_EQ(choice->geometry.heapStart, 100u + 64 * 8);
}

// --------------------------------------------------------------- entry sets

struct SetCase {
    const char* name;
    Bytes bytes;
    ExfatSetRules rules;
    ExfatSetFault fault;
};
// Builds the rules that differ from the defaults: whether live and deleted sets must have a
// matching checksum, and whether live sets are accepted at all.
ExfatSetRules Rules(bool liveNeedChecksum, bool deletedNeedChecksum, bool takeLive = true) {
    ExfatSetRules r;
    r.liveNeedChecksum = liveNeedChecksum;
    r.deletedNeedChecksum = deletedNeedChecksum;
    r.takeLive = takeLive;
    return r;
}
Bytes Head(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}
// Edits one byte of a finished set without renewing its checksum; at() throws if the offset lies
// outside the bytes.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return b;
}
SetSpec Deleted() {
    SetSpec s;
    s.deleted = true;
    return s;
}
SetSpec BadChecksum(bool deleted) {
    SetSpec s;
    s.deleted = deleted;
    s.breakChecksum = true;
    return s;
}
SetSpec WithExtra(std::uint8_t type) {
    SetSpec s;
    s.extra = {Entry(type)};
    return s;
}

class EntrySetCases : public ::testing::TestWithParam<SetCase> {};
TEST_P(EntrySetCases, Decode) {
    const SetCase& c = GetParam();
    ExfatSetFault fault = ExfatSetFault::None;
    const auto set = DecodeExfatEntrySet(LeView(c.bytes.data(), c.bytes.size()), 0, c.rules, &fault);
    EXPECT_EQ(fault, c.fault);
    ASSERT_EQ(set.has_value(), c.fault == ExfatSetFault::None);
    if (set) {
        EXPECT_EQ(set->name, "hello.txt");
    }
}
// The cases with empty rules show the defaults: a live set needs its checksum, a deleted one may
// have a wrong one. Byte 1 is the count of secondary entries, and bytes 32 and 64 are the types of
// the second and third entry. Changing them also spoils the checksum, yet the structural fault is
// the one reported, so structure is judged first. Bit 0x80 marks an entry in use, so 0xC1 inside a
// deleted set is a slot taken again; bit 0x20 marks 0xE0 as one that may be passed over, and 0xC2
// lacks it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntrySetCases,
    ::testing::Values(
        SetCase{"live", EntrySet({}), {}, ExfatSetFault::None},
        SetCase{"deleted", EntrySet(Deleted()), Rules(true, true), ExfatSetFault::None},
        SetCase{"live_bad_checksum", EntrySet(BadChecksum(false)), {}, ExfatSetFault::Checksum},
        SetCase{"live_bad_checksum_allowed", EntrySet(BadChecksum(false)), Rules(false, false), ExfatSetFault::None},
        SetCase{"deleted_bad_checksum_kept", EntrySet(BadChecksum(true)), {}, ExfatSetFault::None},
        SetCase{"deleted_bad_checksum_needed", EntrySet(BadChecksum(true)), Rules(true, true), ExfatSetFault::Checksum},
        SetCase{"live_not_taken", EntrySet({}), Rules(true, false, false), ExfatSetFault::NotTaken},
        SetCase{"not_a_file_entry", Entry(0x83), {}, ExfatSetFault::NotAFile},
        SetCase{"truncated", Head(EntrySet({}), 64), {}, ExfatSetFault::Truncated},
        SetCase{"no_secondaries", WithByte(EntrySet({}), 1, 0), {}, ExfatSetFault::NoStream},
        SetCase{"name_before_stream", WithByte(EntrySet({}), 32, 0xC1), {}, ExfatSetFault::NoStream},
        SetCase{"secondary_reused_live", WithByte(EntrySet(Deleted()), 64, 0xC1), {}, ExfatSetFault::Mixed},
        SetCase{"primary_inside", WithByte(EntrySet({}), 64, 0x85), {}, ExfatSetFault::NotSecondary},
        SetCase{"vendor_entry_passed_over", EntrySet(WithExtra(0xE0)), {}, ExfatSetFault::None},
        SetCase{"unknown_critical_secondary", EntrySet(WithExtra(0xC2)), {}, ExfatSetFault::UnknownCritical}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExfatEntrySet, FieldsOfALiveAndADeletedSet) {
    for (bool deleted : {false, true}) {
        SetSpec s;
        s.deleted = deleted;
        // 0x10 is the folder attribute and 0x02 hidden, so the folder test must look at the one
        // bit and not compare the whole value.
        s.attributes = 0x10 | 0x02;
        s.flags = 0x01;
        // Longer than 32 bits, so a length cut to 32 bits would show.
        s.validDataLength = 0x1'2345'6789ull;
        s.dataLength = ~0ull;
        // This cluster and the length of all ones fit no real volume; the decoder hands both over
        // unchanged and leaves range checks to its callers.
        s.firstCluster = 0xFFFFFFF0u;
        s.name = u"a folder";
        // The entry in front makes the set begin at byte 32, which shows that offsets inside it
        // are taken from its own start.
        const Bytes b = Concat({Entry(0x83), EntrySet(s)});
        const auto set = DecodeExfatEntrySet(LeView(b.data(), b.size()), 32);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->deleted, deleted);
        EXPECT_TRUE(set->IsFolder());
        EXPECT_FALSE(set->NoFatChain());
        // The checksum must hold for the deleted set as well as for the live one.
        EXPECT_TRUE(set->ChecksumHolds());
        EXPECT_EQ(set->entryCount, 3u);
        EXPECT_EQ(set->validDataLength, 0x1'2345'6789ull);
        EXPECT_EQ(set->dataLength, ~0ull);
        EXPECT_EQ(set->firstCluster, 0xFFFFFFF0u);
        EXPECT_EQ(set->name, "a folder");
        EXPECT_FALSE(set->nameShort);
    }
}

TEST(ExfatEntrySet, NamesOfEveryLengthAndShortOnes) {
    std::u16string longest(255, u'x');
    // The last unit differs from the others, so a name that loses or repeats its final unit does
    // not compare equal.
    longest[254] = u'Z';
    SetSpec s;
    s.name = longest;
    Bytes b = EntrySet(s);
    auto set = DecodeExfatEntrySet(LeView(b.data(), b.size()), 0);
    ASSERT_TRUE(set);
    // A name entry holds 15 units: 255 / 15 = 17 name entries, plus the file and stream entries,
    // make 19.
    EXPECT_EQ(set->entryCount, 19u);
    EXPECT_EQ(set->nameUnits, longest);

    // A name length beyond the name entries: what they hold, marked short.
    s.name = u"sixteen chars ab";
    // 16 characters need two name entries, which hold 30 units. A claimed length of 40 therefore
    // yields 30 units: the 16 characters and 14 zeros.
    s.nameLength = 40;
    b = EntrySet(s);
    set = DecodeExfatEntrySet(LeView(b.data(), b.size()), 0);
    ASSERT_TRUE(set);
    std::string padded = "sixteen chars ab";
    for (int i = 0; i < 14; ++i) padded += "\xef\xbf\xbd";  // the zeros after it, kept visible
    EXPECT_EQ(set->name, padded);
    EXPECT_TRUE(set->nameShort);

    // A name length of 0: the units up to the first 0.
    s.name = u"zero";
    s.nameLength = 0;
    b = EntrySet(s);
    set = DecodeExfatEntrySet(LeView(b.data(), b.size()), 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->name, "zero");
    // A length of 0 also counts as short, although the whole name was found.
    EXPECT_TRUE(set->nameShort);
}

struct NameCase {
    const char* name;
    std::u16string units;
    std::string utf8;
};
class NameTexts : public ::testing::TestWithParam<NameCase> {};
TEST_P(NameTexts, Utf8) { EXPECT_EQ(ExfatNameText(GetParam().units), GetParam().utf8); }
// Unpaired surrogates and zero units each become U+FFFD, so a damaged name stays valid UTF-8 and
// is not cut at the zero. A pair in the right order, D83D DE00, gives the single character
// U+1F600, while the reversed pair gives two replacements. The literals are split before b because
// b would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameTexts,
    ::testing::Values(NameCase{"ascii", u"IMG_0001.JPG", "IMG_0001.JPG"},
                      NameCase{"accents", u"R\u00e9sum\u00e9", "R\xc3\xa9sum\xc3\xa9"},
                      NameCase{"cjk", u"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
                      NameCase{"pair", u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
                      NameCase{"lone_high", u"a\xd83d" "b", "a\xef\xbf\xbd" "b"},
                      NameCase{"lone_low", u"\xde00", "\xef\xbf\xbd"},
                      NameCase{"high_at_end", u"a\xd83d", "a\xef\xbf\xbd"},
                      NameCase{"reversed_pair", u"\xde00\xd83d", "\xef\xbf\xbd\xef\xbf\xbd"},
                      NameCase{"zero_unit", std::u16string(u"a\0b", 3), "a\xef\xbf\xbd" "b"},
                      NameCase{"controls_kept", u"a\x01\x1f/b", "a\x01\x1f/b"}),
    [](const auto& info) { return std::string(info.param.name); });

// --------------------------------------------------------------- timestamps

std::uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
    // Seven bits of year from 1980, then month, day, hour, minute and two-second steps. 13:45:58
    // stores 58 / 2 = 29; an odd second is lost here and has to come from the ten-millisecond
    // field.
    return std::uint32_t(year - 1980) << 25 | std::uint32_t(month) << 21 | std::uint32_t(day) << 16 |
           std::uint32_t(hour) << 11 | std::uint32_t(minute) << 5 | std::uint32_t(second / 2);
}
// Gives the expected FILETIME independently of the decoder. timegm reads the fields as UTC
// whatever the local zone is, so the tests do not depend on the machine's setting.
std::int64_t FileTimeOfUtc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second;
    // Shifts the epoch from 1970 to 1601 by the seconds between them, then turns seconds into
    // steps of 100 nanoseconds.
    return (std::int64_t(timegm(&tm)) + 11644473600ll) * 10'000'000;
}

TEST(ExfatTimestamp, TenMillisecondsAndOffset) {
    ExfatTimestamp t;
    t.packed = Packed(2023, 3, 15, 13, 45, 58);
    // 150 steps of 10 ms are 1.5 s, which turns the stored second 58 into 59 and leaves 500 ms.
    t.tenMs = 150;
    // The low seven bits are signed: 0x7C is 124 - 128 = -4 quarters of an hour, or -60 minutes.
    t.utcOffset = 0x80 | 0x7C;  // -4 quarters: UTC-1
    EXPECT_TRUE(t.Valid());
    EXPECT_EQ(t.Second(), 59);
    EXPECT_EQ(t.Millisecond(), 500);
    EXPECT_EQ(t.UtcOffsetMinutes(), -60);
    // Local time is one hour behind UTC, so 13:45 becomes 14:45; the 5'000'000 added are the 500
    // ms.
    EXPECT_EQ(t.FileTime(), FileTimeOfUtc(2023, 3, 15, 14, 45, 59) + 5'000'000);

    t.utcOffset = 0x80 | 0x16;  // +22 quarters: UTC+5:30
    // 22 quarters are 330 minutes, and 13:45 less 5:30 is 08:15.
    EXPECT_EQ(t.FileTime(), FileTimeOfUtc(2023, 3, 15, 8, 15, 59) + 5'000'000);
    t.utcOffset = 0x16;  // not recorded: the local time as it stands
    EXPECT_FALSE(t.UtcOffsetMinutes());
    EXPECT_EQ(t.FileTime(), FileTimeOfUtc(2023, 3, 15, 13, 45, 59) + 5'000'000);
}

TEST(ExfatTimestamp, CalendarChecks) {
    struct Case {
        std::uint32_t packed;
        std::uint8_t tenMs;
        bool valid;
    };
    // 2100 is no leap year, being divisible by 100 but not by 400, while 2000 is one. Hour 24 and
    // month 13 fit their bit fields, so only a range check can catch them. The ten-millisecond
    // field ends at 199, just under the two seconds of one step. A packed value of 0 has month 0
    // and day 0.
    for (const Case& c : {Case{Packed(2024, 2, 29, 0, 0, 0), 0, true}, Case{Packed(2023, 2, 29, 0, 0, 0), 0, false},
                          Case{Packed(2100, 2, 29, 0, 0, 0), 0, false}, Case{Packed(2000, 2, 29, 0, 0, 0), 0, true},
                          Case{Packed(2023, 4, 31, 0, 0, 0), 0, false}, Case{Packed(2023, 13, 1, 0, 0, 0), 0, false},
                          Case{Packed(2023, 1, 0, 0, 0, 0), 0, false}, Case{Packed(2023, 1, 1, 24, 0, 0), 0, false},
                          Case{Packed(2023, 1, 1, 23, 59, 58), 199, true}, Case{Packed(2023, 1, 1, 23, 59, 58), 200, false},
                          Case{Packed(2107, 12, 31, 23, 59, 58), 0, true}, Case{0, 0, false}}) {
        ExfatTimestamp t;
        t.packed = c.packed;
        t.tenMs = c.tenMs;
        EXPECT_EQ(t.Valid(), c.valid) << std::hex << c.packed;
        if (!c.valid) {
            // An invalid time gives 0 rather than a date made from fields out of range.
            EXPECT_EQ(t.FileTime(), 0);
        }
    }
    ExfatTimestamp last;
    // 2107 is 1980 + 127, the largest year that seven bits can hold.
    last.packed = Packed(2107, 12, 31, 23, 59, 58);
    EXPECT_EQ(last.FileTime(), FileTimeOfUtc(2107, 12, 31, 23, 59, 58));
}

TEST(ExfatEntrySet, TimesDecoded) {
    SetSpec s;
    s.created = Packed(2001, 2, 3, 4, 5, 6);
    // 99 steps stay below one second: the second remains 6 and the milliseconds are 990.
    s.createdTenMs = 99;
    // 0x84 is the recorded bit 0x80 plus 4 quarters, so +60 minutes.
    s.createdOffset = 0x84;
    s.modified = Packed(2022, 12, 31, 23, 59, 58);
    // 199 steps are 1.99 s, so the stored 58 reads as second 59 with 990 ms.
    s.modifiedTenMs = 199;
    s.accessed = Packed(2023, 1, 1, 0, 0, 0);
    s.accessedOffset = 0xFC;
    const Bytes b = EntrySet(s);
    const auto set = DecodeExfatEntrySet(LeView(b.data(), b.size()), 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->created.Second(), 6);
    EXPECT_EQ(set->created.Millisecond(), 990);
    EXPECT_EQ(set->created.UtcOffsetMinutes(), 60);
    EXPECT_EQ(set->modified.Second(), 59);
    EXPECT_EQ(set->modified.Millisecond(), 990);
    EXPECT_FALSE(set->modified.UtcOffsetMinutes());
    EXPECT_EQ(set->accessed.Day(), 1);
    EXPECT_EQ(set->accessed.UtcOffsetMinutes(), -60);
}

// ------------------------------------------------------- volume entries

TEST(ExfatVolumeEntries, BitmapUpcaseAndLabel) {
    Bytes bitmap = Entry(0x81);
    // Bit 0 of the flags tells which FAT the bitmap belongs to; set, it is the second one.
    bitmap[1] = 1;
    testing::PutLe(bitmap, 20, 7, 4);
    testing::PutLe(bitmap, 24, 1984, 8);
    Bytes upcase = Entry(0x82);
    testing::PutLe(upcase, 4, 0xE619D30D, 4);
    testing::PutLe(upcase, 20, 8, 4);
    testing::PutLe(upcase, 24, 5836, 8);
    Bytes label = Entry(0x83);
    label[1] = 4;
    // Label units are 16 bits wide and start at byte 2. The third is an unpaired surrogate, which
    // must come out as U+FFFD in the text.
    for (int i = 0; i < 4; ++i) testing::PutLe(label, 2 + 2 * i, u"Cé\xd83dX"[i], 2);
    Bytes gone = label;
    // 0x83 without its in-use bit is a label that was removed, and it must give no text.
    gone[0] = 0x03;
    Bytes tooLong = label;
    tooLong[1] = 200;
    const Bytes all = Concat({bitmap, upcase, label, gone, tooLong});
    const LeView v(all.data(), all.size());
    const auto b = DecodeExfatBitmapEntry(v, 0);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->second);
    EXPECT_EQ(b->firstCluster, 7u);
    EXPECT_EQ(b->dataLength, 1984u);
    const auto u = DecodeExfatUpcaseEntry(v, 32);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->tableChecksum, 0xE619D30Du);
    EXPECT_EQ(u->dataLength, 5836u);
    EXPECT_EQ(DecodeExfatLabelEntry(v, 64), "C\xc3\xa9\xef\xbf\xbdX");
    EXPECT_FALSE(DecodeExfatLabelEntry(v, 96));
    EXPECT_EQ(DecodeExfatLabelEntry(v, 128), DecodeExfatLabelEntry(v, 64));  // 11 units at most, up to a 0
    // The entry at 32 is the up-case table, so the type byte has to be checked before the fields
    // are read.
    EXPECT_FALSE(DecodeExfatBitmapEntry(v, 32));
    // Five entries make 160 bytes, and an entry at 150 would need bytes up to 182.
    EXPECT_FALSE(DecodeExfatLabelEntry(v, 150));
}

TEST(ExfatUpcaseTable, CompressedRangesAndHash) {
    // 'a'..'c' capitalised after 97 units kept as they are, then 0xFFFF with
    // a count running past the end of the units.
    Bytes stored;
    // 0xFFFF with 97 keeps units 0 to 96 as they are, so A, B and C land on 97 to 99, the letters
    // a to c. The second run would skip 65535 units from 100, beyond the last unit 65535, so Q
    // finds no place.
    for (std::uint16_t u : std::initializer_list<std::uint16_t>{0xFFFF, 97, 'A', 'B', 'C', 0xFFFF, 0xFFFF, 'Q'}) {
        stored.push_back(std::uint8_t(u));
        stored.push_back(std::uint8_t(u >> 8));
    }
    const auto t = ExfatUpcaseTable::Decode(stored);
    EXPECT_EQ(t.Upcase(u'a'), u'A');
    EXPECT_EQ(t.Upcase(u'c'), u'C');
    EXPECT_EQ(t.Upcase(u'd'), u'd');
    EXPECT_EQ(t.Upcase(u'@'), u'@');
    // The last unit still maps to itself: the overlong run was stopped at the end and Q was not
    // written there.
    EXPECT_EQ(t.Upcase(0xFFFF), 0xFFFF);
    // The hash is taken over up-cased units, so names that differ only in case share it.
    EXPECT_EQ(t.NameHash(u"abc"), t.NameHash(u"ABC"));
    EXPECT_NE(t.NameHash(u"abc"), t.NameHash(u"abd"));
    EXPECT_EQ(ExfatUpcaseChecksum({}), 0u);
}

// ---------------------------------------------------------------- FAT chains

// A FAT of one sector in memory, clusters 2..61 in the heap.
struct FatImage {
    ExfatGeometry g;
    MemoryDisk disk;
    // One 512-byte sector holds 128 links of four bytes, for entries 0 to 127; 0 stands for a free
    // cluster.
    std::vector<std::uint32_t> links = std::vector<std::uint32_t>(128, 0);
    FatImage() {
        g.fatStart = 100;
        g.fatSectors = 1;
        g.heapStart = 1000;
        g.clusterCount = 60;
    }
    // Writes the links out again on each call, so a test may change links, geometry or bad sectors
    // between calls.
    ExfatChain Follow(std::uint32_t first, std::uint64_t max = ~0ull) {
        Bytes fat(512, 0);
        for (std::size_t i = 0; i < links.size(); ++i) testing::PutLe(fat, i * 4, links[i], 4);
        disk.Put(100, fat);
        ExfatFatReader reader(disk.Reader(), g, 0);
        ExfatChainRules rules;
        rules.maxClusters = max;
        return FollowExfatChain(reader, first, g.clusterCount, rules);
    }
};
// Links each cluster to the next one and the last to the given value, by default the end mark.
// Cluster numbers must stay below 128, as the links are indexed without a check.
void Link(FatImage& f, std::initializer_list<std::uint32_t> chain, std::uint32_t last = 0xFFFFFFFF) {
    const std::vector<std::uint32_t> c(chain);
    for (std::size_t i = 0; i < c.size(); ++i) f.links[c[i]] = i + 1 < c.size() ? c[i + 1] : last;
}

TEST(ExfatChain, ExtentsAndEnds) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> chain;
        std::uint32_t last;
        std::uint64_t max;
        ExfatExtents extents;
        ExfatChainEnd end;
    };
    // Extents are pairs of first cluster and count, and the chain 2, 3, 10, 11, 5 becomes {2,2},
    // {10,2}, {5,1}. Clusters found before a bad end are kept. The heap ends at cluster 61, so 62
    // is invalid. In the Repeat cases a link leads to a cluster already in some extent, at its
    // start or in its middle, and the chain stops without counting it twice.
    for (const Case& c : std::initializer_list<Case>{
             {"straight", {2, 3, 4}, 0xFFFFFFFF, ~0ull, {{2, 3}}, ExfatChainEnd::EndMark},
             {"fragments", {2, 3, 10, 11, 5}, 0xFFFFFFFF, ~0ull, {{2, 2}, {10, 2}, {5, 1}}, ExfatChainEnd::EndMark},
             {"limit", {2, 3, 10, 11}, 0xFFFFFFFF, 3, {{2, 2}, {10, 1}}, ExfatChainEnd::Limit},
             {"free_link", {7, 8}, 0, ~0ull, {{7, 2}}, ExfatChainEnd::Free},
             {"bad_cluster", {7, 8}, 0xFFFFFFF7, ~0ull, {{7, 2}}, ExfatChainEnd::Bad},
             {"link_to_1", {7}, 1, ~0ull, {{7, 1}}, ExfatChainEnd::Invalid},
             {"link_past_heap", {7}, 62, ~0ull, {{7, 1}}, ExfatChainEnd::Invalid},
             {"reserved_value", {7}, 0xFFFFFFF8, ~0ull, {{7, 1}}, ExfatChainEnd::Invalid},
             {"self_loop", {9}, 9, ~0ull, {{9, 1}}, ExfatChainEnd::Repeat},
             {"back_to_start", {2, 3, 4}, 2, ~0ull, {{2, 3}}, ExfatChainEnd::Repeat},
             {"into_an_earlier_extent", {20, 21, 22, 30, 31}, 21, ~0ull, {{20, 3}, {30, 2}}, ExfatChainEnd::Repeat},
             // Running on one past the end of an extent into the start of an earlier one.
             {"onto_an_earlier_start", {10, 11, 5, 6, 7, 8, 9}, 10, ~0ull, {{10, 2}, {5, 5}},
              ExfatChainEnd::Repeat},
         }) {
        SCOPED_TRACE(c.name);
        FatImage f;
        const std::uint32_t last = c.last;
        // The last cluster of the case gets the ending value and every other one its successor.
        for (std::size_t i = 0; i < c.chain.size(); ++i)
            f.links[c.chain[i]] = i + 1 < c.chain.size() ? c.chain[i + 1] : last;
        const ExfatChain chain = f.Follow(c.chain.front(), c.max);
        EXPECT_EQ(chain.extents, c.extents);
        EXPECT_EQ(chain.end, c.end);
        // The cluster count must agree with the sum over the extents, also when the chain stopped
        // early.
        EXPECT_EQ(chain.clusters, ExtentClusters(c.extents));
    }
}

TEST(ExfatChain, FirstClusterOutsideTheHeapAndUnreadableFat) {
    FatImage f;
    // Clusters 0 and 1 do not exist and 62 is one past the last, so no link is read and no extent
    // comes out.
    EXPECT_EQ(f.Follow(0).end, ExfatChainEnd::Invalid);
    EXPECT_EQ(f.Follow(1).end, ExfatChainEnd::Invalid);
    EXPECT_TRUE(f.Follow(62).extents.empty());
    Link(f, {2, 3});
    // Sector 100 holds the whole FAT. Cluster 2 still counts, since only the link to its successor
    // is lost.
    f.disk.bad = {100};
    const ExfatChain chain = f.Follow(2);
    EXPECT_EQ(chain.end, ExfatChainEnd::Unreadable);
    EXPECT_EQ(chain.extents, (ExfatExtents{{2, 1}}));
    // A cluster whose link lies past the FAT's length.
    f.disk.bad.clear();
    // With 200 clusters, 128 is a valid number, but its link would lie in a second FAT sector and
    // the geometry has only one. The chain therefore ends as unreadable, not as invalid.
    f.g.clusterCount = 200;
    Link(f, {2, 127}, 128);
    EXPECT_EQ(f.Follow(2).end, ExfatChainEnd::Unreadable);
}

TEST(ExfatChain, ContiguousExtentsCutAtTheHeap) {
    EXPECT_EQ(ContiguousExtents(5, 10, 60), (ExfatExtents{{5, 10}}));
    // The heap ends at 61, and 55 to 61 are 7 clusters of the 10 asked for.
    EXPECT_EQ(ContiguousExtents(55, 10, 60), (ExfatExtents{{55, 7}}));
    EXPECT_TRUE(ContiguousExtents(62, 1, 60).empty());
    EXPECT_TRUE(ContiguousExtents(0, 1, 60).empty());
    EXPECT_TRUE(ContiguousExtents(5, 0, 60).empty());
    // First cluster plus count would overflow 64 bits here; the result must still be the whole
    // heap.
    EXPECT_EQ(ContiguousExtents(2, ~0ull, 0xFFFFFFF5), (ExfatExtents{{2, 0xFFFFFFF5}}));
}

// ------------------------------------------------------- allocation bitmap

TEST(ExfatBitmap, ClaimedCountsAndFreeClusters) {
    // Clusters 2..41 (40 bits in 5 bytes): 2, 10..17, 30 and 40 claimed.
    Bytes bits(5, 0);
    // Bit 0 of byte 0 is cluster 2. Cluster 30 is bit 28, which is bit 4 of byte 3.
    for (std::uint32_t c : {2u, 30u, 40u}) bits[(c - 2) / 8] |= 1 << ((c - 2) % 8);
    bits[1] = 0xFF;  // 10..17
    const ExfatAllocationBitmap bm(bits, 40);
    EXPECT_TRUE(bm.Claimed(2));
    EXPECT_FALSE(bm.Claimed(3));
    // Clusters below 2 count as claimed, like those past the heap, so neither is ever offered as
    // free space.
    EXPECT_TRUE(bm.Claimed(1));
    EXPECT_TRUE(bm.Claimed(42));  // past the heap
    // Eight for 10 to 17, plus 2, 30 and 40.
    EXPECT_EQ(bm.ClaimedIn(2, 40), 11u);
    EXPECT_EQ(bm.ClaimedIn(3, 7), 0u);
    // The range 9 to 18 takes in the whole claimed run with one free cluster on each side.
    EXPECT_EQ(bm.ClaimedIn(9, 10), 8u);
    EXPECT_EQ(bm.ClaimedIn(40, 5), 1u + 3u);  // 40 claimed, 41 free, 42-44 past the heap
    // 0 and 1 lie below the heap and 2 is really claimed.
    EXPECT_EQ(bm.ClaimedIn(0, 3), 3u);
    // The second argument is the number of free clusters wanted, not the length of the range: 8
    // and 9, then 18 to 21 make six.
    EXPECT_EQ(bm.FreeExtentsFrom(8, 6), (ExfatExtents{{8, 2}, {18, 4}}));
    // Asked for ten, the search gives the three left up to the end of the heap and does not go
    // back to the start.
    EXPECT_EQ(bm.FreeExtentsFrom(38, 10), (ExfatExtents{{38, 2}, {41, 1}}));
    // Bits the stored bytes do not reach count as claimed.
    const ExfatAllocationBitmap shortBm(Bytes(1, 0), 40);
    // One stored byte covers clusters 2 to 9; the other 32 of the 40 have no bit.
    EXPECT_EQ(shortBm.ClaimedIn(2, 40), 32u);
    EXPECT_EQ(shortBm.FreeExtentsFrom(5, 100), (ExfatExtents{{5, 5}}));
    // A heap of four thousand million clusters whose bitmap gave one byte:
    // the free ones are looked for in that byte only.
    const ExfatAllocationBitmap vast(Bytes(1, 0xF0), 0xFFFFFFF5u);
    // In 0xF0 the low four bits are clear, which leaves clusters 2 to 5 free.
    EXPECT_EQ(vast.FreeExtentsFrom(2, ~0ull), (ExfatExtents{{2, 4}}));
    EXPECT_EQ(vast.ClaimedIn(2, 0xFFFFFFF5u), 0xFFFFFFF5u - 4);
}

TEST(ExfatBitmap, RecoverabilityStates) {
    Bytes bits(4, 0);
    bits[1] = 0x0F;  // clusters 10..13 claimed
    const ExfatAllocationBitmap bm(bits, 32);
    struct Case {
        const char* name;
        ExfatExtents extents;
        std::uint64_t needed;
        ExfatRecoverability state;
        std::uint64_t claimed;
    };
    // A claimed first cluster makes the file Overwritten even if the other five are free, while
    // claimed clusters further on make it PartlyOverwritten. Clusters that are needed but not
    // covered by the extents count as claimed: {2,2} with 4 needed gives 2. Extents beyond the
    // need are ignored, so {6,8} with 4 needed looks at 6 to 9 and not at the claimed 10 to 13.
    for (const Case& c : std::initializer_list<Case>{
             {"free", {{2, 8}}, 8, ExfatRecoverability::Whole, 0},
             {"tail_claimed", {{6, 6}}, 6, ExfatRecoverability::PartlyOverwritten, 2},
             {"first_claimed", {{10, 1}, {20, 5}}, 6, ExfatRecoverability::Overwritten, 1},
             {"all_claimed", {{10, 4}}, 4, ExfatRecoverability::Overwritten, 4},
             {"clusters_missing", {{2, 2}}, 4, ExfatRecoverability::PartlyOverwritten, 2},
             {"extents_longer_than_needed", {{6, 8}}, 4, ExfatRecoverability::Whole, 0},
             {"nothing_needed", {}, 0, ExfatRecoverability::Whole, 0},
             {"no_extents", {}, 3, ExfatRecoverability::Overwritten, 3},
         }) {
        SCOPED_TRACE(c.name);
        const auto s = AssessExfatRecoverability(c.extents, c.needed, &bm);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.claimed, c.claimed);
    }
    // Without a bitmap nothing can be said about the clusters, so the state is Unknown and not
    // Whole.
    EXPECT_EQ(AssessExfatRecoverability({{2, 2}}, 2, nullptr).state, ExfatRecoverability::Unknown);
    // The extent covers 6 to 11, of which 10 and 11 are claimed: 2 of the 6 needed.
    EXPECT_DOUBLE_EQ(AssessExfatRecoverability({{6, 6}}, 6, &bm).ClaimedShare(), 2.0 / 6);
    EXPECT_EQ(ExfatRecoverabilityText(ExfatRecoverability::PartlyOverwritten), "partly overwritten");
}

}  // namespace
}  // namespace salvora
