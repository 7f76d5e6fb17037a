/*
 * Turns counts of needed and claimed clusters into a verdict on a deleted file, and that verdict
 * into a label and back. The counts can come from a bitmap that is sized by Reset, filled by
 * ranges or raw map bytes, and then counted a word at a time. Verdicts noted by sector collect in
 * a flat list that Seal sorts, so that Find can search it by halves. The two functions that label
 * a state and read a label share one set of words, so a changed word stays in step on both sides.
 */
#include "base/recoverability.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

namespace salvora {

std::string_view RecoverabilityText(Recoverability state) {
    switch (state) {
        case Recoverability::Whole: return "whole";
        case Recoverability::PartlyOverwritten: return "partly overwritten";
        case Recoverability::Overwritten: return "overwritten";
        case Recoverability::Unknown: break;
    }
    return "unknown";
}

std::string RecoverabilityLabel(const RecoverabilityState& state) {
    std::string text(RecoverabilityText(state.state));
    if (state.state == Recoverability::PartlyOverwritten) {
        // Never 0% or 100%: the state itself says some, not none or all.
        int percent = static_cast<int>(state.ClaimedShare() * 100.0 + 0.5);
        // Rounding alone could reach the ends: 1 claimed of 1000 gives 0 and 999 of 1000 gives
        // 100, which become 1 and 99.
        percent = std::clamp(percent, 1, 99);
        text += " (" + std::to_string(percent) + "%)";
    }
    return text;
}

Recoverability RecoverabilityOf(std::string_view label) {
    for (Recoverability r : {Recoverability::Whole, Recoverability::PartlyOverwritten, Recoverability::Overwritten}) {
        const std::string_view t = RecoverabilityText(r);
        // The state's word must end the label or be followed by a space, so "partly overwritten
        // (25%)" matches while "wholesome" does not pass for "whole".
        if (label.substr(0, t.size()) == t && (label.size() == t.size() || label[t.size()] == ' ')) return r;
    }
    return Recoverability::Unknown;
}

RecoverabilityState JudgeRecoverability(std::uint64_t clusters, std::uint64_t claimed, bool firstClaimed) {
    RecoverabilityState s;
    s.clusters = clusters;
    // Claimed is capped at the clusters needed, so the share stays within 0 to 1 and the test for
    // equality below also catches a larger count.
    s.claimed = std::min(claimed, clusters);
    if (clusters == 0 || s.claimed == 0) s.state = Recoverability::Whole;
    else if (firstClaimed || s.claimed == clusters) s.state = Recoverability::Overwritten;
    else s.state = Recoverability::PartlyOverwritten;
    return s;
}

void ClusterBitmap::Reset(std::uint64_t clusters) {
    clusters_ = clusters;
    // Rounds up to whole words, so 65 clusters take two. Every earlier mark is dropped.
    words_.assign(static_cast<std::size_t>((clusters + 63) / 64), 0);
}

void ClusterBitmap::SetRange(std::uint64_t first, std::uint64_t count) {
    if (first >= clusters_) return;
    // Cutting the count before adding keeps first + count from wrapping on a huge count.
    const std::uint64_t end = first + std::min(count, clusters_ - first);
    for (std::uint64_t c = first; c < end;) {
        // A word is filled at once only when all its 64 clusters lie in the range. For 60 to 129,
        // clusters 60 to 63 are set singly, 64 to 127 as one word, then 128 and 129 singly.
        if ((c & 63) == 0 && end - c >= 64) {
            words_[c >> 6] = ~std::uint64_t(0);
            c += 64;
        } else {
            Set(c++);
        }
    }
}

// Counts by words, taking from each the bits that fall in the range. With a map of 66 clusters, 10
// from cluster 60 start at 4 for those past the end, then add the set bits among 60 to 63 and
// among 64 and 65.
std::uint64_t ClusterBitmap::ClaimedIn(std::uint64_t first, std::uint64_t count) const {
    if (first >= clusters_) return count;
    const std::uint64_t inside = std::min(count, clusters_ - first);
    std::uint64_t claimed = count - inside;  // past the map
    const std::uint64_t end = first + inside;
    for (std::uint64_t c = first; c < end;) {
        const std::uint64_t word = words_[c >> 6];
        const unsigned from = static_cast<unsigned>(c & 63);
        const std::uint64_t take = std::min<std::uint64_t>(64 - from, end - c);
        std::uint64_t bits = word >> from;
        // A full word needs no mask, and shifting a 64-bit value by 64 would be undefined.
        if (take < 64) bits &= (std::uint64_t(1) << take) - 1;
        claimed += static_cast<std::uint64_t>(std::popcount(bits));
        c += take;
    }
    return claimed;
}

// Bits are only added, never cleared, so a map can be loaded in pieces and marks made earlier
// stay.
void ClusterBitmap::LoadBytes(const std::uint8_t* bytes, std::size_t size, std::uint64_t firstCluster) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t base = firstCluster + std::uint64_t(i) * 8;
        if (base >= clusters_) break;
        const std::uint8_t b = bytes[i];
        if (!b) continue;
        // The byte goes in whole when it fits one word and ends within the map. With firstCluster
        // 2, byte 7 covers clusters 58 to 65 and crosses into the next word, so its bits go
        // through Set, which also drops those past the map.
        if ((base & 63) + 8 <= 64 && base + 8 <= clusters_) {
            words_[base >> 6] |= std::uint64_t(b) << (base & 63);
        } else {
            for (unsigned k = 0; k < 8; ++k)
                if (b >> k & 1) Set(base + k);
        }
    }
}

// Note clears sorted_ when a sector is not above the last one, duplicates included, so a strictly
// rising list returns at once. The sort must be stable, since unique keeps the first of equal
// sectors.
void VolumeAllocation::Seal() {
    if (sorted_) return;
    // The first note of a sector stands.
    std::stable_sort(judged_.begin(), judged_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    judged_.erase(std::unique(judged_.begin(), judged_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                  judged_.end());
    sorted_ = true;
}

// Gives null for an unsorted list as well as for a sector never noted. The pointer leads into the
// list, so a later Note, Seal or Clear can invalidate it.
const RecoverabilityState* VolumeAllocation::Find(std::uint64_t sector) const {
    if (!sorted_) return nullptr;
    const auto it = std::lower_bound(judged_.begin(), judged_.end(), sector,
                                     [](const auto& e, std::uint64_t s) { return e.first < s; });
    return it != judged_.end() && it->first == sector ? &it->second : nullptr;
}

}  // namespace salvora
