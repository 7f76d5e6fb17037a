#pragma once
// The standard search of an exFAT volume: its boot region (the backup one
// when the main one is damaged), then every folder from the root down, live
// and deleted, as folder rows of FatEntryTable and file rows of
// FatEntryTable2, with what saving needs of each file in ExfatState.
#include <cstdint>
#include <string>

namespace salvora {

struct Session;

enum class ExfatWalkResult {
    NoVolume,  // neither boot region decodes
    Walked,
    Stopped,
};

// Walks the volume whose boot sector lies at disk sector `start` (its main
// boot region, else its backup one; else, when given, the geometry a sweep
// located). Fills session.exfat (the geometry, the files), the folder and
// file rows, and the VolumeParams the browse reads (file system "exFAT", the
// volume's start as Cluster0Start).
ExfatWalkResult WalkExfatVolume(Session& session, std::uint64_t start, const struct ExfatVolumeState* located = nullptr);

// The professional sweep of the selection's range for exFAT boot sectors
// (main and backup copies, each volume once): session.exfat.found and a row
// of FileSystemTable2 per volume. False when stopped.
bool SweepExfatBootSectors(Session& session);

// The volume label of the exFAT volume at `start` of the current disk;
// empty when it has none or cannot be read.
std::string ExfatVolumeLabel(Session& session, std::uint64_t start);

}  // namespace salvora
