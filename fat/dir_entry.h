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

// A long name holds at most 20 entries of 13 units; a valid one at most 255.
inline constexpr std::size_t kMaxLongNameUnits = 260;
inline constexpr std::size_t kMaxValidLongNameUnits = 255;
// Buffer for a name cell: the longest long name in UTF-8 (3 bytes per unit)
// fits whole, so a bounded read never cuts a name a file system allows.
inline constexpr std::size_t kNameCellSize = 1024;

using SectorBytes = std::array<std::uint8_t, 512>;

struct ShortName {
    std::string text;  // at most 12 characters, with the case byte 12 asks for
    bool deleted = false;
};
// A first byte 0x05 stands for a name starting with the OEM byte 0xE5.
ShortName DecodeShortName(const FatDirEntry& entry);
// The checksum of the 11 name bytes that each long-name entry carries.
std::uint8_t ShortNameChecksum(const FatDirEntry& entry);
// A short name's OEM bytes 128-255 as code page 437 (the PC's own, and the
// default of the common drivers) in UTF-8; ASCII stays as it is.
std::string OemToUtf8(std::string_view oem);

struct LongName {
    bool found = false;
    std::string text;  // UTF-8
    std::size_t units = 0;  // UTF-16 units collected
    // The checksum every collected entry carries, when they all agree.
    std::optional<std::uint8_t> checksum;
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
// ASCII; long names may hold any character but a control (C0, DEL, C1), as
// well-formed UTF-8.
bool IsValidEntryName(std::string_view text, EntryNameKind kind = EntryNameKind::Short);

// "Jan" ... "Dec" at 1-12, "Err" at 0 and 13 (index 13 is the error text).
extern const std::array<const char*, 14> MonthNames;
const char* MonthName(unsigned month);

std::string FormatFatDate(std::uint16_t date);  // 03-Mar-2003
std::string FormatFatTime(std::uint16_t time);  // 09:05
std::string FormatNtfsDate(std::int64_t fileTime);  // 7-Mar-2003
std::string FormatNtfsTime(std::int64_t fileTime);  // 9:5:3

// The name of an entry as every directory walk shows it.
struct EntryNames {
    bool shown = false;  // false: the entry is skipped as garbage
    std::string name;
    bool deleted = false;  // the short name carries the deleted mark
    // Not empty when the long name found is not valid (a control or
    // reserved character, an unpaired surrogate, more than 255 characters)
    // and the short name stands in for it: that long name, well-formed.
    std::string invalidLongName;
};
// The short name, replaced by the long name when a valid one is found. The
// short name alone screens out garbage: its own bytes 128-255 (an OEM code
// page) wait for the long name. A long name that is not valid never hides
// the entry: the short name is shown instead and the entry says so; its OEM
// bytes are decoded then when the long name's checksum names this entry.
EntryNames EntryDisplayName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                            std::uint64_t sectorNumber, const FatDirEntry& entry,
                            std::optional<std::span<const std::uint64_t>> before = std::nullopt);

}  // namespace salvora
