#include "wizard/browse.h"

#include "base/text.h"
#include "fat/dir_entry.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "output/destination.h"
#include "save/save_run.h"
#include "save/selection_count.h"
#include "session/session.h"
#include "window/control_ids.h"

namespace salvora {

namespace {
constexpr int kClosedFolderImage = 3;
constexpr int kOpenFolderImage = 7;
}  // namespace

std::string GetItemPath(WindowOps& w, TreeId tree, TreeItem item) {
    std::string path = w.GetItemText(tree, item);
    for (TreeItem up = w.Parent(tree, item); up != kNoItem && w.Parent(tree, up) != kNoItem;
         up = w.Parent(tree, up)) {
        std::string text = w.GetItemText(tree, up);
        if (!EndsWith(text, "\\")) text += '\\';
        path = text + path;
    }
    return path;
}

void ShowFolderContents(WizardContext& z, TreeItem item, FolderRowStyle style) {
    Session& s = z.session;
    const bool ntfs = s.state.VolumeParams.FileSystem == "NTFS";
    std::uint32_t own = ntfs ? 5 : 0;
    bool deleted = false;
    if (const FolderNode* node = s.fat.FolderList.FindByItem(item)) {
        own = node->self;
        deleted = node->deleted;
    }
    RecordTable& list = s.tables.ResultList;
    list.Clear();
    const bool clicked = style == FolderRowStyle::Clicked;
    for (FolderNode& n : s.fat.FolderList) {
        if (n.parent != own) continue;
        if (deleted) n.deleted = true;
        FileRow row;
        row.name = n.name;
        row.type = n.deleted ? (clicked ? "Deleted FOLDER" : "Deleted Folder") : (clicked ? "FOLDER" : "Folder");
        row.size = "0";
        row.date = ntfs ? FormatNtfsDate(n.date) : FormatFatDate(static_cast<std::uint16_t>(n.date));
        row.time = ntfs ? FormatNtfsTime(n.date) : FormatFatTime(static_cast<std::uint16_t>(n.time));
        row.debug1 = DecSigned(static_cast<std::int32_t>(n.self));
        row.debug2 = DecSigned(static_cast<std::int32_t>(n.parent));
        row.debug3 = Dec64(n.item);
        row.icon = kFolderIcon;
        InsertFileRow(list, list.RowCount(), row);
    }
    if (ntfs)
        ListNtfsFiles(s, list.RowCount(), own);
    else if (own != LostFolderId)
        ListFatFiles(s, list.RowCount(), own, deleted);
}

void ClickFolderItem(WizardContext& z, TreeItem item) {
    Session& s = z.session;
    WindowOps& w = s.window;
    ViewState& v = z.view;
    if (s.state.WizardStep < kStepBrowse) return;
    const TreeItem root = w.FirstChild(TreeId::Folder, kNoItem);
    if (!s.state.BrowseWorker) v.ListOnExpansion = true;
    v.TreeHasFocus = 1;
    if (item == kNoItem) item = root;
    if (item == kNoItem || s.state.BrowseWorker) return;
    const bool isRoot = item == root;
    s.tables.ResultList.Clear();
    w.SetText(ctl::kCurrentFolder, isRoot ? std::string() : GetItemPath(w, TreeId::Folder, item));
    v.ListNextExpansion = false;
    if (v.OpenFolderItem != kNoItem && !isRoot && v.OpenFolderItem != item &&
        !StartsWith(w.GetItemText(TreeId::Folder, v.OpenFolderItem), "Partition"))
        w.SetItemImage(TreeId::Folder, v.OpenFolderItem, kClosedFolderImage, kClosedFolderImage);
    if (!isRoot) {
        if (v.ListOnExpansion && !StartsWith(w.GetItemText(TreeId::Folder, item), "Partition"))
            w.SetItemImage(TreeId::Folder, item, kOpenFolderImage, kOpenFolderImage);
        v.OpenFolderItem = item;
    }
    w.SelectItem(TreeId::Folder, item);
    ShowFolderContents(z, item, FolderRowStyle::Clicked);
}

bool SaveFromList(WizardContext& z) {
    Session& s = z.session;
    if (s.state.WizardStep != kStepBrowse || s.save.SaveWorker || s.state.BrowseWorker) return false;
    s.save.CountSource = kCountFileList;
    if (!ChooseSaveDestination(s)) return false;
    z.workers.Adopt(StartSave(s));
    return true;
}

}  // namespace salvora
