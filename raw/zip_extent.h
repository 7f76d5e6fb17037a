#pragma once
// The real length of a ZIP archive starting at a local header, taken from its
// own structure: the local entries with their data (and data descriptors),
// the central directory that must name exactly those entries, the ZIP64 end
// records where present, and the end record with its comment. Anything
// inconsistent or reaching past the range gives no answer, and the caller
// falls back to the end marker.
#include <cstdint>
#include <optional>

#include "raw/extent_source.h"

namespace salvora {

// What the archive holds, as its names show: an Office Open XML document has
// its content types and the main part of its kind.
enum class ZipContent { Plain, WordprocessingML, SpreadsheetML, PresentationML };

struct ZipExtent {
    std::uint64_t length = 0;  // bytes, through the end record's comment
    std::uint64_t entries = 0;
    ZipContent content = ZipContent::Plain;
};

std::optional<ZipExtent> ParseZipExtent(const ExtentSource& source);

}  // namespace salvora
