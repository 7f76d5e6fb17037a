/*
 * Decodes the entries that describe an exFAT volume and expands its up-case table. Each decoder
 * checks that all 32 bytes are there and the type byte matches before it reads a field. NameHash
 * works on capitals, so its result depends on which table the object holds: the built-in one or a
 * decoded one.
 */
#include "exfat/volume_entries.h"

#include <algorithm>

#include "exfat/entry_set.h"

namespace salvora {

std::optional<ExfatBitmapEntry> DecodeExfatBitmapEntry(const LeView& v, std::size_t at) {
    if (!v.has(at, kExfatEntryBytes) || v.u8(at) != kExfatBitmapEntry) return std::nullopt;
    ExfatBitmapEntry e;
    e.second = v.u8(at + 1) & 1;
    e.firstCluster = v.u32(at + 20);
    e.dataLength = v.u64(at + 24);
    return e;
}

std::optional<ExfatUpcaseEntry> DecodeExfatUpcaseEntry(const LeView& v, std::size_t at) {
    if (!v.has(at, kExfatEntryBytes) || v.u8(at) != kExfatUpcaseEntry) return std::nullopt;
    ExfatUpcaseEntry e;
    e.tableChecksum = v.u32(at + 4);
    e.firstCluster = v.u32(at + 20);
    e.dataLength = v.u64(at + 24);
    return e;
}

std::optional<std::string> DecodeExfatLabelEntry(const LeView& v, std::size_t at) {
    if (!v.has(at, kExfatEntryBytes) || v.u8(at) != kExfatLabelEntry) return std::nullopt;
    // Capped because the count byte can say up to 255: 11 units end at byte 24, inside the entry
    // checked above.
    const std::size_t count = std::min<std::size_t>(v.u8(at + 1), 11);
    std::u16string units;
    for (std::size_t i = 0; i < count && v.u16(at + 2 + 2 * i) != 0; ++i) units.push_back(v.u16(at + 2 + 2 * i));
    return ExfatNameText(units);
}

ExfatUpcaseTable::ExfatUpcaseTable() {
    for (std::size_t i = 0; i < map_.size(); ++i) map_[i] = char16_t(i);
    for (char16_t c = u'a'; c <= u'z'; ++c) map_[c] = char16_t(c - u'a' + u'A');
}

ExfatUpcaseTable ExfatUpcaseTable::Decode(std::span<const std::uint8_t> stored) {
    ExfatUpcaseTable t;
    // Undoes the constructor's ASCII mapping, so that only the stored table decides.
    for (std::size_t i = 0; i < t.map_.size(); ++i) t.map_[i] = char16_t(i);
    const LeView v(stored);
    std::size_t unit = 0;  // the next unit the table describes
    for (std::size_t at = 0; at + 2 <= stored.size() && unit < t.map_.size(); at += 2) {
        const std::uint16_t value = v.u16(at);
        // A 0xFFFF in the last two bytes has no count after it and is taken as a plain value, as
        // at the end of a table stored in full.
        if (value == 0xFFFF && at + 4 <= stored.size()) {
            // The units 0xFFFF, 0x0061, 0x0041 skip 0 to 0x60, then map 0x61 to 0x41. A count
            // leading past the map ends the loop.
            unit += v.u16(at + 2);  // these units stay themselves
            at += 2;
            continue;
        }
        t.map_[unit++] = char16_t(value);
    }
    return t;
}

std::uint16_t ExfatUpcaseTable::NameHash(std::u16string_view name) const {
    std::uint16_t hash = 0;
    for (char16_t c : name) {
        const char16_t u = Upcase(c);
        // Low byte first; the order changes the hash. For "a", 0x41 gives 0x0041, then the zero
        // high byte rotates it to 0x8020.
        for (std::uint8_t b : {std::uint8_t(u & 0xFF), std::uint8_t(u >> 8)})
            hash = std::uint16_t(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + b);
    }
    return hash;
}

std::uint32_t ExfatUpcaseChecksum(std::span<const std::uint8_t> stored) {
    std::uint32_t sum = 0;
    // The same rotate and add in 32 bits, over the bytes as stored, not the expanded map.
    for (std::uint8_t b : stored) sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b;
    return sum;
}

}  // namespace salvora
