/*
 * Finds and checks an exFAT volume's boot sector and turns its fields into positions on the disk.
 * ReadExfatBootRegion reads the main sector and, unless its checksum holds, looks for the backup;
 * each candidate is decoded under the caller's rules, then its region's checksum is tested. The
 * chosen sector becomes an ExfatGeometry in 512-byte sectors, the unit in which the reader is
 * called. ExfatVolumeStarts goes the other way, from a boot sector found somewhere to the places
 * where its volume may begin.
 */
#include "exfat/boot_region.h"

#include <vector>

namespace salvora {

// The first check that fails decides the fault reported. The name, both shifts and the FAT count
// are tested under all rules; signature, reserved bytes, revision and layout only when the rules
// ask for them.
std::optional<ExfatBootSector> DecodeExfatBootSector(const LeView& v, const ExfatBootRules& rules,
                                                     ExfatBootFault* fault) {
    auto fail = [&](ExfatBootFault f) -> std::optional<ExfatBootSector> {
        if (fault) *fault = f;
        return std::nullopt;
    };
    if (!v.has(0, 512) || !v.matches(3, "EXFAT   ")) return fail(ExfatBootFault::NotExfat);
    if (rules.needSignature && v.u16(510) != 0xAA55) return fail(ExfatBootFault::NoSignature);
    if (rules.needZeroReserved)
        for (std::size_t i = 11; i < 64; ++i)
            if (v.u8(i) != 0) return fail(ExfatBootFault::ReservedNotZero);

    ExfatBootSector b;
    b.partitionOffset = v.u64(64);
    b.volumeLength = v.u64(72);
    b.fatOffset = v.u32(80);
    b.fatLength = v.u32(84);
    b.clusterHeapOffset = v.u32(88);
    b.clusterCount = v.u32(92);
    b.rootCluster = v.u32(96);
    b.serialNumber = v.u32(100);
    b.revision = v.u16(104);
    b.volumeFlags = v.u16(106);
    b.bytesPerSectorShift = v.u8(108);
    b.sectorsPerClusterShift = v.u8(109);
    b.numberOfFats = v.u8(110);
    b.percentInUse = v.u8(112);

    if (b.bytesPerSectorShift < kExfatMinSectorShift || b.bytesPerSectorShift > kExfatMaxSectorShift)
        return fail(ExfatBootFault::SectorShift);
    // The sector shift has to be checked first: the limit for the cluster shift depends on it, and
    // both are used as shift counts below.
    if (b.sectorsPerClusterShift > kExfatMaxClusterBytesShift - b.bytesPerSectorShift)
        return fail(ExfatBootFault::ClusterShift);
    if (b.numberOfFats != 1 && b.numberOfFats != 2) return fail(ExfatBootFault::FatCount);
    // The high byte is the major revision: 0x0100 passes, 0x0200 does not.
    if (rules.needRevision && (b.revision >> 8) != 1) return fail(ExfatBootFault::Revision);
    if (rules.needLayout) {
        // 64-bit sums of 32-bit fields: nothing here can wrap.
        const std::uint64_t fatsEnd = std::uint64_t(b.fatOffset) + std::uint64_t(b.fatLength) * b.numberOfFats;
        // A FAT entry takes 4 bytes, so a 512-byte sector holds 128. The table needs two entries
        // more than there are clusters, since numbering starts at 2: 1000 clusters need 1002
        // entries, which 8 sectors (1024) hold and 7 (896) do not.
        const std::uint64_t fatEntriesPerSector = (std::uint64_t(1) << b.bytesPerSectorShift) / 4;
        const std::uint64_t heapSectors = std::uint64_t(b.clusterCount) << b.sectorsPerClusterShift;
        // The FATs must start after both boot regions, the heap after the last FAT, and the heap
        // must fit in the volume. The volume length is compared with the heap offset before the
        // subtraction, which would otherwise wrap.
        if (b.fatOffset < 2 * kExfatBootRegionSectors || b.fatLength == 0 ||
            std::uint64_t(b.fatLength) * fatEntriesPerSector < std::uint64_t(b.clusterCount) + 2 ||
            b.clusterHeapOffset < fatsEnd || b.clusterCount == 0 || b.clusterCount > kExfatMaxClusterCount ||
            b.volumeLength < b.clusterHeapOffset || b.volumeLength - b.clusterHeapOffset < heapSectors)
            return fail(ExfatBootFault::Layout);
        if (b.rootCluster < 2 || b.rootCluster - 2 >= b.clusterCount) return fail(ExfatBootFault::RootCluster);
    }
    if (fault) *fault = ExfatBootFault::None;
    return b;
}

// Rotates the sum right by one bit and adds the next byte, modulo 2^32: a sum of 1 and a byte of 0
// give 0x80000000. Only the first 11 sectors are summed, or less when the region is shorter.
std::uint32_t ExfatBootChecksum(std::span<const std::uint8_t> region, std::size_t bytesPerSector) {
    const std::size_t n = std::min(region.size(), 11 * bytesPerSector);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The volume flags (106 and 107) and the percentage in use (112) change while the volume
        // is in use, so the checksum leaves them out.
        if (i == 106 || i == 107 || i == 112) continue;
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
    }
    return sum;
}

