#include "save/selection_count.h"

#include <algorithm>

#include "base/text.h"
#include "fat/allocation.h"
#include "fat/cluster_chain.h"
#include "fat/dir_entry.h"
#include "fat/dir_reader.h"
#include "save/save_engine.h"
#include "session/row_views.h"
#include "session/session.h"

namespace salvora {

namespace {

bool IsFatType(const std::string& fs) { return fs == "FAT32" || fs == "FAT16" || fs == "FAT12"; }

// The MFT record of an NTFS volume's root folder.
constexpr std::uint32_t kNtfsRootRecord = 5;

// One walk over folders and files. Folder trees are walked with explicit
// stacks: a damaged disk can make a tree deeper than the call stack.
class SelectionWalker {
public:
    SelectionWalker(Session& s, const FoundFileVisitor& visit)
        : s_(s), visit_(visit), fat_(IsFatType(s.state.VolumeParams.FileSystem)),
          ntfs_(s.state.VolumeParams.FileSystem == "NTFS"), exfat_(s.state.VolumeParams.FileSystem == "exFAT") {}

    bool Aborted() const { return s_.save.Progress.AbortRequested != 0; }

    // The file passes the run's filters, its state judged only when asked for.
    void Visit(const FoundFile& f) {
        const FileFilter& filter = s_.save.Filter;
        if (filter.Active()) {
            if (!filter.NamePasses(f.name)) return;
            Recoverability state = Recoverability::Unknown;
            if (filter.NeedsState() && f.deleted) {
                if (fat_) {
                    state = AssessFatFile(s_, static_cast<std::uint32_t>(f.location), f.size).state;
                } else if (const RecoverabilityState* judged = s_.allocation.Find(f.location)) {
                    state = judged->state;
                }
            }
            if (!filter.StatePasses(f.deleted, state)) return;
        }
        visit_(f);
    }

    void ListSelection() {
        RecordTable& list = s_.tables.ResultList;
        const int mode = s_.save.Options.SaveMode;
        const int rows = list.RowCount();
        for (int i = 0; i < rows && !Aborted(); ++i) {
            if (!SaveTakesRow(mode, list.IsSelected(i))) continue;
            if (!fat_ && !ntfs_ && !exfat_) continue;
            FileRow row = FileRow::Read(list, i);
            if (row.IsFile()) {
                FoundFile f;
                f.size = row.SizeValue();
                f.location = row.Location();
                f.deleted = row.IsDeleted();
                // A row found by a search over the whole scan keeps its folders.
                f.folders = row.FolderPath();
                f.name = std::move(row.name);
                Visit(f);
            } else if (row.IsFolder()) {
                std::vector<std::string> path = row.FolderPath();
                path.push_back(row.name);
                FolderTree(row.FolderItem(), row.FolderSelf(), std::move(path), row.IsDeleted());
            }
        }
    }

    // The folder `self` and every folder beneath `item`, whatever their
    // check boxes show.
    void FolderTree(TreeItem item, std::uint32_t self, std::vector<std::string> path, bool deleted) {
        std::vector<Frame> stack;
        stack.push_back({item, self, std::move(path), deleted});
        while (!stack.empty() && !Aborted()) {
            Frame f = std::move(stack.back());
            stack.pop_back();
            FolderFiles(f.self, f.path, f.deleted);
            PushChildren(f, stack);
        }
    }

    // Every checked folder below item; an unchecked one ends its branch.
    void CheckedFolders(TreeItem item) {
        WindowOps& w = s_.window;
        if (item == kNoItem) item = w.FirstChild(TreeId::Folder, kNoItem);
        if (item == kNoItem || w.GetCheckState(TreeId::Folder, item) == kUnchecked) return;
        std::vector<Frame> stack;
        Frame top{item, 0, {}, false};
        if (const FolderNode* n = s_.fat.FolderList.FindByItem(item)) {
            top.path = PathOf(item);
            top.deleted = n->deleted;
        }
        // The root item has no folder node: ticked itself, its own files go
        // too, as a ticked folder's do (its folders alone would leave them out).
        if (item == w.FirstChild(TreeId::Folder, kNoItem) && !s_.fat.FolderList.FindByItem(item) &&
            w.GetCheckState(TreeId::Folder, item) == kChecked)
            RootFiles();
        PushChildren(top, stack);
        while (!stack.empty() && !Aborted()) {
            Frame f = std::move(stack.back());
            stack.pop_back();
            if (w.GetCheckState(TreeId::Folder, f.item) == kUnchecked) continue;
            FolderFiles(f.self, f.path, f.deleted);
            PushChildren(f, stack);
        }
    }

