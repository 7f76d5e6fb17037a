#pragma once
// Second stage of the professional NTFS search: MFT numbers for the records
// the sweep found, the folder list, and the volumes they belong to.
#include <cstdint>

namespace salvora {

struct Session;

// Runs the six phases over NtfsEntryTable, MftRecordTable, FileSystemTable
// and LostDirTable, fills FileSystemTable2 and ScanState.FileSystemsFound,
// and prepares the analysis page. `progressLabel` and `progressBar` are the
// controls the phases report in (1187 and 1186).
void AssignMftNumbers(Session& session, int progressLabel, int progressBar);

// Confirms the folders of LostDirTable lying in (start, end] whose first
// index-allocation cluster holds an INDX block, tagging them with the number
// the volume will get. 1 when at least one folder was confirmed.
int ConfirmNtfsVolume(Session& session, std::uint64_t spc, std::uint64_t start, std::uint64_t end);

}  // namespace salvora
