#pragma once
// The four trees kept in memory, for windows without a tree widget: the
// console of the command line and the recording window of the tests.
// Thread-safe; the item-expanding notification is raised outside the lock on
// the first programmatic expansion of an item, like a native tree.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "window/window_ops.h"

namespace salvora {

class MemoryTreeWindow : public WindowOps {
public:
    TreeItem InsertItem(TreeId tree, TreeItem parent, const std::string& text, int image, int selectedImage) override;
    void SetItemText(TreeId tree, TreeItem item, const std::string& text) override;
    std::string GetItemText(TreeId tree, TreeItem item) override;
    void SetItemImage(TreeId tree, TreeItem item, int image, int selectedImage) override;
    void SetCheckState(TreeId tree, TreeItem item, int state) override;
    int GetCheckState(TreeId tree, TreeItem item) override;
    void Expand(TreeId tree, TreeItem item) override;
    void Collapse(TreeId tree, TreeItem item) override;
    TreeItem FirstChild(TreeId tree, TreeItem item) override;
    TreeItem NextSibling(TreeId tree, TreeItem item) override;
    TreeItem Parent(TreeId tree, TreeItem item) override;
    bool HasChildren(TreeId tree, TreeItem item) override;
    void DeleteItem(TreeId tree, TreeItem item) override;
    void DeleteAllItems(TreeId tree) override;
    void SelectItem(TreeId tree, TreeItem item) override;

    // The tree below item (kNoItem: the whole tree), one line per item: two
    // spaces per level, then the text.
    std::string DumpTree(TreeId tree, TreeItem item = kNoItem) const;
    bool IsExpanded(TreeId tree, TreeItem item) const;
    int ItemImage(TreeId tree, TreeItem item) const;
    TreeItem Selected(TreeId tree) const;
    int ExpandingNotifications() const;

private:
    struct Node {
        TreeId tree = TreeId::Disk;
        TreeItem parent = kNoItem;
        TreeItem first = kNoItem, last = kNoItem;  // children
        TreeItem prev = kNoItem, next = kNoItem;   // siblings
        std::string text;
        int image = 0;
        int selectedImage = 0;
        int state = kNoCheck;
        bool expanded = false;
        bool expandedOnce = false;
        bool alive = false;
    };
    struct Ends {  // children of the top level
        TreeItem first = kNoItem, last = kNoItem;
    };

    Node* NodeOf(TreeId tree, TreeItem item);
    const Node* NodeOf(TreeId tree, TreeItem item) const;
    void Unlink(Node& n);
    void DeleteSubtreeLocked(TreeId tree, TreeItem item);

    mutable std::mutex treeMutex_;
    std::vector<Node> nodes_{Node{}};  // item handle = index; 0 unused
    std::map<TreeId, Ends> top_;
    std::map<TreeId, TreeItem> selected_;
    int expandingNotifications_ = 0;
};

}  // namespace salvora
