#pragma once
// Helpers of the save tests: a FAT or NTFS volume browsed as the window would
// (folder tree built, a folder listed in ResultList), and the files found
// under a destination.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"
#include "fat/dir_walk.h"
#include "fat/file_kind.h"
#include "fat/lost_directories.h"
#include "ntfs/mft_run_list.h"
#include "ntfs/mft_walk.h"
#include "session/session.h"
#include "tests/support/image_tools.h"
#include "tree/folder_tree.h"
#include "tree/lost_adoption.h"
#include "window/control_ids.h"

namespace salvora::testing {

// Every regular file below root by its '/'-separated relative path, the
// save runs' reports aside.
inline std::map<std::string, std::vector<std::uint8_t>> FilesUnder(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::vector<std::uint8_t>> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        const std::string leaf = e.path().filename().string();
        if (leaf.rfind("salvora-report", 0) == 0 && e.path().extension() == ".xml") continue;
        out[rel] = ReadFileBytes(e.path().string());
    }
    return out;
}

// The outcome of every file of the runs of a session, in order, by its
// path in the recovered tree.
struct Outcomes {
    std::vector<SavedFile> files;
    explicit Outcomes(Session& s) {
        s.save.OnFileSaved = [this](const SavedFile& f) { files.push_back(f); };
    }
    const SavedFile* Of(const std::string& source) const {
        for (const SavedFile& f : files)
            if (f.source == source) return &f;
        return nullptr;
    }
};

// Lists folder `self` (tree item `item`) in ResultList as the file list does:
// its subfolders' rows first, then its files.
inline void ShowFolder(Session& s, std::uint32_t self, bool deleted = false) {
    RecordTable& list = s.tables.ResultList;
    list.Clear();
    int row = 0;
    for (const FolderNode& n : s.fat.FolderList) {
        if (n.parent != self) continue;
        FileRow f;
        f.name = n.name;
        f.type = n.deleted || deleted ? "Deleted Folder" : "Folder";
        f.size = "0";
        f.debug1 = DecSigned(static_cast<std::int32_t>(n.self));
        f.debug2 = DecSigned(static_cast<std::int32_t>(n.parent));
        f.debug3 = Dec64(n.item);
        InsertFileRow(list, row++, f);
    }
    if (s.state.VolumeParams.FileSystem == "NTFS")
        ListNtfsFiles(s, row, self);
    else
        ListFatFiles(s, row, self, deleted);
}

// The folder tree of the FAT volume at startSector, as a standard scan builds it.
// truth is the volume's geometry from its boot sector.
inline void BrowseFat(Session& s, const FsParams& truth, std::uint32_t startSector, std::uint32_t sectors) {
    InstallFolderExpansion(s);
    s.state.Selection.FileSystem = truth.FileSystem;
    s.state.Selection.StartSector = startSector;
    s.state.Selection.EndSector = startSector + sectors - 1;
    s.state.ComputedParams = truth;
    FindFatDirectories(s);
    s.state.VolumeParams = truth;
    AdoptLostDirectories(s, s.tables.FatEntryTable, ctl::kProgress, 0);
    BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Standard);
}

// The same for an NTFS volume at sector 0: MFT walk, folder tree, file rows.
inline void BrowseNtfs(Session& s, std::uint32_t start, std::uint32_t spc, std::uint32_t mftSector) {
    InstallFolderExpansion(s);
    BuildMftRunList(s, start, s.CurrentDevice(), mftSector, spc);
    WalkMft(s);
    FsParams& v = s.state.VolumeParams;
    v.FileSystem = "NTFS";
    v.SPC = spc;
    v.Cluster0Start = start;
    AdoptLostDirectories(s, s.tables.FatEntryTable, ctl::kProgress, 5);
    BuildFolderTree(s, s.tables.FatEntryTable, ctl::kProgress, FolderTreeVariant::Ntfs);
}

// A window that presses Skip or Stop (sets `flag`) once a file is under way:
// the first current-file count past its start, or the bar past 0 %
// (the count is shown a few times a second only).
class PressingWindow : public RecordingWindow {
public:
    std::atomic<int>* flag = nullptr;
    void SetText(int id, const std::string& text) override {
        RecordingWindow::SetText(id, text);
        if (id == savectl::kCurrentFile && text.rfind("0 / ", 0) != 0) Press();
    }
    void SetProgress(int id, int position) override {
        RecordingWindow::SetProgress(id, position);
        if (id == savectl::kBar && position > 0) Press();
    }

private:
    void Press() {
        if (!flag) return;
        *flag = 1;
        flag = nullptr;
    }
};

// Checks every item of the folder tree.
inline void CheckWholeTree(WindowOps& w, TreeItem item = kNoItem) {
    for (TreeItem c = w.FirstChild(TreeId::Folder, item); c != kNoItem; c = w.NextSibling(TreeId::Folder, c)) {
        w.SetCheckState(TreeId::Folder, c, kChecked);
        CheckWholeTree(w, c);
    }
}

}  // namespace salvora::testing
