#pragma once
// The exFAT engine: a volume read through a sector reader, its folders
// listed and walked (live and deleted entry sets), and its files' bytes
// read through their cluster chains or consecutive clusters. Everything is
// 64-bit: sectors, sizes and offsets. The engine keeps no state of a scan;
// callers turn what it finds into their own rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exfat/allocation_bitmap.h"
#include "exfat/boot_region.h"
#include "exfat/entry_set.h"
#include "exfat/fat_chain.h"
#include "exfat/sector_reader.h"
#include "exfat/volume_entries.h"

namespace salvora {

// How a file's clusters are found, as the recovery settings choose. A file
// whose stream extension says "no FAT chain" is read from consecutive
// clusters whatever the mode.
enum class ExfatChainMode {
    // The active FAT's chain when it gives exactly the clusters needed, else
    // consecutive clusters; for a deleted file without its chain, the free
    // clusters from its first one when the bitmap shows that one free.
    Auto,
    FirstFat,    // as Auto with the first FAT
    SecondFat,   // as Auto with the second FAT (TexFAT volumes; consecutive clusters on others)
    Contiguous,  // consecutive clusters from the first one
};

// Where a file's data lies.
struct ExfatLayout {
    enum class Kind {
        Contiguous,         // the entry says so ("no FAT chain")
        Chain,              // followed through the FAT
        AssumedContiguous,  // the chain was not usable: consecutive clusters from the first
        // A deleted file that needed a chain and lost it: the clusters from
        // its first one that the bitmap shows free, the claimed ones passed
        // over (the pieces of a fragmented file lay around files that may
        // still live).
        FreeFromFirst,
    };
    Kind kind = Kind::Contiguous;
    ExfatExtents extents;
    std::uint64_t dataLength = 0;
    std::uint64_t validDataLength = 0;  // at most dataLength; bytes past it read as zeros
    std::uint64_t clustersNeeded = 0;   // for validDataLength: the bytes past it need no cluster read
    ExfatChainEnd chainEnd = ExfatChainEnd::EndMark;  // how the chain looked up ended (Chain, AssumedContiguous)

    // The extents hold every cluster the data needs.
    bool Whole() const { return ExtentClusters(extents) >= clustersNeeded; }
};

// Where an entry set's file entry lies on the disk.
struct ExfatEntryPlace {
    std::uint64_t lba = 0;
    std::uint32_t offset = 0;  // of the entry in its 512-byte sector
    bool operator==(const ExfatEntryPlace&) const = default;
};

// A folder to list: the root, or what a folder's entry set says.
struct ExfatFolderRef {
    std::uint32_t firstCluster = 0;
    bool root = false;
    bool noFatChain = false;
    bool deleted = false;
    std::uint64_t dataLength = 0;  // the root's is not recorded
};

// One file or folder as a directory lists it.
struct ExfatItem {
    ExfatEntrySet set;
    ExfatEntryPlace place;
    std::uint32_t directoryCluster = 0;  // first cluster of the directory that lists it
    bool inDeletedFolder = false;        // listed by a deleted folder (its own mark may say live)
    // The stream extension's name hash matches the name under the volume's
    // up-case table.
    bool nameHashHolds = false;
};

struct ExfatListRules {
    ExfatSetRules sets;
    // An entry of type 0 ends the directory, as the format says; without it
    // the whole directory is read for sets written past such an entry.
    bool stopAtEnd = true;
    // The largest directory the format allows: 256 MiB.
    std::uint64_t maxDirectoryBytes = std::uint64_t(256) << 20;
    // How a deleted folder's clusters are found.
    ExfatChainMode chainMode = ExfatChainMode::Auto;
    ExfatStopQuery stopped;
};

struct ExfatWalkRules : ExfatListRules {
    bool intoDeletedFolders = true;
    // Directory bytes a walk reads at most before it stops entering folders;
    // 0: twice the heap, and 64 MiB more.
    std::uint64_t maxScannedBytes = 0;
};

// What a read gave.
struct ExfatReadOutcome {
    std::uint64_t bytes = 0;       // delivered
    std::uint64_t unreadable = 0;  // of those, from sectors that could not be read (zeros in their place)
    std::uint64_t missing = 0;     // bytes asked for that no cluster of the layout holds (not delivered)
    bool stopped = false;
};

// Visits one item with the path of its folder ('/'-separated, "" for the
// root); false ends the walk.
using ExfatWalkVisitor = std::function<bool(const ExfatItem& item, std::string_view folderPath)>;
using ExfatListVisitor = std::function<bool(const ExfatItem& item)>;
using ExfatByteSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

class ExfatVolume {
public:
    // The volume whose boot sector lies at disk sector `volumeStart`, from
    // its main boot region or its backup one; nothing when neither decodes.
    static std::optional<ExfatVolume> Open(ExfatSectorReader read, std::uint64_t volumeStart,
                                           const ExfatBootRules& rules = {});
    // A volume of known geometry, as a sweep rebuilds one.
    ExfatVolume(ExfatSectorReader read, const ExfatGeometry& geometry);

