#pragma once
// The exFAT engine over a run's session: its disk as the engine's sector
// reader, the geometry as the session keeps it, and a file's entry set
// rebuilt from the record a scan or a log left.
#include <cstdint>
#include <optional>

#include "base/sector_range.h"
#include "exfat/volume.h"
#include "session/exfat_state.h"

namespace salvora {

struct Session;

// The current disk: runs of sectors in one request without the bad-sector
// prompt (the engine then asks again sector by sector), single sectors
// through the prompt and policy. Sectors that cannot be read are noted in
// `unread` when given.
ExfatSectorReader ExfatSessionReader(Session& session, SectorRanges* unread = nullptr);

ExfatVolumeState ExfatStateOf(const ExfatGeometry& geometry);
ExfatGeometry ExfatGeometryFromState(const ExfatVolumeState& state);

// What saving needs of a set, and the set rebuilt from it (Layout reads no more).
ExfatFileRecord ExfatRecordOf(const ExfatEntrySet& set);
ExfatEntrySet ExfatSetOf(const ExfatFileRecord& record);

// The recovery settings' chain mode (kChainAuto ...) as the engine's.
ExfatChainMode ExfatChainModeOf(int chainMode);

// One past the last sector a volume is read from: the end of the selected
// range (a partition entry shorter than its volume keeps the reads within
// it), never past the disk's end.
std::uint64_t ExfatReadLimit(Session& session);

// The volume the session's scan or log names, bounded by ExfatReadLimit;
// nothing when none is known. One per thread: the engine is not thread-safe.
std::optional<ExfatVolume> OpenSessionExfat(Session& session, SectorRanges* unread = nullptr);

// Judges every file of the session's records from the volume's bitmap, as a
// walk does, for a scan that comes from a log (which keeps no states).
void AssessExfatFiles(Session& session);

}  // namespace salvora
