#pragma once
// State of raw signature recovery, held by the session.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace salvora {

// Types raw recovery can carve (see raw/carve_types.h), as flags by type.
inline constexpr int kRawTypeMax = 32;
using RawTypeSet = std::array<bool, kRawTypeMax>;

// How a carved file's end was found.
enum class CarveCheck { Whole, Damaged, Estimated };

// One file written by a raw run.
struct CarvedFile {
    std::string name;          // e.g. "DOC7.DOC"; "Pictures/JPG612.JPG" in a family folder
    int type = 0;              // RawFileType
    std::uint64_t startSector = 0;
    std::uint64_t length = 0;  // bytes written
    bool exact = false;        // its length came from its own structure
    CarveCheck check = CarveCheck::Estimated;
    bool shortWrite = false;   // fewer bytes reached the file than it has
};

// What a raw run is asked to do: set by the page logic and the command line,
// read by the worker. Sectors are 64-bit; End is one past the last sector.
struct RawRequest {
    bool entireDisk = true;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    RawTypeSet types{};
    bool dropDamaged = false;  // damaged files are counted but not kept
};

struct RawState {
    RawState() { ListRow.fill(-1); }
    RawState(const RawState&) = delete;
    RawState& operator=(const RawState&) = delete;
    // A session going away ends its scan first.
    ~RawState() {
        ShuttingDown = true;
        if (Worker.joinable()) Worker.join();
    }

    RawRequest Request;
    // The disk's size in sectors as the page showed it (the reader's own
    // size wins when it has one).
    std::uint64_t DiskSectors = 0;

    // Per run; reset when a run starts and when it ends.
    std::array<std::uint32_t, kRawTypeMax> FilesWritten{};  // by RawFileType
    std::array<std::uint32_t, kRawTypeMax> DamagedFound{};  // of them, damaged (kept or dropped)
    std::uint32_t FileNumber = 0;                 // last number used in a name
    std::uint32_t FilesInRun = 0;                 // files created by this run
    bool FirstFileWritten = false;                // the count rows exist
    std::array<int, kRawTypeMax> ListRow{};       // row of each type in RecoveredFilesList
    bool FileOpen = false;                        // a start waits for its end in a later window
    std::uint64_t OpenStart = 0;
    std::uint64_t PreviousEnd = 0;                // markers at or before it are ignored
    bool RangeMode = false;                       // the run scans the typed range
    std::uint64_t ClaimedEnd = 0;                 // sectors before it belong to a file written whole
    std::uint64_t ParseCredit = 0;                // work left for parses that end in nothing

    void ResetRun() {
        FilesWritten = {};
        DamagedFound = {};
        FileNumber = 0;
        FilesInRun = 0;
        FirstFileWritten = false;
        ListRow.fill(-1);
        FileOpen = false;
        OpenStart = 0;
        PreviousEnd = 0;
        ClaimedEnd = 0;
        ParseCredit = 0;
    }

    // Also start ZIP archives at local headers of version 2.0 and later
    // (ordinary archives, .docx/.xlsx/.pptx). A setting, kept across runs.
    std::atomic<bool> AnyZip{false};

    // The files of the current or last run, for front ends that list them;
    // emptied when a run starts.
    void ClearCarved() {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        carved_.clear();
        dropped_ = {};
        ++carvedRuns_;
    }
    // Grows each time the list is emptied, so a front end that shows the list
    // tells a new run from more files of the same one.
    std::uint64_t CarvedRuns() const {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        return carvedRuns_;
    }
    // A damaged file found and not kept (RawRequest::dropDamaged).
    void AddDropped(int type) {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        if (type >= 0 && type < kRawTypeMax) ++dropped_[static_cast<std::size_t>(type)];
    }
    std::array<std::uint32_t, kRawTypeMax> Dropped() const {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        return dropped_;
    }
    void AddCarved(CarvedFile f) {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        carved_.push_back(std::move(f));
        if (carvedListener_) carvedListener_();
    }
    // Called (under the list's lock: it must be quick) for each file added.
    void SetCarvedListener(std::function<void()> listener) {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        carvedListener_ = std::move(listener);
    }
    // The files from index `first` on.
    std::vector<CarvedFile> Carved(std::size_t first = 0) const {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        if (first >= carved_.size()) return {};
        return {carved_.begin() + static_cast<std::ptrdiff_t>(first), carved_.end()};
    }

    std::thread Worker;
    std::atomic<bool> ShuttingDown{false};

private:
    mutable std::mutex carvedMutex_;
    std::vector<CarvedFile> carved_;
    std::uint64_t carvedRuns_ = 0;
    std::array<std::uint32_t, kRawTypeMax> dropped_{};
    std::function<void()> carvedListener_;
};

}  // namespace salvora
