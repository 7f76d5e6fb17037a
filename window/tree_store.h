#pragma once
// The four trees of the window kept in memory, for every front end: the
// console prints them, the recording window of the tests reads them, and the
// desktop window shows them through an item model. Thread-safe: engines
// insert from worker threads while a view reads.
//
// A handle stays valid until its item is deleted and is never reused for
// another item (a generation count in the high bits tells them apart), each
// item knows its row among its siblings, and nodes live in a deque, so the
// store never copies its nodes as it grows. A view that turns on the journal
// drains the changes in order on its own thread and never has to walk the
// store to learn what moved.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "window/window_ops.h"

namespace salvora {

struct TreeChange {
    enum class Kind {
        Inserted,   // item appended as the last child of parent, at row
        Removed,    // item (and its subtree) removed from row of parent
        Changed,    // text, image or check state of item
        Expanded,   // item expanded
        Collapsed,  // item collapsed
        Selected,   // item selected (kNoItem: none)
        Reset,      // every item of the tree removed
    };
    Kind kind = Kind::Changed;
    TreeId tree = TreeId::Disk;
    TreeItem item = kNoItem;
    TreeItem parent = kNoItem;
    int row = -1;
};

// What a view shows of one item, read under one lock.
struct TreeItemData {
    bool valid = false;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    int state = kNoCheck;
    bool expanded = false;
    int childCount = 0;
    std::string toolTip;
};

// One item as read under the store's lock, its text not copied.
struct TreeItemView {
    const std::string& text;
    int image;
    int selectedImage;
    int state;
    bool expanded;
    int childCount;
    const std::string* toolTip;  // nullptr: the item has none
};

class TreeStore {
public:
    TreeStore() = default;
    TreeStore(const TreeStore&) = delete;
    TreeStore& operator=(const TreeStore&) = delete;

    // Appends an item as the last child of parent (kNoItem: the top level).
    // kNoItem when the parent does not exist.
    TreeItem Insert(TreeId tree, TreeItem parent, const std::string& text, int image, int selectedImage);
    bool Contains(TreeId tree, TreeItem item) const;

    void SetText(TreeId tree, TreeItem item, const std::string& text);
    std::string Text(TreeId tree, TreeItem item) const;
    void SetImage(TreeId tree, TreeItem item, int image, int selectedImage);
    int Image(TreeId tree, TreeItem item) const;  // -1 when absent
    // What a pointer resting on the item tells beyond its text (a disk's
    // device or image path); empty removes it.
    void SetToolTip(TreeId tree, TreeItem item, const std::string& text);
    std::string ToolTip(TreeId tree, TreeItem item) const;
    void SetCheckState(TreeId tree, TreeItem item, int state);
    int CheckState(TreeId tree, TreeItem item) const;
    TreeItemData Data(TreeId tree, TreeItem item) const;
    // Hands the item to read under the lock (read must not call the store);
    // false when the item is absent.
    bool Read(TreeId tree, TreeItem item, const std::function<void(const TreeItemView&)>& read) const;
    // Reads several items under one lock; read gets the index into items and
    // the item, nullptr for one that is absent.
    void ReadEach(TreeId tree, const std::vector<TreeItem>& items,
                  const std::function<void(std::size_t, const TreeItemView*)>& read) const;

    // Marks item expanded; true when this is its first expansion ever (the
    // caller raises the item-expanding notification then).
    bool Expand(TreeId tree, TreeItem item);
    void Collapse(TreeId tree, TreeItem item);
    bool IsExpanded(TreeId tree, TreeItem item) const;

    // Structure. With kNoItem as the item, FirstChild, ChildCount and Child
    // answer for the top level.
    TreeItem FirstChild(TreeId tree, TreeItem item) const;
    TreeItem NextSibling(TreeId tree, TreeItem item) const;
    TreeItem Parent(TreeId tree, TreeItem item) const;
    bool HasChildren(TreeId tree, TreeItem item) const;
    int ChildCount(TreeId tree, TreeItem item) const;
    TreeItem Child(TreeId tree, TreeItem parent, int row) const;
    int Row(TreeId tree, TreeItem item) const;  // -1 when absent
    // The children of item (kNoItem: the top level) in order, read at once.
    std::vector<TreeItem> Children(TreeId tree, TreeItem item) const;

    void Delete(TreeId tree, TreeItem item);
    void Clear(TreeId tree);

    void Select(TreeId tree, TreeItem item);
    TreeItem Selected(TreeId tree) const;

    // The tree below item (kNoItem: the whole tree), one line per item: two
    // spaces per level, then the text.
    std::string Dump(TreeId tree, TreeItem item = kNoItem) const;
    std::size_t ItemCount() const;

    // The journal of changes, off until a view turns it on.
    void SetJournal(bool on);
    std::vector<TreeChange> TakeChanges();

private:
    struct Node {
        TreeItem parent = kNoItem;
        std::vector<TreeItem> children;
        std::string text;
        std::uint32_t generation = 0;
        std::int32_t row = 0;
        std::int32_t image = 0;
        std::int32_t selectedImage = 0;
        std::int8_t state = kNoCheck;
        TreeId tree = TreeId::Disk;
        bool alive = false;
        bool expanded = false;
        bool expandedOnce = false;
    };

    Node* NodeOf(TreeId tree, TreeItem item);
    const Node* NodeOf(TreeId tree, TreeItem item) const;
    const std::string* ToolTipOf(TreeItem item) const;  // under the lock
    std::vector<TreeItem>& ChildrenOf(TreeId tree, TreeItem item);  // item must exist or be kNoItem
    const std::vector<TreeItem>* ChildrenOfConst(TreeId tree, TreeItem item) const;
    void Free(TreeItem item);
    void Record(TreeChange::Kind kind, TreeId tree, TreeItem item, TreeItem parent = kNoItem, int row = -1);

    mutable std::mutex mutex_;
    std::deque<Node> nodes_{Node{}};  // index 0 unused, so no handle is 0
    std::vector<std::uint32_t> free_;
    std::array<std::vector<TreeItem>, 4> top_;
    std::array<TreeItem, 4> selected_{};
    // Few items have a tooltip: kept beside the nodes, not in each of them.
    std::unordered_map<TreeItem, std::string> toolTips_;
    std::size_t alive_ = 0;
    bool journalOn_ = false;
    std::vector<TreeChange> journal_;
};

}  // namespace salvora
