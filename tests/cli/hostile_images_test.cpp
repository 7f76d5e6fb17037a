// Disks and logs with one field damaged the way a failing disk or a hostile
// image damages it: a partition entry or a size field far past the end, a
// huge count in a log, a name made to drive the terminal. Each command stays
// bounded by what the disk holds, says what it cut, and prints no control
// character from the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "base/text.h"
#include "log/recovery_log.h"
#include "tests/raw/crafted_layouts.h"
#include "tests/cli/cli_runner.h"
#include "tests/fat/fat_fixture.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint32_t kVolumeSectors = 32768;  // 16 MiB of FAT16, 2 KiB clusters
constexpr std::uint64_t kDiskSectors = kStart + kVolumeSectors;

std::vector<std::uint8_t> Content(std::size_t n, unsigned seed) { return RandomBytes(n, seed); }

std::vector<std::uint8_t> Le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Byte offset of the first directory entry whose 11-byte short name is
// `name` (its first byte `first` instead when given: 0xE5 for a deleted one).
std::uint64_t EntryOffset(const std::string& image, const std::string& name, int first = -1) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    std::vector<std::uint8_t> pattern(name.begin(), name.end());
    if (first >= 0) pattern[0] = static_cast<std::uint8_t>(first);
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32)
        if (std::equal(pattern.begin(), pattern.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) return at;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// Gives the named short entries of the card's FAT16 root these long names,
// built by hand: no tool writes names like these.
using LongNames = std::vector<std::pair<std::string, std::vector<std::uint16_t>>>;
void GiveLongNames(const std::string& image, const LongNames& names) {
    const auto boot = PeekBytes(image, std::uint64_t(kStart) * 512, 512);
    const std::uint32_t reserved = boot[14] | boot[15] << 8, rootEntries = boot[17] | boot[18] << 8,
                        sectorsPerFat = boot[22] | boot[23] << 8;
    const std::uint64_t rootAt = (kStart + reserved + boot[16] * sectorsPerFat) * std::uint64_t(512);
    const std::vector<std::uint8_t> root = PeekBytes(image, rootAt, rootEntries * 32);
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at < root.size() && root[at] != 0; at += 32) {
        const std::string short11(root.begin() + static_cast<std::ptrdiff_t>(at),
                                  root.begin() + static_cast<std::ptrdiff_t>(at + 11));
        for (const auto& [name, units] : names) {
            if (name != short11 || root[at + 11] == 0x0F) continue;
            std::uint8_t sum = 0;
            for (unsigned char b : short11) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + b);
            std::vector<std::uint8_t> lfn = LongEntries(units);
            for (std::size_t i = 0; i < lfn.size(); i += 32) lfn[i + 13] = sum;
            out.insert(out.end(), lfn.begin(), lfn.end());
        }
        out.insert(out.end(), root.begin() + static_cast<std::ptrdiff_t>(at),
                   root.begin() + static_cast<std::ptrdiff_t>(at + 32));
    }
    ASSERT_LE(out.size(), root.size());
    out.resize(root.size(), 0);
    PokeBytes(image, rootAt, out);
}

// Where a text would reach a terminal raw: a control other than the line
// structure, or a byte outside well-formed UTF-8. npos when nowhere.
std::size_t FirstUnsafeByte(const std::string& s) {
    std::uint32_t cp = 0;
    for (std::size_t i = 0, n = 0; i < s.size(); i += n) {
        n = Utf8SequenceAt(s, i, cp);
        if (n == 0 || (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp <= 0x9F)) return i;
    }
    return std::string::npos;
}

// A command that must succeed with nothing unsafe in what it prints.
CliResult RunSafely(CliRunner& cli, const std::vector<std::string>& args) {
    CliResult r = cli.Run(args);
    EXPECT_EQ(r.status, 0) << args[0] << "\n" << r.err;
    EXPECT_EQ(FirstUnsafeByte(r.out), std::string::npos) << args[0] << "\n" << r.out;
    EXPECT_EQ(FirstUnsafeByte(r.err), std::string::npos) << args[0] << "\n" << r.err;
    return r;
}

