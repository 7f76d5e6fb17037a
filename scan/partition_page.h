#pragma once
// Next on the partition page: the file-system type, the sector range and
// "Search Entire Disk" are checked and become the selection of the scan.
// Shared by the window, whose page logic reads its controls (partition type
// 1174, start 1177, end 1178, mode text 1183) into a request, and the
// command line, which fills a request itself.
#include <cstdint>
#include <optional>
#include <string>

#include "session/scan_state.h"
#include "window/control_ids.h"

namespace salvora {

struct Session;
class InventoryStore;

// A sector box read as an unsigned 64-bit number: blanks, an optional "+"
// and decimal digits only; nullopt for anything else or a value past 2^64 - 1.
std::optional<std::uint64_t> ReadSectorBox(const std::string& text);

// The disk's size in sectors from the inventory store (bytes / 512).
std::uint64_t DiskSectorsFromStore(const InventoryStore& store, int diskNumber);

// The note of a range clipped at the disk's last sector, and the refusal of
// one that starts past the end.
std::string ClippedRangeText(std::uint64_t lastSector);
std::string PastEndText(std::uint64_t startSector, std::uint64_t diskSectors);

// What the whole current disk holds, named as the partition listing names it:
// the volume at its start when it has no partition table (a bare volume or
// a memory card), else its first partition that a scan can read; empty
// when neither is known.
std::string WholeDiskFileSystem(Session& session);

// The page logic's reading of the partition page: the type box, the range
// boxes (or the whole disk) and the mode text, as a request. nullopt, after
// the page's message, when a box does not hold a sector number.
std::optional<RangeRequest> ReadPartitionPage(Session& session);

// Runs the checks of a request with their messages and, when they pass,
// fills PartitionSelection, the analysis page and ResultList, validates the
// boot record in standard mode and moves to the analysis page (WizardStep
// 2). True when the scan is to be started. With the floppy chosen the file
// system is "FAT12"; in standard mode a range that starts with a volume no
// scan can read (exFAT, ext4, ...) is refused with a message that names it.
// A range that runs past the end of the disk is cut at its last sector, with
// a note. Over the whole disk an empty file system is the one
// WholeDiskFileSystem names.
bool NextOnPartitionPage(Session& session, const InventoryStore& store, const RangeRequest& request);
// The window's Next: ReadPartitionPage, then the checks.
bool NextOnPartitionPage(Session& session, const InventoryStore& store);

}  // namespace salvora
