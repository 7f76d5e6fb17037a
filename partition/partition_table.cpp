#include "partition/partition_table.h"

#include <array>
#include <set>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

namespace {

constexpr int kPartitionImage = 1;

struct TableEntry {
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint32_t sectors = 0;
};

TableEntry EntryAt(const LeView& sector, int i) {
    const std::size_t off = 446 + 16 * static_cast<std::size_t>(i);
    return {sector.u8(off + 4), sector.u32(off + 8), sector.u32(off + 12)};
}

bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

// Names by type code, for a sector that carries no label.
std::string PrimaryTypeName(std::uint8_t type) {
    switch (type) {
        case 0x04: case 0x06: case 0x0E: return "FAT16";
        case 0x0B: case 0x0C: return "FAT32";
        case 0x07: return "NTFS";
        default: return {};
    }
}

std::string LogicalTypeName(std::uint8_t type) {
    // Inside an extended partition a FAT12 volume (0x01) is listed as FAT16.
    return type == 0x01 ? "FAT16" : PrimaryTypeName(type);
}

// One past the last sector; a size that would run past 2^32 sectors ends at
// the last addressable sector instead of wrapping below the start.
std::uint32_t EndOf(std::uint32_t start, std::uint32_t sectors) {
    std::uint64_t end = std::uint64_t(start) + sectors;
    return end > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(end);
}

// Reads one sector into a cleared buffer, so that a failed read is never taken
// for the previous sector's contents.
std::array<std::uint8_t, 512> ReadOne(Session& session, std::uint32_t lba) {
    std::array<std::uint8_t, 512> buf{};
    ReadSectors(session, lba, 1, buf.data());
    return buf;
}

}  // namespace

std::string TableLabelName(const LeView& sector) {
    if (sector.matches(82, "FAT32")) return "FAT32";
    if (sector.matches(54, "FAT16")) return "FAT16";
    if (sector.matches(3, "NTFS")) return "NTFS";
    return {};
}

std::string PartitionItemText(int number, const std::string& fileSystemName) {
    return "Partition - " + std::to_string(number) + " ( " + fileSystemName + " )";
}

TreeItem PartitionDiskNode(Session& session) { return session.window.FirstChild(TreeId::Partition, kNoItem); }

bool AppendPartition(Session& session, const std::string& name, std::uint32_t start, std::uint32_t end,
                     std::uint32_t index, TreeItem* item) {
    const std::size_t disk = session.state.CurrentDisk;
    if (disk >= static_cast<std::size_t>(kMaxDisks)) return false;
    PartitionList& list = session.state.Partitions[disk];
    if (list.count < 0 || list.count >= kMaxPartitions) return false;
    const int i = list.count;
    list.names[i] = name;
    list.count = i + 1;
    PartitionEntry& entry = list.entries[i];
    entry.start = start;
    entry.end = end;
    entry.index = index;
    entry.item = session.window.InsertItem(TreeId::Partition, PartitionDiskNode(session), PartitionItemText(i + 1, name),
                                           kPartitionImage, kPartitionImage);
    if (item) *item = entry.item;
    return true;
}

int ReadPartitionTables(Session& session, std::uint32_t mbrSector) {
    if (session.state.CurrentDisk >= kMaxDisks) return 0;
    const PartitionList& list = session.state.Partitions[session.state.CurrentDisk];
    const auto mbr = ReadOne(session, mbrSector);
    if (mbr[510] != 0x55 && mbr[511] != 0xAA) return 0;
    const LeView mbrView(mbr.data(), mbr.size());

    int listed = 0;
    bool haveExtended = false;
    std::uint32_t extendedStart = 0;
    for (int e = 0; e < 4; ++e) {
        const TableEntry entry = EntryAt(mbrView, e);
        if (entry.type == 0) continue;
        const auto boot = ReadOne(session, entry.start);
        std::string name = TableLabelName(LeView(boot.data(), boot.size()));
        if (name.empty()) {
            if (IsExtendedType(entry.type)) {
                haveExtended = true;
                extendedStart = entry.start;
                continue;
            }
            name = PrimaryTypeName(entry.type);
            if (name.empty()) continue;
        }
        TreeItem item = kNoItem;
        const std::uint32_t index = static_cast<std::uint32_t>(list.count);
        if (!AppendPartition(session, name, entry.start, EndOf(entry.start, entry.sectors), index, &item)) return listed;
        if (listed++ == 0) session.state.FirstPartitionItem = item;
    }
    if (!haveExtended) return listed;

    // The chain is bounded both by the links followed and by the records
    // already seen: a damaged chain may point back to itself.
    std::set<std::uint32_t> seen;
    std::uint32_t offset = 0;
    for (int link = 0; link < kMaxExtendedLinks && list.count < kMaxPartitions; ++link) {
        const std::uint32_t ebrSector = extendedStart + offset;
        if (!seen.insert(ebrSector).second) break;
        const auto ebr = ReadOne(session, ebrSector);
        const LeView ebrView(ebr.data(), ebr.size());
        bool haveNext = false;
        std::uint32_t next = 0;
        for (int e = 0; e < 2; ++e) {
            const TableEntry entry = EntryAt(ebrView, e);
            if (entry.type == 0) continue;
            if (IsExtendedType(entry.type)) {
                haveNext = true;
                next = entry.start;
                continue;
            }
            const std::uint32_t start = ebrSector + entry.start;
            const auto boot = ReadOne(session, start);
            std::string name = TableLabelName(LeView(boot.data(), boot.size()));
            if (name.empty()) name = LogicalTypeName(entry.type);
            if (name.empty()) continue;
            if (!AppendPartition(session, name, start, EndOf(start, entry.sectors), 0)) return listed;
            ++listed;
        }
        if (!haveNext) break;
        offset = next;
    }
    return listed;
}

}  // namespace salvora
