// Single FILE records and INDX blocks: fixups, names, sizes, attribute lists,
// index owners, and damaged records that must yield "not found".
#include <gtest/gtest.h>

#include <random>

#include "ntfs/mft_record.h"
#include "ntfs/record_rows.h"
#include "tests/ntfs/ntfs_fixtures.h"
#include "window/control_ids.h"

namespace salvora {
namespace {

using testing::IndexBlock;
using testing::Put16;
using testing::Put32;
using testing::RecordBuilder;

// Protect moves the last two bytes of each 512-byte sector into the array at 48 and stamps the
// sequence number in their place; ApplyUpdateSequence must put them back. Four different tail
// bytes show up a swap between the sectors or within a pair.
TEST(ApplyUpdateSequence, RestoresTailsOfBothRecordSectors) {
    RecordBuilder rb(kFlagFileInUse);
    auto plain = rb.Build(false);
    plain[510] = 0xAB, plain[511] = 0xCD, plain[1022] = 0x12, plain[1023] = 0x34;
    auto rec = plain;
    testing::Protect(rec, 48);
    // The stamp has replaced 0xAB, so the checks further down can't pass merely because the tail
    // was left alone.
    EXPECT_EQ(rec[510], 0x02);
    ApplyUpdateSequence(rec);
    // The expected record is a second copy sent through the same two steps, not plain itself:
    // Protect also fills the array inside the record, and that stays there after the tails are
    // restored.
    EXPECT_EQ(rec, [&] { auto p = plain; testing::Protect(p, 48); ApplyUpdateSequence(p); return p; }());
    EXPECT_EQ(rec[510], 0xAB);
    EXPECT_EQ(rec[511], 0xCD);
    EXPECT_EQ(rec[1022], 0x12);
    EXPECT_EQ(rec[1023], 0x34);
}

TEST(ApplyUpdateSequence, RestoresAllEightSectorsOfAnIndexBlock) {
    // The block comes back already protected. Its array starts at 40 with the two-byte sequence
    // number, so the saved tail of sector k is at 42 + 2 * k.
    auto block = IndexBlock(8, 40, 0);
    std::vector<std::uint8_t> tails;
    for (int k = 0; k < 8; ++k) tails.push_back(block[42 + 2 * k]), tails.push_back(block[43 + 2 * k]);
    // Give every sector a distinct original tail.
    for (int k = 0; k < 8; ++k) block[42 + 2 * k] = static_cast<std::uint8_t>(0x10 + k), block[43 + 2 * k] = 0x99;
    // Only the array was edited above, not the sector ends, so the values expected below can come
    // from nowhere but the array. For k = 3, bytes 48 and 49 must land at 2046 and 2047.
    ApplyUpdateSequence(block);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(block[510 + 512 * k], 0x10 + k) << k;
        EXPECT_EQ(block[511 + 512 * k], 0x99) << k;
    }
}

struct FixupCase {
    const char* name;
    // Goes into the header at 4, and count at 6. The count includes the sequence number itself, so
    // a record of two sectors has 3.
    std::uint16_t usaOffset;
    std::uint16_t count;
    std::size_t size;
};
class FixupBounds : public ::testing::TestWithParam<FixupCase> {};
TEST_P(FixupBounds, NeverTouchesBytesOutsideTheArrayOrBuffer) {
    const FixupCase& c = GetParam();
    std::vector<std::uint8_t> b(c.size, 0x5A);
    Put16(b, 4, c.usaOffset);
    Put16(b, 6, c.count);
    auto before = b;
    ApplyUpdateSequence(b);  // the sanitizers watch the reads
    // A change is tolerated just in the last two bytes of a 512-byte sector, the place where saved
    // tails belong.
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i] != before[i]) {
            EXPECT_TRUE((i % 512) >= 510) << c.name << " changed byte " << i;
        }
}
// Each case breaks one bound. An array of 3 entries at 1020 needs 6 bytes and ends at 1026; with
// 600 bytes the second sector's tail at 1022 doesn't exist; a count of 0 would turn into a huge
// number of sectors if 1 were subtracted without a check.
INSTANTIATE_TEST_SUITE_P(Cases, FixupBounds,
                         ::testing::Values(FixupCase{"array beyond buffer", 1023, 3, 1024},
                                           FixupCase{"array straddles end", 1020, 3, 1024},
                                           FixupCase{"huge count", 48, 0xFFFF, 1024},
                                           FixupCase{"zero count", 48, 0, 1024},
                                           FixupCase{"short buffer", 48, 3, 600}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // GoogleTest accepts just letters, digits and underscores in the
                             // names of parameterized tests, so the spaces have to go.
                             for (char& ch : n) if (ch == ' ') ch = '_';
                             return n;
                         });

