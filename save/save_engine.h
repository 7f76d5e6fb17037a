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
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fat/fat_state.h"

namespace salvora {

struct Session;

// Chunk of a copy: 8 sectors when a cluster has 8 or more, else one.
inline constexpr std::uint32_t kSaveChunkSectors = 8;
// Longest name of one path component on this platform, in bytes.
inline constexpr std::size_t kMaxComponentBytes = 255;

// The Saving dialog (1132) and the hidden count field of the wait dialog (1141).
namespace savectl {
inline constexpr int kFileName = 1209;
inline constexpr int kFilePath = 1212;
inline constexpr int kFilesCount = 1210;
inline constexpr int kCurrentFile = 1211;
inline constexpr int kMbSaved = 1260;
inline constexpr int kMbToSave = 1261;
inline constexpr int kBar = 1262;
inline constexpr int kTimeRemaining = 1263;
inline constexpr int kTimeElapsed = 1264;
inline constexpr int kWaitCount = 1259;
}  // namespace savectl

// One run of a non-resident attribute, in clusters. A sparse run reads as zeros.
struct FileRun {
    std::int64_t firstCluster = 0;
    std::uint64_t length = 0;
    bool sparse = false;
};
using FileRunList = std::vector<FileRun>;

// A name read from the disk as one harmless path component: "", "." and ".."
// are replaced, '/' and NUL bytes become '_', and a name longer than the
// platform allows is cut at a character boundary and marked with "~" and a
// hash of the whole name (extension kept), so two long names stay apart.
std::string SafeComponent(std::string_view name);
// Cuts a component to kMaxComponentBytes as SafeComponent does, keeping room
// for `reserve` more bytes.
std::string FitComponent(std::string_view name, std::size_t reserve = 0);
// `folder` + '/' + `name` without doubling a trailing slash.
std::string JoinPath(const std::string& folder, std::string_view name);

// Copies a FAT file of `size` bytes from firstCluster. In a save run (inRun)
// the deleted filter, the replace prompt and the progress apply; outside one,
// an existing file is replaced silently. destPath may be rewritten by the
// replace prompt. The outcome shows in SaveProgress and on disk only.
void SaveFatFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                 std::uint32_t firstCluster, bool inRun, bool isDeleted);

// Copies the unnamed $DATA of the MFT record at recordSector (resident or
// non-resident), `size` bytes.
void SaveNtfsFile(Session& session, std::string& destPath, const std::string& displayName, std::uint32_t size,
                  std::uint64_t recordSector, bool inRun, bool isDeleted);

// Fills `chain` with firstCluster and its successors in the FAT copy at
// sector fatStart ("FAT12", "FAT16" or "FAT32"), following at most `expected`
// links. Any other type, or a fatStart of 0, leaves firstCluster alone.
void BuildClusterChain(Session& session, const std::string& fsType, std::uint32_t firstCluster,
                       std::uint32_t fatStart, std::uint32_t expected, ClusterList& chain);

// Mapping pairs of the non-resident attribute at attributePos of a 1024-byte
// record. 0 when they begin outside the record.
int DecodeFileRuns(std::span<const std::uint8_t> record, std::size_t attributePos, FileRunList& runs);

// Copies the clusters of `runs` into a new destination file, `size` bytes at
// most.
void WriteFileRuns(Session& session, const std::string& destPath, const FileRunList& runs, std::uint32_t size,
                   bool inRun);

// Creates every folder along path, ignoring failures. The part below
// `trustedRoot` (when path lies under it) is created component by component
// without following symbolic links.
void CreateFolderChain(const std::string& path, const std::string& trustedRoot = "");

// The Saving dialog's totals, percentage and times, and the current file's
// written / size. Texts change only when their value does.
void UpdateSaveProgress(Session& session, std::uint64_t written, std::uint64_t size);

}  // namespace salvora
