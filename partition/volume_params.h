#pragma once
// Volume geometry from the boot record (ValidateVolume), from two directory
// clusters found on the disk (CalculateFatParams), or fixed (FloppyParams).
// Both routines read the partition selection and the current disk of the
// session and write session.state.ComputedParams.
#include "session/fs_params.h"

namespace salvora {

struct Session;

// Checks the volume boot record of the selected range ("FAT16", "FAT32" or
// "NTFS") and, when it holds, fills ComputedParams. On failure nothing is
// written, except the root cluster a FAT32 check has read. Empties
// LostDirTable, FatEntryTable2, MftRecordTable, NtfsEntryTable and
// FatEntryTable first.
bool ValidateVolume(Session& session);

// Rebuilds FAT16/FAT32 geometry without a boot record: scans the selected
// range for two subdirectory clusters and solves for the cluster size and the
// position of cluster 0. ReserveSectors, RootSectors (and for FAT32
// RootStart) are written before the scan and keep their values on failure.
// Stops early, failing, when a stop is requested.
bool CalculateFatParams(Session& session);

// The fixed geometry of a 1.44 MB floppy (FAT12 at sector 0).
FsParams FloppyParams();

// The geometry of the floppy in the drive (or a floppy image): from its boot
// sector when that describes a FAT12 volume of 512-byte sectors (a 720 KB or
// 1.2 MB disk as well as a 1.44 MB one), else FloppyParams.
FsParams FloppyVolumeParams(Session& session);

}  // namespace salvora
