/*
 * Runs the browse step of the wizard, where the folder tree, the file list, the path text and the
 * open folder's image have to agree. Clicks, keys, list rows and expansions end in
 * ShowFolderContents, which refills ResultList, mostly from a step handed to z.workers. ViewState
 * carries what one event leaves for the next: the open folder, whether an expansion should list,
 * and which side has the focus. A whole-scan search fills the same list, and raising
 * search.generation is how a later action overrides it. Saves and opened copies start here too,
 * each behind a check of the wizard step.
 */
#include "wizard/browse.h"

#include <unistd.h>
#include <vector>

#include "base/text.h"
#include "fat/dir_entry.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "output/destination.h"
#include "save/find_files.h"
#include "save/open_file.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {
constexpr int kClosedFolderImage = 3;
constexpr int kDeletedFolderImage = 4;
constexpr const char* kNothingToSave =
    "There is nothing to save: select files or folders in the list, or tick folders in the tree, and press SAVE "
    "again.";
constexpr int kOpenFolderImage = 7;
}  // namespace

// The walk stops below the top-level item, whose text is left out of the path. With "docs" under
// the top item and "a" under "docs", item "a" gives "docs/a"; an item directly under the top gives
// just its own text.
std::string GetItemPath(WindowOps& w, TreeId tree, TreeItem item) {
    std::string path = w.GetItemText(tree, item);
    for (TreeItem up = w.Parent(tree, item); up != kNoItem && w.Parent(tree, up) != kNoItem;
         up = w.Parent(tree, up)) {
        std::string text = w.GetItemText(tree, up);
        if (!EndsWith(text, "/")) text += '/';
        path = text + path;
    }
    return path;
}

// Fills the list with the subfolders of item first and its files after them, each appended at the
// current row count. The subfolders come from the folder records whose parent is this folder's id,
// the files from the lister for the volume's file system.
void ShowFolderContents(WizardContext& z, TreeItem item, FolderRowStyle style) {
    Session& s = z.session;
    const bool ntfs = s.state.VolumeParams.FileSystem == "NTFS";
    const bool exfat = s.state.VolumeParams.FileSystem == "exFAT";
    // Both keep whole FILETIMEs.
    const bool fileTimes = ntfs || exfat;
    // Stands for an item that has no folder record; a record found below replaces it with the
    // folder's own id.
    std::uint32_t own = ntfs ? 5 : 0;
    bool deleted = false;
    if (const FolderNode* node = s.fat.FolderList.FindByItem(item)) {
        own = node->self;
        deleted = node->deleted;
    }
    RecordTable& list = s.tables.ResultList;
    list.Clear();
    // The rows of a search are gone now, so EndScanSearch must find nothing left to undo.
    z.search.shown = false;
    const bool clicked = style == FolderRowStyle::Clicked;
    {
    // Held while the loop reads and marks the shared folder records, and released at the closing
    // brace, before the files are listed.
    const auto folders = s.fat.FolderList.Lock();
    for (FolderNode& n : s.fat.FolderList) {
        if (n.parent != own) continue;
        // Deletion is handed down one level per listing: a subfolder marked here passes the mark
        // on to its own subfolders when it is listed in turn.
        if (deleted) n.deleted = true;
        const FileRow row = FolderListRow(n, n.deleted, fileTimes, clicked);
        InsertFileRow(list, list.RowCount(), row);
    }
    }
    if (ntfs)
        ListNtfsFiles(s, list.RowCount(), own);
    else if (exfat)
        ListExfatFiles(s, list.RowCount(), own);
    else if (own != LostFolderId)
        ListFatFiles(s, list.RowCount(), own, deleted);
}

