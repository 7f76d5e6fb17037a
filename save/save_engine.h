#pragma once
// The save engine: one recovered file copied from the disk being examined into
// an ordinary file under the destination, through its FAT cluster chain or its
// NTFS data runs. Nothing is ever written to the examined disk.
//
// Paths given to the engine are '/'-separated. Below the destination of a
// run (SaveDestination), or the temporary folder outside one, every component
// is opened relative to its folder's descriptor and never
// through a symbolic link; a destination file that is the examined image
// itself, or not a regular file, is refused like one that cannot be created.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ntfs/data_runs.h"
#include "output/dest_file.h"
#include "session/fat_state.h"
#include "session/save_state.h"
#include "window/control_ids.h"

namespace salvora {

struct Session;

// Chunk of a copy: 8 sectors when a cluster has 8 or more, else one.
inline constexpr std::uint32_t kSaveChunkSectors = 8;

// One run of a non-resident attribute, in clusters. A sparse run reads as zeros.
using FileRun = DataRun;
using FileRunList = std::vector<FileRun>;

// A copy outside a save run that only looks at the file (the preview): at
// most maxBytes of it, the chain or runs still chosen by the whole file;
// stopped by its own flag; the save run's flags, counters and write-error
// answers left alone (no prompt when the copy cannot be written); and what
// it came to handed back in `outcome`, whose `expected` is the whole file's
// size as the engine knows it.
struct CopyLimits {
    std::uint64_t maxBytes = UINT64_MAX;
    const std::atomic<bool>* stop = nullptr;
    SavedFile* outcome = nullptr;
};

// Copies a FAT file of `size` bytes from firstCluster. In a save run (inRun)
// the deleted filter, the replace prompt and the progress apply; outside one,
// an existing file is replaced silently. destPath may be rewritten by the
// replace prompt (a name typed there is checked again). The copy is written
// as NAME.partial and takes its name when complete; Stop or Skip leaves it
// under the partial name. In a run, each file taken (or skipped at the
// prompt) ends in one SavedFile told through SaveState::RunSink, naming
// SaveState::Subject: whole, with unreadable sectors (zeros written), short
// (no cluster past the end of the scanned range, nor of the disk, is read),
// stopped, or not saved.
void SaveFatFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                 std::uint32_t firstCluster, bool inRun, bool isDeleted, const CopyLimits* limits = nullptr);

// Copies the unnamed $DATA of the MFT record at recordSector: resident,
// non-resident, sparse (holes stay holes in the copy) or compressed
// (decompressed). `size` is the listed size; the record's own 64-bit size
// decides what is written, since a recovery log keeps only 32 bits. An
// encrypted file is copied as stored and, in a run, named in
// SaveState::EncryptedFiles. A part of an attribute list that is not found
// leaves a hole at its own offset. Outcomes as for SaveFatFile.
void SaveNtfsFile(Session& session, std::string& destPath, const std::string& displayName, std::uint64_t size,
                  std::uint64_t recordSector, bool inRun, bool isDeleted, const CopyLimits* limits = nullptr);

// Copies the exFAT file of record `record` of ExfatState::files (a scan's
// or a log's) through its layout under the recovery settings' chain mode:
// consecutive clusters for "no FAT chain", the FAT's chain, or for a deleted
// file without one the free clusters from its first one; zeros past the
// valid data length. Outcomes as for SaveFatFile.
void SaveExfatFile(Session& session, std::string& destPath, const std::string& displayName, std::uint64_t size,
                   std::uint64_t record, bool inRun, bool isDeleted, const CopyLimits* limits = nullptr);
// Drops the volume a save run kept open between its files.
void ForgetExfatSaveVolume(Session& session);

// What the save engine takes from a record's unnamed $DATA attribute.
struct NtfsStream {
    bool found = false;
    bool resident = false;
    std::size_t attribute = 0;   // offset of the attribute in the record
    std::vector<std::uint8_t> residentValue;  // resident: the value
    std::uint64_t size = 0;      // real size
    std::uint64_t allocated = 0;    // non-resident: bytes the clusters hold
    std::uint64_t initialized = 0;  // non-resident: bytes past it read as zeros
    std::uint64_t lowestVcn = 0;    // non-resident: the first cluster of the stream this part holds
    std::uint32_t unitClusters = 0; // compressed: clusters per compression unit; 0 otherwise
    bool encrypted = false;
    FileRunList runs;
    // Clusters (first, count) of the stream whose part was not found: holes in runs.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> missing;
};
NtfsStream ReadNtfsStream(std::span<const std::uint8_t> record);

// Fills `chain` with firstCluster and its successors in the FAT copy at
// sector fatStart ("FAT12", "FAT16" or "FAT32"), following at most `expected`
// links (FollowFatChain with the save engine's rules). Any other type leaves
// it empty; a fatStart of 0 leaves firstCluster alone.
void BuildClusterChain(Session& session, const std::string& fsType, std::uint32_t firstCluster,
                       std::uint32_t fatStart, std::uint32_t expected, ClusterList& chain);

// Mapping pairs of the non-resident attribute at attributePos of a 1024-byte
// record (DecodeDataRuns with strict field sizes, an absolute first run, and
// a stop at a cluster below 0 or past the 64-bit range). 0 when they begin
// outside the record.
int DecodeFileRuns(std::span<const std::uint8_t> record, std::size_t attributePos, FileRunList& runs);

// Copies the clusters of `runs` into a new destination file, `size` bytes at
// most. A file whose runs end first, or reach past the end of the volume,
// keeps the bytes that exist and is reported short in a run.
void WriteFileRuns(Session& session, const std::string& destPath, const FileRunList& runs, std::uint64_t size,
                   bool inRun, const std::string& displayName = {});

// The Saving dialog's totals, percentage and times, and the current file's
// written / size. Texts change only when their value does.
void UpdateSaveProgress(Session& session, std::uint64_t written, std::uint64_t size);

}  // namespace salvora
