#pragma once
// The files a save run takes: the chosen rows of the file list, or the files
// beneath the checked folders of the folder tree. One walk serves both the
// count pass (files and bytes to save) and the save pass, so the save pass
// visits exactly the files that were counted. The walk stops when
// SaveProgress::AbortRequested is set.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/save_state.h"
#include "window/window_ops.h"

namespace salvora {

struct Session;

// Whether SaveMode takes a list row selected or not.
inline bool SaveTakesRow(int saveMode, bool selected) {
    return !((saveMode == kSaveSelected && !selected) || (saveMode == kInvertSelection && selected));
}

// SaveState::CountSource values.
enum CountSourceValue : std::uint16_t { kCountFolderTree = 1, kCountFileList = 2 };

// One file met by the walk.
struct FoundFile {
    std::string name;                  // as recovered, not yet made safe
    std::vector<std::string> folders;  // folder names from the chosen item down, as recovered
    std::uint64_t size = 0;
    // FAT: first cluster; NTFS: sector of the file's MFT record.
    std::uint64_t location = 0;
    bool deleted = false;
};
using FoundFileVisitor = std::function<void(const FoundFile&)>;

// The walks behind the count routines, with a visitor per file.
// List rows chosen by SaveMode: file rows as they stand (no date test),
// folder rows with every file beneath them.
void WalkListSelection(Session& session, const FoundFileVisitor& visit);
// Files of every checked child folder below item (kNoItem: the tree's root
// item), the item's own files excepted.
void WalkCheckedFolders(Session& session, TreeItem item, const FoundFileVisitor& visit);

// The count pass on its worker: counts by CountSource, then closes the wait
// dialog. The totals are left in SaveProgress.
void CountSelection(Session& session);
// Zeroes the totals and counts the chosen rows of ResultList.
void CountListSelection(Session& session);
// Counts the files of every checked folder below item (kNoItem: the root item).
void CountCheckedFolders(Session& session, TreeItem item = kNoItem);
// The FAT folder at `cluster` and every folder beneath item in the tree.
void CountFatFolderTree(Session& session, TreeItem item, std::uint32_t cluster);
// The files of one FAT folder: a tree item when CountSource is 1, a cluster otherwise.
void CountFatFolderFiles(Session& session, std::uint64_t folder);
void CountNtfsFolderTree(Session& session, TreeItem item, std::uint32_t mftNumber);
// The files of one NTFS folder: a tree item when CountSource is 1, an MFT number otherwise.
void CountNtfsFolderFiles(Session& session, std::uint64_t folder);

// Calendar date of an NTFS time (100-ns units since 1601-01-01, UTC).
void FileTimeToDate(std::int64_t fileTime, int& year, int& month, int& day);

}  // namespace salvora