namespace {

bool IsPartitionText(const std::string& text) { return StartsWith(text, "Partition"); }

TreeItem FolderRoot(WindowOps& w) { return w.FirstChild(TreeId::Folder, kNoItem); }

// A folder no longer open gets back the picture it was made with.
void ShowClosed(Session& s, TreeItem item) {
    // An item without a folder record gets the plain closed image.
    const FolderNode* node = s.fat.FolderList.FindByItem(item);
    const int image = node && node->deleted ? kDeletedFolderImage : kClosedFolderImage;
    s.window.SetItemImage(TreeId::Folder, item, image, image);
}

// The open folder's image moves to item: the one shown before gets the closed
// image back, unless it is item, the root or a partition's item.
void MoveOpenImage(WizardContext& z, TreeItem item) {
    WindowOps& w = z.session.window;
    ViewState& v = z.view;
    const TreeItem before = v.OpenFolderItem;
    if (before != kNoItem && before != item && before != FolderRoot(w) &&
        !IsPartitionText(w.GetItemText(TreeId::Folder, before)))
        ShowClosed(z.session, before);
    if (!IsPartitionText(w.GetItemText(TreeId::Folder, item)))
        w.SetItemImage(TreeId::Folder, item, kOpenFolderImage, kOpenFolderImage);
    // A partition's item is recorded as well, although its image was left alone; the text test
    // above spares it again when the open folder moves on.
    v.OpenFolderItem = item;
}

// Gives item and everything below it the same state. The explicit stack keeps a deep tree from
// using up the call stack, and the order of the visits does not matter because each item gets the
// same value.
void SetSubtreeState(WindowOps& w, TreeId tree, TreeItem item, int state) {
    std::vector<TreeItem> stack{item};
    while (!stack.empty()) {
        const TreeItem at = stack.back();
        stack.pop_back();
        w.SetCheckState(tree, at, state);
        for (TreeItem c = w.FirstChild(tree, at); c != kNoItem; c = w.NextSibling(tree, c)) stack.push_back(c);
    }
}

bool AnyRowSelected(const RecordTable& list) {
    for (int r = 0; r < list.RowCount(); ++r)
        if (list.IsSelected(r)) return true;
    return false;
}

// A ticked folder makes every folder above it ticked or partly ticked, so
// the top of the tree tells whether any is.
bool AnyFolderChecked(WindowOps& w) {
    // Reads only the top items and their direct children. Ticks further down show here through the
    // states that ToggleCheck writes upwards.
    for (TreeItem top = w.FirstChild(TreeId::Folder, kNoItem); top != kNoItem; top = w.NextSibling(TreeId::Folder, top)) {
        const int state = w.GetCheckState(TreeId::Folder, top);
        if (state == kChecked || state == kPartlyChecked) return true;
        for (TreeItem c = w.FirstChild(TreeId::Folder, top); c != kNoItem; c = w.NextSibling(TreeId::Folder, c)) {
            const int below = w.GetCheckState(TreeId::Folder, c);
            if (below == kChecked || below == kPartlyChecked) return true;
        }
    }
    return false;
}

// A save may start only in the browse step, with neither another save nor a browse worker present.
bool CanStartSave(const Session& s) {
    return s.state.WizardStep == kStepBrowse && !s.save.SaveWorker && !s.state.BrowseWorker;
}

// Common end of the save commands; false means that no save was started, also when no destination
// was chosen. CountSource is set first, so that it is in place for both calls that follow.
bool StartSaveRun(WizardContext& z, std::uint16_t source) {
    Session& s = z.session;
    if (!CanStartSave(s)) return false;
    s.save.CountSource = source;
    if (!ChooseSaveDestination(s)) return false;
    z.workers.Adopt(StartSave(s));
    return true;
}

}  // namespace

