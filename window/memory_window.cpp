/*
 * Carries out the tree operations of the window by passing them to trees_, which does the locking
 * and checks the handles. Only Expand adds work of its own: it turns the store's answer into a
 * count and a notification. Calls made one after another are separate steps, so another thread may
 * change the tree between them.
 */
#include "window/memory_window.h"

namespace salvora {

TreeItem MemoryWindow::InsertItem(TreeId tree, TreeItem parent, const std::string& text, int image,
                                  int selectedImage) {
    return trees_.Insert(tree, parent, text, image, selectedImage);
}

void MemoryWindow::SetItemText(TreeId tree, TreeItem item, const std::string& text) {
    trees_.SetText(tree, item, text);
}

std::string MemoryWindow::GetItemText(TreeId tree, TreeItem item) { return trees_.Text(tree, item); }

void MemoryWindow::SetItemImage(TreeId tree, TreeItem item, int image, int selectedImage) {
    trees_.SetImage(tree, item, image, selectedImage);
}

void MemoryWindow::SetCheckState(TreeId tree, TreeItem item, int state) { trees_.SetCheckState(tree, item, state); }

int MemoryWindow::GetCheckState(TreeId tree, TreeItem item) { return trees_.CheckState(tree, item); }

// The store answers true just once per item, so a later expansion, even one made by the handler
// itself, stops at the return. Unknown items also give false and raise nothing.
void MemoryWindow::Expand(TreeId tree, TreeItem item) {
    // The handler calls back into the trees, so it runs outside the store's lock.
    if (!trees_.Expand(tree, item)) return;
    // Counted before the handler is called, so the handler already sees the new total.
    ++expandingNotifications_;
    RaiseExpanding(tree, item, true);
}

void MemoryWindow::Collapse(TreeId tree, TreeItem item) { trees_.Collapse(tree, item); }

TreeItem MemoryWindow::FirstChild(TreeId tree, TreeItem item) { return trees_.FirstChild(tree, item); }

TreeItem MemoryWindow::NextSibling(TreeId tree, TreeItem item) { return trees_.NextSibling(tree, item); }

TreeItem MemoryWindow::Parent(TreeId tree, TreeItem item) { return trees_.Parent(tree, item); }

bool MemoryWindow::HasChildren(TreeId tree, TreeItem item) { return trees_.HasChildren(tree, item); }

void MemoryWindow::DeleteItem(TreeId tree, TreeItem item) { trees_.Delete(tree, item); }

void MemoryWindow::DeleteAllItems(TreeId tree) { trees_.Clear(tree); }

void MemoryWindow::SelectItem(TreeId tree, TreeItem item) { trees_.Select(tree, item); }

}  // namespace salvora