    void FolderFiles(std::uint32_t self, const std::vector<std::string>& path, bool deleted) {
        if (fat_) FatFolderFiles(self, path, deleted);
        if (ntfs_ || exfat_) NtfsFolderFiles(self, path, deleted);
    }

    void RootFiles() {
        if (ntfs_) {
            NtfsFolderFiles(kNtfsRootRecord, {}, false);
        } else if (exfat_) {
            NtfsFolderFiles(0, {}, false);
        } else if (fat_) {
            const FsParams& p = s_.state.VolumeParams;
            if (p.FileSystem == "FAT32") {
                FatFolderFiles(p.RootStart, {}, false);
            } else {
                DirWalkRules rules;
                rules.filesOnly = true;
                rules.endMark = EndMark::EndsSector;  // the fixed root goes on past an end mark
                rules.stopped = [this] { return Aborted(); };
                WalkDirectorySectors(s_, p.RootStart, p.RootSectors, rules, FatFileVisitor({}, false, false));
            }
        }
    }

    void FatFolderFiles(std::uint32_t cluster, const std::vector<std::string>& path, bool inherited) {
        if (cluster == LostFolderId || cluster == 0) return;
        const bool fat32 = s_.state.VolumeParams.FileSystem == "FAT32";
        DirWalkRules rules;
        rules.filesOnly = true;
        rules.stopped = [this] { return Aborted(); };
        WalkDirectoryChain(s_, cluster, rules, FatFileVisitor(path, inherited, fat32));
    }

    DirEntryVisitor FatFileVisitor(const std::vector<std::string>& path, bool inherited, bool fat32) {
        return [this, path, inherited, fat32](DirEntryFound& e) {
            const std::uint16_t date = e.entry.date;
            if (!s_.save.Options.DateWindow.Passes(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F)) return true;
            FoundFile f;
            f.name = std::move(e.name);
            f.size = e.entry.size;
            f.location = e.entry.FirstCluster(fat32);
            f.deleted = e.deleted || inherited;
            f.folders = path;
            Visit(f);
            return !Aborted();
        };
    }

    void NtfsFolderFiles(std::uint32_t mft, const std::vector<std::string>& path, bool inherited) {
        // "Lost" holds the files whose folder was not found. exFAT numbers
        // its root 0 and has no system files among its rows.
        if (mft == 0 && !exfat_) return;
        RecordTable& t = s_.tables.FatEntryTable2;
        for (int i : s_.tables.FileRowsByParent.Of(t, mft)) {
            if (Aborted()) return;
            if (!exfat_ && static_cast<std::int32_t>(EntryRow::SelfOf(t, i)) < 20) continue;
            // An empty name (a NUL first in it) is no reason to leave the file
            // behind: the list shows it, and it is saved as "_empty_".
            EntryRow e = EntryRow::Read(t, i);
            int y = 0, m = 0, d = 0;
            FileTimeToDate(e.DateValue(), y, m, d);
            if (!s_.save.Options.DateWindow.Passes(y, m, d)) continue;
            FoundFile f;
            f.name = std::move(e.name);
            f.size = e.SizeValue();
            f.location = e.SectorValue();
            f.deleted = e.IsDeleted() || inherited;
            f.folders = path;
            Visit(f);
        }
    }

private:
    struct Frame {
        TreeItem item;
        std::uint32_t self;
        std::vector<std::string> path;
        bool deleted;
    };

