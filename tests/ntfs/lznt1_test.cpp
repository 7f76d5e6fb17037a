// LZNT1 chunks built by hand: literals and back-references whose split
// between offset and length moves with the position, plain chunks, the
// zero gap a short chunk leaves, and damaged input that must stay inside
// the buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ntfs/lznt1.h"

namespace salvora {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Chunk(bool compressed, const Bytes& body) {
    const std::uint16_t header = static_cast<std::uint16_t>((body.size() - 1) | 0x3000u | (compressed ? 0x8000u : 0));
    Bytes b{static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8)};
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

std::string Text(const Bytes& out, std::size_t n) { return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)); }

TEST(Lznt1, LiteralsAndBackReferences) {
    // "abc", then 9 bytes from 3 back (4 offset bits at position 3).
    Bytes out(64, 0xEE);
    auto r = DecompressLznt1(Chunk(true, {0x08, 'a', 'b', 'c', 0x06, 0x20}), out);
    EXPECT_FALSE(r.damaged);
    ASSERT_EQ(r.produced, 12u);
    EXPECT_EQ(Text(out, 12), "abcabcabcabc");

    // 17 literals, then a reference at position 17: 5 offset bits, 11
    // length bits. 17 back, 4 long: "abcd".
    Bytes body{0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0x02, 'q'};
    const std::uint16_t token = static_cast<std::uint16_t>((16u << 11) | (4 - 3));
    body.push_back(static_cast<std::uint8_t>(token));
    body.push_back(static_cast<std::uint8_t>(token >> 8));
    r = DecompressLznt1(Chunk(true, body), out);
    EXPECT_FALSE(r.damaged);
    ASSERT_EQ(r.produced, 21u);
    EXPECT_EQ(Text(out, 21), "abcdefghijklmnopqabcd");
}

TEST(Lznt1, PlainChunkAndTheGapOfAShortChunk) {
    // A compressed chunk of 3 bytes stands for 4096; the plain one after it
    // starts at 4096.
    Bytes in = Chunk(true, {0x00, 'x', 'y', 'z'});
    const Bytes plain = Chunk(false, Bytes(4096, 'p'));
    in.insert(in.end(), plain.begin(), plain.end());
    in.insert(in.end(), {0, 0});  // end of the unit
    in.insert(in.end(), {'j', 'u', 'n', 'k'});
    Bytes out(3 * 4096, 0xEE);
    const auto r = DecompressLznt1(in, out);
    EXPECT_FALSE(r.damaged);
    ASSERT_EQ(r.produced, 8192u);
    EXPECT_EQ(Text(out, 3), "xyz");
    EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 4096), Bytes(4093, 0));
    EXPECT_EQ(Bytes(out.begin() + 4096, out.begin() + 8192), Bytes(4096, 'p'));
    EXPECT_EQ(out[8192], 0xEE);  // nothing past the end marker
}

struct DamageCase {
    const char* name;
    Bytes in;
    std::size_t produced;
};
class Lznt1Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Lznt1Damage, StopsWithWhatCameBefore) {
    const DamageCase& c = GetParam();
    Bytes out(8192, 0xEE);
    const auto r = DecompressLznt1(c.in, out);
    EXPECT_TRUE(r.damaged);
    EXPECT_EQ(r.produced, c.produced);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Lznt1Damage,
    ::testing::Values(
        // Stored length past the input.
        DamageCase{"chunk_past_input", {0x10, 0xB0, 0x00, 'a'}, 0},
        // A reference as the first token: nothing to copy from.
        DamageCase{"reference_at_start", Chunk(true, {0x01, 0x00, 0x00}), 0},
        // 2 bytes written, a reference 3 back.
        DamageCase{"reference_before_start", Chunk(true, {0x04, 'a', 'b', 0x00, 0x20}), 2},
        // A token cut after its first byte.
        DamageCase{"token_cut", Chunk(true, {0x02, 'a', 0x00}), 1}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// Random bytes and random chunks never reach outside either buffer (the
// sanitizer build watches) and never claim more than the output holds.
TEST(Lznt1, RandomInputStaysInBounds) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        Bytes in(rng() % 9000);
        for (auto& b : in) b = static_cast<std::uint8_t>(rng());
        if (round % 2 && in.size() > 2) {
            const std::uint16_t h = static_cast<std::uint16_t>(0xB000 | ((in.size() - 3) & 0x0FFF));
            in[0] = static_cast<std::uint8_t>(h);
            in[1] = static_cast<std::uint8_t>(h >> 8);
        }
        Bytes out(rng() % 20000);
        const auto r = DecompressLznt1(in, out);
        EXPECT_LE(r.produced, out.size());
    }
}

}  // namespace
}  // namespace salvora
