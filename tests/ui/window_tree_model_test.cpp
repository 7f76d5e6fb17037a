// The folder tree's item model over the tree store: batches of changes under
// many parents drained in slices, removals, children told to the view only
// when it opens their parent, and a program's expansion followed by the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTreeView>
#include <random>
#include <string>
#include <thread>

#include "tests/ui/window_fixture.h"
#include "ui/window/tree_model.h"
#include "window/tree_store.h"

namespace salvora::testing {
namespace {

constexpr TreeId kTree = TreeId::Folder;

// The model's tree as the view may read it, every closed item fetched first.
std::string ModelDump(ui::TreeModel& model, const QModelIndex& parent = QModelIndex(), int depth = 0) {
    std::string out;
    if (model.canFetchMore(parent)) model.fetchMore(parent);
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        EXPECT_EQ(model.parent(index), parent);
        out += std::string(std::size_t(depth) * 2, ' ') + model.data(index).toString().toStdString() + '\n';
        out += ModelDump(model, index, depth + 1);
    }
    return out;
}

void Drain(TreeStore& store, ui::TreeModel& model, std::size_t budget) {
    for (const TreeChange& c : store.TakeChanges())
        if (c.tree == kTree) model.Queue(c);
    while (model.Apply(budget)) {
    }
}

struct ModelFixture {
    TreeStore store;
    ui::TreeModel model{store, kTree};
    QTreeView view;
    ModelFixture() {
        store.SetJournal(true);
        view.setModel(&model);
        QObject::connect(&model, &ui::TreeModel::expandRequested, &view, [this](const QModelIndex& i) { view.expand(i); });
        QObject::connect(&model, &ui::TreeModel::collapseRequested, &view,
                         [this](const QModelIndex& i) { view.collapse(i); });
        view.resize(300, 400);
        view.show();
    }
};

TEST(TreeModel, InsertsAndRemovalsUnderManyParentsReachTheViewInBatches) {
    ModelFixture f;
    const TreeItem root = f.store.Insert(kTree, kNoItem, "Root", 2, 2);
    Drain(f.store, f.model, 0);
    f.view.expand(f.model.IndexOf(root));
    QApplication::processEvents();

    // Inserts interleaved over 40 parents, with grandchildren and deletions
    // among them, drained in small slices while the view shows the root.
    std::mt19937 rng(15);
    std::vector<TreeItem> parents, all;
    for (int p = 0; p < 40; ++p) parents.push_back(f.store.Insert(kTree, root, "P" + std::to_string(p), 3, 3));
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    for (int round = 0; round < 30; ++round) {
        for (int k = 0; k < 60; ++k) {
            const TreeItem under = parents[rng() % parents.size()];
            for (int run = 0; run < 5; ++run)
                all.push_back(f.store.Insert(kTree, under, "c" + std::to_string(all.size()), 3, 3));
            if (k % 7 == 0) f.store.Insert(kTree, all[rng() % all.size()], "g", 3, 3);
            if (k % 11 == 0) f.store.Delete(kTree, all[rng() % all.size()]);
        }
        if (round == 10) f.view.expand(f.model.IndexOf(parents[3]));
        if (round == 20) f.store.Delete(kTree, parents[5]);
        Drain(f.store, f.model, 97);
        QApplication::processEvents();
    }
    // One announcement per run of inserts under an open parent, none under closed ones.
    EXPECT_LT(inserted.count(), 40 + 30 * 60);
    EXPECT_EQ(ModelDump(f.model), f.store.Dump(kTree));
    // Every item the view was told of sits at the store's row.
    for (TreeItem item : all) {
        if (!f.store.Contains(kTree, item)) {
            EXPECT_FALSE(f.model.Knows(item));
            continue;
        }
        const QModelIndex index = f.model.IndexOf(item);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.row(), f.store.Row(kTree, item));
        EXPECT_EQ(f.model.ItemOf(index.parent()), f.store.Parent(kTree, item));
    }
}

