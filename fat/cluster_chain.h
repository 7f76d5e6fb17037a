#pragma once
// Cluster chains followed through the first FAT copy.
#include <cstdint>

#include "session/fat_state.h"

namespace salvora {

struct Session;

// Appends one cluster at the tail of a chain list.
void AppendCluster(ClusterList& list, std::uint32_t cluster);

// Appends start and every following cluster of its chain, read from the first
// FAT of the current volume (VolumeParams, by its FileSystem "FAT12", "FAT16"
// or "FAT32"; nothing for any other type). Only the all-ones value of each
// width ends a chain; a chain that comes back to one of its own clusters
// stops there.
void ReadClusterChain(Session& session, std::uint32_t start, ClusterList& target);

// First sector of cluster c of the current volume (64-bit, so that a bogus
// cluster number can never wrap onto a real sector).
std::uint64_t ClusterSector(const Session& session, std::uint32_t cluster);

}  // namespace salvora
