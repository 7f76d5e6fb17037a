#pragma once
// exFAT images for the engine's tests: volumes made by mkfs.exfat and filled
// through exfat-fuse, The Sleuth Kit's view of them, and a few raw helpers
// (written apart from the engine, so that a test never checks the engine
// against itself) to damage or reshape a volume byte by byte.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/image_tools.h"

namespace salvora::testing {

// Mounts an exFAT volume image through exfat-fuse for the scope. Run as
// root, the driver will only take a block device, so the image is attached
// to a loop device first.
class ExfatMount {
public:
    // `sectorBytes` 4096 attaches the image as a disk of 4096-byte sectors.
    ExfatMount(const std::string& image, const std::string& dir, unsigned sectorBytes = 512);
    ~ExfatMount();
    ExfatMount(const ExfatMount&) = delete;
    ExfatMount& operator=(const ExfatMount&) = delete;
    // Unmounts and waits until the driver and the loop device have let go
    // of the image, so that every byte it wrote is in the file.
    void Unmount();
    std::string operator/(const std::string& rel) const { return dir_ + "/" + rel; }

private:
    std::string image_, dir_, loop_;
    bool mounted_ = false;
};

// mkfs.exfat over the whole of `image` (made sparse at `bytes` first); with
// `sectorBytes` 4096, through a loop device of 4096-byte sectors, so that
// the volume's sectors are that large.
void MakeExfat(const std::string& image, std::uint64_t bytes, std::uint64_t clusterBytes,
               const std::string& label = "", unsigned sectorBytes = 512);

// Writes `bytes` into a file of a mounted volume (appending with `append`).
void WriteMounted(const std::string& path, const std::vector<std::uint8_t>& bytes, bool append = false);

// One line of `fls -r -p -l`: TSK's own entries (label, bitmap, up-case
// table, $MBR, $FAT1/2, orphans) left out.
struct ExfatFlsEntry {
    std::uint64_t inode = 0;
    std::string path;
    bool deleted = false;
    bool folder = false;
    std::uint64_t size = 0;
};
std::vector<ExfatFlsEntry> ExfatFls(const std::string& image, std::uint64_t startSector = 0);
// `icat` of an inode (deleted ones too), through a file.
std::vector<std::uint8_t> ExfatIcat(const TempDir& dir, const std::string& image, std::uint64_t startSector,
                                    std::uint64_t inode);

// Raw reading of a volume image, independent of the engine.
struct RawExfat {
    explicit RawExfat(std::string image, std::uint64_t startSector = 0);
    std::string image;
    std::uint64_t start = 0;  // byte offset of the volume
    std::uint64_t bytesPerSector = 0, clusterBytes = 0;
    std::uint64_t fatOffset = 0, heapOffset = 0;  // bytes from the volume start
    std::uint32_t clusterCount = 0, rootCluster = 0;

    std::uint64_t ClusterByte(std::uint32_t cluster) const {
        return start + heapOffset + std::uint64_t(cluster - 2) * clusterBytes;
    }
    std::uint32_t FatEntry(std::uint32_t cluster) const;
    void SetFatEntry(std::uint32_t cluster, std::uint32_t value) const;
    // Disk byte of the file entry (0x85 or 0x05) whose name entries spell
    // `name` in UTF-16; the search runs over the first 8 MiB of the heap,
    // where the test volumes keep their folders. Throws when not found once.
    std::uint64_t FindSet(const std::string& utf8Name) const;
    // The set's checksum recomputed and stored (after a test changed it).
    void FixSetChecksum(std::uint64_t setByte) const;
    // The first allocation bitmap's first cluster.
    std::uint32_t BitmapCluster() const;
    void SetAllocated(std::uint32_t cluster, bool allocated) const;
};
// Little-endian fields of the stream extension after a file entry.
struct RawStream {
    std::uint8_t flags = 0;
    std::uint64_t validDataLength = 0, dataLength = 0;
    std::uint32_t firstCluster = 0;
};
RawStream ReadStream(const std::string& image, std::uint64_t setByte);
void WriteStream(const std::string& image, std::uint64_t setByte, const RawStream& s);

// The files of the "exfat-tree" set, by path, with their content.
struct ExfatTreeFiles {
    static constexpr std::uint32_t kStart = 2048;                     // the partition's first sector
    static constexpr std::uint64_t kVolumeBytes = std::uint64_t(64) << 20;
    std::map<std::string, std::vector<std::uint8_t>> live;     // every live file, folders aside
    std::map<std::string, std::vector<std::uint8_t>> deleted;  // as written before they were deleted
    std::vector<std::string> liveFolders, deletedFolders;
    static std::string LongName();     // 255 units
    static std::string LongerName();   // 204 units
};
ExfatTreeFiles ExfatTreeContent();

// The "exfat-clusters" set: one volume per cluster size, each at sector 0.
inline const std::vector<std::uint64_t> kExfatClusterSizes = {512, 4096, 32768, 131072, 1u << 20};
std::string ExfatClusterImageName(std::uint64_t clusterBytes);
// And sectors-4096.img: 4096-byte sectors, 32 KiB clusters, the files of
// ExfatClusterContent(32768).
inline constexpr const char* kExfatLargeSectorImage = "sectors-4096.img";
// The live and deleted files each of those volumes holds.
struct ExfatClusterFiles {
    std::map<std::string, std::vector<std::uint8_t>> live, deleted;
};
ExfatClusterFiles ExfatClusterContent(std::uint64_t clusterBytes);

// The "exfat-huge" set: huge.img, a 6 GiB sparse volume of 128 KiB clusters
// holding small.txt and huge.bin, a file of kHugeSize bytes whose head,
// a piece across 4 GiB and tail hold known bytes (zeros elsewhere).
struct ExfatHugeFile {
    static constexpr std::uint64_t kHugeSize = (std::uint64_t(5) << 30) + 12345;
    static constexpr std::uint64_t kMiddleAt = (std::uint64_t(4) << 30) - 32768;
    std::vector<std::uint8_t> head, middle, tail;  // at 0, kMiddleAt and kHugeSize - tail.size()
    std::vector<std::uint8_t> small;
};
ExfatHugeFile ExfatHugeContent();

// Makes the image sets whose names start with "exfat-".
void MakeExfatImageSet(const std::string& name, const std::string& folder);

}  // namespace salvora::testing
