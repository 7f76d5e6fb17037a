#pragma once
// State of the FAT engine, held by the session: the folder list behind the
// folder tree; and the cluster list every chain is read into.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/flat_index.h"
#include "window/window_ops.h"

namespace salvora {

// Own number of the pseudo-folder "Lost" and the parent given to directories
// whose parent was not found.
inline constexpr std::uint32_t LostFolderId = 0x0FFFFFFF;

// Cluster numbers of one chain, in chain order. Each walk and each saved file
// keeps its own, so walks on different threads never share one.
struct ClusterList {
    std::vector<std::uint32_t> clusters;

    std::size_t size() const { return clusters.size(); }
    bool empty() const { return clusters.empty(); }
    std::uint32_t operator[](std::size_t i) const { return clusters[i]; }
    auto begin() const { return clusters.begin(); }
    auto end() const { return clusters.end(); }
    // Empties the list and gives its memory back.
    void Release() { std::vector<std::uint32_t>().swap(clusters); }
};

// One folder of the folder tree (the tree's root item has none).
struct FolderNode {
    std::string name;           // "Dir<n>" until named from the parent directory
    TreeItem item = kNoItem;    // the folder's item in the folder tree
    std::uint32_t self = 0;     // own first cluster (FAT) or MFT record number (NTFS)
    std::uint32_t parent = 0;   // parent's self; 0 (FAT) or 5 (NTFS) at the root level
    std::int64_t date = 0;      // FAT: raw 16-bit date; NTFS: FILETIME
    std::int64_t time = 0;      // FAT: raw 16-bit time; NTFS: the time cell
    bool named = false;         // its own directory has named its children
    bool deleted = false;
};

// The folders of the folder tree in insertion order. Nodes are only appended
// (references stay valid) and released all together. The list is filled and
// read by workers one after another (the tree build, a listing, a count), so
// every call takes the list's lock, and a walk over the nodes holds Lock()
// while it runs: a worker that still ends never meets another half-way.
class FolderNodeList {
public:
    // Held across a walk (begin() to end()); the list's own calls may be made meanwhile.
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }

    FolderNode& Append(FolderNode node);
    // Room for n nodes in the indexes, so that a large build does not grow them step by step.
    void Reserve(std::size_t n);
    void Clear();
    std::size_t Count() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return nodes_.size();
    }
    bool Empty() const { return Count() == 0; }
    FolderNode& operator[](std::size_t i) { return nodes_[i]; }
    const FolderNode& operator[](std::size_t i) const { return nodes_[i]; }
    auto begin() { return nodes_.begin(); }
    auto end() { return nodes_.end(); }
    auto begin() const { return nodes_.begin(); }
    auto end() const { return nodes_.end(); }

    // The node of a tree item; nullptr when none.
    FolderNode* FindByItem(TreeItem item);
    // The first node, in insertion order, with this self and parent.
    FolderNode* FindFirst(std::uint32_t self, std::uint32_t parent);
    // Index of a node in insertion order; -1 when the item has none.
    std::ptrdiff_t IndexOfItem(TreeItem item) const;

private:
    static std::uint64_t Key(std::uint32_t self, std::uint32_t parent) {
        return (std::uint64_t(self) << 32) | parent;
    }
    mutable std::recursive_mutex mutex_;
    std::deque<FolderNode> nodes_;
    FlatIndex byItem_;
    FlatIndex bySelfParent_;  // first node only
};

struct FatState {
    FolderNodeList FolderList;
    // Item of the first file system listed in the file-systems tree.
    TreeItem FirstFileSystemItem = kNoItem;
};

}  // namespace salvora
