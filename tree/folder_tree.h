#pragma once
// The folder tree: folder rows of FatEntryTable turned into FolderList nodes
// and items of the folder tree, named from their parents' directories.
#include <cstdint>
#include <string>

#include "window/window_ops.h"

namespace salvora {

class RecordTable;
struct Session;

enum class FolderTreeVariant {
    Standard,      // standard search of a FAT12/FAT16/FAT32 volume
    Professional,  // a volume chosen after the professional FAT analysis
    Ntfs,          // NTFS scans: MFT numbers, root 5
    Log,           // rows loaded from a recovery log: names as stored
    Exfat,         // the exFAT walk (or its log): folders numbered by the walk, root 0, names as stored
};

// Inserts an item (image 3, unchecked) as the last child of parentItem in the
// folder tree and appends its node to FolderList.
TreeItem AddFolderNode(Session& session, TreeItem parentItem, const std::string& name, std::uint32_t self,
                       std::int64_t date, std::int64_t time, std::uint32_t parent, bool deleted);

// Inserts under parentItem every "FOLDER" row of the table whose parent cell
// is parentText, in table order. Returns 1.
int InsertChildFolders(Session& session, const std::string& parentText, RecordTable& table, TreeItem parentItem);

// Builds the folder tree from the table (FatEntryTable) breadth-first and
// empties the table. progressId is the progress bar. Returns 1. The
// expansion handler (InstallFolderExpansion) names the folders while the
// build expands them.
int BuildFolderTree(Session& session, RecordTable& table, int progressId,
                    FolderTreeVariant variant = FolderTreeVariant::Standard);
inline int BuildFolderTreeProfessional(Session& session, RecordTable& table, int progressId) {
    return BuildFolderTree(session, table, progressId, FolderTreeVariant::Professional);
}
inline int BuildFolderTreeNtfs(Session& session, RecordTable& table, int progressId) {
    return BuildFolderTree(session, table, progressId, FolderTreeVariant::Ntfs);
}
inline int BuildFolderTreeFromLog(Session& session, RecordTable& table, int progressId) {
    return BuildFolderTree(session, table, progressId, FolderTreeVariant::Log);
}

}  // namespace salvora
