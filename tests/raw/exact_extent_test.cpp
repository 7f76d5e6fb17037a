// Exact ends: documents saved by LibreOffice and archives made by zip and
// Python are measured by their own structure, and carved whole and byte for
// byte among noise; damaged ones fall back to the end markers.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "raw/compound_extent.h"
#include "raw/deflate_end.h"
#include "raw/raw_scan.h"
#include "raw/signatures.h"
#include "raw/zip_extent.h"
#include "tests/raw/compound_writer.h"
#include "tests/support/image_tools.h"
#include "window/control_ids.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes Noise(std::size_t n, std::uint32_t seed) { return RandomBytes(n, seed); }

Bytes Fixture(const std::string& name) { return ReadFileBytes(std::string(SALVORA_RAW_FIXTURES) + "/" + name); }

// Reads four bytes, low byte first. The top byte is widened to unsigned before the shift, because
// a byte of 0x80 or more shifted by 24 would not fit an int. Nothing checks the bounds, so at + 3
// must lie inside b.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Archives made once by Info-ZIP and Python's zipfile.
struct Archives {
    TempDir dir;
    Bytes izStored, izDeflate, izSmall, izComment, pyDeflate, pyStreamDeflate, pyStreamStored, pyZip64;

    // The order matters: the input files must exist before zip reads them, and the script before
    // Python runs it. The results are loaded into memory, so the tests work on vectors and not on
    // the files.
    Archives() {
        const std::string d = ShellQuote(dir.path());
        WriteFileBytes(dir / "r.bin", Noise(200000, 7));
        WriteFileBytes(dir / "small.bin", Noise(30000, 8));
        // zip -0 stores members without compressing them, and -z takes the archive comment from
        // standard input, which is why echo is piped in. stored.zip holds r.bin and then t.txt,
        // 200,000 and 168,894 bytes; the cut made in ExactImage builds on that order.
        MustRun("cd " + d + " && seq 1 30000 > t.txt && zip -0 -q -X stored.zip r.bin t.txt && "
                "zip -q -X deflate.zip t.txt r.bin && zip -0 -q -X small.zip small.bin && "
                "echo 'an archive comment' | zip -q -X -z comment.zip t.txt");
        // Pipe offers write but no tell or seek, so zipfile cannot go back to fill in the sizes
        // and puts them after each member's data. force_zip64 brings the 64-bit fields into a
        // small archive. The -15 gives deflate streams without a zlib header. The 70,000 bytes at
        // level 0 need more than one stored block, since a block holds at most 65,535.
        const std::string script =
                "import io, random, zipfile\n"
                "r = random.Random(3)\n"
                "text = ' '.join(r.choice(['sector', 'cluster', 'volume']) for _ in range(20000)).encode()\n"
                "with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    z.writestr('a.txt', text)\n"
                "    z.writestr('b.bin', r.randbytes(40000))\n"
                "    z.comment = b'made by python'\n"
                "class Pipe(io.RawIOBase):\n"
                "    def __init__(self, f): self.f = f\n"
                "    def writable(self): return True\n"
                "    def write(self, b): return self.f.write(b)\n"
                "for name, method in (('stream_deflate.zip', zipfile.ZIP_DEFLATED), ('stream_stored.zip', zipfile.ZIP_STORED)):\n"
                "    with open(name, 'wb') as f, zipfile.ZipFile(Pipe(f), 'w', method) as z:\n"
                "        for i in range(3):\n"
                "            with z.open('m%d' % i, 'w') as w: w.write(r.randbytes(15000) + text[:20000])\n"
                "with zipfile.ZipFile('zip64.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    with z.open('big', 'w', force_zip64=True) as w: w.write(text)\n"
                "    z.writestr('small', 'y' * 100)\n"
                "import zlib\n"
                "for name, data, level, strategy in (('empty', b'', 6, zlib.Z_DEFAULT_STRATEGY),\n"
                "        ('fixed', text[:3000], 6, zlib.Z_FIXED), ('dynamic', text, 9, zlib.Z_DEFAULT_STRATEGY),\n"
                "        ('stored', r.randbytes(70000), 0, zlib.Z_DEFAULT_STRATEGY),\n"
                "        ('mixed', text[:50000] + r.randbytes(30000) + text[:9000], 1, zlib.Z_DEFAULT_STRATEGY)):\n"
                "    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)\n"
                "    open(name + '.deflate', 'wb').write(c.compress(data) + c.flush())\n"
                "    open(name + '.length', 'w').write(str(len(data)))\n"
                "";
        WriteFileBytes(dir / "make.py", Bytes(script.begin(), script.end()));
        MustRun("cd " + d + " && python3 make.py");
        izStored = ReadFileBytes(dir / "stored.zip");
        izDeflate = ReadFileBytes(dir / "deflate.zip");
        izSmall = ReadFileBytes(dir / "small.zip");
        izComment = ReadFileBytes(dir / "comment.zip");
        pyDeflate = ReadFileBytes(dir / "py.zip");
        pyStreamDeflate = ReadFileBytes(dir / "stream_deflate.zip");
        pyStreamStored = ReadFileBytes(dir / "stream_stored.zip");
        pyZip64 = ReadFileBytes(dir / "zip64.zip");
        for (const char* name : {"empty", "fixed", "dynamic", "stored", "mixed"}) {
            const Bytes length = ReadFileBytes(dir / (std::string(name) + ".length"));
            deflate.push_back({name, ReadFileBytes(dir / (std::string(name) + ".deflate")),
                               std::stoull(std::string(length.begin(), length.end()))});
        }
    }
    struct Deflated {
        std::string name;
        Bytes stream;
        std::uint64_t expanded;
    };
    std::vector<Deflated> deflate;
};

