/*
 * Switches the session to another disk: what the last choice left is reset first, then either the
 * floppy mapping or the partition table read takes over. The exFAT labels come last, since they
 * are read at the start sectors of the entries listed by then.
 */
#include "scan/disk_choice.h"

#include "scan/exfat_scan.h"

#include "partition/fs_identify.h"
#include "partition/partition_table.h"
#include "session/session.h"

namespace salvora {

void ChooseDisk(Session& s, InventoryStore& store, int disk) {
    s.state.CurrentDisk = static_cast<std::uint16_t>(disk);
    s.state.SelectedDiskLabel = "Disk" + std::to_string(disk);
    s.state.DiskModel = ReadRegistryText(store, inventory_keys::kModel, DiskValueName(disk));
    s.window.DeleteAllItems(TreeId::Partition);
    s.window.InsertItem(TreeId::Partition, kNoItem, "Disk " + std::to_string(disk), 2, 2);
    // Emptied before the floppy test, because that branch returns without reading any table and
    // would otherwise keep the entries of an earlier choice.
    s.state.Partitions[disk] = PartitionList{};
    s.state.TableSectorSize = 512;
    s.state.TableCutShort = false;
    if (IsFloppyVolume(s)) {
        // The FAT12 engine reads the floppy drive: the image becomes that drive.
        s.disk.MapFloppy(s.disk.PathOfDisk(disk));
        s.state.SelectedDiskLabel = kFloppyLabel;
        return;
    }
    ReadPartitionTables(s, 0);
    NameExfatPartitions(s, disk);
}

void NameExfatPartitions(Session& s, int disk) {
    if (disk < 0 || disk >= kMaxDisks) return;
    PartitionList& parts = s.state.Partitions[disk];
    for (int i = 0; i < parts.count && i < kMaxPartitions; ++i) {
        PartitionEntry& e = parts.entries[i];
        // A GUID partition table's own name comes first.
        if (parts.names[i] != "exFAT" || !e.label.empty()) continue;
        // Comes back empty when no volume opens at that sector; the entry and its tree text then
        // stay as they are.
        e.label = PrintableLabel(ExfatVolumeLabel(s, e.start));
        // Tree numbers count from 1, so entry 0 is shown as partition 1.
        if (!e.label.empty() && e.item != kNoItem)
            s.window.SetItemText(TreeId::Partition, e.item, PartitionItemText(i + 1, parts.names[i], e.label));
    }
}

}  // namespace salvora
