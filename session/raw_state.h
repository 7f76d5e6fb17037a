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

// One file written by a raw run.
struct CarvedFile {
    std::string name;          // e.g. "DOC7.DOC"
    int type = 0;              // RawFileType
    std::uint64_t startSector = 0;
    std::uint64_t length = 0;  // bytes written
    bool exact = false;        // its length came from its own structure
};

struct RawState {
    RawState() = default;
    RawState(const RawState&) = delete;
    RawState& operator=(const RawState&) = delete;
    // A session going away ends its scan first.
    ~RawState() {
        ShuttingDown = true;
        if (Worker.joinable()) Worker.join();
    }

    // Per run; reset when a run starts and when it ends.
    std::array<std::uint32_t, 4> FilesWritten{};  // by RawFileType
    std::uint32_t FileNumber = 0;                 // last number used in a name
    bool FirstFileWritten = false;                // the count rows exist
    std::array<int, 4> ListRow{-1, -1, -1, -1};   // row of each type in RecoveredFilesList
    bool FileOpen = false;                        // a start waits for its end in a later window
    std::uint64_t OpenStart = 0;
    std::uint64_t PreviousEnd = 0;                // markers at or before it are ignored
    bool RangeMode = false;                       // the run scans the typed range

    void ResetRun() {
        FilesWritten = {};
        FileNumber = 0;
        FirstFileWritten = false;
        ListRow = {-1, -1, -1, -1};
        FileOpen = false;
        OpenStart = 0;
        PreviousEnd = 0;
    }

    // Also start ZIP archives at local headers of version 2.0 and later
    // (ordinary archives, .docx/.xlsx/.pptx). A setting, kept across runs.
    std::atomic<bool> AnyZip{false};

    // The files of the current or last run, for front ends that list them;
    // emptied when a run starts.
    void ClearCarved() {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        carved_.clear();
        ++carvedRuns_;
    }
    // Grows each time the list is emptied, so a front end that shows the list
    // tells a new run from more files of the same one.
    std::uint64_t CarvedRuns() const {
        std::lock_guard<std::mutex> lock(carvedMutex_);
        return carvedRuns_;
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
    std::function<void()> carvedListener_;
};

}  // namespace salvora
