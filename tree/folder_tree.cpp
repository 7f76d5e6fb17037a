#include "tree/folder_tree.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/flat_index.h"
#include "base/text.h"
#include "fat/cluster_chain.h"
#include "fat/dir_entry.h"
#include "fat/dir_reader.h"
#include "fat/lost_directories.h"
#include "session/fat_state.h"
#include "session/row_views.h"
#include "session/session.h"
#include "window/percent_bar.h"

namespace salvora {

namespace {

constexpr int kClosedFolderImage = 3;
constexpr int kDeletedFolderImage = 4;
constexpr int kRootImage = 2;

TreeItem FolderRoot(Session& session) {
    TreeItem root = session.window.FirstChild(TreeId::Folder, kNoItem);
    if (root == kNoItem) root = session.window.InsertItem(TreeId::Folder, kNoItem, "Root", kRootImage, kRootImage);
    return root;
}

TreeItem AddFolderNodeUnder(Session& session, TreeItem root, TreeItem parentItem, const std::string& name,
                            std::uint32_t self, std::int64_t date, std::int64_t time, std::uint32_t parent,
                            bool deleted) {
    WindowOps& w = session.window;
    // A deleted folder looks deleted in the tree as in the list.
    const int image = deleted ? kDeletedFolderImage : kClosedFolderImage;
    TreeItem item = w.InsertItem(TreeId::Folder, parentItem, name, image, image);
    w.SetCheckState(TreeId::Folder, item, kUnchecked);
    w.SetCheckState(TreeId::Folder, root, kUnchecked);
    FolderNode node;
    node.name = name;
    node.item = item;
    node.self = self;
    node.parent = parent;
    node.date = date;
    node.time = time;
    node.deleted = deleted;
    session.fat.FolderList.Append(std::move(node));
    return item;
}

// One folder row, as InsertChildFolders reads it.
struct FolderRow {
    std::string name;
    std::uint32_t self;
    std::int64_t date;
    std::int64_t time;
    std::uint32_t parent;
    bool deleted;
};

// Read as EntryRow reads it, from views of the cells: a build reads every row.
FolderRow ReadFolderRow(const RecordTable& table, int i) {
    FolderRow r{};
    table.VisitRow(i, col::Deleted + 1, [&r](std::span<const std::string_view> c) {
        r = {CutToBufferUtf8(c[col::Name], kNameCellSize), DecimalToUInt32(c[col::self]), DecimalToInt64(c[col::date]),
             DecimalToInt64(c[col::time]), DecimalToUInt32(c[col::parent]), c[col::Deleted] == "1"};
    });
    return r;
}

// Ancestry of the nodes built so far, for the guard against cycles: parent,
// depth and one skew-binary jump pointer per node answer "is A an ancestor
// of B" in logarithmic steps however deep the tree is. Index 0 is the tree's
// root item; node k of FolderList is index k + 1.
class Ancestry {
public:
    Ancestry() { Add(0, true); }
    void AddNode(std::uint32_t parentIndex) { Add(parentIndex, false); }
    // True when a is b or one of b's ancestors.
    bool IsAncestorOrSelf(std::uint32_t a, std::uint32_t b) const {
        if (depth_[a] > depth_[b]) return false;
        while (depth_[b] > depth_[a]) b = depth_[jump_[b]] >= depth_[a] ? jump_[b] : parent_[b];
        return a == b;
    }

private:
    void Add(std::uint32_t p, bool root) {
        const std::uint32_t self = static_cast<std::uint32_t>(parent_.size());
        if (root) {
            parent_.push_back(self);
            jump_.push_back(self);
            depth_.push_back(0);
            return;
        }
        const std::uint32_t j = jump_[p];
        const std::uint32_t jump = depth_[p] - depth_[j] == depth_[j] - depth_[jump_[j]] ? jump_[j] : p;
        parent_.push_back(p);
        jump_.push_back(jump);
        depth_.push_back(depth_[p] + 1);
    }
    std::vector<std::uint32_t> parent_, jump_, depth_;
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

bool IsFatType(const std::string& t) { return t == "FAT12" || t == "FAT16" || t == "FAT32"; }

// Names the root-level rows from the root directory on the disk. An end
// mark ends its sector only.
void NameRootFolders(Session& session, RecordTable& table, int rows) {
    const FsParams& p = session.state.VolumeParams;
    const bool fat32 = p.FileSystem == "FAT32";
    const bool fixedRoot = (p.FileSystem == "FAT16" || p.FileSystem == "FAT12") && p.RootSectors && p.RootStart;
    if (!fat32 && !fixedRoot) return;

    // First root-level row per self value.
    std::unordered_map<std::uint32_t, int> rootRows;
    for (int i = 0; i < rows; ++i)
        if (EntryRow::ParentOf(table, i) == 0) rootRows.emplace(EntryRow::SelfOf(table, i), i);

    DirWalkRules rules;
    rules.endMark = EndMark::EndsSector;
    rules.stopped = [&session] { return session.StopRequested(); };
    auto name = [&](DirEntryFound& e) {
        auto it = rootRows.find(e.entry.FirstCluster(fat32));
        if (it == rootRows.end()) return true;
        EntryRow::SetName(table, it->second, e.name);
        if (e.deleted) EntryRow::MarkDeleted(table, it->second);
        return true;
    };
    if (fat32)
        WalkDirectoryChain(session, p.RootStart, rules, name);
    else
        WalkDirectorySectors(session, p.RootStart, p.RootSectors, rules, name);
}

}  // namespace

TreeItem AddFolderNode(Session& session, TreeItem parentItem, const std::string& name, std::uint32_t self,
                       std::int64_t date, std::int64_t time, std::uint32_t parent, bool deleted) {
    return AddFolderNodeUnder(session, FolderRoot(session), parentItem, name, self, date, time, parent, deleted);
}

int InsertChildFolders(Session& session, const std::string& parentText, RecordTable& table, TreeItem parentItem) {
    const TreeItem root = FolderRoot(session);
    const int rows = table.RowCount();
    for (int i = 0; i < rows; ++i) {
        if (session.StopRequested()) break;
        if (!EntryRow::IsFolderAt(table, i) || EntryRow::ParentCell(table, i) != parentText) continue;
        FolderRow r = ReadFolderRow(table, i);
        AddFolderNodeUnder(session, root, parentItem, r.name, r.self, r.date, r.time, r.parent, r.deleted);
    }
    return 1;
}

int BuildFolderTree(Session& session, RecordTable& table, int progressId, FolderTreeVariant variant) {
    WindowOps& w = session.window;
    FolderNodeList& folders = session.fat.FolderList;
    const std::string& type = session.state.Selection.FileSystem;
    const bool ntfs = variant == FolderTreeVariant::Ntfs;
    const bool exfat = variant == FolderTreeVariant::Exfat;
    const TreeItem root = FolderRoot(session);
    const int rows = table.RowCount();

    // Step 2: names of the root folders, from the disk.
    if (variant == FolderTreeVariant::Standard || variant == FolderTreeVariant::Professional)
        NameRootFolders(session, table, rows);

    // Step 3: the root level.
    const std::size_t firstNode = folders.Count();
    folders.Reserve(firstNode + static_cast<std::size_t>(rows));
    const bool rootLevelAllowed = variant == FolderTreeVariant::Standard   ? IsFatType(type)
                                  : variant == FolderTreeVariant::Log      ? (type == "FAT32" || type == "FAT16")
                                                                           : true;
    const std::string lost = Dec(LostFolderId);
    for (int i = 0; i < rows && rootLevelAllowed; ++i) {
        if (session.StopRequested()) break;
        if (ntfs) {
            // One look at the row's cells: this runs over every row.
            bool lostLoop = false, rootFolder = false;
            table.VisitRow(i, col::Type + 1, [&](std::span<const std::string_view> c) {
                lostLoop = c[col::parent] == lost && c[col::self] == lost;
                rootFolder = (lostLoop || DecimalToUInt32(c[col::parent]) == 5) && c[col::Type] == "FOLDER" &&
                             DecimalToUInt32(c[col::self]) != 5;
            });
            if (lostLoop) EntryRow::SetParent(table, i, "5");
            if (!rootFolder) continue;
            FolderRow r = ReadFolderRow(table, i);
            AddFolderNodeUnder(session, root, root, r.name, r.self, r.date, r.time, 5, r.deleted);
        } else {
            if (EntryRow::ParentOf(table, i) != 0) continue;
            FolderRow r = ReadFolderRow(table, i);
            // exFAT dates are whole FILETIMEs.
            AddFolderNodeUnder(session, root, root, r.name, r.self, exfat ? r.date : r.date & 0xFFFF,
                               exfat ? r.time : r.time & 0xFFFF, 0, r.deleted);
        }
    }

    // Step 4.
    w.Expand(TreeId::Folder, root);
    w.SetItemText(TreeId::Folder, root, "Root");
    w.SetProgress(progressId, 0);
    if (ntfs) w.Show(progressId, true);

    // Step 5: breadth-first. The rows are indexed by their parent text once
    // (the table does not change from here on), so each folder finds its
    // children without reading every row.
    const bool growAll = variant == FolderTreeVariant::Professional || ntfs || exfat;
    const bool growThisType = growAll || (variant == FolderTreeVariant::Standard ? IsFatType(type) || type == "NTFS"
                                                                                 : type == "FAT32" || type == "FAT16" ||
                                                                                       type == "NTFS");
    std::vector<std::string> parentText;
    std::vector<int> byParent;  // "FOLDER" rows, stably sorted by parent text
    if (growThisType) {
        parentText.resize(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i)
            table.VisitRow(i, col::Type + 1, [&](std::span<const std::string_view> c) {
                if (c[col::Type] != "FOLDER") return;
                parentText[i] = c[col::parent];
                byParent.push_back(i);
            });
        std::stable_sort(byParent.begin(), byParent.end(),
                         [&](int a, int b) { return parentText[a] < parentText[b]; });
    }

    // Guard against rows that lead back to a folder above them: a folder is
    // never inserted below a node whose ancestors (or itself) carry its self
    // number. nodesWithSelf chains the nodes sharing a self number.
    Ancestry ancestry;
    FlatIndex firstWithSelf;                 // self -> node index + 1
    std::vector<std::uint32_t> nextWithSelf;  // node index -> next node index + 1, 0 = none
    if (growThisType) {
        firstWithSelf.Reserve(byParent.size() + 1);
        nextWithSelf.reserve(byParent.size() + 1);
    }
    auto track = [&](std::size_t nodeIndex, std::uint32_t self) {
        nextWithSelf.resize(nodeIndex + 1, 0);
        auto [head, fresh] = firstWithSelf.Emplace(self, static_cast<std::uint32_t>(nodeIndex + 1));
        if (!fresh) {
            nextWithSelf[nodeIndex] = *head;
            *head = static_cast<std::uint32_t>(nodeIndex + 1);
        }
    };
    for (std::size_t k = firstNode; k < folders.Count(); ++k) {
        ancestry.AddNode(0);
        track(k - firstNode, folders[k].self);
    }
    // Duplicated self numbers may multiply a subtree; a hostile disk must not
    // make that exhaust memory.
    const std::size_t nodeLimit = 2 * static_cast<std::size_t>(rows) + 65536;

    int lastPct = 0;
    for (std::size_t k = firstNode; k < folders.Count(); ++k) {
        if (session.StopRequested()) break;
        if (growThisType) {
            const std::uint32_t nodeAt = static_cast<std::uint32_t>(k - firstNode + 1);
            const FolderNode& node = folders[k];
            const TreeItem item = node.item;
            const std::string key = DecSigned(static_cast<std::int32_t>(node.self));
            auto [from, to] = std::equal_range(
                byParent.begin(), byParent.end(), key,
                Overloaded{[&](int a, const std::string& t) { return parentText[a] < t; },
                           [&](const std::string& t, int a) { return t < parentText[a]; }});
            {
                for (auto at = from; at != to; ++at) {
                    const int i = *at;
                    if (folders.Count() - firstNode >= nodeLimit) break;
                    const FolderRow r = ReadFolderRow(table, i);
                    bool loops = false;
                    const std::uint32_t* same = firstWithSelf.Find(r.self);
                    for (std::uint32_t y = same ? *same : 0; y && !loops; y = nextWithSelf[y - 1])
                        loops = ancestry.IsAncestorOrSelf(y, nodeAt);
                    if (loops) continue;
                    AddFolderNodeUnder(session, root, item, r.name, r.self, r.date, r.time, r.parent, r.deleted);
                    ancestry.AddNode(nodeAt);
                    track(folders.Count() - 1 - firstNode, r.self);
                }
            }
        }
        const std::size_t count = folders.Count() - firstNode;
        const int pct = static_cast<int>((k - firstNode + 1) * 100 / count);
        if (pct > lastPct) {
            lastPct = pct;
            w.SetProgress(progressId, pct);
            w.SetProgressText(progressId, PercentText(pct, false));
        }
    }
    if (ntfs) w.Show(progressId, false);

    // Step 6.
    table.Clear();

    // Step 7: the first expand of each item runs the expansion step, which
    // names its children from its directory.
    if (variant == FolderTreeVariant::Log || exfat) {
        for (std::size_t k = firstNode; k < folders.Count(); ++k) folders[k].named = true;
        return 1;
    }
    for (std::size_t k = firstNode; k < folders.Count(); ++k) {
        if (session.StopRequested()) break;
        w.Expand(TreeId::Folder, folders[k].item);
        folders[k].named = true;
    }
    for (std::size_t k = firstNode; k < folders.Count(); ++k) {
        w.Collapse(TreeId::Folder, folders[k].item);
        folders[k].named = true;
    }
    return 1;
}

}  // namespace salvora
