/*
 * Names the file system that begins at a given sector from its on-disk signatures, and works out
 * its size in 512-byte sectors. IdentifyVolume reads the head of the volume and IdentifyVolumeHead
 * tries the formats in a fixed order, the first match winning; Btrfs gets a read of its own when
 * nothing else matched. The text functions near the end work from the string that
 * VolumeIdentity::Name builds, so the spellings in both places must agree.
 */
#include "partition/fs_identify.h"

#include <optional>
#include <vector>

#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

namespace {

constexpr std::size_t kExtSuperblock = 1024;
constexpr std::uint64_t kBtrfsSuperblock = 65536;

// Zero has to be ruled out separately, because 0 & (0 - 1) is 0 as well.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool IsSectorSize(std::uint32_t v) { return v == 512 || v == 1024 || v == 2048 || v == 4096; }

bool HasSignature(const LeView& v) { return v.u8(510) == 0x55 && v.u8(511) == 0xAA; }

std::uint32_t BigEndian32(const LeView& v, std::size_t off) {
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < 4; ++i) x = (x << 8) | v.u8(off + i);
    return x;
}

std::uint64_t BigEndian64(const LeView& v, std::size_t off) {
    return (std::uint64_t(BigEndian32(v, off)) << 32) | BigEndian32(v, off + 4);
}

// a * b / 512 without overflow for any 64-bit a and a sector size b.
std::uint64_t ToSectors(std::uint64_t count, std::uint64_t unitBytes) {
    // For 4096-byte units k is 8, so 1000 units become 8000 sectors. The limit is tested before
    // multiplying, and a product that would not fit in 64 bits becomes UINT64_MAX.
    if (unitBytes >= 512 && unitBytes % 512 == 0) {
        const std::uint64_t k = unitBytes / 512;
        return count > UINT64_MAX / k ? UINT64_MAX : count * k;
    }
    return count / (512 / (unitBytes ? unitBytes : 512));
}

// The declared sector size of a FAT or NTFS boot sector; 512 for anything
// that is not a sector size, so that a label alone still names the volume.
std::uint32_t DeclaredSectorSize(const LeView& v) {
    const std::uint32_t bps = v.u16(11);
    return IsSectorSize(bps) ? bps : 512;
}

std::uint64_t FatSectors(const LeView& v, std::uint32_t bps) {
    // The 16-bit count is 0 when the total is kept in the 32-bit field at offset 32. Both count
    // sectors of the declared size: 1000 sectors of 2048 bytes come out as 4000.
    std::uint64_t total = v.u16(19);
    if (total == 0) total = v.u32(32);
    return ToSectors(total, bps);
}

// The FAT type by the number of clusters, for a boot sector whose fields
// hold together; Unknown when they do not.
FsKind FatKindByGeometry(const LeView& v) {
    const std::uint32_t bps = v.u16(11), spc = v.u8(13), reserved = v.u16(14), fats = v.u8(16);
    const std::uint32_t rootEntries = v.u16(17), media = v.u8(21);
    if (!IsSectorSize(bps) || !IsPowerOfTwo(spc) || spc > 128 || reserved == 0 || fats < 1 || fats > 2) return FsKind::Unknown;
    // Media bytes are 0xF0 or 0xF8 to 0xFF; the value is a single byte, so the upper end needs no
    // test.
    if (media != 0xF0 && media < 0xF8) return FsKind::Unknown;
    const std::uint64_t total = v.u16(19) ? v.u16(19) : v.u32(32);
    const std::uint64_t spf = v.u16(22) ? v.u16(22) : v.u32(36);
    if (total == 0 || spf == 0) return FsKind::Unknown;
    // A zero 16-bit FAT size marks the FAT32 layout, which keeps that size at offset 36. The type
    // is then settled without counting clusters.
    if (v.u16(22) == 0) return FsKind::Fat32;
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, or 14 sectors of 512,
    // and one entry more would take 15.
    const std::uint64_t rootSectors = (std::uint64_t(rootEntries) * 32 + bps - 1) / bps;
    const std::uint64_t meta = reserved + fats * spf + rootSectors;
    // Keeps the unsigned subtraction below from wrapping, and demands room for data after the FATs
    // and the root directory.
    if (meta >= total) return FsKind::Unknown;
    // A floppy of 2880 sectors with 1 reserved sector, two FATs of 9 and 14 root sectors has 33
    // sectors of overhead. At one sector per cluster that leaves 2847 clusters, below 4085, so it
    // is FAT12.
    const std::uint64_t clusters = (total - meta) / spc;
    if (clusters < 4085) return FsKind::Fat12;
    if (clusters < 65525) return FsKind::Fat16;
    return FsKind::Fat32;
}

VolumeIdentity Boot(FsKind kind, std::uint32_t bps, std::uint64_t sectors) { return {kind, bps, sectors}; }

