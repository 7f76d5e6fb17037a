#pragma once
// The file types raw recovery carves, grouped by family. Types 0-3 are the
// compound documents and ZIP archives found by the signature pairs; the rest
// are found by a quick look at a sector's first bytes and ended by their own
// structure parser.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "raw/extent_source.h"
#include "session/raw_state.h"

namespace salvora {

enum class RawFamily { Documents, Archives, Pictures, Video, Audio };
inline constexpr int kRawFamilyCount = 5;

enum RawMediaType : int {
    kRawJpeg = 4, kRawPng, kRawGif, kRawBmp, kRawWebp, kRawTiff, kRawHeic,
    kRawMp4, kRawAvi, kRawMkv, kRawMpeg,
    kRawMp3, kRawWav, kRawOgg, kRawFlac, kRawM4a,
    kRawPdf, kRawRtf,
    kRawAllTypes  // count
};
static_assert(kRawAllTypes <= kRawTypeMax);

// What a structure parser makes of the bytes from a header on.
struct MediaExtent {
    std::uint64_t length = 0;   // bytes
    bool damaged = false;       // the structure broke or its end was not seen; length is how far it held
    const char* stem = nullptr; // a name by content ("CR2", "WEBM"); null: the type's own
};
using MediaParser = std::optional<MediaExtent> (*)(const ExtentSource&);

struct RawTypeInfo {
    int type;
    RawFamily family;
    const char* name;   // for --types and the JSON: "jpg"
    const char* label;  // for counts: "JPEG"
    const char* stem;   // file names: "JPG" gives JPG12.JPG
    const char* item;   // the check list's text
    MediaParser parse;  // null for the signature-pair types
};

const std::vector<RawTypeInfo>& RawTypes();
const RawTypeInfo* RawTypeByName(std::string_view name);
const char* RawFamilyName(RawFamily family);  // "pictures"
const char* RawFamilyFolder(RawFamily family);  // "Pictures"

// The rows of the raw page's check list: the four signature-pair types first
// (row = type), then per family a row standing for the whole family followed
// by one row per type. `type` is -1 on a family row.
struct ChecklistRow {
    std::string text;
    int type;
    RawFamily family;
};
const std::vector<ChecklistRow>& ChecklistRows();

// The type of the file that may start at `at` (the first bytes of a sector,
// up to the end of the scan window), among the types `wanted`; -1 for none.
// Only what the window holds is looked at.
int ProbeMediaHeader(std::span<const std::uint8_t> at, const RawTypeSet& wanted);

// Names and numbers of carved files: "JPG12.JPG", "JPG13-damaged.JPG".
std::string CarvedName(const std::string& stem, std::uint32_t number, bool damaged);
// The number in a carved file's name, or 0 when the name is not of that form.
std::uint32_t CarvedNumber(std::string_view name);

}  // namespace salvora
