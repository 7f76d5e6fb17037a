#pragma once
// The entries of an exFAT root directory that describe the volume rather
// than a file: the allocation bitmap (0x81), the up-case table (0x82) and
// the volume label (0x83; 0x03 once the label was removed), and the up-case
// table itself, which the name hashes of the entry sets are made with.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/le_view.h"

namespace salvora {

struct ExfatBitmapEntry {
    bool second = false;  // the bitmap of the second FAT (TexFAT volumes keep two)
    std::uint32_t firstCluster = 0;
    std::uint64_t dataLength = 0;
};
// The 32-byte entry at byte `at`, when it is an allocation bitmap entry in use.
std::optional<ExfatBitmapEntry> DecodeExfatBitmapEntry(const LeView& entries, std::size_t at);

struct ExfatUpcaseEntry {
    std::uint32_t tableChecksum = 0;
    std::uint32_t firstCluster = 0;
    std::uint64_t dataLength = 0;
};
std::optional<ExfatUpcaseEntry> DecodeExfatUpcaseEntry(const LeView& entries, std::size_t at);

// The label of a volume label entry in use, at most 11 UTF-16 units up to
// the first 0 unit, as UTF-8 (ExfatNameText); nothing for any other entry.
std::optional<std::string> DecodeExfatLabelEntry(const LeView& entries, std::size_t at);

// The largest up-case table: one unit for each of the 65,536 UTF-16 units,
// stored plainly.
inline constexpr std::size_t kExfatMaxUpcaseBytes = 2 * 65536;

// The up-case table of a volume, expanded: each UTF-16 unit's capital.
class ExfatUpcaseTable {
public:
    // The identity table (every unit is its own capital) with ASCII's
    // lower-case letters mapped, for names read without their volume's table.
    ExfatUpcaseTable();
    char16_t Upcase(char16_t unit) const { return map_[unit]; }
    // The 16-bit hash the stream extension keeps of a name, over its capitals.
    std::uint16_t NameHash(std::u16string_view name) const;

    // Expands the stored table: 16-bit units, where 0xFFFF followed by a
    // count n leaves the next n units as they are. Units beyond the table map
    // to themselves; a table that would describe more than 65,536 units ends there.
    static ExfatUpcaseTable Decode(std::span<const std::uint8_t> stored);

private:
    std::array<char16_t, 65536> map_{};
};

// The checksum kept in the up-case entry, over the stored table.
std::uint32_t ExfatUpcaseChecksum(std::span<const std::uint8_t> stored);

}  // namespace salvora
