#pragma once
// The disk drives of the machine as sysfs describes them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct Drive {
    std::string kernelName;     // "sda", "nvme0n1", "mmcblk0", "loop3"
    std::string devicePath;     // the block device, "<dev root>/<kernel name>"
    // Empty where the attribute could not be read.
    std::optional<bool> removable;
    std::optional<std::uint64_t> sizeBytes;
    std::optional<std::string> model;
    // From the device when it reports a geometry.
    std::uint32_t heads = 0;
    std::uint32_t sectorsPerTrack = 0;
};

// Whole disks that can hold data, in the order their numbers are given:
// SCSI/SATA/USB, NVMe, virtio and Xen, MMC/SD, then loop devices with a
// backing file; by name within each kind. Partitions, RAM and zram devices,
// and disks without a medium are left out. sysfsRoot is normally "/sys",
// devRoot "/dev".
std::vector<Drive> ListDrives(const std::string& sysfsRoot, const std::string& devRoot);

}  // namespace tavrin
