#pragma once
// Finding directories by their content ("." and ".." entries).
namespace salvora {

struct Session;

// Standard search: the first sector of every cluster of the volume of
// ComputedParams (type from Selection.FileSystem) up to Selection.EndSector;
// rows of FatEntryTable, "Lost" first.
void FindFatDirectories(Session& session);

// Professional search: every sector of the selected range, 16 at a time; FAT16
// and FAT32 boot sectors into FileSystemTable, directories into LostDirTable.
void SweepBootSectorsAndDirectories(Session& session);

}  // namespace salvora