// A hit on the expand button only prepares the flags, a hit on the check box only changes ticks,
// and any other hit lists the folder. Before the browse step nothing happens at all.
void ClickFolderItem(WizardContext& z, TreeItem item, TreeHit hit) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ViewState& v = z.view;
    if (s.state.WizardStep < kStepBrowse) return;
    const TreeItem root = FolderRoot(w);
    // Set ahead of the test for the button, because the expansion which follows such a hit reads
    // it in ExpandFolderItem to decide whether to list the folder.
    if (!s.state.BrowseWorker) v.ListOnExpansion = true;
    v.TreeHasFocus = 1;
    if (hit == TreeHit::Button) return;  // the tree expands or collapses the item itself
    if (hit == TreeHit::CheckBox) {
        // A tick chooses what to save; the open folder and its list stay.
        if (item == kNoItem) return;
        ToggleCheck(w, TreeId::Folder, item);
        return;
    }
    // A click beside the items counts as one on the root; in an empty tree there is no root
    // either, and the next line returns.
    if (item == kNoItem) item = root;
    if (item == kNoItem || s.state.BrowseWorker) return;
    // Raised before the step is handed over, so that a search still running sees at once that it
    // is superseded and need not finish before this listing.
    ++z.search.generation;
    ++z.search.moves;
    // Listing a FAT folder reads its directory.
    z.workers.RunStep([&z, item, root] {
        // The step may outlive this call, so it holds copies of the item handles and reaches the
        // rest through z, which must live until the step has run.
        Session& s = z.session;
        WindowOps& w = s.window;
        ViewState& v = z.view;
        const bool isRoot = item == root;
        s.tables.ResultList.Clear();
        w.SetText(ctl::kCurrentFolder, isRoot ? std::string() : GetItemPath(w, TreeId::Folder, item));
        v.ListNextExpansion = false;
        const TreeItem open = v.OpenFolderItem;
        if (open != kNoItem && !isRoot && open != item && !IsPartitionText(w.GetItemText(TreeId::Folder, open)))
            ShowClosed(s, open);
        // The root neither takes the open image nor becomes OpenFolderItem.
        if (!isRoot) {
            if (v.ListOnExpansion && !IsPartitionText(w.GetItemText(TreeId::Folder, item)))
                w.SetItemImage(TreeId::Folder, item, kOpenFolderImage, kOpenFolderImage);
            v.OpenFolderItem = item;
        }
        w.SelectItem(TreeId::Folder, item);
        ShowFolderContents(z, item, FolderRowStyle::Clicked);
    });
}

// Only an unchecked item becomes checked; a checked or partly checked one is cleared, and one
// without a check box is left alone. The whole subtree follows, then each ancestor is worked out
// from its direct children. Going from the bottom up matters, since every level reads the states
// just written below it.
void ToggleCheck(WindowOps& w, TreeId tree, TreeItem item) {
    if (item == kNoItem) return;
    const int now = w.GetCheckState(tree, item);
    if (now == kNoCheck) return;
    const bool checking = now == kUnchecked;
    SetSubtreeState(w, tree, item, checking ? kChecked : kUnchecked);
    for (TreeItem up = w.Parent(tree, item); up != kNoItem; up = w.Parent(tree, up)) {
        bool allUnchecked = true, allChecked = true;
        for (TreeItem c = w.FirstChild(tree, up); c != kNoItem; c = w.NextSibling(tree, c)) {
            const int state = w.GetCheckState(tree, c);
            if (state != kUnchecked) allUnchecked = false;
            if (state == kUnchecked || state == kPartlyChecked) allChecked = false;
        }
        // The direction limits the outcome: after a tick an ancestor cannot be unchecked, after a
        // clearing it cannot be checked. Ticking the second of three children in states 2, 1, 1
        // gives 2, 2, 1 and so 3 for the parent; ticking the last one as well gives 2, 2, 2 and
        // the parent becomes 2.
        const int state = checking ? (allChecked ? kChecked : kPartlyChecked)
                                   : (allUnchecked ? kUnchecked : kPartlyChecked);
        w.SetCheckState(tree, up, state);
    }
}

