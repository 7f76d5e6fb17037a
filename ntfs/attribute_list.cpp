/*
 * Finds the other MFT records that hold parts of a file. ReadAttributeList locates the list inside
 * the record or in its clusters and has ParseAttributeList split it into entries, which
 * ListedRecords reduces to distinct record numbers. SweptExtensionSector works from the session's
 * table of swept extensions instead, and turns a base and record number into a sector.
 */
#include "ntfs/attribute_list.h"

#include <algorithm>
#include <tuple>

#include "base/le_view.h"
#include "disk/sector_reader.h"
#include "ntfs/data_runs.h"
#include "ntfs/mft_record.h"
#include "session/session.h"

namespace salvora {

std::vector<AttributeListEntry> ParseAttributeList(std::span<const std::uint8_t> value) {
    const LeView v(value);
    std::vector<AttributeListEntry> entries;
    std::size_t at = 0;
    while (v.has(at, 24)) {
        const std::uint32_t type = v.u32(at);
        const std::uint16_t length = v.u16(at + 4);
        // A length below 24 could not hold the fields read here, and a length of 0 would keep the
        // loop on the same entry forever.
        if (type == 0 || type == 0xFFFFFFFFu || length < 24) break;
        // The last value is the low 32 bits of the file reference; its sequence number is not
        // kept.
        entries.push_back({type, v.u8(at + 6), v.u64(at + 8), v.u32(at + 16)});
        at += length;
    }
    return entries;
}

std::vector<AttributeListEntry> ReadAttributeList(Session& session, std::span<const std::uint8_t> record,
                                                  std::uint64_t volumeStart, std::uint64_t spc) {
    const LeView rec(record);
    // The attribute itself, walked as the record routines walk.
    const std::int16_t first = static_cast<std::int16_t>(rec.u16(20));
    if (first < 0) return {};
    std::size_t off = static_cast<std::size_t>(first);
    for (;;) {
        auto type = rec.get<std::uint32_t>(off);
        // Attributes stand in ascending order of type, so meeting a higher type, such as 0x30
        // before any 0x20, proves there is no list.
        if (!type || *type == 0 || *type == 0xFFFFFFFFu || *type > kAttrAttributeList) return {};
        if (*type == kAttrAttributeList) break;
        const std::uint32_t length = rec.u32(off + 4);
        if (length == 0 || length > record.size() || off + length >= record.size()) return {};
        off += length;
    }
    // The attribute's own length is cut to the record, and both the resident value and the run
    // pairs must start before this end.
    const std::size_t end = std::min<std::size_t>(record.size(), off + rec.u32(off + 4));
    if (rec.u8(off + 8) == 0) {
        const std::size_t value = off + rec.u16(off + 20);
        const std::size_t length = rec.u32(off + 16);
        if (value >= end || length > end - value) return {};
        return ParseAttributeList(record.subspan(value, length));
    }
    if (spc == 0) return {};
    const std::size_t pairs = off + rec.u16(off + 32);
    if (pairs >= end) return {};
    std::vector<DataRun> runs;
    DecodeDataRuns(record.subspan(pairs, end - pairs), MappingPairRules{}, runs);
    const std::uint64_t size = std::min<std::uint64_t>(rec.u64(off + 48), kMaxListBytes);
    std::vector<std::uint8_t> bytes;
    for (const DataRun& run : runs) {
        if (bytes.size() >= size) break;
        // Takes the smaller of the run and what is left of the list: with 5000 bytes left, a run
        // of 24 sectors gives 10.
        const std::uint64_t sectors =
            std::min<std::uint64_t>(run.length * spc, (size - bytes.size() + 511) / 512);
        const std::size_t at = bytes.size();
        // New bytes start as zero and a sparse run leaves them so; a zero type then ends the
        // parsing.
        bytes.resize(at + sectors * 512, 0);
        if (!run.sparse)
            ReadSectors(session, volumeStart + std::uint64_t(run.firstCluster) * spc,
                        static_cast<std::uint32_t>(sectors), bytes.data() + at);
    }
    // Drops the tail that rounding up to whole sectors added.
    bytes.resize(std::min<std::size_t>(bytes.size(), size));
    return ParseAttributeList(bytes);
}

std::vector<std::uint32_t> ListedRecords(std::uint32_t self, const std::vector<AttributeListEntry>& entries) {
    // The file's own record comes first and counts towards the limit. For self 5 and entries 5, 7,
    // 7, 9 the result is 5, 7, 9.
    std::vector<std::uint32_t> numbers{self};
    for (const AttributeListEntry& e : entries) {
        if (numbers.size() >= kMaxExtensionRecords) break;
        if (std::find(numbers.begin(), numbers.end(), e.record) == numbers.end()) numbers.push_back(e.record);
    }
    return numbers;
}

std::uint32_t BaseRecordOf(std::span<const std::uint8_t> record) { return LeView(record).u32(32); }

std::uint64_t SweptExtensionSector(const NtfsState& ntfs, std::uint32_t base, std::uint32_t number,
                                   std::uint64_t baseSector) {
    // The comparison leaves the sector out, so the range holds every sector swept for this pair.
    // The table must already be sorted by base, then number.
    auto [lo, hi] = std::equal_range(
        ntfs.extensions.begin(), ntfs.extensions.end(), SweptExtension{base, number, 0},
        [](const SweptExtension& a, const SweptExtension& b) { return std::tie(a.base, a.number) < std::tie(b.base, b.number); });
    std::uint64_t best = 0;
    std::uint64_t bestDistance = 0;
    for (auto at = lo; at != hi; ++at) {
        // The smaller sector is subtracted from the larger because the unsigned difference would
        // otherwise wrap.
        const std::uint64_t distance = at->sector > baseSector ? at->sector - baseSector : baseSector - at->sector;
        // Zero means nothing chosen yet, and is also the answer when the pair is not found. With
        // the base at 1000, candidates 400 and 1100 give 1100; on a tie the earlier one stays.
        if (best == 0 || distance < bestDistance) {
            best = at->sector;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace salvora
