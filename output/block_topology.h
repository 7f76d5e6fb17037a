#pragma once
// What a file system stands on: its mount in /proc/self/mountinfo (which
// names the source of FUSE and btrfs mounts, whose device numbers are
// anonymous), and the block devices below it in sysfs, followed through
// device-mapper and md members (the `slaves` links) and loop devices (their
// backing files, which lie on file systems of their own) down to the disks
// that hold the bytes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace salvora {

// Where the kernel describes mounts and block devices; tests point them at
// fake trees.
struct SystemViews {
    std::string sysRoot = "/sys";
    std::string mountInfo = "/proc/self/mountinfo";
};

// The fields of one mountinfo line that tell what a mount stands on.
struct MountEntry {
    dev_t device = 0;  // major:minor as the mount's files report it
    std::string mountPoint;
    std::string fsType;
    std::string source;  // as mounted: a device path, an image file, or a name ("tmpfs")
};
// Every well-formed line of mountinfo text; the octal escapes of paths undone.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// File identity (device, inode).
using FileId = std::pair<dev_t, ino_t>;

// What lies beneath a file system or a block device.
struct Foundation {
    // sysfs folders (canonical) of the block devices at the bottom: disks or
    // partitions with nothing below them.
    std::vector<std::string> blocks;
    // Files that hold a file system or a device above: loop backing files and
    // FUSE mount sources.
    std::vector<FileId> files;
};

// Beneath the file system whose files report device number `dev`.
Foundation FoundationOfFileSystem(dev_t dev, const SystemViews& views);
// Beneath the block device `rdev`; a plain disk or partition is its own bottom.
Foundation FoundationOfBlockDevice(dev_t rdev, const SystemViews& views);

// True when two sysfs block folders share sectors: the same device, or a
// partition and the disk that holds it.
bool BlockFoldersOverlap(const std::string& a, const std::string& b);

}  // namespace salvora