// The twelfth sector repeats the checksum in every 4 bytes, and one differing word is enough to
// fail. The size test comes first, so that this sector is surely in the region.
bool ExfatBootChecksumHolds(std::span<const std::uint8_t> region, std::size_t bytesPerSector) {
    if (bytesPerSector < 512 || region.size() < kExfatBootRegionSectors * bytesPerSector) return false;
    const std::uint32_t sum = ExfatBootChecksum(region, bytesPerSector);
    const LeView last(region.subspan(11 * bytesPerSector, bytesPerSector));
    for (std::size_t at = 0; at < bytesPerSector; at += 4)
        if (last.u32(at) != sum) return false;
    return true;
}

ExfatGeometry ExfatGeometryOf(const ExfatBootSector& b, std::uint64_t volumeStart) {
    ExfatGeometry g;
    if (b.bytesPerSectorShift < kExfatMinSectorShift || b.bytesPerSectorShift > kExfatMaxSectorShift ||
        b.sectorsPerClusterShift > kExfatMaxClusterBytesShift - b.bytesPerSectorShift)
        return g;  // not a decoded boot sector: an empty volume
    // With 4096-byte sectors the shift is 12 - 9 = 3, so a FAT offset of 24 becomes 24 * 8 = 192
    // sectors from the volume's start.
    const unsigned units = b.bytesPerSectorShift - 9;  // 512-byte sectors per volume sector, as a shift
    g.volumeStart = volumeStart;
    g.sectorShift = b.bytesPerSectorShift;
    g.clusterShift = b.sectorsPerClusterShift;
    // A volume length beyond 2^55 sectors cannot be a disk's; keep the shift from wrapping.
    g.volumeSectors = b.volumeLength > (UINT64_MAX >> units) ? UINT64_MAX : b.volumeLength << units;
    g.fatCount = b.numberOfFats;
    // The second FAT is active only when there are two and bit 0 of the flags is set. fatStart
    // below stays the start of the first FAT either way.
    g.activeFat = (b.numberOfFats == 2 && (b.volumeFlags & 1)) ? 1 : 0;
    g.fatStart = volumeStart + (std::uint64_t(b.fatOffset) << units);
    g.fatSectors = std::uint64_t(b.fatLength) << units;
    g.heapStart = volumeStart + (std::uint64_t(b.clusterHeapOffset) << units);
    g.clusterCount = b.clusterCount;
    g.rootCluster = b.rootCluster;
    g.serialNumber = b.serialNumber;
    return g;
}

// False also when the region cannot be read. The reader counts in 512-byte sectors: twelve sectors
// of 4096 bytes are a request for 96.
bool ExfatRegionChecksumHoldsAt(const ExfatSectorReader& read, std::uint64_t lba, std::uint8_t sectorShift) {
    if (sectorShift < kExfatMinSectorShift || sectorShift > kExfatMaxSectorShift) return false;
    const std::size_t bytesPerSector = std::size_t(1) << sectorShift;
    std::vector<std::uint8_t> region(kExfatBootRegionSectors * bytesPerSector);
    if (!read(lba, static_cast<std::uint32_t>(region.size() / 512), region.data())) return false;
    return ExfatBootChecksumHolds(region, bytesPerSector);
}

