#pragma once
// The allocation of a FAT volume, read once from its FAT, and the state of a
// deleted file judged from it.
#include <cstdint>

#include "base/recoverability.h"

namespace salvora {

struct Session;

// Reads the volume's FAT (the first copy, else the second) into
// session.allocation: a cluster is claimed when its entry is not 0. Left
// unknown when neither copy can be read or the volume's geometry is not known.
void ReadFatAllocation(Session& session);

// The state of a deleted file of `size` bytes from `firstCluster`, over the
// clusters the save reads for it: a deleted file's links are gone, so from
// its first cluster on, one after the other (where the first is claimed the
// save may follow a live file's chain from it, which is overwritten too).
RecoverabilityState AssessFatFile(const Session& session, std::uint32_t firstCluster, std::uint64_t size);

}  // namespace salvora