// The choice goes by namespace and not by position: Win32, alone or combined with DOS, comes
// first, then DOS, then POSIX. The chosen name is converted from UTF-16 to UTF-8 and ends at an
// embedded NUL, while an empty name still counts as found.
TEST(FindFileName, NamespaceOrderAndDecoding) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::u16string>> names;  // in record order
        bool found;
        std::string expected;
    } cases[] = {
        {"win32 wins over an earlier dos name", {{kNsDos, u"LONGNA~1.TXT"}, {kNsWin32, u"Long name.txt"}}, true, "Long name.txt"},
        {"win32-and-dos", {{kNsWin32AndDos, u"SHORT.TXT"}}, true, "SHORT.TXT"},
        {"dos only", {{kNsDos, u"DOSNAME.TXT"}}, true, "DOSNAME.TXT"},
        {"posix only is used last", {{kNsPosix, u"posix"}}, true, "posix"},
        {"posix loses to dos", {{kNsPosix, u"posix name"}, {kNsDos, u"POSIXN~1"}}, true, "POSIXN~1"},
        {"posix loses to win32", {{kNsPosix, u"posix"}, {kNsWin32, u"Win32"}}, true, "Win32"},
        {"no file name at all", {}, false, ""},
        {"accents", {{kNsWin32, u"\u00E9t\u00E9 \u00FCber.txt"}}, true, "\xC3\xA9t\xC3\xA9 \xC3\xBC" "ber.txt"},
        {"cjk kept whole", {{kNsWin32, u"\u65E5\u672C\u8A9E.txt"}}, true, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
        {"embedded nul ends the name", {{kNsWin32, std::u16string(u"ab\0cd", 5)}}, true, "ab"},
        {"empty name", {{kNsWin32, u""}}, true, ""},
    };
    for (const Case& c : cases) {
        RecordBuilder rb(kFlagFileInUse);
        for (const auto& [ns, name] : c.names) rb.FileName(ns, name, 77, 1234567890123LL);
        auto rec = rb.Build();
        // Build returns the record in its protected, on-disk form. The tails have to be restored
        // before decoding, or an attribute that crosses byte 510 would be read with the stamp in
        // it.
        ApplyUpdateSequence(rec);
        FileNameInfo info;
        // A marker value: when nothing is found, the output must keep what the caller had in it.
        info.name = "untouched";
        ASSERT_EQ(FindPreferredFileName(rec, info), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(info.name, c.expected) << c.what;
            EXPECT_EQ(info.parent, 77u);
            EXPECT_EQ(info.created, 1234567890123LL);
        } else {
            EXPECT_EQ(info.name, "untouched") << c.what;
        }
    }
}