namespace {

// Lists a folder that was opened other than by a click in the tree, and moves the tree's selection
// to it. Both OpenFolder and EndScanSearch come through here.
void ListFolderStep(WizardContext& z, TreeItem item) {
    z.workers.RunStep([&z, item] {
        Session& s = z.session;
        WindowOps& w = s.window;
        ViewState& v = z.view;
        const bool isRoot = item == FolderRoot(w);
        // A row's item number comes from a cell: it must still name a folder.
        if (!isRoot && !s.fat.FolderList.FindByItem(item)) return;
        w.SetText(ctl::kCurrentFolder, isRoot ? std::string() : GetItemPath(w, TreeId::Folder, item));
        // Asks for one listing on the next expansion: ExpandFolderItem clears this flag when it
        // uses it, while ListOnExpansion stays set until an arrow key or an opened folder clears
        // it.
        v.ListNextExpansion = true;
        v.ListOnExpansion = false;
        if (!isRoot) MoveOpenImage(z, item);
        // The tree shows where the list is.
        w.SelectItem(TreeId::Folder, item);
        ShowFolderContents(z, item, FolderRowStyle::Opened);
    });
}

}  // namespace

// Entry for folder rows of the list and for Enter in the tree. The generation goes up here and not
// in the step, so a running search gives way without waiting for the step to begin.
void OpenFolder(WizardContext& z, TreeItem item) {
    Session& s = z.session;
    if (item == kNoItem || s.state.WizardStep != kStepBrowse) return;
    ++z.search.generation;
    ++z.search.moves;
    ListFolderStep(z, item);
}

void OpenParentFolder(WizardContext& z) {
    Session& s = z.session;
    WindowOps& w = s.window;
    if (s.state.WizardStep != kStepBrowse || s.state.BrowseWorker) return;
    const TreeItem open = z.view.OpenFolderItem;
    const TreeItem root = FolderRoot(w);
    // With no folder open, or the root itself open, there is nothing to go up to.
    if (open == kNoItem || open == root) return;
    const TreeItem parent = w.Parent(TreeId::Folder, open);
    if (parent == kNoItem) return;
    // As a click on the folder above in the tree: the same listing and path.
    ClickFolderItem(z, parent, TreeHit::Label);
}

void SearchWholeScan(WizardContext& z, const FileFilter& filter, const std::string& what) {
    Session& s = z.session;
    if (s.state.WizardStep != kStepBrowse || s.state.BrowseWorker) return;
    // An empty filter means the search was cleared, which brings the folder listing back.
    if (!filter.Active()) {
        EndScanSearch(z);
        return;
    }
    // This number is the search's ticket. A search that took 5 goes on while the counter reads 5;
    // a click or a newer search makes it 6, and the older one counts as superseded.
    const unsigned generation = ++z.search.generation;
    z.search.shown = true;
    // Raised before the step is handed over and lowered at its end, even when the step finds
    // itself superseded and does nothing, so the count returns to its former value.
    ++z.search.pending;
    z.workers.RunStep([&z, filter, what, generation] {
        Session& s = z.session;
        WindowOps& w = s.window;
        // Asked once before the list is touched, so an outdated search leaves newer rows alone,
        // and passed on to FindInScan so that it can stop midway.
        auto superseded = [&z, generation] { return z.search.generation.load() != generation; };
        if (!superseded()) {
            RecordTable& list = s.tables.ResultList;
            list.Clear();
            w.SetText(ctl::kCurrentFolder, "Searching the whole scan for " + what + " ...");
            const FindReport found = FindInScan(s, filter, list, superseded);
            // A search cut short says so: its rows are not all there are.
            std::string text = "Whole scan, " + what + (found.stopped ? ": stopped after " : ": ") +
                               DecSigned(found.files) + (found.files == 1 ? " file" : " files");
            if (found.folders > 0)
                text += ", " + DecSigned(found.folders) + (found.folders == 1 ? " folder" : " folders");
            w.SetText(ctl::kCurrentFolder, text);
        }
        --z.search.pending;
    });
}

