/*
 * Turns raw directory bytes into FatDirEntry values and recognises the first sector of a
 * subdirectory by its two dot entries.
 */
#include "partition/fat_dir_entry.h"

namespace salvora {

std::optional<FatDirEntry> DecodeDirEntry(LeView bytes, std::size_t offset) {
    LeView e = bytes.sub(offset, kDirEntrySize);
    // A view shorter than 32 bytes means that the entry runs past the buffer.
    if (e.size() != kDirEntrySize) return std::nullopt;
    FatDirEntry d;
    for (std::size_t i = 0; i < 8; ++i) d.name[i] = e.u8(i);
    for (std::size_t i = 0; i < 3; ++i) d.ext[i] = e.u8(8 + i);
    d.attr = e.u8(11);
    d.clusterHigh = e.u16(20);
    d.time = e.u16(22);
    d.date = e.u16(24);
    d.clusterLow = e.u16(26);
    d.size = e.u32(28);
    return d;
}

std::optional<DotEntries> DecodeDotEntries(LeView sector) {
    // Byte 32 starts the second entry. Only the first padding space after each name is tested, not
    // the whole name field.
    const bool opens = sector.u8(0) == '.' && sector.u8(1) == ' ' && sector.u8(32) == '.' && sector.u8(33) == '.' &&
                       sector.u8(34) == ' ';
    if (!opens) return std::nullopt;
    auto self = DecodeDirEntry(sector, 0);
    auto parent = DecodeDirEntry(sector, kDirEntrySize);
    if (!self || !parent) return std::nullopt;
    return DotEntries{*self, *parent};
}

}  // namespace salvora
