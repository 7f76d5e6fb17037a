#pragma once
// Process-wide state of the NTFS engine, held by the session.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace salvora {

// Sector runs of one non-resident attribute (for the $MFT itself: the run
// list that turns record numbers into sectors). Start 0 marks a sparse run.
class MftRunList {
public:
    // The run count is a 16-bit quantity; decoding stops when it is full.
    static constexpr std::size_t kDefaultCapacity = 65535;

    explicit MftRunList(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    void Clear() {
        start_.clear();
        length_.clear();
        end_.clear();
    }
    // False (nothing stored) once the list is full.
    bool Append(std::uint64_t start, std::uint64_t length) {
        if (start_.size() >= capacity_) return false;
        start_.push_back(start);
        length_.push_back(length);
        end_.push_back(TotalSectors() + length);
        return true;
    }
    std::size_t Count() const { return start_.size(); }
    bool Full() const { return start_.size() >= capacity_; }
    // Runs that can still be appended.
    std::size_t Room() const { return Full() ? 0 : capacity_ - start_.size(); }
    std::uint64_t Start(std::size_t i) const { return start_[i]; }
    std::uint64_t Length(std::size_t i) const { return length_[i]; }
    // Sum of all run lengths.
    std::uint64_t TotalSectors() const { return end_.empty() ? 0 : end_.back(); }
    // Sector offset inside the attribute's data where run i ends.
    std::uint64_t EndOffset(std::size_t i) const { return end_[i]; }

private:
    std::size_t capacity_;
    std::vector<std::uint64_t> start_;
    std::vector<std::uint64_t> length_;
    std::vector<std::uint64_t> end_;  // running sums of the lengths
};

// The record being visited by the standard walk: its own number, then the
// numbers named by its attribute list (at most 50).
struct RecordNumberList {
    static constexpr std::size_t kCapacity = 50;
    std::array<std::uint32_t, kCapacity> numbers{};
    std::uint16_t count = 0;

    void Clear() { count = 0; }
    void Add(std::uint32_t n) {
        if (count < kCapacity) numbers[count++] = n;
    }
};

// An extension record the professional sweep found: a part of the file
// whose base record has the number `base`.
struct SweptExtension {
    std::uint32_t base = 0;
    std::uint32_t number = 0;  // its own number
    std::uint64_t sector = 0;
};
// A base record whose file goes on in extension records: its `rows` rows
// from `row` on are rewritten once the sweep has found them all.
struct PendingBase {
    std::uint32_t row = 0;
    std::uint32_t rows = 0;
    std::uint64_t sector = 0;
    std::uint32_t number = 0;
};

struct NtfsState {
    MftRunList mftRuns;
    // Geometry the run list was built with, for the clusters of records'
    // own non-resident attributes (attribute lists).
    std::uint64_t volumeStart = 0;
    std::uint64_t sectorsPerCluster = 0;
    // Sectors of one MFT record: 2 (1024 bytes) or 8 (4096 bytes, the
    // records of volumes on drives of 4096-byte sectors).
    std::uint32_t recordSectors = 2;
    RecordNumberList recordNumbers;

    // Counters of the professional sweep.
    std::uint32_t entryRows = 0;   // NtfsEntryTable rows written
    std::uint32_t indexRows = 0;   // MftRecordTable rows written
    std::uint32_t bootSectors = 0; // FileSystemTable rows written
    // Extension records of NTFS 3.1 found by the sweep, sorted by base and
    // number once it ends; they stay for the save.
    std::vector<SweptExtension> extensions;
    std::vector<PendingBase> pendingBases;
    // Folders tagged with a volume by the numbering.
    std::uint32_t assignedFolders = 0;
};

}  // namespace salvora