// Built on the first call and kept for the rest of the program, because the constructor starts
// external tools. It is handed out const, so tests that damage an archive work on a copy.
const Archives& SharedArchives() {
    static Archives a;
    return a;
}

// A Word document of `body` bytes built by hand (its structure as the
// office programs write it).
Bytes BigWordDoc(std::size_t body) {
    CompoundWriter w;
    // The 8 is needed because the literal holds zero bytes, and without a length the string would
    // end at the first. In the next line \x01 stands apart from CompObj because C is a hex digit
    // and would be taken into the escape.
    std::string obj = std::string("\x01\x00\xFE\xFF\x03\x0A\x00\x00", 8) + "Word.Document.8" + std::string(1, '\0');
    w.streams = {{"WordDocument", Noise(body, 11)}, {"1Table", Noise(5000, 12)}, {"\x01" "CompObj", Bytes(obj.begin(), obj.end())}};
    return w.Build();
}

// ---- the parsers on whole files ----

struct Sample {
    const char* label;
    // A function and not the bytes themselves, so that a file is read or made when its test runs
    // and not when the table is set up at program start.
    std::function<Bytes()> bytes;
    int kind;  // CompoundKind for documents, ZipContent for archives
    bool compound;
};

class ExactLength : public ::testing::TestWithParam<Sample> {};

TEST_P(ExactLength, WholeFileFollowedByNoiseAndNothingWhenCut) {
    const Sample& s = GetParam();
    const Bytes file = s.bytes();
    ASSERT_GT(file.size(), 1000u);
    Bytes disk = file;
    const Bytes tail = Noise(5000, 1);
    disk.insert(disk.end(), tail.begin(), tail.end());
    auto parse = [&](std::span<const std::uint8_t> b) -> std::optional<std::pair<std::uint64_t, int>> {
        const ExtentSource src = ExtentSource::OfBytes(b);
        if (s.compound) {
            auto e = ParseCompoundExtent(src);
            if (!e) return std::nullopt;
            return std::make_pair(e->length, static_cast<int>(e->kind));
        }
        auto e = ParseZipExtent(src);
        if (!e) return std::nullopt;
        return std::make_pair(e->length, static_cast<int>(e->content));
    };
    auto whole = parse(disk);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->first, file.size());
    EXPECT_EQ(whole->second, s.kind);
    // The range ends one byte short: no answer, whatever the cut.
    EXPECT_FALSE(parse(std::span(disk).first(file.size() - 1)));
    if (!s.compound) {
        // Cut and overwritten by noise from 60 % on.
        Bytes cut = disk;
        const Bytes noise = Noise(cut.size() - file.size() * 6 / 10, 2);
        std::copy(noise.begin(), noise.end(), cut.begin() + static_cast<std::ptrdiff_t>(file.size() * 6 / 10));
        EXPECT_FALSE(parse(cut));
    }
}

