#pragma once
// The professional NTFS sweep: every sector of the search range is examined
// for NTFS boot sectors, FILE records and INDX blocks.
namespace salvora {

struct Session;

// Sweeps Selection.StartSector .. Selection.EndSector of the current disk and
// writes FileSystemTable, NtfsEntryTable and MftRecordTable rows.
void ScanDiskForMftRecords(Session& session);

}  // namespace salvora
