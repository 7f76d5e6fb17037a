#pragma once
// Everything one run of the program shares: the window, the disk access, the
// scan state, the record tables and the state of each engine. Engines receive
// the session; tests build a fresh one per case.
#include <atomic>
#include <mutex>
#include <string>

#include "base/private_folder.h"
#include "session/disk_access.h"
#include "session/fat_state.h"
#include "session/ntfs_state.h"
#include "session/raw_state.h"
#include "session/save_state.h"
#include "session/scan_state.h"
#include "session/tables.h"
#include "window/window_ops.h"

namespace salvora {

struct Session {
    explicit Session(WindowOps& window);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    WindowOps& window;
    DiskAccess disk;
    ScanState state;
    Tables tables;
    FatState fat;
    NtfsState ntfs;
    SaveState save;
    RawState raw;
    // Where Open puts its copies; gone when the session ends.
    PrivateFolder openCopies;

    // Cooperative stop of the running engine: set by Stop Searching (or
    // Ctrl-C), checked by engines between reads and rows.
    bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
    void ClearStop() { stop_.store(false, std::memory_order_relaxed); }

    // The program is ending: the running worker stops at its next check and
    // skips what would only finish its stage (a stopped scan builds no tree).
    bool EndRequested() const { return end_.load(std::memory_order_relaxed); }
    void RequestEnd() {
        end_.store(true, std::memory_order_relaxed);
        RequestStop();
    }

    // Serialises Stop Searching with a worker handing over to its stop
    // continuation, so a late stop request cannot cut the continuation short.
    std::mutex workerMutex;
    // While true a stop request ends the scan's search and hands over to the
    // stop continuation; the final stages of a scan run to their end.
    bool scanStoppable = false;  // guarded by workerMutex

    // Logical device name of the current disk.
    const std::string& CurrentDevice() const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> end_{false};
};

}  // namespace salvora