    ExfatVolume(ExfatVolume&&) noexcept;
    ExfatVolume& operator=(ExfatVolume&&) noexcept;
    ~ExfatVolume();

    const ExfatGeometry& Geometry() const { return geometry_; }
    // The disk's size in sectors, when the caller knows it: clusters past it
    // are missing rather than unreadable, and never read.
    void LimitToDisk(std::uint64_t sectors) { diskSectors_ = sectors; }
    // Clusters of the heap that lie on the disk.
    std::uint32_t HeapClusters() const;
    // The boot region the volume was opened from (none for a given geometry).
    const std::optional<ExfatBootChoice>& Boot() const { return boot_; }

    // What the root directory says of the volume, read at the first ask.
    const std::string& Label();
    // Nothing when the root names no bitmap or it cannot be read.
    const ExfatAllocationBitmap* Bitmap();
    const ExfatUpcaseTable& Upcase();
    // The up-case table was read and its checksum holds.
    bool UpcaseHolds();

    ExfatFolderRef Root() const;
    static ExfatFolderRef FolderOf(const ExfatEntrySet& set);

    // The entry sets of one directory, in their order. False when stopped or
    // when the visitor ended the listing.
    bool List(const ExfatFolderRef& folder, const ExfatListRules& rules, const ExfatListVisitor& visit);
    // Every folder from the root down: a folder's entries as its directory
    // lists them, then its subfolders', depth first; every item comes with the
    // path of its folder. A folder met twice (its first cluster already
    // walked) is listed but not entered again, so no disk can make the walk
    // endless. Inside a deleted folder only deleted sets whose checksum holds
    // are taken: live ones there belong to whatever reused its clusters.
    bool Walk(const ExfatWalkRules& rules, const ExfatWalkVisitor& visit);
    // Folders the last walk listed but did not enter, its reading budget spent.
    std::uint64_t FoldersLeftOut() const { return foldersLeftOut_; }
    // Directory bytes read so far, for a progress display.
    std::uint64_t ScannedBytes() const { return scanned_; }

    // Where the data of a file (or folder) lies under the chain mode.
    ExfatLayout Layout(const ExfatEntrySet& set, ExfatChainMode mode = ExfatChainMode::Auto,
                       const ExfatStopQuery& stopped = {});
    // Bytes [offset, offset + out.size()) of the data, cut at its length;
    // zeros past the valid data length.
    ExfatReadOutcome Read(const ExfatLayout& layout, std::uint64_t offset, std::span<std::uint8_t> out);
    // The whole data, in pieces of at most 1 MiB, to `sink`; false from the
    // sink or the stop query ends it (stopped).
    ExfatReadOutcome Copy(const ExfatLayout& layout, const ExfatByteSink& sink, const ExfatStopQuery& stopped = {});
    // A deleted file's state by the allocation bitmap; a live one is whole.
    ExfatRecoverabilityState Recoverability(const ExfatEntrySet& set, ExfatChainMode mode = ExfatChainMode::Auto);

private:
    struct Meta;
    void LoadMeta();
    ExfatExtents FolderExtents(const ExfatFolderRef& folder, const ExfatListRules& rules);
    ExfatExtents ReadMetaStream(std::uint32_t first, std::uint64_t length, std::vector<std::uint8_t>& out);
    ExfatFatReader& Fat(unsigned copy);

    ExfatSectorReader read_;
    ExfatGeometry geometry_;
    std::optional<ExfatBootChoice> boot_;
    std::unique_ptr<Meta> meta_;
    std::unique_ptr<ExfatFatReader> fats_[2];
    std::uint64_t diskSectors_ = 0;
    std::uint64_t scanned_ = 0;  // directory bytes read so far
    std::uint64_t foldersLeftOut_ = 0;
};

}  // namespace salvora