const Sample kSamples[] = {
    {"LibreOfficeWord", [] { return Fixture("letter.doc"); }, int(CompoundKind::Word), true},
    {"LibreOfficeExcel", [] { return Fixture("sheet.xls"); }, int(CompoundKind::Excel), true},
    {"LibreOfficePowerPoint", [] { return Fixture("slides.ppt"); }, int(CompoundKind::PowerPoint), true},
    {"WordOver5MiB", [] { return BigWordDoc(6000000); }, int(CompoundKind::Word), true},
    {"LibreOfficeDocx", [] { return Fixture("letter.docx"); }, int(ZipContent::WordprocessingML), false},
    {"LibreOfficeXlsx", [] { return Fixture("sheet.xlsx"); }, int(ZipContent::SpreadsheetML), false},
    {"LibreOfficePptx", [] { return Fixture("slides.pptx"); }, int(ZipContent::PresentationML), false},
    {"ZipStored", [] { return SharedArchives().izStored; }, int(ZipContent::Plain), false},
    {"ZipDeflate", [] { return SharedArchives().izDeflate; }, int(ZipContent::Plain), false},
    {"ZipWithComment", [] { return SharedArchives().izComment; }, int(ZipContent::Plain), false},
    {"PythonDeflate", [] { return SharedArchives().pyDeflate; }, int(ZipContent::Plain), false},
    {"PythonStreamedDeflate", [] { return SharedArchives().pyStreamDeflate; }, int(ZipContent::Plain), false},
    {"PythonStreamedStored", [] { return SharedArchives().pyStreamStored; }, int(ZipContent::Plain), false},
    {"PythonZip64", [] { return SharedArchives().pyZip64; }, int(ZipContent::Plain), false},
};
INSTANTIATE_TEST_SUITE_P(Files, ExactLength, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- damaged structures give no answer ----

struct Damage {
    const char* label;
    // Patches the file in place. The tests append their noise after this call, so positions worked
    // out from the size, as in EndRecord and MiddleLink, still refer to the file alone.
    std::function<void(Bytes&)> apply;
};

// The allocation table entry of sector n of a compound document.
std::size_t FatEntry(const Bytes& doc, std::uint32_t n) {
    // The header lists the table's sectors from byte 76, and each holds 512 / 4 = 128 entries.
    // Sector n starts at (n + 1) * 512 because the header fills the first 512 bytes. For n = 300,
    // 300 / 128 = 2 gives the list slot at byte 84, and 300 % 128 = 44 gives byte 176 of that
    // table sector. Only the header's 109 slots are read, so n must stay below 13,952.
    const std::uint32_t fatSector = Get32(doc, 76 + 4 * (n / 128));
    return std::size_t(fatSector + 1) * 512 + 4 * (n % 128);
}
// A link in the middle of some chain: entry n holding n + 1.
std::uint32_t MiddleLink(const Bytes& doc) {
    // The header's 512 bytes are not a numbered sector, hence the minus one. An entry that names
    // the next sector is a link in use, so changing it breaks a real chain and not a free entry.
    const std::uint32_t sectors = static_cast<std::uint32_t>(doc.size() / 512 - 1);
    for (std::uint32_t n = sectors / 2; n < sectors; ++n)
        if (Get32(doc, FatEntry(doc, n)) == n + 1) return n;
    ADD_FAILURE() << "no chain link";
    return 0;
}
// Byte 48 of the header names the first directory sector. An entry takes 128 bytes, so indices 0
// to 3 stay in that sector; higher ones would be right only if the directory went on in the very
// next sector. Index 0 is the root entry.
std::size_t DirEntry(const Bytes& doc, int index) { return std::size_t(Get32(doc, 48) + 1) * 512 + 128 * index; }

class DamagedDocument : public ::testing::TestWithParam<Damage> {};
TEST_P(DamagedDocument, GivesNoLength) {
    Bytes doc = Fixture("letter.doc");
    // The intact file must parse first; otherwise the refusal at the end could have a cause other
    // than the damage.
    ASSERT_TRUE(ParseCompoundExtent(ExtentSource::OfBytes(doc)));
    GetParam().apply(doc);
    const Bytes tail = Noise(1 << 20, 3);
    doc.insert(doc.end(), tail.begin(), tail.end());
    EXPECT_FALSE(ParseCompoundExtent(ExtentSource::OfBytes(doc)));
}
// Header byte 28 starts the byte order mark, 30 gives the sector size as a power of two (9 for
// 512, so 10 claims 1,024) and 76 names the first table sector. TableSectorNotMarked turns that
// sector's own entry into an end of chain. Byte 76 of a directory entry is its child link, so
// 0x7FFF sends the root to entry 32,767.
const Damage kDocumentDamage[] = {
    {"ChainLoop", [](Bytes& d) { const auto n = MiddleLink(d); Put32(d, FatEntry(d, n), n); }},
    {"ChainPastTheRange", [](Bytes& d) { Put32(d, FatEntry(d, MiddleLink(d)), 0x00FFFFF0); }},
    {"TwoChainsShareASector", [](Bytes& d) { Put32(d, FatEntry(d, MiddleLink(d)), Get32(d, 48)); }},
    {"TableSectorNotMarked", [](Bytes& d) { Put32(d, FatEntry(d, Get32(d, 76)), 0xFFFFFFFE); }},
    {"StreamLongerThanItsChain", [](Bytes& d) {
         // The largest stream of the first directory sector claims 16 times its size.
         int best = -1;
         for (int i = 1; i < 4; ++i)
             if (d[DirEntry(d, i) + 66] == 2 && (best < 0 || Get32(d, DirEntry(d, i) + 120) > Get32(d, DirEntry(d, best) + 120)))
                 best = i;
         ASSERT_GE(best, 0);
         ASSERT_GT(Get32(d, DirEntry(d, best) + 120), 0u);
         // The chain stays as it was: a stream of 10,000 bytes has 20 sectors and would now claim
         // 160,000 bytes, which need 313.
         Put32(d, DirEntry(d, best) + 120, Get32(d, DirEntry(d, best) + 120) * 16);
     }},
    {"SiblingOutOfTheDirectory", [](Bytes& d) { Put32(d, DirEntry(d, 0) + 76, 0x7FFF); }},
    {"AllocationTableBeyondTheRange", [](Bytes& d) { Put32(d, 76, 0x7FFFFFF0); }},
    {"SectorSizeOfNoVersion", [](Bytes& d) { d[30] = 10; }},
    {"ByteOrderMark", [](Bytes& d) { d[28] = 0; }},
};
INSTANTIATE_TEST_SUITE_P(Cases, DamagedDocument, ::testing::ValuesIn(kDocumentDamage),
                         [](const auto& info) { return std::string(info.param.label); });

// The end record of an archive (no comment).
std::size_t EndRecord(const Bytes& z) { return z.size() - 22; }

class DamagedArchive : public ::testing::TestWithParam<Damage> {};
TEST_P(DamagedArchive, GivesNoLength) {
    Bytes z = SharedArchives().izDeflate;
    ASSERT_EQ(Get32(z, EndRecord(z)), 0x06054B50u);
    GetParam().apply(z);
    const Bytes tail = Noise(1 << 20, 4);
    z.insert(z.end(), tail.begin(), tail.end());
    EXPECT_FALSE(ParseZipExtent(ExtentSource::OfBytes(z)));
}
// In the end record, byte 4 is the disk number, 10 the total entry count, 12 the directory's size
// and 16 its offset; byte 18 of the file is the first member's compressed size. The archive has
// two members, so EntryCountWrong claims three. 46 is the fixed part of a directory entry, so
// DirectorySizeWrong is off by one entry without a name.
const Damage kArchiveDamage[] = {
    {"DirectoryOutsideTheRange", [](Bytes& z) { Put32(z, EndRecord(z) + 16, 0x7FFFFFF0); }},
    {"DirectorySizeWrong", [](Bytes& z) { Put32(z, EndRecord(z) + 12, Get32(z, EndRecord(z) + 12) + 46); }},
    {"EntryCountWrong", [](Bytes& z) { z[EndRecord(z) + 10] += 1; }},
    {"MemberPastTheRange", [](Bytes& z) { Put32(z, 18, 0x7FFFFFF0); }},
    {"DirectoryNamesNoLocalHeader", [](Bytes& z) {
         // The first directory entry holds the offset of its local header at byte 42. It moves up
         // by one, from 0 to 1 for the first member, where no header signature begins.
         const std::size_t cd = Get32(z, EndRecord(z) + 16);
         Put32(z, cd + 42, Get32(z, cd + 42) + 1);
     }},
    {"SpannedArchive", [](Bytes& z) { z[EndRecord(z) + 4] = 1; }},
};
INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchive, ::testing::ValuesIn(kArchiveDamage),
                         [](const auto& info) { return std::string(info.param.label); });

