/*
 * Mirrors one tree of the store for Qt's views, holding only the items a view has had reason to
 * learn. Journalled changes enter through Queue, which drops those that concern nothing known, and
 * Apply works them off in order within a budget and a deadline. Children are read from the store
 * when their parent is opened or an item below it must be shown; until then the parent only
 * carries a flag for its expander. An item's index holds its id and the row kept in its node, so
 * rows must be renumbered whenever siblings move.
 */
#include "ui/window/tree_model.h"

#include <QIcon>

#include "ui/skin/pictures.h"
#include "ui/window/file_cells.h"

namespace salvora::ui {

namespace {
// ChildrenOf returns a reference, so it needs a lasting empty list for items that are unknown or
// not yet fetched.
const std::vector<TreeItem> kNoChildren;
using Kind = TreeChange::Kind;
// The longest run of inserts announced at once, so one round stays short.
constexpr std::size_t kLongestRun = 16384;
}  // namespace

TreeModel::TreeModel(TreeStore& store, TreeId tree, QObject* parent)
    : QAbstractItemModel(parent), store_(store), tree_(tree) {
    for (int i = 0; i < kTreeImageCount; ++i) images_.push_back(TreeImage(i));
    // A deleted folder: the closed folder with the list's deleted mark, so both views say it alike.
    images_[4] = DeletedOverlay(images_[3]);
}

void TreeModel::Queue(const TreeChange& c) {
    switch (c.kind) {
        case Kind::Inserted: {
            if (c.parent == kNoItem) break;
            auto it = nodes_.find(c.parent);
            if (it == nodes_.end()) return;
            // The parent's rows are already with the view, so the insert has to be announced in
            // its turn.
            if (it->second.fetched) break;
            // A closed parent only shows whether it has children.
            if (!it->second.kids) {
                it->second.kids = true;
                expanderChanged_ = true;
            }
            return;
        }
        case Kind::Changed:
        case Kind::Expanded:
        case Kind::Collapsed:
            // Nothing is lost by dropping this: Learn reads the item's current state from the
            // store when it becomes known.
            if (!Knows(c.item)) return;
            break;
        case Kind::Removed:
            // An unknown item still matters if its parent is known, because the parent may have
            // lost its last child and with it its expander.
            if (!Knows(c.item) && !Knows(c.parent)) return;
            break;
        // Kept even for an unknown item, since Apply fetches the way down to it.
        case Kind::Selected:
        case Kind::Reset: break;
    }
    pending_.push_back(c);
}

bool TreeModel::Fetched(TreeItem item) const {
    // The top level counts as fetched: its items arrive through queued inserts, not through Fetch.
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
    // The item id travels as the index's internal id, which lets every later lookup go straight to
    // the node.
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
    // Climbs to a known ancestor, then fetches downwards. For D in C in B with only B known, the
    // chain is D, C; fetching B makes C known, and fetching C makes D known.
    while (known != kNoItem && !Knows(known)) {
        chain.push_back(known);
        known = store_.Parent(tree_, known);
    }
    // A top-level item whose insertion is still queued.
    if (known == kNoItem && !chain.empty() && store_.Parent(tree_, chain.back()) == kNoItem) return QModelIndex();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Fetch(known);
        // The store no longer lists this item under its parent, so there is no row to point at.
        if (!Knows(*it)) return QModelIndex();
        known = *it;
    }
    return KnownIndex(item);
}

void TreeModel::Fetch(TreeItem item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end() || it->second.fetched) return;
    Node& node = it->second;  // map nodes never move, also when the map grows
    // Set before the rows are announced, so that a view asking during the insertion is not told to
    // fetch again. It also stays set when there are no children, and hasChildren then answers from
    // the empty list.
    node.fetched = true;
    std::vector<TreeItem> kids = store_.Children(tree_, item);
    if (kids.empty()) return;
    beginInsertRows(KnownIndex(item), 0, static_cast<int>(kids.size()) - 1);
    Learn(item, kids, 0);
    node.children = std::move(kids);
    endInsertRows();
}

