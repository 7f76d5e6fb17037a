/*
 * Exercises the tree model behind the window and the elapsed-time text beside a progress bar. The
 * store hands out item handles per tree and, once its journal is switched on, records each
 * effective change; a view calls TakeChanges to drain that record and can rebuild the tree from it
 * without scanning the store. The tests cover handle reuse, tooltips, the exact journal of a short
 * edit sequence, the notification on first expansion, and a drain running against a writing
 * thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/recording_window.h"
#include "window/progress_clock.h"
#include "window/tree_store.h"

namespace salvora {
namespace {

using Kind = TreeChange::Kind;

TEST(TreeStore, RowsFollowDeletionsAndDeadHandlesNeverComeBack) {
    TreeStore store;
    const TreeItem root = store.Insert(TreeId::Folder, kNoItem, "Root", 2, 2);
    TreeItem kids[4];
    for (int i = 0; i < 4; ++i) kids[i] = store.Insert(TreeId::Folder, root, "k" + std::to_string(i), 3, 3);
    const TreeItem grandchild = store.Insert(TreeId::Folder, kids[1], "g", 3, 3);

    // Deleting k1 takes its child g along and closes the gap: k2 moves from row 2 to 1, k3 from 3
    // to 2.
    store.Delete(TreeId::Folder, kids[1]);
    EXPECT_FALSE(store.Contains(TreeId::Folder, grandchild));
    EXPECT_EQ(store.ChildCount(TreeId::Folder, root), 3);
    EXPECT_EQ(store.Row(TreeId::Folder, kids[2]), 1);
    EXPECT_EQ(store.Row(TreeId::Folder, kids[3]), 2);
    EXPECT_EQ(store.Child(TreeId::Folder, root, 1), kids[2]);
    EXPECT_EQ(store.NextSibling(TreeId::Folder, kids[0]), kids[2]);

    // The freed slots are used again, but under new handles.
    const TreeItem again = store.Insert(TreeId::Folder, root, "new", 3, 3);
    // Two items were deleted, k1 and g, so it takes two inserts to use both freed slots.
    const TreeItem again2 = store.Insert(TreeId::Folder, root, "new2", 3, 3);
    for (TreeItem stale : {kids[1], grandchild}) {
        EXPECT_NE(again, stale);
        EXPECT_NE(again2, stale);
        EXPECT_EQ(store.Text(TreeId::Folder, stale), "");
        // A dead parent yields kNoItem and adds nothing; an orphan would also show up in the dump
        // and the count below.
        EXPECT_EQ(store.Insert(TreeId::Folder, stale, "orphan", 3, 3), kNoItem);
    }
    // A handle belongs to its own tree only.
    EXPECT_FALSE(store.Contains(TreeId::Disk, root));
    EXPECT_EQ(store.Dump(TreeId::Folder), "Root\n  k0\n  k2\n  k3\n  new\n  new2\n");
    // Root, k0, k2, k3, new and new2 make six.
    EXPECT_EQ(store.ItemCount(), 6u);
}

// A disk's tooltip lives beside its item: read with the item, changed through
// the journal, and gone with it (a reused slot never shows an old one).
TEST(TreeStore, TooltipsFollowTheirItem) {
    TreeStore store;
    const TreeItem a = store.Insert(TreeId::Disk, kNoItem, "carve.img (64.0 MB)", 1, 1);
    const TreeItem b = store.Insert(TreeId::Disk, kNoItem, "other", 1, 1);
    store.SetJournal(true);
    store.SetToolTip(TreeId::Disk, a, "/tmp/a/carve.img");
    store.SetToolTip(TreeId::Disk, a, "/tmp/a/carve.img");  // unchanged: no change journalled
    // The handle b comes from the Disk tree, so under Folder it matches no item: nothing is
    // journalled and b keeps its empty tooltip.
    store.SetToolTip(TreeId::Folder, b, "wrong tree");
    const std::vector<TreeChange> changes = store.TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].item, a);
    EXPECT_EQ(store.ToolTip(TreeId::Disk, a), "/tmp/a/carve.img");
    EXPECT_EQ(store.ToolTip(TreeId::Disk, b), "");
    EXPECT_EQ(store.Data(TreeId::Disk, a).toolTip, "/tmp/a/carve.img");
    std::vector<std::string> seen;
    // The callback must check both pointers: the view itself, and its toolTip, which is null for b
    // because that item has none.
    store.ReadEach(TreeId::Disk, {a, b}, [&](std::size_t, const TreeItemView* v) {
        seen.push_back(v && v->toolTip ? *v->toolTip : "-");
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"/tmp/a/carve.img", "-"}));
    store.Delete(TreeId::Disk, a);
    // Inserted right after the deletion so that it can land in the slot a has left.
    const TreeItem c = store.Insert(TreeId::Disk, kNoItem, "new", 1, 1);
    EXPECT_EQ(store.ToolTip(TreeId::Disk, c), "");
    store.SetToolTip(TreeId::Disk, c, "/dev/sdb");
    // An empty string takes the tooltip away again.
    store.SetToolTip(TreeId::Disk, c, "");
    EXPECT_EQ(store.ToolTip(TreeId::Disk, c), "");
}

// The clock beside a bar starts with the bar, starts over when the bar does
// (a new phase of the scan) and when it was hidden.
TEST(ProgressClock, StartsWithTheBarAndOverWithIt) {
    ProgressClock clock;
    EXPECT_EQ(clock.Observe(false, 0, 1000), "");
    EXPECT_EQ(clock.Observe(true, 0, 5000), "00:00 elapsed");
    // At 1 percent no remaining time is shown yet, only the ten seconds since the bar appeared at
    // 5000 ms.
    EXPECT_EQ(clock.Observe(true, 1, 15000), "00:10 elapsed");
    // The time left is elapsed * (100 - percent) / percent: 30 s * 75 / 25 = 90 s. A second later,
    // at the same percentage, 31 s * 3 = 93 s.
    EXPECT_EQ(clock.Observe(true, 25, 35000), "00:30 elapsed, 01:30 left");
    EXPECT_EQ(clock.Observe(true, 25, 36000), "00:31 elapsed, 01:33 left");  // the bar stuck: time still moves
    // A fall from 25 to 2 counts as a new phase, so 40000 becomes the new start and the next line
    // measures ten seconds from there.
    EXPECT_EQ(clock.Observe(true, 2, 40000), "00:00 elapsed");
    EXPECT_EQ(clock.Observe(true, 50, 50000), "00:10 elapsed, 00:10 left");
    EXPECT_EQ(clock.Observe(false, 50, 60000), "");
    // Hiding the bar dropped the old start, so the clock begins again at zero although the
    // percentage is still 50.
    EXPECT_EQ(clock.Observe(true, 50, 70000), "00:00 elapsed, 00:00 left");
}

TEST(TreeStore, JournalReplaysEveryChangeInOrder) {
    TreeStore store;
    store.Insert(TreeId::Disk, kNoItem, "before the view", 0, 0);  // not journalled
    store.SetJournal(true);
    const TreeItem a = store.Insert(TreeId::Folder, kNoItem, "a", 0, 0);
    const TreeItem b = store.Insert(TreeId::Folder, a, "b", 0, 0);
    store.SetText(TreeId::Folder, b, "b2");
    store.SetText(TreeId::Folder, b, "b2");  // unchanged: nothing to tell
    store.SetCheckState(TreeId::Folder, b, kChecked);
    store.Expand(TreeId::Folder, a);
    store.Collapse(TreeId::Folder, a);
    store.Select(TreeId::Folder, b);
    store.Delete(TreeId::Folder, b);
    store.Clear(TreeId::Folder);

    const std::vector<TreeChange> changes = store.TakeChanges();
    // Each tuple is kind, item, parent, row. Only Inserted and Removed carry a position, and
    // Removed gives the one the item had; the others leave kNoItem and -1. Text and check state
    // both arrive as Changed, so a view has to read the new value from the store. Ten calls follow
    // SetJournal and one of them changes nothing, which leaves nine entries.
    const std::vector<std::tuple<Kind, TreeItem, TreeItem, int>> expected = {
        {Kind::Inserted, a, kNoItem, 0}, {Kind::Inserted, b, a, 0},         {Kind::Changed, b, kNoItem, -1},
        {Kind::Changed, b, kNoItem, -1}, {Kind::Expanded, a, kNoItem, -1},  {Kind::Collapsed, a, kNoItem, -1},
        {Kind::Selected, b, kNoItem, -1}, {Kind::Removed, b, a, 0},         {Kind::Reset, kNoItem, kNoItem, -1},
    };
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].kind, std::get<0>(expected[i])) << i;
        EXPECT_EQ(changes[i].item, std::get<1>(expected[i])) << i;
        EXPECT_EQ(changes[i].parent, std::get<2>(expected[i])) << i;
        EXPECT_EQ(changes[i].row, std::get<3>(expected[i])) << i;
    }
    EXPECT_TRUE(store.TakeChanges().empty());
    // The selected item was deleted, so the store must not go on naming it.
    EXPECT_EQ(store.Selected(TreeId::Folder), kNoItem);
}

TEST(MemoryWindow, FirstExpansionNotifiesOnceAndTheHandlerMayGrowTheTree) {
    testing::RecordingWindow w;
    const TreeItem root = w.InsertItem(TreeId::Folder, kNoItem, "Root", 2, 2);
    int calls = 0;
    w.SetExpandingHandler([&](TreeId tree, TreeItem item, bool) {
        ++calls;
        w.InsertItem(tree, item, "named on expansion", 3, 3);
    });
    w.Expand(TreeId::Folder, root);
    w.Collapse(TreeId::Folder, root);
    // The second expansion must not call the handler again, or the tree would get a second "named
    // on expansion" child.
    w.Expand(TreeId::Folder, root);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w.ExpandingNotifications(), 1);
    EXPECT_EQ(w.DumpTree(TreeId::Folder), "Root\n  named on expansion\n");
}

// A view drains the journal while a worker builds the tree: replaying the
// changes must give the same tree the store holds.
TEST(TreeStore, ViewDrainingWhileAWorkerInsertsSeesEveryItemOnce) {
    TreeStore store;
    store.SetJournal(true);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        TreeItem parent = store.Insert(TreeId::Folder, kNoItem, "Root", 2, 2);
        for (int i = 0; i < 20000; ++i) {
            const TreeItem item = store.Insert(TreeId::Folder, parent, "f", 3, 3);
            // Items at i = 0, 100, 200 and so on become parents, while those deleted are at 999,
            // 1999 and so on. A deleted item is therefore a leaf, and each deletion removes
            // exactly one item from the count.
            if (i % 100 == 0) parent = item;
            if (i % 1000 == 999) store.Delete(TreeId::Folder, item);
        }
        // Set after the last change, so a reader that sees true knows the journal will get no more
        // entries.
        done = true;
    });
    std::size_t alive = 0;
    for (;;) {
        // The flag is read before draining. Read afterwards, it could turn true between the drain
        // and the check, and the changes made in that gap would never be counted.
        const bool last = done.load();
        // The worker may already have deleted c.item when this entry is handled, so Data has to
        // cope with a handle that is no longer alive.
        for (const TreeChange& c : store.TakeChanges()) {
            if (c.kind == Kind::Inserted) ++alive;
            if (c.kind == Kind::Removed) --alive;
            (void)store.Data(TreeId::Folder, c.item);  // reads race with the writer
        }
        if (last) break;
        std::this_thread::yield();
    }
    worker.join();
    // Both sides should reach 1 + 20000 - 20 = 19981.
    EXPECT_EQ(alive, store.ItemCount());
}

}  // namespace
}  // namespace salvora
