#pragma once
// State of an exFAT scan, held by the session: the volume's geometry as plain
// numbers (a recovery log stores them) and what saving needs of each file the
// walk found. File rows of FatEntryTable2 name their record here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace salvora {

// ExfatGeometry as stored: every sector a 512-byte sector of the disk.
struct ExfatVolumeState {
    bool known = false;  // a volume was opened or loaded
    std::uint64_t volumeStart = 0;
    std::uint64_t volumeSectors = 0;
    std::uint64_t fatStart = 0;
    std::uint64_t fatSectors = 0;
    std::uint64_t heapStart = 0;
    std::uint32_t clusterCount = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t serialNumber = 0;
    std::uint8_t sectorShift = 9;
    std::uint8_t clusterShift = 0;
    std::uint8_t fatCount = 1;
    std::uint8_t activeFat = 0;
    bool fromBackup = false;  // the main boot region was damaged; the backup one was read
    // No boot region was found: the geometry was rebuilt from the folders a
    // professional sweep met (512-byte sectors, a FAT only where one was seen).
    bool rebuilt = false;
    std::string label;

    bool operator==(const ExfatVolumeState&) const = default;
};

// One file of the walk: the fields of its entry set that place its data.
struct ExfatFileRecord {
    std::uint64_t dataLength = 0;
    std::uint64_t validDataLength = 0;
    std::uint32_t firstCluster = 0;
    std::uint16_t attributes = 0;
    std::uint8_t streamFlags = 0;
    bool deleted = false;  // the set's own mark (a file of a deleted folder may be live by it)
    std::int64_t modified = 0;  // FILETIME

    bool operator==(const ExfatFileRecord&) const = default;
};

struct ExfatState {
    ExfatVolumeState volume;
    // The volumes a professional sweep located, in FileSystemTable2's order,
    // and the sectors it found to look like directories (sorted): those at a
    // cluster's start that no folder of a walk names are lost folders.
    std::vector<ExfatVolumeState> found;
    std::vector<std::uint64_t> sweptDirectories;
    std::vector<ExfatFileRecord> files;
    // Folders the walk listed but did not enter, its reading budget spent.
    std::uint64_t foldersLeftOut = 0;
    // The save worker's open volume, kept from one file of a run to the next
    // (its allocation bitmap is read once); the engine's type lives above the
    // session. Made and dropped by the save engine alone.
    std::shared_ptr<void> saveVolume;

    // The scan's volume and files; what a sweep found stays for its browse.
    void ClearWalk() {
        volume = ExfatVolumeState{};
        files.clear();
        foldersLeftOut = 0;
        saveVolume.reset();
    }
    void Clear() { *this = ExfatState{}; }
};

}  // namespace salvora
