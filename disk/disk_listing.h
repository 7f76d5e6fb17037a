#pragma once
// The disk listing: the disk tree filled from the inventory store that Tavrin
// writes, disk image files registered as further disks, and the detail rows of
// a disk or a partition in ResultList.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/block_source.h"
#include "disk/inventory_store.h"
#include "window/window_ops.h"

namespace salvora {

struct Session;
struct ScanState;

struct DiskListingOptions {
    // Image files named on the command line; each becomes the next free disk.
    std::vector<std::string> imageFiles;
    // The inventory tool to start; empty means TavrinPath(InstallDir), the
    // installation folder being read from the store ("Tarn" of "QELM") when
    // InstallDir is empty.
    std::string toolPath;
};

struct DiskListingResult {
    // Set when the store cannot be made and the program must end with this
    // code; the front end ends it (the core never exits).
    std::optional<int> exitCode;
    // Disk number of each image file in the order given; -1 when the image
    // is refused or no disk number is left for it.
    std::vector<int> imageDisks;
    // Why each image was refused (DiskPathRefusal); empty for those listed.
    std::vector<std::string> imageRefusals;
};

// Why a path cannot be a disk: a folder, a FIFO, a socket, a character
// device, an empty or unreadable file. Empty for an image or block device
// that can be read.
std::string DiskPathRefusal(const DiskPathCheck& check, const std::string& path);

// Model of a registered image, its media type and translated geometry.
inline constexpr const char* kImageMediaType = "Disk image";
inline constexpr std::uint32_t kTranslatedHeads = 255;
inline constexpr std::uint32_t kTranslatedSectorsPerTrack = 63;

// What the disk tree shows of one listed disk.
struct DiskNameSource {
    std::string model;  // a device's model, an image's file name
    std::string path;   // device node or image file
    std::uint64_t bytes = 0;
    bool image = false;
};
// The disk tree's texts, one per source: "Samsung SSD 870 (466 GB)",
// "carve.img (64.0 MB)". Disks that would read the same are told apart: an
// image by its folder ("carve.img — /tmp/a (64.0 MB)"), a device by its node.
// Names and paths are made printable: they come from the disk and the user.
std::vector<std::string> DiskItemNames(const std::vector<DiskNameSource>& disks);
// The disk number of an item of the disk tree; -1 for the root or an unknown item.
int DiskOfItem(const ScanState& state, TreeItem item);

// Begins the store's own inventory for this run (InventoryStore::BeginRun),
// builds its keys, runs the inventory tool into it and waits for it,
// registers the image files, maps every listed disk number to its device
// path, and fills the disk tree (root "My Computer", one node per disk named
// by DiskItemNames, its path as tooltip, kept in DiskItems). Sets
// AccessMethod to 'N'.
DiskListingResult ListDisks(Session& session, InventoryStore& store, const DiskListingOptions& options = {});

// Writes an image file into the store as disk n (model = file name, media type
// "Disk image", size in whole sectors, geometry 255 heads x 63 sectors) and
// maps disk n to it. False when DiskPathRefusal refuses the path or n is not
// a disk number.
bool RegisterDiskImage(Session& session, const InventoryStore& store, const std::string& imagePath, int diskNumber);

// The seven detail rows of disk n in ResultList; sets DiskModel.
void ShowDiskDetails(Session& session, const InventoryStore& store, std::int32_t diskNumber);

// The partition page fields of partition i of disk d and, by SearchMode, the
// rows of ResultList. Nothing happens for an index outside the lists.
void ShowPartitionDetails(Session& session, const std::string& fileSystemName, std::int32_t partitionIndex,
                          std::int32_t diskNumber);

// The inventory tool of an installation folder.
std::string TavrinPath(const std::string& installDir);
// Installed by a package, the programs find no folder recorded for a new
// user: when Tavrin is beside the running program, its folder is recorded, as
// `salvora setup` does. False when it is not (a build tree) or the store
// cannot be written.
bool RecordInstallFolderOfProgram(const InventoryStore& store);
// The inventory tool beside the running program (installed) or in its build
// folder; empty when there is none.
std::string TavrinBesideProgram();

// Starts a program with these arguments (argv[0] is the path itself) without
// a shell and waits for it; `environment` entries ("NAME=value") replace or
// join the program's own. Its exit code, or -1 when it could not be run.
int RunProgramAndWait(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});

}  // namespace salvora
