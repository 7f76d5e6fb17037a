// Disks and logs with one field damaged the way a failing disk or a hostile
// image damages it: a partition entry or a size field far past the end, a
// huge count in a log. Each command stays bounded by what the disk holds and
// says what it cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "log/recovery_log.h"
#include "tests/raw/crafted_layouts.h"
#include "tests/cli/cli_runner.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 2048;
constexpr std::uint32_t kVolumeSectors = 32768;  // 16 MiB of FAT16, 2 KiB clusters
constexpr std::uint64_t kDiskSectors = kStart + kVolumeSectors;

std::vector<std::uint8_t> Content(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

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
     "1 file is larger than what the disk holds of it and was saved with the bytes that exist: A.TXT ("},
    {"DeletedFileOf4GiB",
     [](const std::string& img) { PokeBytes(img, EntryOffset(img, "GONE    BIN", 0xE5) + 28, Le32(0xFFFFFFFFu)); },
     {"save", "--mode", "standard", "--to", "OUT"}, 0, "of 4294967295 bytes)"},
    {"DeletedFileOf4GiBAlongTheFat",
     [](const std::string& img) { PokeBytes(img, EntryOffset(img, "GONE    BIN", 0xE5) + 28, Le32(0xFFFFFFFFu)); },
     {"save", "--mode", "standard", "--to", "OUT", "--chain", "fat1"}, 0, "of 4294967295 bytes)"},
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

}  // namespace
}  // namespace salvora::testing
