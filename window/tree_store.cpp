/*
 * Stores the items of the trees in reusable slots of nodes_, each with an ordered vector of child
 * handles and its own row in its parent's vector. A handle joins a slot number with a generation,
 * so NodeOf can tell a current item from an earlier one that used the same slot. Public methods
 * lock mutex_ for their whole run, while the private helpers expect it to be held. While the
 * journal is on, changes to the trees are also recorded in order, and TakeChanges hands them to a
 * reader that mirrors the trees.
 */
#include "window/tree_store.h"

#include <utility>

namespace salvora {

namespace {

// The result indexes top_ and selected_ without a range check, so every TreeId needs a place in
// both.
std::size_t TreeIndex(TreeId tree) { return static_cast<std::size_t>(tree); }
std::uint32_t SlotOf(TreeItem item) { return static_cast<std::uint32_t>(item); }
std::uint32_t GenerationOf(TreeItem item) { return static_cast<std::uint32_t>(item >> 32); }
// Generation in the upper 32 bits, slot in the lower. Slot 5 in generation 1 gives 0x100000005;
// once freed and used again it gives 0x200000005, so the old handle no longer matches.
TreeItem Handle(std::uint32_t slot, std::uint32_t generation) { return (TreeItem(generation) << 32) | slot; }

}  // namespace

TreeStore::Node* TreeStore::NodeOf(TreeId tree, TreeItem item) {
    const std::uint32_t slot = SlotOf(item);
    // Slot 0 is never accepted as an item. The generation test below is what turns away a stale
    // handle whose slot is alive again in the same tree.
    if (slot == 0 || slot >= nodes_.size()) return nullptr;
    Node& n = nodes_[slot];
    return (n.alive && n.tree == tree && n.generation == GenerationOf(item)) ? &n : nullptr;
}

const TreeStore::Node* TreeStore::NodeOf(TreeId tree, TreeItem item) const {
    return const_cast<TreeStore*>(this)->NodeOf(tree, item);
}

// Has no null check: item must be kNoItem or a handle the caller has already validated under the
// same lock. ChildrenOfConst is the variant for unchecked handles and gives null for them.
std::vector<TreeItem>& TreeStore::ChildrenOf(TreeId tree, TreeItem item) {
    if (item == kNoItem) return top_[TreeIndex(tree)];
    return NodeOf(tree, item)->children;
}

const std::vector<TreeItem>* TreeStore::ChildrenOfConst(TreeId tree, TreeItem item) const {
    if (item == kNoItem) return &top_[TreeIndex(tree)];
    const Node* n = NodeOf(tree, item);
    return n ? &n->children : nullptr;
}

// Entries are dropped while the journal is off, so a reader that turns it on later must first read
// the existing items by other means.
void TreeStore::Record(TreeChange::Kind kind, TreeId tree, TreeItem item, TreeItem parent, int row) {
    if (journalOn_) journal_.push_back(TreeChange{kind, tree, item, parent, row});
}

TreeItem TreeStore::Insert(TreeId tree, TreeItem parent, const std::string& text, int image, int selectedImage) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (parent != kNoItem && !NodeOf(tree, parent)) return kNoItem;
    std::uint32_t slot;
    if (!free_.empty()) {
        // The slot freed last is used first. Only when none is free does nodes_ grow, which may
        // move the nodes, so no Node pointer may be kept across this step.
        slot = free_.back();
        free_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[slot];
    // Raised on every use of the slot, which makes handles to its former item invalid. After
    // 4294967295 the counter wraps to 0, which is skipped in favour of 1.
    n.generation += 1;
    if (n.generation == 0) n.generation = 1;
    n.tree = tree;
    n.parent = parent;
    n.text = text;
    n.image = image;
    n.selectedImage = selectedImage;
    n.state = kNoCheck;
    n.alive = true;
    n.expanded = n.expandedOnce = false;
    const TreeItem item = Handle(slot, n.generation);
    std::vector<TreeItem>& siblings = ChildrenOf(tree, parent);
    // The row is the size before the push, so it equals the item's index in siblings. NextSibling
    // and Delete depend on this staying true.
    n.row = static_cast<std::int32_t>(siblings.size());
    siblings.push_back(item);
    ++alive_;
    Record(TreeChange::Kind::Inserted, tree, item, parent, n.row);
    return item;
}

bool TreeStore::Contains(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return NodeOf(tree, item) != nullptr;
}

void TreeStore::SetText(TreeId tree, TreeItem item, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    // Setting the same text again records nothing, which spares the journal reader needless
    // updates. The image, tool tip and check state setters do the same.
    if (!n || n->text == text) return;
    n->text = text;
    Record(TreeChange::Kind::Changed, tree, item);
}

std::string TreeStore::Text(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->text : std::string();
}

void TreeStore::SetImage(TreeId tree, TreeItem item, int image, int selectedImage) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    if (!n || (n->image == image && n->selectedImage == selectedImage)) return;
    n->image = image;
    n->selectedImage = selectedImage;
    Record(TreeChange::Kind::Changed, tree, item);
}

