#pragma once
// The state of the wizard and the scans, shared by every engine.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "session/fs_params.h"
#include "window/window_ops.h"

namespace salvora {

// Disk numbers the listing can show.
inline constexpr int kMaxDisks = 26;
inline constexpr int kMaxPartitions = 26;

struct PartitionEntry {
    TreeItem item = kNoItem;   // the partition's node in the partition tree
    std::uint64_t start = 0;   // first sector
    std::uint64_t end = 0;     // start + size (one past the last sector)
    std::uint32_t index = 0;
    std::string label;         // the name a GUID partition table gives it
};

struct PartitionList {
    std::int32_t count = 0;
    // "FAT16", "FAT32" or "NTFS", or what else the volume is ("exFAT",
    // "ext4", "FAT32, 4096-byte sectors", "unknown", ...).
    std::array<std::string, kMaxPartitions> names;
    std::array<PartitionEntry, kMaxPartitions> entries;
};

// What the partition page asks a scan for, as typed values: filled by the
// page logic from the page's controls, or by the command line.
struct RangeRequest {
    // "FAT16", "FAT32" or "NTFS"; "UNKNOWN" refuses; empty keeps the
    // selection's own (nothing chosen) or, over the whole disk, identifies it.
    std::string fileSystem;
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // one past the range's last sector
    bool entireDisk = false;
    std::string modeText;
};

struct PartitionSelection {
    std::uint16_t DiskNumber = 0;
    std::uint32_t PartitionIndex = 0;
    std::string FileSystem;  // "FAT16", "FAT32", "NTFS", "exFAT" or "FAT12"
    std::string ModeText;
    std::uint64_t StartSector = 0;
    std::uint64_t EndSector = 0;  // last sector of the range
};

enum WizardStepValue : std::int32_t { kStepStartup = -1, kStepDisk = 0, kStepPartition = 1, kStepAnalysis = 2, kStepBrowse = 3 };
enum SearchModeValue : std::int16_t { kModeNone = -1, kModeStandard = 1, kModeProfessional = 2, kModeRaw = 3 };

struct ScanState {
    std::uint16_t CurrentDisk = 0;
    // The chosen disk's key ("Disk0", ...) or the floppy's label; what the
    // user reads of a disk is its item in the disk tree.
    std::string SelectedDiskLabel;
    std::string DiskModel;
    // The disk tree's item of each disk number; kNoItem for a disk not listed.
    std::array<TreeItem, kMaxDisks> DiskItems{};
    // The page shown; set by the page logic and its workers, read by the window.
    std::atomic<std::int32_t> WizardStep{kStepStartup};
    std::atomic<std::int16_t> SearchMode{kModeNone};
    PartitionSelection Selection;
    FsParams ComputedParams;
    FsParams VolumeParams;
    std::array<PartitionList, kMaxDisks> Partitions;
    TreeItem FirstPartitionItem = kNoItem;
    // The sector size the current disk's tables count in (512 or 4096), as
    // found or forced; starts and ends are kept in 512-byte sectors.
    std::uint32_t TableSectorSize = 512;
    std::uint32_t ForcedSectorSize = 0;  // 0: found from the disk
    // The disk ends before its partition table's usable range.
    bool TableCutShort = false;
    bool SearchEntireDisk = false;
    bool BootRecordValid = false;
    // Sectors the volume's boot record puts past the end of the selected range
    // (a partition entry shorter than its volume): reads keep within the range,
    // so what lies there is missing. 0 when the volume fits.
    std::uint64_t VolumePastRange = 0;
    // A standard scan found no usable geometry (no valid boot record, and for
    // FAT none could be calculated): whatever it lists is not the volume's.
    bool VolumeNotRead = false;
    bool RawEntireDisk = false;
    bool RawRangeSelected = false;
    // The volumes of the file-systems tree, in FileSystemTable2's order; the
    // chosen one is found by its item, never by the item's text.
    std::vector<TreeItem> FileSystemItems;
    std::int32_t SelectedFileSystem = 0;
    std::string SelectedFileSystemType;
    std::int32_t FileSystemsFound = 0;
    bool RecoverySaved = false;
    // Which workers run; read by the window's thread while a worker runs.
    std::atomic<bool> ScanWorker{false};
    std::atomic<bool> BrowseWorker{false};
    std::atomic<bool> PartitionSearchWorker{false};
    std::atomic<bool> RawRecoveryWorker{false};
    std::string InstallDir;
    std::string TempFolder;

    // The floppy drive is meant when the chosen label ends in "Floppy".
    bool FloppySelected() const;
};

}  // namespace salvora
