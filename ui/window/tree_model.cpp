#include "ui/window/tree_model.h"

#include <QIcon>

#include "ui/skin/pictures.h"

namespace salvora::ui {

namespace {
const std::vector<TreeItem> kNoChildren;
using Kind = TreeChange::Kind;
// The longest run of inserts announced at once, so one round stays short.
constexpr std::size_t kLongestRun = 16384;
}  // namespace

TreeModel::TreeModel(TreeStore& store, TreeId tree, QObject* parent)
    : QAbstractItemModel(parent), store_(store), tree_(tree) {
    for (int i = 0; i < kTreeImageCount; ++i) images_.push_back(TreeImage(i));
}

bool TreeModel::Fetched(TreeItem item) const {
    if (item == kNoItem) return true;
    auto it = nodes_.find(item);
    return it != nodes_.end() && it->second.fetched;
}

const std::vector<TreeItem>& TreeModel::ChildrenOf(TreeItem item) const {
    if (item == kNoItem) return top_;
    auto it = nodes_.find(item);
    return it == nodes_.end() || !it->second.fetched ? kNoChildren : it->second.children;
}

QModelIndex TreeModel::KnownIndex(TreeItem item) const {
    if (item == kNoItem) return QModelIndex();
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return QModelIndex();
    return createIndex(it->second.row, 0, quintptr(item));
}

QModelIndex TreeModel::IndexOf(TreeItem item) const {
    const QModelIndex known = KnownIndex(item);
    if (known.isValid() || item == kNoItem) return known;
    // Telling the view of more rows is no change of what the model holds.
    return const_cast<TreeModel*>(this)->Reveal(item);
}

QModelIndex TreeModel::Reveal(TreeItem item) {
    // The item and its ancestors up to the first one the view knows.
    std::vector<TreeItem> chain;
    TreeItem known = item;
    while (known != kNoItem && !Knows(known)) {
        chain.push_back(known);
        known = store_.Parent(tree_, known);
    }
    // A top-level item whose insertion is still queued.
    if (known == kNoItem && !chain.empty() && store_.Parent(tree_, chain.back()) == kNoItem) return QModelIndex();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Fetch(known);
        if (!Knows(*it)) return QModelIndex();
        known = *it;
    }
    return KnownIndex(item);
}

void TreeModel::Fetch(TreeItem item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.fetched) return;
    Node& node = it->second;  // map nodes never move, also when the map grows
    node.fetched = node.childSeen = true;
    std::vector<TreeItem> kids = store_.Children(tree_, item);
    if (kids.empty()) return;
    beginInsertRows(KnownIndex(item), 0, static_cast<int>(kids.size()) - 1);
    nodes_.reserve(nodes_.size() + kids.size());
    for (std::size_t r = 0; r < kids.size(); ++r) nodes_.emplace(kids[r], Node{item, static_cast<int>(r), false, false, {}});
    node.children = std::move(kids);
    endInsertRows();
    // Children the program expanded while this item was closed: the view
    // follows on the next round, outside the view's own layout.
    for (TreeItem kid : node.children)
        if (store_.IsExpanded(tree_, kid)) pending_.push_front(TreeChange{Kind::Expanded, tree_, kid});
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