void TreeStore::SetToolTip(TreeId tree, TreeItem item, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!NodeOf(tree, item)) return;
    // Tool tips live in a map beside the nodes, so items without one take no room for it. An empty
    // text removes the entry, and removing one that is not there is no change.
    auto it = toolTips_.find(item);
    if (text.empty()) {
        if (it == toolTips_.end()) return;
        toolTips_.erase(it);
    } else if (it != toolTips_.end()) {
        if (it->second == text) return;
        it->second = text;
    } else {
        toolTips_.emplace(item, text);
    }
    Record(TreeChange::Kind::Changed, tree, item);
}

std::string TreeStore::ToolTip(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!NodeOf(tree, item)) return {};
    auto it = toolTips_.find(item);
    return it == toolTips_.end() ? std::string() : it->second;
}

// Returns a pointer into the map, valid only under the caller's lock and until the tip is changed
// or erased. The handle is not checked here; the callers have resolved it first.
const std::string* TreeStore::ToolTipOf(TreeItem item) const {
    if (toolTips_.empty()) return nullptr;
    auto it = toolTips_.find(item);
    return it == toolTips_.end() ? nullptr : &it->second;
}

int TreeStore::Image(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->image : -1;
}

void TreeStore::SetCheckState(TreeId tree, TreeItem item, int state) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    if (!n || n->state == state) return;
    // Kept as a signed byte, so states must lie between -128 and 127.
    n->state = static_cast<std::int8_t>(state);
    Record(TreeChange::Kind::Changed, tree, item);
}

int TreeStore::CheckState(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? int(n->state) : int(kNoCheck);
}

// Copies everything, so the result stays usable after the lock is released. For an unknown item
// only the defaults come back, without valid being set.
TreeItemData TreeStore::Data(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    TreeItemData d;
    const Node* n = NodeOf(tree, item);
    if (!n) return d;
    d.valid = true;
    d.text = n->text;
    d.image = n->image;
    d.selectedImage = n->selectedImage;
    d.state = n->state;
    d.expanded = n->expanded;
    d.childCount = static_cast<int>(n->children.size());
    if (const std::string* tip = ToolTipOf(item)) d.toolTip = *tip;
    return d;
}

// Runs the callback under the lock to avoid copying the item as Data does. The callback must not
// call the store, as the mutex is not recursive and it would block on itself, and it must not keep
// the tool tip pointer.
bool TreeStore::Read(TreeId tree, TreeItem item, const std::function<void(const TreeItemView&)>& read) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    if (!n) return false;
    read(TreeItemView{n->text, n->image, n->selectedImage, n->state, n->expanded,
                      static_cast<int>(n->children.size()), ToolTipOf(item)});
    return true;
}

// Takes the lock once for the whole list, so all views show the same state of the tree. A missing
// item is reported as null under its own index, which keeps results lined up with items. The
// limits on the callback are those of Read.
void TreeStore::ReadEach(TreeId tree, const std::vector<TreeItem>& items,
                         const std::function<void(std::size_t, const TreeItemView*)>& read) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Node* n = NodeOf(tree, items[i]);
        if (!n) {
            read(i, nullptr);
            continue;
        }
        const TreeItemView view{n->text, n->image, n->selectedImage, n->state, n->expanded,
                                static_cast<int>(n->children.size()), ToolTipOf(items[i])};
        read(i, &view);
    }
}

bool TreeStore::Expand(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    if (!n) return false;
    // The return value and the journal follow different flags. Expand, Collapse, Expand returns
    // true and then false, yet records Expanded both times, because the item was closed before
    // each call.
    const bool first = !n->expandedOnce;
    n->expandedOnce = true;
    if (!n->expanded) {
        n->expanded = true;
        Record(TreeChange::Kind::Expanded, tree, item);
    }
    return first;
}

void TreeStore::Collapse(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    if (!n || !n->expanded) return;
    n->expanded = false;
    Record(TreeChange::Kind::Collapsed, tree, item);
}

bool TreeStore::IsExpanded(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n && n->expanded;
}

TreeItem TreeStore::FirstChild(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<TreeItem>* kids = ChildrenOfConst(tree, item);
    return kids && !kids->empty() ? kids->front() : kNoItem;
}

TreeItem TreeStore::NextSibling(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    if (!n) return kNoItem;
    const std::vector<TreeItem>* kids = ChildrenOfConst(tree, n->parent);
    // The stored row leads straight to the neighbour without searching the parent's children. For
    // row 2 of three children, next is 3, which is past the end and gives kNoItem.
    const std::size_t next = static_cast<std::size_t>(n->row) + 1;
    return kids && next < kids->size() ? (*kids)[next] : kNoItem;
}

TreeItem TreeStore::Parent(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->parent : kNoItem;
}

bool TreeStore::HasChildren(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n && !n->children.empty();
}

int TreeStore::ChildCount(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<TreeItem>* kids = ChildrenOfConst(tree, item);
    return kids ? static_cast<int>(kids->size()) : 0;
}

