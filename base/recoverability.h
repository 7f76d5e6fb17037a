#pragma once
// What a deleted file's data still is, judged from the volume's allocation:
// whether the clusters it needs are still free or claimed by live data.
// Shared by every engine; each decides which clusters a file needs.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace salvora {

enum class Recoverability : std::uint8_t {
    Whole,              // every cluster it needs is free
    PartlyOverwritten,  // some are claimed by live data
    Overwritten,        // its first cluster, or all of them, are claimed
    Unknown,            // no allocation map could be read
};

struct RecoverabilityState {
    Recoverability state = Recoverability::Unknown;
    std::uint64_t clusters = 0;  // the clusters its data needs
    std::uint64_t claimed = 0;   // of those, claimed (or missing)
    // The share claimed, 0 to 1.
    double ClaimedShare() const { return clusters ? double(claimed) / double(clusters) : 0.0; }
};

// "whole", "partly overwritten", "overwritten", "unknown".
std::string_view RecoverabilityText(Recoverability state);
// The state's text, with the share for a partly overwritten file: "partly overwritten (25%)".
std::string RecoverabilityLabel(const RecoverabilityState& state);
// The state of a text RecoverabilityLabel wrote; Unknown for any other.
Recoverability RecoverabilityOf(std::string_view label);

// From the counts: no clusters needed is whole; a claimed first cluster, or
// every cluster claimed, is overwritten.
RecoverabilityState JudgeRecoverability(std::uint64_t clusters, std::uint64_t claimed, bool firstClaimed);

// One bit per cluster, set while live data (or the volume's own tables)
// holds it. Clusters past the map count as claimed: nothing says they are free.
class ClusterBitmap {
public:
    ClusterBitmap() = default;
    explicit ClusterBitmap(std::uint64_t clusters) { Reset(clusters); }
    void Reset(std::uint64_t clusters);
    std::uint64_t ClusterCount() const { return clusters_; }
    void Set(std::uint64_t cluster) {
        if (cluster < clusters_) words_[cluster >> 6] |= std::uint64_t(1) << (cluster & 63);
    }
    // Marks `count` clusters from `first`, cut at the map's end.
    void SetRange(std::uint64_t first, std::uint64_t count);
    bool Claimed(std::uint64_t cluster) const {
        return cluster >= clusters_ || (words_[cluster >> 6] >> (cluster & 63)) & 1;
    }
    // Claimed clusters among `count` from `first`, those past the map included.
    std::uint64_t ClaimedIn(std::uint64_t first, std::uint64_t count) const;
    // The map from bytes as NTFS and exFAT store it: bit 0 of byte 0 for the first cluster.
    void LoadBytes(const std::uint8_t* bytes, std::size_t size, std::uint64_t firstCluster);

private:
    std::vector<std::uint64_t> words_;
    std::uint64_t clusters_ = 0;
};

// The allocation of the volume being browsed, read once per scan on the
// worker; the file list judges each deleted file from it.
struct VolumeAllocation {
    bool known = false;  // the map was read
    ClusterBitmap claimed;
    void Clear() {
        known = false;
        claimed = ClusterBitmap();
        judged_.clear();
        sorted_ = true;
    }
    // NTFS: the state of a deleted file by the sector of its MFT record,
    // noted while the walk had the record in hand (a flat list: a volume may
    // hold millions). Seal() once noting ends, before any Find.
    void Note(std::uint64_t sector, const RecoverabilityState& state) {
        if (!judged_.empty() && sector <= judged_.back().first) sorted_ = false;
        judged_.emplace_back(sector, state);
    }
    void Seal();
    const RecoverabilityState* Find(std::uint64_t sector) const;
    std::size_t JudgedCount() const { return judged_.size(); }
    const std::vector<std::pair<std::uint64_t, RecoverabilityState>>& Judged() const { return judged_; }

private:
    std::vector<std::pair<std::uint64_t, RecoverabilityState>> judged_;
    bool sorted_ = true;
};

}  // namespace salvora