TEST(TreeModel, ClosedFoldersCostTheViewNothingUntilOpened) {
    ModelFixture f;
    const TreeItem root = f.store.Insert(kTree, kNoItem, "Root", 2, 2);
    const TreeItem a = f.store.Insert(kTree, root, "A", 3, 3);
    const TreeItem b = f.store.Insert(kTree, root, "B", 3, 3);
    f.store.Expand(kTree, root);
    Drain(f.store, f.model, 0);
    QApplication::processEvents();
    ASSERT_TRUE(f.view.isExpanded(f.model.IndexOf(root)));

    // A tree build opens every folder to name its children and closes it again.
    std::vector<TreeItem> deep;
    for (int i = 0; i < 1000; ++i) deep.push_back(f.store.Insert(kTree, a, "a" + std::to_string(i), 3, 3));
    for (TreeItem d : deep) f.store.Insert(kTree, d, "leaf", 3, 3);
    for (TreeItem d : deep) f.store.Expand(kTree, d);
    for (TreeItem d : deep) f.store.Collapse(kTree, d);
    Drain(f.store, f.model, 0);
    QApplication::processEvents();
    EXPECT_FALSE(f.model.Fetched(a));
    EXPECT_FALSE(f.model.Knows(deep[0]));
    EXPECT_TRUE(f.model.hasChildren(f.model.IndexOf(a)));
    EXPECT_FALSE(f.model.hasChildren(f.model.IndexOf(b)));

    // The user opens A: its children come, closed, their own children not yet.
    f.view.expand(f.model.IndexOf(a));
    QApplication::processEvents();
    EXPECT_EQ(f.model.rowCount(f.model.IndexOf(a)), 1000);
    EXPECT_FALSE(f.view.isExpanded(f.model.IndexOf(deep[7])));
    EXPECT_FALSE(f.model.Fetched(deep[7]));

    // B gets its first child while closed: the view learns it has children.
    f.store.Insert(kTree, b, "late", 3, 3);
    Drain(f.store, f.model, 0);
    EXPECT_TRUE(f.model.hasChildren(f.model.IndexOf(b)));
    EXPECT_EQ(f.model.rowCount(f.model.IndexOf(b)), 0);

    // A program's selection of a folder deep in a closed branch reveals it.
    const TreeItem hidden = f.store.Child(kTree, deep[500], 0);
    f.store.Select(kTree, hidden);
    QSignalSpy selected(&f.model, &ui::TreeModel::selectRequested);
    Drain(f.store, f.model, 0);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(f.model.ItemOf(selected.at(0).at(0).value<QModelIndex>()), hidden);
    EXPECT_EQ(ModelDump(f.model), f.store.Dump(kTree));
}

// A worker's programmatic expand runs the expansion step before it returns;
// the view then shows the item open with its children.
TEST(TreeModel, AProgramsExpandRunsTheExpansionStepFirstAndTheViewFollows) {
    WindowFixture f;
    ui::CWizardDlg& w = f.window;
    const TreeItem root = w.InsertItem(kTree, kNoItem, "Root", 2, 2);
    const TreeItem folder = w.InsertItem(kTree, root, "Folder", 3, 3);
    std::atomic<int> stepsRun{0};
    w.SetExpandingHandler([&](TreeId tree, TreeItem item, bool expanding) {
        if (tree == kTree && item == folder && expanding) {
            // The expansion step names the folder's children.
            w.InsertItem(kTree, folder, "Named child", 3, 3);
            ++stepsRun;
        }
    });
    int seenWhenReturned = -1;
    std::thread worker([&] {
        w.Expand(kTree, root);
        w.Expand(kTree, folder);
        seenWhenReturned = stepsRun.load();
        w.Expand(kTree, folder);  // only the first expansion runs the step
    });
    worker.join();
    EXPECT_EQ(seenWhenReturned, 1);
    EXPECT_EQ(stepsRun.load(), 1);
    w.Show(ctl::kFolderTreeView, true);
    w.SyncViews();
    QApplication::processEvents();
    QTreeView* view = w.TreeView(kTree);
    const QModelIndex index = w.Model(kTree)->IndexOf(folder);
    ASSERT_TRUE(index.isValid());
    EXPECT_TRUE(view->isExpanded(index));
    ASSERT_EQ(w.Model(kTree)->rowCount(index), 1);
    EXPECT_EQ(w.Model(kTree)->index(0, 0, index).data().toString(), QStringLiteral("Named child"));
}

}  // namespace
}  // namespace salvora::testing
