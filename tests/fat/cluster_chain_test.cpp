#include <gtest/gtest.h>

#include <optional>

#include "fat/cluster_chain.h"
#include "session/session.h"
#include "tests/fat/fat_fixture.h"

using namespace salvora;
using namespace salvora::testing;

namespace {

struct FatValue {
    std::uint32_t cluster;
    std::uint32_t value;
};

struct ChainCase {
    const char* what;
    const char* type;
    std::uint32_t firstFAT;
    std::uint32_t spf;
    std::vector<FatValue> fat;
    std::uint32_t start;
    std::vector<std::uint32_t> expected;
};

// Writes the entries into a FAT at sector 4 of a small image and reads the
// chain, under the walks' rules or, given a link limit, the save engine's.
std::vector<std::uint32_t> Chain(const ChainCase& c, std::optional<std::uint32_t> saveLinks = std::nullopt) {
    TempDir dir;
    const std::string img = dir / "fat.img";
    CreateSparseFile(img, 600 * 512);
    const std::uint64_t base = 4 * 512;
    for (const FatValue& f : c.fat) {
        if (std::string(c.type) == "FAT12") {
            std::uint64_t off = base + f.cluster * 3 / 2;
            std::vector<std::uint8_t> two = PeekBytes(img, off, 2);
            if (f.cluster & 1) {
                two[0] = static_cast<std::uint8_t>((two[0] & 0x0F) | ((f.value & 0x0F) << 4));
                two[1] = static_cast<std::uint8_t>(f.value >> 4);
            } else {
                two[0] = static_cast<std::uint8_t>(f.value);
                two[1] = static_cast<std::uint8_t>((two[1] & 0xF0) | ((f.value >> 8) & 0x0F));
            }
            PokeBytes(img, off, two);
        } else if (std::string(c.type) == "FAT16") {
            PokeBytes(img, base + f.cluster * 2, {std::uint8_t(f.value), std::uint8_t(f.value >> 8)});
        } else {
            PokeBytes(img, base + f.cluster * 4,
                      {std::uint8_t(f.value), std::uint8_t(f.value >> 8), std::uint8_t(f.value >> 16),
                       std::uint8_t(f.value >> 24)});
        }
    }
    TestSession ts(img);
    ts.session.state.VolumeParams.FileSystem = c.type;
    ts.session.state.VolumeParams.firstFAT = c.firstFAT;
    ts.session.state.VolumeParams.SPF = c.spf;
    ClusterList list;
    if (saveLinks) {
        FatChainRules rules;
        rules.width = FatWidthOf(c.type);
        rules.fatStart = c.firstFAT;
        rules.maxLinks = *saveLinks;
        FollowFatChain(ts.session, c.start, rules, list);
    } else {
        ReadClusterChain(ts.session, c.start, list);
    }
    return list.clusters;
}

TEST(ClusterChain, EndRulesOfEachWidth) {
    const std::vector<ChainCase> cases = {
        {"FAT12 2-3-end", "FAT12", 4, 9, {{2, 3}, {3, 0xFFF}}, 2, {2, 3}},
        {"FAT12 0xFF8 is followed", "FAT12", 4, 9, {{2, 0xFF8}, {0xFF8, 0xFFF}}, 2, {2, 0xFF8}},
        {"FAT12 entry 1 is followed", "FAT12", 4, 9, {{5, 1}, {1, 0xFFF}}, 5, {5, 1}},
        // Cluster 341 has its entry at byte 511, straddling into the next sector.
        {"FAT12 entry across a sector boundary", "FAT12", 4, 9, {{340, 341}, {341, 0xABC}, {0xABC, 0xFFF}}, 340,
         {340, 341, 0xABC}},
        {"FAT12 empty entry", "FAT12", 4, 9, {{7, 0}}, 7, {7}},
        {"FAT16 entry 1 ends", "FAT16", 4, 9, {{2, 1}}, 2, {2}},
        {"FAT16 0xFFF7 followed", "FAT16", 4, 300, {{2, 0xFFF7}, {0xFFF7, 0xFFFF}}, 2, {2, 0xFFF7}},
        {"FAT16 firstFAT 0", "FAT16", 0, 9, {{2, 3}, {3, 0xFFFF}}, 2, {2}},
        {"FAT16 beyond SPF", "FAT16", 4, 1, {{2, 600}, {600, 0xFFFF}}, 2, {2, 600}},
        {"FAT16 loop stops", "FAT16", 4, 9, {{2, 3}, {3, 4}, {4, 2}}, 2, {2, 3, 4}},
        {"FAT16 self loop", "FAT16", 4, 9, {{6, 6}}, 6, {6}},
        {"FAT32 upper bits end", "FAT32", 4, 9, {{2, 0x10000003}, {3, 0x0FFFFFFF}}, 2, {2}},
        {"FAT32 0x0FFFFFF8 followed", "FAT32", 4, 9, {{2, 3}, {3, 0x0FFFFFFF}}, 2, {2, 3}},
        {"FAT32 long chain across sectors", "FAT32", 4, 9, {{2, 200}, {200, 300}, {300, 0x0FFFFFFF}}, 2, {2, 200, 300}},
        {"FAT32 loop back", "FAT32", 4, 9, {{2, 130}, {130, 2}}, 2, {2, 130}},
        // Runs 10-12 and 20-21, then back into the middle of the first run.
        {"FAT32 loop into an earlier run", "FAT32", 4, 9, {{10, 11}, {11, 12}, {12, 20}, {20, 21}, {21, 11}}, 10,
         {10, 11, 12, 20, 21}},
        // Runs grown down and up until they join, then a link into the join.
        {"FAT32 loop into joined runs", "FAT32", 4, 9, {{40, 38}, {38, 39}, {39, 41}, {41, 39}}, 40,
         {40, 38, 39, 41}},
        {"FAT32 huge start", "FAT32", 4, 9, {}, 0xF0000000u, {0xF0000000u}},
        {"NTFS adds nothing", "NTFS", 4, 9, {}, 2, {}},
    };
    for (const ChainCase& c : cases) EXPECT_EQ(Chain(c), c.expected) << c.what;
}

// The save engine's rules on FATs where they part from the walks': cluster 1
// is a link, SPF bounds nothing, a loop runs to the link limit, and FAT12
// needs a FAT like the other widths.
TEST(ClusterChain, SaveRulesWhereTheyDiffer) {
    const std::vector<ChainCase> cases = {
        {"FAT16 entry 1 is followed", "FAT16", 4, 9, {{2, 1}, {1, 0xFFFF}}, 2, {2, 1}},
        {"FAT32 entry 1 is followed", "FAT32", 4, 9, {{2, 1}, {1, 0x0FFFFFFF}}, 2, {2, 1}},
        {"FAT16 beyond SPF is read", "FAT16", 4, 1, {{2, 600}, {600, 700}, {700, 0xFFFF}}, 2, {2, 600, 700}},
        {"FAT16 loop runs to the limit", "FAT16", 4, 9, {{2, 3}, {3, 2}}, 2, {2, 3, 2, 3, 2, 3}},
        {"FAT12 without a FAT", "FAT12", 0, 9, {{2, 3}, {3, 0xFFF}}, 2, {2}},
        {"FAT12 end rules as the walks'", "FAT12", 4, 9, {{5, 1}, {1, 0xFF8}, {0xFF8, 0}}, 5, {5, 1, 0xFF8}},
    };
    for (const ChainCase& c : cases) EXPECT_EQ(Chain(c, 5), c.expected) << c.what;
    // The walks on the same FATs.
    EXPECT_EQ(Chain(cases[0]), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(Chain(cases[2]), (std::vector<std::uint32_t>{2, 600}));
    EXPECT_EQ(Chain(cases[3]), (std::vector<std::uint32_t>{2, 3}));
}

}  // namespace
