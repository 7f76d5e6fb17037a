/*
 * Checks the text helpers by tables of input and expected output: number parsing, conversion and
 * repair of Unicode, cutting to a buffer size, numbered file names, byte counts and progress
 * times. The helpers are called directly with no shared state, so the tests may run in any order.
 * Expected strings are spelled as raw UTF-8 bytes where the exact encoding matters.
 */
#include <gtest/gtest.h>

#include "base/text.h"

namespace salvora {
namespace {

TEST(Text, DecimalWrapsAt32Bits) {
    struct Case { const char* text; std::int32_t value; };
    // Values wrap modulo 2^32: 4294967295 is 2^32 - 1 and becomes -1, and one more becomes 0.
    // Leading blanks are skipped, parsing stops at the first character that is no digit, and text
    // without digits gives 0.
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
    // The last two units form one pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four
    // bytes in UTF-8.
    const std::uint16_t cjk[] = {0x5831, 0x544A, 0xD83D, 0xDE00};
    EXPECT_TRUE(Utf16ToUtf8(cjk, out));
    EXPECT_EQ(out, "\xE5\xA0\xB1\xE5\x91\x8A\xF0\x9F\x98\x80");
    out.clear();
    // 0xD800 must be followed by a low surrogate, and 'b' is none. Only the result is checked
    // here, not the text left in out.
    const std::uint16_t lone[] = {'a', 0xD800, 'b'};
    EXPECT_FALSE(Utf16ToUtf8(lone, out));
}

TEST(Text, Utf8StrictReadingAndRepair) {
    struct Case {
        std::string in;
        bool wellFormed;
        std::string repaired;
    };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // Repair puts one U+FFFD for each byte it can't use, not one for each broken sequence. For ED
    // A0 80, A0 may not follow ED, so all three bytes are replaced one by one.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9\xE5\xA0\xB1\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true, "\xC3\xA9\xE5\xA0\xB1\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"\xC2\x9B", true, "\xC2\x9B"},                    // a C1 control is well-formed
        {"a\xC0\xAF", false, "a" + r + r},                // overlong '/'
        {"\xE0\x80\xAF", false, r + r + r},              // overlong, three bytes
        {"\xED\xA0\x80", false, r + r + r},              // a surrogate
        {"\xF4\x90\x80\x80", false, r + r + r + r},     // above U+10FFFF
        {"\xE5\xA0", false, r + r},                      // cut
        {"\x9B" "x", false, r + "x"},                       // a stray continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsWellFormedUtf8(c.in), c.wellFormed) << c.in;
        EXPECT_EQ(WellFormedUtf8(c.in), c.repaired) << c.in;
    }
}

TEST(Text, Utf8CutNeverSplitsASequence) {
    std::string s = "ab\xE5\xA0\xB1";  // 5 bytes
    // The size counts the terminating zero, so 5 leaves room for 4 bytes. The three-byte character
    // after "ab" would need 5 and is dropped whole, while size 6 fits everything.
    EXPECT_EQ(CutToBufferUtf8(s, 5), "ab");
    EXPECT_EQ(CutToBufferUtf8(s, 6), s);
    // The plain version cuts by bytes alone: size 4 keeps 3 bytes and leaves the first byte of the
    // character behind.
    EXPECT_EQ(CutToBuffer(s, 4), "ab\xE5");
}

TEST(Text, NumberedNamesKeepTheExtension) {
    struct Case {
        const char* name;
        unsigned n;
        const char* numbered;
    };
    // The number goes before the last dot only, so "archive.tar.gz" keeps just ".gz" as its
    // extension. A very long ending counts as part of the name, and the number is put after it.
    const Case cases[] = {
        {"Household budget 2026.csv", 2, "Household budget 2026 (2).csv"},
        {"README", 3, "README (3)"},
        {".bashrc", 2, ".bashrc (2)"},             // a dot file has no extension
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"odd.extension-far-too-long", 2, "odd.extension-far-too-long (2)"},
    };
    for (const Case& c : cases) EXPECT_EQ(NumberedName(c.name, c.n), c.numbered) << c.name;
    // At the length limit the stem gives way, never inside a character.
    const std::string longName = std::string(250, 'a') + "\xC3\xA9" + ".docx";
    // The name has 250 + 2 + 5 = 257 bytes. " (12).docx" takes 10 of the 255 allowed, which leaves
    // at most 245 for the stem, so the two-byte character goes as a whole.
    const std::string numbered = NumberedName(longName, 12);
    EXPECT_LE(numbered.size(), 255u);
    EXPECT_TRUE(IsWellFormedUtf8(numbered));
    EXPECT_TRUE(EndsWith(numbered, " (12).docx"));
}

TEST(Text, ByteCountsForPeople) {
    EXPECT_EQ(ByteCountText(0), "0 bytes");
    EXPECT_EQ(ByteCountText(1), "1 byte");
    EXPECT_EQ(ByteCountText(1023), "1023 bytes");
    // Units step by 1024: 1536 / 1024 = 1.5. Whole results such as 700 MB carry no decimals.
    EXPECT_EQ(ByteCountText(1536), "1.5 KB");
    EXPECT_EQ(ByteCountText(700ull << 20), "700 MB");
    EXPECT_EQ(ByteCountText(18ull << 40), "18 TB");
}

struct TimesCase {
    std::int64_t elapsedMs;
    int percent;
    const char* text;
};

// Runs the one test body below once per TimesCase, so a new case needs only a new entry in the
// list.
struct ProgressTimes : ::testing::TestWithParam<TimesCase> {};

TEST_P(ProgressTimes, ElapsedAlwaysAndLeftOnceThePaceIsKnown) {
    EXPECT_EQ(ProgressTimesText(GetParam().elapsedMs, GetParam().percent), GetParam().text);
}

// Time left is elapsed * (100 - percent) / percent: 30 s at 25 percent gives 30 * 75 / 25 = 90 s.
// It is omitted below the threshold and at 100 percent. A negative elapsed time counts as 0, and
// hours appear only once there is a full one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTimes,
    ::testing::Values(TimesCase{0, 0, "00:00 elapsed"},
                      // The command line's own line at a quarter of the way.
                      TimesCase{30000, 25, "00:30 elapsed, 01:30 left"},
                      // Too early for a pace: no guess.
                      TimesCase{59999, kTimeLeftFromPercent - 1, "00:59 elapsed"},
                      TimesCase{3000, kTimeLeftFromPercent, "00:03 elapsed, 01:37 left"},
                      TimesCase{3723000, 50, "1:02:03 elapsed, 1:02:03 left"},
                      TimesCase{5000, 100, "00:05 elapsed"},
                      TimesCase{-5000, 40, "00:00 elapsed, 00:00 left"},
                      // Far past any real run, and no overflow into a negative time.
                      TimesCase{std::int64_t(1) << 52, 99, "1250999896:29:30 elapsed, 12636362:35:26 left"}));

}  // namespace
}  // namespace salvora
