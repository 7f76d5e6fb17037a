// The state of every deleted file against the bytes: files are deleted, new
// ones written over some of them, and each state the scan gives is held to
// what The Sleuth Kit's icat reads for the same file. A "whole" file must
// equal its original and save as icat's copy; an overwritten one must not.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/cli_runner.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kStart = 2048;

// The deleted files by the name the scan lists them under, with their
// original bytes.
struct StateImage {
    std::string image;
    std::map<std::string, Bytes> originals;
};

// Sizes of the files made and then deleted; the first one small.
constexpr std::size_t kDeletedSizes[] = {600, 40000, 70000, 25000, 90000, 30000};

// FAT: the files go into "old", a live one between them; after they are
// deleted, new files go into "new" (never into the deleted entries' slots).
// FAT16 fills the first free clusters; on FAT32 the free-cluster hint is set
// into the middle of the fourth file, so the new data starts inside it.
StateImage FatImage(const TempDir& dir, int bits) {
    StateImage out;
    out.image = dir / ("fat" + std::to_string(bits) + ".img");
    const bool fat32 = bits == 32;
    // FAT32: 512-byte clusters, the root in cluster 2, "old" in 3, "new" in 4.
    MakeMbrFatDisk(out.image, kStart, fat32 ? 80 * 2048 : 32 * 2048, bits, fat32 ? "-s 1" : "-s 4");
    const std::string t = ShellQuote(MtoolsTarget(out.image, kStart));
    MustRun("mmd -i " + t + " ::/old ::/new");
    std::uint32_t nextCluster = 5, fourthStart = 0;
    for (std::size_t i = 0; i < std::size(kDeletedSizes); ++i) {
        const std::string name = "d" + std::to_string(i) + ".bin";
        const Bytes bytes = RandomBytes(kDeletedSizes[i], static_cast<std::uint32_t>(100 + i));
        WriteFileBytes(dir / name, bytes);
        MustRun("mcopy -i " + t + " " + ShellQuote(dir / name) + " ::/old/" + name);
        if (i == 3) fourthStart = nextCluster;
        nextCluster += static_cast<std::uint32_t>((kDeletedSizes[i] + 511) / 512);
        // A deleted entry's first letter is gone.
        out.originals["_" + name.substr(1)] = bytes;
    }
    WriteFileBytes(dir / "keep.bin", RandomBytes(5000, 7));
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "keep.bin") + " ::/old/keep.bin");
    for (std::size_t i = 0; i < std::size(kDeletedSizes); ++i) MustRun("mdel -i " + t + " ::/old/d" + std::to_string(i) + ".bin");
    if (fat32) {
        // FSInfo (sector 1 of the volume) keeps the cluster allocated last.
        const std::uint32_t hint = fourthStart + 20;
        PokeBytes(out.image, (kStart + 1) * 512ull + 492,
                  {Bytes::value_type(hint), Bytes::value_type(hint >> 8), Bytes::value_type(hint >> 16),
                   Bytes::value_type(hint >> 24)});
    }
    WriteFileBytes(dir / "n1.bin", RandomBytes(fat32 ? 30000 : 100000, 8));
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "n1.bin") + " ::/new/n1.bin");
    return out;
}

// NTFS: the files are written, deleted at a second mount, and at a third an
// empty file made at the first grows over the first free clusters (no new
// record is needed, so the deleted records stay as they are).
StateImage NtfsImage(const TempDir& dir) {
    StateImage out;
    const std::uint32_t sectors = 48 * 2048;
    const std::string volume = dir / "volume.img";
    CreateSparseFile(volume, std::uint64_t(sectors) * 512);
    MustRun("mkntfs -q -F -c 4096 -p " + std::to_string(kStart) + " " + ShellQuote(volume));
    {
        NtfsMount mount(volume, dir / "mnt");
        MustRun("mkdir " + ShellQuote(mount / "old") + " " + ShellQuote(mount / "new"));
        MustRun(": > " + ShellQuote(mount / "new/grow.bin"));
        for (std::size_t i = 0; i < std::size(kDeletedSizes); ++i) {
            const std::string name = "d" + std::to_string(i) + ".bin";
            const Bytes bytes = RandomBytes(kDeletedSizes[i], static_cast<std::uint32_t>(200 + i));
            WriteFileBytes(mount / ("old/" + name), bytes);
            out.originals[name] = bytes;
        }
    }
    {
        NtfsMount mount(volume, dir / "mnt");
        for (std::size_t i = 0; i < std::size(kDeletedSizes); ++i)
            fs::remove(mount / ("old/d" + std::to_string(i) + ".bin"));
    }
    {
        NtfsMount mount(volume, dir / "mnt");
        WriteFileBytes(mount / "new/grow.bin", RandomBytes(60000, 9));
    }
    out.image = dir / "ntfs.img";
    CreateSparseFile(out.image, std::uint64_t(kStart + sectors) * 512);
    WriteMbr(out.image, {{0x07, kStart, sectors}});
    CopyInto(out.image, std::uint64_t(kStart) * 512, volume);
    fs::remove(volume);
    return out;
}