// A member written as a stream whose deflate data is garbage: its end cannot
// be found, and nothing is searched beyond the first bad code.
TEST(StreamedMember, GarbageDataGivesNoLength) {
    Bytes z = SharedArchives().pyStreamDeflate;
    ASSERT_NE(z[6] & 0x08, 0);  // sizes after the data
    const std::size_t data = 30 + (z[26] | (z[27] << 8)) + (z[28] | (z[29] << 8));
    z[data] |= 0x06;  // block type 3: no such block
    EXPECT_FALSE(ParseZipExtent(ExtentSource::OfBytes(z)));
}

// Deflate streams of every block kind end where zlib ended them, whatever
// follows; cut short or with a bad code they have no end.
TEST(DeflateEnd, EveryBlockKind) {
    for (const auto& d : SharedArchives().deflate) {
        Bytes disk = Noise(100, 9);
        disk.insert(disk.end(), d.stream.begin(), d.stream.end());
        const Bytes tail = Noise(3000, 10);
        disk.insert(disk.end(), tail.begin(), tail.end());
        const ExtentSource src = ExtentSource::OfBytes(disk);
        auto end = FindDeflateEnd(src, 100, src.limit);
        ASSERT_TRUE(end.has_value()) << d.name;
        EXPECT_EQ(end->compressed, d.stream.size()) << d.name;
        EXPECT_EQ(end->uncompressed, d.expanded) << d.name;
        // A bound one short of the stream's size leaves no room for its last byte. The bytes are
        // still on the disk, so the search must keep to the bound.
        EXPECT_FALSE(FindDeflateEnd(src, 100, d.stream.size() - 1)) << d.name;
    }
    // A copy reaching before the stream's start is no deflate data.
    const Bytes far = {0x03, 0x02, 0x00, 0x00};  // fixed block: a copy of length 3 at distance 1 first
    // 0x03 gives the last-block bit and type 1, fixed codes. The next seven bits are 0000001,
    // symbol 257 for length 3, and the five after them are 0, distance 1. Nothing has been put out
    // yet, so there is no byte to copy.
    EXPECT_FALSE(FindDeflateEnd(ExtentSource::OfBytes(far), 0, 4));
}

