#pragma once
// Which FAT volumes exist, from the boot sectors and directories the
// professional sweep found.
namespace salvora {

struct Session;

// Phase 1 confirms boot sectors by the directories that fit their geometry;
// phase 2 rebuilds volumes without a boot sector from pairs of directories.
// Fills FileSystemTable2 and the File System cells of LostDirTable, and sets
// FileSystemsFound.
void AnalyzeFileSystems(Session& session, int captionId, int progressId);

}  // namespace salvora
