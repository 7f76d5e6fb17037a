#include "save/find_files.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/record_table.h"
#include "base/text.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "session/row_views.h"
#include "session/session.h"

namespace salvora {

namespace {

constexpr std::uint32_t kNtfsRootRecord = 5;
// The file system's own records of an NTFS volume, which no folder lists.
constexpr std::int32_t kNtfsSystemRecords = 20;

std::string ChildPath(const std::string& parent, const std::string& name) {
    return parent == "/" ? "/" + name : parent + "/" + name;
}

class Finder {
public:
    Finder(Session& s, const FileFilter& filter, RecordTable& into, const std::function<bool()>& stopped)
        : s_(s), w_(s.window), filter_(filter), into_(into), stopped_(stopped),
          // Folders pass no test but the name's.
          foldersToo_(!filter.names.empty() && filter.extensions.empty() && filter.states == 0) {}

    FindReport Run() {
        const std::string& fs = s_.state.VolumeParams.FileSystem;
        if (fs == "NTFS" || fs == "exFAT")
            FromFileRows(fs == "NTFS");
        else if (fs == "FAT32" || fs == "FAT16" || fs == "FAT12")
            FromDirectories();
        report_.stopped = Stopped();
        return report_;
    }

private:
    bool Stopped() const { return stopped_ && stopped_(); }

    bool Keep(FileRow& row, const std::string& folder) {
        if (!filter_.Passes(row.name, row.IsDeleted(), row.StateValue())) return false;
        row.folder = folder;
        ++report_.files;
        return true;
    }

    void AddFolder(const FolderNode& node, bool deleted, const std::string& parentPath, bool fileTimes) {
        if (!foldersToo_ || !filter_.NamePasses(node.name)) return;
        FileRow row = FolderListRow(node, deleted, fileTimes, false);
        row.folder = parentPath;
        row.Insert(into_, into_.RowCount());
        ++report_.folders;
    }

    // FAT: the tree from its root down, each folder's directory read once.
    void FromDirectories() {
        const TreeItem root = w_.FirstChild(TreeId::Folder, kNoItem);
        if (root == kNoItem) return;
        FileListing how;
        how.list = &into_;
        how.stopped = [this] { return Stopped(); };
        std::string folder = "/";
        how.keep = [this, &folder](FileRow& row) { return Keep(row, folder); };
        ListFatFiles(s_, into_.RowCount(), 0, false, how);
        std::vector<Frame> stack;  // a damaged disk can nest folders deeper than the call stack
        Push(root, "/", false, stack);
        while (!stack.empty() && !Stopped()) {
            Frame f = std::move(stack.back());
            stack.pop_back();
            const FolderNode* node = s_.fat.FolderList.FindByItem(f.item);
            if (!node) continue;
            // Its children get their names before their paths are made.
            ExpandFolderNode(s_, f.item);
            if (node->self != LostFolderId) {
                folder = f.path;
                ListFatFiles(s_, into_.RowCount(), node->self, f.deleted, how);
            }
            Push(f.item, f.path, f.deleted, stack);
        }
    }

    struct Frame {
        TreeItem item;
        std::string path;
        bool deleted;
    };
    // The folders below item, pushed so the first comes off first.
    void Push(TreeItem item, const std::string& path, bool deleted, std::vector<Frame>& stack) {
        const std::size_t base = stack.size();
        for (TreeItem c = w_.FirstChild(TreeId::Folder, item); c != kNoItem; c = w_.NextSibling(TreeId::Folder, c)) {
            const FolderNode* node = s_.fat.FolderList.FindByItem(c);
            if (!node) continue;
            const bool gone = deleted || node->deleted;
            AddFolder(*node, gone, path, false);
            stack.push_back({c, ChildPath(path, node->name), gone});
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    }

    // NTFS and exFAT: one pass over the file rows, each match in the folder
    // of its parent's number (its first node, as the save finds it).
    void FromFileRows(bool ntfs) {
        const std::uint32_t rootNumber = ntfs ? kNtfsRootRecord : 0;
        RecordTable& rows = s_.tables.FatEntryTable2;
        // The names are tested first, from their cells: most rows end there.
        std::vector<int> named;
        rows.ForEachCell(col::Name, [&](int row, std::string_view name) {
            if (filter_.names.empty() || filter_.NamePasses(name)) named.push_back(row);
        });
        if (Stopped()) return;
        // Only the folders that hold a match are looked up, in one pass over the nodes.
        std::unordered_map<std::uint32_t, TreeItem> folders;
        for (int row : named) folders.emplace(EntryRow::ParentOf(rows, row), kNoItem);
        std::vector<const FolderNode*> namedFolders;  // nodes stay where they are
        {
            const auto lock = s_.fat.FolderList.Lock();
            for (const FolderNode& n : s_.fat.FolderList) {
                auto it = folders.find(n.self);
                if (it != folders.end() && it->second == kNoItem) it->second = n.item;
                if (foldersToo_ && filter_.NamePasses(n.name)) namedFolders.push_back(&n);
            }
        }
        // Their paths are read from the tree without the list's lock held.
        for (const FolderNode* n : namedFolders) {
            if (Stopped()) return;
            const Place& parent = PlaceOf(w_.Parent(TreeId::Folder, n->item));
            AddFolder(*n, parent.deleted || n->deleted, parent.path, true);
        }
        for (std::size_t i = 0; i < named.size(); ++i) {
            if ((i & 1023) == 0 && Stopped()) return;
            const EntryRow entry = EntryRow::Read(rows, named[i]);
            const std::int32_t self = DecimalToInt32(entry.self);
            if (ntfs && self < kNtfsSystemRecords) continue;
            const std::uint32_t parent = static_cast<std::uint32_t>(DecimalToInt32(entry.parent));
            std::string path;
            if (parent == rootNumber) {
                path = "/";
            } else {
                // A file whose folder has no node is listed by no folder, nor found here.
                auto it = folders.find(parent);
                if (it == folders.end() || it->second == kNoItem) continue;
                path = PlaceOf(it->second).path;
            }
            FileRow row = TableFileRow(s_, entry);
            if (Keep(row, path)) row.Insert(into_, into_.RowCount());
        }
    }

    // A folder item's path, and whether it or a folder above it is deleted;
    // worked out once per folder.
    struct Place {
        std::string path;
        bool deleted = false;
    };
    const Place& PlaceOf(TreeItem item) {
        auto it = places_.find(item);
        if (it != places_.end()) return it->second;
        std::vector<const FolderNode*> chain;
        TreeItem at = item;
        // Bounded: a tree item's parents end at the root, but the count is cheap insurance.
        const std::size_t deepest = s_.fat.FolderList.Count();
        for (std::size_t depth = 0; at != kNoItem && depth <= deepest; ++depth) {
            const FolderNode* n = s_.fat.FolderList.FindByItem(at);
            if (!n) break;
            chain.push_back(n);
            at = w_.Parent(TreeId::Folder, at);
        }
        Place place{"/", false};
        for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
            place.path = ChildPath(place.path, (*c)->name);
            place.deleted = place.deleted || (*c)->deleted;
        }
        return places_.emplace(item, std::move(place)).first->second;
    }

    Session& s_;
    WindowOps& w_;
    const FileFilter& filter_;
    RecordTable& into_;
    const std::function<bool()>& stopped_;
    const bool foldersToo_;
    FindReport report_;
    std::unordered_map<TreeItem, Place> places_;
};

}  // namespace

FindReport FindInScan(Session& session, const FileFilter& filter, RecordTable& into,
                      const std::function<bool()>& stopped) {
    return Finder(session, filter, into, stopped).Run();
}

}  // namespace salvora
