// Data runs (mapping pairs) and the sector of an MFT record.
#include <gtest/gtest.h>

#include <vector>

#include "ntfs/data_runs.h"
#include "ntfs/mft_run_list.h"

namespace salvora {
namespace {

// Feeds hand-written mapping-pair bytes to the run decoders and checks the runs that come out,
// then looks up record sectors along such runs. The table cases go through DecodeMappingPairs into
// an MftRunList, which Runs copies into SectorRun values so that one comparison covers order,
// count and content. DecodeDataRuns is driven separately under two rule sets, and MftSectorOf gets
// lists filled through Append, so its results don't depend on decoding.
struct SectorRun {
    std::uint32_t start, length;
    bool operator==(const SectorRun&) const = default;
};
std::vector<SectorRun> Runs(const MftRunList& l) {
    std::vector<SectorRun> out;
    for (std::size_t i = 0; i < l.Count(); ++i) out.push_back({l.Start(i), l.Length(i)});
    return out;
}
void PrintTo(const SectorRun& r, std::ostream* os) { *os << "{" << r.start << "," << r.length << "}"; }

// The low digit of a pair's header byte is the number of length bytes, the high digit the number
// of offset bytes. 0x21 0x20 0x00 0x10 means 32 clusters at cluster 0x1000 = 4096: 256 sectors
// from sector 100 + 32768.
struct RunCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // True makes the first run absolute although the list already holds runs; false with a preset
    // counts from the last one, 5000 + 16 * 8 = 5128.
    bool continuation;
    std::vector<SectorRun> preset;     // runs already in the list
    std::vector<SectorRun> expected;   // whole list afterwards; volume start 100, 8 sectors per cluster
};
class MappingPairs : public ::testing::TestWithParam<RunCase> {};
TEST_P(MappingPairs, Decode) {
    const RunCase& c = GetParam();
    MftRunList list;
    for (const SectorRun& r : c.preset) list.Append(r.start, r.length);
    DecodeMappingPairs(c.bytes, 100, 8, list, c.continuation);
    EXPECT_EQ(Runs(list), c.expected);
}
// Later offsets are signed steps: 0xF000 is -4096 and leads from cluster 4096 back to 0. A header
// without offset bytes is a sparse run; it gets start 0 without the volume start and leaves the
// reference alone, so 0x10 after two sparse runs gives cluster 4112.
INSTANTIATE_TEST_SUITE_P(
    Cases, MappingPairs,
    ::testing::Values(
        RunCase{"end_at_once", {0x00, 0x21, 0x20, 0x00, 0x10}, false, {}, {}},
        RunCase{"absolute_first_run", {0x21, 0x20, 0x00, 0x10, 0x00}, false, {}, {{100 + 4096 * 8, 32 * 8}}},
        RunCase{"negative_second_run",
                {0x21, 0x20, 0x00, 0x10, 0x21, 0x10, 0x00, 0xF0, 0x00},
                false,
                {},
                {{100 + 4096 * 8, 256}, {100, 128}}},
        RunCase{"first_run_absolute_whatever_its_sign", {0x11, 0x04, 0xF0, 0x00}, false, {}, {{100 + 0xF0 * 8, 32}}},
        RunCase{"sparse_then_relative_to_the_run_before",
                {0x21, 0x20, 0x00, 0x10, 0x01, 0x08, 0x01, 0x02, 0x11, 0x04, 0x10, 0x00},
                false,
                {},
                {{100 + 4096 * 8, 256}, {0, 64}, {0, 16}, {100 + (4096 + 16) * 8, 32}}},
        RunCase{"sparse_first_then_absolute", {0x01, 0x08, 0x11, 0x04, 0x10, 0x00}, false, {}, {{0, 64}, {100 + 16 * 8, 32}}},
        RunCase{"continuation_restarts_absolute",
                {0x11, 0x04, 0x10, 0x11, 0x02, 0x08, 0x00},
                true,
                {{5000, 8}},
                {{5000, 8}, {100 + 16 * 8, 32}, {100 + 24 * 8, 16}}},
        RunCase{"no_continuation_is_relative", {0x11, 0x04, 0x10, 0x00}, false, {{5000, 8}}, {{5000, 8}, {5000 + 16 * 8, 32}}},
        RunCase{"three_byte_negative", {0x11, 0x01, 0x40, 0x31, 0x01, 0xFF, 0xFF, 0xFF, 0x00}, false, {},
                {{100 + 64 * 8, 8}, {100 + 63 * 8, 8}}},
        RunCase{"truncated_run_stops", {0x11, 0x01, 0x40, 0x44, 0x01, 0x02}, false, {}, {{100 + 64 * 8, 8}}},
        RunCase{"no_end_marker_stops_at_buffer_end", {0x11, 0x01, 0x40}, false, {}, {{100 + 64 * 8, 8}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MappingPairs, ListCapacityBoundsDecoding) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 50; ++i) bytes.insert(bytes.end(), {0x11, 0x01, 0x01});
    bytes.push_back(0);
    MftRunList list(10);
    // The result counts the runs stored, not the 50 that the bytes describe.
    EXPECT_EQ(DecodeMappingPairs(bytes, 0, 1, list, false), 10u);
    EXPECT_EQ(list.Count(), 10u);
}

// The save engine's rules and the $MFT's on the same bytes: field sizes,
// a first cluster with its top bit set, and a step back below cluster 0.
TEST(MappingPairs, StrictAndLaxRulesPartWhereTheyShould) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t strictRuns, laxRuns;
    };
    // In the last case 0xE0 is -32, so the second run would start at cluster 16 - 32 = -16; the
    // strict rules keep just the run before it.
    const std::vector<Case> cases = {
        {"zero_length_field", {0x11, 0x04, 0x10, 0x10, 0x05, 0x00}, 1, 2},
        {"nine_byte_offset", {0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, 0, 1},
        {"negative_eight_byte_first_cluster", {0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00}, 0, 1},
        {"step_below_cluster_zero", {0x11, 0x01, 0x10, 0x11, 0x01, 0xE0, 0x00}, 1, 2},
    };
    for (const Case& c : cases) {
        std::vector<DataRun> strict, lax;
        MappingPairRules laxRules;
        laxRules.strictFieldSizes = false;
        laxRules.stopAtBadCluster = false;
        EXPECT_EQ(DecodeDataRuns(c.bytes, MappingPairRules{}, strict), c.strictRuns) << c.name;
        EXPECT_EQ(DecodeDataRuns(c.bytes, laxRules, lax), c.laxRuns) << c.name;
        EXPECT_EQ(strict.size(), c.strictRuns) << c.name;
    }
    // A relative first run counts from the caller's reference.
    MappingPairRules relative;
    relative.firstRunAbsolute = false;
    // The run below starts at cluster -2, the kind of start at which the default rules stop.
    relative.stopAtBadCluster = false;
    std::vector<DataRun> runs;
    const std::vector<std::uint8_t> back = {0x11, 0x02, 0xFE, 0x00};
    ASSERT_EQ(DecodeDataRuns(back, relative, runs), 1u);
    EXPECT_EQ(runs[0].firstCluster, -2);
}

TEST(MftSectorOf, RecordsAlongTheRuns) {
    MftRunList one;
    one.Append(1000, 2000);
    EXPECT_EQ(MftSectorOf(one, 0), 1000u);
    EXPECT_EQ(MftSectorOf(one, 999), 2998u);
    EXPECT_EQ(MftSectorOf(one, 1000), 0u);  // offset equals the total length
    EXPECT_EQ(MftSectorOf(one, 0xFFFFFFFF), 0u);
    // A record takes two sectors, so doubling this number in 32 bits would wrap to 0 and give
    // sector 1000.
    EXPECT_EQ(MftSectorOf(one, 0x80000000), 0u);

    MftRunList three;
    three.Append(1000, 16);
    three.Append(0, 8);  // sparse
    three.Append(7000, 32);
    EXPECT_EQ(MftSectorOf(three, 7), 1014u);
    EXPECT_EQ(MftSectorOf(three, 8), 0u);  // in the sparse run: sector 0 + 0
    // Record 9 lies at sector offset 18, 2 into the sparse run covering 16 to 23, and the run's
    // start of 0 is added like any other.
    EXPECT_EQ(MftSectorOf(three, 9), 2u);
    EXPECT_EQ(MftSectorOf(three, 12), 7000u);
    EXPECT_EQ(MftSectorOf(three, 27), 7030u);
    EXPECT_EQ(MftSectorOf(three, 28), 0u);
    EXPECT_EQ(MftSectorOf(MftRunList(), 0), 0u);
}

}  // namespace
}  // namespace salvora
