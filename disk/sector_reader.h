#pragma once
// The one sector reader of the system: 512-byte sectors at 64-bit LBAs of a
// logical device name, read-only, with the bad-sector prompt and policy.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "disk/block_source.h"
#include "scan/scan_state.h"
#include "scan/window_ops.h"

namespace salvora {

struct Session;

inline constexpr std::uint32_t kSectorSize = 512;
// Logical name of the floppy drive; the reader upper-cases its drive letter.
inline constexpr const char* kFloppyDeviceName = "\\\\.\\a:";
inline constexpr const char* kFloppyDevicePath = "/dev/fd0";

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
    // Real path of a logical name; empty when unmapped.
    std::string Resolve(const std::string& logicalName) const;
    // Real path of a disk number; empty when unmapped.
    std::string PathOfDisk(int diskNumber) const;

    // Where the bytes come from; file descriptors by default, tests swap it.
    void SetProvider(std::shared_ptr<BlockSourceProvider> provider);
    std::shared_ptr<BlockSourceProvider> Provider() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> paths_;
    std::shared_ptr<BlockSourceProvider> provider_;
};

// Reads count sectors at lba of the named device into buffer (count * 512
// bytes). 1 when the data is in the buffer; 0 on failure. A run reaching past
// the end of the device gets zero bytes beyond the end and the result 0.
int ReadSectors(Session& session, const std::string& deviceName, std::uint64_t lba, std::uint32_t count,
                void* buffer);

}  // namespace salvora
