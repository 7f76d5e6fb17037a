#pragma once
// $ATTRIBUTE_LIST: where the attributes of a file that outgrew its base
// record lie (extension records), resident in the base record or in
// clusters of its own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace salvora {

struct NtfsState;
struct Session;

struct AttributeListEntry {
    std::uint32_t type = 0;
    std::uint8_t nameLength = 0;  // 0: the unnamed attribute of its type
    std::uint64_t lowestVcn = 0;  // first cluster of the attribute this part holds
    std::uint32_t record = 0;     // MFT record number holding the part
};

// Bytes of a non-resident list that are read at most.
inline constexpr std::size_t kMaxListBytes = 256 * 1024;
// Extension records of one file that are followed at most.
inline constexpr std::size_t kMaxExtensionRecords = 1024;

// Entries of a list's value bytes, in order; a zero or overlong entry
// length ends them.
std::vector<AttributeListEntry> ParseAttributeList(std::span<const std::uint8_t> value);

// The entries of the record's $ATTRIBUTE_LIST. A non-resident list is read
// from the disk through its runs (clusters of spc sectors from volumeStart),
// at most kMaxListBytes. Empty when the record has none.
std::vector<AttributeListEntry> ReadAttributeList(Session& session, std::span<const std::uint8_t> record,
                                                  std::uint64_t volumeStart, std::uint64_t spc);

// The distinct record numbers of the entries, base record `self` first, in
// list order, at most kMaxExtensionRecords.
std::vector<std::uint32_t> ListedRecords(std::uint32_t self, const std::vector<AttributeListEntry>& entries);

// Base record reference of an extension record (low 32 bits); 0 for a base record.
std::uint32_t BaseRecordOf(std::span<const std::uint8_t> record);

// Sector of the extension record `number` of the file whose base record
// (number `base`) lies at `baseSector`, from the extension records the sweep
// found: of several (more than one volume), the nearest. 0 when none.
std::uint64_t SweptExtensionSector(const NtfsState& ntfs, std::uint32_t base, std::uint32_t number,
                                   std::uint64_t baseSector);

}  // namespace salvora