TEST(FindFileName, NamedFileNameAttributeIsSteppedOver) {
    RecordBuilder rb(kFlagFileInUse);
    // A file name attribute built by hand: type at 0, total length at 4, attribute name length at
    // 9, value offset at 20. With the value at 32, its 66 fixed bytes and 3 UTF-16 characters, it
    // ends exactly at 104.
    std::vector<std::uint8_t> named(104, 0);
    Put32(named, 0, 0x30);
    Put32(named, 4, 104);
    named[9] = 2;  // named: stepped over
    Put16(named, 20, 32);
    // Byte 64 of the value is the length of the name in characters and byte 65 its namespace. Both
    // are filled in so that the decoy matches the search in everything except being a named
    // attribute.
    named[32 + 64] = 3;
    named[32 + 65] = kNsWin32;
    rb.Raw(named).FileName(kNsWin32, u"real", 5, 1);
    auto rec = rb.Build();
    ApplyUpdateSequence(rec);
    FileNameInfo info;
    ASSERT_TRUE(FindFileName(rec, kNsWin32, info));
    EXPECT_EQ(info.name, "real");
}

// Damage that must only ever give "not found" (or a bounded result).
struct Damage {
    const char* name;
    // Offset within the 1024-byte record, counted after the fixup has been undone.
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};
class DamagedRecord : public ::testing::TestWithParam<Damage> {};
TEST_P(DamagedRecord, YieldsNotFound) {
    const Damage& d = GetParam();
    RecordBuilder rb(kFlagDirInUse);
    // A named stream first, so damage to the first attribute hides all the others.
    rb.ResidentData(4, u"zz").FileName(kNsWin32, u"victim", 5, 1).ResidentData(10).IndexRoot(40, 6);
    auto rec = rb.Build();
    ApplyUpdateSequence(rec);
    // The damage goes in after ApplyUpdateSequence, so the restored tails can't overwrite it and
    // the decoders meet exactly these bytes.
    std::copy(d.bytes.begin(), d.bytes.end(), rec.begin() + d.at);
    FileNameInfo info;
    std::uint64_t size = 0;
    EXPECT_FALSE(FindPreferredFileName(rec, info)) << d.name;
    EXPECT_FALSE(GetDataSize(rec, size)) << d.name;
    EXPECT_EQ(GetIndexRootOwner(rec), 0u) << d.name;
    RecordNumberList list;
    // The record was built without an attribute list, so a count above 0 would mean that damaged
    // bytes had been taken for one.
    CollectAttributeList(rec, list);
    EXPECT_EQ(list.count, 0);
}
// The field at 20 holds the offset of the first attribute, normally 56 here, and the attribute's
// length follows its type at 60. Offset 1023 leaves no room for a header, length 0 would keep a
// walk on the same spot for good, and 0x0401 = 1025 is longer than the whole record.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecord,
    ::testing::Values(Damage{"negative_first_attribute", 20, {0x00, 0x80}},
                      Damage{"first_attribute_at_1023", 20, {0xFF, 0x03}},
                      Damage{"zero_attribute_length", 56 + 4, {0, 0, 0, 0}},
                      Damage{"oversized_attribute_length", 56 + 4, {0x01, 0x04, 0, 0}},
                      Damage{"end_marker_first", 56, {0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.name); });

