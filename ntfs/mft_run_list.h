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
void BuildMftRunList(Session& session, std::uint32_t volumeStart, const std::string& deviceName,
                     std::uint32_t mftSector, std::uint32_t spc);

// Sector of MFT record n (2 sectors per record), 0 when n lies beyond the runs.
std::uint32_t MftSectorOf(const MftRunList& runs, std::uint32_t n);
std::uint32_t MftSectorOf(const Session& session, std::uint32_t n);

}  // namespace salvora
