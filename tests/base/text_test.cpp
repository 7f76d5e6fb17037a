#include <gtest/gtest.h>

#include "base/text.h"

namespace salvora {
namespace {

TEST(Text, DecimalWrapsAt32Bits) {
    struct Case { const char* text; std::int32_t value; };
    for (const Case& c : {Case{"4294967295", -1}, Case{"4294967296", 0}, Case{"268435455", 268435455},
                          Case{"-5", -5}, Case{" 17x", 17}, Case{"", 0}, Case{"x1", 0}}) {
        EXPECT_EQ(DecimalToInt32(c.text), c.value) << c.text;
    }
    EXPECT_EQ(DecimalToInt64("5000000000"), 5000000000LL);
}

TEST(Text, Utf16DecodesPairsAndFlagsLoneSurrogates) {
    std::string out;
    const std::uint16_t resume[] = {'R', 0xE9, 's', 'u', 'm', 0xE9};
    EXPECT_TRUE(Utf16ToUtf8(resume, out));
    EXPECT_EQ(out, "R\xC3\xA9sum\xC3\xA9");
    out.clear();
    const std::uint16_t cjk[] = {0x5831, 0x544A, 0xD83D, 0xDE00};
    EXPECT_TRUE(Utf16ToUtf8(cjk, out));
    EXPECT_EQ(out, "\xE5\xA0\xB1\xE5\x91\x8A\xF0\x9F\x98\x80");
    out.clear();
    const std::uint16_t lone[] = {'a', 0xD800, 'b'};
    EXPECT_FALSE(Utf16ToUtf8(lone, out));
}

TEST(Text, Utf8CutNeverSplitsASequence) {
    std::string s = "ab\xE5\xA0\xB1";  // 5 bytes
    EXPECT_EQ(CutToBufferUtf8(s, 5), "ab");
    EXPECT_EQ(CutToBufferUtf8(s, 6), s);
    EXPECT_EQ(CutToBuffer(s, 4), "ab\xE5");
}

}  // namespace
}  // namespace salvora