// The attribute starts at 56 and its value offset counts from there. With 960 the value begins at
// 1016, still inside the record, but the namespace byte 65 further on would be at 1081.
TEST(FindFileName, ValueOrNameOutsideTheRecordIsNotFound) {
    // Negative, beyond byte 1023, and a value whose namespace byte lies past the record.
    for (std::uint16_t valueOffset : {std::uint16_t(0x8000), std::uint16_t(1000), std::uint16_t(960)}) {
        RecordBuilder rb(kFlagFileInUse);
        rb.FileName(kNsWin32, u"abc", 5, 1);
        auto rec = rb.Build();
        ApplyUpdateSequence(rec);
        Put16(rec, 56 + 20, valueOffset);
        FileNameInfo info;
        EXPECT_FALSE(FindFileName(rec, kNsWin32, info)) << valueOffset;
    }
    // A name length running past the end of the record.
    RecordBuilder rb(kFlagFileInUse);
    rb.FileName(kNsWin32, u"abc", 5, 1);
    auto rec = rb.Build();
    ApplyUpdateSequence(rec);
    rec[56 + 24 + 64] = 255;
    // Raised so that the attribute's own length can't be the reason for a refusal: a value at 24
    // with 66 fixed bytes and 510 bytes of name ends at 600, well within 900.
    Put32(rec, 56 + 4, 900);  // the attribute claims the rest of the record
    FileNameInfo info;
    EXPECT_TRUE(FindFileName(rec, kNsWin32, info));  // 56+24+66+510 < 1024: fits
    // Moves the value to 56 + 600 = 656. Its length and namespace bytes are still inside the
    // record, but the name would end at 656 + 66 + 510 = 1232, past 1024, so the name's end has to
    // be checked as well as its start.
    Put16(rec, 56 + 20, 600);
    rec[56 + 600 + 64] = 255;
    rec[56 + 600 + 65] = kNsWin32;
    EXPECT_FALSE(FindFileName(rec, kNsWin32, info));
}

// The results are mostly ignored; what counts is that every decoder returns and reads only its own
// buffer. The fixed seed makes a failing round come up again on the next run.
TEST(RecordDecoders, RandomRecordsStayInsideTheirBuffer) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> rec(1024);
        for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
        std::memcpy(rec.data(), "FILE", 4);
        // Bias towards plausible structure so the walks go deep.
        Put16(rec, 20, static_cast<std::uint16_t>(rng() % 1100));
        // Plants an attribute header every 64 bytes from 56 on. A walk that meets one of them with
        // length 64 lands on the next, and about one length in three is random, to throw the walk
        // off course.
        for (std::size_t at = 56; at + 8 < 1024; at += 64) {
            static const std::uint32_t kTypes[] = {0x20, 0x30, 0x80, 0x90, 0xA0};
            Put32(rec, at, kTypes[rng() % 5]);
            Put32(rec, at + 4, rng() % 3 == 0 ? static_cast<std::uint32_t>(rng()) : 64);
        }
        // The array offset and count at 4 and 6 are random as well, so the fixup gets the same
        // treatment as the decoders.
        ApplyUpdateSequence(rec);
        FileNameInfo info;
        FindPreferredFileName(rec, info);
        std::uint64_t size;
        GetDataSize(rec, size);
        LocateDataAttribute(rec);
        RecordNumberList list;
        CollectAttributeList(rec, list);
        // The one result with a fixed bound: however many entries the random bytes seem to hold,
        // the list must not grow past its capacity.
        EXPECT_LE(list.count, RecordNumberList::kCapacity);
        GetIndexRootOwner(rec);
        GetIndexAllocationFirstRun(rec);
    }
}

TEST(GetDataSize, ResidentNonResidentAndStreams) {
    auto fixed = [](RecordBuilder& rb) {
        auto r = rb.Build();
        ApplyUpdateSequence(r);
        return r;
    };
    std::uint64_t size = 0;
    RecordBuilder resident(kFlagFileInUse);
    resident.FileName(kNsWin32, u"a", 5, 0).ResidentData(123);
    auto r1 = fixed(resident);
    ASSERT_TRUE(GetDataSize(r1, size));
    EXPECT_EQ(size, 123u);
    EXPECT_EQ(LocateDataAttribute(r1).location, kDataResident);

    RecordBuilder nonResident(kFlagFileInUse);
    // The named stream of 7 bytes comes before the unnamed one. A reader that took the first data
    // attribute would report 7 instead of 100000.
    nonResident.FileName(kNsWin32, u"b", 5, 0).ResidentData(7, u"ads").NonResidentData(100000, {0x21, 0x19, 0x34, 0x12});
    auto r2 = fixed(nonResident);
    ASSERT_TRUE(GetDataSize(r2, size));
    EXPECT_EQ(size, 100000u);
    auto loc = LocateDataAttribute(r2);
    EXPECT_EQ(loc.location, kDataNonResident);
    // The offset points to the attribute's header within the record: its type is at 0 and its name
    // length at 9, where 0 marks the unnamed stream.
    EXPECT_EQ(LeView(r2).u32(loc.offset), 0x80u);
    EXPECT_EQ(LeView(r2).u8(loc.offset + 9), 0);

    RecordBuilder streamOnly(kFlagFileInUse);
    streamOnly.FileName(kNsWin32, u"c", 5, 0).ResidentData(7, u"ads");
    auto r3 = fixed(streamOnly);
    // A named stream alone doesn't give the file a size, and the location below is none rather
    // than the stream's.
    EXPECT_FALSE(GetDataSize(r3, size));
    EXPECT_EQ(LocateDataAttribute(r3).location, kDataNone);
}

