#pragma once
// State of raw signature recovery, held by the session.
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace salvora {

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

    std::thread Worker;
    std::atomic<bool> ShuttingDown{false};
};

}  // namespace salvora
