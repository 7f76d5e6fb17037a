// Cluster maps, the judgement of a file's clusters, and the name, type and
// state filters.
#include <gtest/gtest.h>

#include "base/file_filter.h"
#include "base/recoverability.h"

namespace salvora {
namespace {

// Ranges are placed to start or end inside a word, fill one exactly, or leave the map, where
// counting by words could go wrong.
TEST(ClusterBitmap, CountsClaimedClustersAcrossWordsAndPastTheEnd) {
    ClusterBitmap map(200);
    map.SetRange(60, 10);   // across the first word boundary
    map.SetRange(128, 64);  // one whole word
    map.Set(199);
    EXPECT_EQ(map.ClaimedIn(0, 60), 0u);
    // Clusters 55 to 74 hold the claimed 60 to 69; the next count takes 128 to 191 and 199, which
    // is 64 + 1.
    EXPECT_EQ(map.ClaimedIn(55, 20), 10u);
    EXPECT_EQ(map.ClaimedIn(120, 80), 65u);
    EXPECT_EQ(map.ClaimedIn(190, 20), 13u);  // 190, 191 and 199; 200..209 lie past the map
    // Clusters past the map count as claimed, so a file that points there is not taken for whole.
    EXPECT_EQ(map.ClaimedIn(1000, 5), 5u);
    EXPECT_TRUE(map.Claimed(200));
    EXPECT_FALSE(map.Claimed(70));
    // Bytes as NTFS stores them, placed from cluster 8.
    ClusterBitmap bytes(64);
    // The lowest bit is the first cluster: 0x81 claims 8 and 15, 0x00 leaves 16 to 23 free, and
    // 0xFF claims 24 to 31, ten in all.
    const std::uint8_t b[] = {0x81, 0x00, 0xFF};
    bytes.LoadBytes(b, sizeof b, 8);
    EXPECT_TRUE(bytes.Claimed(8));
    EXPECT_FALSE(bytes.Claimed(9));
    EXPECT_TRUE(bytes.Claimed(15));
    EXPECT_EQ(bytes.ClaimedIn(24, 8), 8u);
    EXPECT_EQ(bytes.ClaimedIn(0, 64), 10u);
}

struct JudgeCase {
    std::uint64_t clusters, claimed;
    bool firstClaimed;
    Recoverability state;
    const char* label;
};

class Judge : public ::testing::TestWithParam<JudgeCase> {};

// The label must also lead back to the state, whatever percentage it carries, because
// RecoverabilityOf gets nothing but the text.
TEST_P(Judge, StatesAndLabels) {
    const JudgeCase& c = GetParam();
    const RecoverabilityState s = JudgeRecoverability(c.clusters, c.claimed, c.firstClaimed);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(RecoverabilityLabel(s), c.label);
    EXPECT_EQ(RecoverabilityOf(c.label), c.state);
}

// The percentage of a partly overwritten file stays between 1 and 99: 1 of 1000 is 0.1% but shows
// 1, and 999 of 1000 is 99.9% but shows 99. A claimed first cluster makes the file overwritten
// even when the other nine of ten are free. A file without clusters has nothing to lose and is
// whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judge,
    ::testing::Values(JudgeCase{0, 0, false, Recoverability::Whole, "whole"},
                      JudgeCase{10, 0, false, Recoverability::Whole, "whole"},
                      JudgeCase{4, 1, false, Recoverability::PartlyOverwritten, "partly overwritten (25%)"},
                      JudgeCase{1000, 1, false, Recoverability::PartlyOverwritten, "partly overwritten (1%)"},
                      JudgeCase{1000, 999, false, Recoverability::PartlyOverwritten, "partly overwritten (99%)"},
                      JudgeCase{10, 1, true, Recoverability::Overwritten, "overwritten"},
                      JudgeCase{10, 10, false, Recoverability::Overwritten, "overwritten"}));

TEST(RecoverabilityLabels, AnythingElseIsUnknown) {
    EXPECT_EQ(RecoverabilityLabel({}), "unknown");
    EXPECT_EQ(RecoverabilityOf(""), Recoverability::Unknown);
    // The whole word must match; beginning with "whole" is not enough.
    EXPECT_EQ(RecoverabilityOf("wholesome"), Recoverability::Unknown);
}

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool match;
};

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcards, Match) {
    EXPECT_EQ(WildcardMatch(GetParam().pattern, GetParam().name), GetParam().match)
        << GetParam().pattern << " " << GetParam().name;
}

