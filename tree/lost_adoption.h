#pragma once
// Folders whose parent was not found hang under "Lost".
#include <cstdint>

namespace salvora {

class RecordTable;
struct Session;

// Gives every row whose parent is neither rootParent (0 FAT, 5 NTFS) nor the
// self of any row the parent LostFolderId. progressId is the progress bar.
void AdoptLostDirectories(Session& session, RecordTable& table, int progressId, std::uint32_t rootParent);

// After AdoptLostDirectories: folders whose parents lead round in a circle
// never reach the root or "Lost". One folder of each such circle gets the
// parent LostFolderId, so that the tree holds every row.
void AdoptFolderCycles(RecordTable& table, std::uint32_t rootParent);

}  // namespace salvora