// Files of `fls -r -p` by their name (no folder): the inode. The deleted
// ones are asked for by name; fls may call one allocated whose $MFT bitmap
// bit ntfs-3g left set.
std::map<std::string, std::string> DeletedInodes(const std::string& image) {
    std::map<std::string, std::string> out;
    std::istringstream in(MustRun("fls -r -p -o " + std::to_string(kStart) + " " + ShellQuote(image)));
    std::string line;
    const std::regex entry(R"(^[-r]/r (?:\* )?([0-9-]+):\t(.*/)?([^/]+)$)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, entry)) out[m[3]] = m[1];
    return out;
}

Bytes Icat(const TempDir& dir, const std::string& image, const std::string& inode) {
    const std::string file = dir / ("icat-" + inode);
    MustRun("icat -o " + std::to_string(kStart) + " " + ShellQuote(image) + " " + inode + " > " + ShellQuote(file));
    return ReadFileBytes(file);
}

// The states `scan --files` gives the deleted files: name -> state text.
std::map<std::string, std::string> ListedStates(const std::string& out) {
    std::map<std::string, std::string> states;
    std::istringstream in(out);
    std::string line;
    const std::regex entry(R"(^ +(\S+)  \d+ bytes .*  \[deleted\] \[([^\]]+)\]$)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, entry)) states[m[1]] = m[2];
    return states;
}

struct StateCase {
    const char* name;
    int bits;  // 16, 32; 0 for NTFS
    bool partly;  // a partly overwritten file is expected
};

class DeletedFileStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(DeletedFileStates, HoldAgainstIcat) {
    const StateCase& c = GetParam();
    TempDir dir;
    CliRunner cli(dir);
    const StateImage made = c.bits ? FatImage(dir, c.bits) : NtfsImage(dir);
    const CliResult scan = cli.Run({"scan", made.image, "--mode", "standard", "--files"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const std::map<std::string, std::string> states = ListedStates(scan.out);
    const std::string out = dir / "out";
    const CliResult save = cli.Run({"save", made.image, "--mode", "standard", "--to", out, "--folder", "old"});
    ASSERT_EQ(save.status, 0) << save.err << save.out;
    const std::map<std::string, std::string> inodes = DeletedInodes(made.image);

    std::map<std::string, int> seen;
    std::set<std::string> wholeNames;
    for (const auto& [name, original] : made.originals) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(states.count(name)) << scan.out;
        ASSERT_TRUE(inodes.count(name));
        const std::string& state = states.at(name);
        const std::string kind = state.substr(0, state.find(" ("));
        ++seen[kind];
        if (kind == "whole") wholeNames.insert(name);
        const Bytes icat = Icat(dir, made.image, inodes.at(name));
        const Bytes saved = ReadFileBytes(out + "/old/" + name);
        if (kind == "whole") {
            EXPECT_EQ(icat, original);
            EXPECT_EQ(saved, icat);
        } else if (kind == "overwritten" || kind == "partly overwritten") {
            EXPECT_NE(icat, original) << state;
            EXPECT_NE(saved, original) << state;
        } else {
            ADD_FAILURE() << "state " << state;
        }
    }
    // The images hold each kind, so that the table tests something.
    EXPECT_GE(seen["whole"], 2) << scan.out;
    EXPECT_GE(seen["overwritten"], 1) << scan.out;
    if (c.partly) EXPECT_GE(seen["partly overwritten"], 1) << scan.out;

    // A professional search judges them alike.
    const CliResult pro = cli.Run({"scan", made.image, "--mode", "professional", "--files"});
    ASSERT_EQ(pro.status, 0) << pro.err;
    EXPECT_EQ(ListedStates(pro.out), states) << pro.out;

    // A recovery log keeps no states; loading it judges them again alike.
    const std::string log = dir / "SCAN.WNF";  // the name the log takes
    ASSERT_EQ(cli.Run({"save-log", made.image, "--mode", "standard", "--log", dir / "scan"}).status, 0);
    const CliResult loaded = cli.Run({"load-log", made.image, "--log", log, "--files"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(ListedStates(loaded.out), states) << loaded.out;

    // One command lists, and one saves, every whole file and nothing else.
    const CliResult listed =
        cli.Run({"scan", made.image, "--mode", "standard", "--files", "--state", "whole", "--type", "bin,txt"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::set<std::string> listedNames;
    for (const auto& [name, state] : ListedStates(listed.out)) listedNames.insert(name);
    EXPECT_EQ(listedNames, wholeNames) << listed.out;
    EXPECT_EQ(listed.out.find("keep.bin"), std::string::npos) << listed.out;
    const std::string wholeOut = dir / "whole";
    const CliResult only = cli.Run(
        {"save", made.image, "--mode", "standard", "--to", wholeOut, "--state", "whole", "--name", "*.BIN"});
    ASSERT_EQ(only.status, 0) << only.err;
    std::set<std::string> savedNames;
    for (const auto& e : fs::recursive_directory_iterator(wholeOut))
        if (e.is_regular_file() && e.path().extension() == ".bin") savedNames.insert(e.path().filename().string());
    EXPECT_EQ(savedNames, wholeNames);
}

INSTANTIATE_TEST_SUITE_P(Volumes, DeletedFileStates,
                         ::testing::Values(StateCase{"Fat16", 16, false}, StateCase{"Fat32", 32, true},
                                           StateCase{"Ntfs", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace salvora::testing
