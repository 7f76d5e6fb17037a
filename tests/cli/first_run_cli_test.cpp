// What a new user meets first: the sample road, output into a file, a scan
// with no options on a disk of several file systems, and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/cli/cli_runner.h"

namespace salvora::testing {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The sample road into files (not a terminal): one search, a few lines of
// progress, the tree on standard output and every file saved.
TEST(FirstRun, DemoSearchesOnceAndPrintsProgressSparinglyIntoAFile) {
    TempDir dir;
    CliRunner cli(dir);
    const CliResult r = cli.Run({"demo", "--image", dir / "sample.img"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Letter to Zo\xC3\xAB.txt"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "recovered/Documents/Letters/Letter to Zo\xC3\xAB.txt"));
    // One sweep of the disk: it starts at sector 0 once, and the tree is
    // rebuilt once.
    EXPECT_EQ(Count(r.err, "Sector  0 / "), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "Searching Lost Directories. Please Wait..."), 1u) << r.err;
    // A line a tenth of the way for each of the five bars, and the status
    // lines: about 50; a line per percent gave over 300.
    const std::size_t lines = static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n'));
    EXPECT_LE(Count(r.err, "% Completed"), 5u * 12) << r.err;
    EXPECT_LE(lines, 60u) << r.err;
    // The final lines are those a line-per-percent output ended on.
    EXPECT_NE(r.err.find("salvora demo: the recovered files are in " + dir.path() + "/recovered\n"), std::string::npos)
        << r.err;
}

TEST(FirstRun, QuietAndJsonPrintNoProgress) {
    TempDir dir;
    CliRunner cli(dir);
    ASSERT_EQ(cli.Run({"demo", "--make-image", dir / "sample.img"}).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--quiet", "scan", dir / "sample.img"},
          std::vector<std::string>{"scan", dir / "sample.img", "--quiet"},
          std::vector<std::string>{"scan", dir / "sample.img", "--json"}}) {
        const CliResult r = cli.Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("% Completed"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Documents"), std::string::npos);
    }
}

TEST(FirstRun, EveryProgramTellsItsVersion) {
    TempDir dir;
    CliRunner cli(dir);
    const CliResult r = cli.Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("salvora ") + SALVORA_VERSION + "\n");
    const CommandResult t = RunCommand(ShellQuote(SALVORA_TAVRIN_PATH) + " --version");
    EXPECT_EQ(t.output, std::string("Tavrin ") + SALVORA_VERSION + "\n");
}

// Debian's fs.multiple sample disk, in small: a GUID partition table whose
// first partition is Btrfs, then exFAT, NTFS and FAT32.
std::string SeveralFileSystems(const TempDir& dir) {
    const std::string image = dir / "multiple.img";
    // mkfs.btrfs makes nothing under 109 MiB; the image is sparse.
    const std::uint32_t btrfsSectors = 229376;
    const std::uint32_t btrfs = 2048, exfat = btrfs + btrfsSectors, ntfs = exfat + 32768, fat = ntfs + 32768,
                        fatSectors = 81920;
    CreateSparseFile(image, (std::uint64_t(fat) + fatSectors + 2048) * 512);
    MustRun("printf 'label: gpt\\n"
            "start=" + std::to_string(btrfs) + ", size=" + std::to_string(btrfsSectors) + ", type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"
            "start=" + std::to_string(exfat) + ", size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
            "start=" + std::to_string(ntfs) + ", size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n"
            "start=" + std::to_string(fat) + ", size=" + std::to_string(fatSectors) +
            ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n' | sfdisk -q " + ShellQuote(image));
    for (const auto& [tool, start, sectors] :
         {std::tuple<std::string, std::uint32_t, std::uint32_t>{"mkfs.btrfs -q -f", btrfs, btrfsSectors},
          {"mkfs.exfat", exfat, 32768}}) {
        const std::string part = dir / "part.img";
        CreateSparseFile(part, std::uint64_t(sectors) * 512);
        MustRun(tool + " " + ShellQuote(part) + " >/dev/null");
        CopyInto(image, std::uint64_t(start) * 512, part);
        std::filesystem::remove(part);
    }
    MakeNtfs(image, ntfs, 32768);
    MakeFat(image, fat, fatSectors, 32, "-s 1");
    MustRun("mmd -i " + ShellQuote(MtoolsTarget(image, fat)) + " ::/Photos");
    return image;
}

TEST(FirstRun, ScanWithoutOptionsTakesTheFirstReadablePartitionAndTellsHowToChoose) {
    TempDir dir;
    CliRunner cli(dir);
    const std::string image = SeveralFileSystems(dir);
    const CliResult r = cli.Run({"scan", image, "--mode", "standard"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("scanning partition 3 (NTFS), the first one that can be read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("partition 1: Btrfs, sectors 2048-"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("partition 2: exFAT"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("partition 4: FAT32"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("choose another one with --partition N"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("$Extend"), std::string::npos) << r.out;  // NTFS's own folder

    // The choice it named reads the other volume.
    const CliResult fat = cli.Run({"scan", image, "--mode", "standard", "--partition", "4"});
    ASSERT_EQ(fat.status, 0) << fat.err;
    EXPECT_NE(fat.out.find("Photos/"), std::string::npos) << fat.out;
    EXPECT_EQ(fat.err.find("scanning partition"), std::string::npos);

    // Named, the Btrfs partition is still refused by what it is.
    const CliResult btrfs = cli.Run({"scan", image, "--partition", "1"});
    EXPECT_EQ(btrfs.status, 1);
    EXPECT_NE(btrfs.err.find("Btrfs"), std::string::npos) << btrfs.err;
}

}  // namespace
}  // namespace salvora::testing
