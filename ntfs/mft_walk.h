#pragma once
// The standard NTFS walk: every record of the $MFT, in order, becomes a
// folder row of FatEntryTable or a file row of FatEntryTable2.
namespace salvora {

struct Session;

// Visits the records along session.ntfs.mftRuns (built by BuildMftRunList)
// on the current disk. Row 0 of FatEntryTable is the "Lost" folder.
void WalkMft(Session& session);

}  // namespace salvora
