#pragma once
// NTFS data runs (mapping pairs) decoded into absolute sector runs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/ntfs_state.h"

namespace salvora {

// Appends the runs of `runs` (a header byte, L length bytes, O offset bytes,
// ...; a 0 header ends) to `list` as sector runs. Lengths and offsets are in
// clusters; a sparse run (O = 0) gets start 0. The first run of the list, and
// with `continuation` the first run with clusters of this call, is absolute
// (volume start + cluster x spc); later runs are relative to the last run that
// has clusters. Decoding stops at the end of `runs`, at a run whose bytes do
// not fit in it, or when the list is full. Returns the number of runs added.
std::size_t DecodeMappingPairs(std::span<const std::uint8_t> runs, std::uint32_t volumeStart, std::uint32_t spc,
                               MftRunList& list, bool continuation);

}  // namespace salvora