TEST(IndexAttributes, OwnerAndFirstRun) {
    auto fixed = [](RecordBuilder rb) {
        auto r = rb.Build();
        ApplyUpdateSequence(r);
        return r;
    };
    EXPECT_EQ(GetIndexRootOwner(fixed(RecordBuilder(kFlagDirInUse).IndexRoot(42, 5))), 42u);
    // A second argument of 0 leaves the index with just its end entry. That entry carries no file
    // name to take an owner from, so the answer is 0, the same as for the owner 0xFFFFFFFF below.
    EXPECT_EQ(GetIndexRootOwner(fixed(RecordBuilder(kFlagDirInUse).IndexRoot(42, 0))), 0u);
    EXPECT_EQ(GetIndexRootOwner(fixed(RecordBuilder(kFlagDirInUse).IndexRoot(0xFFFFFFFF, 5))), 0u);
    // A folder whose entries went to index blocks (and a deleted one, emptied)
    // keeps only the end entry: what follows the attribute is not an entry.
    std::vector<std::uint8_t> endOnly(80, 0);
    // The attribute header by hand: length 80, a name of 4 characters at 24, and a value of 48
    // bytes at 32. The name takes 8 bytes, so the value follows it directly and ends with the
    // attribute.
    Put32(endOnly, 0, 0x90);
    Put32(endOnly, 4, 80);
    endOnly[9] = 4;
    Put16(endOnly, 10, 24);
    Put32(endOnly, 16, 48);
    Put16(endOnly, 20, 32);
    RecordBuilder::PutI30(endOnly, 24);
    // The index header sits 16 bytes into the value, at 48, and its offsets count from itself: the
    // first entry is at 48 + 16 = 64, and the used size of 32 ends at 80.
    Put32(endOnly, 48, 16);
    Put32(endOnly, 52, 32);
    Put32(endOnly, 56, 32);
    Put16(endOnly, 64 + 8, 24);
    Put16(endOnly, 64 + 12, 3);  // a subnode, and the last entry
    EXPECT_EQ(GetIndexRootOwner(fixed(RecordBuilder(kFlagDeletedDir).Raw(endOnly).IndexAllocation({0x11, 0x01, 0x12}))), 0u);
    EXPECT_EQ(GetIndexAllocationFirstRun(fixed(RecordBuilder(kFlagDirInUse).IndexRoot(42, 0).IndexAllocation({0x21, 0x20, 0x00, 0x10}))),
              4096u);
    EXPECT_EQ(GetIndexAllocationFirstRun(fixed(RecordBuilder(kFlagDirInUse).IndexRoot(42, 0))), 0u);
    // Offsets of more than four bytes count whole (volumes past 2^32
    // clusters), unsigned as the first run's cluster is.
    EXPECT_EQ(GetIndexAllocationFirstRun(
                  fixed(RecordBuilder(kFlagDirInUse).IndexAllocation({0x51, 0x01, 0x78, 0x56, 0x34, 0xF2, 0xFF}))),
              0xFFF2345678ull);
}

