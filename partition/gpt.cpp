/*
 * Finds a GUID partition table on the session's current disk and turns it into a list of
 * partitions. ReadGpt tries the possible sector sizes, first for a primary header, then for a
 * backup. Each candidate goes through TryHeaderAt, which decodes the header, reads the entry array
 * it points to and compares the array's checksum before decoding the entries. The table's LBAs
 * count in its own sector unit and are scaled to 512-byte sectors only for the reads, so the two
 * counts must be kept apart.
 */
#include "partition/gpt.h"

#include "base/text.h"
#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

namespace {

// The array checksum at offset 88, the last field decoded, ends at byte 92.
constexpr std::uint32_t kHeaderMinSize = 92;
constexpr std::uint32_t kRevision1 = 0x00010000;

// Filled at compile time with one remainder per byte value, so that GptCrc32 handles a byte with
// one lookup. Entry 128 is shifted down to 1 in seven steps and becomes 0xEDB88320 in the eighth.
struct CrcTable {
    std::array<std::uint32_t, 256> t{};
    constexpr CrcTable() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

// A power of two shares no bit with the number below it: 128 & 127 is 0, while 192 & 191 is 128
// and is refused.
bool IsEntrySize(std::uint32_t size) {
    return size >= 128 && size <= kGptMaxEntrySize && (size & (size - 1)) == 0;
}

// The table whose header lies at `lba`, both counted in `unit`-byte sectors
// of a disk of diskUnits of them.
std::optional<GptTable> TryHeaderAt(Session& session, std::uint64_t lba, std::uint64_t diskUnits,
                                    std::uint32_t unit) {
    // 512-byte sectors per unit: with 4096-byte units, LBA 1 is read at sector 8.
    const std::uint64_t k = unit / kSectorSize;
    std::uint8_t sector[kSectorSize] = {};
    if (!ReadSectors(session, lba * k, 1, sector)) return std::nullopt;
    bool cutShort = false;
    auto header = DecodeGptHeader(LeView(sector, sizeof sector), lba, diskUnits, unit, &cutShort);
    if (!header) return std::nullopt;

    const std::uint32_t bytes = header->entryCount * header->entrySize;  // bounded by the decoder
    const std::uint32_t count = (bytes + kSectorSize - 1) / kSectorSize;
    std::vector<std::uint8_t> array(std::size_t(count) * kSectorSize, 0);
    if (count && !ReadSectors(session, header->entriesLba * k, count, array.data())) return std::nullopt;
    // The checksum covers the entries alone, so the padding up to the end of the last sector is
    // left out.
    const std::span<const std::uint8_t> used(array.data(), bytes);
    if (GptCrc32(used) != header->entriesCrc) return std::nullopt;

    GptTable table;
    table.valid = true;
    table.cutShort = cutShort;
    table.sectorSize = unit;
    table.header = *header;
    table.partitions = DecodeGptEntries(LeView(used), *header);
    return table;
}

// The backup copies of a table in `unit`-byte sectors.
std::optional<GptTable> TryBackups(Session& session, const LeView& mbr, std::uint64_t diskUnits, std::uint32_t unit) {
    // The backup lies in the last sector; a disk image that was copied to a
    // larger or smaller medium may still have it where the protective entry
    // says the disk ends.
    std::vector<std::uint64_t> places = {diskUnits - 1};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t off = 446 + 16 * i;
        if (mbr.u8(off + 4) != kProtectiveMbrType) continue;
        // One past the last sector: start 1 and length 999 give 1000, so LBA 999 is tried. The
        // 64-bit sum cannot wrap.
        const std::uint64_t end = std::uint64_t(mbr.u32(off + 8)) + mbr.u32(off + 12);
        if (end >= 2 && end - 1 != places.front() && end - 1 < diskUnits) places.push_back(end - 1);
    }
    for (std::uint64_t lba : places) {
        if (auto backup = TryHeaderAt(session, lba, diskUnits, unit)) {
            backup->fromBackup = true;
            return backup;
        }
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t GptCrc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = kCrc.t[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::optional<GptHeader> DecodeGptHeader(const LeView& v, std::uint64_t lba, std::uint64_t diskSectors,
                                         std::uint32_t sectorBytes, bool* cutShort) {
    if (!v.matches(0, "EFI PART") || v.u32(8) != kRevision1) return std::nullopt;
    const std::uint32_t size = v.u32(12);
    if (size < kHeaderMinSize || size > v.size() || v.size() < kHeaderMinSize) return std::nullopt;
    // The checksum covers the header with its own field as zeros.
    std::vector<std::uint8_t> copy(v.data(), v.data() + size);
    for (int i = 16; i < 20; ++i) copy[i] = 0;
    if (GptCrc32(copy) != v.u32(16)) return std::nullopt;

    GptHeader h;
    h.myLba = v.u64(24);
    h.alternateLba = v.u64(32);
    h.firstUsable = v.u64(40);
    h.lastUsable = v.u64(48);
    h.entriesLba = v.u64(72);
    h.entryCount = v.u32(80);
    h.entrySize = v.u32(84);
    h.entriesCrc = v.u32(88);
    if (h.myLba != lba || lba >= diskSectors) return std::nullopt;
    if (h.firstUsable > h.lastUsable || h.firstUsable >= diskSectors) return std::nullopt;
    // With 1000 sectors and a last usable LBA of 1999 this is true. It is written before the
    // remaining checks, so it counts only when a header is returned.
    if (cutShort) *cutShort = h.lastUsable >= diskSectors;
    // The product is taken in 64 bits so that it cannot wrap past the cap; the cap in turn lets
    // TryHeaderAt multiply in 32 bits.
    if (!IsEntrySize(h.entrySize) || h.entryCount == 0 ||
        std::uint64_t(h.entryCount) * h.entrySize > kGptMaxArrayBytes)
        return std::nullopt;
    if (sectorBytes == 0) return std::nullopt;
    const std::uint64_t arraySectors = (std::uint64_t(h.entryCount) * h.entrySize + sectorBytes - 1) / sectorBytes;
    // The array lies on the disk, clear of the header and of the usable range.
    if (h.entriesLba == 0 || h.entriesLba >= diskSectors || arraySectors > diskSectors - h.entriesLba)
        return std::nullopt;
    const std::uint64_t arrayEnd = h.entriesLba + arraySectors;
    if (h.entriesLba <= lba && lba < arrayEnd) return std::nullopt;
    // The usable range is inclusive and the array end exclusive: 32 sectors from LBA 2 end at 34,
    // so a first usable LBA of 34 passes.
    if (h.entriesLba <= h.lastUsable && h.firstUsable < arrayEnd) return std::nullopt;
    return h;
}

std::vector<GptPartition> DecodeGptEntries(const LeView& array, const GptHeader& header) {
    std::vector<GptPartition> out;
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        const LeView e = array.sub(std::size_t(i) * header.entrySize, header.entrySize);
        if (e.size() < 128) break;
        GptPartition p;
        bool used = false;
        for (std::size_t k = 0; k < 16; ++k) {
            p.typeGuid[k] = e.u8(k);
            used = used || p.typeGuid[k] != 0;
        }
        if (!used) continue;
        p.firstLba = e.u64(32);
        p.lastLba = e.u64(40);
        if (p.firstLba > p.lastLba || p.firstLba < header.firstUsable || p.lastLba > header.lastUsable) continue;
        // 36 UTF-16 units, ended by the first zero unit.
        std::size_t units = 0;
        while (units < 36 && e.u16(56 + 2 * units) != 0) ++units;
        // A full name takes bytes 56 to 127, so an entry needs at least 128 bytes.
        Utf16LeBytesToUtf8(e.bytes().subspan(56, 2 * units), p.name);
        out.push_back(std::move(p));
    }
    return out;
}

bool HasProtectiveEntry(const LeView& mbr) {
    for (std::size_t i = 0; i < 4; ++i)
        if (mbr.u8(446 + 16 * i + 4) == kProtectiveMbrType) return true;
    return false;
}

GptTable ReadGpt(Session& session, const LeView& mbr) {
    const std::uint64_t diskSectors = CurrentDiskSectors(session);
    std::vector<std::uint32_t> units = {512, 4096};
    if (const std::uint32_t forced = session.state.ForcedSectorSize; forced != 0) units = {forced};
    for (std::uint32_t unit : units) {
        const std::uint64_t diskUnits = diskSectors / (unit / kSectorSize);
        if (diskUnits < 3) continue;
        if (auto primary = TryHeaderAt(session, 1, diskUnits, unit)) return *primary;
    }
    // A separate pass, so that an accepted primary in either unit wins over a backup in the other.
    for (std::uint32_t unit : units) {
        const std::uint64_t diskUnits = diskSectors / (unit / kSectorSize);
        // Also keeps diskUnits - 1 in TryBackups from wrapping.
        if (diskUnits < 3) continue;
        if (auto backup = TryBackups(session, mbr, diskUnits, unit)) return *backup;
    }
    return {};
}

}  // namespace salvora
