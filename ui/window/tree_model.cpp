#include "ui/window/tree_model.h"

#include <QIcon>

#include "ui/skin/pictures.h"

namespace salvora::ui {

namespace {
const std::vector<TreeItem> kNoChildren;
}  // namespace

TreeModel::TreeModel(TreeStore& store, TreeId tree, QObject* parent)
    : QAbstractItemModel(parent), store_(store), tree_(tree) {
    for (int i = 0; i < kTreeImageCount; ++i) images_.push_back(TreeImage(i));
}

const std::vector<TreeItem>& TreeModel::ChildrenOf(TreeItem item) const {
    if (item == kNoItem) return top_;
    auto it = nodes_.find(item);
    return it == nodes_.end() ? kNoChildren : it->second.children;
}

std::vector<TreeItem>* TreeModel::MutableChildrenOf(TreeItem item) {
    if (item == kNoItem) return &top_;
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second.children;
}

QModelIndex TreeModel::IndexOf(TreeItem item) const {
    if (item == kNoItem) return QModelIndex();
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return QModelIndex();
    return createIndex(it->second.row, 0, quintptr(item));
}

void TreeModel::Forget(TreeItem item) {
    // Without recursion: a damaged disk can nest folders very deep.
    std::vector<TreeItem> pending{item};
    while (!pending.empty()) {
        const TreeItem cur = pending.back();
        pending.pop_back();
        auto it = nodes_.find(cur);
        if (it == nodes_.end()) continue;
        pending.insert(pending.end(), it->second.children.begin(), it->second.children.end());
        nodes_.erase(it);
    }
}

bool TreeModel::Apply(std::size_t budget) {
    std::size_t done = 0;
    while (!pending_.empty() && (budget == 0 || done < budget)) {
        const TreeChange c = pending_.front();
        switch (c.kind) {
            case TreeChange::Kind::Inserted: {
                std::vector<TreeItem>* kids = MutableChildrenOf(c.parent);
                if (!kids) {
                    pending_.pop_front();
                    ++done;
                    break;
                }
                // One announcement for the run of inserts under the same parent.
                std::size_t n = 1;
                while (n < pending_.size() && pending_[n].kind == TreeChange::Kind::Inserted &&
                       pending_[n].parent == c.parent && (budget == 0 || done + n < budget))
                    ++n;
                const int first = static_cast<int>(kids->size());
                beginInsertRows(IndexOf(c.parent), first, first + static_cast<int>(n) - 1);
                kids->reserve(kids->size() + n);
                for (std::size_t k = 0; k < n; ++k) {
                    const TreeItem item = pending_[k].item;
                    // Map nodes never move, so kids stays valid as the map grows.
                    nodes_[item] = Node{c.parent, first + static_cast<int>(k), {}};
                    kids->push_back(item);
                }
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
                endInsertRows();
                done += n;
                break;
            }
            case TreeChange::Kind::Removed: {
                pending_.pop_front();
                ++done;
                auto it = nodes_.find(c.item);
                if (it == nodes_.end()) break;
                const TreeItem parent = it->second.parent;
                const int row = it->second.row;
                std::vector<TreeItem>* kids = MutableChildrenOf(parent);
                if (!kids || row < 0 || row >= static_cast<int>(kids->size())) break;
                beginRemoveRows(IndexOf(parent), row, row);
                kids->erase(kids->begin() + row);
                for (std::size_t r = static_cast<std::size_t>(row); r < kids->size(); ++r)
                    nodes_[(*kids)[r]].row = static_cast<int>(r);
                Forget(c.item);
                endRemoveRows();
                break;
            }
            case TreeChange::Kind::Reset:
                pending_.pop_front();
                ++done;
                beginResetModel();
                top_.clear();
                nodes_.clear();
                endResetModel();
                break;
            case TreeChange::Kind::Changed: {
                pending_.pop_front();
                ++done;
                const QModelIndex index = IndexOf(c.item);
                if (index.isValid()) emit dataChanged(index, index);
                break;
            }
            case TreeChange::Kind::Expanded:
            case TreeChange::Kind::Collapsed:
            case TreeChange::Kind::Selected: {
                pending_.pop_front();
                ++done;
                const QModelIndex index = IndexOf(c.item);
                if (c.kind == TreeChange::Kind::Selected) emit selectRequested(index);
                else if (index.isValid() && c.kind == TreeChange::Kind::Expanded) emit expandRequested(index);
                else if (index.isValid()) emit collapseRequested(index);
                break;
            }
        }
    }
    return !pending_.empty();
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    const std::vector<TreeItem>& kids = ChildrenOf(ItemOf(parent));
    if (row >= static_cast<int>(kids.size())) return QModelIndex();
    return createIndex(row, 0, quintptr(kids[static_cast<std::size_t>(row)]));
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
    auto it = nodes_.find(ItemOf(child));
    if (it == nodes_.end()) return QModelIndex();
    return IndexOf(it->second.parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(ChildrenOf(ItemOf(parent)).size());
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TreeModel::hasChildren(const QModelIndex& parent) const { return !ChildrenOf(ItemOf(parent)).empty(); }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::CheckStateRole &&
        role != Qt::ToolTipRole)
        return QVariant();
    const TreeItemData d = store_.Data(tree_, ItemOf(index));
    if (!d.valid) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return QString::fromUtf8(d.text.data(), static_cast<int>(d.text.size()));
        case Qt::DecorationRole:
            return d.image >= 0 && d.image < kTreeImageCount ? QVariant(images_[static_cast<std::size_t>(d.image)]) : QVariant();
        case Qt::CheckStateRole:
            if (d.state == kUnchecked) return Qt::Unchecked;
            if (d.state == kChecked) return Qt::Checked;
            if (d.state == kPartlyChecked) return Qt::PartiallyChecked;
            return QVariant();
        default: return QVariant();
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace salvora::ui