namespace {

struct Found {
    ExfatBootSector boot;
    bool checksumHolds = false;
};

// The boot sector at `lba`, if it decodes (and, with `shift`, declares that sector size).
std::optional<Found> BootAt(const ExfatSectorReader& read, std::uint64_t lba, const ExfatBootRules& rules,
                            std::optional<std::uint8_t> shift, ExfatBootFault* fault) {
    std::uint8_t sector[512] = {};
    // A sector that cannot be read is reported as NotExfat, the same as one without the name.
    if (!read(lba, 1, sector)) {
        if (fault) *fault = ExfatBootFault::NotExfat;
        return std::nullopt;
    }
    auto boot = DecodeExfatBootSector(LeView(sector, sizeof sector), rules, fault);
    // A backup is looked for at a distance that follows from an assumed sector size. A sector
    // there that declares another size does not belong to that distance and is passed over.
    if (!boot || (shift && boot->bytesPerSectorShift != *shift)) return std::nullopt;
    return Found{*boot, ExfatRegionChecksumHoldsAt(read, lba, boot->bytesPerSectorShift)};
}

}  // namespace

// Preference goes to a main sector whose checksum holds, then such a backup, then a main sector
// that merely decodes, then such a backup. Empty when neither decodes. The caller can tell from
// checksumHolds how good the choice is.
std::optional<ExfatBootChoice> ReadExfatBootRegion(const ExfatSectorReader& read, std::uint64_t volumeStart,
                                                   const ExfatBootRules& rules) {
    ExfatBootFault mainFault = ExfatBootFault::None;
    const auto main = BootAt(read, volumeStart, rules, std::nullopt, &mainFault);
    // The offsets in a boot sector count from the start of the volume, so the geometry is built on
    // volumeStart for a backup too. The main sector's fault and checksum result are passed on
    // whichever source wins.
    auto choose = [&](const Found& f, ExfatBootSource source) {
        ExfatBootChoice c;
        c.boot = f.boot;
        c.geometry = ExfatGeometryOf(f.boot, volumeStart);
        c.source = source;
        c.checksumHolds = f.checksumHolds;
        c.mainFault = mainFault;
        c.mainChecksumHolds = main && main->checksumHolds;
        return c;
    };
    if (main && main->checksumHolds) return choose(*main, ExfatBootSource::Main);

    // The backup lies twelve of the volume's sectors in; without a main
    // sector to give their size, each size is tried.
    std::optional<Found> backup;
    for (std::uint8_t shift = kExfatMinSectorShift; shift <= kExfatMaxSectorShift; ++shift) {
        // A main sector that decoded fixes the size, so only one distance is tried.
        if (main && main->boot.bytesPerSectorShift != shift) continue;
        // For shifts 9, 10, 11 and 12 the distances are 12, 24, 48 and 96 sectors of 512 bytes.
        const std::uint64_t at = volumeStart + (std::uint64_t(kExfatBootRegionSectors) << (shift - 9));
        auto found = BootAt(read, at, rules, shift, nullptr);
        if (!found) continue;
        if (found->checksumHolds) {
            backup = found;
            break;
        }
        // The first backup without a good checksum is kept as a last resort; the search goes on,
        // and a later one whose checksum holds replaces it.
        if (!backup) backup = found;
    }
    if (backup && backup->checksumHolds) return choose(*backup, ExfatBootSource::Backup);
    if (main) return choose(*main, ExfatBootSource::Main);
    if (backup) return choose(*backup, ExfatBootSource::Backup);
    return std::nullopt;
}

// A boot sector alone does not tell whether it is the main one or the backup, so both starts are
// offered. Found at 2060 with 512-byte sectors, it gives 2060 as main and 2060 - 12 = 2048 as
// backup.
ExfatStartCandidates ExfatVolumeStarts(const ExfatBootSector& boot, std::uint64_t lba) {
    ExfatStartCandidates c;
    c.asMain = lba;
    if (boot.bytesPerSectorShift < kExfatMinSectorShift || boot.bytesPerSectorShift > kExfatMaxSectorShift) return c;
    const std::uint64_t back = std::uint64_t(kExfatBootRegionSectors) << (boot.bytesPerSectorShift - 9);
    // Too near the start of the disk there is no room for a main region before it; asBackup is
    // then left unset instead of wrapping.
    if (lba >= back) c.asBackup = lba - back;
    return c;
}

}  // namespace salvora