void TreeModel::Learn(TreeItem parent, const std::vector<TreeItem>& items, int row) {
    nodes_.reserve(nodes_.size() + items.size());
    // Collected first and queued after the read.
    std::vector<TreeItem> expanded;
    store_.ReadEach(tree_, items, [&](std::size_t i, const TreeItemView* d) {
        Node n;
        n.parent = parent;
        // Rows count on from the first new one: starting at row 5, the third item gets row 7.
        n.row = row + static_cast<int>(i);
        // An item the store gives no view of still gets a node with its parent and row, because it
        // takes up a row in the parent's list.
        if (d) {
            n.kids = d->childCount > 0;
            n.state = static_cast<std::int8_t>(d->state);
            n.image = d->image;
            n.text = QString::fromUtf8(d->text.data(), static_cast<qsizetype>(d->text.size()));
            if (d->toolTip) n.toolTip = QString::fromStdString(*d->toolTip);
            if (d->expanded) expanded.push_back(items[i]);
        }
        nodes_.emplace(items[i], std::move(n));
    });
    // Items the program expanded before the view knew them: the view follows
    // on the next round, outside the view's own layout.
    for (TreeItem item : expanded) pending_.push_front(TreeChange{Kind::Expanded, tree_, item});
}

// Rereads only what is drawn: check state, image, text and tool tip. Parent, row and children
// change through inserts and removals alone.
void TreeModel::Refresh(TreeItem item) {
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return;
    Node& n = it->second;
    store_.ReadEach(tree_, {item}, [&](std::size_t, const TreeItemView* d) {
        if (!d) return;
        n.state = static_cast<std::int8_t>(d->state);
        n.image = d->image;
        n.text = QString::fromUtf8(d->text.data(), static_cast<qsizetype>(d->text.size()));
        n.toolTip = d->toolTip ? QString::fromStdString(*d->toolTip) : QString();
    });
}

void TreeModel::Forget(TreeItem item) {
    // Without recursion: a damaged disk can nest folders very deep.
    std::vector<TreeItem> pending{item};
    while (!pending.empty()) {
        const TreeItem cur = pending.back();
        pending.pop_back();
        auto it = nodes_.find(cur);
        if (it == nodes_.end()) continue;
        // Unfetched nodes have an empty list, so the walk covers just the nodes the model holds.
        // The caller takes the item out of its parent's list.
        pending.insert(pending.end(), it->second.children.begin(), it->second.children.end());
        nodes_.erase(it);
    }
}

// Turns a run of queued inserts into one announcement and returns how many entries it used, known
// items included. The run stays within the budget: with a budget of 100 and 90 done, it takes at
// most 10. The front entry must be an insert.
std::size_t TreeModel::ApplyInserts(std::size_t budget, std::size_t done) {
    const TreeItem parent = pending_.front().parent;
    // The run of inserts under the same parent.
    std::size_t n = 1;
    while (n < pending_.size() && pending_[n].kind == Kind::Inserted && pending_[n].parent == parent &&
           n < kLongestRun && (budget == 0 || done + n < budget))
        ++n;
    // Items fetched with their parent after they were journalled are known already.
    std::vector<TreeItem> fresh;
    if (Fetched(parent))
        for (std::size_t k = 0; k < n; ++k)
            if (!Knows(pending_[k].item)) fresh.push_back(pending_[k].item);
    // Must come before Learn, which may push expansions to the front of this queue; erasing n
    // entries afterwards would take those and leave inserts behind.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    if (!Fetched(parent)) {
        // A closed parent: the view asks for its children when it opens it,
        // and redraws its expander when the first one comes.
        auto it = nodes_.find(parent);
        if (it != nodes_.end() && !it->second.kids) {
            it->second.kids = true;
            expanderChanged_ = true;
        }
    } else if (!fresh.empty()) {
        // This reference outlives the growth of nodes_ in Learn, since the map's nodes do not
        // move.
        std::vector<TreeItem>& kids = parent == kNoItem ? top_ : nodes_.find(parent)->second.children;
        const int first = static_cast<int>(kids.size());
        beginInsertRows(KnownIndex(parent), first, first + static_cast<int>(fresh.size()) - 1);
        Learn(parent, fresh, first);
        kids.insert(kids.end(), fresh.begin(), fresh.end());
        endInsertRows();
    }
    return n;
}