TEST(CollectAttributeList, NumbersInListOrderBoundedByCapacity) {
    RecordBuilder rb(kFlagFileInUse);
    rb.AttributeList({0, 31, 7});
    auto rec = rb.Build();
    ApplyUpdateSequence(rec);
    RecordNumberList list;
    // The list isn't empty beforehand, so the test also shows that collecting appends after
    // existing entries. Record number 0 is kept like any other number.
    list.Add(12);
    CollectAttributeList(rec, list);
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.numbers[1], 0u);
    EXPECT_EQ(list.numbers[2], 31u);
    EXPECT_EQ(list.numbers[3], 7u);

    std::vector<std::uint32_t> many(28, 9);  // 28 entries of 32 bytes fill the record
    RecordBuilder big(kFlagFileInUse);
    big.AttributeList(many);
    auto rec2 = big.Build();
    ApplyUpdateSequence(rec2);
    RecordNumberList full;
    // 40 entries here and 28 from the record make 68 attempts, so the check below needs a capacity
    // of at most 68. Raise these numbers if the capacity grows beyond that.
    for (int i = 0; i < 40; ++i) full.Add(1);
    CollectAttributeList(rec2, full);
    EXPECT_EQ(full.count, RecordNumberList::kCapacity);
}

// The whole name is compared, case included: "$upcase" gets 0, the answer for a name that isn't in
// the table.
TEST(SystemFileNumbers, ExactNames) {
    EXPECT_EQ(SystemFileNumbers("$MFT"), 1u);
    EXPECT_EQ(SystemFileNumbers("$MFTMirror"), 1u);
    EXPECT_EQ(SystemFileNumbers("$MFTMirr"), 0u);
    EXPECT_EQ(SystemFileNumbers("$LogFile"), 2u);
    EXPECT_EQ(SystemFileNumbers("$UpCase"), 10u);
    EXPECT_EQ(SystemFileNumbers("$upcase"), 0u);
    EXPECT_EQ(SystemFileNumbers("file.txt"), 0u);
}

// The row builders, over records and blocks written into a small image.
class RowBuilders : public ::testing::Test {
protected:
    // The image has 512 sectors of 512 bytes and must exist before the session attaches to it.
    // Tests write their records afterwards, so sector numbers have to stay below 512.
    void SetUp() override {
        testing::CreateSparseFile(image_, 512 * 512);
        ts_.Attach(image_);
    }
    void PutAt(std::uint32_t sector, const std::vector<std::uint8_t>& bytes) {
        // The sector is widened before the multiplication, so the byte offset is computed in 64
        // bits.
        testing::PokeBytes(image_, std::uint64_t(sector) * 512, bytes);
    }
    // The order of the members matters: image_ is initialized from dir_, and ts_, declared last,
    // is destroyed first, before the path and the directory it works with.
    testing::TempDir dir_;
    std::string image_ = dir_ / "rows.img";
    testing::TestSession ts_;
};

