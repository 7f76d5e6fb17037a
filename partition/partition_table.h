#pragma once
// The partition tables: the master boot record and the chain of extended
// boot records, listed into the current disk's PartitionList and as children
// of the disk node of the partition tree.
#include <cstdint>
#include <string>

#include "base/le_view.h"
#include "window/window_ops.h"

namespace salvora {

struct Session;

// Bounds: partitions listed per disk (more are ignored) and extended boot
// records followed in one chain.
inline constexpr int kMaxExtendedLinks = 26;

// File-system name of a boot sector by the labels of the tables ("FAT32" at 82,
// "FAT16" at 54, "NTFS" at 3, tested in that order); "" when none matches.
std::string TableLabelName(const LeView& sector);

// Tree text of partition number n (1-based): "Partition - n ( NAME )".
std::string PartitionItemText(int number, const std::string& fileSystemName);

// The disk node of the partition tree: its first top-level item.
TreeItem PartitionDiskNode(Session& session);

// Appends partition (name, start, end) to the current disk's list and the
// tree. False when the list is full (26 partitions).
bool AppendPartition(Session& session, const std::string& name, std::uint32_t start, std::uint32_t end,
                     std::uint32_t index, TreeItem* item = nullptr);

// Walks the master boot record at mbrSector and the extended boot records it
// leads to, appending what it recognises. Returns the number of partitions
// listed by this call.
int ReadPartitionTables(Session& session, std::uint32_t mbrSector);

}  // namespace salvora