// Matching ignores case and must cover the entire name, so "report" refuses "report2". Parts
// between stars must follow in order: "xxaxxcxxb" has a, b and c, but no c after its b.
INSTANTIATE_TEST_SUITE_P(
    Cases, Wildcards,
    ::testing::Values(WildcardCase{"*.jpg", "IMG_0001.JPG", true}, WildcardCase{"*.jpg", "a.jpg.txt", false},
                      WildcardCase{"img_????.jpg", "IMG_0001.jpg", true}, WildcardCase{"img_?.jpg", "IMG_01.jpg", false},
                      WildcardCase{"caf?", "Caf\xC3\xA9", true},  // one character of two bytes
                      WildcardCase{"*a*b*c", "xxaxxbxxbxxc", true}, WildcardCase{"*a*b*c", "xxaxxcxxb", false},
                      WildcardCase{"", "", true}, WildcardCase{"*", "", true}, WildcardCase{"?", "", false},
                      WildcardCase{"report", "Report", true}, WildcardCase{"report", "report2", false}));

TEST(Wildcards, ManyStarsStayLinear) {
    // Back-tracking every star would take ages on this.
    const std::string name(20000, 'a');
    // The name holds no b, so the match can fail only after the stars have been tried against its
    // 20000 letters.
    EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*b", name));
}

// One filter grows step by step. Types, states and names each narrow the result, while entries
// within one group are alternatives.
TEST(FileFilter, TypesStatesAndNames) {
    FileFilter f;
    EXPECT_FALSE(f.Active());
    EXPECT_TRUE(f.Passes("anything", true, Recoverability::Overwritten));
    // A type is either a family name, which covers several extensions, or a single extension, here
    // given with its dot and in capitals.
    ASSERT_TRUE(f.AddType("pictures"));
    ASSERT_TRUE(f.AddType(".CSV"));
    EXPECT_TRUE(f.NamePasses("a.JPEG"));
    EXPECT_TRUE(f.NamePasses("sheet.csv"));
    EXPECT_FALSE(f.NamePasses("a.pdf"));
    // A name without a dot has no extension, even if it reads like one.
    EXPECT_FALSE(f.NamePasses("jpg"));
    // The second argument of Passes marks a deleted file. Live admits files that are not deleted
    // even when their state is unknown; a deleted one must be whole to pass here.
    f.AddState(StateFilter::Whole);
    f.AddState(StateFilter::Live);
    EXPECT_TRUE(f.Passes("a.jpg", true, Recoverability::Whole));
    EXPECT_TRUE(f.Passes("a.jpg", false, Recoverability::Unknown));
    EXPECT_FALSE(f.Passes("a.jpg", true, Recoverability::PartlyOverwritten));
    EXPECT_FALSE(f.Passes("a.jpg", true, Recoverability::Unknown));
    f.names = {"holiday*", "*beach*"};
    EXPECT_TRUE(f.Passes("Holiday 1.jpg", true, Recoverability::Whole));
    EXPECT_TRUE(f.Passes("the BEACH.png", false, Recoverability::Unknown));
    // Type and state would let this file pass; only the name patterns refuse it.
    EXPECT_FALSE(f.Passes("home.jpg", true, Recoverability::Whole));
    EXPECT_EQ(FamilyOf("x.Mp4"), "video");
    EXPECT_EQ(FamilyOf("x"), "");
    EXPECT_FALSE(ParseStateFilter("partly overwritten"));
}

}  // namespace
}  // namespace salvora
