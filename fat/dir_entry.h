#pragma once
// The 32-byte FAT directory entry and the pieces every directory reader
// shares: short and long names, the name test, and the date and time texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/le_view.h"

namespace salvora {

struct Session;

inline constexpr std::size_t kDirEntrySize = 32;
inline constexpr std::size_t kEntriesPerSector = 16;
inline constexpr std::uint8_t kAttrLongName = 0x0F;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
// A long name holds at most 20 entries of 13 units.
inline constexpr std::size_t kMaxLongNameUnits = 260;
// Buffer for a name cell: the longest long name in UTF-8 (3 bytes per unit)
// fits whole, so a bounded read never cuts a name a file system allows.
inline constexpr std::size_t kNameCellSize = 1024;

using SectorBytes = std::array<std::uint8_t, 512>;

// The fields of a short entry that the engine reads.
struct FatDirEntry {
    std::array<std::uint8_t, 8> name{};
    std::array<std::uint8_t, 3> ext{};
    std::uint8_t attr = 0;
    std::uint16_t clusterHigh = 0;  // offset 20
    std::uint16_t time = 0;         // offset 22
    std::uint16_t date = 0;         // offset 24
    std::uint16_t clusterLow = 0;   // offset 26
    std::uint32_t size = 0;         // offset 28

    bool IsEnd() const { return name[0] == 0; }
    // The "." and ".." entries.
    bool IsDot() const { return name[0] == '.' && name[3] == ' '; }
    bool IsLongName() const { return attr == kAttrLongName; }
    bool IsDirectory() const { return (attr & kAttrDirectory) != 0; }
    // FAT32 takes the high half too, unmasked; FAT12/FAT16 the low half only.
    std::uint32_t FirstCluster(bool fat32) const {
        return fat32 ? (std::uint32_t(clusterHigh) << 16) | clusterLow : clusterLow;
    }
};

// The entry at a byte offset of a buffer; nullopt when it does not fit.
std::optional<FatDirEntry> DecodeDirEntry(LeView bytes, std::size_t offset);

// The "." and ".." entries that open the first sector of every subdirectory.
struct DotEntries {
    FatDirEntry self;    // ".": the directory's own cluster, date and time
    FatDirEntry parent;  // "..": the parent's cluster
};
// The two entries when the sector starts with ". " and ".. ", else nullopt.
std::optional<DotEntries> DecodeDotEntries(LeView sector);

struct ShortName {
    std::string text;  // at most 12 characters
    bool deleted = false;
};
ShortName DecodeShortName(const FatDirEntry& entry);

struct LongName {
    bool found = false;
    std::string text;  // UTF-8
};
// The sectors that come before one sector in its directory's own order
// (nearest first): in a fragmented chain the sector in front of a cluster on
// the disk belongs to some other file. A long name spans at most two of them.
class SectorTrail {
public:
    void Push(std::uint64_t sector) {
        before_[1] = before_[0];
        before_[0] = sector;
        if (count_ < 2) ++count_;
    }
    std::span<const std::uint64_t> Before() const { return {before_.data(), count_}; }

private:
    std::array<std::uint64_t, 2> before_{};
    std::size_t count_ = 0;
};

// Collects the long name in front of the short entry at entryOffset of
// sector (absolute number sectorNumber on the current disk), stepping back
// into the sectors before it when the name starts there: the ones listed in
// before (nearest first; none left means the directory starts here), or
// without that list the sectors in front of it on the disk. The caller's
// buffer is not changed. An unpaired surrogate is kept in a form
// IsValidEntryName rejects.
LongName ReadLongName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                      std::uint64_t sectorNumber,
                      std::optional<std::span<const std::uint64_t>> before = std::nullopt);

enum class EntryNameKind { Short, Long };
// Control characters, the eight reserved characters, and names that would
// step out of a folder ("", ".", "..") are invalid. Short names must be
// ASCII; long names may hold any character, as well-formed UTF-8.
bool IsValidEntryName(std::string_view text, EntryNameKind kind = EntryNameKind::Short);

// "Jan" ... "Dec" at 1-12, "Err" at 0 and 13 (index 13 is the error text).
extern const std::array<const char*, 14> MonthNames;
const char* MonthName(unsigned month);

std::string FormatFatDate(std::uint16_t date);  // 03-Mar-2003
std::string FormatFatTime(std::uint16_t time);  // 09:05
std::string FormatNtfsDate(std::int64_t fileTime);  // 7-Mar-2003
std::string FormatNtfsTime(std::int64_t fileTime);  // 9:5:3

// Name and deleted mark of an entry as every directory walk shows it: the
// short name, replaced by the long name when one is found; false when the
// entry is to be skipped because the name shown fails IsValidEntryName. The
// short name's own bytes 128-255 (an OEM code page) do not hide an entry
// whose long name is valid.
bool EntryDisplayName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                      std::uint64_t sectorNumber, const FatDirEntry& entry, std::string& name, bool& deleted,
                      std::optional<std::span<const std::uint64_t>> before = std::nullopt);

}  // namespace salvora
