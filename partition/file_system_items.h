#pragma once
// The file-systems tree: one item per volume the analysis confirmed.
#include "window/window_ops.h"

namespace salvora {

struct Session;

// Lists the rows of FileSystemTable2 as "File System <n> - <PartType>" under
// the tree's root item, remembers the first in FatState::FirstFileSystemItem
// and expands the root.
void AddFileSystemItems(Session& session, TreeId tree);

// Chooses volume `row` of FileSystemTable2 and shows its four lines in
// ResultList (after what the list holds).
void ShowVolumeLines(Session& session, int row);

}  // namespace salvora
