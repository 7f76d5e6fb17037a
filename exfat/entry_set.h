#pragma once
// exFAT directory entry sets: a file entry (0x85), its stream extension
// (0xC0) and its name entries (0xC1), guarded by one checksum. A deleted set
// keeps its bytes with the in-use bit of every entry cleared (0x05, 0x40,
// 0x41), so it still says the name, sizes, times and first cluster.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/le_view.h"

namespace salvora {

inline constexpr std::size_t kExfatEntryBytes = 32;
// Bit 7 of an entry's type: in use. A cleared bit marks a deleted entry,
// except in 0x00, which ends the directory.
inline constexpr std::uint8_t kExfatInUse = 0x80;
// Bit 6: a secondary entry, part of the set a primary one opens.
inline constexpr std::uint8_t kExfatSecondary = 0x40;
// Bit 5: benign; an unknown benign entry may be skipped, an unknown critical one may not.
inline constexpr std::uint8_t kExfatBenign = 0x20;

enum ExfatEntryType : std::uint8_t {
    kExfatEndOfDirectory = 0x00,
    kExfatBitmapEntry = 0x81,
    kExfatUpcaseEntry = 0x82,
    kExfatLabelEntry = 0x83,
    kExfatFileEntry = 0x85,
    kExfatGuidEntry = 0xA0,
    kExfatStreamEntry = 0xC0,
    kExfatNameEntry = 0xC1,
};

// File attributes of a file entry.
enum ExfatAttribute : std::uint16_t {
    kExfatReadOnly = 0x01,
    kExfatHidden = 0x02,
    kExfatSystem = 0x04,
    kExfatDirectory = 0x10,
    kExfatArchive = 0x20,
};

// Flags of a stream extension.
inline constexpr std::uint8_t kExfatAllocationPossible = 0x01;
inline constexpr std::uint8_t kExfatNoFatChain = 0x02;

// Name units a set can hold: 255 UTF-16 units, 15 per name entry.
inline constexpr std::size_t kExfatMaxNameUnits = 255;
inline constexpr std::size_t kExfatNameUnitsPerEntry = 15;

// A timestamp of a file entry: the local date and time in two-second steps,
// the hundredths beyond them, and the offset from UTC when it was recorded.
struct ExfatTimestamp {
    std::uint32_t packed = 0;    // bits 0-4 seconds/2, 5-10 minute, 11-15 hour, 16-20 day, 21-24 month, 25-31 year - 1980
    std::uint8_t tenMs = 0;      // 0-199
    std::uint8_t utcOffset = 0;  // bit 7: recorded; bits 0-6: signed quarter hours

    int Year() const { return 1980 + int(packed >> 25); }
    int Month() const { return int(packed >> 21) & 0x0F; }
    int Day() const { return int(packed >> 16) & 0x1F; }
    int Hour() const { return int(packed >> 11) & 0x1F; }
    int Minute() const { return int(packed >> 5) & 0x3F; }
    int Second() const { return int(packed & 0x1F) * 2 + tenMs / 100; }
    int Millisecond() const { return (tenMs % 100) * 10; }
    // Minutes east of UTC, when the offset was recorded.
    std::optional<int> UtcOffsetMinutes() const;
    // A date of the calendar and a time of day.
    bool Valid() const;
    // 100-ns units since 1601-01-01 (a FILETIME): in UTC when the offset was
    // recorded, else the local time taken as it stands. 0 when not Valid().
    std::int64_t FileTime() const;

    bool operator==(const ExfatTimestamp&) const = default;
};

// One file or folder as its entry set describes it.
struct ExfatEntrySet {
    std::size_t entryCount = 0;  // entries the set takes, its file entry included
    bool deleted = false;
    std::uint16_t attributes = 0;
    ExfatTimestamp created, modified, accessed;
    std::uint8_t streamFlags = 0;
    std::uint8_t nameLength = 0;  // in UTF-16 units, as the stream extension says
    std::uint16_t nameHash = 0;
    std::uint64_t validDataLength = 0;  // bytes past it read as zeros
    std::uint64_t dataLength = 0;
    std::uint32_t firstCluster = 0;
    std::u16string nameUnits;  // what the name entries hold of nameLength units
    std::string name;          // the same in UTF-8 (ExfatNameText)
    // The name entries held fewer units than nameLength asks for, or
    // nameLength was 0 and the name was read up to its first 0 unit.
    bool nameShort = false;
    std::uint16_t storedChecksum = 0;
    std::uint16_t checksum = 0;  // over the set as stored, a deleted set with its in-use bits put back

    bool IsFolder() const { return attributes & kExfatDirectory; }
    bool NoFatChain() const { return streamFlags & kExfatNoFatChain; }
    bool ChecksumHolds() const { return checksum == storedChecksum; }
};

// Why the entries at a position are not taken as a set.
enum class ExfatSetFault {
    None,
    NotAFile,         // the entry is no file entry (0x85 or 0x05)
    NotTaken,         // live or deleted, as the rules leave out
    Truncated,        // the set runs past the entries given
    NoStream,         // the first secondary entry is no stream extension
    Mixed,            // a secondary entry is in use where the file entry is not, or the reverse
    NotSecondary,     // a primary entry where the set still needs secondaries
    UnknownCritical,  // a secondary entry the format requires readers to know
    Checksum,         // the checksum does not hold where the rules need it
};

struct ExfatSetRules {
    bool takeLive = true;
    bool takeDeleted = true;
    bool liveNeedChecksum = true;
    // A deleted set whose entries were partly reused fails its checksum; its
    // name and sizes may still be right, so by default it is kept.
    bool deletedNeedChecksum = false;
};

// The set whose file entry is at byte `at` of `entries` (32-byte entries
// back to back), or nothing with the reason in `fault`.
std::optional<ExfatEntrySet> DecodeExfatEntrySet(const LeView& entries, std::size_t at, const ExfatSetRules& rules = {},
                                                 ExfatSetFault* fault = nullptr);

// The checksum of `count` entries from byte `at` (the file entry's own
// checksum field left out); `asInUse` counts each entry's type with its
// in-use bit set, as it was before the set was deleted.
std::uint16_t ExfatSetChecksum(const LeView& entries, std::size_t at, std::size_t count, bool asInUse);

// UTF-16 units of a name as UTF-8. A unit of 0 and a surrogate without its
// pair become U+FFFD, so that no name is ever cut short or dropped; control
// characters stay for the saving side to make safe.
std::string ExfatNameText(std::u16string_view units);

}  // namespace salvora