// ---- the scan: placed among noise, carved byte for byte ----

struct Placed {
    std::uint64_t sector;
    Bytes bytes;
};

struct ExactImage {
    TempDir dir;
    std::string image = dir / "disk.img";
    static constexpr std::uint64_t kSectors = 24000;
    std::vector<Placed> placed;
    Bytes outsideArchive, truncated;

    ExactImage() {
        const Archives& a = SharedArchives();
        Bytes img = Noise(kSectors * 512, 5);
        // Writes over the noise without looking for overlaps, so the sectors below must leave room
        // for each file. The call order fixes the indices the tests use: 5 is the first deflated
        // archive, 10 the one whose directory lies outside, 11 the cut one and back() the whole
        // one at 21000.
        auto place = [&](std::uint64_t sector, const Bytes& b) {
            std::copy(b.begin(), b.end(), img.begin() + static_cast<std::ptrdiff_t>(sector * 512));
            placed.push_back({sector, b});
        };
        place(100, Fixture("letter.doc"));
        place(600, Fixture("sheet.xls"));
        place(1400, a.izStored);
        place(3400, Fixture("slides.ppt"));
        // The 6,000,000 bytes of body alone fill 11,719 sectors, up to about 16,520; the next file
        // starts at 17000.
        place(4800, BigWordDoc(6000000));
        place(17000, a.izDeflate);
        place(18200, a.pyStreamDeflate);
        place(18600, Fixture("letter.docx"));
        place(18700, Fixture("sheet.xlsx"));
        place(18800, Fixture("slides.pptx"));
        // Its central directory lies beyond the range: the end record decides.
        outsideArchive = a.izSmall;
        Put32(outsideArchive, EndRecord(outsideArchive) + 16, 0x7FFFFFF0);
        place(19000, outsideArchive);
        // Cut at 40 % and overwritten; another archive starts in the next window.
        truncated = Bytes(a.izStored.begin(), a.izStored.begin() + static_cast<std::ptrdiff_t>(a.izStored.size() * 2 / 5));
        // Two fifths of about 369,000 bytes is about 147,600, inside the 200,000 bytes of r.bin,
        // so neither the first member's end nor the directory is there.
        place(20000, truncated);
        place(21000, a.izStored);
        EXPECT_LT(placed.back().sector + placed.back().bytes.size() / 512, kSectors);
        WriteFileBytes(image, img);
    }
};

