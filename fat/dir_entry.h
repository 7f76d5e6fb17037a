#pragma once
// The pieces every FAT directory reader shares beside the entry itself
// (partition/fat_dir_entry.h): short and long names, the name test, and the
// date and time texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/le_view.h"
#include "partition/fat_dir_entry.h"

namespace salvora {

struct Session;

// A long name holds at most 20 entries of 13 units.
inline constexpr std::size_t kMaxLongNameUnits = 260;
// Buffer for a name cell: the longest long name in UTF-8 (3 bytes per unit)
// fits whole, so a bounded read never cuts a name a file system allows.
inline constexpr std::size_t kNameCellSize = 1024;

using SectorBytes = std::array<std::uint8_t, 512>;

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