TreeItem TreeStore::Child(TreeId tree, TreeItem parent, int row) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<TreeItem>* kids = ChildrenOfConst(tree, parent);
    // The sign is tested first, since a negative row would turn into a huge value in the cast.
    if (!kids || row < 0 || static_cast<std::size_t>(row) >= kids->size()) return kNoItem;
    return (*kids)[static_cast<std::size_t>(row)];
}

int TreeStore::Row(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->row : -1;
}

std::vector<TreeItem> TreeStore::Children(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<TreeItem>* kids = ChildrenOfConst(tree, item);
    return kids ? *kids : std::vector<TreeItem>();
}

void TreeStore::Free(TreeItem item) {
    // Without recursion: a deep tree must not exhaust the stack.
    std::vector<TreeItem> pending{item};
    while (!pending.empty()) {
        const TreeItem cur = pending.back();
        pending.pop_back();
        Node& n = nodes_[SlotOf(cur)];
        // The child handles are copied out before the vector is released; afterwards nothing else
        // would lead to them.
        pending.insert(pending.end(), n.children.begin(), n.children.end());
        std::vector<TreeItem>().swap(n.children);
        std::string().swap(n.text);
        // Must happen here, as the map is keyed by handle and no later call accepts this one
        // again.
        if (!toolTips_.empty()) toolTips_.erase(cur);
        n.alive = false;
        n.parent = kNoItem;
        TreeItem& sel = selected_[TreeIndex(n.tree)];
        if (sel == cur) sel = kNoItem;
        // The slot is offered for reuse with its generation left as it is, so that the next Insert
        // can count on from it.
        free_.push_back(SlotOf(cur));
        --alive_;
    }
}

void TreeStore::Delete(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    Node* n = NodeOf(tree, item);
    if (!n) return;
    // Parent and row are copied because Free resets the node's parent, and both are needed for the
    // journal entry and the erase.
    const TreeItem parent = n->parent;
    const int row = n->row;
    // One entry stands for the whole subtree; the descendants freed below get none of their own.
    Record(TreeChange::Kind::Removed, tree, item, parent, row);
    std::vector<TreeItem>& siblings = ChildrenOf(tree, parent);
    siblings.erase(siblings.begin() + row);
    // Moves the later siblings up by one to keep row equal to index. Removing row 1 of four items
    // turns rows 2 and 3 into 1 and 2, so deleting near the front of a long list costs the most.
    for (std::size_t r = static_cast<std::size_t>(row); r < siblings.size(); ++r)
        nodes_[SlotOf(siblings[r])].row = static_cast<std::int32_t>(r);
    Free(item);
}

void TreeStore::Clear(TreeId tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TreeItem> top;
    // Empties the top level in one step, so freeing the items needs no erase or renumbering per
    // item as Delete does.
    top.swap(top_[TreeIndex(tree)]);
    for (TreeItem item : top) Free(item);
    selected_[TreeIndex(tree)] = kNoItem;
    // A single Reset replaces the Removed entries; it is recorded even if the tree was already
    // empty.
    Record(TreeChange::Kind::Reset, tree, kNoItem);
}

void TreeStore::Select(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown handle clears the selection. An entry is recorded even when the choice stays the
    // same.
    const TreeItem chosen = (item == kNoItem || NodeOf(tree, item)) ? item : kNoItem;
    selected_[TreeIndex(tree)] = chosen;
    Record(TreeChange::Kind::Selected, tree, chosen);
}

TreeItem TreeStore::Selected(TreeId tree) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return selected_[TreeIndex(tree)];
}

std::string TreeStore::Dump(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // (item, depth), walked in order without recursion.
    std::vector<std::pair<TreeItem, int>> stack;
    // Pushed from last to first so that the first child is popped next and its subtree is written
    // before its siblings.
    auto pushChildren = [&](const std::vector<TreeItem>& kids, int depth) {
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth);
    };
    if (item == kNoItem) {
        pushChildren(top_[TreeIndex(tree)], 0);
    } else if (const Node* n = NodeOf(tree, item)) {
        out += n->text + '\n';
        pushChildren(n->children, 1);
    }
    while (!stack.empty()) {
        auto [cur, depth] = stack.back();
        stack.pop_back();
        const Node& n = nodes_[SlotOf(cur)];
        out += std::string(std::size_t(depth) * 2, ' ') + n.text + '\n';
        pushChildren(n.children, depth + 1);
    }
    return out;
}

std::size_t TreeStore::ItemCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the live items of all trees together, without the free slots.
    return alive_;
}

void TreeStore::SetJournal(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    journalOn_ = on;
    // Turning the journal off throws away entries not yet taken; turning it on again starts from
    // an empty list.
    if (!on) std::vector<TreeChange>().swap(journal_);
}

std::vector<TreeChange> TreeStore::TakeChanges() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TreeChange> out;
    // The swap leaves the journal empty under the same lock, so each entry is handed out once and
    // none is lost between two calls.
    out.swap(journal_);
    return out;
}

}  // namespace salvora
