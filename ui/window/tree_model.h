#pragma once
// One tree of the window shown through an item model over the tree store.
// Workers insert into the store without waiting for the window; the window
// drains the store's journal on its own thread and hands each tree its
// changes. The model mirrors only the children of the items the view has
// opened (fetched): a folder tree of a million items costs the view the rows
// it shows, and the changes below closed folders are skipped in O(1). Inserts
// under one open parent come as one beginInsertRows per batch, never one per
// item. An index's internalId is the store's item handle.
#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QIcon>
#include <deque>
#include <unordered_map>
#include <vector>

#include "window/tree_store.h"

namespace salvora::ui {

class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    TreeModel(TreeStore& store, TreeId tree, QObject* parent = nullptr);

    TreeId Tree() const { return tree_; }
    // Queues the journal's changes of this tree; those below items the view
    // does not know are dropped at once (the model reads such an item whole
    // when the view comes to know it).
    void Queue(const TreeChange& change);
    // Applies queued changes, at most `budget` of them (0: all) and until the
    // deadline passes; true when some are left for the next round.
    bool Apply(std::size_t budget = 0, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    bool HasPending() const { return !pending_.empty(); }

    TreeItem ItemOf(const QModelIndex& index) const { return index.isValid() ? TreeItem(index.internalId()) : kNoItem; }
    // The index of an item of the store; the view is told of the item (its
    // ancestors' children fetched) when it was not yet. Invalid for an item
    // the store does not hold or whose insertion is still queued.
    QModelIndex IndexOf(TreeItem item) const;
    // True when the view has been told of the item.
    bool Knows(TreeItem item) const { return nodes_.count(item) != 0; }
    // True when the view has been told of the item's children.
    bool Fetched(TreeItem item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The program expanded, collapsed or selected an item: the view follows.
    void expandRequested(const QModelIndex& index);
    void collapseRequested(const QModelIndex& index);
    void selectRequested(const QModelIndex& index);

private:
    // What the view shows of an item it knows, kept here so that painting
    // never waits for the store's lock while a worker fills the store.
    struct Node {
        TreeItem parent = kNoItem;
        int row = 0;
        bool fetched = false;
        // Whether the item has children, while they are not fetched.
        bool kids = false;
        std::int8_t state = kNoCheck;
        int image = 0;
        QString text;
        QString toolTip;  // empty: the text is the tooltip
        std::vector<TreeItem> children;
    };
    // Adds items under parent (rows from `row` on) with what the store holds of them now.
    void Learn(TreeItem parent, const std::vector<TreeItem>& items, int row);
    void Refresh(TreeItem item);
    QModelIndex KnownIndex(TreeItem item) const;
    QModelIndex Reveal(TreeItem item);
    void Fetch(TreeItem item);
    const std::vector<TreeItem>& ChildrenOf(TreeItem item) const;
    void Forget(TreeItem item);
    std::size_t ApplyInserts(std::size_t budget, std::size_t done);

    TreeStore& store_;
    TreeId tree_;
    std::vector<TreeItem> top_;
    std::unordered_map<TreeItem, Node> nodes_;
    std::deque<TreeChange> pending_;
    // A shown item got its first child or lost its last: the view relays out once per round.
    bool expanderChanged_ = false;
    // The pictures by tree image number, made once per tree.
    std::vector<QIcon> images_;
};

}  // namespace salvora::ui