const ExactImage& SharedExactImage() {
    static ExactImage image;
    return image;
}

struct ExactScan : ::testing::Test {
    const ExactImage& img = SharedExactImage();
    TempDir out;
    TestSession t{img.image};

    // The request is reset before the types are read from the checklist, so nothing is left in it
    // from before. RawScan is called directly, without the command, and the results are read once
    // it returns.
    void Run(bool anyZip) {
        FillFileTypeChecklist(t.session);
        for (int i = 0; i < 4; ++i) t.session.tables.FileTypeChecklist.SetRowChecked(i, true);
        t.session.raw.Request = RawRequest{};
        t.session.raw.Request.types = CheckedRawTypes(t.session);
        t.session.save.SaveDestination = out.path();
        t.session.raw.AnyZip = anyZip;
        RawScan(t.session);
    }
    void ExpectFile(const std::string& name, const Bytes& want) {
        ASSERT_TRUE(fs::exists(out / name)) << name;
        // Compared inside EXPECT_TRUE, so a mismatch prints the name and not megabytes of bytes.
        EXPECT_TRUE(ReadFileBytes(out / name) == want) << name;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    Bytes MarkerCut(std::uint64_t start, const Bytes& file) {
        // Whole sectors through the one holding the end record.
        const std::size_t end = EndRecord(file) / 512;
        return PeekBytes(img.image, start * 512, (end + 1) * 512);
    }
};

TEST_F(ExactScan, DefaultModeCarvesEveryDocumentAndVersion10ArchiveWhole) {
    const Bytes doc = Fixture("letter.doc");
    // The last Word marker of a LibreOffice document lies in its directory,
    // far before its end: the markers alone would cut it short.
    const SignaturePattern& marker = SignatureTable()[0].end;
    std::size_t last = 0;
    for (std::size_t i = 0; i + marker.length <= doc.size(); ++i)
        if (std::equal(marker.bytes.begin(), marker.bytes.begin() + marker.length, doc.begin() + i)) last = i;
    // By the markers alone the file would get last / 512 + 1 sectors. That must be under a quarter
    // of the real size, so that a whole DOC1.DOC below can only come from the structure.
    EXPECT_LT(last / 512 + 1, doc.size() / 512 / 4);

    Run(false);
    const auto& p = img.placed;
    ExpectFile("DOC1.DOC", p[0].bytes);
    ExpectFile("XLS2.XLS", p[1].bytes);
    ExpectFile("ZIP3.ZIP", p[2].bytes);
    ExpectFile("PPT4.PPT", p[3].bytes);
    ExpectFile("DOC5.DOC", p[4].bytes);  // over 5 MiB and whole
    // A length estimated from the markers is capped at this sum, so a longer file shows that the
    // cap does not bind an exact length.
    EXPECT_GT(p[4].bytes.size(), 10240u + kCompoundCap);
    // Archives of version 2.0 start no file; the one whose directory lies
    // outside the range ends at its end record's sector; the truncated one is
    // given up at the next archive (number 7) and that one is whole.
    ExpectFile("ZIP6.ZIP", MarkerCut(19000, img.outsideArchive));
    ExpectFile("ZIP8.ZIP", p.back().bytes);
    EXPECT_EQ(Names(), (std::vector<std::string>{"DOC1.DOC", "DOC5.DOC", "PPT4.PPT", "XLS2.XLS", "ZIP3.ZIP", "ZIP6.ZIP",
                                                 "ZIP8.ZIP"}));
    std::vector<CarvedFile> files = t.session.raw.Carved();
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(files[0].name, "DOC1.DOC");
    EXPECT_EQ(files[0].startSector, 100u);
    EXPECT_EQ(files[0].length, doc.size());
    EXPECT_TRUE(files[0].exact);
    EXPECT_EQ(files[5].name, "ZIP6.ZIP");
    EXPECT_FALSE(files[5].exact);
}

TEST_F(ExactScan, AnyZipAlsoCarvesOrdinaryArchivesAndNamesOfficeOpenXml) {
    Run(true);
    const auto& p = img.placed;
    ExpectFile("DOC1.DOC", p[0].bytes);
    ExpectFile("ZIP3.ZIP", p[2].bytes);
    ExpectFile("ZIP6.ZIP", p[5].bytes);   // Info-ZIP, deflated
    ExpectFile("ZIP7.ZIP", p[6].bytes);   // Python, written as a stream
    ExpectFile("DOCX8.DOCX", p[7].bytes);
    ExpectFile("XLSX9.XLSX", p[8].bytes);
    ExpectFile("PPTX10.PPTX", p[9].bytes);
    ExpectFile("ZIP11.ZIP", MarkerCut(19000, img.outsideArchive));
    ExpectFile("ZIP13.ZIP", p.back().bytes);
    // Thirteen files were placed. The cut archive uses up number 12 without being written, so
    // twelve remain and the last is number 13.
    EXPECT_EQ(Names().size(), 12u);
    // Counted as Zip files in the window's list while running.
    EXPECT_EQ(t.session.raw.Carved().size(), 12u);
}

TEST_F(ExactScan, RangeEndCutsTheStructureShortAndTheMarkersDecide) {
    // The range ends inside the Excel file: its structure reaches past it.
    FillFileTypeChecklist(t.session);
    t.session.raw.Request = RawRequest{};
    t.session.raw.Request.types[kRawExcel] = true;
    t.session.raw.Request.entireDisk = false;
    t.session.raw.Request.start = 500;
    // The number of the file's last sector: a file of N sectors placed at 600 ends at 600 + N - 1.
    t.session.raw.Request.end = 600 + img.placed[1].bytes.size() / 512 - 1;
    t.session.save.SaveDestination = out.path();
    RawScan(t.session);
    ASSERT_TRUE(fs::exists(out / "XLS1.XLS"));
    EXPECT_LT(fs::file_size(out / "XLS1.XLS"), img.placed[1].bytes.size());
    EXPECT_FALSE(t.session.raw.Carved().at(0).exact);
}

}  // namespace
}  // namespace salvora::testing
