#pragma once
// Reading FAT directories: the file list of a folder, and the naming of the
// folder tree's items from their parents' directories.
#include <cstdint>
#include <optional>
#include <span>

#include "fat/file_kind.h"
#include "window/window_ops.h"

namespace salvora {

struct Session;

// Inserts one row into ResultList, from firstRow on, for every file (not
// subfolder) of the directory whose first cluster is dirCluster (0: the
// root). inheritedDeleted marks every file deleted (the folder itself is).
// Returns the row index after the last one written.
int ListFatFiles(Session& session, int firstRow, std::uint32_t dirCluster, bool inheritedDeleted,
                 const FileListing& how = {});

// Names the folder nodes whose parent is parentCluster from the 16 entries of
// one directory sector. 1 when all 16 were examined, 0 at an end mark.
int NameChildFolders(Session& session, std::uint64_t sector, std::uint32_t parentCluster);
// The same inside a walk that knows the sectors before this one in the
// directory's order (nearest first), for long names that start there.
int NameChildFolders(Session& session, std::uint64_t sector, std::uint32_t parentCluster,
                     std::optional<std::span<const std::uint64_t>> before);

// The expansion step of a folder item: once per node, its own directory names
// its children ("Lost" is only marked named).
void ExpandFolderNode(Session& session, TreeItem item);

// The item-expanding notification of the trees; acts on the folder tree only.
void OnFolderItemExpanding(Session& session, TreeId tree, TreeItem item, bool expanding);
// Installs OnFolderItemExpanding as the window's expanding handler.
void InstallFolderExpansion(Session& session);

}  // namespace salvora
