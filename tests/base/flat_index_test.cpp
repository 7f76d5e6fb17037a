/*
 * Runs FlatIndex and FlatTextSet beside std::map and std::set, which serve as the models of right
 * behaviour. Both sides get the same insertions; sizes and lookups must then agree, and keys or
 * texts that were left out must not be found.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>

#include "base/flat_index.h"

namespace salvora {
namespace {

// Keys that share their low bits, sequential keys and random ones, checked
// against std::map across every growth of the index.
class FlatIndexKeys : public ::testing::TestWithParam<int> {};

// Kinds 0 to 2 give a new key for each i, so only kind 3 makes Emplace meet a key again. A key
// drawn at i = 10 and again at i = 500 must keep the value 10.
std::uint64_t KeyOf(int kind, std::uint64_t i, std::mt19937_64& rng) {
    switch (kind) {
        case 0: return i;
        case 1: return i << 32;  // only the high half differs
        case 2: return (i << 20) | 0xFFFFF;
        default: return rng() % 50000;  // repeats
    }
}

TEST_P(FlatIndexKeys, KeepsTheFirstValueOfEachKey) {
    FlatIndex index;
    std::map<std::uint64_t, std::uint32_t> model;
    std::mt19937_64 rng(11);
    for (std::uint32_t i = 0; i < 40000; ++i) {
        const std::uint64_t key = KeyOf(GetParam(), i, rng);
        auto [value, inserted] = index.Emplace(key, i);
        auto [it, fresh] = model.emplace(key, i);
        ASSERT_EQ(inserted, fresh);
        ASSERT_EQ(*value, it->second);
    }
    EXPECT_EQ(index.Size(), model.size());
    for (const auto& [key, value] : model) {
        const std::uint32_t* found = index.Find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, value);
    }
    // No kind yields this key: it is too large for kinds 0 and 3, its low half is not zero, and
    // its low 20 bits are not all ones.
    EXPECT_EQ(index.Find(0xDEADBEEF12345678ull), nullptr);
    index.Release();
    EXPECT_EQ(index.Find(model.begin()->first), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FlatIndexKeys, ::testing::Values(0, 1, 2, 3));

TEST(FlatTextSet, TellsTextsApartByTheirBytes) {
    FlatTextSet set;
    std::set<std::string> model;
    // Numerically equal texts such as "7" and "07" must stay two entries; i = 0 adds "0" and "00".
    for (int i = 0; i < 30000; ++i) {
        // Decimal texts and their forms with a leading zero.
        const std::string text = std::to_string(i * 7);
        for (const std::string& t : {text, "0" + text}) {
            set.Insert(t);
            model.insert(t);
        }
    }
    set.Insert("");
    model.insert("");
    EXPECT_EQ(set.Size(), model.size());
    for (const std::string& t : model) EXPECT_TRUE(set.Contains(t)) << t;
    EXPECT_FALSE(set.Contains("1"));
    // The length counts, so a text with a NUL after the 7 is not "7".
    EXPECT_FALSE(set.Contains(std::string("7\0", 2)));
    EXPECT_FALSE(set.Contains("000"));
    EXPECT_TRUE(set.Contains("07"));
    EXPECT_FALSE(FlatTextSet().Contains(""));
}

}  // namespace
}  // namespace salvora