std::optional<VolumeIdentity> FromBootSector(const LeView& v) {
    // The sector count stays 0: no size is taken from an encrypted volume.
    if (v.matches(3, "-FVE-FS-")) return Boot(FsKind::BitLocker, DeclaredSectorSize(v), 0);
    if (v.matches(3, "EXFAT   ")) {
        const std::uint32_t shift = v.u8(108);
        // exFAT stores the sector size as an exponent: 9 gives 512 and 12 gives 4096. An exponent
        // outside that range falls back to 512.
        const std::uint32_t bps = shift >= 9 && shift <= 12 ? 1u << shift : 512;
        return Boot(FsKind::ExFat, bps, ToSectors(v.u64(72), bps));
    }
    // The labels the partition tables go by, in their order.
    if (v.matches(82, "FAT32")) {
        const std::uint32_t bps = DeclaredSectorSize(v);
        return Boot(FsKind::Fat32, bps, FatSectors(v, bps));
    }
    if (v.matches(54, "FAT16")) {
        const std::uint32_t bps = DeclaredSectorSize(v);
        return Boot(FsKind::Fat16, bps, FatSectors(v, bps));
    }
    if (v.matches(3, "NTFS")) {
        const std::uint32_t bps = DeclaredSectorSize(v);
        return Boot(FsKind::Ntfs, bps, ToSectors(v.u64(40), bps));
    }
    // No label has matched by this point, so the 55 AA signature is required before the fields are
    // weighed as FAT geometry.
    if (!HasSignature(v)) return std::nullopt;
    FsKind kind = FatKindByGeometry(v);
    // The cluster count has precedence over the FAT12 label, which decides only when the geometry
    // does not hold together.
    if (kind == FsKind::Unknown && v.matches(54, "FAT12")) kind = FsKind::Fat12;
    if (kind == FsKind::Unknown) return std::nullopt;
    const std::uint32_t bps = DeclaredSectorSize(v);
    return Boot(kind, bps, FatSectors(v, bps));
}

std::optional<VolumeIdentity> FromExtSuperblock(const LeView& head) {
    const LeView sb = head.sub(kExtSuperblock, 1024);
    // Backup superblocks carry their group number: only group 0 starts a volume.
    if (sb.size() == 0 || sb.u16(0x38) != 0xEF53 || sb.u16(0x5A) != 0) return std::nullopt;
    const std::uint32_t logBlock = sb.u32(0x18);
    if (logBlock > 6) return std::nullopt;  // blocks of 1 KiB to 64 KiB
    const std::uint32_t compat = sb.u32(0x5C), incompat = sb.u32(0x60), roCompat = sb.u32(0x64);
    std::uint64_t blocks = sb.u32(0x04);
    if (incompat & 0x80) blocks |= std::uint64_t(sb.u32(0x150)) << 32;  // 64-bit block numbers
    VolumeIdentity id;
    // A logBlock of 2 means blocks of 4096 bytes, so each block counts as 8 sectors.
    id.sectors = ToSectors(blocks, std::uint64_t(1024) << logBlock);
    // extents, 64-bit, flex_bg, inline data; huge files, group checksums,
    // nlink, extra inode size, metadata checksums: only ext4 uses these.
    if ((incompat & (0x40 | 0x80 | 0x200 | 0x8000)) || (roCompat & (0x08 | 0x10 | 0x20 | 0x40 | 0x400)))
        id.kind = FsKind::Ext4;
    else if (compat & 0x04)  // a journal
        id.kind = FsKind::Ext3;
    else
        id.kind = FsKind::Ext2;
    return id;
}

}  // namespace

std::string VolumeIdentity::Name() const {
    std::string name;
    // FAT12 on 1024-byte sectors becomes "FAT12, 1024-byte sectors". UnreadableVolumeText splits
    // the name at that comma and space, so the separator must stay the same in both.
    switch (kind) {
        case FsKind::Fat12: name = "FAT12"; break;
        case FsKind::Fat16: name = "FAT16"; break;
        case FsKind::Fat32: name = "FAT32"; break;
        case FsKind::Ntfs: name = "NTFS"; break;
        case FsKind::ExFat: return "exFAT";
        case FsKind::Ext2: return "ext2";
        case FsKind::Ext3: return "ext3";
        case FsKind::Ext4: return "ext4";
        case FsKind::Btrfs: return "Btrfs";
        case FsKind::Xfs: return "XFS";
        case FsKind::Swap: return "swap";
        case FsKind::Luks: return "LUKS";
        case FsKind::BitLocker: return "BitLocker";
        case FsKind::Unknown: return "unknown";
    }
    // FAT12 is read on floppies of 512-byte sectors only.
    if (kind == FsKind::Fat12 && bytesPerSector != 512)
        name += ", " + std::to_string(bytesPerSector) + "-byte sectors";
    return name;
}