// Puts the folder listing back in place of search results. It does nothing unless a search is
// shown, so it may be called repeatedly.
void EndScanSearch(WizardContext& z) {
    if (!z.search.shown) return;
    ++z.search.generation;
    z.search.shown = false;
    // Outside the browse step the search is still ended, but there is no listing to restore.
    if (z.session.state.WizardStep != kStepBrowse) return;
    const TreeItem open = z.view.OpenFolderItem;
    const TreeItem root = FolderRoot(z.session.window);
    // Goes back to the folder that was open before the search, or to the root when none was.
    if (open != kNoItem || root != kNoItem) ListFolderStep(z, open == kNoItem ? root : open);
}

// Expands or collapses the item, corrects its image and, on an expansion that was asked to list,
// shows the folder as a click would.
void ExpandFolderItem(WizardContext& z, TreeItem item, bool expanding) {
    if (item == kNoItem) return;
    // The expansion step names the children from the folder's directory.
    z.workers.RunStep([&z, item, expanding] {
        Session& s = z.session;
        WindowOps& w = s.window;
        ViewState& v = z.view;
        // The expansion step (the folder's directory names its children) comes
        // first, so a listing below shows the children by their names.
        if (expanding)
            w.Expand(TreeId::Folder, item);
        else
            w.Collapse(TreeId::Folder, item);
        v.TreeHasFocus = 1;
        const bool isRoot = item == FolderRoot(w);
        const bool partition = IsPartitionText(w.GetItemText(TreeId::Folder, item));
        if (!expanding && !partition && !isRoot)
            ShowClosed(s, item);
        const TreeItem parent = w.Parent(TreeId::Folder, item);
        // The root, and an item directly under a partition, are expanded or collapsed but never
        // listed from here.
        if (parent == kNoItem || IsPartitionText(w.GetItemText(TreeId::Folder, parent))) return;
        if (s.state.WizardStep != kStepBrowse || s.state.BrowseWorker) return;
        // Either flag leads to a listing. The one-time flag also moves the selection to the item
        // and is used up by it.
        if (expanding && (v.ListOnExpansion || v.ListNextExpansion)) {
            ++z.search.moves;
            w.SetText(ctl::kCurrentFolder, GetItemPath(w, TreeId::Folder, item));
            MoveOpenImage(z, item);
            if (v.ListNextExpansion) {
                v.ListNextExpansion = false;
                w.SelectItem(TreeId::Folder, item);
            }
            ShowFolderContents(z, item, FolderRowStyle::Clicked);
        }
    });
}

namespace {

// Hands the copy to the desktop only when it was not stopped; a stopped copy
// is not whole and is taken away.
class UnlessStopped : public DesktopLauncher {
public:
    UnlessStopped(DesktopLauncher& launcher, const SaveProgress& progress) : launcher_(launcher), progress_(progress) {}
    // The stop flag is read when the copy is handed over, so a stop asked for during the copying
    // still counts. The stopped copy's path is removed and the launcher never hears of it.
    int Open(const std::string& path) override {
        if (!Stopped()) return launcher_.Open(path);
        ::unlink(path.c_str());
        return 0;
    }
    int ChooseApplication(const std::string& path) override {
        return Stopped() ? 0 : launcher_.ChooseApplication(path);
    }

private:
    bool Stopped() const { return progress_.AbortRequested.load() != 0; }
    // Both are borrowed: the launcher and the progress must outlive this object, which lives
    // within a single step.
    DesktopLauncher& launcher_;
    const SaveProgress& progress_;
};

}  // namespace

