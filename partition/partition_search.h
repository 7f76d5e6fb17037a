#pragma once
// The search for partitions missing from the tables: a probe of the first
// sectors of every cylinder, and of every 1 MiB-aligned position (where
// partitioning tools have put partitions since 2008), for FAT16, FAT32 and
// NTFS boot sectors and the other volumes fs_identify names; run on a worker
// thread from the partition page, and its stop command.
#include <cstdint>
#include <string>
#include <thread>

#include "base/le_view.h"
#include "disk/inventory_store.h"

namespace salvora {

struct Session;

// A volume found by the probe.
struct ProbedVolume {
    std::string name;  // "FAT32", "FAT16", "NTFS" or another fs_identify name; empty when not recognised
    std::uint64_t sectors = 0;
};

// Recognises a probed sector by "32" at 85, "16" at 57, "NTFS" at 3, and takes
// its size in 512-byte sectors: the 32-bit count at 32 (FAT; the 16-bit count
// at 19 when that is 0) or the 64-bit count at 40 (NTFS), times the volume's
// own sector size over 512.
ProbedVolume ProbeBootSector(const LeView& sector);

// Recognises a probed position: a sector with the boot signature by the
// labels above, else
// whatever fs_identify finds in the head (FAT12 excepted, as in the tables).
ProbedVolume ProbeVolume(const LeView& head);

// Partitions are aligned to this many sectors (1 MiB) by today's tools.
inline constexpr std::uint64_t kAlignmentSectors = 2048;

// Disk geometry of the search, from the inventory store, translated to
// 255 heads x 63 sectors when the sectors per track are not 63.
struct SearchGeometry {
    std::uint32_t cylinders = 0;
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
};
SearchGeometry ReadSearchGeometry(const InventoryStore& store, int diskNumber);

// The thread procedure: rebuilds the current disk's PartitionList and its tree
// nodes from the probes, in disk order (sector b + S, else b, of each
// cylinder; each 1 MiB-aligned sector of the disk not probed already), and
// restores the partition page. Returns
// promptly when session.RequestStop() is called, keeping what it found, and
// always clears PartitionSearchWorker at its end.
void ScanCylinders(Session& session, const InventoryStore& store);

// "Search More Partitions": prepares the page and starts ScanCylinders. The
// returned thread is the worker (the caller joins or detaches it); it is empty
// when no search was started (a search already runs, or the disks are not
// read through device files).
std::thread SearchMorePartitions(Session& session, const InventoryStore& store);

// "Stop Search Partitions": asks, and on Yes stops the running search; the
// worker restores the page as it ends.
void StopSearchPartitions(Session& session);

}  // namespace salvora