// The type and the deleted mark come from the record flags, and unknown flags such as 0x05 give a
// plain file that isn't deleted. Only the folders get index attributes, so a first run other than
// 0 is expected just for them.
TEST_F(RowBuilders, EntryRowsByKind) {
    struct Case {
        std::uint8_t flags;
        std::u16string name;
        const char* type;
        const char* self;
        const char* deleted;
        const char* firstRun;
    } cases[] = {
        {kFlagDirInUse, u"folder", "FOLDER", "42", "", "4096"},
        {kFlagDeletedDir, u"gone dir", "FOLDER", "42", "1", "4096"},
        {kFlagFileInUse, u"$MFTMirror", "File", "1", "", "0"},
        {kFlagDeletedFile, u"$MFT", "File", "1", "1", "0"},
        {kFlagFileInUse, u"$MFTMirr", "File", "0", "", "0"},
        {0x05, u"odd flags", "File", "0", "", "0"},
    };
    std::uint32_t counter = 0;
    std::uint32_t sector = 10;
    for (const Case& c : cases) {
        RecordBuilder rb(c.flags);
        rb.FileName(kNsWin32, c.name, 5, -3).ResidentData(321);
        if (c.flags == kFlagDirInUse || c.flags == kFlagDeletedDir) rb.IndexRoot(42, 4).IndexAllocation({0x21, 0x20, 0x00, 0x10});
        PutAt(sector, rb.Build());
        AddNtfsEntryRow(ts_.session, counter, sector);
        // A record of 1024 bytes fills two sectors.
        sector += 2;
    }
    ASSERT_EQ(counter, std::size(cases));
    EXPECT_EQ(ts_.window.GetText(ctl::kDirectoriesCount), "6");
    // A reference to the live table, not a copy, so the row added further down can be read through
    // it as row 6.
    const RecordTable& t = ts_.session.tables.NtfsEntryTable;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        EXPECT_EQ(t.Cell(i, col::NeType), cases[i].type) << i;
        EXPECT_EQ(t.Cell(i, col::NeSelfMFT), cases[i].self) << i;
        EXPECT_EQ(t.Cell(i, col::NeDeleted), cases[i].deleted) << i;
        EXPECT_EQ(t.Cell(i, col::NeFirstRun), cases[i].firstRun) << i;
        EXPECT_EQ(t.Cell(i, col::NeSector), std::to_string(10 + 2 * i));
        EXPECT_EQ(t.Cell(i, col::NeParentMFT), "5");
        // The creation time of -3 set above must keep its sign on the way into the cell.
        EXPECT_EQ(t.Cell(i, col::NeDate), "-3");
        EXPECT_EQ(t.Cell(i, col::NeFsNumber), "0");
        EXPECT_EQ(t.Cell(i, col::NeSize), "321");
    }
    // A record without any name: empty name, parent and time 0.
    RecordBuilder posix(kFlagFileInUse);
    posix.ResidentData(0);
    PutAt(100, posix.Build());
    AddNtfsEntryRow(ts_.session, counter, 100);
    EXPECT_EQ(t.Cell(6, col::NeName), "");
    EXPECT_EQ(t.Cell(6, col::NeParentMFT), "0");
    EXPECT_EQ(t.Cell(6, col::NeDate), "0");
    EXPECT_EQ(t.Cell(6, col::NeSize), "0");
    EXPECT_EQ(counter, 7u);
}

// Records of NTFS 3.1 name themselves at 44: an empty or deleted folder and
// every file get their number there when nothing else gives it.
TEST_F(RowBuilders, OwnNumberFromTheRecordHeader) {
    // The index root's owner wins over the header: 42 is expected although the header says 70. The
    // $MFT case has 0 in the header, so its 1 can come only from the name.
    struct Case {
        const char* what;
        std::uint8_t flags;
        std::u16string name;
        std::uint32_t indexRootOwner;  // 0: only the end entry
        std::uint32_t headerNumber;
        // With the array at 42, its three two-byte entries cover 42 to 47, so the bytes at 44 are
        // saved sector tails and not a record number. Such a record has to give 0.
        std::size_t usaOffset;
        const char* self;
    } cases[] = {
        {"small folder", kFlagDirInUse, u"small", 0, 70, 48, "70"},
        {"deleted folder", kFlagDeletedDir, u"gone", 0, 68, 48, "68"},
        {"index root names it first", kFlagDirInUse, u"named", 42, 70, 48, "42"},
        {"file", kFlagFileInUse, u"c.txt", 0, 139, 48, "139"},
        {"deleted file", kFlagDeletedFile, u"g1.txt", 0, 136, 48, "136"},
        {"system file by its name", kFlagFileInUse, u"$MFT", 0, 0, 48, "1"},
        {"NTFS 3.0 layout: no number", kFlagFileInUse, u"old.txt", 0, 77, 42, "0"},
    };
    std::uint32_t counter = 0;
    std::uint32_t sector = 10;
    for (const Case& c : cases) {
        RecordBuilder rb(c.flags);
        rb.FileName(kNsWin32, c.name, 5, 0);
        if (c.flags == kFlagDirInUse || c.flags == kFlagDeletedDir) rb.IndexRoot(c.indexRootOwner, c.indexRootOwner ? 4 : 0);
        // Built without protection so that the number can be written first and the array placed at
        // the offset of the case. With offset 42, Protect then overwrites the 77 just stored.
        std::vector<std::uint8_t> record = rb.Build(false);
        Put32(record, 44, c.headerNumber);
        testing::Protect(record, c.usaOffset);
        PutAt(sector, record);
        AddNtfsEntryRow(ts_.session, counter, sector);
        // AddNtfsEntryRow has already raised the counter, so the new row is at counter - 1.
        EXPECT_EQ(ts_.session.tables.NtfsEntryTable.Cell(static_cast<int>(counter) - 1, col::NeSelfMFT), c.self)
            << c.what;
        sector += 2;
    }
}

