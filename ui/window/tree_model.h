#pragma once
// One tree of the window shown through an item model over the tree store.
// Workers insert into the store without waiting for the window; the window
// drains the store's journal on its own thread and hands each tree its
// changes. The model keeps a mirror of the children it has announced, so the
// view only ever sees rows it was told about: inserts under one parent come
// as one beginInsertRows per batch, never one per item. An index's
// internalId is the store's item handle.
#include <QAbstractItemModel>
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
    // Queues the journal's changes of this tree.
    void Queue(const TreeChange& change) { pending_.push_back(change); }
    // Applies queued changes, at most `budget` of them (0: all); true when
    // some are left for the next round.
    bool Apply(std::size_t budget = 0);
    bool HasPending() const { return !pending_.empty(); }

    TreeItem ItemOf(const QModelIndex& index) const { return index.isValid() ? TreeItem(index.internalId()) : kNoItem; }
    // The index of an item the view has been told about; invalid otherwise.
    QModelIndex IndexOf(TreeItem item) const;
    bool Knows(TreeItem item) const { return nodes_.count(item) != 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The program expanded, collapsed or selected an item: the view follows.
    void expandRequested(const QModelIndex& index);
    void collapseRequested(const QModelIndex& index);
    void selectRequested(const QModelIndex& index);

private:
    struct Node {
        TreeItem parent = kNoItem;
        int row = 0;
        std::vector<TreeItem> children;
    };
    const std::vector<TreeItem>& ChildrenOf(TreeItem item) const;
    std::vector<TreeItem>* MutableChildrenOf(TreeItem item);
    void Forget(TreeItem item);

    TreeStore& store_;
    TreeId tree_;
    std::vector<TreeItem> top_;
    std::unordered_map<TreeItem, Node> nodes_;
    std::deque<TreeChange> pending_;
    // The pictures by tree image number, made once per tree.
    std::vector<QIcon> images_;
};

}  // namespace salvora::ui