    // The children of f that have folder nodes, pushed so the first comes off first.
    void PushChildren(const Frame& f, std::vector<Frame>& stack) {
        WindowOps& w = s_.window;
        const std::size_t base = stack.size();
        for (TreeItem c = w.FirstChild(TreeId::Folder, f.item); c != kNoItem; c = w.NextSibling(TreeId::Folder, c)) {
            const FolderNode* node = s_.fat.FolderList.FindByItem(c);
            if (!node) continue;
            Frame child{c, node->self, f.path, f.deleted || node->deleted};
            child.path.push_back(node->name);
            stack.push_back(std::move(child));
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    }

    // Folder names from the tree's root item down to item.
    std::vector<std::string> PathOf(TreeItem item) {
        std::vector<std::string> names;
        for (std::size_t depth = 0; item != kNoItem && depth <= s_.fat.FolderList.Count(); ++depth) {
            const FolderNode* n = s_.fat.FolderList.FindByItem(item);
            if (!n) break;
            names.insert(names.begin(), n->name);
            item = s_.window.Parent(TreeId::Folder, item);
        }
        return names;
    }

    Session& s_;
    const FoundFileVisitor& visit_;
    bool fat_;
    bool ntfs_;
    bool exfat_;
};

FoundFileVisitor CountingVisitor(Session& session) {
    return [&session](const FoundFile& f) {
        SaveProgress& p = session.save.Progress;
        ++p.filesToSave;
        p.bytesToSave += f.size;
        session.window.SetText(savectl::kWaitCount, DecSigned(static_cast<std::int32_t>(p.filesToSave)));
    };
}

// The folder of a count routine's argument: a tree item resolved to its
// node's own number when the walk comes from the tree, a number otherwise.
bool ResolveFolder(Session& session, std::uint64_t folder, std::uint32_t& self, std::vector<std::string>& path) {
    if (session.save.CountSource == kCountFolderTree) {
        const FolderNode* node = session.fat.FolderList.FindByItem(static_cast<TreeItem>(folder));
        if (!node) return false;
        self = node->self;
        path = {node->name};
        return true;
    }
    self = static_cast<std::uint32_t>(folder);
    return true;
}

}  // namespace

void WalkListSelection(Session& session, const FoundFileVisitor& visit) {
    SelectionWalker(session, visit).ListSelection();
}

void WalkCheckedFolders(Session& session, TreeItem item, const FoundFileVisitor& visit) {
    SelectionWalker(session, visit).CheckedFolders(item);
}

void CountSelection(Session& session) {
    if (session.save.CountSource == kCountFileList) {
        CountListSelection(session);
    } else {
        session.save.Progress.ResetCounts();
        CountCheckedFolders(session, kNoItem);
    }
    session.window.CloseWaitDialog();
}

void CountListSelection(Session& session) {
    session.save.Progress.ResetCounts();
    WalkListSelection(session, CountingVisitor(session));
}

void CountCheckedFolders(Session& session, TreeItem item) {
    WalkCheckedFolders(session, item, CountingVisitor(session));
}

void CountFatFolderTree(Session& session, TreeItem item, std::uint32_t cluster) {
    const FoundFileVisitor visit = CountingVisitor(session);
    SelectionWalker walker(session, visit);
    walker.FolderTree(item, cluster, {}, false);
}

void CountFatFolderFiles(Session& session, std::uint64_t folder) {
    std::uint32_t self = 0;
    std::vector<std::string> path;
    if (!ResolveFolder(session, folder, self, path)) return;
    const FoundFileVisitor visit = CountingVisitor(session);
    SelectionWalker(session, visit).FatFolderFiles(self, path, false);
}

void CountNtfsFolderTree(Session& session, TreeItem item, std::uint32_t mftNumber) {
    const FoundFileVisitor visit = CountingVisitor(session);
    SelectionWalker walker(session, visit);
    walker.FolderTree(item, mftNumber, {}, false);
}

void CountNtfsFolderFiles(Session& session, std::uint64_t folder) {
    std::uint32_t self = 0;
    std::vector<std::string> path;
    if (!ResolveFolder(session, folder, self, path)) return;
    const FoundFileVisitor visit = CountingVisitor(session);
    SelectionWalker(session, visit).NtfsFolderFiles(self, path, false);
}

void FileTimeToDate(std::int64_t fileTime, int& year, int& month, int& day) {
    // Whole days since 1601-01-01, rounded down for times before it.
    constexpr std::int64_t kTicksPerDay = 864000000000LL;
    std::int64_t days = fileTime / kTicksPerDay;
    if (fileTime % kTicksPerDay < 0) --days;
    // Days from 1601-01-01 to 1970-01-01, then the civil calendar from there.
    std::int64_t z = days - 134774 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace salvora
