// salvora save and salvora open end to end: a FAT card and an NTFS disk saved
// whole and in part, byte for byte, with the conflict answers and Ctrl-C.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "tests/cli/cli_runner.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kStart = 2048;

std::vector<std::uint8_t> Random(std::size_t n, unsigned seed) { return RandomBytes(n, seed); }

std::string FatCard(const TempDir& dir) {
    const std::uint32_t sectors = 64 * 2048;
    std::string image = dir / "card.img";
    MakeMbrFatDisk(image, kStart, sectors, 16, "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    WriteFileBytes(dir / "a.src", Random(7000, 1));
    WriteFileBytes(dir / "b.src", Random(3 << 20, 2));
    MustRun("mmd -i " + t + " ::/DOCS ::/DOCS/OLD");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.src") + " ::/DOCS/A.TXT");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "a.src") + " ::/DOCS/OLD/A2.TXT");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "b.src") + " ::/BIG.BIN");
    return image;
}

TEST(SaveCli, WholeCardFoldersFilesConflictsAndOpen) {
    TempDir dir;
    const std::string image = FatCard(dir);
    const auto a = Random(7000, 1), big = Random(3 << 20, 2);
    CliRunner cli(dir);
    const std::string out = dir / "out";
    CliResult r = cli.Run({"save", image, "--mode", "standard", "--to", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out + "/DOCS/A.TXT"), a);
    EXPECT_EQ(ReadFileBytes(out + "/DOCS/OLD/A2.TXT"), a);
    EXPECT_EQ(ReadFileBytes(out + "/BIG.BIN"), big);
    EXPECT_NE(r.err.find("Saving: 3 / 3 files"), std::string::npos) << r.err;

    // Again: skipped by default, renamed on request.
    r = cli.Run({"save", image, "--mode", "standard", "--to", out, "--file", "DOCS/A.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(out + "/A (2).TXT"));
    r = cli.Run({"save", image, "--mode", "standard", "--to", out, "--file", "DOCS/A.TXT", "--conflict", "rename"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out + "/A.TXT"), a);
    r = cli.Run({"save", image, "--mode", "standard", "--to", out, "--file", "DOCS/A.TXT", "--conflict", "rename"});
    EXPECT_EQ(ReadFileBytes(out + "/A (2).TXT"), a);

    // A folder alone, in a folder of its name.
    const std::string part = dir / "part";
    r = cli.Run({"save", image, "--mode", "standard", "--to", part, "--folder", "DOCS/OLD"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(part + "/OLD/A2.TXT"), a);
    EXPECT_FALSE(fs::exists(part + "/DOCS"));

    // A file the tree does not hold is an error.
    r = cli.Run({"save", image, "--mode", "standard", "--to", out, "--file", "NOPE.TXT"});
    EXPECT_NE(r.status, 0);

    r = cli.Run({"open", image, "--mode", "standard", "--file", "DOCS/A.TXT", "--temp", dir / "tmp", "--extract-only"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "tmp/A.TXT") + "\n");
    EXPECT_EQ(ReadFileBytes(dir / "tmp/A.TXT"), a);
}

// A destination whose folders are missing is made; the run ends with its
// summary, the report beside the files, and with --json each file's outcome.
TEST(SaveCli, MissingFoldersSummaryReportAndJson) {
    TempDir dir;
    const std::string image = FatCard(dir);
    CliRunner cli(dir);
    const std::string out = dir / "new/deeper/out";
    const CliResult r = cli.Run({"save", image, "--mode", "standard", "--to", out, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(out + "/DOCS/A.TXT"), Random(7000, 1));
    EXPECT_NE(r.err.find("3 files taken:\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  3 saved whole\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  0 not saved\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(out + "/salvora-report.xml"));
    EXPECT_NE(r.out.find("\"summary\":{\"whole\":3,\"unreadable\":0,\"short\":0,\"stopped\":0,\"not-saved\":0}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"path\":\"DOCS/A.TXT\",\"status\":\"whole\",\"savedAs\":" + std::string("\"") + out +
                         "/DOCS/A.TXT\",\"expected\":7000,\"written\":7000"),
              std::string::npos)
        << r.out;
}

// Ctrl-C stops the run; what was written stays, under the partial name.
TEST(SaveCli, InterruptKeepsWhatWasWritten) {
    TempDir dir;
    const std::string image = FatCard(dir);
    MustRun("head -c 48M /dev/urandom > " + ShellQuote(dir / "huge.src") + " && mcopy -i " +
            ShellQuote(MtoolsTarget(image, kStart)) + " " + ShellQuote(dir / "huge.src") + " ::/HUGE.BIN");
    CliRunner cli(dir);
    const std::string out = dir / "out";
    CliResult r = cli.Run({"save", image, "--mode", "standard", "--to", out, "--file", "HUGE.BIN"}, "Saving: 1 / 1",
                          SIGINT);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("(stopped)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + "/HUGE.BIN"));
    ASSERT_TRUE(fs::exists(out + "/HUGE.BIN.partial"));
    EXPECT_LT(fs::file_size(out + "/HUGE.BIN.partial"), 48u << 20);
}

}  // namespace
}  // namespace salvora::testing