// Opens what the row stands for and reports which kind it was. A folder goes to OpenFolder, a file
// is copied and launched from a step; a row out of range or of another kind gives None.
RowAction ActivateListRow(WizardContext& z, int row, DesktopLauncher& launcher) {
    Session& s = z.session;
    z.view.TreeHasFocus = 0;
    if (s.state.WizardStep != kStepBrowse) return RowAction::None;
    const RecordTable& list = s.tables.ResultList;
    if (row < 0 || row >= list.RowCount()) return RowAction::None;
    const FileRow file = FileRow::Read(list, row);
    if (file.IsFolder()) {
        OpenFolder(z, file.FolderItem());
        return RowAction::Folder;
    }
    if (!file.IsFile()) return RowAction::None;
    // The copy may be gigabytes: on a worker, its progress read from the
    // save counters, and Stop ends it.
    OpenCopy& copy = z.open;
    SaveProgress& p = s.save.Progress;
    // A stop left over from an earlier run would make UnlessStopped discard the new copy.
    p.AbortRequested = 0;
    copy.name = file.name;
    copy.size = file.SizeValue();
    // The counter is not reset, so the copy's progress is the difference from here: with 1000 at
    // the start and 1500 now, 500 bytes are done.
    copy.base = p.bytesSaved.load();
    // Set before the step is handed over, so the copy already shows as running when this function
    // returns; the step clears it last.
    copy.running = true;
    // The launcher is captured by reference and has to stay alive until the step has ended.
    z.workers.RunStep([&z, row, &launcher] {
        Session& s = z.session;
        UnlessStopped guard(launcher, s.save.Progress);
        OpenRecoveredFile(s, row, guard);
        z.open.running = false;
    });
    return RowAction::File;
}

// Decides what a key does in the current wizard step before any control gets it. The result tells
// whether dialog navigation and the focused control still see the key and where the focus goes;
// fields not set in a case keep their defaults.
KeyOutcome PreTranslateKey(WizardContext& z, BrowseKey key, KeyFocus focused, TreeItem target) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ViewState& v = z.view;
    const std::int32_t step = s.state.WizardStep;
    KeyOutcome out;
    switch (key) {
        case BrowseKey::Tab:
            if (step < kStepBrowse) break;
            out.dialogNavigation = false;
            out.reachesControl = false;
            // Must come before the flag is flipped below: with the tree focused (1) the focus goes
            // to the list and the flag becomes 0.
            out.focus = v.TreeHasFocus == 1 ? KeyFocus::List : KeyFocus::FolderTree;
            v.TreeHasFocus = v.TreeHasFocus == 1 ? 0 : 1;
            break;
        case BrowseKey::Enter:
            out.dialogNavigation = false;
            // Here the tree needs both signs: the remembered focus flag and a real focus that is
            // not on the list. The other trees go by the real focus and their own wizard step.
            if (step == kStepBrowse && v.TreeHasFocus == 1 && focused != KeyFocus::List) {
                OpenFolder(z, w.SelectedItem(TreeId::Folder));
                out.reachesControl = false;
            } else if (focused == KeyFocus::DiskTree && step <= kStepDisk) {
                ClickDiskItem(z, w.SelectedItem(TreeId::Disk));
                out.reachesControl = false;
            } else if (focused == KeyFocus::PartitionTree && step == kStepPartition) {
                ClickPartitionItem(z, w.SelectedItem(TreeId::Partition));
                out.reachesControl = false;
            } else if (focused == KeyFocus::FileSystemTree && step == kStepAnalysis) {
                ClickFileSystemItem(z, w.SelectedItem(TreeId::FileSystem));
                out.reachesControl = false;
            }
            break;
        case BrowseKey::Space:
            out.dialogNavigation = false;
            if (focused == KeyFocus::FolderTree && step == kStepBrowse) {
                ToggleCheck(w, TreeId::Folder, w.SelectedItem(TreeId::Folder));
                out.reachesControl = false;
            }
            break;
        case BrowseKey::Left:
            // With both flags cleared, the expansion steps that follow list nothing.
            v.ListNextExpansion = false;
            v.ListOnExpansion = false;
            break;
        case BrowseKey::Right:
            // The expansion this key may cause is listed and selected once by ExpandFolderItem.
            v.ListNextExpansion = true;
            v.ListOnExpansion = false;
            break;
        case BrowseKey::Up:
        case BrowseKey::Down:
            if (step == kStepPartition && focused == KeyFocus::PartitionTree && target != kNoItem) {
                ClickPartitionItem(z, target);
                // A partition's item is selected already; the disk's item is left to the tree.
                out.reachesControl = w.SelectedItem(TreeId::Partition) != target;
            }
            break;
        case BrowseKey::F6:
            if (step == kStepPartition) {
                out.focus = KeyFocus::PartitionTree;
            } else if (step == kStepAnalysis) {
                out.focus = KeyFocus::FileSystemTree;
            } else if (step >= kStepBrowse) {
                // Enter and Tab go by this flag, so it has to follow the focus into the tree.
                v.TreeHasFocus = 1;
                out.focus = KeyFocus::FolderTree;
            }
            break;
        case BrowseKey::F7:
            out.focus = KeyFocus::List;
            out.listHotRowZero = true;
            break;
        case BrowseKey::Other: out.dialogNavigation = false; break;
    }
    return out;
}

