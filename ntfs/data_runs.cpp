/*
 * Turns NTFS mapping pairs into cluster runs, and those into sector runs for an MftRunList. One
 * loop parses the bytes; the rules passed in decide how strict it is and whether the first offset
 * is absolute or a step. The second function picks its rules from the state of the list, decodes
 * into a temporary vector, then scales each run by the sectors per cluster and appends it.
 */
#include "ntfs/data_runs.h"

#include <algorithm>

#include "base/le_view.h"

namespace salvora {

namespace {

// Unsigned little-endian value of the first (at most eight) of `count` bytes.
std::uint64_t LowQword(const LeView& v, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 8); ++i) value |= std::uint64_t(v.u8(at + i)) << (8 * i);
    return value;
}

}  // namespace

std::size_t DecodeDataRuns(std::span<const std::uint8_t> pairs, const MappingPairRules& rules,
                           std::vector<DataRun>& runs) {
    const LeView v(pairs);
    std::size_t added = 0;
    std::uint64_t lcn = 0;  // two's complement, so a wrapping sum is defined
    bool clustered = !rules.firstRunAbsolute;
    std::size_t pos = 0;
    while (pos < pairs.size() && added < rules.capacity) {
        const std::uint8_t h = v.u8(pos);
        if (h == 0) break;
        // The low nibble sizes the length field and the high nibble the offset field: header 0x21
        // means one length byte and two offset bytes, so the run takes 4 bytes.
        const std::size_t lengthBytes = h & 0x0F;
        const std::size_t offsetBytes = h >> 4;
        if (rules.strictFieldSizes && (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8)) break;
        if (!v.has(pos + 1, lengthBytes + offsetBytes)) break;  // truncated run
        DataRun run;
        run.length = LowQword(v, pos + 1, lengthBytes);
        if (offsetBytes == 0) {
            run.sparse = true;
        } else {
            std::uint64_t raw = LowQword(v, pos + 1 + lengthBytes, offsetBytes);
            if (!clustered) {
                lcn = raw;
            } else {
                // Sign-extends a short offset: the single byte 0xF0 becomes -16. From eight bytes
                // on the word is already full, and a shift by 64 would be undefined.
                if (offsetBytes < 8 && ((raw >> (8 * offsetBytes - 1)) & 1)) raw |= ~0ull << (8 * offsetBytes);
                const auto step = static_cast<std::int64_t>(raw);
                const auto at = static_cast<std::int64_t>(lcn);
                // Compares against the limit minus the step, because adding the signed values
                // first could itself overflow.
                if (rules.stopAtBadCluster && ((step > 0 && at > INT64_MAX - step) || (step < 0 && at < INT64_MIN - step)))
                    break;
                lcn += raw;
            }
            if (rules.stopAtBadCluster && static_cast<std::int64_t>(lcn) < 0) break;
            run.firstCluster = static_cast<std::int64_t>(lcn);
            clustered = true;
        }
        runs.push_back(run);
        ++added;
        pos += 1 + lengthBytes + offsetBytes;
    }
    return added;
}

std::size_t DecodeMappingPairs(std::span<const std::uint8_t> runs, std::uint64_t volumeStart, std::uint64_t spc,
                               MftRunList& list, bool continuation) {
    MappingPairRules rules;
    // When this is false, decoded clusters count from 0 at the list's last run, whose start sector
    // then serves as the base.
    rules.firstRunAbsolute = continuation || list.Count() == 0;
    rules.strictFieldSizes = false;
    rules.stopAtBadCluster = false;
    rules.capacity = list.Room();
    // Sector runs are base + cluster x spc, modulo 2^64.
    const std::uint64_t base = rules.firstRunAbsolute ? volumeStart : list.Start(list.Count() - 1);
    std::vector<DataRun> decoded;
    DecodeDataRuns(runs, rules, decoded);
    std::size_t added = 0;
    for (const DataRun& run : decoded) {
        // With volumeStart 2048 and spc 8, cluster 100 starts at sector 2848; a following step of
        // -16 gives cluster 84, sector 2720.
        const std::uint64_t start = run.sparse ? 0 : base + static_cast<std::uint64_t>(run.firstCluster) * spc;
        if (!list.Append(start, run.length * spc)) break;
        ++added;
    }
    return added;
}

}  // namespace salvora
