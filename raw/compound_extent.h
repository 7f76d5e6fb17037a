#pragma once
// The real length of a compound document (the container of Word 97, Excel 97
// and PowerPoint 97 files), taken from its own structure: the header's sector
// size, the sectors of its allocation tables, directory, mini stream and
// streams. Anything inconsistent or reaching past the range gives no answer,
// and the caller falls back to the end markers.
#include <cstdint>
#include <optional>

#include "raw/extent_source.h"

namespace salvora {

enum class CompoundKind { Other, Word, Excel, PowerPoint };

struct CompoundExtent {
    std::uint64_t length = 0;  // bytes, the header's sector included
    CompoundKind kind = CompoundKind::Other;  // by the streams below the root
};

std::optional<CompoundExtent> ParseCompoundExtent(const ExtentSource& source);

}  // namespace salvora