// Must stay in step with IsReadableName, which gives the same answer from the name alone.
bool VolumeIdentity::Readable() const {
    // The exFAT engine reads its volumes in any sector size natively.
    return kind == FsKind::Fat16 || kind == FsKind::Fat32 || kind == FsKind::Ntfs || kind == FsKind::ExFat;
}

// Wider than Readable: FAT12 and BitLocker volumes begin with a boot sector too, though Readable
// turns them down.
bool VolumeIdentity::HasBootSector() const {
    switch (kind) {
        case FsKind::Fat12: case FsKind::Fat16: case FsKind::Fat32: case FsKind::Ntfs: case FsKind::ExFat:
        case FsKind::BitLocker:
            return true;
        default:
            return false;
    }
}

// The swap header stores the number of its last page, so one is added to get the count: a last
// page of 255 gives 256 pages of 8 sectors, 2048 in all.
VolumeIdentity IdentifyVolumeHead(const LeView& head) {
    if (head.matches(0, "LUKS\xBA\xBE")) return {FsKind::Luks, 512, 0};
    if (head.matches(0, "XFSB")) {
        // Big-endian: block size at 4, data blocks at 8.
        return {FsKind::Xfs, 512, ToSectors(BigEndian64(head, 8), BigEndian32(head, 4))};
    }
    // The order matters when a head carries more than one signature: a recognised boot sector wins
    // over an ext superblock, and both win over swap.
    if (auto boot = FromBootSector(head)) return *boot;
    if (auto ext = FromExtSuperblock(head)) return *ext;
    // Swap space of 4 KiB pages ends its first page with its signature.
    if (head.matches(4086, "SWAPSPACE2") || head.matches(4086, "SWAP-SPACE"))
        return {FsKind::Swap, 512, ToSectors(std::uint64_t(head.u32(1024 + 4)) + 1, 4096)};
    return {};
}

VolumeIdentity IdentifyVolume(Session& session, std::uint64_t start) {
    // Starts as zeros, which match no signature, so a head that the read leaves untouched comes
    // out as Unknown.
    std::vector<std::uint8_t> head(kVolumeHeadBytes, 0);
    ReadSectors(session, start, kVolumeHeadBytes / kSectorSize, head.data());
    VolumeIdentity id = IdentifyVolumeHead(LeView(head.data(), head.size()));
    if (id.kind != FsKind::Unknown) return id;
    std::uint8_t sb[kSectorSize] = {};
    // The superblock lies 65536 / 512 = 128 sectors after the start of the volume.
    ReadSectors(session, start + kBtrfsSuperblock / kSectorSize, 1, sb);
    const LeView v(sb, sizeof sb);
    // The size field at 0x70 counts bytes, hence the division by 512.
    if (v.matches(64, "_BHRfS_M")) id = {FsKind::Btrfs, 512, v.u64(0x70) / 512};
    return id;
}

bool IsReadableName(const std::string& name) {
    return name == "FAT16" || name == "FAT32" || name == "NTFS" || name == "exFAT";
}

// An empty result means that the volume can be read. The special cases come first, because the
// last line takes whatever name is left.
std::string UnreadableVolumeText(const std::string& name) {
    if (IsReadableName(name)) return {};
    if (name == "unknown" || name.empty()) return "No file system could be identified on this volume";
    // Both halves of the name are reused, with the comma and space dropped: "FAT12, 1024-byte
    // sectors" gives "This FAT12 volume has 1024-byte sectors".
    if (const auto comma = name.find(", "); comma != std::string::npos)
        return "This " + name.substr(0, comma) + " volume has " + name.substr(comma + 2) +
               ": a FAT12 volume is read only as a floppy disk of 512-byte sectors";
    if (name == "FAT12")
        return "This FAT12 volume can be read only as a floppy disk: a FAT12 volume of at most 2,880 sectors at "
               "the start of a disk or image";
    if (name == "LUKS" || name == "BitLocker") return "This volume is encrypted with " + name + " and cannot be read";
    if (name == "swap") return "This volume is swap space and holds no files";
    return "This volume holds " + name + ", which cannot be read: only FAT16, FAT32, NTFS and exFAT volumes can";
}

bool IsFloppyVolume(Session& session) {
    std::vector<std::uint8_t> head(kVolumeHeadBytes, 0);
    ReadSectors(session, 0, kVolumeHeadBytes / kSectorSize, head.data());
    const VolumeIdentity id = IdentifyVolumeHead(LeView(head.data(), head.size()));
    // A count of 0 means that the boot sector declared no size, so it must not pass as a small
    // volume.
    return id.kind == FsKind::Fat12 && id.bytesPerSector == 512 && id.sectors > 0 && id.sectors <= kMaxFloppySectors;
}

}  // namespace salvora
