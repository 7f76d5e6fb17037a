#pragma once
// The run list of the $MFT: where each MFT record lies on the disk.
#include <cstdint>
#include <string>

#include "session/ntfs_state.h"

namespace salvora {

struct Session;

// At most this many extension records of the $MFT are followed.
inline constexpr std::size_t kMaxMftExtensionRecords = 100;
// Runs of a non-resident attribute list of the $MFT.
inline constexpr std::size_t kMaxAttributeListRuns = 300;
// Bytes of a non-resident attribute list that are read at most.
inline constexpr std::size_t kMaxAttributeListBytes = 256 * 1024;

// Fills session.ntfs.mftRuns from record 0 of the $MFT at `mftSector` (and
// the extension records its attribute list names). Leaves the list empty when
// record 5 or record 0 lacks the "FILE" signature.
// The record size is `recordSectors` (2 or 8), kept in the session's NTFS
// state for every later read of a record.
void BuildMftRunList(Session& session, std::uint64_t volumeStart, const std::string& deviceName,
                     std::uint64_t mftSector, std::uint64_t spc, std::uint32_t recordSectors = 2);

// Sector of MFT record n (recordSectors sectors per record), 0 when n lies
// beyond the runs.
std::uint64_t MftSectorOf(const MftRunList& runs, std::uint32_t n, std::uint32_t recordSectors = 2);
std::uint64_t MftSectorOf(const Session& session, std::uint32_t n);

}  // namespace salvora
