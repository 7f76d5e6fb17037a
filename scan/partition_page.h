#pragma once
// Next on the partition page: the file-system type, the sector range and
// "Search Entire Disk" are checked and become the selection of the scan.
// Shared by the window and the command line, which both fill the controls
// (partition type 1174, start 1177, end 1178, mode text 1183) first.
#include <cstdint>
#include <optional>
#include <string>

#include "window/control_ids.h"

namespace salvora {

struct Session;
class InventoryStore;

// A sector box read as a signed 32-bit number: blanks, an optional sign and
// decimal digits only; nullopt for anything else or a value out of range.
std::optional<std::int32_t> ReadSectorBox(const std::string& text);

// The disk's size in sectors from the inventory store (bytes / 512), low 32 bits.
std::uint32_t DiskSectorsFromStore(const InventoryStore& store, int diskNumber);

// Runs the checks with their messages and, when they pass, fills
// PartitionSelection, the analysis page and ResultList, validates the boot
// record in standard mode and moves to the analysis page (WizardStep 2).
// True when the scan is to be started. With the floppy chosen the file
// system is "FAT12"; in standard mode a range that starts with a volume no
// scan can read (exFAT, ext4, a volume of 4096-byte sectors, ...) is refused
// with a message that names it.
bool NextOnPartitionPage(Session& session, const InventoryStore& store);

}  // namespace salvora
