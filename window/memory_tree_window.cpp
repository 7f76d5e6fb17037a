/*
 * Keeps the items of several trees in one shared vector, nodes_, where a handle is an index and
 * items link to each other by handle rather than by pointer. Public methods take treeMutex_ and
 * look handles up through NodeOf, so an unknown or deleted handle ends in a neutral result such as
 * kNoItem or an empty text. Inserting appends a node and hooks it into its parent's list; deleting
 * unhooks it and marks the whole subtree dead in place. The private helpers take no lock
 * themselves and rely on the caller holding it, since the mutex is not recursive.
 */
#include "window/memory_tree_window.h"

#include <vector>

namespace salvora {

// ---- trees ----
// Children are linked lists, so walking siblings and deleting stay cheap in
// folders of many thousand items; handles are never reused.

MemoryTreeWindow::Node* MemoryTreeWindow::NodeOf(TreeId tree, TreeItem item) {
    // A handle counts only while its node is alive and belongs to the given tree. Deleted nodes
    // stay in the vector, so an old handle is still a legal index and the alive flag is what
    // rejects it. The pointer is good until the next push_back on nodes_.
    if (item == kNoItem || item >= nodes_.size()) return nullptr;
    Node& n = nodes_[item];
    return (n.alive && n.tree == tree) ? &n : nullptr;
}

// The other overload changes nothing, so the cast only serves to share its checks.
const MemoryTreeWindow::Node* MemoryTreeWindow::NodeOf(TreeId tree, TreeItem item) const {
    return const_cast<MemoryTreeWindow*>(this)->NodeOf(tree, item);
}

TreeItem MemoryTreeWindow::InsertItem(TreeId tree, TreeItem parent, const std::string& text, int image,
                                   int selectedImage) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    // An unknown parent is refused before anything is stored; kNoItem as parent means the top
    // level.
    if (parent != kNoItem && !NodeOf(tree, parent)) return kNoItem;
    Node n;
    n.tree = tree;
    n.parent = parent;
    n.text = text;
    n.image = image;
    n.selectedImage = selectedImage;
    n.alive = true;
    // The handle is the size before the push. Index 0 is taken by a placeholder, so the first item
    // gets 1.
    const TreeItem item = nodes_.size();
    nodes_.push_back(std::move(n));
    // The parent is looked up after push_back because the push may move all nodes; a pointer taken
    // earlier would dangle.
    Node* p = NodeOf(tree, parent);
    TreeItem& first = p ? p->first : top_[tree].first;
    TreeItem& last = p ? p->last : top_[tree].last;
    // Appends at the tail. With items 1 and 2 in the list, new item 3 gets prev 2, item 2 gets
    // next 3 and last becomes 3. In an empty list last is kNoItem, so first is set too.
    nodes_[item].prev = last;
    if (last != kNoItem) nodes_[last].next = item;
    else first = item;
    last = item;
    return item;
}

void MemoryTreeWindow::SetItemText(TreeId tree, TreeItem item, const std::string& text) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    if (Node* n = NodeOf(tree, item)) n->text = text;
}

std::string MemoryTreeWindow::GetItemText(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->text : std::string();
}

void MemoryTreeWindow::SetItemImage(TreeId tree, TreeItem item, int image, int selectedImage) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    if (Node* n = NodeOf(tree, item)) {
        n->image = image;
        n->selectedImage = selectedImage;
    }
}

void MemoryTreeWindow::SetCheckState(TreeId tree, TreeItem item, int state) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    if (Node* n = NodeOf(tree, item)) n->state = state;
}

int MemoryTreeWindow::GetCheckState(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->state : kNoCheck;
}

void MemoryTreeWindow::Expand(TreeId tree, TreeItem item) {
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(treeMutex_);
        Node* n = NodeOf(tree, item);
        if (!n) return;
        // Like a native tree: the first expansion of an item notifies.
        notify = !n->expandedOnce;
        // Set before the handler runs, so expanding the same item again from inside it does not
        // notify a second time. Collapse leaves this flag alone.
        n->expandedOnce = true;
        n->expanded = true;
        if (notify) ++expandingNotifications_;
    }
    // Outside the lock: the handler calls back into the trees.
    if (notify) RaiseExpanding(tree, item, true);
}

void MemoryTreeWindow::Collapse(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    if (Node* n = NodeOf(tree, item)) n->expanded = false;
}

TreeItem MemoryTreeWindow::FirstChild(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    if (item == kNoItem) {
        // Uses find rather than the index operator, so asking about an empty tree adds no entry to
        // top_.
        auto it = top_.find(tree);
        return it == top_.end() ? kNoItem : it->second.first;
    }
    const Node* n = NodeOf(tree, item);
    return n ? n->first : kNoItem;
}

