#pragma once
// Choosing a disk, as a click in the disk tree does.
#include "disk/inventory_store.h"

namespace salvora {

struct Session;

// Makes disk n the chosen one and lists its partitions from the tables into
// the partition tree and PartitionList.
void ChooseDisk(Session& session, const InventoryStore& store, int disk);

}  // namespace salvora
