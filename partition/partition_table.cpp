#include "partition/partition_table.h"

#include <array>
#include <set>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "partition/fs_identify.h"
#include "partition/gpt.h"
#include "session/session.h"

namespace salvora {

namespace {

constexpr int kPartitionImage = 1;

// An entry's start and size in 512-byte sectors: the table counts in the
// disk's own sectors, `scale` of ours each.
struct TableEntry {
    std::uint8_t type = 0;
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
};

TableEntry EntryAt(const LeView& sector, int i, std::uint64_t scale) {
    const std::size_t off = 446 + 16 * static_cast<std::size_t>(i);
    return {sector.u8(off + 4), sector.u32(off + 8) * scale, sector.u32(off + 12) * scale};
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

// One past the last sector, in 64 bits: never wraps below the start.
std::uint64_t EndOf(std::uint64_t start, std::uint64_t sectors) { return start + sectors; }

// Reads one sector into a cleared buffer, so that a failed read is never taken
// for the previous sector's contents.
std::array<std::uint8_t, 512> ReadOne(Session& session, std::uint64_t lba) {
    std::array<std::uint8_t, 512> buf{};
    ReadSectors(session, lba, 1, buf.data());
    return buf;
}

// The first sectors of a volume, cleared first for the same reason.
std::vector<std::uint8_t> ReadHead(Session& session, std::uint64_t lba) {
    std::vector<std::uint8_t> buf(kVolumeHeadBytes, 0);
    ReadSectors(session, lba, kVolumeHeadBytes / kSectorSize, buf.data());
    return buf;
}

// A listing name: what the volume is, or by the type code of its entry.
std::string NameByContents(Session& session, std::uint64_t start, std::uint8_t type, bool logical) {
    const auto head = ReadHead(session, start);
    std::string name = TablePartitionName(LeView(head.data(), head.size()), type, logical);
    if (!name.empty()) return name;
    // A Btrfs volume says so only 64 KiB in.
    const VolumeIdentity id = IdentifyVolume(session, start);
    return id.kind == FsKind::Btrfs ? id.Name() : std::string();
}


int ListGpt(Session& session, const GptTable& table) {
    const PartitionList& list = session.state.Partitions[session.state.CurrentDisk];
    const std::uint64_t k = table.sectorSize / kSectorSize;
    const std::uint64_t diskSectors = CurrentDiskSectors(session);
    int listed = 0;
    for (const GptPartition& p : table.partitions) {
        const std::uint64_t start = p.firstLba * k;
        // A disk shorter than its table (a copy cut short) keeps what lies on it.
        if (diskSectors != 0 && start >= diskSectors) continue;
        VolumeIdentity id = IdentifyVolume(session, start);
        TreeItem item = kNoItem;
        const std::uint32_t index = static_cast<std::uint32_t>(list.count);
        if (!AppendPartition(session, id.Name(), start, (p.lastLba + 1) * k, index, &item, PrintableLabel(p.name)))
            break;
        if (listed++ == 0) session.state.FirstPartitionItem = item;
    }
    return listed;
}

// Whether the table of this master boot record counts in 4096-byte sectors:
// its first volume's boot sector lies at the start times 8 and names 4096-byte
// sectors, and none lies at the start itself.
bool CountsIn4096(Session& session, const LeView& mbr) {
    for (int e = 0; e < 4; ++e) {
        const TableEntry entry = EntryAt(mbr, e, 1);
        if (entry.type == 0 || entry.type == kProtectiveMbrType || entry.start == 0) continue;
        const auto at512 = ReadHead(session, entry.start);
        if (IdentifyVolumeHead(LeView(at512.data(), at512.size())).kind != FsKind::Unknown) return false;
        const auto at4096 = ReadHead(session, entry.start * 8);
        const VolumeIdentity id = IdentifyVolumeHead(LeView(at4096.data(), at4096.size()));
        return id.HasBootSector() && id.bytesPerSector == 4096;
    }
    return false;
}

}  // namespace

std::string TablePartitionName(const LeView& head, std::uint8_t type, bool logical) {
    const VolumeIdentity id = IdentifyVolumeHead(head);
    // FAT12 goes by the type code, as the tables always named it.
    const bool fat12 = id.kind == FsKind::Fat12 && id.bytesPerSector == 512;
    if (id.kind != FsKind::Unknown && !fat12) return id.Name();
    return logical ? LogicalTypeName(type) : PrimaryTypeName(type);
}

bool IsUnpartitionedVolume(const LeView& sector0) {
    // A volume boot sector begins with a jump over its parameter block.
    const bool jump = (sector0.u8(0) == 0xEB && sector0.u8(2) == 0x90) || sector0.u8(0) == 0xE9;
    return jump && !HasProtectiveEntry(sector0) && IdentifyVolumeHead(sector0).HasBootSector();
}

std::string TableLabelName(const LeView& sector) {
    if (sector.matches(82, "FAT32")) return "FAT32";
    if (sector.matches(54, "FAT16")) return "FAT16";
    if (sector.matches(3, "NTFS")) return "NTFS";
    return {};
}

std::string PartitionItemText(int number, const std::string& fileSystemName, const std::string& label) {
    std::string text = "Partition - " + std::to_string(number) + " ( " + fileSystemName + " )";
    if (!label.empty()) text += " " + label;
    return text;
}

TreeItem PartitionDiskNode(Session& session) { return session.window.FirstChild(TreeId::Partition, kNoItem); }

bool AppendPartition(Session& session, const std::string& name, std::uint64_t start, std::uint64_t end,
                     std::uint32_t index, TreeItem* item, const std::string& label) {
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
    entry.label = label;
    entry.item = session.window.InsertItem(TreeId::Partition, PartitionDiskNode(session),
                                           PartitionItemText(i + 1, name, label), kPartitionImage, kPartitionImage);
    if (item) *item = entry.item;
    return true;
}

int ReadPartitionTables(Session& session, std::uint64_t mbrSector) {
    ScanState& st = session.state;
    if (st.CurrentDisk >= kMaxDisks) return 0;
    const PartitionList& list = st.Partitions[st.CurrentDisk];
    const auto mbr = ReadOne(session, mbrSector);
    if (mbr[510] != 0x55 && mbr[511] != 0xAA) return 0;
    const LeView mbrView(mbr.data(), mbr.size());
    if (mbrSector == 0 && IsUnpartitionedVolume(mbrView)) return 0;
    if (HasProtectiveEntry(mbrView)) {
        const GptTable gpt = ReadGpt(session, mbrView);
        if (gpt.valid) {
            st.TableSectorSize = gpt.sectorSize;
            st.TableCutShort = gpt.cutShort;
            return ListGpt(session, gpt);
        }
        // No valid table behind it: the master boot record is read as it says.
    }
    // Entries count in the disk's own sectors: 512 bytes, unless forced or
    // the volumes lie where 4096-byte sectors put them.
    std::uint32_t unit = st.ForcedSectorSize;
    if (unit == 0) unit = mbrSector == 0 && CountsIn4096(session, mbrView) ? 4096 : kSectorSize;
    if (mbrSector == 0) st.TableSectorSize = unit;
    const std::uint64_t scale = unit / kSectorSize;

    int listed = 0;
    bool haveExtended = false;
    std::uint64_t extendedStart = 0;
    for (int e = 0; e < 4; ++e) {
        const TableEntry entry = EntryAt(mbrView, e, scale);
        if (entry.type == 0) continue;
        std::string name;
        if (IsExtendedType(entry.type)) {
            // An extended partition begins with a boot record, not a volume:
            // only the labels can make it a partition of its own.
            const auto boot = ReadOne(session, entry.start);
            name = TableLabelName(LeView(boot.data(), boot.size()));
            if (name.empty()) {
                haveExtended = true;
                extendedStart = entry.start;
                continue;
            }
        } else {
            name = NameByContents(session, entry.start, entry.type, false);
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
    std::set<std::uint64_t> seen;
    std::uint64_t offset = 0;
    for (int link = 0; link < kMaxExtendedLinks && list.count < kMaxPartitions; ++link) {
        const std::uint64_t ebrSector = extendedStart + offset;
        if (!seen.insert(ebrSector).second) break;
        const auto ebr = ReadOne(session, ebrSector);
        const LeView ebrView(ebr.data(), ebr.size());
        bool haveNext = false;
        std::uint64_t next = 0;
        for (int e = 0; e < 2; ++e) {
            const TableEntry entry = EntryAt(ebrView, e, scale);
            if (entry.type == 0) continue;
            if (IsExtendedType(entry.type)) {
                haveNext = true;
                next = entry.start;
                continue;
            }
            const std::uint64_t start = ebrSector + entry.start;
            const std::string name = NameByContents(session, start, entry.type, true);
            if (name.empty()) continue;
            if (!AppendPartition(session, name, start, EndOf(start, entry.sectors), 0)) return listed;
            ++listed;
        }
        if (!haveNext) break;
        offset = next;
    }
    return listed;
}

std::string PrintableLabel(std::string label) {
    for (char& c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return label;
}

}  // namespace salvora