// An MBR disk whose FAT16 volume holds a small file, a folder and a deleted
// file; nothing after the volume.
std::string Card(const TempDir& dir) {
    const std::string image = dir / "card.img";
    MakeMbrFatDisk(image, kStart, kVolumeSectors, 16, "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    WriteFileBytes(dir / "a.src", Content(7000, 1));
    WriteFileBytes(dir / "g.src", Content(5000, 2));
    MustRun("mmd -i " + t + " ::/DOCS");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.src") + " ::/A.TXT");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "g.src") + " ::/DOCS/GONE.BIN");
    MustRun("mdel -i " + t + " ::/DOCS/GONE.BIN");
    return image;
}

struct HostileCase {
    const char* name;
    std::function<void(const std::string& image)> damage;
    std::vector<std::string> args;  // after the image; "OUT" is the destination
    int status;                     // expected exit status; -1: any
    const char* says;               // in the standard error
    const char* lists = "";         // in the standard output
};

const HostileCase kCases[] = {
    {"MbrEntryFarPastTheEndStandard",
     [](const std::string& img) { PokeBytes(img, 446 + 12, Le32(0x7AE37C73)); },
     {"scan", "--mode", "standard"}, 0,
     "The partition runs past the end of the disk; searching up to sector 34815"},
    {"MbrEntryFarPastTheEndProfessional",
     [](const std::string& img) { PokeBytes(img, 446 + 12, Le32(0x7AE37C73)); },
     // Whether the sweep then names the volume is not the point here.
     {"scan", "--mode", "professional"}, -1,
     "The partition runs past the end of the disk; searching up to sector 34815"},
    {"MbrEntryStartsPastTheEnd",
     [](const std::string& img) { PokeBytes(img, 446 + 8, Le32(0x1E5F5082)); },
     {"scan", "--mode", "professional"}, 1, "is past the end of the disk (34816 sectors)"},
    {"LiveFileOf2GiB",
     [](const std::string& img) { PokeBytes(img, EntryOffset(img, "A       TXT") + 28, Le32(0x80000000u)); },
     {"save", "--mode", "standard", "--to", "OUT"}, 0,
     "A.TXT: short, "},
    {"DeletedFileOf4GiB",
     [](const std::string& img) { PokeBytes(img, EntryOffset(img, "GONE    BIN", 0xE5) + 28, Le32(0xFFFFFFFFu)); },
     {"save", "--mode", "standard", "--to", "OUT"}, 0, "of 4294967295 bytes written; it reaches past the end of the volume"},
    {"DeletedFileOf4GiBAlongTheFat",
     [](const std::string& img) { PokeBytes(img, EntryOffset(img, "GONE    BIN", 0xE5) + 28, Le32(0xFFFFFFFFu)); },
     {"save", "--mode", "standard", "--to", "OUT", "--chain", "fat1"}, 0,
     "of 4294967295 bytes written; it reaches past the end of the volume"},
    // A live file whose long name would drive the terminal: listed and saved
    // under its short name, the long name shown only as harmless text.
    {"LongNameWithEscapeStandard",
     [](const std::string& img) { GiveLongNames(img, {{"A       TXT", Units(u"red\x1B[31mname\x07.txt")}}); },
     {"scan", "--mode", "standard", "--files"}, 0, "",
     "  A.TXT  7000 bytes  "},
    {"LongNameWithEscapeProfessional",
     [](const std::string& img) { GiveLongNames(img, {{"A       TXT", Units(u"red\x1B[31mname\x07.txt")}}); },
     {"scan", "--mode", "professional", "--files"}, 0, "",
     "[short name; long name not valid: red?[31mname?.txt]"},
    {"LongNameWithC1SavedStandard",
     [](const std::string& img) { GiveLongNames(img, {{"A       TXT", Units(u"csi\x9B" u"2J.txt")}}); },
     {"save", "--mode", "standard", "--to", "OUT"}, 0, "Saving: 2 / 2 files"},
    {"LongNameWithC1SavedProfessional",
     [](const std::string& img) { GiveLongNames(img, {{"A       TXT", Units(u"csi\x9B" u"2J.txt")}}); },
     {"save", "--mode", "professional", "--to", "OUT"}, 0, "Saving: 2 / 2 files"},
    // Headers in every sector whose structures never end: carving stays
    // linear in the size and falls back to the end markers.
    {"CarveZipHeadersWithoutDescriptors",
     [](const std::string& img) { WriteFileBytes(img, MakeCraftedLayout(CraftedLayout::ZipDescriptors, 8192)); },
     {"carve", "--to", "OUT", "--types", "all"}, 0, "Carved "},
    {"CarveCompoundHeadersWithHalfTheDiskAsFat",
     [](const std::string& img) { WriteFileBytes(img, MakeCraftedLayout(CraftedLayout::Compound, 8192)); },
     {"carve", "--to", "OUT", "--types", "all"}, 0, "Carved "},
    {"CarveDeflateStreamsToTheEnd",
     [](const std::string& img) { WriteFileBytes(img, MakeCraftedLayout(CraftedLayout::Deflate, 8192)); },
     {"carve", "--to", "OUT", "--types", "all", "--any-zip"}, 0, "Carved "},
};

class HostileImage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileImage, StaysWithinTheDiskAndSaysWhatItCut) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string image = Card(dir);
    c.damage(image);
    const std::string out = dir / "out";
    std::vector<std::string> args = {c.args.front(), image};
    for (std::size_t i = 1; i < c.args.size(); ++i) args.push_back(c.args[i] == "OUT" ? out : c.args[i]);
    CliRunner cli(dir);
    const CliResult r = cli.Run(args);
    if (c.status >= 0) {
        EXPECT_EQ(r.status, c.status) << r.err;
    }
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.lists), std::string::npos) << r.out;
    EXPECT_EQ(FirstUnsafeByte(r.out), std::string::npos) << r.out;
    EXPECT_EQ(FirstUnsafeByte(r.err), std::string::npos) << r.err;
    // Nothing saved holds more than the volume.
    std::uint64_t total = 0;
    if (fs::exists(out))
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.is_regular_file()) total += e.file_size();
    EXPECT_LE(total, std::uint64_t(kVolumeSectors) * 512);
    if (fs::exists(out + "/A.TXT")) {
        // The file's own bytes come first, whatever its size field says.
        const auto saved = ReadFileBytes(out + "/A.TXT");
        const auto a = Content(7000, 1);
        ASSERT_GE(saved.size(), a.size());
        EXPECT_TRUE(std::equal(a.begin(), a.end(), saved.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileImage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A log whose fixed root counts 0xCFC1157C sectors and whose range ends far
// past the disk: loading it lists the root the disk holds.
TEST(HostileLog, HugeRootCountAndRangeLoadBounded) {
    TempDir dir;
    const std::string image = Card(dir);
    CliRunner cli(dir);
    const std::string log = dir / "CARD.WNF";
    CliResult r = cli.Run({"save-log", image, "--mode", "standard", "--log", log});
    ASSERT_EQ(r.status, 0) << r.err;
    LogReadResult read = ReadRecoveryLogFile(log);
    ASSERT_EQ(read.status, LogReadStatus::Ok);
    read.log.volume.RootSectors = 0xCFC1157Cu;
    read.log.endSector = 0x7AE37C73u;
    WriteFileBytes(log, EncodeRecoveryLog(read.log));
    r = cli.Run({"load-log", image, "--log", log, "--files"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("A.TXT"), std::string::npos) << r.out;
}

// A GPT disk whose copy lost its end, and one whose partition entry ends
// inside its volume (64 MiB of FAT32 under a 12 MiB entry): the partitions
// within the disk are listed with a note; the scan keeps within the entry,
// says the volume is cut, and the save names the files past the entry short.
TEST(CutGpt, ListsWhatLiesWithinAndSavesTheRestShort) {
    TempDir dir;
    const std::string image = dir / "gpt.img", vol = dir / "vol.img";
    MustRun("truncate -s 80M " + ShellQuote(image) + " && truncate -s 64M " + ShellQuote(vol));
    MustRun("sgdisk -n1:2048:+64M -t1:0700 " + ShellQuote(image) + " >/dev/null");
    MustRun("mkfs.fat -F 32 -s 1 " + ShellQuote(vol) + " >/dev/null");
    const std::string t = ShellQuote(vol);
    MustRun("mmd -i " + t + " ::/A ::/A/B");
    for (unsigned i = 1; i <= 6; ++i) {
        WriteFileBytes(dir / "src", Content(3000000, i));
        MustRun("mcopy -i " + t + " " + ShellQuote(dir / "src") + " ::/A/B/F" + std::to_string(i) + ".BIN");
    }
    MustRun("mmd -i " + t + " ::/LATE && mcopy -i " + t + " " + ShellQuote(dir / "src") + " ::/LATE/L.BIN");
    MustRun("dd if=" + t + " of=" + ShellQuote(image) + " bs=512 seek=2048 conv=notrunc status=none");
    CliRunner cli(dir);

    // The copy lost its last 34 sectors: the backup header and part of its entries.
    const std::string cut = dir / "cut.img";
    MustRun("head -c $((80 * 1024 * 1024 - 34 * 512)) " + ShellQuote(image) + " > " + ShellQuote(cut));
    CliResult r = cli.Run({"partitions", cut});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Partition - 1 ( FAT32 )"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the disk is shorter than its partition table says"), std::string::npos) << r.out;
    r = cli.Run({"scan", cut, "--partition", "1", "--mode", "standard", "--files"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("L.BIN  3000000 bytes"), std::string::npos) << r.out;

    // The entry ends 12 MiB in: F1-F3 lie within it, F5, F6 and LATE past it.
    MustRun("sgdisk -d1 -n1:2048:+12M -t1:0700 " + ShellQuote(image) + " >/dev/null");
    r = cli.Run({"scan", image, "--partition", "1", "--mode", "standard", "--files"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("FAT32 volume is 106496 sectors longer than its partition"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("F1.BIN  3000000 bytes"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("L.BIN"), std::string::npos) << r.out;

    const std::string out = dir / "out";
    r = cli.Run({"save", image, "--partition", "1", "--mode", "standard", "--to", out});
    EXPECT_EQ(r.status, 0) << r.err;
    for (unsigned i = 1; i <= 3; ++i)
        EXPECT_EQ(ReadFileBytes(out + "/A/B/F" + std::to_string(i) + ".BIN"), Content(3000000, i)) << i;
    for (const char* past : {"A/B/F5.BIN: short, 0 of 3000000 bytes", "A/B/F6.BIN: short, 0 of 3000000 bytes"})
        EXPECT_NE(r.err.find(past), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + "/LATE"));
}

// Every kind of long name no file system writes, on files of a FAT16 root:
// each file is listed, logged and saved under its short name, marked, in
// either mode, and nothing the names hold reaches the terminal raw.
class HostileFatNames : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileFatNames, ListedLoggedAndSavedUnderTheirShortNames) {
    const std::string mode = GetParam();
    TempDir dir;
    const std::string image = dir / "names.img";
    MakeMbrFatDisk(image, kStart, kVolumeSectors, 16, "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    const std::vector<std::string> shorts = {"A", "B", "C", "D", "E", "F"};
    for (std::size_t i = 0; i < shorts.size(); ++i) {
        WriteFileBytes(dir / "src", Content(1000 + i, static_cast<unsigned>(10 + i)));
        MustRun("mcopy -i " + t + " " + ShellQuote(dir / "src") + " ::/" + shorts[i] + ".TXT");
    }
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "src") + " '::/Caf\xC3\xA9 menu.txt'");
    GiveLongNames(image, {{"A       TXT", Units(u"red\x1B[31mname\x07.txt")},
                          {"B       TXT", Units(u"csi\x9B" u"2J\x85.txt")},
                          {"C       TXT", Units(u"what?<*>|\"\\.txt")},
                          {"D       TXT", Units(u"../../etc/passwd")},
                          {"E       TXT", {u'a', 0xD800, u'.', u't', u'x', u't'}},
                          {"F       TXT", std::vector<std::uint16_t>(256, u'n')}});
    CliRunner cli(dir);
    auto run = [&](const std::vector<std::string>& args) { return RunSafely(cli, args); };

    const CliResult scan = run({"scan", image, "--mode", mode, "--files"});
    for (std::size_t i = 0; i < shorts.size(); ++i)
        EXPECT_NE(scan.out.find("  " + shorts[i] + ".TXT  " + std::to_string(1000 + i) + " bytes  "), std::string::npos)
            << scan.out;
    EXPECT_NE(scan.out.find("[short name; long name not valid: red?[31mname?.txt]"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("[short name; long name not valid: csi?2J?.txt]"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("[short name; long name not valid: ../../etc/passwd]"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("  Caf\xC3\xA9 menu.txt  1005 bytes  "), std::string::npos) << scan.out;

    const CliResult json = run({"scan", image, "--mode", mode, "--files", "--json"});
    EXPECT_NE(json.out.find("{\"name\":\"A.TXT\",\"type\":\"Text file\",\"size\":1000,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"invalidLongName\":\"red\\u001b[31mname\\u0007.txt\"}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"invalidLongName\":\"csi\\u009b2J\\u0085.txt\"}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"invalidLongName\":\"what?<*>|\\\"\\\\.txt\"}"), std::string::npos) << json.out;

    // The log lists what the scan did.
    run({"save-log", image, "--mode", mode, "--log", dir / "names"});
    EXPECT_EQ(run({"load-log", image, "--log", dir / "NAMES.WNF", "--files"}).out, scan.out);

    const std::string out = dir / "out";
    run({"save", image, "--mode", mode, "--to", out});
    for (std::size_t i = 0; i < shorts.size(); ++i)
        EXPECT_EQ(ReadFileBytes(out + "/" + shorts[i] + ".TXT"), Content(1000 + i, static_cast<unsigned>(10 + i)))
            << shorts[i];
    EXPECT_TRUE(fs::exists(out + "/Caf\xC3\xA9 menu.txt"));
    std::size_t saved = 0;
    for (const auto& e : fs::recursive_directory_iterator(out))
        saved += e.is_regular_file() && e.path().filename() != "salvora-report.xml";
    EXPECT_EQ(saved, shorts.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileFatNames, ::testing::Values("standard", "professional"));

// NTFS names are listed whatever they hold (NTFS itself allows all but NUL
// and '/'): controls, line breaks, reserved characters, and an unpaired
// surrogate, a slash and a NUL written into the record. Printed, logged and listed, none
// drives the terminal; saved, each is one harmless file name.
TEST(HostileNtfsNames, ListedLoggedAndSavedWithoutDrivingTheTerminal) {
    TempDir dir;
    struct Named {
        std::string onDisk, printed, saved;
    };
    const std::vector<Named> files = {
        {"red\x1B[31mname\x07.txt", "red?[31mname?.txt", "red\x1B[31mname\x07.txt"},
        {"csi\xC2\x9B" "2J.txt", "csi?2J.txt", "csi\xC2\x9B" "2J.txt"},
        {"tab\tand\nline.txt", "tab?and?line.txt", "tab\tand\nline.txt"},
        {"what?<*>|\":\\.txt", "what?<*>|\":\\.txt", "what?<*>|\":\\.txt"},
        {"surrXsurr.txt", "surr\xEF\xBF\xBDsurr.txt", "surr\xEF\xBF\xBDsurr.txt"},
        {"slashXslash.txt", "slash/slash.txt", "slash_slash.txt"},
        {"Xnul.txt", "", "_empty_"},  // a NUL ends a name
    };
    const std::string image = MakeMbrNtfsDisk(dir, "ntfs.img", kStart, 64 * 2048, [&](const NtfsMount& mount) {
        MustRun("mkdir -p " + ShellQuote(mount / "Names/dir\x1B[2Jname"));
        for (std::size_t i = 0; i < files.size(); ++i)
            WriteFileBytes(mount / ("Names/" + files[i].onDisk), Content(100 + i, static_cast<unsigned>(30 + i)));
        WriteFileBytes(mount / "Names/dir\x1B[2Jname/inner.txt", Content(7, 40));
    });
    // What no Linux name can hold, written into every copy of the name.
    auto patchUnit = [&](const std::u16string& name, std::size_t unit, std::uint16_t value) {
        std::vector<std::uint8_t> pattern;
        for (char16_t c : name) pattern.insert(pattern.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
        const std::vector<std::uint8_t> bytes = ReadFileBytes(image);
        int patched = 0;
        for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), pattern.begin(), pattern.end())) != bytes.end();
             ++it, ++patched)
            PokeBytes(image, static_cast<std::uint64_t>(it - bytes.begin()) + 2 * unit,
                      {std::uint8_t(value), std::uint8_t(value >> 8)});
        ASSERT_GT(patched, 0);
    };
    patchUnit(u"surrXsurr.txt", 4, 0xD800);
    patchUnit(u"slashXslash.txt", 5, u'/');
    patchUnit(u"Xnul.txt", 0, 0);

    CliRunner cli(dir);
    auto run = [&](const std::vector<std::string>& args) { return RunSafely(cli, args); };
    for (const char* mode : {"standard", "professional"}) {
        const CliResult scan = run({"scan", image, "--mode", mode, "--files"});
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_NE(scan.out.find("    " + files[i].printed + "  " + std::to_string(100 + i) + " bytes  "),
                      std::string::npos)
                << mode << "\n" << scan.out;
        EXPECT_NE(scan.out.find("    dir?[2Jname/\n      inner.txt  7 bytes"), std::string::npos) << mode << scan.out;
        const CliResult json = run({"scan", image, "--mode", mode, "--files", "--json"});
        EXPECT_NE(json.out.find("\"name\":\"red\\u001b[31mname\\u0007.txt\""), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("\"name\":\"tab\\u0009and\\u000aline.txt\""), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("\"name\":\"csi\\u009b2J.txt\""), std::string::npos) << json.out;

        const std::string log = dir / (std::string(mode) + ".WNF");  // stored in upper case
        run({"save-log", image, "--mode", mode, "--log", log});
        EXPECT_EQ(run({"load-log", image, "--log", dir / AsciiUpper(std::string(mode) + ".WNF"), "--files"}).out,
                  scan.out)
            << mode;

        const std::string out = dir / (std::string("out-") + mode);
        run({"save", image, "--mode", mode, "--to", out});
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(ReadFileBytes(out + "/Names/" + files[i].saved), Content(100 + i, static_cast<unsigned>(30 + i)))
                << mode << " " << files[i].printed;
        EXPECT_EQ(ReadFileBytes(out + "/Names/dir\x1B[2Jname/inner.txt"), Content(7, 40)) << mode;
    }
}

}  // namespace
}  // namespace salvora::testing