std::size_t TreeModel::ApplyInserts(std::size_t budget, std::size_t done) {
    const TreeItem parent = pending_.front().parent;
    // The run of inserts under the same parent.
    std::size_t n = 1;
    while (n < pending_.size() && pending_[n].kind == Kind::Inserted && pending_[n].parent == parent && n < kLongestRun &&
           (budget == 0 || done + n < budget))
        ++n;
    if (!Fetched(parent)) {
        // A closed parent: the view asks for its children when it opens it,
        // and redraws its expander when the first one comes.
        auto it = nodes_.find(parent);
        if (it != nodes_.end() && !it->second.childSeen) {
            it->second.childSeen = true;
            expanderChanged_ = true;
        }
    } else {
        std::vector<TreeItem>& kids = parent == kNoItem ? top_ : nodes_.find(parent)->second.children;
        // Items fetched with their parent after they were journalled are known already.
        std::size_t fresh = 0;
        for (std::size_t k = 0; k < n; ++k) fresh += Knows(pending_[k].item) ? 0 : 1;
        if (fresh > 0) {
            const int first = static_cast<int>(kids.size());
            beginInsertRows(KnownIndex(parent), first, first + static_cast<int>(fresh) - 1);
            nodes_.reserve(nodes_.size() + fresh);
            kids.reserve(kids.size() + fresh);
            for (std::size_t k = 0; k < n; ++k) {
                const TreeItem item = pending_[k].item;
                if (nodes_.emplace(item, Node{parent, static_cast<int>(kids.size()), false, false, {}}).second) kids.push_back(item);
            }
            endInsertRows();
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

bool TreeModel::Apply(std::size_t budget, QDeadlineTimer deadline) {
    std::size_t done = 0;
    unsigned rounds = 0;
    while (!pending_.empty() && (budget == 0 || done < budget)) {
        if ((++rounds & 63) == 0 && deadline.hasExpired()) break;
        const TreeChange c = pending_.front();
        if (c.kind == Kind::Inserted) {
            done += ApplyInserts(budget, done);
            continue;
        }
        pending_.pop_front();
        ++done;
        switch (c.kind) {
            case Kind::Inserted: break;
            case Kind::Removed: {
                auto it = nodes_.find(c.item);
                if (it == nodes_.end()) {
                    // Maybe the last child of a closed parent: its expander may go.
                    if (nodes_.count(c.parent) != 0) expanderChanged_ = true;
                    break;
                }
                const TreeItem parent = it->second.parent;
                const int row = it->second.row;
                std::vector<TreeItem>& kids = parent == kNoItem ? top_ : nodes_.find(parent)->second.children;
                if (row < 0 || row >= static_cast<int>(kids.size())) break;
                beginRemoveRows(KnownIndex(parent), row, row);
                kids.erase(kids.begin() + row);
                for (std::size_t r = static_cast<std::size_t>(row); r < kids.size(); ++r)
                    nodes_.find(kids[r])->second.row = static_cast<int>(r);
                Forget(c.item);
                endRemoveRows();
                break;
            }
            case Kind::Reset:
                beginResetModel();
                top_.clear();
                nodes_.clear();
                endResetModel();
                break;
            case Kind::Changed: {
                const QModelIndex index = KnownIndex(c.item);
                if (index.isValid()) emit dataChanged(index, index);
                break;
            }
            case Kind::Expanded:
            case Kind::Collapsed: {
                // The view follows the item's state now: an item expanded and
                // collapsed again meanwhile (a tree build names every folder
                // that way) costs the view nothing.
                const QModelIndex index = KnownIndex(c.item);
                if (!index.isValid()) break;
                if (store_.IsExpanded(tree_, c.item)) {
                    Fetch(c.item);
                    emit expandRequested(index);
                } else {
                    emit collapseRequested(index);
                }
                break;
            }
            case Kind::Selected: emit selectRequested(c.item == kNoItem ? QModelIndex() : Reveal(c.item)); break;
        }
    }
    if (expanderChanged_) {
        expanderChanged_ = false;
        emit layoutAboutToBeChanged();
        emit layoutChanged();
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
    return KnownIndex(it->second.parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(ChildrenOf(ItemOf(parent)).size());
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TreeModel::hasChildren(const QModelIndex& parent) const {
    const TreeItem item = ItemOf(parent);
    if (Fetched(item)) return !ChildrenOf(item).empty();
    return Knows(item) && store_.HasChildren(tree_, item);
}

bool TreeModel::canFetchMore(const QModelIndex& parent) const {
    const TreeItem item = ItemOf(parent);
    return item != kNoItem && Knows(item) && !Fetched(item) && store_.HasChildren(tree_, item);
}

void TreeModel::fetchMore(const QModelIndex& parent) { Fetch(ItemOf(parent)); }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::CheckStateRole &&
        role != Qt::ToolTipRole)
        return QVariant();
    QVariant out;
    store_.Read(tree_, ItemOf(index), [&](const TreeItemView& d) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole: out = QString::fromUtf8(d.text.data(), static_cast<int>(d.text.size())); break;
            case Qt::DecorationRole:
                if (d.image >= 0 && d.image < kTreeImageCount) out = images_[static_cast<std::size_t>(d.image)];
                break;
            case Qt::CheckStateRole:
                if (d.state == kUnchecked) out = Qt::Unchecked;
                else if (d.state == kChecked) out = Qt::Checked;
                else if (d.state == kPartlyChecked) out = Qt::PartiallyChecked;
                break;
            default: break;
        }
    });
    return out;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace salvora::ui
