#pragma once
// The window operations carried out on the in-memory stores: the trees in a
// TreeStore and the controls in a ControlStore. The console of the command
// line and the recording window of the tests build on it; the desktop window
// keeps its trees here too and shows them through an item model.
// Thread-safe; the item-expanding notification is raised outside the stores'
// locks on the first expansion of an item, like a native tree.
#include <atomic>
#include <string>

#include "window/control_store.h"
#include "window/tree_store.h"
#include "window/window_ops.h"

namespace salvora {

class MemoryWindow : public WindowOps {
public:
    void SetText(int id, const std::string& text) override { controls_.SetText(id, text); }
    std::string GetText(int id) override { return controls_.Text(id); }
    void Show(int id, bool visible) override { controls_.Show(id, visible); }
    void Enable(int id, bool enabled) override { controls_.Enable(id, enabled); }
    void SetChecked(int id, bool checked) override { controls_.SetChecked(id, checked); }
    bool IsChecked(int id) override { return controls_.IsChecked(id); }
    void SetProgress(int id, int position) override { controls_.SetProgress(id, position); }
    void SetProgressText(int id, const std::string& text) override { controls_.SetProgressText(id, text); }
    int GetProgress(int id) override { return controls_.Progress(id); }
    bool IsControlShown(int id) override { return controls_.IsShown(id); }

    TreeItem InsertItem(TreeId tree, TreeItem parent, const std::string& text, int image, int selectedImage) override;
    void SetItemText(TreeId tree, TreeItem item, const std::string& text) override;
    std::string GetItemText(TreeId tree, TreeItem item) override;
    void SetItemImage(TreeId tree, TreeItem item, int image, int selectedImage) override;
    void SetItemToolTip(TreeId tree, TreeItem item, const std::string& text) override {
        trees_.SetToolTip(tree, item, text);
    }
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
    TreeItem SelectedItem(TreeId tree) override { return trees_.Selected(tree); }

    TreeStore& Trees() { return trees_; }
    const TreeStore& Trees() const { return trees_; }
    ControlStore& Controls() { return controls_; }
    const ControlStore& Controls() const { return controls_; }

    // The tree below item (kNoItem: the whole tree), one line per item: two
    // spaces per level, then the text.
    std::string DumpTree(TreeId tree, TreeItem item = kNoItem) const { return trees_.Dump(tree, item); }
    bool IsExpanded(TreeId tree, TreeItem item) const { return trees_.IsExpanded(tree, item); }
    int ItemImage(TreeId tree, TreeItem item) const { return trees_.Image(tree, item); }
    TreeItem Selected(TreeId tree) const { return trees_.Selected(tree); }
    int ExpandingNotifications() const { return expandingNotifications_.load(); }

private:
    TreeStore trees_;
    ControlStore controls_;
    std::atomic<int> expandingNotifications_{0};
};

}  // namespace salvora