// Asking also marks the list as the focused side, whatever the answer.
bool ListMenuAllowed(WizardContext& z) {
    z.view.TreeHasFocus = 0;
    return z.session.state.WizardStep == kStepBrowse && AnyRowSelected(z.session.tables.ResultList);
}

// While a save runs its count source is left alone, since StartSaveRun set it for that run.
bool FolderTreeMenuAllowed(WizardContext& z) {
    Session& s = z.session;
    if (s.state.WizardStep <= kStepAnalysis) return false;
    // Set before the menu shows, as the count of a save from the tree reads it.
    if (!s.save.SaveWorker) s.save.CountSource = kCountFolderTree;
    return true;
}

bool SaveAllFromList(WizardContext& z) {
    Session& s = z.session;
    // Checked before the rows are touched, so a refused save leaves the selection as it was.
    // StartSaveRun checks again for callers that come to it directly.
    if (!CanStartSave(s)) return false;
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, true);
    return StartSaveRun(z, kCountFileList);
}

bool SaveCheckedFolders(WizardContext& z) { return StartSaveRun(z, kCountFolderTree); }

// Works from the analysis step on, earlier than saving does. An empty list gives false and leaves
// the focus flag unchanged.
bool SelectAllRows(WizardContext& z) {
    Session& s = z.session;
    if (s.state.WizardStep < kStepAnalysis) return false;
    RecordTable& list = s.tables.ResultList;
    for (int r = 0; r < list.RowCount(); ++r) list.SetSelected(r, true);
    if (list.RowCount() == 0) return false;
    z.view.TreeHasFocus = 0;
    return true;
}

bool SaveFromList(WizardContext& z) {
    Session& s = z.session;
    // Tested first, so that the message about nothing to save cannot appear merely because a save
    // is already running.
    if (!CanStartSave(s)) return false;
    // The list's rows as the settings choose them; with no row chosen, the
    // folders ticked in the tree; with neither, the user is told.
    const bool rowsChosen = s.save.Options.SaveMode == kSaveSelected ? AnyRowSelected(s.tables.ResultList)
                                                                     : s.tables.ResultList.RowCount() > 0;
    // With ten rows and none selected, kSaveSelected goes on to the ticked folders, while any
    // other mode saves from the list. Rows win over ticks when both are there.
    if (rowsChosen) return StartSaveRun(z, kCountFileList);
    if (AnyFolderChecked(s.window)) return StartSaveRun(z, kCountFolderTree);
    s.window.MessageBox(kNothingToSave, kAppCaption, kMbOk | kMbIconInformation);
    return false;
}

}  // namespace salvora