TreeItem MemoryTreeWindow::NextSibling(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->next : kNoItem;
}

TreeItem MemoryTreeWindow::Parent(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    return n ? n->parent : kNoItem;
}

bool MemoryTreeWindow::HasChildren(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    return n && n->first != kNoItem;
}

// Takes a node out of its sibling list but leaves its own children attached. A node without prev
// was the first and one without next was the last, so the ends held by the parent or by top_ move
// instead of a neighbour's link.
void MemoryTreeWindow::Unlink(Node& n) {
    Node* p = NodeOf(n.tree, n.parent);
    TreeItem& first = p ? p->first : top_[n.tree].first;
    TreeItem& last = p ? p->last : top_[n.tree].last;
    if (n.prev != kNoItem) nodes_[n.prev].next = n.next;
    else first = n.next;
    if (n.next != kNoItem) nodes_[n.next].prev = n.prev;
    else last = n.prev;
    n.prev = n.next = kNoItem;
}

void MemoryTreeWindow::DeleteSubtreeLocked(TreeId tree, TreeItem item) {
    Node* root = NodeOf(tree, item);
    if (!root) return;
    // Only the root needs unhooking: its descendants go with it, so their links to each other need
    // no repair.
    Unlink(*root);
    // Without recursion: a deep tree must not exhaust the stack.
    std::vector<TreeItem> pending{item};
    while (!pending.empty()) {
        const TreeItem cur = pending.back();
        pending.pop_back();
        Node& n = nodes_[cur];
        // Queues the children before this node's links are cleared. Each child's next is still
        // intact here, as a child is wiped only after it has been popped itself.
        for (TreeItem c = n.first; c != kNoItem; c = nodes_[c].next) pending.push_back(c);
        n.alive = false;
        n.first = n.last = n.prev = n.next = kNoItem;
        std::string().swap(n.text);
        auto sel = selected_.find(tree);
        if (sel != selected_.end() && sel->second == cur) sel->second = kNoItem;
    }
}

void MemoryTreeWindow::DeleteItem(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    DeleteSubtreeLocked(tree, item);
}

void MemoryTreeWindow::DeleteAllItems(TreeId tree) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    while (top_[tree].first != kNoItem) DeleteSubtreeLocked(tree, top_[tree].first);
}

void MemoryTreeWindow::SelectItem(TreeId tree, TreeItem item) {
    std::lock_guard<std::mutex> lock(treeMutex_);
    // A handle that is not alive in this tree clears the selection instead of keeping the old one.
    selected_[tree] = (item == kNoItem || NodeOf(tree, item)) ? item : kNoItem;
}

std::string MemoryTreeWindow::DumpTree(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(treeMutex_);
    std::string out;
    // (item, depth), walked in order without recursion.
    std::vector<std::pair<TreeItem, int>> stack;
    auto pushChildren = [&](TreeItem first, int depth) {
        std::vector<TreeItem> kids;
        for (TreeItem c = first; c != kNoItem; c = nodes_[c].next) kids.push_back(c);
        // Pushed in reverse so that the first child is popped first. For A with child A1, followed
        // by B, the stack holds B, A; popping A adds A1 on top, which gives A, A1, B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, depth);
    };
    if (item == kNoItem) {
        auto it = top_.find(tree);
        if (it != top_.end()) pushChildren(it->second.first, 0);
    } else if (const Node* n = NodeOf(tree, item)) {
        out += n->text + '\n';
        pushChildren(n->first, 1);
    }
    while (!stack.empty()) {
        auto [cur, depth] = stack.back();
        stack.pop_back();
        const Node& n = nodes_[cur];
        out += std::string(std::size_t(depth) * 2, ' ') + n.text + '\n';
        pushChildren(n.first, depth + 1);
    }
    return out;
}

bool MemoryTreeWindow::IsExpanded(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    return n && n->expanded;
}

int MemoryTreeWindow::ItemImage(TreeId tree, TreeItem item) const {
    std::lock_guard<std::mutex> lock(treeMutex_);
    const Node* n = NodeOf(tree, item);
    // -1 marks an unknown item, since 0 is the image a node starts with.
    return n ? n->image : -1;
}

TreeItem MemoryTreeWindow::Selected(TreeId tree) const {
    std::lock_guard<std::mutex> lock(treeMutex_);
    auto it = selected_.find(tree);
    return it == selected_.end() ? kNoItem : it->second;
}


int MemoryTreeWindow::ExpandingNotifications() const {
    std::lock_guard<std::mutex> lock(treeMutex_);
    return expandingNotifications_;
}

}  // namespace salvora
