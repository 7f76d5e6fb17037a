// salvora save-log and load-log end to end: a scan stored once and listed
// again from its log on the same image, and refused on another.
#include <gtest/gtest.h>

#include "tests/cli/cli_runner.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {
namespace {

// Sector where the volume begins in both disk builders. mtools is pointed at the same sector the
// disk was made with; if the two differed, the files would not land in the volume.
constexpr std::uint32_t kStart = 2048;

// Returns an MBR disk whose volume is `sectors` long, excluding the sectors before it. The image
// name is fixed, so a second call in the same directory would reuse card.img.
std::string FatDisk(const TempDir& dir, int bits, std::uint32_t sectors) {
    std::string image = dir / "card.img";
    // The FAT type limits the cluster count. 80 * 2048 = 163840 sectors at one per cluster clears
    // the 65525 clusters FAT32 needs, while four per cluster would give about 40900. For FAT16,
    // 65536 sectors at four per cluster give about 16000, well inside its range.
    MakeMbrFatDisk(image, kStart, sectors, bits, bits == 32 ? "-s 1" : "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    MustRun("printf 'the letter' > " + ShellQuote(dir / "letter.txt"));
    MustRun("mmd -i " + t + " ::/Documents ::/Documents/Letters ::/Music");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "letter.txt") + " '::/Documents/Letters/Caf\xC3\xA9 menu.txt'");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "letter.txt") + " ::/Documents/old.txt");
    // Deleted last, so that no later copy can take over its directory entry or clusters.
    MustRun("mdel -i " + t + " ::/Documents/old.txt");
    return image;
}

// A 64 MiB volume filled through the callback while it is mounted; unlike the FAT disk, it gets no
// deleted file.
std::string NtfsDisk(const TempDir& dir) {
    return MakeMbrNtfsDisk(dir, "ntfs.img", kStart, 64 * 2048, [](const NtfsMount& mount) {
        MustRun("mkdir -p " + ShellQuote(mount / "Reports/2026"));
        MustRun("echo q > " + ShellQuote(mount / "Reports/2026/quarter.txt"));
        MustRun("echo s > " + ShellQuote(mount / "Reports/summary.xls"));
    });
}

struct LogCliCase {
    const char* name;
    int fs;  // 16, 32, or 0 for NTFS
    const char* mode;
};

class LogCli : public ::testing::TestWithParam<LogCliCase> {};

TEST_P(LogCli, LogListsWhatTheScanFound) {
    const LogCliCase& c = GetParam();
    TempDir dir;
    const std::string image = c.fs ? FatDisk(dir, c.fs, c.fs == 32 ? 80 * 2048 : 32 * 2048) : NtfsDisk(dir);
    // The listings are compared whole, the disk's number included.
    CliRunner cli(dir, false);
    CliResult scan = cli.Run({"scan", image, "--mode", c.mode, "--files"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    // Without this check, two listings that both lacked the files would still compare equal below.
    ASSERT_NE(scan.out.find(c.fs ? "menu.txt" : "quarter.txt"), std::string::npos) << scan.out;

    // Given in lower case without an extension, the name is stored as MYCARD.WNF, which is how
    // load-log must ask for it.
    CliResult saved = cli.Run({"save-log", image, "--mode", c.mode, "--log", dir / "mycard"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.err.find("recovery log written to " + dir / "MYCARD.WNF"), std::string::npos) << saved.err;

    CliResult loaded = cli.Run({"load-log", image, "--log", dir / "MYCARD.WNF", "--files"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // load-log is given no mode, so the log and the image alone must reproduce the listing.
    EXPECT_EQ(loaded.out, scan.out);
    CliResult json = cli.Run({"load-log", image, "--log", dir / "MYCARD.WNF", "--files", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, cli.Run({"scan", image, "--mode", c.mode, "--files", "--json"}).out);
}

// The first field becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
const LogCliCase kCases[] = {
    {"Fat16Professional", 16, "professional"},
    {"Fat32Standard", 32, "standard"},
    {"NtfsStandard", 0, "standard"},
};
INSTANTIATE_TEST_SUITE_P(Scans, LogCli, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The steps share one good log. The overwrite check destroys it, so it has to stay last.
TEST(LogCliRefusals, WrongDiskDamagedLogAndBadNames) {
    TempDir dir;
    const std::string image = FatDisk(dir, 16, 32 * 2048);
    CliRunner cli(dir);
    ASSERT_EQ(cli.Run({"save-log", image, "--mode", "standard", "--log", dir / "card.wnf"}).status, 0);
    const std::string log = dir / "CARD.WNF";

    // The same bytes under another name are another disk.
    MustRun("cp " + ShellQuote(image) + " " + ShellQuote(dir / "other.img"));
    CliResult other = cli.Run({"load-log", dir / "other.img", "--log", log});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("You Have Selected Wrong Disk"), std::string::npos) << other.err;
    EXPECT_EQ(other.out, "");

    auto bytes = ReadFileBytes(log);
    // Only the copy loses its last three bytes; the good log stays whole.
    bytes.resize(bytes.size() - 3);
    WriteFileBytes(dir / "CUT.WNF", bytes);
    CliResult cut = cli.Run({"load-log", image, "--log", dir / "CUT.WNF"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("Error in file"), std::string::npos) << cut.err;
    EXPECT_EQ(cut.out, "");

    CliResult missing = cli.Run({"load-log", image, "--log", dir / "NONE.WNF"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Unable to open file"), std::string::npos) << missing.err;

    CliResult badName = cli.Run({"save-log", image, "--mode", "standard", "--log", dir / "card.txt"});
    EXPECT_EQ(badName.status, 1);
    EXPECT_NE(badName.err.find("Invalid Extension"), std::string::npos) << badName.err;

    // "card" becomes CARD.WNF, which exists: replaced only with --yes.
    WriteFileBytes(log, {1, 2, 3});
    CliResult no = cli.Run({"save-log", image, "--mode", "standard", "--log", dir / "card"});
    EXPECT_EQ(no.status, 1);
    EXPECT_NE(no.err.find("already exists. Do you want to overwrite this file?"), std::string::npos) << no.err;
    // The three marker bytes would change if the refused command wrote anything.
    EXPECT_EQ(ReadFileBytes(log), (std::vector<std::uint8_t>{1, 2, 3}));
    CliResult yes = cli.Run({"--yes", "save-log", image, "--mode", "standard", "--log", dir / "card"});
    EXPECT_EQ(yes.status, 0) << yes.err;
    // More than 100 bytes means the three-byte marker was replaced.
    EXPECT_GT(ReadFileBytes(log).size(), 100u);
}

}  // namespace
}  // namespace salvora::testing
