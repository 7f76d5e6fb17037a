#pragma once
// Finding directories by their content ("." and ".." entries), and the
// adoption of those whose parent was not found.
#include <cstdint>

#include "fat/fat_state.h"

namespace salvora {

class RecordTable;
struct Session;

// Standard search: the first sector of every cluster of the volume of
// ComputedParams (type from Selection.FileSystem) up to Selection.EndSector;
// rows of FatEntryTable, "Lost" first.
void FindFatDirectories(Session& session);

// Professional search: every sector of the selected range, 16 at a time; FAT16
// and FAT32 boot sectors into FileSystemTable, directories into LostDirTable.
void SweepBootSectorsAndDirectories(Session& session);

// Gives every row whose parent is neither rootParent (0 FAT, 5 NTFS) nor the
// self of any row the parent LostFolderId. progressId is the progress bar.
void AdoptLostDirectories(Session& session, RecordTable& table, int progressId, std::uint32_t rootParent);

// The " % Completed" text of the sweeps and "% Completed" of the tree build.
std::string PercentText(int percent, bool spaced);

}  // namespace salvora
