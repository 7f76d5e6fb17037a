/*
 * Pins down how directory entries turn into the names, types, dates and list rows shown to the
 * user. The first tests are tables of inputs and exact outputs for the decoding functions and need
 * no disk. The long-name tests write entries to a small image, read back the sector holding the
 * short entry and pass it on with its offset and sector number, since a name may begin in the
 * sector before. The last test fills the NTFS file table by hand and checks the list made from it,
 * with the same type and date texts.
 */
#include <gtest/gtest.h>

#include "fat/dir_entry.h"
#include "fat/file_kind.h"
#include "session/session.h"
#include "tests/fat/fat_fixture.h"

using namespace salvora;
using namespace salvora::testing;

namespace {

// Decodes the entry at offset 0. The result is dereferenced without a check, so the bytes must
// form an entry that decodes.
FatDirEntry Entry(const std::vector<std::uint8_t>& bytes) {
    return *DecodeDirEntry(LeView(bytes.data(), bytes.size()), 0);
}

TEST(ShortName, SpacesDotsDeletedMarkAndLowerCaseFlags) {
    struct Case {
        // The 11 stored bytes, eight of name and three of extension, with no dot between them.
        // Some literals are split because a hex escape swallows the hex digits after it: the E
        // after \xE5 and the 9 after \x8E would become part of the number.
        std::string raw;
        std::uint8_t caseFlags;  // byte 12
        std::string shown;
        bool deleted;
    } cases[] = {
        {"MY FILE TXT", 0, "MYFILE.TXT", false},
        {"README     ", 0, "README", false},
        {"A       B C", 0, "A.BC", false},
        {"NOEXT    XY", 0, "NOEXTXY", false},  // extension starting with a space gets no dot
        {"\xE5" "ETTER  DOC", 0, "_ETTER.DOC", true},
        {"NOTES   TXT", 0x18, "notes.txt", false},
        {"README  MD ", 0x10, "README.md", false},
        {"LOWDIR     ", 0x08, "lowdir", false},
        {"BASE    EXT", 0x08, "base.EXT", false},
        {"A_1~2   \x8E" "9Z", 0x18, "a_1~2.\x8E" "9z", false},  // OEM bytes keep their value
        {"\xE5" "ETTER  DOC", 0x18, "_etter.doc", true},
        {"CASE    TXT", 0xE7, "CASE.TXT", false},  // other bits change nothing
        {"\x05" "TUDE   TXT", 0, "\xE5TUDE.TXT", false},  // 0x05 stands for a first byte 0xE5
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = ShortEntry(c.raw, 0x20, 0);
        // Bit 0x08 lowers the base and 0x10 the extension, so 0x18 does both. 0xE7 contains
        // neither bit and leaves the name as stored.
        bytes[12] = c.caseFlags;
        ShortName n = DecodeShortName(Entry(bytes));
        EXPECT_EQ(n.text, c.shown) << c.raw;
        // A deleted name shows _ for its lost first letter, but a live name may begin with _ too,
        // so the flag is carried apart from the text.
        EXPECT_EQ(n.deleted, c.deleted) << c.raw;
    }
    // The deleted form drops the word Microsoft rather than only putting Deleted in front.
    EXPECT_EQ(ClassifyByName("_ETTER.DOC", true).type, "Deleted Word File");
}

TEST(EntryName, ValidityOfShortAndLongNames) {
    struct Case {
        std::string name;
        // Long names are judged as UTF-8 characters: \xC2\x9B is the control character U+009B and
        // fails, \xC2\xA0 is U+00A0 and passes. The non-ASCII names here fail as short ones, while
        // DEL passes as short and fails as long. "." and ".." fail as both, being a folder's links
        // to itself and its parent.
        bool shortOk, longOk;
    } cases[] = {
        {"FILE.TXT", true, true},          {"a:b", true, true},
        {"Résumé.doc", false, true},       {"\xE5\xA0\xB1\xE5\x91\x8A.xls", false, true},  // 報告.xls
        {"bad\x01", false, false},         {"a\"b", false, false},  {"a\\b", false, false},
        {"a/b", false, false},             {"a?b", false, false},   {"a*b", false, false},
        {"a<b", false, false},             {"a>b", false, false},   {"a|b", false, false},
        {"", false, false},                {".", false, false},     {"..", false, false},
        {"...", true, true},               {"\xC3", false, false},  // cut UTF-8 sequence
        {"\xED\xA0\x80x", false, false},   // an unpaired surrogate as decoded
        {"a\x7F" "b", true, false},         {"red\xC2\x9Bname", false, false},  // DEL, C1 CSI
        {"x\xC2\x85", false, false},       {"nb\xC2\xA0sp", false, true},      // C1 NEL, no-break space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidEntryName(c.name, EntryNameKind::Short), c.shortOk) << c.name;
        EXPECT_EQ(IsValidEntryName(c.name, EntryNameKind::Long), c.longOk) << c.name;
    }
}

TEST(DateTime, FatAndNtfsTexts) {
    // The year is counted from 1980 above bit 9, so 23 gives 2003, with the month above bit 5 and
    // the day below it. A month of 0 or 13 reads Err and the rest of the date is still shown.
    EXPECT_EQ(FormatFatDate((23 << 9) | (3 << 5) | 3), "03-Mar-2003");
    EXPECT_EQ(FormatFatDate(0), "00-Err-1980");
    EXPECT_EQ(FormatFatDate((1 << 9) | (13 << 5) | 31), "31-Err-1981");
    EXPECT_EQ(FormatFatDate((45 << 9) | (12 << 5) | 9), "09-Dec-2025");
    // The low five bits hold seconds in steps of two and are left out of the text.
    EXPECT_EQ(FormatFatTime((9 << 11) | (5 << 5) | 7), "09:05");
    EXPECT_EQ(FormatFatTime((23 << 11) | (59 << 5)), "23:59");
    // 2003-03-07 09:05:03 UTC
    const std::int64_t ft = (1047027903LL + 11644473600LL) * 10000000LL;
    // NTFS counts 100 ns units from 1601, hence the 11644473600 seconds added to Unix time and the
    // factor of 10000000. Unlike the FAT texts, day, hour, minute and second are not padded.
    EXPECT_EQ(FormatNtfsDate(ft), "7-Mar-2003");
    EXPECT_EQ(FormatNtfsTime(ft), "9:5:3");
    EXPECT_EQ(FormatNtfsDate(0), "1-Jan-1601");
    EXPECT_EQ(FormatNtfsDate((951782400LL + 11644473600LL) * 10000000LL), "29-Feb-2000");
    // A negative time is held at the first day of the scale.
    EXPECT_EQ(FormatNtfsDate(-5), "1-Jan-1601");
}

TEST(FileKind, SuffixTable) {
    // Case is settled suffix by suffix: .DOC is known and .Doc is not, .htm is and .HTM is not,
    // yet .html and .HTML both are. Icon 19 with "File" is the fallback, also for a bare "h"
    // without a dot.
    struct Case {
        const char* name;
        int icon;
        const char* type;
    } cases[] = {
        {"a.DOC", 4, "Microsoft Word File"}, {"a.Doc", 19, "File"},          {"x.ppt", 5, "Microsoft Power Point File"},
        {"x.XLS", 3, "Microsoft Excel File"}, {"x.pdf", 15, "PDF file"},      {"x.exe", 7, "Executable file"},
        {"x.FON", 8, "Font file"},            {"x.rar", 2, "Winzip File"},    {"x.htm", 12, "Internet file"},
        {"x.HTM", 19, "File"},                {"x.html", 12, "Internet file"}, {"x.HTML", 12, "Internet file"},
        {"x.CHM", 13, "Help File"},           {"x.reg", 16, "Registry file"}, {"x.au", 17, "Sound file"},
        {"x.AU", 17, "Sound file"},           {"x.avi", 18, "Video File"},    {"x.cpp", 9, "C++ file"},
        {"x.h", 11, "Header file"},           {"x.H", 11, "Header file"},     {"x.hpp", 19, "File"},
        {"x.LOG", 20, "Text file"},           {"h", 19, "File"},
    };
    for (const Case& c : cases) {
        FileKindResult k = ClassifyByName(c.name, false);
        EXPECT_EQ(k.icon, c.icon) << c.name;
        EXPECT_EQ(k.type, c.type) << c.name;
    }
    EXPECT_EQ(ClassifyByName("x.wav", true).type, "Deleted Sound file");
    EXPECT_EQ(ClassifyByName("x.bin", true).type, "Deleted File");
}

// Long names read from a hand-built disk: sector 10 holds the short entries,
// sector 9 the start of names that step back.
struct LongNameCase {
    const char* what;
    std::vector<std::uint8_t> sector9;  // entries placed at its end
    std::vector<std::uint8_t> sector10;  // entries from its start; the short entry is last
    bool found;
    std::string text;
    // False when the decoded text must fail the Long check; the text itself is then not compared.
    bool valid;
};

TEST(LongNames, CollectedFromHandBuiltSectors) {
    const auto shortE = ShortEntry("SHORTN~1TXT", 0x20, 5);
    // Thirteen units fill one entry exactly, with no room for a terminator, so the end of the name
    // cannot be found by looking for a zero.
    const auto thirteen = Units(u"ABCDEFGHIJKLM");
    auto cat = [](std::vector<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<std::uint8_t> deletedLfn = LongEntries(Units(u"gone file.txt and more"));
    // Deletion overwrites the byte holding the sequence number and the last-entry flag. The name,
    // 22 units in two entries, has to be put together from the entries' positions.
    for (std::size_t i = 0; i < deletedLfn.size(); i += 32) deletedLfn[i] = 0xE5;
    std::vector<std::uint8_t> lone = LongEntries({u'a', 0xD800, u'b'});
    std::vector<LongNameCase> cases = {
        {"none", {}, cat({ShortEntry("OTHER   TXT", 0x20, 3), shortE}), false, "", true},
        {"exactly 13 after a short entry", {}, cat({ShortEntry("OTHER   TXT", 0x20, 3), LongEntries(thirteen), shortE}),
         true, "ABCDEFGHIJKLM", true},
        {"exactly 13 at the start of the sector, sector before empty", {}, cat({LongEntries(thirteen), shortE}), true,
         "ABCDEFGHIJKLM", true},
        {"name starting in the sector before", LongEntries(Units(u"Part one of a name that spans")),
         cat({shortE}), true, "Part one of a name that spans", true},
        {"accents and CJK", {}, cat({LongEntries(Units(u"Résumé 報告.doc")), shortE}), true, "Résumé 報告.doc", true},
        {"surrogate pair", {}, cat({LongEntries(Units(u"\U0001F600.txt")), shortE}), true, "\xF0\x9F\x98\x80.txt", true},
        {"unpaired surrogate", {}, cat({lone, shortE}), true, "", false},
        {"deleted long name", {}, cat({deletedLfn, shortE}), true, "gone file.txt and more", true},
    };
    for (const LongNameCase& c : cases) {
        TempDir dir;
        const std::string img = dir / "d.img";
        CreateSparseFile(img, 32 * 512);
        // Placed flush against the end of sector 9, so the name runs up to the short entry without
        // a gap. Its 29 units take three entries.
        if (!c.sector9.empty()) PokeBytes(img, 10 * 512 - c.sector9.size(), c.sector9);
        PokeBytes(img, 10 * 512, c.sector10);
        TestSession ts(img);
        std::vector<std::uint8_t> sec = PeekBytes(img, 10 * 512, 512);
        // The offset is that of the short entry, the last 32 bytes placed. Reading goes backwards
        // from there, and the 10 tells which sector precedes this one.
        LongName ln = ReadLongName(ts.session, sec, c.sector10.size() - 32, 10);
        EXPECT_EQ(ln.found, c.found) << c.what;
        if (c.found && c.valid) {
            EXPECT_EQ(ln.text, c.text) << c.what;
        }
        if (c.found) {
            EXPECT_EQ(IsValidEntryName(ln.text, EntryNameKind::Long), c.valid) << c.what;
        }
    }
}

TEST(LongNames, LongestNameKeptWholeAndBounded) {
    TempDir dir;
    const std::string img = dir / "d.img";
    CreateSparseFile(img, 64 * 512);
    std::u16string name;
    for (int i = 0; i < 255; ++i) name += u"報";
    std::vector<std::uint8_t> lfn = LongEntries(Units(name));  // 20 entries
    ASSERT_EQ(lfn.size(), 20u * 32);
    // Short entry at the end of sector 20; the name fills the 20 slots before it.
    PokeBytes(img, 21 * 512 - 32 - lfn.size(), lfn);
    // At offset 480 it leaves 15 slots before it in sector 20, so the other 5 of the 20 entries
    // lie in sector 19.
    PokeBytes(img, 21 * 512 - 32, ShortEntry("LONG    TXT", 0x20, 9));
    TestSession ts(img);
    std::vector<std::uint8_t> sec = PeekBytes(img, 20 * 512, 512);
    LongName ln = ReadLongName(ts.session, sec, 480, 20);
    ASSERT_TRUE(ln.found);
    // Each character is one UTF-16 unit but three UTF-8 bytes, 765 in all, and the name cell must
    // hold them uncut.
    EXPECT_EQ(ln.text.size(), 255u * 3);
    EXPECT_EQ(CutToBufferUtf8(ln.text, kNameCellSize), ln.text);
}

TEST(NtfsFiles, ListedFromTheFileTable) {
    RecordingWindow w;
    Session s(w);
    RecordTable& t = s.tables.FatEntryTable2;
    const std::int64_t ft = (1047027903LL + 11644473600LL) * 10000000LL;
    // Folder 5 is the one listed, so other.txt with parent 77 stays out. $Secure is left out
    // although its parent is 5.
    struct Row {
        std::string name, sector, self, parent, size, deleted;
    } rows[] = {
        {"$Secure", "100", "19", "5", "0", ""},
        {"报告.doc", "200", "20", "5", "1234", ""},
        {"other.txt", "300", "40", "77", "5", ""},
        {"old.xls", "400", "41", "5", "99", "1"},
    };
    for (const Row& r : rows) {
        int i = t.AppendRow(r.name);
        t.SetCell(i, col::sector, r.sector);
        t.SetCell(i, col::self, r.self);
        t.SetCell(i, col::parent, r.parent);
        t.SetCell(i, col::date, std::to_string(ft));
        t.SetCell(i, col::size, r.size);
        t.SetCell(i, col::Type, "FILE");
        t.SetCell(i, col::Deleted, r.deleted);
    }
    s.tables.ResultList.AppendRow("folder row");
    // The list already held one folder row and two files join it, so the 3 returned is the list's
    // row count, not the number of files.
    EXPECT_EQ(ListNtfsFiles(s, 1, 5), 3);
    RecordTable& l = s.tables.ResultList;
    ASSERT_EQ(l.RowCount(), 3);
    EXPECT_EQ(l.Cell(1, 0), "报告.doc");
    EXPECT_EQ(l.Cell(1, 1), "Microsoft Word File");
    EXPECT_EQ(l.Cell(1, 2), "1234");
    // The single time stamp in the source cell is split into a date and a time cell.
    EXPECT_EQ(l.Cell(1, 3), "7-Mar-2003");
    EXPECT_EQ(l.Cell(1, 4), "9:5:3");
    EXPECT_EQ(l.Cell(1, 5), "200");
    // Parent comes before self here, the reverse of their order in the source table.
    EXPECT_EQ(l.Cell(1, 6), "5");
    EXPECT_EQ(l.Cell(1, 7), "20");
    EXPECT_EQ(l.Cell(2, 0), "old.xls");
    EXPECT_EQ(l.Cell(2, 1), "Deleted Excel File");
}

}  // namespace
