#include "session/fat_state.h"

namespace salvora {

FolderNode& FolderNodeList::Append(FolderNode node) {
    const std::size_t index = nodes_.size();
    nodes_.push_back(std::move(node));
    FolderNode& added = nodes_.back();
    if (added.item != kNoItem) byItem_.emplace(added.item, index);
    bySelfParent_.emplace(Key(added.self, added.parent), index);
    return added;
}

void FolderNodeList::Clear() {
    std::deque<FolderNode>().swap(nodes_);
    std::unordered_map<TreeItem, std::size_t>().swap(byItem_);
    std::unordered_map<std::uint64_t, std::size_t>().swap(bySelfParent_);
}

FolderNode* FolderNodeList::FindByItem(TreeItem item) {
    std::ptrdiff_t i = IndexOfItem(item);
    return i < 0 ? nullptr : &nodes_[static_cast<std::size_t>(i)];
}

std::ptrdiff_t FolderNodeList::IndexOfItem(TreeItem item) const {
    if (item == kNoItem) return -1;
    auto it = byItem_.find(item);
    return it == byItem_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

FolderNode* FolderNodeList::FindFirst(std::uint32_t self, std::uint32_t parent) {
    auto it = bySelfParent_.find(Key(self, parent));
    return it == bySelfParent_.end() ? nullptr : &nodes_[it->second];
}

}  // namespace salvora