// Owners 0, 4 and 0xFFFFFFFF add no row and leave the counter alone, while 5, the root folder on
// NTFS, is the lowest owner accepted here.
TEST_F(RowBuilders, IndexBlockRowsOnlyForRealOwners) {
    struct Case {
        std::uint32_t owner;
        std::uint32_t sectors;
        bool added;
    } cases[] = {{40, 8, true}, {4, 8, false}, {0, 8, false}, {0xFFFFFFFF, 8, false}, {5, 2, true}};
    std::uint32_t counter = 0;
    std::uint32_t sector = 16;
    int expectedRows = 0;
    for (const Case& c : cases) {
        auto block = IndexBlock(c.sectors, c.owner, 3);
        PutAt(sector, block);
        // Only the first sector is handed over, though the block written to the image has up to 8;
        // the sector number tells where the block starts.
        AddIndexBlockRow(ts_.session, counter, sector, std::span<const std::uint8_t>(block.data(), 512));
        if (c.added) {
            ++expectedRows;
            const RecordTable& t = ts_.session.tables.MftRecordTable;
            const int row = expectedRows - 1;
            EXPECT_EQ(t.Cell(row, col::MrSector), std::to_string(sector));
            EXPECT_EQ(t.Cell(row, col::MrMftReference), std::to_string(c.owner));
            EXPECT_EQ(t.Cell(row, col::MrVcn), "3");
            // The same cell reads as 4294967295 in text and as -1 through CellInt, so code that
            // looks for either form must get its match.
            EXPECT_EQ(t.Cell(row, col::MrFsNumber), "4294967295");
            EXPECT_EQ(t.CellInt(row, col::MrFsNumber), -1);
        }
        EXPECT_EQ(counter, static_cast<std::uint32_t>(expectedRows)) << c.owner;
        sector += 16;
    }
    // Allocated size + 24 above 64 KiB: skipped without reading.
    auto big = IndexBlock(8, 40, 0);
    // The size field at 32 counts from byte 24 of the block: 65536 - 23 + 24 = 65537, one byte
    // over the limit.
    Put32(big, 32, 65536 - 23);
    AddIndexBlockRow(ts_.session, counter, 300, std::span<const std::uint8_t>(big.data(), 512));
    // Added to 24 in 32 bits this would come to 8 and slip under the limit, so the sum has to be
    // made in a wider type.
    Put32(big, 32, 0xFFFFFFF0);  // would wrap in 32 bits
    AddIndexBlockRow(ts_.session, counter, 300, std::span<const std::uint8_t>(big.data(), 512));
    EXPECT_EQ(counter, static_cast<std::uint32_t>(expectedRows));
}

}  // namespace
}  // namespace salvora
