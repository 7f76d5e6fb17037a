/*
 * Runs the salvora command line end to end on disk images built in a temporary folder and checks
 * its exit status, its text tree and its JSON. FatDisk builds the FAT images, and the NTFS image
 * is filled through a mount. JsonCheck is a small recursive parser that holds the JSON output to
 * be well formed, while plain text searches check what it contains. The last test sends Ctrl-C in
 * the middle of a search and expects the tree found so far.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "tests/cli/cli_runner.h"
#include "tests/ntfs/ntfs_fixtures.h"

namespace salvora::testing {
namespace {

// First sector of the volume; at 512 bytes a sector it lies 1 MiB into the disk. The partition
// test expects it back as the start.
constexpr std::uint32_t kStart = 2048;

// A FAT volume at sector 2048 of an MBR disk, with folders, a long
// accented name and a deleted file; sparse space after it when `tail` is set.
std::string FatDisk(const TempDir& dir, int bits, std::uint32_t sectors, std::uint64_t tail = 0) {
    std::string image = dir / ("fat" + std::to_string(bits) + ".img");
    MakeMbrFatDisk(image, kStart, sectors, bits, bits == 32 ? "-s 1" : "-s 4", tail);
    const std::string t = ShellQuote(MtoolsTarget(image, kStart));
    // printf adds no newline, so the file holds exactly the 10 bytes that the scan tests look for
    // beside its names.
    MustRun("printf 'the letter' > " + ShellQuote(dir / "letter.txt"));
    MustRun("mmd -i " + t + " ::/Documents ::/Documents/Letters ::/Music");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "letter.txt") + " '::/Documents/Letters/Caf\xC3\xA9 menu.txt'");
    MustRun("mcopy -i " + t + " " + ShellQuote(dir / "letter.txt") + " ::/Documents/old.txt");
    // Deleting comes last: a later copy could take over the freed directory entry or cluster, and
    // the deleted file would not be listed as expected.
    MustRun("mdel -i " + t + " ::/Documents/old.txt");
    return image;
}

// A small JSON checker: true when the whole text is one JSON value.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& s) : s_(s) {}
    // Space around the value is allowed, but the position must then stand at the very end, so text
    // after the value fails.
    bool Valid() {
        Ws();
        if (!Value()) return false;
        Ws();
        return i_ == s_.size();
    }

private:
    void Ws() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Moves on only when the word matches, so Value can try several words at one position. Near
    // the end the compared piece is shorter than the word and cannot match.
    bool Lit(const char* w) {
        std::size_t n = std::strlen(w);
        if (s_.compare(i_, n, w) != 0) return false;
        i_ += n;
        return true;
    }
    bool String() {
        // At the end of the text this reads the string's terminating null, so a missing key fails
        // here without a bounds check.
        if (s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            // Steps over the escaped character, so an escaped quote does not end the string; the
            // loop's own step then passes it.
            if (c == '\\') ++i_;
        }
        return false;
    }
    bool Number() {
        std::size_t start = i_;
        if (s_[i_] == '-') ++i_;
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
        // False when nothing was consumed, which is how Value rejects a character that starts no
        // JSON value.
        return i_ > start;
    }
    // Parses one value of whatever kind and leaves the position just behind it. Nested objects and
    // arrays recurse through here; after a false result the position means nothing, and the
    // callers give up.
    bool Value() {
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++i_;
            Ws();
            if (i_ < s_.size() && s_[i_] == close) return ++i_, true;
            while (true) {
                Ws();
                if (c == '{') {
                    if (!String()) return false;
                    Ws();
                    if (i_ >= s_.size() || s_[i_++] != ':') return false;
                    Ws();
                }
                if (!Value()) return false;
                Ws();
                // After a comma another member must follow: in "[1,]" the next Value stands at the
                // bracket, consumes nothing and fails.
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                // Without a comma the matching bracket must come, so "[1}" is refused.
                return i_ < s_.size() && s_[i_++] == close;
            }
        }
        if (c == '"') return String();
        if (Lit("true") || Lit("false") || Lit("null")) return true;
        return Number();
    }
    // A reference, not a copy: the checked text must outlive the checker.
    const std::string& s_;
    std::size_t i_ = 0;
};

struct ScanCase {
    const char* name;
    int bits;
    const char* mode;
};

class CliScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CliScan, PrintsTheRecoveredTreeAsTextAndJson) {
    const ScanCase& c = GetParam();
    TempDir dir;
    CliRunner cli(dir);
    // The sizes fit the FAT type. 80 MiB is 163840 sectors, which in one-sector clusters stays
    // well above the 65525 clusters FAT32 needs; 32 MiB in four-sector clusters gives about 16000,
    // within FAT16's range.
    std::string image = FatDisk(dir, c.bits, c.bits == 32 ? 80 * 2048 : 32 * 2048);
    CliResult text = cli.Run({"scan", image, "--mode", c.mode, "--files"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  Documents/\n"), std::string::npos) << text.out;
    // The indentation carries the nesting: two more spaces a level, with the file directly under
    // its folder.
    EXPECT_NE(text.out.find("    Letters/\n      Caf\xC3\xA9 menu.txt  10 bytes"), std::string::npos) << text.out;
    // Deleted: the first letter is lost; "old.txt" was stored with the lower-case flags.
    EXPECT_NE(text.out.find("_ld.txt  10 bytes"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("[deleted]"), std::string::npos) << text.out;

    CliResult json = cli.Run({"scan", image, "--mode", c.mode, "--files", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(JsonCheck(json.out).Valid()) << json.out;
    EXPECT_NE(json.out.find("{\"name\":\"Letters\",\"deleted\":false,\"files\":[{\"name\":\"Caf\xC3\xA9 menu.txt\""),
              std::string::npos)
        << json.out;
}

INSTANTIATE_TEST_SUITE_P(Modes, CliScan,
                         ::testing::Values(ScanCase{"Fat32Professional", 32, "professional"},
                                           ScanCase{"Fat32Standard", 32, "standard"},
                                           ScanCase{"Fat16Professional", 16, "professional"},
                                           ScanCase{"Fat16Standard", 16, "standard"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, NtfsInBothModes) {
    TempDir dir;
    CliRunner cli(dir);
    const std::uint32_t sectors = 64 * 2048;
    std::string image = MakeMbrNtfsDisk(dir, "ntfs.img", kStart, sectors, [](const NtfsMount& mount) {
        MustRun("mkdir -p " + ShellQuote(mount / "Reports/2026"));
        MustRun("for i in $(seq 1 40); do echo $i > " + ShellQuote(mount / "Reports/2026") + "/quarter-report-$i.txt; done");
        MustRun("for i in $(seq 1 40); do echo $i > " + ShellQuote(mount / "Reports") + "/summary-file-$i.txt; done");
    });
    for (const char* mode : {"standard", "professional"}) {
        CliResult r = cli.Run({"scan", image, "--mode", mode, "--files"});
        ASSERT_EQ(r.status, 0) << mode << r.err;
        EXPECT_NE(r.out.find("  Reports/\n"), std::string::npos) << mode << r.out;
        EXPECT_NE(r.out.find("    2026/\n"), std::string::npos) << mode << r.out;
        // The last file of the loop holds "40" and a newline, hence 3 bytes.
        EXPECT_NE(r.out.find("quarter-report-40.txt  3 bytes"), std::string::npos) << mode << r.out;
    }
}

TEST(Cli, DisksPartitionsAndDetails) {
    TempDir dir;
    CliRunner cli(dir);
    std::string image = FatDisk(dir, 16, 32 * 2048);
    CliResult disks = cli.Run({"disks", image, "--json"});
    ASSERT_EQ(disks.status, 0) << disks.err;
    EXPECT_TRUE(JsonCheck(disks.out).Valid()) << disks.out;
    EXPECT_NE(disks.out.find("\"mediaType\":\"Disk image\""), std::string::npos) << disks.out;
    CliResult parts = cli.Run({"partitions", image});
    ASSERT_EQ(parts.status, 0) << parts.err;
    // The end is the sector after the last one: 2048 + 65536 = 67584, and 65536 sectors are 32 MB.
    EXPECT_EQ(parts.out, "Partition - 1 ( FAT16 )\tstart 2048\tend 67584\t32 MB\n");
    CliResult details = cli.Run({"details", image});
    ASSERT_EQ(details.status, 0) << details.err;
    EXPECT_NE(details.out.find("fat16.img"), std::string::npos) << details.out;
}

TEST(Cli, MessagesUsageAndExitStatuses) {
    TempDir dir;
    CliRunner cli(dir);
    std::string image = FatDisk(dir, 16, 32 * 2048);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // Status 2 goes with a command line that is itself wrong, status 1 with a disk, partition or
    // sector value that cannot be used. 18446744073709551616 is 2^64, one more than an unsigned
    // 64-bit number holds.
    const Case cases[] = {
        {{"scan", image, "--fs", "FAT16", "--start", "999", "--end", "1000"}, 1, "End sector should be bigger than start sector"},
        {{"scan", image, "--fs", "FAT16", "--start", "x", "--end", "1000"}, 1, "Start sector is not valid"},
        {{"scan", image, "--fs", "NTFS", "--start", "0", "--end", "18446744073709551616"}, 1, "Ending sector is not valid"},
        {{"scan", image, "--start", "0", "--end", "100"}, 2, "--fs"},
        {{"scan", image, "--partition", "3"}, 1, "has no partition 3"},
        {{"scan", image, "--mode", "quick"}, 2, "--mode"},
        {{"scan"}, 2, "one disk"},
        {{"scan", dir / "missing.img"}, 1, "no such disk"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"scan", image, "--bogus"}, 2, "unknown option"},
        {{"scan", "--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        CliResult r = cli.Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args.back() << "\n" << r.err;
    }
    // The table reads just the error stream; the usage text goes to standard output, so the
    // command is run again for it.
    CliResult help = cli.Run({"scan", "--help"});
    EXPECT_NE(help.out.find("usage: salvora scan"), std::string::npos);
}

// Ctrl-C stops the search; the tree of what was found so far is printed.
TEST(Cli, InterruptStopsTheSearchAndKeepsWhatWasFound) {
    TempDir dir;
    CliRunner cli(dir);
    // 4 GiB of empty disk after the volume keep the sweep busy long enough.
    std::string image = FatDisk(dir, 16, 32 * 2048, std::uint64_t(4) << 30);
    // Stopped at the sweep's second progress line (a tenth of the way, or five
    // seconds in), well past the volume at its start.
    CliResult r = cli.Run({"scan", image, "--mode", "professional", "--entire-disk", "--fs", "FAT16"},
                          "Completed\nSector", SIGINT);
    // A stopped scan still ends with status 0, unlike a stopped save, because its result is
    // printed all the same.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Letters/"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("Please wait..., This process will take a few minutes"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace salvora::testing
