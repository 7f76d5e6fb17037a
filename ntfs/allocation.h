#pragma once
// The allocation of an NTFS volume, read once from $Bitmap, and the state of
// a deleted file judged from the runs its MFT record still holds.
#include <cstdint>
#include <span>

#include "base/recoverability.h"

namespace salvora {

struct Session;

// Reads $Bitmap (record 6 of the $MFT at `bitmapRecordSector`) into
// session.allocation; left unknown when the record or its clusters cannot be
// read. The volume's first sector and cluster size are VolumeParams'.
void ReadNtfsAllocation(Session& session, std::uint64_t bitmapRecordSector);

// The state of the file whose base record (update sequence applied) is
// `record`, over the clusters of its unnamed $DATA that the save reads: up to
// its initialized size, all non-sparse ones when compressed. Resident data is
// whole. Runs that end before the data does count as claimed, unless the rest
// lies in extension records: then unknown.
RecoverabilityState AssessNtfsRecord(const Session& session, std::span<const std::uint8_t> record);

// Judges every deleted file row of FatEntryTable2 not judged yet, reading its
// record again (a recovery log, a professional sweep).
void AssessNtfsFileRows(Session& session);

}  // namespace salvora
