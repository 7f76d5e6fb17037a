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

// Tree text of partition number n (1-based): "Partition - n ( NAME )",
// followed by the name a GUID partition table gives it, if any.
std::string PartitionItemText(int number, const std::string& fileSystemName, const std::string& label = "");
// A label from a disk with its control characters as '?': a damaged name
// never reaches a tree or a terminal raw.
std::string PrintableLabel(std::string label);

// The disk node of the partition tree: its first top-level item.
TreeItem PartitionDiskNode(Session& session);

// Appends partition (name, start, end) to the current disk's list and the
// tree. False when the list is full (26 partitions).
bool AppendPartition(Session& session, const std::string& name, std::uint64_t start, std::uint64_t end,
                     std::uint32_t index, TreeItem* item = nullptr, const std::string& label = "");

// The name of a partition of the tables: what its volume is (the labels
// first, then the other file systems fs_identify knows), else by its type
// code (primary or extended-boot-record column); empty when not listed.
std::string TablePartitionName(const LeView& volumeHead, std::uint8_t type, bool logical);

// Sector 0 is the boot sector of a volume spanning the disk (a memory card
// or floppy formatted without partitions), not a master boot record.
bool IsUnpartitionedVolume(const LeView& sector0);

// Lists the partitions of the tables at mbrSector: a GUID partition table
// when the master boot record protects one (type 0xEE) and a valid header is
// found (the backup when the primary is damaged), otherwise the master boot
// record and the extended boot records it leads to, as they stand. Tables
// count in the disk's own sectors, 512 or 4096 bytes (ScanState's forced size,
// else where the GPT header and the volumes are found); starts and ends are
// listed in 512-byte sectors all the same, and TableSectorSize says which the
// tables used. Appends what it recognises; returns the number of partitions
// listed by this call.
int ReadPartitionTables(Session& session, std::uint64_t mbrSector);

}  // namespace salvora
