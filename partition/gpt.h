#pragma once
// GUID partition tables: the header at LBA 1 (or its backup in the last
// sector when the primary is damaged), checked by its own checksum and that
// of its entry array, and the used entries of the array.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/le_view.h"

namespace salvora {

struct Session;

inline constexpr std::uint8_t kProtectiveMbrType = 0xEE;
// Bounds on what a header may ask for: entry sizes are 128 * 2^n bytes up
// to a sector's worth of the largest sector size, and the array fits in 1 MiB.
inline constexpr std::uint32_t kGptMaxEntrySize = 4096;
inline constexpr std::uint32_t kGptMaxArrayBytes = 1u << 20;

// CRC-32 (IEEE 802.3, reflected), as the headers and arrays carry it.
std::uint32_t GptCrc32(std::span<const std::uint8_t> bytes);

struct GptHeader {
    std::uint64_t myLba = 0;
    std::uint64_t alternateLba = 0;
    std::uint64_t firstUsable = 0;
    std::uint64_t lastUsable = 0;
    std::uint64_t entriesLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;
};

// The header in `sector`, read from `lba` of a disk of diskSectors sectors
// (both in the table's own sector size); nullopt unless signature, revision,
// size, checksum, its own LBA and the bounds of the usable range and of the
// entry array all hold. A usable range that runs past the end of the disk is
// taken (a copy cut short keeps the partitions at its start): `cutShort`
// says so.
std::optional<GptHeader> DecodeGptHeader(const LeView& sector, std::uint64_t lba, std::uint64_t diskSectors,
                                         std::uint32_t sectorBytes = 512, bool* cutShort = nullptr);

struct GptPartition {
    std::array<std::uint8_t, 16> typeGuid{};
    std::uint64_t firstLba = 0;
    std::uint64_t lastLba = 0;  // inclusive
    std::string name;           // UTF-8 of the entry's UTF-16 name
};

// The used entries of an array whose checksum the caller has checked: a
// zero type GUID is unused; an entry outside the usable range or ending
// before it begins is left out.
std::vector<GptPartition> DecodeGptEntries(const LeView& array, const GptHeader& header);

struct GptTable {
    bool valid = false;
    bool fromBackup = false;  // the primary header or its array was damaged
    bool cutShort = false;    // the disk ends before the table's usable range
    std::uint32_t sectorSize = 512;  // the unit of the table's LBAs: 512 or 4096
    GptHeader header;
    std::vector<GptPartition> partitions;
};

// True when one of the four entries of the master boot record is of type 0xEE.
bool HasProtectiveEntry(const LeView& mbr);

// Reads the table of the current disk: the primary header at LBA 1 with its
// array, else the backup in the last sector of the disk (or where the
// protective entry ends, for an image that grew or shrank). LBAs count in
// 512-byte sectors or, when the header lies at byte 4096 (a drive of 4096-byte
// sectors), in those; ScanState's forced sector size decides when set.
GptTable ReadGpt(Session& session, const LeView& mbr);

}  // namespace salvora
