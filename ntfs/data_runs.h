#pragma once
// NTFS data runs (mapping pairs): one decoder for the run lists of the $MFT
// (absolute sector runs) and of the files the save engine copies (cluster
// runs), each caller with its own rules.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "session/ntfs_state.h"

namespace salvora {

// One run of a non-resident attribute, in clusters. A sparse run reads as
// zeros and has no first cluster.
struct DataRun {
    std::int64_t firstCluster = 0;
    std::uint64_t length = 0;
    bool sparse = false;
};

struct MappingPairRules {
    // The first run with clusters gives its cluster (unsigned); otherwise it
    // too is a signed step, and firstCluster counts from the caller's own
    // reference.
    bool firstRunAbsolute = true;
    // A length takes 1 to 8 bytes and an offset 0 to 8, else the decoding
    // ends. Without it any size passes and a field's first 8 bytes are its
    // value.
    bool strictFieldSizes = true;
    // A first cluster below 0, or a step past the 64-bit range, ends the
    // decoding; without it clusters wrap modulo 2^64.
    bool stopAtBadCluster = true;
    std::size_t capacity = std::numeric_limits<std::size_t>::max();  // runs decoded at most
};

// Decodes the mapping pairs at the start of `pairs` (a header byte, L length
// bytes, O offset bytes, ...; a 0 header ends them) and appends them to
// `runs`. After the first run with clusters each offset is a signed step from
// the last run with clusters; a run with O = 0 is sparse. Decoding also
// stops at the end of `pairs` and at a run whose bytes do not fit in it.
// Returns the number of runs appended.
std::size_t DecodeDataRuns(std::span<const std::uint8_t> pairs, const MappingPairRules& rules,
                           std::vector<DataRun>& runs);

// Appends the runs of `runs` to `list` as sector runs (DecodeDataRuns with
// any field size and sums wrapping modulo 2^64). Lengths and offsets are in
// clusters; a sparse run gets start 0. The first run of the list, and with
// `continuation` the first run with clusters of this call, is absolute
// (volume start + cluster x spc); later runs are relative to the last run
// that has clusters (for the first run of a call onto a list without
// `continuation`: the list's last run). Decoding stops at the end of `runs`,
// at a run whose bytes do not fit in it, or when the list is full. Returns
// the number of runs added.
std::size_t DecodeMappingPairs(std::span<const std::uint8_t> runs, std::uint64_t volumeStart, std::uint64_t spc,
                               MftRunList& list, bool continuation);

}  // namespace salvora
