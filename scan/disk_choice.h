#pragma once
// Choosing a disk, as a click in the disk tree does.
#include "disk/inventory_store.h"

namespace salvora {

struct Session;

// Makes disk n the chosen one and lists its partitions from the tables into
// the partition tree and PartitionList. A disk that is one FAT12 volume of at
// most 2,880 sectors (a floppy image) becomes the floppy drive instead: its
// label is the floppy's, every read goes to it, and it has no partitions.
void ChooseDisk(Session& session, InventoryStore& store, int disk);

// Gives the exFAT partitions of disk n that have no name from their table
// their volume labels ("Partition - 1 ( exFAT ) CARD").
void NameExfatPartitions(Session& session, int disk);

}  // namespace salvora
