// The command line on a 3 TiB disk: volumes past sector 2^32 are scanned,
// saved byte for byte as tsk_recover saves them, and kept in a recovery log
// that loads back exactly.
#include <gtest/gtest.h>

#include <filesystem>

#include "log/recovery_log.h"
#include "tests/cli/cli_runner.h"
#include "tests/save/save_fixture.h"
#include "tests/support/big_disk.h"

namespace salvora::testing {
namespace {

using D = BigGptDisk;

class BigDiskCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        image_ = MakeBigGptDisk(*dir_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static TempDir* dir_;
    static std::string image_;
    TempDir work_;
    CliRunner cli_{work_};
};
TempDir* BigDiskCli::dir_ = nullptr;
std::string BigDiskCli::image_;

struct SaveCase {
    const char* name;
    const char* partition;
    std::uint64_t start;
};

class BigDiskSave : public BigDiskCli, public ::testing::WithParamInterface<SaveCase> {};

// Every file tsk_recover recovers (deleted ones too) is saved with the same bytes.
TEST_P(BigDiskSave, SavesWhatTskRecoverSaves) {
    const SaveCase& c = GetParam();
    const std::string ours = work_ / "ours", theirs = work_ / "tsk";
    const CliResult r = cli_.Run({"save", image_, "--partition", c.partition, "--mode", "standard", "--to", ours,
                                  "--conflict", "rename"});
    ASSERT_EQ(r.status, 0) << r.err;
    MustRun("tsk_recover -e -o " + std::to_string(c.start) + " " + ShellQuote(image_) + " " + ShellQuote(theirs) +
            " >/dev/null");
    const auto expected = FilesUnder(theirs);
    const auto saved = FilesUnder(ours);
    ASSERT_GT(expected.size(), 3u);
    for (const auto& [path, bytes] : expected) {
        if (path.find('$') != std::string::npos) continue;  // system files and orphans
        auto at = saved.find(path);
        ASSERT_NE(at, saved.end()) << "not saved: " << path;
        EXPECT_TRUE(at->second == bytes) << "differs: " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Partitions, BigDiskSave,
                         ::testing::Values(SaveCase{"Fat32PastTwoTo32", "1", D::kFatStart},
                                           SaveCase{"NtfsPastTwoTo32", "2", D::kNtfsStart},
                                           SaveCase{"NtfsAcrossTwoTo31", "3", D::kStraddleStart}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scan past 2^32 keeps its numbers in the log's wide extension and lists
// the same tree after loading.
TEST_F(BigDiskCli, LogPastTwoTo32LoadsBackExactly) {
    const std::string log = work_ / "BIG.WNF";
    const CliResult scan = cli_.Run({"scan", image_, "--partition", "2", "--mode", "standard", "--files"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    ASSERT_EQ(cli_.Run({"save-log", image_, "--partition", "2", "--mode", "standard", "--log", log}).status, 0);

    const LogReadResult read = ReadRecoveryLogFile(log);
    ASSERT_EQ(read.status, LogReadStatus::Ok);
    EXPECT_EQ(read.log.startSector, D::kNtfsStart);
    EXPECT_EQ(read.log.volume.Cluster0Start, D::kNtfsStart);
    EXPECT_GT(read.log.volume.MftStart, 1ull << 32);
    ASSERT_FALSE(read.log.files.empty());
    for (const LogFileRecord& f : read.log.files) EXPECT_GT(f.sector, D::kNtfsStart) << f.name;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find(kLogWideTag), std::string::npos);

    const CliResult loaded = cli_.Run({"load-log", image_, "--log", log, "--files"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, scan.out);
}

// The old refusal is gone: any partition of the disk is scanned.
TEST_F(BigDiskCli, PartitionsPastTwoTerabytesAreScanned) {
    const CliResult parts = cli_.Run({"partitions", image_});
    ASSERT_EQ(parts.status, 0) << parts.err;
    EXPECT_NE(parts.out.find("start " + std::to_string(D::kFatStart)), std::string::npos) << parts.out;
    const CliResult r = cli_.Run({"scan", image_, "--partition", "1", "--mode", "standard", "--files"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Beach at noon.jpg"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace salvora::testing
