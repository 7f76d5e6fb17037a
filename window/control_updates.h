#pragma once
// A worker's changes to the window's controls, waiting for the window's
// thread. Putting a change never waits for that thread: a later change of the
// same kind to the same control replaces the earlier one, so a burst of a
// million progress updates leaves one change per control, and the window
// applies what is left on its own timer. Taken changes come in the order of
// their last write, so "show tree A" then "show tree B" still ends with B.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace salvora {

class ControlUpdates {
public:
    enum class Kind : std::uint8_t { Text, Shown, Enabled, Checked, Progress, ProgressText, WaitDialog };
    struct Update {
        Kind kind;
        int id;
        std::string text;
        int value = 0;
    };

    // Replaces any waiting change of the same kind to the same control.
    void Put(Kind kind, int id, std::string text, int value = 0);
    // Every waiting change, oldest last write first; the queue is left empty.
    std::vector<Update> Take();
    bool Empty() const { return count_.load(std::memory_order_acquire) == 0; }
    // Changes put since the queue was made (tests and benchmarks).
    std::uint64_t Puts() const { return puts_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::uint64_t seq = 0;
        std::string text;
        int value = 0;
    };
    std::mutex mutex_;
    std::map<std::pair<int, int>, Slot> slots_;  // by (kind, id)
    std::uint64_t seq_ = 0;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::uint64_t> puts_{0};
};

}  // namespace salvora
