#pragma once
// Which real device or image each logical device name stands for, how reads
// are made and what the bad-sector prompt last answered. The sector reader
// acts on it; nothing here reads a disk.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/block_source.h"
#include "session/scan_state.h"
#include "window/window_ops.h"

namespace salvora {

// Logical name of the floppy drive; the reader upper-cases its drive letter.
inline constexpr const char* kFloppyDeviceName = "\\\\.\\a:";
inline constexpr const char* kFloppyDevicePath = "/dev/fd0";
// The label of the floppy drive in the disk tree (it ends in "Floppy").
inline constexpr const char* kFloppyLabel = "1.44\" Floppy";

class DiskAccess {
public:
    DiskAccess();

    // "\\.\PhysicalDrive0" ... by disk number; never changed at run time.
    std::array<std::string, kMaxDisks> DeviceName;
    // 'N' once the disks are listed; 0 until then (reads fail).
    std::atomic<char> AccessMethod{0};
    std::atomic<int> BadSectorPolicy{static_cast<int>(BadSectorAnswer::Retry)};

    // Maps a logical device name to a block device or image file.
    void MapDevice(const std::string& logicalName, const std::string& realPath);
    void MapDisk(int diskNumber, const std::string& realPath);
    // The floppy drive: a real drive, or a floppy image chosen as a disk.
    void MapFloppy(const std::string& realPath);
    // Real path of a logical name; empty when unmapped.
    std::string Resolve(const std::string& logicalName) const;
    // Real path of a disk number; empty when unmapped.
    std::string PathOfDisk(int diskNumber) const;

    // Where the bytes come from; file descriptors by default, tests swap it.
    void SetProvider(std::shared_ptr<BlockSourceProvider> provider);
    std::shared_ptr<BlockSourceProvider> Provider() const;
    // The real path of a logical name and the provider, under one lock: this
    // runs for every sector read. The provider is null when none is set.
    std::shared_ptr<BlockSourceProvider> Route(const std::string& logicalName, std::string& path) const;

    // True the first time a path is reported as not readable for lack of
    // rights, so the user is told once per device and run.
    bool FirstDenial(const std::string& realPath);
    // The disks are chosen anew: a device refused again is told again.
    void ForgetDenials();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> paths_;
    std::unordered_set<std::string> denied_;
    std::shared_ptr<BlockSourceProvider> provider_;
};

}  // namespace salvora
