/*
 * Stores folder nodes in a deque and finds them through two indexes of their positions. Positions
 * stay right because nodes are only appended, and Clear drops nodes and indexes together. The
 * mutex is recursive since FindByItem calls IndexOfItem while holding it.
 */
#include "session/fat_state.h"

namespace salvora {

FolderNode& FolderNodeList::Append(FolderNode node) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::size_t index = nodes_.size();
    nodes_.push_back(std::move(node));
    FolderNode& added = nodes_.back();
    if (added.item != kNoItem) byItem_.Emplace(added.item, static_cast<std::uint32_t>(index));
    // A repeated pair keeps its first node. Self 5 with parent 2 gives the key 0x0000000500000002.
    bySelfParent_.Emplace(Key(added.self, added.parent), static_cast<std::uint32_t>(index));
    return added;
}

void FolderNodeList::Reserve(std::size_t n) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    byItem_.Reserve(n);
    bySelfParent_.Reserve(n);
}

void FolderNodeList::Clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Swapping with an empty deque gives the memory back; references from Append or the finders
    // end here.
    std::deque<FolderNode>().swap(nodes_);
    byItem_.Release();
    bySelfParent_.Release();
}

FolderNode* FolderNodeList::FindByItem(TreeItem item) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::ptrdiff_t i = IndexOfItem(item);
    return i < 0 ? nullptr : &nodes_[static_cast<std::size_t>(i)];
}

std::ptrdiff_t FolderNodeList::IndexOfItem(TreeItem item) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (item == kNoItem) return -1;
    const std::uint32_t* at = byItem_.Find(item);
    return at ? static_cast<std::ptrdiff_t>(*at) : -1;
}

FolderNode* FolderNodeList::FindFirst(std::uint32_t self, std::uint32_t parent) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::uint32_t* at = bySelfParent_.Find(Key(self, parent));
    return at ? &nodes_[*at] : nullptr;
}

}  // namespace salvora