// Works off queued changes and returns whether any are left for another call. A budget of 0 sets
// no limit on their number, though the deadline still applies.
bool TreeModel::Apply(std::size_t budget, QDeadlineTimer deadline) {
    std::size_t done = 0;
    unsigned rounds = 0;
    while (!pending_.empty() && (budget == 0 || done < budget)) {
        // The clock is read only on every 16th round, so even an expired deadline lets 15 rounds
        // through and each call makes progress.
        if ((++rounds & 15) == 0 && deadline.hasExpired()) break;
        // A copy, taken off the queue before it is handled: Fetch and Reveal can push new entries
        // to the front meanwhile.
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
                    // Maybe the last child of a closed parent: its expander goes.
                    auto p = nodes_.find(c.parent);
                    if (p != nodes_.end() && !p->second.fetched && p->second.kids &&
                        !store_.HasChildren(tree_, c.parent)) {
                        p->second.kids = false;
                        expanderChanged_ = true;
                    }
                    break;
                }
                const TreeItem parent = it->second.parent;
                const int row = it->second.row;
                std::vector<TreeItem>& kids = parent == kNoItem ? top_ : nodes_.find(parent)->second.children;
                if (row < 0 || row >= static_cast<int>(kids.size())) break;
                beginRemoveRows(KnownIndex(parent), row, row);
                kids.erase(kids.begin() + row);
                // Later siblings move up one. Removing row 1 of five gives the former rows 2, 3
                // and 4 the numbers 1, 2 and 3; without this their indexes would point at the
                // wrong rows.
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
                if (!index.isValid()) break;
                Refresh(c.item);
                emit dataChanged(index, index);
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
                    // The children come first, so the view has rows to show when it is asked to
                    // expand.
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
    // One layout signal serves all expanders that changed since the last call, and makes the view
    // ask hasChildren again.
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
    // A top-level item has kNoItem as parent, which yields the invalid index Qt expects for the
    // root.
    return KnownIndex(it->second.parent);
}

int TreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(ChildrenOf(ItemOf(parent)).size());
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

bool TreeModel::hasChildren(const QModelIndex& parent) const {
    const TreeItem item = ItemOf(parent);
    if (item == kNoItem) return !top_.empty();
    auto it = nodes_.find(item);
    if (it == nodes_.end()) return false;
    // Before the fetch the flag answers, so an expander can be drawn without reading the children.
    return it->second.fetched ? !it->second.children.empty() : it->second.kids;
}

bool TreeModel::canFetchMore(const QModelIndex& parent) const {
    auto it = nodes_.find(ItemOf(parent));
    // Turns false after the first fetch, as Fetch brings all children at once.
    return it != nodes_.end() && !it->second.fetched && it->second.kids;
}

void TreeModel::fetchMore(const QModelIndex& parent) { Fetch(ItemOf(parent)); }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
    auto it = nodes_.find(ItemOf(index));
    if (it == nodes_.end()) return QVariant();
    const Node& n = it->second;
    switch (role) {
        case Qt::DisplayRole: return n.text;
        case Qt::ToolTipRole: return n.toolTip.isEmpty() ? n.text : n.toolTip;
        case Qt::DecorationRole:
            return n.image >= 0 && n.image < kTreeImageCount ? QVariant(images_[static_cast<std::size_t>(n.image)])
                                                             : QVariant();
        case Qt::CheckStateRole:
            if (n.state == kUnchecked) return Qt::Unchecked;
            if (n.state == kChecked) return Qt::Checked;
            if (n.state == kPartlyChecked) return Qt::PartiallyChecked;
            // Any other state means the item has no check box.
            return QVariant();
        default: return QVariant();
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Without ItemIsUserCheckable, Qt's standard delegate draws the check box but does not toggle
    // it on a click.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace salvora::ui
