/*
 * Checks a queue that merges pending control changes. A later Put supersedes the waiting one of
 * the same kind and id and takes the later place in the order; Take hands over what is waiting and
 * empties the queue. The last test runs four writers against one taker.
 */
#include <gtest/gtest.h>

#include <thread>

#include "window/control_updates.h"

namespace salvora {
namespace {

using Kind = ControlUpdates::Kind;

TEST(ControlUpdates, ABurstLeavesTheLastChangeOfEachControlInTheOrderOfTheLastWrites) {
    ControlUpdates q;
    q.Put(Kind::Shown, 90001, "", 1);  // tree A shown ...
    for (int i = 0; i < 100000; ++i) q.Put(Kind::Text, 1187, "Removed " + std::to_string(i));
    q.Put(Kind::Shown, 90002, "", 1);  // ... then tree B: B must win
    q.Put(Kind::Progress, 1186, "", 40);
    q.Put(Kind::Progress, 1186, "", 41);
    q.Put(Kind::Text, 1322, "status");
    // Puts counts calls, not waiting entries: 1 + 100000 + 1 + 2 + 1 = 100005, while only five
    // distinct pairs of kind and id remain.
    EXPECT_EQ(q.Puts(), 100005u);
    EXPECT_FALSE(q.Empty());

    const std::vector<ControlUpdates::Update> taken = q.Take();
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken[0].kind, Kind::Shown);
    EXPECT_EQ(taken[0].id, 90001);
    EXPECT_EQ(taken[1].text, "Removed 99999");
    EXPECT_EQ(taken[2].id, 90002);
    EXPECT_EQ(taken[3].value, 41);
    EXPECT_EQ(taken[4].text, "status");
    EXPECT_TRUE(q.Empty());
    EXPECT_TRUE(q.Take().empty());
}

TEST(ControlUpdates, KindsOfOneControlStayApart) {
    ControlUpdates q;
    q.Put(Kind::Text, 1217, "S&top Searching");
    q.Put(Kind::Enabled, 1217, "", 0);
    q.Put(Kind::Text, 1217, "&Start Recovery");
    const auto taken = q.Take();
    ASSERT_EQ(taken.size(), 2u);
    // The second Text write moved the caption behind Enabled, which therefore comes out first.
    EXPECT_EQ(taken[0].kind, Kind::Enabled);
    EXPECT_EQ(taken[1].text, "&Start Recovery");
}

// Workers put while the window's thread takes: nothing is lost, the last
// write of each control is what remains.
TEST(ControlUpdates, PutsFromWorkersWhileTaking) {
    ControlUpdates q;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&q, w] {
            for (int i = 0; i <= 20000; ++i) q.Put(Kind::Progress, 1000 + w, "", i);
        });
    // Starting at -1 lets the first value, 0, pass the strict comparison in take, which also fails
    // on a repeated value.
    std::vector<int> last(4, -1);
    auto take = [&] {
        for (const auto& u : q.Take()) {
            EXPECT_GT(u.value, last[static_cast<std::size_t>(u.id - 1000)]) << "a control went back";
            last[static_cast<std::size_t>(u.id - 1000)] = u.value;
        }
    };
    for (int rounds = 0; rounds < 200; ++rounds) take();
    for (auto& t : workers) t.join();
    // The rounds may end before the workers do, so the rest is collected after the joins.
    take();
    EXPECT_EQ(last, (std::vector<int>(4, 20000)));
}

}  // namespace
}  // namespace salvora
